#include "app/swipe_test_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/beside_dialog.h"
#include "logic/keyboard_layout_view.h"
#include "logic/live_key_check.h"
#include "logic/swipe_test_session.h"
#include "logic/swipe_test_view.h"

namespace tarvik {

namespace {

QString Text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString BarStyle(BarState state) {
    const BarColour c = ColourOf(state);
    return QStringLiteral("QProgressBar::chunk { background-color: rgb(%1, %2, %3); }")
        .arg(c.r)
        .arg(c.g)
        .arg(c.b);
}

const char* StateWord(BarState state) {
    switch (state) {
        case BarState::Pass:
            return "pass";
        case BarState::Fail:
            return "fail";
        case BarState::None:
            break;
    }
    return "";
}

// Why the report may not go to `path`, or empty: a read-only file is not replaced, and
// a symbolic link someone else owns is not followed.
QString RefusalFor(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(native.constData(), &link) != 0) {
        return {};
    }
    if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid()) {
        return QStringLiteral("it is a symbolic link of another user");
    }
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        return QStringLiteral("it is not a regular file");
    }
    if (info.exists() && !info.isWritable()) {
        return QStringLiteral("the file is read-only");
    }
    return {};
}

}  // namespace

SwipeTestWindow::SwipeTestWindow(SwipeTestSession& session, QWidget* beside)
    : QDialog(beside), m_session(session) {
    MakeSideWindow(*this, QStringLiteral("SwipeTestWindow"), QStringLiteral("Swipe test"));

    // Everything lives on a page that scrolls where the screen is smaller than it. The
    // tab order is the order the controls are made in.
    m_page = new QWidget;
    auto* layout = new QVBoxLayout(m_page);
    addHeader(*layout);
    layout->addLayout(makeTracks());
    addBytesList(*layout);
    QHBoxLayout* bottom = makeButtons();
    addKeyboardLines(*layout);
    layout->addLayout(bottom);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("SwipeTestScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    resize(preferredSize());
    wire();
}

// The status and the threshold on one line, the totals below.
void SwipeTestWindow::addHeader(QVBoxLayout& layout) {
    m_status = new QLabel(m_page);
    m_status->setObjectName(QStringLiteral("SwipeTestStatus"));
    m_totals = new QLabel(m_page);
    m_totals->setObjectName(QStringLiteral("SwipeTestTotals"));
    m_totals->setAccessibleName(QStringLiteral("Swipes counted"));

    auto* thresholdLabel = new QLabel(QStringLiteral("&Pass at:"), m_page);
    m_threshold = new QSpinBox(m_page);
    m_threshold->setObjectName(QStringLiteral("PassThreshold"));
    m_threshold->setRange(0, 100);
    m_threshold->setSuffix(QStringLiteral(" %"));
    m_threshold->setValue(kDefaultThresholdPercent);
    m_threshold->setAccessibleName(QStringLiteral("Pass at read rate, percent"));
    thresholdLabel->setBuddy(m_threshold);

    auto* top = new QHBoxLayout;
    top->addWidget(m_status);
    top->addStretch(1);
    top->addWidget(thresholdLabel);
    top->addWidget(m_threshold);
    layout.addLayout(top);
    layout.addWidget(m_totals);
}

// A row for each track: its bar, rate and good reads, its faults on the line below.
QGridLayout* SwipeTestWindow::makeTracks() {
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    for (int n = 1; n <= 3; ++n) {
        TrackControls& t = m_tracks[static_cast<std::size_t>(n - 1)];
        const QString name = QStringLiteral("Track %1").arg(n);
        t.label = new QLabel(name, m_page);
        t.bar = new QProgressBar(m_page);
        t.bar->setObjectName(QStringLiteral("Track%1Rate").arg(n));
        t.bar->setRange(0, 100);
        t.bar->setTextVisible(false);  // the rate is beside it, readable on any fill
        t.bar->setAccessibleName(name + QStringLiteral(" read rate"));
        t.label->setBuddy(t.bar);
        t.rate = new QLabel(m_page);
        t.rate->setObjectName(QStringLiteral("Track%1RateText").arg(n));
        t.rate->setMinimumWidth(t.rate->fontMetrics().horizontalAdvance(QStringLiteral("100.0 %")));
        t.good = new QLabel(m_page);
        t.good->setObjectName(QStringLiteral("Track%1Good").arg(n));
        t.good->setAccessibleName(name + QStringLiteral(" good reads"));
        t.faults = new QLabel(m_page);
        t.faults->setObjectName(QStringLiteral("Track%1Faults").arg(n));
        t.faults->setAccessibleName(name + QStringLiteral(" faults"));
        t.faults->setWordWrap(true);
        const int row = 2 * (n - 1);
        grid->addWidget(t.label, row, 0);
        grid->addWidget(t.bar, row, 1);
        grid->addWidget(t.rate, row, 2);
        grid->addWidget(t.good, row, 3);
        grid->addWidget(t.faults, row + 1, 1, 1, 3);
    }
    return grid;
}

// The last swipe's bytes under their label; the list takes the height there is.
void SwipeTestWindow::addBytesList(QVBoxLayout& layout) {
    auto* bytesLabel = new QLabel(QStringLiteral("&Last swipe:"), m_page);
    m_bytes = new QTreeWidget(m_page);
    m_bytes->setObjectName(QStringLiteral("LastSwipeBytes"));
    m_bytes->setAccessibleName(QStringLiteral("Last swipe's bytes"));
    m_bytes->setColumnCount(3);
    m_bytes->setHeaderLabels(
        {QStringLiteral("Offset"), QStringLiteral("Hex"), QStringLiteral("Text")});
    m_bytes->setRootIsDecorated(false);
    m_bytes->setUniformRowHeights(true);
    m_bytes->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    bytesLabel->setBuddy(m_bytes);
    // Never fewer than five rows of bytes.
    const QFontMetrics rowMetrics(m_bytes->font());
    m_bytes->setMinimumHeight(m_bytes->header()->sizeHint().height() +
                              5 * (rowMetrics.lineSpacing() + 6) + 2 * m_bytes->frameWidth());
    layout.addWidget(bytesLabel);
    layout.addWidget(m_bytes, 1);
}

// The bottom row: the check box left, the buttons right.
QHBoxLayout* SwipeTestWindow::makeButtons() {
    m_fullNumbers = new QCheckBox(QStringLiteral("Show full numbers"), m_page);
    m_fullNumbers->setObjectName(QStringLiteral("ShowFullNumbers"));
    m_reset = new QPushButton(QStringLiteral("Reset counts"), m_page);
    m_reset->setObjectName(QStringLiteral("ResetCounts"));
    m_reset->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save report\u2026"), m_page);
    m_save->setObjectName(QStringLiteral("SaveReport"));
    m_save->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_fullNumbers);
    bottom->addStretch(1);
    bottom->addWidget(m_reset);
    bottom->addWidget(m_save);
    return bottom;
}

// What this computer types for the reader's keys.
void SwipeTestWindow::addKeyboardLines(QVBoxLayout& layout) {
    m_computerLayout = new QLabel(m_page);
    m_computerLayout->setObjectName(QStringLiteral("ComputerLayout"));
    m_computerLayout->setWordWrap(true);
    auto* choiceLabel = new QLabel(QStringLiteral("Check &layout:"), m_page);
    m_layoutChoice = new QComboBox(m_page);
    m_layoutChoice->setObjectName(QStringLiteral("LayoutChoice"));
    m_layoutChoice->setAccessibleName(QStringLiteral("Keyboard layout to check"));
    // Some layouts' names are long: they must not widen the window.
    m_layoutChoice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_layoutChoice->setMinimumContentsLength(12);
    choiceLabel->setBuddy(m_layoutChoice);
    m_changed = new QLabel(m_page);
    m_changed->setObjectName(QStringLiteral("LayoutChanged"));
    m_changed->setWordWrap(true);
    m_typed = new QLabel(m_page);
    m_typed->setObjectName(QStringLiteral("TypedSwipe"));
    m_typed->setAccessibleName(QStringLiteral("Last swipe as this computer types it"));
    m_typed->setTextFormat(Qt::RichText);
    m_typed->setWordWrap(true);
    m_typed->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // What the reader's keyboard typed during the test; hidden when there is nothing to say.
    m_liveLine = new QLabel(m_page);
    m_liveLine->setObjectName(QStringLiteral("LiveKeys"));
    m_liveLine->setAccessibleName(QStringLiteral("Keys the reader typed"));
    m_liveLine->setWordWrap(true);
    m_liveLine->hide();
    // Two rows, so the window is no wider for them.
    auto* keyboardRow = new QHBoxLayout;
    keyboardRow->addWidget(m_computerLayout, 1);
    keyboardRow->addWidget(m_changed, 1);
    auto* choiceRow = new QHBoxLayout;
    choiceRow->addWidget(choiceLabel);
    choiceRow->addWidget(m_layoutChoice);
    choiceRow->addStretch(1);
    layout.addLayout(keyboardRow);
    layout.addWidget(m_liveLine);
    layout.addLayout(choiceRow);
    layout.addWidget(m_typed);
}

void SwipeTestWindow::wire() {
    connect(m_fullNumbers, &QCheckBox::toggled, this, &SwipeTestWindow::refresh);
    connect(m_threshold, qOverload<int>(&QSpinBox::valueChanged), this, &SwipeTestWindow::refresh);
    connect(m_reset, &QPushButton::clicked, this, [this] { m_session.Reset(); });
    connect(m_save, &QPushButton::clicked, this, &SwipeTestWindow::saveReport);
    connect(m_layoutChoice, &QComboBox::textActivated, this, [this](const QString& name) {
        if (m_keyboard) {
            m_keyboard->Choose(name.toStdString());
            refresh();
        }
    });

    m_watch.emplace(m_session, [this] { refresh(); });
}

SwipeTestWindow::~SwipeTestWindow() {
    m_watch.reset();
    if (m_live) {
        m_live->onChange = nullptr;
    }
}

void SwipeTestWindow::setLiveKeys(LiveKeyCheck* live) {
    m_live = live;
    m_live->onChange = [this] { refresh(); };
}

// At a given width its wrapped lines need a given height: the scroll area shows a scroll
// bar below it.
QSize SwipeTestWindow::minimumContentSize() const {
    const QSize least = m_page->minimumSizeHint();
    return {least.width(), std::max(least.height(), m_page->heightForWidth(least.width()))};
}

// Room for eighty characters across and thirty lines, or what the content asks for.
QSize SwipeTestWindow::preferredSize() const {
    const QFontMetrics metrics(font());
    const QSize wanted =
        m_page->sizeHint()
            .expandedTo(QSize(80 * metrics.averageCharWidth(), 30 * metrics.lineSpacing()))
            .expandedTo(minimumContentSize());
    return {wanted.width(), std::max(wanted.height(), m_page->heightForWidth(wanted.width()))};
}

void SwipeTestWindow::showBeside() {
    m_fullNumbers->setChecked(false);
    if (!m_keyboard) {
        m_keyboard = std::make_unique<KeyboardLayoutCheck>();
        const KeyboardLayoutView v = m_keyboard->View(m_session, false);
        QSignalBlocker quiet(m_layoutChoice);
        for (const std::string& name : v.choices)
            m_layoutChoice->addItem(Text(name));
        m_layoutChoice->setCurrentText(Text(v.chosen));
    }
    // Measured as it will show: its texts in, sized as the style and fonts make them.
    fill();
    ensurePolished();
    m_page->layout()->activate();
    ShowBesideDialog(*this, minimumContentSize(), preferredSize());
}

void SwipeTestWindow::placeAgain() {
    if (isVisible()) {
        PlaceBesideDialog(*this, minimumContentSize(), preferredSize());
    }
}

void SwipeTestWindow::refresh() {
    if (isVisible()) {
        fill();
    }
}

void SwipeTestWindow::fill() {
    const SwipeTestView view = ViewOf(m_session, m_threshold->value(), m_fullNumbers->isChecked());
    m_status->setText(Text(view.status));
    m_totals->setText(Text(view.totals));
    for (std::size_t i = 0; i < view.tracks.size(); ++i) {
        const TrackRow& row = view.tracks[i];
        TrackControls& t = m_tracks[i];
        t.bar->setValue(row.fill);
        t.bar->setStyleSheet(BarStyle(row.state));
        t.bar->setProperty("verdict", QString::fromLatin1(StateWord(row.state)));
        const QString verdict = row.state == BarState::Pass   ? QStringLiteral(", pass")
                                : row.state == BarState::Fail ? QStringLiteral(", fail")
                                                              : QString();
        t.bar->setAccessibleDescription(Text(row.rate) + verdict);
        t.rate->setText(Text(row.rate));
        t.good->setText(Text(row.goodText));
        t.faults->setText(Text(row.faultText));
    }
    m_bytes->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(view.bytes.size()));
    for (const ByteRow& b : view.bytes) {
        items.append(new QTreeWidgetItem({Text(b.offset), Text(b.hex), Text(b.text)}));
    }
    m_bytes->addTopLevelItems(items);
    refreshKeyboard();
}

void SwipeTestWindow::refreshKeyboard() {
    if (!m_keyboard) {
        return;
    }
    const KeyboardLayoutView v = m_keyboard->View(m_session, m_fullNumbers->isChecked());
    m_computerLayout->setText(Text(v.computerLayout));
    m_changed->setText(Text(v.changedText));
    // Changed characters underlined and bold; the card is masked as in the list above.
    QString html;
    for (const TypedPiece& p : v.typed) {
        const QString t = Text(p.text).toHtmlEscaped();
        html += p.changed && !t.isEmpty() ? QStringLiteral("<u><b>%1</b></u>").arg(t) : t;
    }
    m_typed->setText(html);
    m_typed->setAccessibleDescription(Text(v.typedMarked));
    if (m_live) {
        // Counts and reasons only: nothing of the card to mask.
        m_live->UseLayout(v.chosen);
        const std::string line = m_live->Line();
        m_liveLine->setText(Text(line));
        m_liveLine->setVisible(!line.empty());
    }
}

void SwipeTestWindow::saveReport() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save report"),
                                     QDir::home().filePath(QStringLiteral("swipe-test.csv")),
                                     QStringLiteral("CSV (*.csv);;JSON (*.json)"));
    if (!path.isEmpty()) {
        saveReportTo(path);
    }
}

bool SwipeTestWindow::saveReportTo(const QString& path) {
    const std::string report = ReportOf(m_session, ReportKindOf(path.toStdString()));
    QString why = RefusalFor(path);
    if (why.isEmpty()) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) &&
            file.write(report.data(), static_cast<qint64>(report.size())) ==
                static_cast<qint64>(report.size()) &&
            file.commit()) {
            return true;
        }
        why = file.errorString();
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save report"),
                    QStringLiteral("The report could not be saved to %1: %2.")
                        .arg(QDir::toNativeSeparators(path), why),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("SaveReportFailed"));
    box.exec();
    return false;
}

}  // namespace tarvik
