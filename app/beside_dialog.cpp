#include "app/beside_dialog.h"

#include <QMargins>
#include <QScreen>
#include <QWidget>

#include "app/layout.h"

namespace tarvik {

namespace {

void PlaceBesideDialog(QWidget& window, const QSize& wanted) {
    QWidget* owner = window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
    QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
    if (screen == nullptr) {
        return;
    }
    const QRect work = screen->availableGeometry();
    const QRect dialog = owner->frameGeometry();
    // The frame the window had when last shown; none before its first showing.
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const PixelRect at = BesideOf({work.x(), work.y(), work.width(), work.height()},
                                  {dialog.x(), dialog.y(), dialog.width(), dialog.height()},
                                  wanted.width() + frame.left() + frame.right(),
                                  wanted.height() + frame.top() + frame.bottom(), 8);
    window.setGeometry(at.x + frame.left(), at.y + frame.top(), at.w - frame.left() - frame.right(),
                       at.h - frame.top() - frame.bottom());
}

}  // namespace

void ShowBesideDialog(QWidget& window, const QSize& wanted) {
    const bool opening = !window.isVisible();
    if (opening) {
        PlaceBesideDialog(window, wanted);
    }
    window.show();
    if (opening) {
        PlaceBesideDialog(window, wanted);
    }
    window.raise();
    window.activateWindow();
}

}  // namespace tarvik
