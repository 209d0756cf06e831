// The Card details window against the simulated reader: opened from the context
// menu or F6 beside the dialog, card numbers masked until asked for, emptied by
// the dialog's Clear.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "app/card_details_window.h"
#include "app/main_window.h"
#include "app/qt_controls.h"
#include "app/tarvik_program.h"
#include "logic/control_ids.h"
#include "logic/tarvik_dlg.h"
#include "qt_app.h"
#include "sim/reader_model.h"
#include "sim/sim_hid_backend.h"

namespace tarvik {
namespace {

const char kNumber[] = "4111111111111111";
const std::string kSwipe =
    std::string("%B") + kNumber + "^DOE/JOHN^2912101?;" + kNumber + "=2912101?";

class CardWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::App();
        ProgramOptions options;
        options.simulate = true;
        program = std::make_unique<TarvikProgram>(options);
        ASSERT_TRUE(program->ok()) << program->error().toStdString();
        program->initDialog();
        program->window().show();
        Button(IDC_USB_SWITCH)->click();
        ASSERT_TRUE(test::WaitUntil([&] {
            return program->controls().GetText(IDC_NOTIFY_TEXT) ==
                   "Tarvik connection is successful";
        }));
    }
    void TearDown() override { program.reset(); }

    QAbstractButton* Button(int id) {
        return qobject_cast<QAbstractButton*>(program->window().control(id));
    }
    void Swipe(const std::string& text) {
        program->simulatedHid()->WithModel(sim::SimHidBackend::kDefaultReaderPath,
                                           [&](sim::ReaderModel& m) { m.Swipe(text, false); });
    }
    // Over USB, text reports in a row share a block until the next frame (the
    // heartbeat's answer) closes it.
    bool WaitBlockClosed() {
        return test::WaitUntil([&] { return program->dialog().Log().reportCount == 0; });
    }
    CardDetailsWindow& Window() { return program->cardDetailsWindow(); }
    QTreeWidget& List() { return *Window().list(); }

    // The value shown for a label under the swipe at `index`; "" when there is none.
    std::string Value(int index, const QString& label) {
        QTreeWidgetItem* top = List().topLevelItem(index);
        for (int i = 0; top != nullptr && i < top->childCount(); ++i) {
            if (top->child(i)->text(0) == label) {
                return top->child(i)->text(1).toStdString();
            }
        }
        return "";
    }
    // Everything the list shows, as one text.
    std::string AllText() {
        std::string out;
        for (int i = 0; i < List().topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = List().topLevelItem(i);
            out += top->text(0).toStdString() + "\n";
            for (int k = 0; k < top->childCount(); ++k) {
                out += top->child(k)->text(0).toStdString() + ": " +
                       top->child(k)->text(1).toStdString() + "\n";
            }
        }
        return out;
    }

    std::unique_ptr<TarvikProgram> program;
};

TEST_F(CardWindowTest, OpensBesideTheDialogWithNumbersMasked) {
    const QSize dialogSize = program->window().size();
    auto* action = program->window().findChild<QAction*>(QStringLiteral("ShowCardDetails"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Card details"));
    EXPECT_TRUE(program->window().actions().contains(action));  // the context menu

    Swipe(kSwipe);
    ASSERT_TRUE(test::WaitUntil([&] {
        return program->controls().GetText(IDC_DATA_DISPLAY).find(kNumber) != std::string::npos;
    }));
    EXPECT_FALSE(Window().isVisible());
    QTest::keyClick(&program->window(), Qt::Key_F6);
    ASSERT_TRUE(Window().isVisible());
    EXPECT_TRUE(Window().isWindow());
    EXPECT_FALSE(Window().isModal());
    EXPECT_EQ(program->window().size(), dialogSize);
    // Beside the dialog on its screen, over none of it, where the screen has the room (the
    // offscreen screen is 800 pixels wide: less than the dialog and the window's least).
    const QRect work = program->window().screen()->availableGeometry();
    const QRect main = program->window().frameGeometry();
    const int least = Window().minimumSizeHint().width() + 8;
    if (std::max(work.right() - main.right(), main.left() - work.left()) >= least) {
        EXPECT_TRUE(work.contains(Window().frameGeometry()));
        EXPECT_FALSE(Window().frameGeometry().intersects(main));
    }
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Card details"));
    EXPECT_EQ(List().accessibleName(), QStringLiteral("Decoded swipes"));  // for screen readers

    EXPECT_FALSE(Window().fullNumbersBox()->isChecked());
    EXPECT_EQ(Window().fullNumbersBox()->text(), QStringLiteral("Show full numbers"));
    ASSERT_EQ(List().topLevelItemCount(), 1);
    EXPECT_EQ(List().topLevelItem(0)->text(0), QStringLiteral("Swipe 0001"));
    EXPECT_EQ(Value(0, QStringLiteral("Card number")), "411111******1111");
    EXPECT_EQ(Value(0, QStringLiteral("Brand")), "Visa");
    EXPECT_EQ(AllText().find(kNumber), std::string::npos) << AllText();

    // The dialog keeps working while the window is open.
    ASSERT_TRUE(WaitBlockClosed());
    Swipe(";5500005555555559=2501201?");
    ASSERT_TRUE(test::WaitUntil([&] { return List().topLevelItemCount() == 2; }));
    EXPECT_EQ(Value(1, QStringLiteral("Card number")), "550000******5559");
}

TEST_F(CardWindowTest, FullNumbersOnlyWhileTickedAndMaskedAgainWhenReopened) {
    Swipe(kSwipe);
    ASSERT_TRUE(test::WaitUntil([&] {
        return program->controls().GetText(IDC_DATA_DISPLAY).find(kNumber) != std::string::npos;
    }));
    Window().showMasked();
    Window().fullNumbersBox()->click();
    EXPECT_EQ(Value(0, QStringLiteral("Card number")), kNumber);
    Window().fullNumbersBox()->click();
    EXPECT_EQ(Value(0, QStringLiteral("Card number")), "411111******1111");

    Window().fullNumbersBox()->click();
    Window().close();
    Window().showMasked();
    EXPECT_FALSE(Window().fullNumbersBox()->isChecked());
    EXPECT_EQ(AllText().find(kNumber), std::string::npos);
}

TEST_F(CardWindowTest, ClearEmptiesItWithTheDataDisplay) {
    Window().showMasked();
    Swipe(kSwipe);
    ASSERT_TRUE(test::WaitUntil([&] { return List().topLevelItemCount() == 1; }));
    ASSERT_TRUE(WaitBlockClosed());
    Button(IDC_CLEAR)->click();
    EXPECT_EQ(program->controls().GetText(IDC_DATA_DISPLAY), "");
    EXPECT_EQ(List().topLevelItemCount(), 0);

    // The next card is listed on its own.
    Swipe(kSwipe);
    ASSERT_TRUE(test::WaitUntil([&] { return List().topLevelItemCount() == 1; }));
    EXPECT_EQ(List().topLevelItem(0)->text(0), QStringLiteral("Swipe 0001"));
}

}  // namespace
}  // namespace tarvik
