// The window's control kinds and the settings' control kinds are two names for two
// things: a file that needs both builds.
#include <gtest/gtest.h>

#include <type_traits>

#include "app/layout.h"
#include "logic/setting_controls.h"

namespace tarvik {
namespace {

static_assert(!std::is_same_v<ControlKind, SettingControlKind>);

const ControlSpec* RowOf(int id) {
    for (const ControlSpec& spec : kMainDialogControls) {
        if (spec.id == id) {
            return &spec;
        }
    }
    return nullptr;
}

ControlKind WidgetOf(SettingControlKind kind) {
    switch (kind) {
        case SettingControlKind::Radios:
            return ControlKind::RadioButton;
        case SettingControlKind::CheckBox:
            return ControlKind::CheckBox;
        case SettingControlKind::TrackCombos:
            return ControlKind::ComboBox;
        case SettingControlKind::AffixEdits:
            return ControlKind::AffixEdit;
    }
    return ControlKind::Static;
}

// Every control a setting is shown with stands in the dialog's template as the widget
// its kind needs: a setting whose controls were left out of the layout fails here.
TEST(ControlKinds, EverySettingControlIsARowOfTheTemplateOfItsKind) {
    for (const SettingControls& s : kSettingControls) {
        const auto expect = [&](int id, ControlKind widget) {
            const ControlSpec* row = RowOf(id);
            ASSERT_NE(row, nullptr) << "control " << id << " has no row in the layout";
            EXPECT_EQ(row->kind, widget) << row->name;
        };
        ForEachId(s.ids, [&](int id) { expect(id, WidgetOf(s.kind)); });
        ForEachId(s.enterBoxes, [&](int id) { expect(id, ControlKind::CheckBox); });
        if (s.sendButton != 0) {
            expect(s.sendButton, ControlKind::PushButton);
        }
    }
}

}  // namespace
}  // namespace tarvik
