#include "app/tarvik_program.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QThread>
#include <cstring>

#include "app/affix_edit.h"
#include "app/card_details_window.h"
#include "app/main_window.h"
#include "app/qt_controls.h"
#include "link/hid_reader_link.h"
#include "link/platform_links.h"
#include "link/port_error.h"
#include "logic/card_details.h"
#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "sim/pty_reader.h"
#include "sim/sim_hid_backend.h"
#include "text/text_codec.h"

namespace tarvik {

namespace {

// A test card number that no bank issues, in the layout of tracks 1 and 2.
constexpr char kTestCard[] =
    "%B4111111111111111^TEST/CARD^29121010000000000000?;4111111111111111=29121010000000000000?";

// Keeps hand-overs from the worker threads flowing while the UI thread waits for
// one of them; the operator's input waits until the wait is over.
void DispatchPending() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

TarvikProgram::TarvikProgram(const ProgramOptions& options) {
    std::vector<std::string> ports = options.ports;
    if (options.simulate) {
        std::string why;
        m_simPort = sim::PtyReader::Create(&why);
        if (!m_simPort) {
            m_error = QStringLiteral("Cannot start the simulated reader: %1")
                          .arg(QString::fromLocal8Bit(why.c_str()));
        } else {
            ports = {m_simPort->SlavePath()};
        }
        auto simHid = std::make_unique<sim::SimHidBackend>();
        simHid->AddReader();
        m_simHid = simHid.get();
        m_hidBackend = std::move(simHid);
    } else {
        m_hidBackend = MakeHidBackend();
    }

    m_window = std::make_unique<TarvikWindow>();
    m_controls = std::make_unique<QtControls>(*m_window);
    std::string why;
    std::shared_ptr<TextCodec> codec = TextCodec::Open(options.encoding, "UTF-8", why);
    if (codec) {
        m_controls->setCodec(codec);
    } else if (m_error.isEmpty()) {
        m_error = QString::fromStdString(why);
    }
    m_ports = MakePortLister(ports);

    SerialOwner serialOwner;
    serialOwner.onBytes = [this](const std::uint8_t* bytes, std::size_t size) {
        handOver([this, bytes, size] { m_dlg->OnSerialBytes(bytes, size); });
    };
    serialOwner.onError = [this](const PortFailure& failure) {
        showApplicationError(
            ComposePortError(failure.call, std::strerror(failure.error), failure.portNumber));
    };
    serialOwner.dispatch = DispatchPending;
    m_serial = MakeSerialPort(std::move(serialOwner));

    HidOwner hidOwner;
    // The logic checks, when it handles a report, that the link which read it is still
    // the open one: the report may have waited here while that link was closed.
    hidOwner.onReport = [this](const std::uint8_t* payload, unsigned linkGeneration) {
        handOver([this, payload, linkGeneration] { m_dlg->OnHidReport(payload, linkGeneration); });
    };
    hidOwner.dispatch = DispatchPending;
    hidOwner.onGone = [this](unsigned linkGeneration) {
        QMetaObject::invokeMethod(
            m_window.get(),
            [this, linkGeneration] {
                if (!m_ending) {
                    m_dlg->OnUsbReaderGone(linkGeneration);
                }
            },
            Qt::QueuedConnection);
    };
    hidOwner.onSearchListed = [this] {
        QMetaObject::invokeMethod(
            m_window.get(),
            [this] {
                if (!m_ending) {
                    m_dlg->OnUsbSearchListed();
                }
            },
            Qt::QueuedConnection);
    };
    // The logic shows one box per connection the operator asks for, not one per link.
    hidOwner.onError = [this](unsigned linkGeneration, const std::string& text) {
        QMetaObject::invokeMethod(
            m_window.get(),
            [this, linkGeneration, text] {
                if (!m_ending) {
                    m_dlg->OnUsbWriteFailed(linkGeneration, text);
                }
            },
            Qt::QueuedConnection);
    };
    m_hid = std::make_unique<HidReaderLink>(*m_hidBackend, std::move(hidOwner));

    m_dlg = std::make_unique<CTarvikDlg>(*m_controls, *m_serial, *m_ports, *m_hid);
    m_dlg->SetDeviceGroupLookup(DeviceGroupName);
    if (codec) {
        m_dlg->SetCharacterStarts(
            [codec](std::string_view text) { return codec->CharacterStarts(text); });
    }
    wire();
    addCardDetails();

    if (options.simulate) {
        // Without a reader in hand, the operator swipes from the window's context menu.
        auto* swipe =
            new QAction(QStringLiteral("Swipe a test card (simulated reader)"), m_window.get());
        swipe->setObjectName(QStringLiteral("SimulatedSwipe"));
        swipe->setShortcut(QKeySequence(Qt::Key_F5));
        swipe->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(swipe, &QAction::triggered, m_window.get(), [this] { swipeTestCard(); });
        m_window->addAction(swipe);
    }
}

bool TarvikProgram::swipeTestCard() {
    if (m_dlg->Probe().comOpen && m_simPort) {
        m_simPort->WithModel([](sim::ReaderModel& m) { m.Swipe(kTestCard, false); });
        return true;
    }
    if (m_simHid != nullptr && m_hid->IsOpen()) {
        return m_simHid->WithModel(sim::SimHidBackend::kDefaultReaderPath,
                                   [](sim::ReaderModel& m) { m.Swipe(kTestCard, false); });
    }
    return false;
}

// The decoded view of the swipes: its own window, so the dialog stays as it is.
void TarvikProgram::addCardDetails() {
    m_cardDetails = std::make_unique<CardDetails>(*m_controls);
    m_cardWindow = new CardDetailsWindow(*m_cardDetails, m_window.get());
    m_cardDetails->onChange = [this] { m_cardWindow->refresh(); };
    m_dlg->SetCardTextObserver(m_cardDetails.get());

    auto* show = new QAction(QStringLiteral("Card details"), m_window.get());
    show->setObjectName(QStringLiteral("ShowCardDetails"));
    show->setShortcut(QKeySequence(Qt::Key_F6));
    show->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(show, &QAction::triggered, m_window.get(),
                     [this] { m_cardWindow->showMasked(); });
    m_window->addAction(show);
}

TarvikProgram::~TarvikProgram() {
    shutDown();
}

void TarvikProgram::shutDown() {
    // From here on nothing reaches the dialog logic; the links are stopped while the
    // window still takes their last hand-overs.
    m_ending = true;
    m_hidBackend->StopWatching();
    m_serial->Close();
    m_hid.reset();
    m_serial.reset();
    if (m_simPort) {
        m_simPort->Stop();
    }
}

void TarvikProgram::showApplicationError(const std::string& text) {
    // Shown on the UI thread; a worker thread does not wait for the box.
    if (QThread::currentThread() == m_window->thread()) {
        m_controls->ShowApplicationError(text);
        return;
    }
    QMetaObject::invokeMethod(
        m_window.get(),
        [this, text] {
            if (!m_ending) {
                m_controls->ShowApplicationError(text);
            }
        },
        Qt::QueuedConnection);
}

void TarvikProgram::handOver(const std::function<void()>& f) {
    if (m_ending) {
        return;
    }
    if (QThread::currentThread() == m_window->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(
        m_window.get(),
        [this, &f] {
            if (!m_ending) {
                f();
            }
        },
        Qt::BlockingQueuedConnection);
}

// The message map, in its order.
void TarvikProgram::wire() {
    TarvikWindow& w = *m_window;
    CTarvikDlg& dlg = *m_dlg;
    auto button = [&w](int id) { return qobject_cast<QAbstractButton*>(w.control(id)); };
    auto combo = [&w](int id) { return qobject_cast<QComboBox*>(w.control(id)); };
    auto onClick = [&](int id, void (CTarvikDlg::*handler)()) {
        QObject::connect(button(id), &QAbstractButton::clicked, &w,
                         [&dlg, handler] { (dlg.*handler)(); });
    };
    // A selection the operator makes; the program's own selections send nothing.
    auto onSelect = [&](int id, void (CTarvikDlg::*handler)()) {
        QObject::connect(combo(id), &QComboBox::activated, &w,
                         [&dlg, handler] { (dlg.*handler)(); });
    };

    // The About item, the colours and the icon are the window's own.
    m_controls->onTimer = [this](int timerId) {
        if (!m_ending) {
            m_dlg->OnTimer(timerId);
        }
    };
    // Serial bytes, device changes and HID reports arrive through the owners given
    // to the links and the device watch started by initDialog.
    onClick(IDC_CLEAR, &CTarvikDlg::OnClear);
    onClick(IDC_CLOSE, &CTarvikDlg::OnCancel);
    onClick(IDC_COM_SWITCH, &CTarvikDlg::OnComSwitch);
    onClick(IDC_USB_SWITCH, &CTarvikDlg::OnUsbSwitch);
    onSelect(IDC_TRACK1_ENABLE, &CTarvikDlg::OnTrack1Change);
    onSelect(IDC_TRACK2_ENABLE, &CTarvikDlg::OnTrack2Change);
    onSelect(IDC_TRACK3_ENABLE, &CTarvikDlg::OnTrack3Change);
    onClick(IDC_RESET, &CTarvikDlg::OnRestoreDefaults);
    onClick(IDC_AFFIX_SETUP, &CTarvikDlg::OnAffixSetUp);
    onClick(IDC_FORMAT_ISO, &CTarvikDlg::OnFormatIso);
    onClick(IDC_FORMAT_AAMVA, &CTarvikDlg::OnFormatAamva);
    onClick(IDC_FORMAT_CADMV, &CTarvikDlg::OnFormatCadmv);
    onClick(IDC_BUZZER_ON, &CTarvikDlg::OnBuzzerOn);
    onClick(IDC_BUZZER_OFF, &CTarvikDlg::OnBuzzerOff);
    onClick(IDC_T1_ENTER, &CTarvikDlg::OnIgnoredCommand);
    onClick(IDC_BUZZ_TIME_OFF, &CTarvikDlg::OnBuzzTimeOff);
    onClick(IDC_BUZZ_TIME_SETUP, &CTarvikDlg::OnBuzzTimeSetup);
    onClick(IDC_ALARM, &CTarvikDlg::OnAlarm);
    onClick(IDC_T2_ENTER, &CTarvikDlg::OnIgnoredCommand);
    QObject::connect(qobject_cast<AffixEdit*>(w.control(IDC_T1_PREFIX)), &AffixEdit::textChanged,
                     &w, [&dlg] { dlg.OnIgnoredCommand(); });
    onClick(IDC_T3_ENTER, &CTarvikDlg::OnIgnoredCommand);
    onClick(IDC_SWIPE_ENTER, &CTarvikDlg::OnSwipeEnter);
    QObject::connect(qobject_cast<QPlainTextEdit*>(w.control(IDC_DATA_DISPLAY)),
                     &QPlainTextEdit::textChanged, &w, [&dlg] { dlg.OnIgnoredCommand(); });
    // IDC_CLOSE_GROUP is a group box: it is never clicked. Type(+) and Type(#) have
    // no handler.

    // Enter does nothing (the window's accept); Escape, the close box and Alt+F4
    // run the Close sequence.
    w.onCancel = [this] {
        if (!m_ending) {
            m_dlg->OnCancel();
        }
    };
}

void TarvikProgram::initDialog() {
    if (m_initialised) {
        return;
    }
    m_initialised = true;
    m_dlg->InitDialog();
    m_hid->StartHidThreads();
    m_hidBackend->StartWatchingChanges([this](const DeviceChange& change) {
        QMetaObject::invokeMethod(
            m_window.get(),
            [this, change] {
                if (!m_ending) {
                    m_dlg->OnDeviceChange(change.event, change.path, change.sequence);
                }
            },
            Qt::QueuedConnection);
    });
}

int TarvikProgram::exec() {
    initDialog();
    m_window->show();
    return m_window->exec();
}

}  // namespace tarvik
