// The file sizes agent and the summary page over the object model's
// recording context: the command line it sends, its running totals, what
// a failure shows, the colour of a size, the numbered steps for developers
// and the words for Finish and Cancel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QWizard>
#include <cstdlib>

#include "desktop/obj/stash.h"
#include "desktop/sandboxconfig/sandboxsummarypage.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"
#include "desktop/sandboxconfig/tempfilesizesagent.h"
#include "desktop/sandboxconfig/uisandboxconfigurationwizard.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"
#include "tests/support/scratch_dir.h"

namespace {

// A message carrying one error, the cancelled operation, for scripts whose run has to fail.
Op::Message Failure() {
  Error e;
  e.Set(Op::MsgQXQt::OperationCancelledByUser);
  return Op::Message(&e, StringTranslator());
}

// One tagged record as a sizes command reports it. The figures are text, and each record covers
// its own share, so the agent has to add them up: "3" and then "4" files come to 7.
Op::TagDict Sizes(const char* count, const char* size) {
  Op::TagDict d;
  d.insert("fileCount", count);
  d.insert("fileSize", size);
  return d;
}

// Answers the page from plain fields. A test changes a field and calls initializePage() again to
// have the page read it anew.
class SummaryProvider : public ISandboxSummaryInputProvider {
 public:
  bool isCreatingNewSandbox() override { return creating; }
  QString getCentralServerStringPresentation() override { return central; }
  QString getLocalServerStringPresentation() override { return "localhost:1666"; }
  QString getSandboxLocation() override { return "/home/u/ws"; }
  QList<QStringList> getCommandList() override { return steps; }
  std::shared_ptr<TempFileSizesAgent> getFileSizesAgent() override { return agent; }

  bool creating = true;
  QString central = "central:1666";
  QList<QStringList> steps;
  std::shared_ptr<TempFileSizesAgent> agent;
};

// Order of the members matters: the stash is built on the context, and the page keeps a pointer to
// the provider. The wizard owns the page once it is added and, declared after the provider, is
// destroyed before it, so the page never outlives what it points to.
class SummaryTest : public ::testing::Test {
 protected:
  // Takes paths as a user would type them; FromUnescapedPath does the escaping, so "@" may be
  // passed as it is.
  std::shared_ptr<TempFileSizesAgent> Agent(const QStringList& paths) {
    auto agent = std::make_shared<TempFileSizesAgent>(&stash);
    for (const QString& p : paths) agent->addPathArgument(Op::QXPath::FromUnescapedPath(p));
    return agent;
  }
  // Needs MakePage() first, as page is null until then. The label is found by its object name, so
  // renaming it breaks these tests at run time, not when compiling.
  QString FilesText() const { return page->findChild<QLabel*>("centralServerFilesSummaryValueLabel")->text(); }
  QColor FilesColour() const {
    return page->findChild<QLabel*>("centralServerFilesSummaryValueLabel")->palette().color(QPalette::WindowText);
  }
  void MakePage() {
    page = new SandboxSummaryPage(&provider);
    wizard.addPage(page);
    page->init();
  }

  FakeContext context;
  Obj::Stash stash{QString(), &context};
  SummaryProvider provider;
  QWizard wizard;
  SandboxSummaryPage* page = nullptr;
};

TEST_F(SummaryTest, TheAgentEscapesAllButTheFinalStarAndLogsArgumentsOfFivePathsOnly) {
  auto agent = Agent({"//depot/a/...", "//depot/b@x/*"});
  agent->run();
  // The context holds the command's results back until deliver(), which lets other tests look at
  // the state in between.
  ASSERT_TRUE(context.deliver());
  // "@" would start a revision in a path, so it is sent as %40; the closing "*" and "..." stay
  // wildcards.
  EXPECT_EQ(context.commandLines(), QStringList{"sizes -s //depot/a/... //depot/b%40x/*"});
  ASSERT_EQ(context.records.size(), 1);
  EXPECT_TRUE(context.records[0].tagged);
  // Both sides of the limit: five paths are still logged, six are not.
  for (int n : {5, 6}) {
    QStringList paths;
    for (int i = 0; i < n; ++i) paths << QString("//depot/d%1/...").arg(i);
    auto many = Agent(paths);
    bool suppressed = false;
    QObject::connect(&context, &Op::Context::schedulingOperation,
                     [&](const Op::Operation& op) { suppressed = op.suppressArgumentsInLog(); });
    many->run();
    ASSERT_TRUE(context.deliver());
    EXPECT_EQ(suppressed, n > 5) << n;
    // The lambda writes to this round's suppressed, which is gone when the round ends; left
    // connected, the next run would write through a dangling reference.
    QObject::disconnect(&context, &Op::Context::schedulingOperation, nullptr, nullptr);
  }
}

TEST_F(SummaryTest, RunningTotalsArriveOnThePageAndEndDone) {
  // The first list holds the records, the second the messages; an empty second list is a run
  // without errors.
  context.script("sizes -s //depot/a/... //depot/b/...", {{Sizes("3", "1000"), Sizes("4", "24")}, {}});
  provider.agent = Agent({"//depot/a/...", "//depot/b/..."});
  MakePage();
  QStringList shown;
  provider.agent->run();
  page->initializePage();
  // Connected after the page has been set up: Qt calls slots in the order they were connected, so
  // the label already has its new text when it is read here.
  QObject::connect(provider.agent.get(), &TempFileSizesAgent::summary,
                   [&] { shown << FilesText(); });
  ASSERT_TRUE(context.deliver());
  // 1000 + 24 bytes make 1024, shown as 1 KB. The third signal brings no new figures; it marks the
  // end, and the "Calculating ..." goes.
  EXPECT_EQ(shown, (QStringList{"Calculating ... 3 Files (1000 Bytes)", "Calculating ... 7 Files (1 KB)",
                                "7 Files (1 KB)"}));
  EXPECT_EQ(page->files(), 7);
  EXPECT_TRUE(page->isComplete());
}

// Done pressed while the count runs: the page shows 0 so far, which must
// not drop the copies as a counted 0 does.
TEST_F(SummaryTest, ACountStillRunningAtDoneKeepsTheCopies) {
  using Wizard = UISandboxConfigurationWizard;
  context.script("sizes -s //depot/a/...", {{Sizes("0", "0")}, {}});
  provider.agent = Agent({"//depot/a/..."});
  MakePage();
  provider.agent->run();
  page->initializePage();
  // Builds the steps for editing a linked sandbox with one path and returns how many of them copy.
  // contains() matches a whole argument, so a path with "copy" in it would not count.
  const auto copies = [](int files) {
    Wizard::StepValues v;
    v.action = SandboxActionPage::eEdit;
    v.hasCentralServer = true;
    v.linked = true;
    v.port = "1667";
    v.user = "dev";
    v.paths = QStringList{"//depot/a/..."};
    v.files = files;
    QList<QStringList> steps, rollback;
    Wizard::BuildCommands(v, steps, rollback);
    int n = 0;
    for (const QStringList& s : steps) n += s.contains("copy");
    return n;
  };
  ASSERT_EQ(provider.agent->state(), TempFileSizesAgent::st_Calculating);
  EXPECT_EQ(FilesText(), "Calculating...");
  // The same 0 a finished count of nothing gives, so the page's number alone can't tell the two
  // apart. StepFileCount asks the agent's state as well and gives -1, not known, while it
  // calculates.
  EXPECT_EQ(page->files(), 0);
  EXPECT_EQ(Wizard::StepFileCount(page->files(), provider.agent.get()), -1);
  EXPECT_EQ(copies(Wizard::StepFileCount(page->files(), provider.agent.get())), 1);

  ASSERT_TRUE(context.deliver());
  ASSERT_EQ(provider.agent->state(), TempFileSizesAgent::st_Done);
  // Now the 0 is a result, and the copy step is dropped.
  EXPECT_EQ(Wizard::StepFileCount(page->files(), provider.agent.get()), 0);
  EXPECT_EQ(copies(Wizard::StepFileCount(page->files(), provider.agent.get())), 0);
  // A local sandbox has no agent: its count is the page's.
  EXPECT_EQ(Wizard::StepFileCount(5, nullptr), 5);
}

TEST_F(SummaryTest, NoPathRunsNothingAndAFailureShowsUnknownInRed) {
  provider.agent = Agent({});
  provider.agent->run();
  // Done without a deliver(): with no path there is no command to wait for.
  EXPECT_EQ(provider.agent->state(), TempFileSizesAgent::st_Done);
  EXPECT_TRUE(context.records.isEmpty());
  MakePage();
  page->initializePage();
  EXPECT_EQ(FilesText(), "0 Files (0 Bytes)");
  EXPECT_EQ(FilesColour(), QColor(0, 128, 0));
  EXPECT_EQ(page->files(), 0);

  context.script("sizes -s //depot/a/...", {{}, {Failure()}});
  // The page built above is used again, so initializePage() has to switch it to the new agent.
  provider.agent = Agent({"//depot/a/..."});
  provider.agent->run();
  page->initializePage();
  ASSERT_TRUE(context.deliver());
  EXPECT_EQ(FilesText(), "Unknown");
  EXPECT_EQ(FilesColour(), QColor(255, 0, 0));
  // -1 keeps a failed count apart from an empty one, which is 0.
  EXPECT_EQ(page->files(), -1);
}

TEST_F(SummaryTest, RedGrowsOneStepPerFourMebibytesUpTo128) {
  // One byte below 4 MiB (4194304) still gives 0. 536870912 is 128 times 4 MiB and reaches the
  // top; 2000000000 would give 476 and is held at 128. Green falls as red rises, from 128 to 0.
  const std::pair<qint64, int> cases[] = {
      {0, 0}, {4194303, 0}, {4194304, 1}, {536870912, 128}, {2000000000, 128}};
  for (const auto& c : cases) {
    const QColor colour = SandboxSummaryPage::SizeColor(c.first);
    EXPECT_EQ(colour.red(), c.second) << c.first;
    EXPECT_EQ(colour.green(), 128 - c.second) << c.first;
    EXPECT_EQ(colour.blue(), 0);
  }
}

TEST_F(SummaryTest, DevelopersSeeTheNumberedStepsOnTheClipboard) {
  EnvGuard env{{"QXVDEVELOPER", "QXVQA"}};
  // Cleared so that a value from the shell running the tests has no say.
  unsetenv("QXVQA");
  provider.steps = {{"qxsandbox", "init", "-p", "1666"}, {"counter", "pull", "1"}};
  for (const char* value : {"1", "2"}) {
    SCOPED_TRACE(value);
    setenv("QXVDEVELOPER", value, 1);
    QApplication::clipboard()->clear();
    // A new page for each value, made after the variable is set, so it doesn't matter at which
    // point the page reads it.
    SandboxSummaryPage p(&provider);
    p.init();
    p.initializePage();
    auto* list = p.findChild<QListWidget*>("commandList");
    ASSERT_TRUE(list);
    if (QString(value) == "1") {
      EXPECT_FALSE(list->isHidden());
      ASSERT_EQ(list->count(), 2);
      EXPECT_EQ(list->item(0)->text(), "1: qxsandbox init -p 1666");
      // On the clipboard each step ends with a newline, the last one too.
      EXPECT_EQ(QApplication::clipboard()->text(), "1: qxsandbox init -p 1666\n2: counter pull 1\n");
    } else {
      EXPECT_TRUE(list->isHidden());
      EXPECT_EQ(list->count(), 0);
    }
  }
}

TEST_F(SummaryTest, TheActionLabelTellsCreatingFromEditingAndAnEmptyCentralHidesItsRow) {
  MakePage();
  page->initializePage();
  // The button's wording differs between platforms, so it is read from the wizard, without the "&"
  // that marks its shortcut key.
  const QString finish = wizard.buttonText(QWizard::FinishButton).remove('&');
  EXPECT_EQ(page->findChild<QLabel*>("actionLabel")->text(),
            "To configure the sandbox as shown, click " + finish +
                ". To exit without configuring the sandbox, click Cancel.");
  // isHidden() and not isVisible(): the wizard is never shown, so isVisible() would be false for
  // every label.
  EXPECT_FALSE(page->findChild<QLabel*>("centralServerLabel")->isHidden());
  EXPECT_TRUE(page->findChild<QLabel*>("centralServerFilesSummaryLabel")->isHidden());
  provider.creating = false;
  provider.central.clear();
  page->initializePage();
  EXPECT_TRUE(page->findChild<QLabel*>("actionLabel")->text().endsWith(
      "To exit without saving any changes you've made, click Cancel."));
  EXPECT_TRUE(page->findChild<QLabel*>("centralServerLabel")->isHidden());
  EXPECT_TRUE(page->findChild<QLabel*>("centralServerValueLabel")->isHidden());
}

// What the location row holds is named: a new sandbox's workspace, an
// edited one's root; and an edit whose copies reach the mirror stream only
// says so and how its files go further.
TEST_F(SummaryTest, TheRowsSayWhatTheLocationIsAndWhereTheFilesGo) {
  // A step starts with the text shown for it, followed by the command line; a copy's last argument
  // is where the files go.
  const QStringList intoMirror{"Integrating //depot/a/...", "qx", "-p", "localhost:1667", "-u", "dev", "copy",
                               "//remote/depot/a/...", "//streams/mirror/depot/a/..."};
  const QStringList intoLocal{"Integrating local...", "qx", "-p", "localhost:1667", "-u", "dev", "copy",
                              "//streams/mirror/...", "//streams/local/..."};
  struct Case {
    const char* name;
    bool creating;
    QList<QStringList> steps;
    const char* location;
    // True for an edit that copies into the mirror stream with no step carrying the files on to
    // the local one.
    bool told;
  } cases[] = {
      {"create", true, {intoMirror, intoLocal}, "Workspace Root:", false},
      {"edit adding a folder", false, {intoMirror}, "Sandbox Root:", true},
      {"edit changing the schedule", false, {}, "Sandbox Root:", false},
  };
  // One page goes through all cases, so the last one also checks that the note shown for the case
  // before is hidden again.
  MakePage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.creating = c.creating;
    provider.steps = c.steps;
    // An agent without paths is done at once, so no deliver() is needed here.
    provider.agent = Agent({});
    provider.agent->run();
    page->initializePage();
    EXPECT_EQ(page->findChild<QLabel*>("sandboxLocationName")->text(), c.location);
    auto* where = page->findChild<QLabel*>("filesDestinationLabel");
    ASSERT_TRUE(where);
    EXPECT_EQ(!where->isHidden(), c.told);
    if (c.told) {
      // The text names the streams' roots, not the copied folder below them, and names the local
      // stream although no step of this case mentions it.
      EXPECT_EQ(where->text(), "They are copied into the mirror stream //streams/mirror only: \"qx mergedown\" "
                               "brings them into the local stream //streams/local and the workspace.");
    }
  }
}

}  // namespace
