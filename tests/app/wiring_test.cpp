// The Qt window's controls routed through the message map and the settings table: what
// each control tells reaches the route as its entry or its kind says, and nothing else does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <optional>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/message_map.h"
#include "app/qt_message_map.h"
#include "logic/control_ids.h"
#include "logic/setting_controls.h"
#include "qt_app.h"

namespace tarvik {
namespace {

class WiringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unwired = WireMessageMap(window, [this](int id, Notification notification) {
            routed.emplace_back(id, notification);
        });
    }

    // What the operator would do to the control for this notification.
    void Tell(int id, Notification notification) {
        QWidget* control = window.control(id);
        switch (notification) {
            case Notification::Clicked:
                if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                    button->click();
                } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
                    emit box->clicked(false);  // a plain group box cannot be clicked
                }
                break;
            case Notification::Chosen: {
                auto* combo = qobject_cast<QComboBox*>(control);
                combo->addItem(QStringLiteral("Enable"));
                emit combo->activated(0);
                break;
            }
            case Notification::TextChanged:
                qobject_cast<QPlainTextEdit*>(control)->insertPlainText(QStringLiteral("x"));
                break;
        }
    }

    QApplication& app = test::App();
    TarvikWindow window;
    std::vector<int> unwired;
    std::vector<std::pair<int, Notification>> routed;
};

// An edit that mends what was typed into it tells of its change again; the dialog ignores
// edits' changes, so only where a notification goes is checked, not how often.
TEST_F(WiringTest, EachControlOfTheMapIsRoutedAsItsEntry) {
    EXPECT_TRUE(unwired.empty());
    for (const MessageMapEntry& entry : kMessageMap) {
        SCOPED_TRACE(entry.id);
        routed.clear();
        Tell(entry.id, entry.notification);
        ASSERT_FALSE(routed.empty());
        for (const auto& told : routed) {
            EXPECT_EQ(told, std::make_pair(entry.id, entry.notification));
        }
    }
}

TEST_F(WiringTest, EachSettingControlIsRoutedAsItsKindTells) {
    for (const SettingControls& s : kSettingControls) {
        const std::optional<Notification> told = SettingNotification(s.kind);
        if (!told) {
            continue;
        }
        ForEachId(s.ids, [&](int id) {
            SCOPED_TRACE(id);
            routed.clear();
            Tell(id, *told);
            ASSERT_EQ(routed.size(), 1u);
            EXPECT_EQ(routed[0], std::make_pair(id, *told));
        });
    }
}

TEST_F(WiringTest, WhatTheProgramDoesItselfIsNotRouted) {
    auto* track = qobject_cast<QComboBox*>(window.control(IDC_TRACK1_ENABLE));
    track->addItems({QStringLiteral("Disable"), QStringLiteral("Enable")});
    track->setCurrentIndex(1);
    qobject_cast<QAbstractButton*>(window.control(IDC_TYPE_PLUS))->click();
    qobject_cast<QPlainTextEdit*>(window.control(IDC_T2_PREFIX))->setPlainText(QStringLiteral("x"));
    EXPECT_TRUE(routed.empty());
}

}  // namespace
}  // namespace tarvik
