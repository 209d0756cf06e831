#pragma once

#include <cstddef>
#include <string>

#include "app/layout.h"

namespace tarvik {

// How the main dialog's controls are told apart by people who do not see them, and how
// its static texts make room for their captions. Works on the layout table only.

// What assistive technology calls an input of the main dialog: the group it sits in
// and its own caption, as a sighted operator reads them together. `caption` is the
// control's caption now (the link switches change theirs). Empty for controls that
// take no input (group boxes, static texts) and unknown ids.
std::string AccessibleName(int id, const std::string& caption);
// The same for a control whose layout row is at hand.
std::string AccessibleName(const ControlAccess& access, const std::string& caption);

// The character of its label's caption that moves to the control with Alt, or '\0'
// where a mnemonic would clash (the prefix and suffix labels repeat on each track).
char MnemonicFor(int id);

// `caption` as a label text with `mnemonic` marked ('&' before its first occurrence);
// an '&' of the caption itself is doubled so it shows as it is.
std::string MarkMnemonic(const std::string& caption, char mnemonic);

// Index in the layout table of the static text that labels the control at `index`:
// the one on the control's line nearest to its left. -1 when there is none.
int LabelIndexOf(std::size_t index);

// Index of the smallest group box framing the control at `index`, or -1.
int GroupIndexOf(std::size_t index);

// How far the static text at `index` may widen, in dialog units (right end exclusive):
// from just inside its group box up to the next control on its line.
struct LabelRoom {
    int left;
    int right;
};
LabelRoom LabelRoomOf(std::size_t index);

}  // namespace tarvik
