#include "app/layout.h"

#include <algorithm>

#include "logic/control_ids.h"
#include "tarvik_version.h"

namespace tarvik {

namespace {
using K = ControlKind;
using C = TextColour;
constexpr unsigned kGroupCaption = kCentred;
constexpr unsigned kFlatButton = kTabStop | kFlat;
}  // namespace

// clang-format off
const std::array<ControlSpec, kMainControlCount> kMainDialogControls = {{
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
}};

const std::array<ControlSpec, kAboutControlCount> kAboutDialogControls = {{
    {-1, nullptr, K::Static, nullptr, 14, 14, 21, 20, kIcon, C::Default},
    {-1, nullptr, K::Static, "Tarvik，" TARVIK_VERSION " 版", 42, 14, 114, 8, kNoPrefix, C::Default},
    {-1, nullptr, K::Static, "磁条读卡器配置工具 V1.06", 42, 26, 114, 8, kNoPrefix, C::Default},
    {IDOK_BUTTON, "IDOK", K::PushButton, "确定", 113, 41, 50, 14, kTabStop | kStartsGroup | kDefault, C::Default},
}};
// clang-format on

Span FitSpan(Span now, int needed, int roomLeft, int roomRight) {
    if (needed <= now.width) {
        return now;
    }
    const int right = std::max(now.left + now.width, std::min(now.left + needed, roomRight));
    const int left = std::min(now.left, std::max(roomLeft, right - needed));
    return {left, right - left};
}

bool operator==(const PixelRect& a, const PixelRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

bool Overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

bool Inside(const PixelRect& inner, const PixelRect& outer) {
    return outer.x <= inner.x && outer.y <= inner.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

namespace {

bool SameLine(const PixelRect& a, const PixelRect& b) {
    return a.y < b.bottom() && b.y < a.bottom();
}

// The smallest group box framing control `index`, or -1.
int FramingGroup(const ControlSpec* table, const std::vector<PixelRect>& places,
                 std::size_t index) {
    int best = -1;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (i == index || table[i].kind != ControlKind::GroupBox ||
            !Inside(places[index], places[i])) {
            continue;
        }
        const PixelRect& b = places[i];
        if (best < 0 || b.w * b.h < places[static_cast<std::size_t>(best)].w *
                                        places[static_cast<std::size_t>(best)].h) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

}  // namespace

DialogPlaces FitCaptions(const ControlSpec* table, std::size_t count, DialogPlaces dialog,
                         const std::vector<int>& needed, int inset) {
    std::vector<PixelRect>& places = dialog.places;
    for (std::size_t i = 0; i < count && i < places.size() && i < needed.size(); ++i) {
        PixelRect& c = places[i];
        if (needed[i] <= c.w) {
            continue;
        }
        // The free room of its line: inside its group, between its neighbours.
        int roomLeft = inset;
        int roomRight = dialog.width - inset;
        const int group = FramingGroup(table, places, i);
        if (group >= 0) {
            const PixelRect& g = places[static_cast<std::size_t>(group)];
            roomLeft = g.x + inset;
            roomRight = g.right() - inset;
        }
        for (std::size_t j = 0; j < places.size(); ++j) {
            const PixelRect& n = places[j];
            if (j == i || !SameLine(c, n) || Inside(c, n) || Inside(n, c)) {
                continue;
            }
            if (n.x >= c.right()) {
                roomRight = std::min(roomRight, n.x);
            } else if (n.right() <= c.x) {
                roomLeft = std::max(roomLeft, n.right());
            }
        }
        roomLeft = std::min(roomLeft, c.x);
        roomRight = std::max(roomRight, c.right());
        const Span span = FitSpan({c.x, c.w}, needed[i], roomLeft, roomRight);
        c.x = span.left;
        c.w = span.width;
        const int missing = needed[i] - c.w;
        if (missing <= 0) {
            continue;
        }
        // No room left: what lies right of it moves over, what spans its right edge grows.
        const int cut = c.right();
        for (std::size_t j = 0; j < places.size(); ++j) {
            PixelRect& n = places[j];
            if (j == i) {
                n.w += missing;
            } else if (n.x >= cut) {
                n.x += missing;
            } else if (n.right() > cut) {
                n.w += missing;
            }
        }
        dialog.width += missing;
    }
    return dialog;
}

PixelRect CentredIn(const PixelRect& work, int width, int height) {
    PixelRect r{work.x + (work.w - width) / 2, work.y + (work.h - height) / 2, width, height};
    r.x = std::max(r.x, work.x);
    r.y = std::max(r.y, work.y);
    return r;
}

namespace {

// `size` pixels starting at `start`, moved (not shrunk) into [lo, lo + room).
int KeptIn(int start, int size, int lo, int room) {
    return std::max(lo, std::min(start, lo + room - size));
}

}  // namespace

DialogFit FitDialog(const PixelRect& work, const PixelRect& dialog, PixelSize content) {
    DialogFit fit;
    fit.at.w = std::min(content.w, work.w);
    fit.at.h = std::min(content.h, work.h);
    fit.at.x = KeptIn(dialog.x, fit.at.w, work.x, work.w);
    fit.at.y = KeptIn(dialog.y, fit.at.h, work.y, work.h);
    fit.scrolls = fit.at.w < content.w || fit.at.h < content.h;
    return fit;
}

SidePlacement PlaceSideWindow(const PixelRect& work, const PixelRect& dialog,
                              const PixelRect& display, const SideWindow& window,
                              bool dialogMayMove, int gap) {
    const PixelSize least{std::min(window.minimum.w, work.w), std::min(window.minimum.h, work.h)};
    const PixelSize most{std::max(window.preferred.w, least.w),
                         std::max(window.preferred.h, least.h)};
    SidePlacement p;
    p.dialog = dialog;
    p.scrolls = least.w < window.minimum.w || least.h < window.minimum.h;
    p.window.h = std::min(most.h, work.h);
    const int rightRoom = work.right() - (dialog.right() + gap);
    const int leftRoom = (dialog.x - gap) - work.x;
    const bool right =
        rightRoom >= most.w || (leftRoom < most.w && rightRoom >= least.w && rightRoom >= leftRoom);
    const bool left = !right && leftRoom >= least.w;
    if (right || left) {
        p.window.w = std::min(most.w, right ? rightRoom : leftRoom);
        p.window.x = right ? dialog.right() + gap : dialog.x - gap - p.window.w;
    } else if (dialogMayMove && dialog.w + gap + least.w <= work.w) {
        // The dialog moves left just as far as the window needs, and stays whole.
        p.window.w = std::min(most.w, work.w - dialog.w - gap);
        p.dialog.x = KeptIn(dialog.x, dialog.w + gap + p.window.w, work.x, work.w);
        p.dialog.y = KeptIn(dialog.y, dialog.h, work.y, work.h);
        p.window.x = p.dialog.right() + gap;
    } else {
        // Over the data display alone: the dialog's controls stay in reach.
        PixelRect over = display;
        over.x = KeptIn(over.x, std::min(over.w, work.w), work.x, work.w);
        over.y = KeptIn(over.y, std::min(over.h, work.h), work.y, work.h);
        over.w = std::min(over.w, work.right() - over.x);
        over.h = std::min(over.h, work.bottom() - over.y);
        p.window = over;
        p.scrolls = p.scrolls || over.w < window.minimum.w || over.h < window.minimum.h;
        return p;
    }
    p.window.y = KeptIn(p.dialog.y, p.window.h, work.y, work.h);
    return p;
}

}  // namespace tarvik
