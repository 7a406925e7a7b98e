// The password checker and the dialogs that collect a new password: their
// layout by mode, the rules shown by the server's security level, and what
// OK lets through.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "desktop/gui/getpassworddialog.h"
#include "desktop/gui/passwordchecker.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/fakecontext.h"

namespace {

using Gui::GetPasswordDialog;

// Compared as a whole, line break included, so a change of wording in the checker has to be made
// here as well.
const char kMismatch[] =
    "The new password and confirm new password fields do not match.\nPlease re-enter your new password.";
// The one text for every broken rule: the checker returns it for a password that is too weak, and
// the dialog shows it beforehand as a hint.
const char kInstructions[] =
    "Passwords must be at least eight characters long and must contain upper and lower case letters, or letters "
    "plus one or more symbols or numbers.";

// The rows cover the levels 0 to 3. Level 0 asks only that the entries match, level 1 also refuses
// an empty password, and from level 2 on length and mixture count.
TEST(PasswordCheckerTest, AMismatchComesBeforeAWeakPasswordAndOnlyOneMessageIsHeld) {
  struct Case {
    int level;
    const char* password;
    const char* confirm;
    const char* message;  // empty: none
  } cases[] = {
      {2, "abcdefgh", "abcdefgh", kInstructions},
      {2, "abcd1234", "abcd1234", ""},
      {2, "Ab1cdef", "Ab1cdef", kInstructions},
      {3, "ABCD1234", "ABCD1234", ""},
      {3, "abcdefgh", "abcdefgh", kInstructions},
      {2, "abc", "abd", kMismatch},
      {1, "", "", kInstructions},
      {1, "x", "x", ""},
      {0, "", "", ""},
      {0, "x", "y", kMismatch},
  };
  for (const Case& c : cases) {
    // At level 2 "abcdefgh" is long enough but has one kind of character, "abcd1234" passes with
    // letters and digits, and "Ab1cdef" has three kinds but only seven characters. "abc" with
    // "abd" breaks both rules and gets the mismatch text alone.
    const Gui::PasswordChecker checker(c.level, QString::fromLatin1(c.password), QString::fromLatin1(c.confirm));
    EXPECT_EQ(checker.errorMessage().toStdString(), c.message) << c.level << " " << c.password;
    // The first character is zero just for the empty text, so an error is expected exactly where a
    // message is.
    EXPECT_EQ(checker.hasError(), *c.message != 0) << c.level << " " << c.password;
  }
}

// A store whose connection reports the security level.
struct LevelStore {
  explicit LevelStore(int level) {
    Op::ServerProtocol protocol;
    protocol.setSecurityLevel(level);
    context.setServerProtocol(protocol);
  }
  // Declared before the stash, which is given its address: members are built in this order and
  // destroyed in reverse, so the context outlives the stash.
  FakeContext context;
  Obj::Stash stash{QString(), &context};
};

// The label that carries both the rules and the error messages.
QLabel* Info(const GetPasswordDialog& dialog) { return dialog.findChild<QLabel*>(QStringLiteral("info")); }

TEST(GetPasswordDialogTest, EachModeHasItsTitleInstructionsAndFields) {
  struct Case {
    GetPasswordDialog::Mode mode;
    const char* title;
    const char* instructions;  // null: none
    const char* firstRow;      // the object name in row 0, column 0
  } cases[] = {
      {GetPasswordDialog::ChangePassword, "Change Password", nullptr, "oldPasswordLabel"},
      {GetPasswordDialog::SetPassword, "Set Password",
       "The security level of this server requires that a password be set.", "instructions"},
      {GetPasswordDialog::ResetPassword, "Change Password",
       "The security level of this server requires the password to be reset.", "instructions"},
      {GetPasswordDialog::ExpiredPassword, "Change Password",
       "Your password has expired, please change your password.", "instructions"},
  };
  for (const Case& c : cases) {
    GetPasswordDialog dialog(nullptr, c.mode);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.title);
    EXPECT_EQ(dialog.objectName(), "changePassword");
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    ASSERT_TRUE(grid);
    QLayoutItem* first = grid->itemAtPosition(0, 0);
    // itemAtPosition() gives null for an empty cell, so this stops the test before the name is
    // read.
    ASSERT_TRUE(first && first->widget()) << c.title;
    EXPECT_EQ(first->widget()->objectName().toStdString(), c.firstRow);
    auto* instructions = dialog.findChild<QLabel*>(QStringLiteral("instructions"));
    // Changing a password by choice needs no reason, so that mode has no instructions label at
    // all, rather than an empty one.
    EXPECT_EQ(instructions != nullptr, c.instructions != nullptr) << c.title;
    if (instructions && c.instructions) {
      EXPECT_EQ(instructions->text().toStdString(), c.instructions);
    }
    auto* old = dialog.findChild<QLineEdit*>(QStringLiteral("oldPassword"));
    // Only setting a first password has no old one to ask for; the reset and expired modes still
    // need it.
    EXPECT_EQ(old != nullptr, c.mode != GetPasswordDialog::SetPassword) << c.title;
    for (const char* name : {"oldPassword", "newPassword", "confirmPassword"}) {
      // The old password field is missing in SetPassword mode, so a field that is not found is
      // passed over.
      if (auto* field = dialog.findChild<QLineEdit*>(QLatin1String(name))) {
        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << name;
      }
    }
    // The dialog is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the label would appear if the dialog did.
    EXPECT_FALSE(Info(dialog)->isVisibleTo(&dialog));
  }
  GetPasswordDialog set(nullptr, GetPasswordDialog::SetPassword);
  // Checked apart from the comparison below, because a null QString also equals "". Without the
  // field the dialog still returns an empty string that is not null.
  EXPECT_FALSE(set.oldPassword().isNull());
  EXPECT_EQ(set.oldPassword(), "");
}

TEST(GetPasswordDialogTest, TheRulesShowOnlyWhereTheServerHasASecurityLevel) {
  for (int level : {0, 1, 2}) {
    // Constructed before the dialog and so destroyed after it, as the dialog is given the address
    // of its stash.
    LevelStore store(level);
    GetPasswordDialog dialog(nullptr, GetPasswordDialog::SetPassword);
    dialog.init(&store.stash);
    EXPECT_EQ(Info(dialog)->isVisibleTo(&dialog), level != 0) << level;
    if (level != 0) {
      EXPECT_EQ(Info(dialog)->text().toStdString(), kInstructions);
    }
  }
}

// Types the pair and clicks OK.
void Submit(GetPasswordDialog& dialog, const char* password, const char* confirm) {
  dialog.findChild<QLineEdit*>(QStringLiteral("newPassword"))->setText(QString::fromLatin1(password));
  dialog.findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText(QString::fromLatin1(confirm));
  // click() runs the connected slots before it returns, so the caller can check the outcome at
  // once, even on a dialog that is not shown.
  dialog.findChild<QPushButton*>(QStringLiteral("ok"))->click();
}

TEST(GetPasswordDialogTest, OkAcceptsOnlyAPairThatPassesAndShowsTheCheckersMessageInTheDefaultColour) {
  LevelStore store(2);
  GetPasswordDialog dialog(nullptr, GetPasswordDialog::ChangePassword);
  dialog.init(&store.stash);
  // Taken before showError() turns the label red, as the colour to which the checker's messages
  // must return.
  const QColor normal = Info(dialog)->palette().color(QPalette::WindowText);
  dialog.showError(QStringLiteral("Password invalid."));
  EXPECT_EQ(Info(dialog)->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_TRUE(Info(dialog)->isVisibleTo(&dialog));

  // Each entry alone would pass at level 2, with eight characters, letters and a digit; only the
  // last character differs, so the mismatch is the sole reason to refuse.
  Submit(dialog, "Abcdefg1", "Abcdefg2");
  EXPECT_EQ(Info(dialog)->text().toStdString(), kMismatch);
  EXPECT_EQ(Info(dialog)->palette().color(QPalette::WindowText), normal);
  // Makes sure the comparison above could fail: with a red default colour it would hold even if
  // the label had stayed red.
  EXPECT_NE(normal, QColor(255, 0, 0));
  // Rejected is also the result a new dialog starts with, so this says that OK has not accepted
  // the entries.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  Submit(dialog, "abcdefgh", "abcdefgh");
  EXPECT_EQ(Info(dialog)->text().toStdString(), kInstructions);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  // The earlier refusals did not depend on this field, which was empty until now. Filling it lets
  // the test check that the old password is returned as typed.
  dialog.findChild<QLineEdit*>(QStringLiteral("oldPassword"))->setText(QStringLiteral("Old12345"));
  Submit(dialog, "Abcdefg1", "Abcdefg1");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.newPassword(), "Abcdefg1");
  EXPECT_EQ(dialog.oldPassword(), "Old12345");
}

TEST(GetPasswordDialogTest, WithoutAStoreOnlyTheEntriesMustMatch) {
  GetPasswordDialog dialog(nullptr, GetPasswordDialog::SetPassword);
  // Without a stash there is no security level to read, and the dialog acts as at level 0: no
  // rules are shown and an empty pair is accepted.
  dialog.init(nullptr);
  EXPECT_FALSE(Info(dialog)->isVisibleTo(&dialog));
  Submit(dialog, "x", "y");
  EXPECT_EQ(Info(dialog)->text().toStdString(), kMismatch);
  Submit(dialog, "", "");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ChangePasswordDialogTest, TheChangeRunsThroughTheAgentAndAClosedDialogTakesItsWaitCursorAlong) {
  LevelStore store(0);
  store.context.setUser(QStringLiteral("alice"));
  {
    // Held by pointer in a block of its own, so that the dialog is destroyed while its change is
    // still under way.
    auto dialog = std::make_unique<Gui::ChangePasswordDialog>(nullptr, GetPasswordDialog::SetPassword);
    dialog->init(&store.stash);
    Submit(*dialog, "Abcdefg1", "Abcdefg1");
    // The wait cursor is set for the whole application, and overrideCursor() is null when none is
    // set.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    // Gone before the server answered.
  }
  // A cursor left behind would stay on every window, with no dialog remaining to take it off.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The answer now arrives with the dialog gone. The change must still be carried out, and nothing
  // may call back into the dialog.
  store.context.deliver();
  const FakeContext::Record* passwd = nullptr;
  // Keeps the last passwd operation. The pointer leads into the context's list, so it is used only
  // before the second dialog below adds records.
  for (const FakeContext::Record& r : store.context.records)
    if (r.type == Op::OP_PASSWD) passwd = &r;
  ASSERT_TRUE(passwd);
  // The command has no arguments: the password goes over as an input and does not appear on the
  // command line.
  EXPECT_EQ(passwd->commandLine, "passwd");
  EXPECT_EQ(passwd->inputs.value("newPassword"), "Abcdefg1");
  // The key itself must be missing; an empty value would still be an old password handed over.
  EXPECT_FALSE(passwd->inputs.contains("oldPassword"));

  // One that stays sees the change through and closes.
  Gui::ChangePasswordDialog dialog(nullptr, GetPasswordDialog::SetPassword);
  dialog.init(&store.stash);
  Submit(dialog, "Abcdefg1", "Abcdefg1");
  // deliver() is not called this time, so the answer has to come in while this waits.
  EXPECT_TRUE(QxTest::WaitUntil([&] { return dialog.result() == QDialog::Accepted; }));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ChangePasswordDialogTest, OnScreenSetPasswordAtLevelTwo) {
  LevelStore store(2);
  Gui::ChangePasswordDialog dialog(nullptr, GetPasswordDialog::SetPassword);
  dialog.init(&store.stash);
  dialog.show();
  // The checks below use isVisible(), which is true only once the dialog itself is on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Set Password");
  auto* instructions = dialog.findChild<QLabel*>(QStringLiteral("instructions"));
  ASSERT_TRUE(instructions);
  EXPECT_TRUE(instructions->isVisible());
  EXPECT_TRUE(Info(dialog)->isVisible());
  EXPECT_EQ(Info(dialog)->text().toStdString(), kInstructions);
  EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("oldPassword")), nullptr);
  EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("newPassword"))->isVisible());
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog).isEmpty());
}

}  // namespace
