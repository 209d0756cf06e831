#pragma once

#include <QDialog>

namespace tarvik {

// The About box (template 100). Enter and Escape do nothing; it closes through
// its button, its close box or the window manager's close key.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);

  protected:
    // Catches the keys before the focused button sees them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tarvik
