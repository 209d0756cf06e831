/*
 * Turns dialog-unit layout into pixel decisions without touching any widget: callers measure, and
 * these functions return new rectangles. The file also holds the About box's control rows. FitSpan
 * widens one control within the room its caller gives. FitCaptions works out that room for each
 * short control from its smallest framing group box and its same-line neighbours, calls FitSpan,
 * and covers any remaining shortfall by shifting later columns and widening the dialog. CentredIn,
 * KeptIn and FitDialog keep a window inside a work area, and PlaceSideWindow uses KeptIn to put a
 * second window beside, around or over the dialog.
 */
#include "app/layout.h"

#include <algorithm>

#include "tarvik_version.h"

namespace tarvik {

using layout_rows::C;
using layout_rows::K;

// clang-format off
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
    // Example: now {10, 20}, needed 50, room 0 to 45: right = max(30, min(60, 45)) = 45 and left =
    // min(10, max(0, -5)) = 0. That gives {0, 45}, still 5 short, which the caller has to handle.
    const int right = std::max(now.left + now.width, std::min(now.left + needed, roomRight));
    const int left = std::min(now.left, std::max(roomLeft, right - needed));
    return {left, right - left};
}

bool operator==(const PixelRect& a, const PixelRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Touching edges do not count as overlap here, while Inside below counts shared edges as inside.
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
        // The smaller area wins and a tie keeps the earlier row; table must have a row for every
        // entry of places.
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
            // Controls nested with this one, such as its own group box, do not bound its room; a
            // neighbour overlapping it horizontally matches neither branch and bounds nothing.
            if (j == i || !SameLine(c, n) || Inside(c, n) || Inside(n, c)) {
                continue;
            }
            if (n.x >= c.right()) {
                roomRight = std::min(roomRight, n.x);
            } else if (n.right() <= c.x) {
                roomLeft = std::max(roomLeft, n.right());
            }
        }
        // The room always includes the control's present span, so FitSpan never moves or narrows a
        // control that already sits past the inset or a neighbour.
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
    // Halves are integer. Example: work {0, 0, 1000, 800} with 1200 by 600 gives x = -100, clamped
    // to 0, and y = 100, so an oversized window spills right and down only.
    PixelRect r{work.x + (work.w - width) / 2, work.y + (work.h - height) / 2, width, height};
    r.x = std::max(r.x, work.x);
    r.y = std::max(r.y, work.y);
    return r;
}

namespace {

// `size` pixels starting at `start`, moved (not shrunk) into [lo, lo + room).
int KeptIn(int start, int size, int lo, int room) {
    // When size exceeds room, the lo edge wins. Example: start 900, size 300, lo 0, room 1000
    // gives max(0, min(900, 700)) = 700.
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
    // least is the minimum cut to the work area and most is the preferred size, never below least;
    // scrolls records only the cut made here.
    const PixelSize least{std::min(window.minimum.w, work.w), std::min(window.minimum.h, work.h)};
    const PixelSize most{std::max(window.preferred.w, least.w),
                         std::max(window.preferred.h, least.h)};
    SidePlacement p;
    p.dialog = dialog;
    p.scrolls = least.w < window.minimum.w || least.h < window.minimum.h;
    p.window.h = std::min(most.h, work.h);
    const int rightRoom = work.right() - (dialog.right() + gap);
    const int leftRoom = (dialog.x - gap) - work.x;
    // Right when the preferred width fits there; else left when it fits there; else whichever side
    // fits the minimum and is wider, with ties going right.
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
        // The rectangle is moved in first, then cut at the work area's right and bottom edges;
        // this branch returns before the window's top is aligned below.
        over.w = std::min(over.w, work.right() - over.x);
        over.h = std::min(over.h, work.bottom() - over.y);
        p.window = over;
        p.scrolls = p.scrolls || over.w < window.minimum.w || over.h < window.minimum.h;
        return p;
    }
    // The window's top is level with the dialog's, raised only as far as its height needs to stay
    // inside the work area.
    p.window.y = KeptIn(p.dialog.y, p.window.h, work.y, work.h);
    return p;
}

}  // namespace tarvik
