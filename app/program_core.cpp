#include "app/program_core.h"

#include <cstring>
#include <utility>

#include "link/hid_reader_link.h"
#include "link/platform_links.h"
#include "link/port_error.h"
#include "logic/card_details.h"
#include "logic/control_ids.h"
#include "logic/swipe_test_session.h"
#include "logic/tarvik_dlg.h"
#include "sim/sim_hid_backend.h"
#include "text/text_codec.h"

namespace tarvik {

namespace {

// A time a link's thread took; none yet (a hand-over made in a test) is now.
std::chrono::steady_clock::time_point ReadAt(
    const std::atomic<std::chrono::steady_clock::rep>& at) {
    const std::chrono::steady_clock::rep ticks = at;
    return ticks == 0
               ? std::chrono::steady_clock::now()
               : std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

}  // namespace

std::string ProgramFront::FailureReason(const PortFailure& failure) const {
    return std::strerror(failure.error);
}

ProgramCore::ProgramCore(ProgramFront& front, Controls& controls, const ProgramOptions& options,
                         std::shared_ptr<TextCodec> codec)
    : m_front(front) {
    if (options.simulate) {
        auto simHid = std::make_unique<sim::SimHidBackend>();
        simHid->AddReader();
        m_simHid = simHid.get();
        m_hidBackend = std::move(simHid);
    } else {
        m_hidBackend = MakeHidBackend();
    }
    m_ports = MakePortLister(options.ports);
    MakeSerialLink();
    MakeHidLink();

    m_dlg = std::make_unique<CTarvikDlg>(controls, *m_serial, *m_ports, *m_hid);
    if (codec) {
        m_dlg->SetCharacterStarts(
            [codec](std::string_view text) { return codec->CharacterStarts(text); });
    }
    m_cardDetails = std::make_unique<CardDetails>(controls);
    m_dlg->SetCardTextObserver(m_cardDetails.get());
    m_swipeTest = std::make_unique<SwipeTestSession>();
    m_dlg->SetSwipeTest(m_swipeTest.get());
    m_swipeTest->onChange = [this] { SwipeJudged(); };
    m_liveKeys = std::make_unique<LiveKeyCheck>(
        options.openKeyboard ? options.openKeyboard : LiveKeyCheck::Opener(OpenReaderKeyboard),
        [this](std::function<void()> f) { PostUnlessEnding(std::move(f)); });
    if (codec) {
        // Numbers are masked in the characters the window shows.
        const card::Masker::CharReader reader = [codec](std::string_view text, std::size_t at) {
            return codec->ReaderChar(text, at);
        };
        m_cardDetails->SetCharReader(reader);
        m_swipeTest->SetCharReader(reader);
    }
}

ProgramCore::~ProgramCore() {
    ShutDown();
}

void ProgramCore::MakeSerialLink() {
    // The worker thread waits until the dialog has handled what it read.
    SerialOwner owner;
    owner.onBytes = [this](const std::uint8_t* bytes, std::size_t size) {
        if (!m_ending) {
            m_serialReadAt = ReadClock::now().time_since_epoch().count();
            m_front.HandOverSerialBytes(bytes, size);
        }
    };
    owner.onError = [this](const PortFailure& failure) {
        ReportApplicationError(
            ComposePortError(failure.call, m_front.FailureReason(failure), failure.portNumber));
    };
    owner.dispatch = [this] { m_front.DispatchPending(); };
    m_serial = MakeSerialPort(std::move(owner));
}

void ProgramCore::MakeHidLink() {
    HidOwner owner;
    // The logic checks, when it handles a report, that the link which read it is still
    // the open one: the report may have waited here while that link was closed.
    owner.onReport = [this](const std::uint8_t* payload, unsigned linkGeneration) {
        if (!m_ending) {
            m_hidReadAt = ReadClock::now().time_since_epoch().count();
            m_front.HandOverHidReport(payload, linkGeneration);
        }
    };
    owner.dispatch = [this] { m_front.DispatchPending(); };
    owner.onGone = [this](unsigned linkGeneration) {
        PostUnlessEnding([this, linkGeneration] {
            m_dlg->OnUsbReaderGone(linkGeneration);
            FollowUsbLink();
        });
    };
    owner.onSearchListed = [this] {
        PostUnlessEnding([this] {
            m_dlg->OnUsbSearchListed();
            FollowUsbLink();
        });
    };
    // The logic shows one box per connection the operator asks for, not one per link.
    owner.onError = [this](unsigned linkGeneration, const std::string& text) {
        PostUnlessEnding(
            [this, linkGeneration, text] { m_dlg->OnUsbWriteFailed(linkGeneration, text); });
    };
    m_hid = std::make_unique<HidReaderLink>(*m_hidBackend, std::move(owner));
}

void ProgramCore::PostUnlessEnding(std::function<void()> f) {
    m_front.Post([this, f = std::move(f)] {
        if (!m_ending) {
            f();
        }
    });
}

void ProgramCore::InitDialog() {
    m_dlg->InitDialog();
}

void ProgramCore::StartLinks() {
    if (m_linksStarted || m_ending) {
        return;
    }
    m_linksStarted = true;
    m_hid->StartHidThreads();
    m_front.WatchDevices();
}

void ProgramCore::WatchBackendDevices() {
    m_hidBackend->StartWatchingChanges([this](const DeviceChange& change) {
        PostUnlessEnding(
            [this, change] { DeviceChanged(change.event, change.path, change.sequence); });
    });
}

void ProgramCore::ShutDown() {
    if (m_ending.exchange(true)) {
        return;
    }
    m_liveKeys->Stop();
    m_hidBackend->StopWatching();
    m_serial->Close();
    m_hid.reset();
    m_serial.reset();
}

void ProgramCore::Route(int id, Notification notification) {
    if (m_ending) {
        return;
    }
    // A link switch clicked before the window's first paint finds the links ready.
    if (notification == Notification::Clicked && (id == IDC_USB_SWITCH || id == IDC_COM_SWITCH)) {
        StartLinks();
    }
    if (DialogHandler handler = HandlerFor(id, notification)) {
        (m_dlg.get()->*handler)();
    } else if (RoutesToSetting(id, notification)) {
        m_dlg->OnSettingControl(id);
    }
    FollowUsbLink();
}

void ProgramCore::Cancel() {
    if (!m_ending) {
        m_dlg->OnCancel();
    }
}

void ProgramCore::Timer(int timerId) {
    if (!m_ending) {
        m_dlg->OnTimer(timerId);
        FollowUsbLink();
    }
}

void ProgramCore::SerialBytes(const std::uint8_t* bytes, std::size_t size) {
    if (!m_ending) {
        m_dlg->OnSerialBytes(bytes, size, ReadAt(m_serialReadAt));
    }
}

void ProgramCore::HidReport(const std::uint8_t* payload, unsigned linkGeneration) {
    if (!m_ending) {
        m_dlg->OnHidReport(payload, linkGeneration, ReadAt(m_hidReadAt));
    }
}

void ProgramCore::DeviceChanged(DeviceEvent event, const std::string& path,
                                std::uint64_t sequence) {
    if (!m_ending) {
        m_dlg->OnDeviceChange(event, path, sequence);
        FollowUsbLink();
    }
}

void ProgramCore::SwipeTestOpened() {
    if (!m_swipeTest->Running()) {
        m_swipeTest->Start();
    }
    m_swipeTestOpen = true;
    FollowUsbLink();
}

void ProgramCore::SwipeTestClosed() {
    m_swipeTest->Stop();
    m_swipeTestOpen = false;
    FollowUsbLink();
}

void ProgramCore::FollowUsbLink() {
    // Over a serial link there is no keyboard interface to read.
    if (m_ending || !m_swipeTestOpen || !m_hid->IsOpen()) {
        m_liveKeys->Stop();
        return;
    }
    m_liveKeys->Start(m_hid->DevicePath());
}

void ProgramCore::SwipeJudged() {
    const std::uint64_t swipes = m_swipeTest->Tally().Swipes();
    const std::uint64_t skipped = m_swipeTest->Tally().Skipped();
    const auto now = std::chrono::steady_clock::now();
    if (swipes < m_swipesSeen || skipped < m_skippedSeen) {
        m_liveKeys->Reset();
    } else if (swipes > m_swipesSeen) {
        // Unmasked for the comparison alone: it keeps counts, never the text.
        m_liveKeys->OnSwipe(m_swipeTest->LastSwipeText(true), now);
    } else if (skipped > m_skippedSeen) {
        m_liveKeys->OnSkipped(now);
    }
    m_swipesSeen = swipes;
    m_skippedSeen = skipped;
}

bool ProgramCore::SwipeTestCardOverUsb() {
    if (m_simHid == nullptr || m_ending || !m_hid->IsOpen()) {
        return false;
    }
    return m_simHid->WithModel(sim::SimHidBackend::kDefaultReaderPath,
                               [](sim::ReaderModel& m) { m.Swipe(kTestCard, false); });
}

void ProgramCore::ReportApplicationError(const std::string& text) {
    if (!m_front.OnUiThread()) {
        PostUnlessEnding([this, text] { m_front.ShowApplicationError(text); });
    } else if (!m_ending) {
        m_front.ShowApplicationError(text);
    }
}

}  // namespace tarvik
