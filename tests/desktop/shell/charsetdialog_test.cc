// The character-set dialog: the preselected set, the all-connections box,
// the change warning, and the buttons.

#include "desktop/shell/charsetdialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

using Shell::CharsetDialog;

// The application key is shared by the whole process and decides whether the dialog warns. It is
// saved before a test and put back afterwards, so a test that switches it does not influence the
// next.
class CharsetDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { appKey = Platform::getAppKey(); }
  void TearDown() override { Platform::SetApplication(appKey); }
  // Finds the label by how its text begins; null means that the dialog shows no warning.
  static QLabel* Warning(const QDialog& d) {
    for (QLabel* l : d.findChildren<QLabel*>())
      if (l->text().startsWith("Warning:")) return l;
    return nullptr;
  }
  Platform::AppKey appKey = Platform::NoAppKey;
};

TEST_F(CharsetDialogTest, AnEmptyOrNoneNamePreselectsUtf8AndAnUnknownOneTheFirstItem) {
  const struct {
    const char* initial;
    bool utf8;
  } cases[] = {{"", true}, {"none", true}, {"utf8", true}, {"no-such-set", false}};
  for (const auto& c : cases) {
    CharsetDialog d(c.initial, false, nullptr, "charset");
    auto* combo = d.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // The name and the shown text differ: currentCharset() gives the item's data, "utf8", while
    // the box displays "Unicode (UTF-8)". For an unknown name the test compares with the data of
    // item 0, so it does not depend on which set comes first.
    if (c.utf8) {
      EXPECT_EQ(d.currentCharset(), "utf8") << c.initial;
      EXPECT_EQ(combo->currentText(), "Unicode (UTF-8)") << c.initial;
    } else {
      EXPECT_EQ(combo->currentIndex(), 0) << c.initial;
      EXPECT_EQ(d.currentCharset(), combo->itemData(0).toString());
    }
  }
}

TEST_F(CharsetDialogTest, AFirstChoiceHasTheAllConnectionsBox) {
  CharsetDialog d("utf8", false, nullptr, "charset");
  auto* box = d.findChild<QCheckBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(Warning(d), nullptr);
  // A child widget reports itself visible once its window is shown, so show() has to come before
  // these checks.
  d.show();
  EXPECT_TRUE(box->isVisible());
  d.showUseForAll(false);
  EXPECT_FALSE(box->isVisible());
  EXPECT_FALSE(d.getUseEncodingForAll());
  // Hiding the box does not mask its state: checked while hidden, it still makes the getter return
  // true.
  box->setChecked(true);
  EXPECT_TRUE(d.getUseEncodingForAll());
}

TEST_F(CharsetDialogTest, AChangeHasNoBoxAndWarnsOutsideTheAdministrationTool) {
  const struct {
    Platform::AppKey app;
    bool warning;
  } cases[] = {{Platform::QXSandboxConfigAppKey, true}, {Platform::QXAdminAppKey, false}};
  for (const auto& c : cases) {
    // Set before the dialog is built, because the warning label is already looked for in the
    // finished dialog.
    Platform::SetApplication(c.app);
    CharsetDialog d("utf8", true, nullptr, "charset");
    EXPECT_EQ(d.findChild<QCheckBox*>(), nullptr);
    // A change has no box to show, so this call must do nothing and the getter must answer false.
    d.showUseForAll(true);
    EXPECT_FALSE(d.getUseEncodingForAll());
    QLabel* warning = Warning(d);
    EXPECT_EQ(warning != nullptr, c.warning) << c.app;
    if (warning) {
      EXPECT_EQ(warning->styleSheet(), "QLabel { color:red }");
    }
  }
}

TEST_F(CharsetDialogTest, CancelRejectsAndTheCurrentItemStaysReadable) {
  CharsetDialog d("utf8", false, nullptr, "charset");
  auto* combo = d.findChild<QComboBox*>();
  ASSERT_GT(combo->count(), 1);
  combo->setCurrentIndex(1);
  ASSERT_NE(d.findChild<QPushButton*>("ok"), nullptr);
  QPushButton* cancel = d.findChild<QPushButton*>("cancel");
  ASSERT_NE(cancel, nullptr);
  // exec() blocks, so the click is queued and runs inside the dialog's event loop. If Cancel
  // failed to close the dialog, the second timer would end it with 99, and the test would fail
  // instead of hanging.
  QTimer::singleShot(0, cancel, &QPushButton::click);
  QTimer::singleShot(5000, &d, [&d] { d.done(99); });
  EXPECT_EQ(d.exec(), QDialog::Rejected);
  // Cancel does not restore the earlier choice. A caller has to look at the result of exec()
  // before using the set.
  EXPECT_EQ(d.currentCharset(), combo->itemData(1).toString());
}

TEST_F(CharsetDialogTest, OnScreenTheWizardsDialog) {
  CharsetDialog d("", false, nullptr, "charset");
  d.showUseForAll(false);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  EXPECT_EQ(d.objectName(), "charset");
  EXPECT_EQ(d.findChild<QComboBox*>()->currentText(), "Unicode (UTF-8)");
  EXPECT_FALSE(d.findChild<QCheckBox*>()->isVisible());
  EXPECT_TRUE(d.findChild<QPushButton*>("ok")->isEnabled());
  // With this constraint the layout keeps the dialog at its size hint, so it fits its content with
  // the box hidden and cannot be resized by hand.
  EXPECT_EQ(d.layout()->sizeConstraint(), QLayout::SetFixedSize);
  EXPECT_FALSE(GuiTest::SaveGrab(&d).isEmpty());
}

}  // namespace
