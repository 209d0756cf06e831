#pragma once

#include <QSize>

class QWidget;

namespace tarvik {

// Shows `window` (or raises it) beside the dialog that owns it, not over it: the
// operator reads both at once. Placed again once shown, where its frame is known.
// `wanted`: its size without the frame; less where the screen has less room.
void ShowBesideDialog(QWidget& window, const QSize& wanted);

}  // namespace tarvik
