#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "logic/control_ids.h"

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

// What assistive technology calls an input: the group it sits in and its own caption,
// as a sighted operator reads them together.
struct ControlAccess {
    const char* name;  // nullptr for controls that take no input; "%s" stands for the caption
    char mnemonic;     // its label's character that moves to it with Alt; '\0' for none
};

struct ControlSpec {
    int id;            // -1 when the control has no identifier
    const char* name;  // identifier name, nullptr when none
    ControlKind kind;
    const char* caption;  // UTF-8; nullptr when none
    int x, y, w, h;
    unsigned style;
    TextColour colour;
    ControlAccess access = {};
};

// The main dialog's controls, one row each in template order, which is also the tab
// order: a new control is a row in kMain, its place, caption and accessible name.
namespace layout_rows {
using K = ControlKind;
using C = TextColour;
constexpr unsigned kGroupCaption = kCentred;
constexpr unsigned kFlatButton = kTabStop | kFlat;

// clang-format off
inline constexpr ControlSpec kMain[] = {
    {-1, nullptr, K::GroupBox, "DATA_DISPLAY_AREA", 7, 7, 260, 194, kGroupCaption, C::Default},
    {-1, nullptr, K::GroupBox, "BUZZER", 270, 7, 102, 23, kGroupCaption, C::Default},
    {IDC_BUZZER_ON, "IDC_BUZZER_ON", K::RadioButton, "ON", 293, 16, 26, 11, kStartsGroup, C::Default, {"Buzzer %s", 0}},
    {IDC_BUZZER_OFF, "IDC_BUZZER_OFF", K::RadioButton, "OFF", 331, 16, 25, 11, kNoStyle, C::Default, {"Buzzer %s", 0}},
    {-1, nullptr, K::GroupBox, "CARD_TYPE_ENBLE", 7, 257, 260, 31, kGroupCaption, C::Default},
    {IDC_FORMAT_ISO, "IDC_FORMAT_ISO", K::RadioButton, "ISO Format", 25, 270, 48, 11, kStartsGroup, C::Default, {"%s", 0}},
    {IDC_FORMAT_AAMVA, "IDC_FORMAT_AAMVA", K::RadioButton, "AAMVA Format", 102, 270, 57, 11, kNoStyle, C::Default, {"%s", 0}},
    {IDC_FORMAT_CADMV, "IDC_FORMAT_CADMV", K::RadioButton, "CADMV Format", 192, 270, 59, 11, kNoStyle, C::Default, {"%s", 0}},
    {-1, nullptr, K::GroupBox, "TRACK_ID_ENBLE", 271, 32, 101, 66, kGroupCaption, C::Default},
    {-1, nullptr, K::Static, "Track1:", 277, 45, 26, 12, kCentred, C::Default},
    {IDC_TRACK1_ENABLE, "IDC_TRACK1_ENABLE", K::ComboBox, nullptr, 305, 44, 56, 32, kTabStop, C::Default, {"Track 1 state", '1'}},
    {-1, nullptr, K::Static, "Track2:", 278, 64, 24, 11, kNoStyle, C::Default},
    {IDC_TRACK2_ENABLE, "IDC_TRACK2_ENABLE", K::ComboBox, nullptr, 305, 62, 56, 33, kTabStop, C::Default, {"Track 2 state", '2'}},
    {IDC_TRACK3_ENABLE, "IDC_TRACK3_ENABLE", K::ComboBox, nullptr, 305, 80, 56, 48, kTabStop, C::Default, {"Track 3 state", '3'}},
    {-1, nullptr, K::GroupBox, nullptr, 271, 126, 101, 231, kNoStyle, C::Default},
    {-1, nullptr, K::GroupBox, "Track1", 277, 135, 88, 62, kGroupCaption, C::Default},
    {-1, nullptr, K::GroupBox, "Track2", 277, 200, 88, 61, kGroupCaption, C::Default},
    {-1, nullptr, K::GroupBox, "Track3", 276, 263, 89, 60, kGroupCaption, C::Default},
    {-1, nullptr, K::Static, "PREFIX:", 284, 149, 26, 9, kNoStyle, C::Default},
    {IDC_T1_PREFIX, "IDC_T1_PREFIX", K::AffixEdit, nullptr, 312, 147, 47, 15, kTabStop, C::Default, {"Track 1 prefix", 0}},
    {-1, nullptr, K::Static, "SUFFIX:", 284, 169, 25, 9, kNoStyle, C::Default},
    {IDC_T1_SUFFIX, "IDC_T1_SUFFIX", K::AffixEdit, nullptr, 312, 166, 47, 15, kTabStop, C::Default, {"Track 1 suffix", 0}},
    {-1, nullptr, K::Static, "PREFIX:", 284, 215, 26, 9, kNoStyle, C::Default},
    {-1, nullptr, K::Static, "SUFFIX:", 284, 234, 25, 9, kNoStyle, C::Default},
    {-1, nullptr, K::Static, "PREFIX:", 282, 279, 25, 9, kNoStyle, C::Default},
    {-1, nullptr, K::Static, "SUFFIX:", 283, 297, 25, 9, kNoStyle, C::Default},
    {IDC_T2_PREFIX, "IDC_T2_PREFIX", K::AffixEdit, nullptr, 313, 212, 46, 15, kTabStop, C::Default, {"Track 2 prefix", 0}},
    {IDC_T2_SUFFIX, "IDC_T2_SUFFIX", K::AffixEdit, nullptr, 313, 231, 46, 15, kTabStop, C::Default, {"Track 2 suffix", 0}},
    {IDC_T3_PREFIX, "IDC_T3_PREFIX", K::AffixEdit, nullptr, 311, 276, 49, 15, kTabStop, C::Default, {"Track 3 prefix", 0}},
    {IDC_T3_SUFFIX, "IDC_T3_SUFFIX", K::AffixEdit, nullptr, 311, 295, 49, 15, kTabStop, C::Default, {"Track 3 suffix", 0}},
    {-1, nullptr, K::GroupBox, "SUBMIT", 277, 327, 88, 27, kGroupCaption, C::Default},
    {IDC_AFFIX_SETUP, "IDC_AFFIX_SETUP", K::PushButton, "Set Up", 289, 336, 64, 15, kFlatButton, C::Default, {"%s prefixes and suffixes", 0}},
    {IDC_NOTIFY_GROUP, "IDC_NOTIFY_GROUP", K::GroupBox, "Notificaton", 7, 332, 260, 25, kGroupCaption, C::Red},
    {IDC_NOTIFY_TEXT, "IDC_NOTIFY_TEXT", K::Static, "Please connect device . . .", 45, 344, 176, 8, kNoStyle, C::Blue},
    {-1, nullptr, K::GroupBox, "COM(ON/OFF)", 7, 293, 52, 34, kGroupCaption, C::Default},
    {IDC_COM_SWITCH, "IDC_COM_SWITCH", K::PushButton, "ON", 14, 306, 39, 16, kFlatButton, C::Default, {"COM %s", 0}},
    {-1, nullptr, K::GroupBox, "USB(ON/OFF)", 62, 293, 51, 34, kGroupCaption, C::Default},
    {IDC_CLOSE_GROUP, "IDC_CLOSE_GROUP", K::GroupBox, "Close", 211, 293, 56, 34, kGroupCaption, C::Red},
    {IDC_USB_SWITCH, "IDC_USB_SWITCH", K::PushButton, "ON", 67, 306, 41, 16, kFlatButton, C::Default, {"USB %s", 0}},
    {IDC_CLOSE, "IDC_CLOSE", K::PushButton, "Close", 219, 304, 42, 18, kFlatButton, C::Default, {"%s", 0}},
    {-1, nullptr, K::GroupBox, "CLEAR", 161, 293, 45, 35, kGroupCaption, C::Default},
    {IDC_CLEAR, "IDC_CLEAR", K::PushButton, "Clear", 167, 305, 33, 17, kFlatButton, C::Default, {"%s", 0}},
    {-1, nullptr, K::GroupBox, "RESET", 117, 293, 41, 34, kGroupCaption, C::Default},
    {IDC_RESET, "IDC_RESET", K::PushButton, "Reset", 120, 306, 35, 16, kFlatButton, C::Default, {"%s", 0}},
    {IDC_T1_ENTER, "IDC_T1_ENTER", K::CheckBox, "Enter", 312, 185, 29, 10, kTabStop, C::Blue, {"Track 1 %s", 0}},
    {IDC_DATA_DISPLAY, "IDC_DATA_DISPLAY", K::DisplayEdit, nullptr, 15, 20, 246, 175, kTabStop, C::Default, {"Card data", 0}},
    {-1, nullptr, K::GroupBox, "BUZZER TIME", 7, 209, 134, 41, kGroupCaption, C::Default},
    {IDC_BUZZ_TIME_OFF, "IDC_BUZZ_TIME_OFF", K::PushButton, "OFF", 105, 219, 31, 14, kTabStop, C::Default, {"Buzzer time %s", 0}},
    {IDC_BUZZ_TIME, "IDC_BUZZ_TIME", K::DigitsEdit, nullptr, 14, 227, 44, 14, kTabStop, C::Default, {"Buzzer time", 0}},
    {IDC_BUZZ_TIME_SETUP, "IDC_BUZZ_TIME_SETUP", K::PushButton, "Setup", 64, 219, 33, 14, kTabStop, C::Default, {"Buzzer time %s", 0}},
    {-1, nullptr, K::GroupBox, nullptr, 156, 209, 110, 41, kNoStyle, C::Default},
    {IDC_TYPE_PLUS, "IDC_TYPE_PLUS", K::PushButton, "Type(+)", 166, 225, 38, 14, kTabStop, C::Default, {"%s", 0}},
    {IDC_TYPE_HASH, "IDC_TYPE_HASH", K::PushButton, "Type(#)", 217, 225, 39, 14, kTabStop, C::Default, {"%s", 0}},
    {IDC_ALARM, "IDC_ALARM", K::PushButton, "Alarm", 64, 234, 33, 14, kTabStop, C::Default, {"%s", 0}},
    {IDC_T2_ENTER, "IDC_T2_ENTER", K::CheckBox, "Enter", 313, 249, 33, 10, kTabStop, C::Blue, {"Track 2 %s", 0}},
    {IDC_T3_ENTER, "IDC_T3_ENTER", K::CheckBox, "Enter", 311, 311, 33, 10, kTabStop, C::Blue, {"Track 3 %s", 0}},
    {IDC_SWIPE_ENTER, "IDC_SWIPE_ENTER", K::CheckBox, "Enter", 309, 112, 29, 10, kTabStop, C::Default, {"Swipe data %s", 0}},
    {-1, nullptr, K::Static, "Track3:", 278, 81, 25, 10, kNoStyle, C::Default},
    {-1, nullptr, K::GroupBox, "Set swip data", 271, 101, 101, 27, kGroupCaption, C::Default},
};
// clang-format on

template <std::size_t N>
constexpr std::array<ControlSpec, N> ToArray(const ControlSpec (&rows)[N]) {
    std::array<ControlSpec, N> a{};
    for (std::size_t i = 0; i < N; ++i) {
        a[i] = rows[i];
    }
    return a;
}
}  // namespace layout_rows

inline constexpr std::array kMainDialogControls = layout_rows::ToArray(layout_rows::kMain);
constexpr std::size_t kMainControlCount = kMainDialogControls.size();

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

// How the dialogs adapt to the font and screen at hand. Both windows follow these
// rules; they measure, the rules decide.

// A stretch of a line in pixels.
struct Span {
    int left;
    int width;
};
// A control that needs `needed` pixels: unchanged when it has them, else wider, to the
// right as far as the room goes and then to the left. Never narrower than it was.
Span FitSpan(Span now, int needed, int roomLeft, int roomRight);

// A rectangle in pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
};
bool operator==(const PixelRect& a, const PixelRect& b);
inline bool operator!=(const PixelRect& a, const PixelRect& b) {
    return !(a == b);
}
bool Overlap(const PixelRect& a, const PixelRect& b);
bool Inside(const PixelRect& inner, const PixelRect& outer);

// A dialog made from a table, in pixels: each control's place and the client size.
struct DialogPlaces {
    std::vector<PixelRect> places;
    int width = 0;
    int height = 0;
};

// No caption is cut: `needed[i]` is what control i needs to show its caption whole, in
// pixels (0 for none). A control short of it widens first into the free room of its
// line inside the group box framing it (`inset` pixels clear of the frame); where that
// room is not enough, everything right of it moves right and what spans it (its group
// boxes, the dialog) grows by the rest. Where every caption fits, nothing moves.
DialogPlaces FitCaptions(const ControlSpec* table, std::size_t count, DialogPlaces dialog,
                         const std::vector<int>& needed, int inset);

// Where a dialog of this size opens: centred in the work area of its screen, as the
// dialog framework places a modal dialog whose template sits at 0,0; its top left is
// kept inside the work area.
PixelRect CentredIn(const PixelRect& work, int width, int height);

// A size in pixels.
struct PixelSize {
    int w = 0;
    int h = 0;
};

// Where the dialog goes on a work area: where it is when whole inside; else moved in,
// and no larger than the work area. `scrolls` when its content is then cut: it scrolls.
struct DialogFit {
    PixelRect at;
    bool scrolls = false;
};
DialogFit FitDialog(const PixelRect& work, const PixelRect& dialog, PixelSize content);

// A window opened beside the dialog (Card details, Swipe test), as its front measured
// it, frames included: `minimum` shows all of it (nothing cut), `preferred` where there
// is room. `display` is the dialog's data display on the screen: the only part of the
// dialog the window may cover.
struct SideWindow {
    PixelSize minimum;
    PixelSize preferred;
};
struct SidePlacement {
    PixelRect window;
    PixelRect dialog;      // moved aside when that made room, else where it was
    bool scrolls = false;  // smaller than its minimum: its content scrolls
};
// Beside the dialog, `gap` pixels off, right else left, where its minimum fits;
// else beside the dialog moved aside, when both fit side by side and the operator has
// not moved the dialog (`dialogMayMove`); else over the data display only.
// Always inside the work area.
SidePlacement PlaceSideWindow(const PixelRect& work, const PixelRect& dialog,
                              const PixelRect& display, const SideWindow& window,
                              bool dialogMayMove, int gap);

}  // namespace tarvik
