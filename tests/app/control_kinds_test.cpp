// The window's control kinds and the settings' control kinds are two names for two
// things: a file that needs both builds.
#include <gtest/gtest.h>

#include <type_traits>

#include "app/layout.h"
#include "logic/setting_controls.h"

namespace tarvik {
namespace {

static_assert(!std::is_same_v<ControlKind, SettingControlKind>);

TEST(ControlKinds, ASettingsRadioIsARadioButtonOfTheTemplate) {
    for (const ControlSpec& spec : kMainDialogControls) {
        std::size_t index = 0;
        const SettingControls* s = FindSettingControl(spec.id, index);
        if (s != nullptr && s->kind == SettingControlKind::Radios) {
            EXPECT_EQ(spec.kind, ControlKind::RadioButton) << spec.name;
        }
    }
}

}  // namespace
}  // namespace tarvik
