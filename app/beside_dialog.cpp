#include "app/beside_dialog.h"

#include <QDialog>
#include <QMargins>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include "app/layout.h"

namespace tarvik {

namespace {

PixelRect Pixels(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// The frame the window had when last shown; none before its first showing.
QMargins FrameOf(const QWidget& window) {
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The coverable part of the dialog on the screen, as far as the dialog shows it.
QRect DisplayOf(const QWidget& dialog) {
    const QRect client(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (child->property(kCoverableProperty).toBool()) {
            const QRect at(child->mapToGlobal(QPoint(0, 0)), child->size());
            return at.intersected(client);
        }
    }
    return QRect(client.topLeft(), QSize(0, 0));
}

bool MovedByOperator(const QWidget& dialog) {
    const QVariant placed = dialog.property(kPlacedAtProperty);
    return placed.isValid() && placed.toPoint() != dialog.pos();
}

}  // namespace

void MakeSideWindow(QDialog& window, const QString& objectName, const QString& title) {
    window.setObjectName(objectName);
    window.setWindowTitle(title);
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    window.setModal(false);
}

void PlaceBesideDialog(QWidget& window, const QSize& minimum, const QSize& preferred) {
    QWidget* owner = window.parentWidget() != nullptr ? window.parentWidget()->window() : nullptr;
    QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
    if (screen == nullptr) {
        return;
    }
    const QMargins frame = FrameOf(window);
    const QSize edges(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize least = minimum + edges;
    const QSize most = preferred + edges;
    const PixelRect dialog = Pixels(owner->frameGeometry());
    const SidePlacement p =
        PlaceSideWindow(Pixels(screen->availableGeometry()), dialog, Pixels(DisplayOf(*owner)),
                        {{least.width(), least.height()}, {most.width(), most.height()}},
                        !MovedByOperator(*owner), 8);
    if (p.dialog != dialog) {
        owner->move(p.dialog.x, p.dialog.y);
        owner->setProperty(kPlacedAtProperty, owner->pos());
    }
    window.setGeometry(p.window.x + frame.left(), p.window.y + frame.top(),
                       p.window.w - edges.width(), p.window.h - edges.height());
}

void ShowBesideDialog(QWidget& window, const QSize& minimum, const QSize& preferred) {
    const bool opening = !window.isVisible();
    if (opening) {
        PlaceBesideDialog(window, minimum, preferred);
    }
    window.show();
    if (opening) {
        PlaceBesideDialog(window, minimum, preferred);
    }
    window.raise();
    window.activateWindow();
}

}  // namespace tarvik
