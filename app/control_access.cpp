#include "app/control_access.h"

#include <algorithm>
#include <cstdlib>

#include "app/layout.h"
#include "logic/control_ids.h"

namespace tarvik {

namespace {

struct AccessSpec {
    int id;
    const char* name;  // "%s" stands for the control's caption
    char mnemonic;
};

// clang-format off
constexpr AccessSpec kAccess[] = {
    {IDC_BUZZER_ON, "Buzzer %s", 0},
    {IDC_BUZZER_OFF, "Buzzer %s", 0},
    {IDC_FORMAT_ISO, "%s", 0},
    {IDC_FORMAT_AAMVA, "%s", 0},
    {IDC_FORMAT_CADMV, "%s", 0},
    {IDC_TRACK1_ENABLE, "Track 1 state", '1'},
    {IDC_TRACK2_ENABLE, "Track 2 state", '2'},
    {IDC_TRACK3_ENABLE, "Track 3 state", '3'},
    {IDC_SWIPE_ENTER, "Swipe data %s", 0},
    {IDC_T1_PREFIX, "Track 1 prefix", 0},
    {IDC_T1_SUFFIX, "Track 1 suffix", 0},
    {IDC_T1_ENTER, "Track 1 %s", 0},
    {IDC_T2_PREFIX, "Track 2 prefix", 0},
    {IDC_T2_SUFFIX, "Track 2 suffix", 0},
    {IDC_T2_ENTER, "Track 2 %s", 0},
    {IDC_T3_PREFIX, "Track 3 prefix", 0},
    {IDC_T3_SUFFIX, "Track 3 suffix", 0},
    {IDC_T3_ENTER, "Track 3 %s", 0},
    {IDC_AFFIX_SETUP, "%s prefixes and suffixes", 0},
    {IDC_DATA_DISPLAY, "Card data", 0},
    {IDC_BUZZ_TIME, "Buzzer time", 0},
    {IDC_BUZZ_TIME_SETUP, "Buzzer time %s", 0},
    {IDC_BUZZ_TIME_OFF, "Buzzer time %s", 0},
    {IDC_ALARM, "%s", 0},
    {IDC_TYPE_PLUS, "%s", 0},
    {IDC_TYPE_HASH, "%s", 0},
    {IDC_COM_SWITCH, "COM %s", 0},
    {IDC_USB_SWITCH, "USB %s", 0},
    {IDC_RESET, "%s", 0},
    {IDC_CLEAR, "%s", 0},
    {IDC_CLOSE, "%s", 0},
};
// clang-format on

// Keeps a static text this far inside its group box's frame.
constexpr int kFrameInset = 3;

const AccessSpec* Find(int id) {
    for (const AccessSpec& a : kAccess) {
        if (a.id == id) {
            return &a;
        }
    }
    return nullptr;
}

bool SameLine(const ControlSpec& a, const ControlSpec& b) {
    return a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Frames(const ControlSpec& box, const ControlSpec& c) {
    return box.x <= c.x && box.y <= c.y && c.x + c.w <= box.x + box.w && c.y + c.h <= box.y + box.h;
}

}  // namespace

std::string AccessibleName(int id, const std::string& caption) {
    const AccessSpec* a = Find(id);
    if (a == nullptr) {
        return std::string();
    }
    std::string name = a->name;
    const std::size_t at = name.find("%s");
    if (at != std::string::npos) {
        name.replace(at, 2, caption);
    }
    return name;
}

char MnemonicFor(int id) {
    const AccessSpec* a = Find(id);
    return a == nullptr ? '\0' : a->mnemonic;
}

std::string MarkMnemonic(const std::string& caption, char mnemonic) {
    std::string marked;
    bool done = mnemonic == '\0';
    for (const char c : caption) {
        if (c == '&') {
            marked += "&&";
            continue;
        }
        if (!done && c == mnemonic) {
            marked += '&';
            done = true;
        }
        marked += c;
    }
    return marked;
}

int LabelIndexOf(std::size_t index) {
    const ControlSpec& c = kMainDialogControls.at(index);
    int best = -1;
    for (std::size_t i = 0; i < kMainDialogControls.size(); ++i) {
        const ControlSpec& s = kMainDialogControls[i];
        if (s.kind != ControlKind::Static || s.id >= 0 || s.x + s.w > c.x + 2 ||
            std::abs(s.y - c.y) > 4) {
            continue;  // labels are texts without an id just left of the control's top line
        }
        if (best < 0 || s.x > kMainDialogControls[static_cast<std::size_t>(best)].x) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

int GroupIndexOf(std::size_t index) {
    const ControlSpec& c = kMainDialogControls.at(index);
    int best = -1;
    for (std::size_t i = 0; i < kMainDialogControls.size(); ++i) {
        const ControlSpec& g = kMainDialogControls[i];
        if (i == index || g.kind != ControlKind::GroupBox || !Frames(g, c)) {
            continue;
        }
        if (best < 0 || g.w * g.h < kMainDialogControls[static_cast<std::size_t>(best)].w *
                                        kMainDialogControls[static_cast<std::size_t>(best)].h) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

LabelRoom LabelRoomOf(std::size_t index) {
    const ControlSpec& label = kMainDialogControls.at(index);
    LabelRoom room{0, kMainDialogWidth};
    const int group = GroupIndexOf(index);
    if (group >= 0) {
        const ControlSpec& g = kMainDialogControls[static_cast<std::size_t>(group)];
        room = {g.x + kFrameInset, g.x + g.w - kFrameInset};
    }
    for (std::size_t i = 0; i < kMainDialogControls.size(); ++i) {
        const ControlSpec& c = kMainDialogControls[i];
        if (i == index || c.kind == ControlKind::GroupBox || !SameLine(label, c)) {
            continue;
        }
        if (c.x >= label.x + label.w) {
            room.right = std::min(room.right, c.x);
        } else if (c.x + c.w <= label.x) {
            room.left = std::max(room.left, c.x + c.w);
        }
    }
    room.left = std::min(room.left, label.x);
    room.right = std::max(room.right, label.x + label.w);
    return room;
}

}  // namespace tarvik
