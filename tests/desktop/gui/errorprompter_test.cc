// The error prompter's dialogs answered as a user would, from timers: the
// shared reconnect question, the login prompt, the new password modes, the
// key trust and the unhandled error with its remembered geometry.

#include "desktop/gui/errorprompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <memory>

#include "desktop/gui/errordialog.h"
#include "desktop/gui/passworddialog.h"
#include "desktop/gui/trustdialog.h"
#include "desktop/op/operation.h"
#include "desktop/settings/prefsvalue.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

// The message is built from a pointer to the error, and Make below returns its result after its
// own Error has gone out of scope, so these tests need a message that outlives the Error it came
// from.
Op::Message MessageOf(const Error& e) { return Op::Message(&e, StringTranslator()); }

// Sets the error to the given id and then streams the arguments into it in list order, which is
// the order the message's parameters are filled. TriggerFailed with "chk" and "too short" formats
// as 'chk' validation failed: too short, so swapping the two would change the text.
Op::Message Make(const ErrorId& id, std::initializer_list<const char*> args = {}) {
  Error e;
  Error& set = e.Set(id);
  for (const char* a : args) set << a;
  return MessageOf(e);
}

// Sets just the port and the user, the two values that the expected dialog texts name; the rest of
// the configuration keeps its defaults.
Op::Configuration Config(const char* port, const char* user) {
  Op::Configuration c;
  c.setPort(QString::fromLatin1(port));
  c.setUser(QString::fromLatin1(user));
  return c;
}

// The first caller blocks in promptConnection while its box is open. A timer running inside that
// wait makes the second call, and a further timer answers the box from inside the second wait.
// Both calls must then return the same answer from a single box, whichever of the two prompt
// methods the second caller used.
TEST(ErrorPrompterTest, OneReconnectQuestionAnswersEveryCallerThatAskedWhileItWasOpen) {
  struct Case {
    const char* what;
    bool secondReconnects;  // the second caller asks promptReconnect
    std::function<void(QWidget*)> answer;
    bool retry;
  } cases[] = {
      {"Yes, two questions", false, GuiTest::ClickButton("yes"), true},
      {"Escape, two questions", false, GuiTest::PressKey(Qt::Key_Escape), false},
      {"Yes, a reconnect", true, GuiTest::ClickButton("yes"), true},
      {"Escape, a reconnect", true, GuiTest::PressKey(Qt::Key_Escape), false},
  };
  for (const Case& c : cases) {
    Gui::ErrorPrompter prompter;
    const Op::Configuration config = Config("h:1666", "bob");
    // Stays -1 if the innermost timer never runs, so a count that was not taken cannot pass for a
    // count of zero or one.
    int boxes = -1;
    // Starts as the opposite of the expected answer, so the later check fails if the second call
    // never stores its result.
    bool second = !c.retry;
    bool secondAnswered = false;
    GuiTest::ModalWatch watch([&](QWidget* box) {
      // A second caller asks while the box is open; the box is answered
      // from inside its wait.
      QTimer::singleShot(0, [&, box] {
        // This timer has to be queued before the second prompt is called, because that call does
        // not return until the box is answered. Queued after it, nothing would be left to press
        // the button.
        QTimer::singleShot(0, [&, box] {
          boxes = 0;
          // Counts the visible boxes at the moment both callers are waiting. A second question
          // opened for the second caller would make this 2.
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "connectionBox" && w->isVisible()) ++boxes;
          c.answer(box);
        });
        // promptReconnect takes no configuration or message: it joins the question already open,
        // and a declined question makes it return false.
        second = c.secondReconnects ? prompter.promptReconnect()
                                    : prompter.promptConnection(config, Op::Message());
        secondAnswered = true;
      });
    });
    const bool first = prompter.promptConnection(config, Op::Message());
    // The timers write to this pass's locals by reference, so the second caller's flag is awaited
    // before its answer is read.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return secondAnswered; })) << c.what;
    EXPECT_EQ(first, c.retry) << c.what;
    EXPECT_EQ(second, c.retry) << c.what;
    EXPECT_EQ(boxes, 1) << c.what;
    // The watch counts over the whole pass, so it also catches a box opened after the first was
    // answered, which the count taken inside the timer would miss.
    EXPECT_EQ(watch.seen(), 1) << c.what;
  }
  // With no question open there is nothing declined.
  Gui::ErrorPrompter idle;
  EXPECT_TRUE(idle.promptReconnect());
}

// The port holds markup on purpose. It must appear in the question letter for letter, with the box
// set to plain text so that Qt does not guess the format from the content.
TEST(ErrorPrompterTest, TheReconnectQuestionShowsThePortAsText) {
  Gui::ErrorPrompter prompter;
  QString text;
  // Starts at a format the box must not have, so the check below passes only if the callback has
  // read the real one.
  Qt::TextFormat format = Qt::RichText;
  // The callback reads the box before the button is pressed; once the prompt has returned there
  // may be no box left to ask.
  GuiTest::ModalWatch watch(GuiTest::ClickButton("no", [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_TRUE(box);
    text = box->text();
    format = box->textFormat();
  }));
  EXPECT_FALSE(prompter.promptConnection(Config("<b>x</b>:1666", "bob"), Op::Message()));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(text, "Unable to connect to the server <b>x</b>:1666 as user 'bob'\n\nTry reconnecting to the server?");
}

// The login prompt's label, answered by the act.
QString LoginLabel(Gui::ErrorPrompter& prompter, const Op::Message& message, const char* typed, bool* answered) {
  QString label;
  // A null typed text means the user cancels, so the same helper covers both outcomes: "s3cret" is
  // entered and accepted, nullptr presses reject and leaves the field alone.
  GuiTest::ModalWatch watch(GuiTest::ClickButton(typed ? "accept" : "reject", [&](QWidget* modal) {
    label = GuiTest::TextOf(modal, "prompt");
    auto* field = modal->findChild<QLineEdit*>(QStringLiteral("password"));
    // ASSERT_TRUE leaves just this callback, not the test, so the button is still there to be
    // pressed and the prompt can return.
    ASSERT_TRUE(field);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    if (typed) field->setText(QString::fromLatin1(typed));
  }));
  *answered = prompter.promptLoginPassword(Config("h:1666", "bob"), message);
  EXPECT_EQ(watch.seen(), 1);
  return label;
}

// The label is one rich text string: a fixed start, then a part chosen by the message. With no
// error it simply asks, a wrong password puts the request in red, and another error shows its own
// text before the request. The second half checks that a user name cannot add markup of its own to
// that string.
TEST(ErrorPrompterTest, TheLoginPromptTellsWhyAndEscapesWhatItNames) {
  // The part shared by the three cases; it matches the port and user that LoginLabel passes in.
  const QString start = "A password is required for user 'bob' on server 'h:1666'.<br>";
  struct Case {
    const char* what;
    Op::Message message;
    QString label;
  } cases[] = {
      {"a first prompt", Op::Message(), start + "<br>Please enter the password:"},
      {"a wrong password", Make(MsgServer::BadPassword0),
       start + "<font color=\"red\"><br>Password not valid, please enter the correct password:</font>"},
      {"a server-side check", Make(MsgServer::TriggerFailed, {"chk", "too short"}),
       start + "<br>'chk' validation failed: too short<br><br>Please enter the password:"},
  };
  for (const Case& c : cases) {
    Gui::ErrorPrompter prompter;
    bool answered = false;
    EXPECT_EQ(LoginLabel(prompter, c.message, "s3cret", &answered), c.label) << c.what;
    EXPECT_TRUE(answered);
  }
  Gui::ErrorPrompter prompter;
  bool answered = false;
  // LoginLabel has a fixed user name, so this case runs the prompt itself with a name that would
  // turn italic if it went into the label unescaped.
  Op::Configuration markup = Config("h:1666", "<i>bob</i>");
  QString label;
  {
    GuiTest::ModalWatch watch(GuiTest::ClickButton("reject", [&](QWidget* modal) {
      label = GuiTest::TextOf(modal, "prompt");
    }));
    answered = prompter.promptLoginPassword(markup, Op::Message());
  }
  EXPECT_FALSE(answered);
  // The name is compared in its escaped form, since the label's text is the rich text source and
  // not what is drawn.
  EXPECT_TRUE(label.contains("user '&lt;i&gt;bob&lt;/i&gt;'")) << label.toStdString();
}

// newPassword() hands out what the last prompt collected. A prompt that is cancelled must leave it
// empty, or a caller could send the earlier password again after the user declined.
TEST(ErrorPrompterTest, TheCollectedPasswordLastsUntilTheNextPrompt) {
  Gui::ErrorPrompter prompter;
  bool answered = false;
  LoginLabel(prompter, Op::Message(), "s3cret", &answered);
  EXPECT_TRUE(answered);
  EXPECT_EQ(prompter.newPassword(), "s3cret");
  // The same prompter is used again, so the "s3cret" from the first prompt is still held when this
  // one is rejected.
  LoginLabel(prompter, Op::Message(), nullptr, &answered);
  EXPECT_FALSE(answered);
  EXPECT_EQ(prompter.newPassword(), "");
}

// The message id decides the form. MustSetPassword has no old password to ask for, so that field
// is absent and the title is "Set Password"; the other ids get the change form. An id the prompter
// does not expect still gets that form, with the message shown as info and two debug lines
// written.
TEST(ErrorPrompterTest, ThePasswordChangeDialogFollowsTheServersDemand) {
  struct Case {
    const char* what;
    Op::Message message;
    const char* title;
    bool oldField;
    bool unexpected;
  } cases[] = {
      {"must set", Make(MsgServer::MustSetPassword), "Set Password", false, false},
      {"expired", Make(MsgServer::PasswordExpired), "Change Password", true, false},
      {"weak", Make(MsgServer::WeakPassword), "Change Password", true, false},
      {"something else", Make(MsgServer::BadPassword0), "Change Password", true, true},
  };
  for (const Case& c : cases) {
    Gui::ErrorPrompter prompter;
    QString title, instructions, info;
    bool hasOld = false;
    // Captures at debug level, where the prompter reports an unexpected id. It is created anew for
    // each case, so lines from one case cannot count towards the next.
    QxTest::CapturedWarnings debug(QtDebugMsg);
    GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [&](QWidget* modal) {
      title = modal->windowTitle();
      instructions = GuiTest::TextOf(modal, "instructions");
      info = GuiTest::TextOf(modal, "info");
      auto* old = modal->findChild<QLineEdit*>(QStringLiteral("oldPassword"));
      hasOld = old != nullptr;
      // The field is missing in the "must set" case, so it is filled only when found; hasOld
      // carries that fact out to the checks.
      if (old) old->setText("Old12345");
      modal->findChild<QLineEdit*>(QStringLiteral("newPassword"))->setText("New12345");
      // The confirmation gets the same text as the new password, so that pressing ok can be
      // accepted.
      modal->findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText("New12345");
    }));
    EXPECT_TRUE(prompter.promptOldAndNewPassword(Config("h:1666", "bob"), c.message)) << c.what;
    EXPECT_EQ(title.toStdString(), c.title) << c.what;
    EXPECT_EQ(hasOld, c.oldField) << c.what;
    if (c.message.checkId(MsgServer::WeakPassword)) {
      EXPECT_EQ(instructions, "The security level of this server requires the password to be reset.");
    }
    if (c.message.checkId(MsgServer::PasswordExpired)) {
      EXPECT_EQ(instructions, "Your password has expired, please change your password.");
    }
    EXPECT_EQ(prompter.newPassword(), "New12345") << c.what;
    // Without an old password field the prompter must report an empty old password and not
    // something left from elsewhere.
    EXPECT_EQ(prompter.oldPassword(), c.oldField ? "Old12345" : "") << c.what;
    const QStringList lines = debug.messages();
    if (c.unexpected) {
      // Stops the test when the count is wrong, because the next lines index into the list.
      ASSERT_EQ(lines.size(), 2);
      EXPECT_EQ(lines[0], "Unexpected password required error; GuiErrorPrompter needs to be updated.");
      // The quotes are the ones QDebug puts around a QString.
      EXPECT_EQ(lines[1], "\"" + c.message.formatted() + "\"");
      EXPECT_EQ(info, c.message.formatted());
    } else {
      EXPECT_TRUE(lines.isEmpty()) << c.what;
    }
  }
}

// Ticks and clears the trust box, then answers.
struct TrustSeen {
  // The three connect flags start as the opposite of what is expected, so a callback that never
  // ran fails the checks.
  bool connectAtFirst = true;
  bool connectTicked = false;
  bool connectCleared = true;
  QString box;
  QString message;
  bool warning = false;
};

// The accept button has to follow the trust box in both directions: disabled at first, enabled
// when ticked, disabled again when cleared. A changed key differs from a new one by a warning
// label and by a longer text on the box.
TEST(ErrorPrompterTest, TheKeyIsTrustedOnlyWithTheBoxTicked) {
  struct Case {
    const char* what;
    Op::Message message;
    const char* box;
    bool warning;
  } cases[] = {
      {"a new key", Make(MsgRpc::HostKeyUnknown, {"h", "AA:BB", "trust"}), "&Trust this fingerprint", false},
      {"a changed key", Make(MsgRpc::HostKeyMismatch, {"h", "AA:BB", "trust"}),
       "&Trust this fingerprint for future connections", true},
  };
  for (const Case& c : cases) {
    Gui::ErrorPrompter prompter;
    TrustSeen seen;
    GuiTest::ModalWatch watch(GuiTest::ClickButton("accept", [&](QWidget* modal) {
      auto* connect = modal->findChild<QPushButton*>(QStringLiteral("accept"));
      auto* trust = modal->findChild<QCheckBox*>(QStringLiteral("trust"));
      ASSERT_TRUE(connect && trust);
      seen.connectAtFirst = connect->isEnabled();
      trust->setChecked(true);
      seen.connectTicked = connect->isEnabled();
      trust->setChecked(false);
      seen.connectCleared = connect->isEnabled();
      // Ticked once more, because the press on accept that follows would do nothing while the
      // button is disabled.
      trust->setChecked(true);
      seen.box = trust->text();
      seen.message = GuiTest::TextOf(modal, "message");
      seen.warning = modal->findChild<QLabel*>(QStringLiteral("warning")) != nullptr;
    }));
    EXPECT_TRUE(prompter.promptFingerprint(Config("h:1666", "bob"), c.message)) << c.what;
    EXPECT_FALSE(seen.connectAtFirst) << c.what;
    EXPECT_TRUE(seen.connectTicked) << c.what;
    EXPECT_FALSE(seen.connectCleared) << c.what;
    EXPECT_EQ(seen.box.toStdString(), c.box);
    EXPECT_EQ(seen.warning, c.warning) << c.what;
    // The server shown is the configured port, h:1666, and not the bare "h" that the error carries
    // as its first argument.
    EXPECT_TRUE(seen.message.contains("( h:1666 )")) << seen.message.toStdString();
  }
  // Any other message is declined without asking.
  Gui::ErrorPrompter prompter;
  // Should a dialog open against expectation, this watch rejects it, so the test fails on the
  // count below and does not hang in a modal loop.
  GuiTest::ModalWatch none(GuiTest::ClickButton("reject"));
  EXPECT_FALSE(prompter.promptFingerprint(Config("h:1666", "bob"), Make(MsgServer::BadPassword0)));
  // Gives a dialog that was merely scheduled the chance to appear before the count is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(none.seen(), 0);
}

// The two values are kept from being markup in different ways: the server is escaped inside a rich
// text message, while the fingerprint sits unescaped in a label set to plain text. Changing the
// format of either label without changing the escaping would break it.
TEST(TrustDialogTest, ServerAndFingerprintAreNeverMarkup) {
  Gui::TrustDialog dialog(nullptr, "<i>h</i>:1666", "<b>AA</b>", false);
  EXPECT_TRUE(GuiTest::TextOf(&dialog, "message").contains("( &lt;i&gt;h&lt;/i&gt;:1666 )"));
  auto* fingerprint = dialog.findChild<QLabel*>(QStringLiteral("fingerprint"));
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(fingerprint->textFormat(), Qt::PlainText);
  EXPECT_EQ(fingerprint->text(), "The fingerprint of the public key sent by the server is\n<b>AA</b>");
}

// Without an operation there is no command to show and nothing to suppress, so both widgets are
// absent and showAgain() must give false without a box to read.
TEST(ErrorDialogTest, TheCommandLineAndTheIgnoreBoxComeWithAnOperation) {
  const Qt::WindowFlags flags = Qt::Dialog;
  {
    Gui::ErrorDialog dialog(nullptr, Make(MsgServer::BadPassword0), nullptr, flags);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("commandLine")), nullptr);
    EXPECT_EQ(dialog.findChild<QCheckBox*>(), nullptr);
    EXPECT_FALSE(dialog.showAgain());
  }
  std::unique_ptr<Op::Operation> op(Op::Operation::Create(Op::OP_INFO));
  // Both states are tried, since the box has to start from the operation's own flag. showAgain()
  // follows the box: a suppressed operation gives a ticked box and true.
  for (bool suppressed : {false, true}) {
    op->setSuppressErrorDialog(suppressed);
    Gui::ErrorDialog dialog(op.get(), Make(MsgServer::BadPassword0), nullptr, flags);
    auto* line = dialog.findChild<QLineEdit*>(QStringLiteral("commandLine"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), op->commandLine());
    EXPECT_TRUE(line->isReadOnly());
    auto* ignore = dialog.findChild<QCheckBox*>(QStringLiteral("ignoreErrors"));
    ASSERT_TRUE(ignore);
    EXPECT_EQ(ignore->isChecked(), suppressed);
    EXPECT_EQ(dialog.showAgain(), suppressed);
  }
  // A text of its own has no box; markup in it stays text.
  Gui::ErrorDialog text(op.get(), QStringLiteral("<b>x</b>"), nullptr, flags, QStringLiteral("Saving"));
  EXPECT_EQ(text.findChild<QCheckBox*>(), nullptr);
  // The heading and the text are joined by a blank line, and the tags survive in the plain text
  // because they were not parsed.
  EXPECT_EQ(text.findChild<QTextEdit*>()->toPlainText(), "Saving\n\n<b>x</b>");
}

// Adds nothing to PrefsTest; it gives the preference test below a suite name of its own.
class ErrorPrompterPrefsTest : public GuiTest::PrefsTest {};

// The first prompt is resized and closed, which must store the geometry under the key; the second
// prompt must open at that size. The return values show the ignore box: true when it was ticked,
// false when it was left alone.
TEST_F(ErrorPrompterPrefsTest, TheErrorWindowComesBackWhereTheUserLeftIt) {
  std::unique_ptr<Op::Operation> op(Op::Operation::Create(Op::OP_INFO));
  Gui::ErrorPrompter prompter;
  const Prefs::Path key = Prefs::FQ("ApplicationSettings.xml:ErrorWindow/Geometry");
  // The key has to be empty beforehand, otherwise the check after the first prompt would prove
  // nothing about what was saved.
  EXPECT_TRUE(Prefs::Value<QByteArray>(key, QByteArray()).isEmpty());
  {
    GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [](QWidget* modal) {
      modal->resize(640, 420);
      modal->findChild<QCheckBox*>(QStringLiteral("ignoreErrors"))->setChecked(true);
    }));
    EXPECT_TRUE(prompter.promptUnhandledError(*op, Make(MsgServer::BadPassword0)));
  }
  EXPECT_FALSE(Prefs::Value<QByteArray>(key, QByteArray()).isEmpty());
  QSize size;
  {
    GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [&](QWidget* modal) { size = modal->size(); }));
    // The false result also shows that the tick from the first prompt does not carry over to the
    // next box for the same operation.
    EXPECT_FALSE(prompter.promptUnhandledError(*op, Make(MsgServer::BadPassword0)));
  }
  EXPECT_EQ(size, QSize(640, 420));
}

// The dialog is shown without a modal loop of its own, so the test can type into it directly and
// read its result after Return is pressed.
TEST(PasswordDialogTest, OnScreenTheLoginDialog) {
  Gui::PasswordDialog dialog("A password is required.<br>Please enter the password:", nullptr);
  dialog.show();
  // Visibility and the grabbed picture mean little until the window system has exposed the window,
  // so the test stops here if that does not happen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Vostrell Password Required");
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("prompt"));
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(label->text().endsWith("Please enter the password:"));
  auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("password"));
  ASSERT_TRUE(field);
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  field->setFocus();
  QTest::keyClicks(field, "s3cret");
  EXPECT_EQ(dialog.text(), "s3cret");
  // displayText() is what the field draws, with the echo mode applied, whereas text() still gives
  // the typed characters.
  EXPECT_FALSE(field->displayText().contains("s3cret"));
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog).isEmpty());
  // Return is sent to the field and not to a button, so this checks that the dialog accepts
  // straight from typing.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(TrustDialogTest, OnScreenANewKey) {
  Gui::TrustDialog dialog(nullptr, "h:1666", "AA:BB:CC", false);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_GE(dialog.width(), 300);
  auto* message = dialog.findChild<QLabel*>(QStringLiteral("message"));
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->isVisible());
  EXPECT_TRUE(message->text().contains("h:1666"));
  auto* connect = dialog.findChild<QPushButton*>(QStringLiteral("accept"));
  auto* trust = dialog.findChild<QCheckBox*>(QStringLiteral("trust"));
  ASSERT_TRUE(connect && trust);
  EXPECT_FALSE(connect->isEnabled());
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog, "untrusted").isEmpty());
  // Aims near the left edge, where the tick mark is. The default centre of the widget may lie to
  // the right of the label's text, where a click does not toggle a check box.
  QTest::mouseClick(trust, Qt::LeftButton, {}, QPoint(5, trust->height() / 2));
  EXPECT_TRUE(trust->isChecked());
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog, "trusted").isEmpty());
}

// Checks the layout with a real operation: the label stands above the command line, and that line
// shows the operation's own command text, including its "info" command.
TEST(ErrorDialogTest, OnScreenAFailedOperation) {
  std::unique_ptr<Op::Operation> op(Op::Operation::Create(Op::OP_INFO));
  op->addArg("-s");
  Gui::ErrorDialog dialog(op.get(), Make(MsgServer::BadPassword0), nullptr,
                          Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* label = dialog.findChild<QLabel*>(QStringLiteral("commandLineLabel"));
  auto* line = dialog.findChild<QLineEdit*>(QStringLiteral("commandLine"));
  ASSERT_TRUE(label && line);
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(label->text(), "Vostrell command run:");
  // Strictly less, so the two may touch but not overlap: the label's last pixel row lies above the
  // first row of the line.
  EXPECT_LT(label->geometry().bottom(), line->geometry().top());
  EXPECT_TRUE(line->isReadOnly());
  EXPECT_EQ(line->text(), op->commandLine());
  EXPECT_TRUE(line->text().contains("info")) << line->text().toStdString();
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog).isEmpty());
}

}  // namespace
