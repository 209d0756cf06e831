#include "app/control_access.h"

#include <algorithm>
#include <cstdlib>

#include "app/layout.h"

namespace tarvik {

namespace {

// Keeps a static text this far inside its group box's frame.
constexpr int kFrameInset = 3;

// The access of the main dialog's input `id`; none for other ids.
ControlAccess AccessOf(int id) {
    for (const ControlSpec& c : kMainDialogControls) {
        if (id >= 0 && c.id == id) {
            return c.access;
        }
    }
    return {};
}

bool SameLine(const ControlSpec& a, const ControlSpec& b) {
    return a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Frames(const ControlSpec& box, const ControlSpec& c) {
    return box.x <= c.x && box.y <= c.y && c.x + c.w <= box.x + box.w && c.y + c.h <= box.y + box.h;
}

}  // namespace

std::string AccessibleName(int id, const std::string& caption) {
    return AccessibleName(AccessOf(id), caption);
}

std::string AccessibleName(const ControlAccess& a, const std::string& caption) {
    if (a.name == nullptr) {
        return std::string();
    }
    std::string name = a.name;
    const std::size_t at = name.find("%s");
    if (at != std::string::npos) {
        name.replace(at, 2, caption);
    }
    return name;
}

char MnemonicFor(int id) {
    return AccessOf(id).mnemonic;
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
