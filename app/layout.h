#pragma once

#include <array>
#include <cstddef>
#include <vector>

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
