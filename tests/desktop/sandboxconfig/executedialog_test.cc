#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <string>

#include "desktop/sandboxconfig/commandstep.h"
#include "desktop/sandboxconfig/sandboxexecutedialog.h"
#include "desktop/sandboxconfig/serverwatch.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_qxd.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/support/freeport.h"

namespace {

using GuiTest::ModalWatch;

QStringList Broker(const QString& label, const QString& args) {
  return CommandStep::Broker(label, args.split(' '));
}

// Runs the dialog on the stand-in broker; each box shown is recorded and
// answered by the reply that decide gives for it.
class ExecuteDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Platform::SetApplicationDirPathForTesting(broker.folder()); }
  void TearDown() override { Platform::SetApplicationDirPathForTesting(QString()); }

  using Decide = std::function<QMessageBox::StandardButton(const QString& text)>;
  int Run(const QList<QStringList>& steps, const QList<QStringList>& rollback,
          const Decide& decide = {}) {
    dialog.init(steps, rollback, missingRoot(), "localhost:1", "");
    if (afterInit) afterInit();
    ModalWatch watch(Answer(decide));
    return dialog.exec();
  }
  // Leaves the step dialogs to run; records and answers the boxes.
  std::function<void(QWidget*)> Answer(const Decide& decide = {}) {
    return [this, decide](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes << box->text();
        QMessageBox::StandardButton b = decide ? decide(box->text()) : QMessageBox::NoButton;
        if (b == QMessageBox::NoButton)
          b = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::Ok;
        if (QAbstractButton* button = box->button(b)) {
          button->click();
          return;
        }
      }
      static_cast<QDialog*>(modal)->reject();
    };
  }
  QString missingRoot() const { return tmp.path() + "/ws/.qxsandbox"; }
  // Run between the dialog's init, which makes its widgets, and its start.
  std::function<void()> afterInit;
  QString label() const { return dialog.findChild<QLabel*>("commandLabel")->text(); }

  StubBroker broker;
  QTemporaryDir tmp;
  UISandboxConfigExecuteDialog dialog;
  QStringList boxes;
};

// Each text the step label is given, in order: a step that ends at once
// shows its label for no time, but the label's text set sends it an event
// there and then (its tip follows the text).
class LabelHistory : public QObject {
 public:
  void Watch(QLabel* watched) {
    label = watched;
    label->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent*) override {
    const QString now = label->text();
    if (!now.isEmpty() && (texts.isEmpty() || texts.last() != now)) texts << now;
    return false;
  }
  QLabel* label = nullptr;
  QStringList texts;
};

// A step's message longer than the box is wide is read in wrapped lines,
// never scrolled sideways.
TEST(MessageErrorsBoxTest, ALongMessageWrapsWithinTheBox) {
  UIMessageErrorsBox box;
  const QString text = QString("Mirror stream //streams/mirror was left half made; ").repeated(8);
  box.addMessage(text);
  box.resize(400, 400);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  auto* list = box.findChild<QListWidget*>("messageList");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  const QRect shown = list->visualItemRect(list->item(0));
  EXPECT_LE(shown.width(), list->viewport()->width());
  EXPECT_GT(shown.height(), 2 * list->fontMetrics().height());
  EXPECT_EQ(box.messages(), QStringList{text});
}

TEST_F(ExecuteDialogTest, ConfirmedCancelKillsTheStepAndRunsTheRollback) {
  broker.sleepsOn("c", 30);
  broker.failsOn("stop", 1, "not running");
  LabelHistory shown;
  afterInit = [&] { shown.Watch(dialog.findChild<QLabel*>("commandLabel")); };
  QList<QStringList> steps;
  for (const char* s : {"a", "b", "c", "d", "e"}) steps << Broker(s, s);
  QTimer poll;
  int asked = 0;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!dialog.findChild<QLabel*>("commandLabel")) return;
    const QString now = label();
    // Once c runs: first No, then Yes.
    if (now == "Step 3 of 5: c" && broker.runs().size() == 3 && asked < 2 &&
        QApplication::activeModalWidget() == &dialog) {
      ++asked;
      dialog.reject();
    }
  });
  poll.start(20);
  int answers = 0;
  const int result = Run(steps, {Broker("stop...", "stop"), Broker("delete...", "delete")},
                         [&](const QString& text) {
                           if (text != "Do you really want to cancel this process?")
                             return QMessageBox::NoButton;
                           return ++answers == 1 ? QMessageBox::No : QMessageBox::Yes;
                         });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(shown.texts, QStringList({"Step 1 of 5: a", "Step 2 of 5: b", "Step 3 of 5: c",
                                      "Step 4 of 5: stop...", "Step 5 of 5: delete..."}));
  // No answer kept c running; no failure box for the killed c or the failed stop.
  EXPECT_EQ(boxes, QStringList({"Do you really want to cancel this process?",
                                "Do you really want to cancel this process?"}));
  EXPECT_EQ(broker.runs(), QStringList({"a", "b", "c", "stop", "delete"}));
  EXPECT_TRUE(broker.allEnded());
}

// While the cancel question is open the step that ends starts no other;
// Yes after it ended still rolls back and the run ends as cancelled.
TEST_F(ExecuteDialogTest, NoStepStartsWhileTheCancelQuestionIsOpen) {
  broker.sleepsOn("a", 2);
  QTimer poll;
  bool asked = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* shown = dialog.findChild<QLabel*>("commandLabel");
    if (asked || !shown || shown->text() != "Step 1 of 2: a" || broker.runs().size() != 1 ||
        QApplication::activeModalWidget() != &dialog)
      return;
    asked = true;
    dialog.reject();
  });
  poll.start(20);
  QStringList startedWhileAsked;
  bool aEnded = false;
  const int result =
      Run({Broker("a", "a"), Broker("b", "b")}, {Broker("stop...", "stop"), Broker("delete...", "delete")},
          [&](const QString& text) {
            if (text != "Do you really want to cancel this process?") return QMessageBox::NoButton;
            // Let a end under the open question.
            for (QProcess* p : dialog.findChildren<QProcess*>()) {
              if (p->state() == QProcess::NotRunning) continue;
              QSignalSpy ended(p, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
              aEnded = ended.wait(20000);
            }
            for (QProcess* p : dialog.findChildren<QProcess*>())
              if (p->state() != QProcess::NotRunning) startedWhileAsked << p->arguments().join(' ');
            return QMessageBox::Yes;
          });
  EXPECT_TRUE(aEnded);
  EXPECT_EQ(startedWhileAsked, QStringList());
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(boxes, QStringList{"Do you really want to cancel this process?"});
  EXPECT_EQ(broker.runs(), QStringList({"a", "stop", "delete"}));
  EXPECT_TRUE(broker.allEnded());
}

// The workspace folder a rolled-back run made goes with the sandbox when
// nothing but the run's own files is in it.
TEST_F(ExecuteDialogTest, TheRollbackRemovesTheWorkspaceFolderOnlyWhenTheRunMadeIt) {
  struct Case {
    const char* name;
    bool before;        // the folder was there before the run
    const char* file;   // what the "init" leaves in it, or null
    const char* config; // QXCONFIG while the run goes, or null
    bool removed;
    const char* folders = nullptr;  // empty folders a cut sync left in it
  };
  const Case cases[] = {
      {"made by the run, empty", false, nullptr, nullptr, true},
      {"made by the run, with the config file", false, ".qxcfg", ".qxcfg", true},
      {"made by the run, with another file", false, "notes.txt", ".qxcfg", false},
      {"there before", true, nullptr, nullptr, false},
      {"made by the run, with empty folders", false, nullptr, nullptr, true, "depot/many/d7"},
      {"there before, with empty folders", true, nullptr, nullptr, false, "depot/many/d7"},
  };
  for (const Case& c : cases) {
    QTemporaryDir top;
    const QString folder = top.path() + "/ws";
    if (c.before) {
      ASSERT_TRUE(QDir().mkpath(folder));
    }
    if (c.config) qputenv("QXCONFIG", c.config);
    broker.failsOn("init", 1, "boom");
    boxes.clear();
    UISandboxConfigExecuteDialog one;
    one.init({Broker("Initializing...", "init")}, {Broker("stop...", "stop"), Broker("delete...", "delete")},
             top.path() + "/.qxsandbox", "localhost:1", "");
    one.setWorkspaceFolder(folder);
    // The failed init has made the folder, and the sandbox's root, by the
    // time its failure shows.
    ModalWatch watch(Answer([&](const QString& text) {
      if (text.startsWith("Command init")) {
        QDir().mkpath(folder);
        QDir().mkpath(top.path() + "/.qxsandbox");
        if (c.folders) {
          EXPECT_TRUE(QDir().mkpath(folder + "/" + c.folders));
        }
        if (c.file) {
          QFile f(folder + "/" + c.file);
          EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
      }
      return QMessageBox::NoButton;
    }));
    EXPECT_EQ(one.exec(), QDialog::Rejected) << c.name;
    qunsetenv("QXCONFIG");
    EXPECT_EQ(boxes.value(1), "The sandbox was not set up completely. Remove it again?") << c.name;
    EXPECT_EQ(QFileInfo::exists(folder), !c.removed) << c.name;
    if (c.file && !c.removed) {
      EXPECT_TRUE(QFileInfo::exists(folder + "/" + c.file)) << c.name;
    }
    if (c.folders && !c.removed) {
      EXPECT_TRUE(QFileInfo::exists(folder + "/" + c.folders)) << c.name;
    }
  }
}

// A failed init that made the sandbox's root asks to remove it and says
// what the rollback did, or what No leaves; one refused before it made
// anything (a port taken since the page's probe) asks about nothing.
TEST_F(ExecuteDialogTest, AFailedInitAsksToRemoveTheSandboxItMade) {
  struct Case {
    const char* name;
    bool madeRoot;
    QMessageBox::StandardButton answer;
    QStringList runs;
    QStringList after;  // the boxes after the failure's own
  } cases[] = {
      {"made, removed", true, QMessageBox::Yes, {"init -p 1667 -u alice", "stop", "delete"},
       {"The sandbox was not set up completely. Remove it again?", "The sandbox %1 was removed."}},
      {"made, kept", true, QMessageBox::No, {"init -p 1667 -u alice"},
       {"The sandbox was not set up completely. Remove it again?",
        "The sandbox %1 was left as it is, at localhost:1. \"qxsandbox delete -y -r %1\" removes it."}},
      {"nothing made", false, QMessageBox::Yes, {"init -p 1667 -u alice"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubBroker stub;
    Platform::SetApplicationDirPathForTesting(stub.folder());
    stub.failsOn("init", 1, "TCP listen on port localhost:1667 failed: port is already in use.");
    QTemporaryDir top;
    const QString root = top.path() + "/.qxsandbox";
    UISandboxConfigExecuteDialog one;
    one.init({Broker("Initializing...", "init -p 1667 -u alice"), Broker("later", "later")},
             {Broker("stop...", "stop"), Broker("delete...", "delete")}, root, "localhost:1", "");
    QStringList shown;
    ModalWatch watch([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return;
      shown << box->text();
      if (box->text().startsWith("Command init") && c.madeRoot) QDir().mkpath(root);
      const QMessageBox::StandardButton b = box->button(c.answer) ? c.answer : QMessageBox::Ok;
      box->button(b)->click();
    });
    EXPECT_EQ(one.exec(), QDialog::Rejected);
    ASSERT_GE(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Command init -p 1667")) << Str(shown[0]);
    EXPECT_TRUE(shown[0].endsWith("port is already in use.\n")) << Str(shown[0]);
    QStringList after;
    for (const QString& text : c.after) after << QString(text).replace("%1", root);
    EXPECT_EQ(shown.mid(1), after);
    EXPECT_EQ(stub.runs(), c.runs);
  }
  Platform::SetApplicationDirPathForTesting(broker.folder());
}

// A sandbox whose root was there before a run that failed after its init
// stays where it was.
TEST_F(ExecuteDialogTest, TheRollbackKeepsASandboxThatWasThereBefore) {
  ASSERT_TRUE(QDir().mkpath(missingRoot()));
  broker.failsOn("later", 1, "boom");
  Run({Broker("Initializing...", "init"), Broker("later", "later")},
      {Broker("stop...", "stop"), Broker("delete...", "delete")});
  EXPECT_EQ(broker.runs(), QStringList({"init", "later", "stop"}));
  ASSERT_EQ(boxes.size(), 3);
  EXPECT_EQ(boxes[2], "The sandbox " + missingRoot() +
                          " was there before this run and was not deleted.");
}

TEST_F(ExecuteDialogTest, StepsThatCannotRun) {
  struct Case {
    const char* name;
    bool missingBroker;
    QList<QStringList> steps;
    QString box;
  };
  const Case cases[] = {
      {"-u before -p", false,
       {{"x", "qx", "-u", "alice", "-p", "localhost:1", "counter", "n", "1"}},
       "Command Step 1 of 1: x failed with error: unknown command -p"},
      {"a missing broker program", true, {Broker("Initializing...", "list")},
       "Command list failed with error: "},
      {"a failed broker step", false, {Broker("s", "fail")},
       "Command fail failed with error: no\n"},
      {"a broker step killed before a word", false, {Broker("s", "killed")},
       "Command killed stopped before it said why: its process was ended by a signal.\n"},
      {"a broker step that exits without a word", false, {Broker("s", "quiet")},
       "Command quiet failed with exit status 3 and said nothing.\n"},
  };
  for (const Case& c : cases) {
    QTemporaryDir empty;
    Platform::SetApplicationDirPathForTesting(c.missingBroker ? empty.path() : broker.folder());
    broker.failsOn("fail", 2, "no");
    broker.failsOn("killed", -SIGKILL, "");
    broker.failsOn("quiet", 3, "");
    boxes.clear();
    UISandboxConfigExecuteDialog one;
    one.init(c.steps, {Broker("stop...", "stop")}, missingRoot(), "localhost:1", "");
    ModalWatch watch(Answer());
    EXPECT_EQ(one.exec(), QDialog::Rejected) << c.name;
    ASSERT_EQ(boxes.size(), 1) << c.name;
    EXPECT_TRUE(boxes[0].startsWith(c.box)) << c.name << ": " << Str(boxes[0]);
  }
  EXPECT_FALSE(broker.runs().contains("stop"));
}

// A server step whose server refuses the connection fails with what the
// connection said, never as a cancel the user did not make; at the port of
// an edited sandbox the broker no longer lists (one deleted meanwhile), it
// says that the sandbox is no longer there, naming it.
TEST_F(ExecuteDialogTest, AServerStepThatCannotConnectSaysWhyNotThatTheUserCancelled) {
  const QString root = tmp.path() + "/ws/.qxsandbox";
  ASSERT_TRUE(QDir().mkpath(root));
  const QString elsewhere = "localhost:" + QString::number(FreeLocalPort());
  const struct Case {
    const char* name;
    QString port;
    QString told;  // the step's one error
  } cases[] = {{"the sandbox's own port", "localhost:1",
                "The sandbox " + root + " is no longer there: it was deleted after this wizard opened it, so it "
                "cannot be edited."},
               {"another port", elsewhere,
                "TCP connect to " + elsewhere + " failed.\nconnect: 127.0.0.1:" + elsewhere.section(':', 1) +
                    ": Connection refused"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList told;
    UISandboxConfigExecuteDialog one;
    one.init({{"Setup polling...", "qx", "-p", c.port, "-u", "alice", "counter", "n", "1"}}, {}, root,
             "localhost:1", "");
    ModalWatch watch([&](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      if (auto* errors = qobject_cast<UIMessageErrorsBox*>(modal)) {
        told << errors->messages();
        errors->accept();
        return;
      }
      if (auto* box = qobject_cast<QMessageBox*>(modal)) told << box->text();
      static_cast<QDialog*>(modal)->reject();
    });
    EXPECT_EQ(one.exec(), QDialog::Rejected);
    EXPECT_EQ(told, QStringList{c.told});
  }
}

// The line that tells a wait is shown whole in the dialog at its narrowest
// (300 px, where two lines of it were cut), and says how long the step has
// said nothing, told again as the wait goes on.
TEST_F(ExecuteDialogTest, OnScreenTheWaitLineIsWholeAndSaysHowLongTheStepWaited) {
  broker.sleepsOn("init", 30);
  dialog.init({Broker("Initializing...", "init")}, {}, missingRoot(), "localhost:1", "");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.resize(dialog.minimumWidth(), dialog.height());
  ASSERT_EQ(dialog.width(), 300);
  QTRY_COMPARE_WITH_TIMEOUT(broker.runs(), QStringList{"init"}, 10000);
  auto* watch = dialog.findChild<ServerWatch*>();
  ASSERT_TRUE(watch);
  watch->start();
  emit watch->waiting({"central.example.com:1666", "localhost:2"});
  auto* wait = dialog.findChild<QLabel*>("waitLabel");
  ASSERT_TRUE(wait);
  const QRegularExpression told(
      "^No word of this step for ([1-9][0-9]*) s: waiting for the server central\\.example\\.com:1666, "
      "localhost:2 to answer\\.$");
  QTRY_VERIFY_WITH_TIMEOUT(told.match(wait->text()).hasMatch(), 10000);
  QTRY_VERIFY_WITH_TIMEOUT(wait->isVisible(), 5000);
  QApplication::processEvents();
  EXPECT_GE(wait->height(), wait->heightForWidth(wait->width())) << wait->height();
  EXPECT_LE(wait->geometry().bottom(), dialog.rect().bottom());
  EXPECT_EQ(dialog.width(), 300);
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog).isEmpty());
  // Told again: the count goes on.
  const int first = told.match(wait->text()).captured(1).toInt();
  QTRY_VERIFY_WITH_TIMEOUT(told.match(wait->text()).captured(1).toInt() > first, 10000);
}

TEST_F(ExecuteDialogTest, OnScreenShowsTheRunningStep) {
  broker.sleepsOn("init", 30);
  dialog.init({Broker("Initializing...", "init"), Broker("Stopping...", "stop")}, {},
              missingRoot(), "localhost:1", "");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QTRY_COMPARE_WITH_TIMEOUT(broker.runs(), QStringList{"init"}, 10000);
  EXPECT_EQ(label(), "Step 1 of 2: Initializing...");
  QPushButton* cancel = dialog.findChild<QPushButton*>("cancel");
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_FALSE(GuiTest::SaveGrab(&dialog).isEmpty());
}

}  // namespace


namespace {

// Server steps on the built qxd, which stands where the new sandbox's
// broker port would be; its users are made with qxrun.
class ExecuteDialogAgainstQxdTest : public SandboxQxdTest {
 protected:
  QStringList Step(const QString& label, const QStringList& command) {
    return QStringList{label, "qx", "-p", brokerPort, "-u", "alice"} + command;
  }
  int Run(const QList<QStringList>& steps) {
    dialog.init(steps, {}, QString::fromStdString(Path("ws/.qxsandbox")), brokerPort, "");
    ModalWatch watch(Record());
    return dialog.exec();
  }
  // Records each box and closes it.
  std::function<void(QWidget*)> Record() {
    return [this](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) boxes << box->text();
      if (auto* list = qobject_cast<UIMessageErrorsBox*>(modal))
        boxes << list->windowTitle() + ": " + list->messages().join("|");
      static_cast<QDialog*>(modal)->accept();
    };
  }

  UISandboxConfigExecuteDialog dialog;
  QStringList boxes;
};

TEST_F(ExecuteDialogAgainstQxdTest, CountersAreSetAMissingOneIsSkippedAndTheSettingsRead) {
  Client("alice_ws", "alice", "");
  Tickets(Str(brokerPort) + "=alice:0123456789ABCDEF\n");
  QSignalSpy initialized(&dialog, &UISandboxConfigExecuteDialog::sandboxInitilized);
  const int result = Run({Step("Schedule...", {"counter", "-f", "qxsandbox_schedule_copy", "6"}),
                          Step("Clean...", {"counter", "-f", "-d", "nosuch"}),
                          Step("Again...", {"counter", "-f", "second", "1"})});
  EXPECT_EQ(boxes, QStringList());
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(Ok({"counter", "qxsandbox_schedule_copy"}, At("alice", "alice_ws")), "6\n");
  EXPECT_EQ(Ok({"counter", "second"}, At("alice", "alice_ws")), "1\n");
  ASSERT_EQ(initialized.size(), 1);
  Op::Configuration config;
  QString error;
  ASSERT_TRUE(dialog.getSandboxConfig(config, error)) << Str(error);
  EXPECT_EQ(config.port(), brokerPort);
  EXPECT_EQ(config.user(), "alice");
  EXPECT_EQ(config.client(), "alice_ws");
  EXPECT_EQ(config.charset(), "");
}

TEST_F(ExecuteDialogAgainstQxdTest, AStepWithErrorsStopsTheRun) {
  struct Case {
    QStringList command;
    QString box;  // the whole text, or only its start when it ends in "*"
  };
  const Case cases[] = {
      {{"counter", "-d", "-f"}, "Command Step 1 of 2: Bad...: *"},
      // Both errors of one step in one box.
      {{"describe", "x", "y"},
       "Command Step 1 of 2: Bad...: Invalid changelist number 'x'.|Invalid changelist number 'y'."},
  };
  for (const Case& c : cases) {
    boxes.clear();
    UISandboxConfigExecuteDialog one;
    one.init({Step("Bad...", c.command), Step("Never...", {"counter", "-f", "never", "1"})}, {},
             QString::fromStdString(Path("ws/.qxsandbox")), brokerPort, "");
    ModalWatch watch(Record());
    EXPECT_EQ(one.exec(), QDialog::Rejected) << Str(c.command.join(' '));
    ASSERT_EQ(boxes.size(), 1) << Str(c.command.join(' '));
    if (c.box.endsWith('*')) {
      EXPECT_TRUE(boxes[0].startsWith(c.box.chopped(1))) << Str(boxes[0]);
    } else {
      EXPECT_EQ(boxes[0], c.box);
    }
    EXPECT_EQ(Ok({"counter", "never"}, At("alice", "alice_ws")), "0\n");
  }
}

// A server step failing after the broker made the sandbox leaves it half
// made: the user is asked whether to remove it, and Yes runs the rollback.
TEST_F(ExecuteDialogAgainstQxdTest, AServerStepFailingAfterInitOffersTheRollback) {
  StubBroker broker;
  Platform::SetApplicationDirPathForTesting(broker.folder());
  const QString root = QString::fromStdString(Path("ws/.qxsandbox"));
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    QStringList runs;
    // What the user is told the answer did.
    QString told;
  };
  const Case cases[] = {
      {"Yes", QMessageBox::Yes, {"init", "stop", "delete"}, "The sandbox " + root + " was removed."},
      {"No", QMessageBox::No, {"init"},
       "The sandbox " + root + " was left as it is, at " + brokerPort + ". \"qxsandbox delete -y -r " + root +
           "\" removes it."},
  };
  int ran = 0;
  for (const Case& c : cases) {
    boxes.clear();
    UISandboxConfigExecuteDialog one;
    one.init({CommandStep::Broker("Initializing...", {"init"}), Step("Bad...", {"counter", "-d", "-f"}),
              Step("Never...", {"counter", "-f", "never", "1"})},
             {CommandStep::Broker("stop...", {"stop"}), CommandStep::Broker("delete...", {"delete"})},
             QString::fromStdString(Path("ws/.qxsandbox")), brokerPort, "");
    ModalWatch watch([&](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      if (auto* list = qobject_cast<UIMessageErrorsBox*>(modal)) {
        boxes << list->windowTitle();
        list->accept();
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes << box->text();
        if (QAbstractButton* b = box->button(c.answer)) {
          b->click();
        } else {
          box->accept();
        }
      }
    });
    EXPECT_EQ(one.exec(), QDialog::Rejected) << c.name;
    EXPECT_EQ(boxes, QStringList({"Command Step 2 of 3: Bad...",
                                  "The sandbox was not set up completely. Remove it again?", c.told}))
        << c.name;
    const QStringList runs = broker.runs().mid(ran);
    ran += runs.size();
    EXPECT_EQ(runs, c.runs) << c.name;
    EXPECT_EQ(Ok({"counter", "never"}, At("alice", "alice_ws")), "0\n") << c.name;
  }
  Platform::SetApplicationDirPathForTesting(QString());
}

// Every file below root, relative to it, sorted.
QStringList FilesBelow(const QString& root) {
  QStringList found;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
  found.sort();
  return found;
}

// A rolled-back run takes away the files it synced into the workspace
// folder it made, and the folders it made once they are empty; what the
// user put there or changed stays, and so do the folders holding it.
TEST_F(ExecuteDialogAgainstQxdTest, TheRollbackRemovesWhatTheRunSyncedIntoTheFolderItMade) {
  StubBroker broker;
  Platform::SetApplicationDirPathForTesting(broker.folder());
  Client("alice_ws", "alice", "//depot/... //alice_ws/...");
  const char* files[] = {"a.txt", "sub/b.txt", "sub/deep/c.txt", "keep/d.txt"};
  std::vector<std::string> add{"add"};
  for (const char* f : files) {
    WriteFile(std::string("alice_ws/") + f, std::string("content of ") + f + "\n");
    add.push_back(f);
  }
  Ok(add, At("alice", "alice_ws"));
  Ok({"submit", "-d", "tree"}, At("alice", "alice_ws"));
  WriteFile("elsewhere.txt", "content of keep/d.txt\n");

  struct Case {
    const char* name;
    std::function<void(const QString& ws)> meanwhile;  // while the question is open
    QStringList left;
  };
  const Case cases[] = {
      {"nothing touched", nullptr, {}},
      {"a file of the user's and a changed one",
       [](const QString& ws) {
         QFile mine(ws + "/sub/mine.txt");
         EXPECT_TRUE(mine.open(QIODevice::WriteOnly));
         QFile::setPermissions(ws + "/a.txt", QFile::ReadOwner | QFile::WriteOwner);
         QFile changed(ws + "/a.txt");
         EXPECT_TRUE(changed.open(QIODevice::Append));
         changed.write("more\n");
       },
       {"a.txt", "sub/mine.txt"}},
      {"a link in place of a synced file",
       [this](const QString& ws) {
         QFile::setPermissions(ws + "/keep/d.txt", QFile::ReadOwner | QFile::WriteOwner);
         EXPECT_TRUE(QFile::remove(ws + "/keep/d.txt"));
         EXPECT_TRUE(QFile::link(QString::fromStdString(Path("elsewhere.txt")), ws + "/keep/d.txt"));
       },
       {"keep/d.txt"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string made = "made" + std::to_string(++n);
    const QString top = QString::fromStdString(Path(made));
    const QString ws = top + "/deeper/ws";
    const std::string client = "alice_new" + std::to_string(n);
    Ok({"client", "-i"}, At("alice", "alice_ws",
                            "Client:\t" + client + "\nOwner:\talice\nRoot:\t" + Str(ws) + "\nView:\n\t//depot/... //" +
                                client + "/...\n"));
    boxes.clear();
    UISandboxConfigExecuteDialog one;
    const QString qclient = QString::fromStdString(client);
    one.init({CommandStep::Broker("Initializing...", {"init", "-u", "alice", "-c", qclient}),
              QStringList{"Sync...", "qx", "-p", brokerPort, "-u", "alice", "-c", qclient, "sync"},
              Step("Bad...", {"counter", "-d", "-f"})},
             {CommandStep::Broker("stop...", {"stop"}), CommandStep::Broker("delete...", {"delete"})},
             top + "/deeper/.qxsandbox", brokerPort, "");
    one.setWorkspaceFolder(ws);
    QStringList synced;
    ModalWatch watch([&](QWidget* modal) {
      if (qobject_cast<UISandboxConfigExecuteDialog*>(modal)) return;
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) {
        static_cast<QDialog*>(modal)->accept();
        return;
      }
      boxes << box->text();
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      if (!yes) {
        box->accept();
        return;
      }
      synced = FilesBelow(ws);
      if (c.meanwhile) c.meanwhile(ws);
      yes->click();
    });
    EXPECT_EQ(one.exec(), QDialog::Rejected) << c.name;
    // The user is told what went and what stayed.
    const QString folder = c.left.isEmpty() ? " Its workspace folder " + ws + " was removed too."
                                            : " Its workspace folder " + ws +
                                                  " is left: it holds what this run did not put there.";
    EXPECT_EQ(boxes, QStringList({"The sandbox was not set up completely. Remove it again?",
                                  "The sandbox " + top + "/deeper/.qxsandbox was removed." + folder}))
        << c.name;
    EXPECT_EQ(synced, QStringList({"a.txt", "keep/d.txt", "sub/b.txt", "sub/deep/c.txt"})) << c.name;
    EXPECT_EQ(FilesBelow(ws), c.left) << c.name;
    // The folders the run made go once nothing is left in them.
    EXPECT_EQ(QFileInfo::exists(top), !c.left.isEmpty()) << c.name;
    EXPECT_EQ(QFileInfo::exists(ws + "/sub/deep"), false) << c.name;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Path("elsewhere.txt")))) << c.name;
  }
  Platform::SetApplicationDirPathForTesting(QString());
}

// Steps with equal connection options share one context and its one
// first "info"; other options get a context of their own. The server's
// command log tells which connection ran what.
TEST_F(ExecuteDialogAgainstQxdTest, StepsWithEqualOptionsShareOneContext) {
  Client("alice_ws", "alice", "");
  Client("alice_other", "alice", "");
  Tickets(Str(brokerPort) + "=alice:0123456789ABCDEF\n");
  ASSERT_EQ(QxdMode({"-c", "set server=2"}).status, 0);
  const size_t from = ReadFile("qxd.log").size();
  const QStringList other = {"Three...", "qx", "-p", brokerPort, "-u", "alice", "-c", "alice_other",
                             "counter", "-f", "three", "3"};
  EXPECT_EQ(Run({Step("One...", {"counter", "-f", "one", "1"}),
                 Step("Two...", {"counter", "-f", "two", "2"}), other}),
            QDialog::Accepted);
  EXPECT_EQ(boxes, QStringList());
  // "... pid N user@client host [program/version] 'user-counter -f one 1'":
  // the commands of each connection, in order.
  std::map<std::string, std::vector<std::string>> byPid;
  std::map<std::string, std::string> pidOf;
  const std::string log = ReadFile("qxd.log").substr(from);
  for (size_t at = log.find(" pid "); at != std::string::npos; at = log.find(" pid ", at + 1)) {
    const std::string line = log.substr(at + 5, log.find('\n', at) - at - 5);
    const size_t quote = line.find('\'');
    if (quote == std::string::npos) continue;
    const std::string command = line.substr(quote + 1, line.find('\'', quote + 1) - quote - 1);
    const std::string pid = line.substr(0, line.find(' '));
    byPid[pid].push_back(command);
    pidOf[command] = pid;
  }
  // (The settings read at the end make a connection of their own.)
  EXPECT_EQ(byPid[pidOf["user-counter -f one 1"]],
            std::vector<std::string>({"user-info", "user-counter -f one 1", "user-counter -f two 2"}))
      << log;
  EXPECT_EQ(byPid[pidOf["user-counter -f three 3"]],
            std::vector<std::string>({"user-info", "user-counter -f three 3"}))
      << log;
  EXPECT_EQ(Ok({"counter", "three"}, At("alice", "alice_other")), "3\n");
}

}  // namespace
