#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "logic/swipe_test_session.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTreeWidget;
class QVBoxLayout;

namespace tarvik {

class KeyboardLayoutCheck;
class LiveKeyCheck;

// "Swipe test": each track's read rate as a bar, green or red against the threshold
// set here, its counts, and the last swipe's bytes with their timing, in a window of
// its own beside the main dialog. Card digits are masked unless "Show full numbers" is
// ticked; the box is clear whenever the window opens. Follows the session it is
// given, which must outlive it.
class SwipeTestWindow : public QDialog {
    Q_OBJECT
  public:
    SwipeTestWindow(SwipeTestSession& session, QWidget* beside);
    ~SwipeTestWindow() override;

    // Shows the window (or raises it), digits masked.
    void showBeside();
    // Places it again beside the dialog, when the screen's work area or scale changed.
    void placeAgain();
    // Its content's least size (nothing cut, five rows of bytes) and the size it takes
    // where there is room; no frame.
    QSize minimumContentSize() const;
    QSize preferredSize() const;
    // Shows what the reader's keyboard interface typed, under the layout line, checked
    // on the layout chosen there; `live` outlives the window.
    void setLiveKeys(LiveKeyCheck* live);
    // Rebuilds what it shows from the session while the window is shown.
    void refresh();

    // Asks for a file name, then saves the report there.
    void saveReport();
    // Saves the report (CSV for a ".csv" name, else JSON); a failure is told in a
    // message box. True when it was written.
    bool saveReportTo(const QString& path);

    struct TrackControls {
        QLabel* label = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* rate = nullptr;
        QLabel* good = nullptr;
        QLabel* faults = nullptr;
    };
    const TrackControls& track(int number) const {
        return m_tracks[static_cast<std::size_t>(number - 1)];
    }
    QSpinBox* thresholdBox() const { return m_threshold; }
    QLabel* totalsLabel() const { return m_totals; }
    QTreeWidget* bytesList() const { return m_bytes; }
    QCheckBox* fullNumbersBox() const { return m_fullNumbers; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* saveButton() const { return m_save; }
    // What this computer types for the reader's keys.
    QLabel* computerLayoutLabel() const { return m_computerLayout; }
    QComboBox* layoutChoice() const { return m_layoutChoice; }
    QLabel* changedLabel() const { return m_changed; }
    QLabel* typedLabel() const { return m_typed; }
    QLabel* liveKeysLabel() const { return m_liveLine; }

  private:
    // Its parts, each made onto the page in the order of the tab stops.
    void addHeader(QVBoxLayout& layout);
    QGridLayout* makeTracks();
    void addBytesList(QVBoxLayout& layout);
    QHBoxLayout* makeButtons();
    void addKeyboardLines(QVBoxLayout& layout);
    void wire();
    void refreshKeyboard();
    // What it shows, from the session.
    void fill();

    SwipeTestSession& m_session;
    std::optional<SwipeTestSession::Watch> m_watch;
    std::array<TrackControls, 3> m_tracks{};
    QWidget* m_page = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_totals = nullptr;
    QSpinBox* m_threshold = nullptr;
    QTreeWidget* m_bytes = nullptr;
    QCheckBox* m_fullNumbers = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_save = nullptr;
    // The layout check, made when the window first opens: no layout data at start-up.
    std::unique_ptr<KeyboardLayoutCheck> m_keyboard;
    QLabel* m_computerLayout = nullptr;
    QComboBox* m_layoutChoice = nullptr;
    QLabel* m_changed = nullptr;
    QLabel* m_typed = nullptr;
    LiveKeyCheck* m_live = nullptr;
    QLabel* m_liveLine = nullptr;
};

}  // namespace tarvik
