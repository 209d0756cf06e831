#pragma once

#include <QSize>

class QDialog;
class QString;
class QWidget;

namespace tarvik {

// Makes `window` a side window: one of its own, not modal, with a title and a close box.
void MakeSideWindow(QDialog& window, const QString& objectName, const QString& title);

// Shows `window` (or raises it) beside the dialog that owns it, not over it: the
// operator reads both at once (PlaceSideWindow). Placed again once shown, where its
// frame is known. `minimum`: its size without the frame at which nothing of it is cut;
// `preferred`: the size it takes where there is room.
void ShowBesideDialog(QWidget& window, const QSize& minimum, const QSize& preferred);
// Places a shown side window again, as the screen's work area or scale changed.
void PlaceBesideDialog(QWidget& window, const QSize& minimum, const QSize& preferred);

// The dialog's part a side window may cover, when nothing else has room: its data
// display. Marked on the widget by the dialog.
constexpr char kCoverableProperty[] = "tarvikCoverable";
// Where the program last put the dialog; elsewhere, the operator has moved it.
constexpr char kPlacedAtProperty[] = "tarvikPlacedAt";

}  // namespace tarvik
