// The rules both windows lay their dialogs out by: captions that fit, placement on the
// screen. No window: the windows measure, these decide.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/layout.h"

namespace tarvik {
namespace {

using K = ControlKind;

DialogPlaces InPixels(const ControlSpec* table, std::size_t count, int width, int height) {
    DialogPlaces d;
    for (std::size_t i = 0; i < count; ++i) {
        d.places.push_back({table[i].x, table[i].y, table[i].w, table[i].h});
    }
    d.width = width;
    d.height = height;
    return d;
}

// clang-format off
// A group with a label and an edit on one line, and a button right of the group.
const std::array<ControlSpec, 4> kLine = {{
    {-1, nullptr, K::GroupBox, "Group", 10, 10, 100, 40, kNoStyle, TextColour::Default},
    {-1, nullptr, K::Static, "Label:", 20, 20, 30, 10, kNoStyle, TextColour::Default},
    {1, nullptr, K::AffixEdit, nullptr, 70, 20, 30, 10, kNoStyle, TextColour::Default},
    {2, nullptr, K::PushButton, "Go", 120, 20, 40, 14, kNoStyle, TextColour::Default},
}};
// clang-format on

TEST(LayoutRulesTest, CaptionsThatFitMoveNothing) {
    const DialogPlaces main = InPixels(kMainDialogControls.data(), kMainDialogControls.size(),
                                       kMainDialogWidth, kMainDialogHeight);
    std::vector<int> needed;
    for (const PixelRect& p : main.places) {
        needed.push_back(p.w);
    }
    const DialogPlaces fitted =
        FitCaptions(kMainDialogControls.data(), kMainDialogControls.size(), main, needed, 3);
    EXPECT_EQ(fitted.places, main.places);
    EXPECT_EQ(fitted.width, main.width);
    EXPECT_EQ(fitted.height, main.height);
}

TEST(LayoutRulesTest, ACutCaptionTakesFreeRoomThenTheGroupAndDialogGrow) {
    const DialogPlaces start = InPixels(kLine.data(), kLine.size(), 170, 60);
    struct Case {
        const char* what;
        int needed;  // by the label
        PixelRect label, edit, group, button;
        int width;
    };
    const Case cases[] = {
        {"fits", 30, {20, 20, 30, 10}, {70, 20, 30, 10}, {10, 10, 100, 40}, {120, 20, 40, 14}, 170},
        {"into the room before the edit",
         45,
         {20, 20, 45, 10},
         {70, 20, 30, 10},
         {10, 10, 100, 40},
         {120, 20, 40, 14},
         170},
        // The line's room is 13..70 (the frame inset is 3): 57 pixels; the rest is made.
        {"beyond the room",
         67,
         {13, 20, 67, 10},
         {80, 20, 30, 10},
         {10, 10, 110, 40},
         {130, 20, 40, 14},
         180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DialogPlaces d =
            FitCaptions(kLine.data(), kLine.size(), start, {0, c.needed, 0, 0}, 3);
        EXPECT_EQ(d.places[1], c.label);
        EXPECT_EQ(d.places[2], c.edit);
        EXPECT_EQ(d.places[0], c.group);
        EXPECT_EQ(d.places[3], c.button);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, 60);
    }
}

TEST(LayoutRulesTest, ACutButtonBesideTheGroupPushesOnlyWhatIsRightOfIt) {
    const DialogPlaces start = InPixels(kLine.data(), kLine.size(), 170, 60);
    const DialogPlaces d = FitCaptions(kLine.data(), kLine.size(), start, {0, 0, 0, 55}, 3);
    // Room up to the dialog's inset on the right (167), then to the left: none is made.
    EXPECT_EQ(d.places[3], (PixelRect{112, 20, 55, 14}));
    EXPECT_EQ(d.places[0], (PixelRect{10, 10, 100, 40}));
    EXPECT_EQ(d.width, 170);
}

TEST(LayoutRulesTest, TheDialogOpensCentredInTheWorkArea) {
    struct Case {
        PixelRect work;
        int w, h;
        PixelRect at;
    };
    const Case cases[] = {
        {{0, 0, 1024, 738}, 600, 500, {212, 119, 600, 500}},
        {{1920, 30, 1280, 994}, 600, 500, {2260, 277, 600, 500}},  // a second monitor
        {{0, 0, 640, 480}, 700, 600, {0, 0, 700, 600}},            // larger: top left shows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentredIn(c.work, c.w, c.h), c.at);
    }
}

TEST(LayoutRulesTest, CardDetailsOpensBesideTheDialogNeverOverIt) {
    const PixelRect work{0, 0, 1600, 900};
    struct Case {
        const char* what;
        PixelRect dialog;
        int w, h;
        PixelRect at;
    };
    const Case cases[] = {
        {"right", {100, 100, 600, 500}, 500, 400, {708, 100, 500, 400}},
        {"left", {900, 100, 600, 500}, 500, 400, {392, 100, 500, 400}},
        {"narrowed on the wider side", {500, 100, 600, 500}, 600, 400, {1108, 100, 492, 400}},
        {"lifted into the work area", {100, 700, 600, 150}, 500, 400, {708, 500, 500, 400}},
        {"no taller than the work area", {100, 0, 600, 500}, 500, 1000, {708, 0, 500, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelRect at = BesideOf(work, c.dialog, c.w, c.h, 8);
        EXPECT_EQ(at, c.at);
        EXPECT_TRUE(Inside(at, work));
        EXPECT_FALSE(Overlap(at, c.dialog));
    }
}

}  // namespace
}  // namespace tarvik
