#pragma once

#include <array>
#include <cstddef>

namespace tarvik {

// The main dialog's controls, in template order (which is also the tab order).
// Positions and sizes are in dialog units.
enum class ControlKind {
    GroupBox,
    RadioButton,
    CheckBox,
    PushButton,
    Static,
    ComboBox,
    AffixEdit,    // prefix/suffix: multi-line, one line tall, Ctrl+Enter for a line break
    DigitsEdit,   // buzzer time
    DisplayEdit,  // card data: multi-line, read-only, vertical scroll bar
};

enum class TextColour { Default, Blue, Red };

enum ControlStyle : unsigned {
    kNoStyle = 0,
    kStartsGroup = 1u << 0,
    kTabStop = 1u << 1,
    kCentred = 1u << 2,  // static text or group box caption
    kFlat = 1u << 3,
};

struct ControlSpec {
    int id;            // -1 when the control has no identifier
    const char* name;  // identifier name, nullptr when none
    ControlKind kind;
    const char* caption;  // UTF-8; nullptr when none
    int x, y, w, h;
    unsigned style;
    TextColour colour;
};

constexpr std::size_t kMainControlCount = 59;
extern const std::array<ControlSpec, kMainControlCount> kMainDialogControls;

// Client area of the main dialog and of the About box, in dialog units.
constexpr int kMainDialogWidth = 379;
constexpr int kMainDialogHeight = 366;
constexpr int kAboutDialogWidth = 170;
constexpr int kAboutDialogHeight = 62;

}  // namespace tarvik
