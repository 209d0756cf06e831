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
    kCentred = 1u << 2,   // static text or group box caption
    kFlat = 1u << 3,      // push button drawn flat
    kNoPrefix = 1u << 4,  // static text shows '&' as it is
    kDefault = 1u << 5,   // the default push button
    kIcon = 1u << 6,      // static showing the application icon instead of a text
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

// Resource numbers and texts of both dialogs.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_TARVIK_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;
constexpr unsigned IDM_ABOUTBOX = 0x0010;
constexpr int IDOK_BUTTON = 1;
constexpr char kMainDialogCaption[] = "Tarvik V1.06";
constexpr char kAboutDialogCaption[] = "关于 Tarvik";
constexpr char kAboutItemText[] = "关于 Tarvik(&A)...";
constexpr char kDialogFontName[] = "MS Shell Dlg";
constexpr int kDialogFontPoints = 9;

// The About box's controls, in template order.
constexpr std::size_t kAboutControlCount = 4;
extern const std::array<ControlSpec, kAboutControlCount> kAboutDialogControls;

}  // namespace tarvik
