/*
 * Runs a real helper process under a ToolsConsole and checks the text, the boldness of error
 * output, the reply row and what happens when the process ends. A test attaches a QProcess with
 * setProcess before starting it, then waits until the view holds the expected text. A "wait" step
 * stops the helper until the test writes a line break, which fixes the order of output and error
 * output without relying on timing. A "hold" step keeps the helper alive until Finish closes its
 * input.
 */
#include "desktop/tools/toolsconsole.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <memory>

#include "desktop/gui/codetextedit.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

// Milliseconds, and an upper limit: the waits return as soon as their condition holds.
const int kWaitMs = 10000;

// The helper tool running the steps (see helper/toolhelper.cc).
void Start(QProcess& process, const QStringList& steps) {
  // A failed ASSERT leaves this function but not the test that called it, so the test goes on to
  // its own checks.
  process.start(QStringLiteral(TOOLHELPER_PROGRAM), steps);
  ASSERT_TRUE(process.waitForStarted(kWaitMs)) << process.errorString().toStdString();
}

// Ends a helper that holds its input open and waits for it.
void Finish(QProcess& process) {
  // The helper sees the end of its input and stops by itself. Waiting for that matters because
  // destroying a running QProcess kills the program.
  process.closeWriteChannel();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return process.state() == QProcess::NotRunning; }, kWaitMs));
}

CodeTextEdit* View(ToolsConsole& console) {
  return console.findChild<CodeTextEdit*>(QStringLiteral("textView"));
}
QString Text(ToolsConsole& console) { return View(console)->toPlainText(); }
// Compares the whole text, so extra output makes the wait fail too: "abcd" does not pass for "ab".
bool ShowsText(ToolsConsole& console, const QString& text) {
  return QxTest::WaitUntil([&] { return Text(console) == text; }, kWaitMs);
}

// One letter per paragraph: b when all its text is bold, n when none is.
std::string Weights(ToolsConsole& console) {
  std::string weights;
  // Each paragraph is judged by its fragments: a mix of weights gives a question mark, and a
  // paragraph without text counts as n.
  for (QTextBlock block = View(console)->document()->begin(); block.isValid(); block = block.next()) {
    bool bold = false, plain = false;
    for (auto it = block.begin(); !it.atEnd(); ++it)
      (it.fragment().charFormat().fontWeight() == QFont::Bold ? bold : plain) = true;
    weights += bold && plain ? '?' : bold ? 'b' : 'n';
  }
  return weights;
}

QWidget* ReplyRow(ToolsConsole& console) { return console.findChild<QWidget*>(QStringLiteral("replyRow")); }
QLineEdit* ReplyEdit(ToolsConsole& console) {
  return console.findChild<QLineEdit*>(QStringLiteral("replyEdit"));
}
QPushButton* ReplyButton(ToolsConsole& console) {
  return console.findChild<QPushButton*>(QStringLiteral("replyButton"));
}

TEST(ToolsConsoleTest, OutputRunsTogetherUntilErrorOutputThenTakesLines) {
  ToolsConsole console;
  QProcess process;
  console.setProcess(&process, false);
  // Each "wait" holds the helper until the console showed the step before.
  Start(process, {"out:ab", "wait", "out:cd", "wait", "err:E", "wait", "out:x", "hold"});
  ASSERT_TRUE(ShowsText(console, "ab"));
  // Releases the helper's "wait" step, now that the first text is known to be on screen.
  process.write("\n");
  ASSERT_TRUE(ShowsText(console, "abcd"));
  process.write("\n");
  // Error output starts a paragraph of its own. From then on normal output does too, which is why
  // x lands on a third line although "ab" and "cd" ran together.
  ASSERT_TRUE(ShowsText(console, "abcd\nE"));
  EXPECT_EQ(Weights(console), "nb");
  process.write("\n");
  ASSERT_TRUE(ShowsText(console, "abcd\nE\nx"));
  EXPECT_EQ(Weights(console), "nbn");
  Finish(process);
}

TEST(ToolsConsoleTest, ACharacterSplitBetweenReadsShowsWhole) {
  ToolsConsole console;
  QProcess process;
  console.setProcess(&process, false);
  // Connected after the console, so it fires once the console has read.
  QSignalSpy read(&process, &QProcess::readyReadStandardOutput);
  Start(process, {"outhex:C3", "wait", "outhex:A9", "hold"});
  ASSERT_TRUE(read.wait(kWaitMs));
  // C3 is the first half of a two-byte UTF-8 character. The console has read it by now and must
  // keep it back until A9 arrives, rather than show a replacement character.
  EXPECT_EQ(Text(console), "");
  process.write("\n");
  ASSERT_TRUE(ShowsText(console, QString::fromUtf8("\xC3\xA9")));
  Finish(process);
}

TEST(ToolsConsoleTest, MarkupInOutputStaysText) {
  ToolsConsole console;
  QProcess process;
  console.setProcess(&process, false);
  // Error output comes first, so the normal output after it also takes the path that adds a
  // paragraph.
  Start(process, {"err:<b>e</b>", "wait", "out:<i>o</i>", "hold"});
  ASSERT_TRUE(ShowsText(console, "<b>e</b>"));
  process.write("\n");
  EXPECT_TRUE(ShowsText(console, "<b>e</b>\n<i>o</i>"));
  Finish(process);
}

TEST(ToolsConsoleTest, AReplyReachesTheToolAndTheEndHidesOrCloses) {
  for (bool closeOnExit : {false, true}) {
    SCOPED_TRACE(closeOnExit ? "close on exit" : "stay open");
    // The console may delete itself when it closes, and this pointer then becomes null instead of
    // dangling.
    QPointer<ToolsConsole> console = new ToolsConsole;
    console->setAttribute(Qt::WA_DeleteOnClose);
    QProcess process;
    // In the runner's order: attached, then shown.
    console->setProcess(&process, closeOnExit);
    console->show();
    // The echo shows what came in, then the helper waits for the test.
    Start(process, {"echo", "wait"});
    ASSERT_TRUE(ReplyRow(*console)->isVisible());
    QTest::keyClicks(ReplyEdit(*console), "yes");
    ReplyButton(*console)->click();
    // An emptied line is the sign that the reply was written to the process.
    EXPECT_EQ(ReplyEdit(*console)->text(), "");
    // The echo spells the line break as a backslash and an n, so this shows that the reply was
    // sent with one at its end.
    ASSERT_TRUE(ShowsText(*console, "got:yes\\n"));
    // Ends the "wait" step, which is the last, so the helper exits.
    process.write("\n");
    if (closeOnExit) {
      EXPECT_TRUE(QxTest::WaitUntil([&] { return console.isNull(); }, kWaitMs));
      // Does nothing when the console is already gone, and frees it when the check above failed.
      delete console;
    } else {
      // The process must have ended before the row can be expected to hide; the console itself
      // stays open with its text.
      ASSERT_TRUE(QxTest::WaitUntil([&] { return process.state() == QProcess::NotRunning; }, kWaitMs));
      EXPECT_TRUE(QxTest::WaitUntil([&] { return ReplyRow(*console)->isHidden(); }, kWaitMs));
      EXPECT_TRUE(console->isVisible());
      EXPECT_EQ(Text(*console), "got:yes\\n");
      delete console;
    }
  }
}

TEST(ToolsConsoleTest, ReplyAfterTheEndOrTheProcessWritesNothing) {
  for (bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "process deleted" : "process ended");
    ToolsConsole console;
    // On the heap so that one round can delete it while the console still lives.
    auto* process = new QProcess;
    console.setProcess(process, false);
    console.show();
    Start(*process, {"out:done"});
    ASSERT_TRUE(QxTest::WaitUntil([&] { return process->state() == QProcess::NotRunning; }, kWaitMs));
    ASSERT_TRUE(ShowsText(console, "done"));
    if (deleted) {
      delete process;
      // Makes the delete at the end of the round harmless.
      process = nullptr;
      // A late state change reaches a console whose process is gone.
      ASSERT_TRUE(QMetaObject::invokeMethod(&console, "possibleHide",
                                            Q_ARG(QProcess::ProcessState, QProcess::Running)));
      // Called by name, as a queued signal might still do; with no process left these must return
      // without touching the view.
      ASSERT_TRUE(QMetaObject::invokeMethod(&console, "readFromStdout"));
      ASSERT_TRUE(QMetaObject::invokeMethod(&console, "readFromStderr"));
    }
    ReplyEdit(console)->setText("late");
    ASSERT_TRUE(QMetaObject::invokeMethod(&console, "reply"));
    // Text left in the line shows that nothing was sent, since a successful reply clears it.
    EXPECT_EQ(ReplyEdit(console)->text(), "late");
    EXPECT_EQ(Text(console), "done");
    EXPECT_TRUE(ReplyRow(console)->isHidden());
    delete process;
  }
}

TEST(ToolsConsoleTest, AnErrorReplacesTheTextInBold) {
  ToolsConsole console;
  QProcess process;
  console.setProcess(&process, false);
  console.show();
  Start(process, {"out:some", "err:thing", "hold"});
  ASSERT_TRUE(ShowsText(console, "some\nthing"));
  console.error("boom");
  EXPECT_EQ(Text(console), "boom");
  EXPECT_EQ(Weights(console), "b");
  // The helper is still running here, so it is the error that hides the row, not the end of the
  // process.
  EXPECT_TRUE(ReplyRow(console)->isHidden());
  console.clear();
  EXPECT_EQ(Text(console), "");
  Finish(process);
}

TEST(ToolsConsoleTest, ASecondProcessIsIgnored) {
  ToolsConsole console;
  QProcess first, second;
  console.setProcess(&first, false);
  // Passing true makes a mistake visible: if this process were taken, its end would close the
  // console.
  console.setProcess(&second, true);
  Start(second, {"out:second"});
  Start(first, {"out:first", "hold"});
  ASSERT_TRUE(ShowsText(console, "first"));
  // It may have ended while the console showed the first one's text.
  ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(kWaitMs));
  // A second attachment must not build a second reply row either.
  EXPECT_EQ(console.findChildren<QLineEdit*>().size(), 1);
  QTest::keyClicks(ReplyEdit(console), "to first");
  ReplyButton(console)->click();
  EXPECT_EQ(ReplyEdit(console)->text(), "") << "the reply went to the first process";
  EXPECT_EQ(Text(console), "first");
  Finish(first);
}

TEST(ToolsConsoleTest, OnScreenShowsARunningTool) {
  const QString name = Platform::ApplicationName();
  // The console takes its title from the application name while it is constructed, so the name is
  // changed just around that line and put back at once for the other tests.
  Platform::SetApplicationName(QStringLiteral("Tool Test"));
  ToolsConsole console;
  Platform::SetApplicationName(name);
  QProcess process;
  console.setProcess(&process, false);
  Start(process, {"out:hello", "err:it failed", "hold"});
  console.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
  ASSERT_TRUE(ShowsText(console, "hello\nit failed"));
  EXPECT_EQ(console.size(), QSize(600, 400));
  EXPECT_EQ(console.windowTitle(), "Tool Test Console");
  EXPECT_EQ(Weights(console), "nb");
  EXPECT_TRUE(View(console)->isVisible());
  EXPECT_TRUE(View(console)->isReadOnly());
  EXPECT_TRUE(ReplyEdit(console)->isVisible());
  EXPECT_TRUE(ReplyButton(console)->isVisible());
  EXPECT_TRUE(ReplyButton(console)->isEnabled());
  EXPECT_EQ(ReplyButton(console)->text(), "&Reply");
  EXPECT_FALSE(GuiTest::SaveGrab(&console).isEmpty());
  Finish(process);
}

}  // namespace
