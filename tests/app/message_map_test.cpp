// The message map both windows route through, and the setting controls routed by the
// settings table, against the dialog template table.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "app/layout.h"
#include "app/message_map.h"
#include "logic/control_ids.h"
#include "logic/setting_controls.h"

namespace tarvik {
namespace {

const ControlSpec* SpecOf(int id) {
    for (const ControlSpec& spec : kMainDialogControls) {
        if (spec.id == id) {
            return &spec;
        }
    }
    return nullptr;
}

// What a control of this kind can tell.
std::set<Notification> NotificationsOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::RadioButton:
        case ControlKind::CheckBox:
        case ControlKind::GroupBox:
            return {Notification::Clicked};
        case ControlKind::ComboBox:
            return {Notification::Chosen};
        case ControlKind::AffixEdit:
        case ControlKind::DigitsEdit:
        case ControlKind::DisplayEdit:
            return {Notification::TextChanged};
        case ControlKind::Static:
            return {};
    }
    return {};
}

TEST(MessageMapTest, EachEntryIsAControlOfTheTemplateThatCanTellItsNotification) {
    for (const MessageMapEntry& entry : kMessageMap) {
        SCOPED_TRACE(entry.id);
        const ControlSpec* spec = SpecOf(entry.id);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(NotificationsOf(spec->kind).count(entry.notification), 1u) << spec->name;
        EXPECT_NE(entry.handler, nullptr);
    }
}

TEST(MessageMapTest, EachControlAppearsOnce) {
    std::map<int, int> seen;
    for (const MessageMapEntry& entry : kMessageMap) {
        EXPECT_EQ(++seen[entry.id], 1) << entry.id;
    }
}

// A setting control reaches the dialog through the settings table, by what its kind
// tells, and the map names none of those.
TEST(MessageMapTest, SettingControlsRouteByTheirKindAndAreNotInTheMap) {
    for (const SettingControls& s : kSettingControls) {
        const std::optional<Notification> told = SettingNotification(s.kind);
        ForEachId(s.ids, [&](int id) {
            SCOPED_TRACE(id);
            const ControlSpec* spec = SpecOf(id);
            ASSERT_NE(spec, nullptr);
            for (Notification n :
                 {Notification::Clicked, Notification::Chosen, Notification::TextChanged}) {
                EXPECT_EQ(RoutesToSetting(id, n), told == n);
                if (told) {
                    EXPECT_EQ(HandlerFor(id, n), nullptr);
                }
            }
            if (told) {
                EXPECT_EQ(NotificationsOf(spec->kind).count(*told), 1u) << spec->name;
            }
        });
    }
    // The Set Up button and the Enter boxes keep their rows; they are not routed by kind.
    for (int id : {IDC_AFFIX_SETUP, IDC_T1_ENTER}) {
        EXPECT_FALSE(RoutesToSetting(id, Notification::Clicked)) << id;
    }
}

// A button or list the operator can use that reaches no handler is a control that
// silently does nothing; only Type(+) and Type(#) are meant to.
TEST(MessageMapTest, EveryButtonAndListOfTheDialogHasAHandlerButTheTwoTypeButtons) {
    const std::set<int> withoutHandler = {IDC_TYPE_PLUS, IDC_TYPE_HASH};
    for (const ControlSpec& spec : kMainDialogControls) {
        if (spec.kind != ControlKind::PushButton && spec.kind != ControlKind::RadioButton &&
            spec.kind != ControlKind::CheckBox && spec.kind != ControlKind::ComboBox) {
            continue;
        }
        const Notification told =
            spec.kind == ControlKind::ComboBox ? Notification::Chosen : Notification::Clicked;
        const bool handled = HandlerFor(spec.id, told) != nullptr || RoutesToSetting(spec.id, told);
        EXPECT_EQ(!handled, withoutHandler.count(spec.id) == 1) << spec.name;
    }
}

TEST(MessageMapTest, HandlerForFindsTheEntryAndNothingElse) {
    for (const MessageMapEntry& entry : kMessageMap) {
        EXPECT_EQ(HandlerFor(entry.id, entry.notification), entry.handler) << entry.id;
    }
    const std::pair<int, Notification> unhandled[] = {
        {IDC_TRACK1_ENABLE, Notification::Clicked},   // a list tells a choice, not a click
        {IDC_COM_SWITCH, Notification::TextChanged},  // nor a button a change of text
        {IDC_T2_PREFIX, Notification::TextChanged},   // only T1's prefix is in the map
        {IDC_TYPE_PLUS, Notification::Clicked},
        {1, Notification::Clicked},  // the dialog manager's IDOK: Enter does nothing
    };
    for (const auto& [id, notification] : unhandled) {
        EXPECT_EQ(HandlerFor(id, notification), nullptr) << id;
        EXPECT_FALSE(RoutesToSetting(id, notification)) << id;
    }
    EXPECT_EQ(HandlerFor(IDC_CLOSE, Notification::Clicked), &CTarvikDlg::OnCancel);
    EXPECT_TRUE(RoutesToSetting(IDC_TRACK2_ENABLE, Notification::Chosen));
}

}  // namespace
}  // namespace tarvik
