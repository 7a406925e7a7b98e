// "Diff Against" on a whole changelist over a fake connection: which
// revisions or files reach "diffAgainstFile", the prompt before many
// comparisons, the revert preview that sets unchanged files aside for the
// identical-files dialog, and the file limit.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTreeView>

#include "desktop/agents/revertagent.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/filelistmessagedialog.h"
#include "desktop/obj/form.h"
#include "desktop/windows/diff/diffchangelistagent.h"
#include "desktop/windows/diff/diffhandler.h"
#include "support/msgdm.h"
#include "tests/desktop/obj/testutil_obj.h"
#include "tests/desktop/windows/diff/testutil_diffrequests_fixture.h"

namespace {

using Objects = QVector<Ptr<Obj::Object>>;

// Notes each command it is handed, by its objects, in the shared log.
class NotingDiffHandler : public DiffHandler {
 public:
  explicit NotingDiffHandler(QStringList* log) : log(log) {}
  // Writes one log entry per command in the form id(data):names and never calls the base class, so
  // no comparison starts. A revision is noted with its number, as in //depot/f00.c#3, another
  // object by its plain name and a null one as "-"; the text alone therefore tells whether files
  // or revisions were handed over.
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant& data) override {
    QStringList names;
    for (const Ptr<Obj::Object>& o : command.getObjects()) {
      if (auto* r = qobject_cast<Obj::FileRevision*>(o.get()))
        names << r->nameRevision();
      else
        names << (o ? o->name() : QStringLiteral("-"));
    }
    *log << QStringLiteral("%1(%2):%3")
                .arg(QString::fromLatin1(command.commandID().bytes()), data.toString(), names.join(QLatin1Char(',')));
    // Replaced by each command and not cleared by the handler, so after a run that sends none it
    // still holds the objects of an earlier one.
    objects = command.getObjects();
    return true;
  }
  QStringList* log;
  Objects objects;
};

// Runs the agent against scripted answers. Message boxes, the identical-files dialog and the
// commands that reach the handler all land in boxes, so one list shows their order.
class DiffChangelistTest : public DiffRequestFixture {
 protected:
  void SetUp() override {
    DiffRequestFixture::SetUp();
    ValidClient();
    // Notes the first column of the identical-files dialog and passes over other windows. A dialog
    // without a tree gives "identical:" with no rows instead of a crash.
    onOther = [this](QWidget* w) {
      if (!qobject_cast<Gui::IgnoredFilesDialog*>(w)) return;
      auto* view = w->findChild<QTreeView*>();
      QStringList rows;
      for (int i = 0; view && i < view->model()->rowCount(); ++i) rows << view->model()->index(i, 0).data().toString();
      boxes << "identical:" + rows.join(",");
    };
  }
  // A change described with files name0..name<n-1>, each at revision 3 with
  // the action its index picks.
  void Describe(const QString& change, const QString& status, const QStringList& actions,
                const QString& client = "ws") {
    Op::TagDict row;
    row.insert("Change", change);
    row.insert("Status", status);
    row.insert("User", "bob");
    row.insert("Client", client);
    for (int i = 0; i < actions.size(); ++i) {
      const QString n = QString::number(i);
      // The index is padded to two digits, so 3 gives //depot/f03.c. The tests that script or
      // expect paths build them the same way.
      row.insert("depotFile" + n, QStringLiteral("//depot/f%1.c").arg(i, 2, 10, QLatin1Char('0')));
      row.insert("rev" + n, "3");
      row.insert("action" + n, actions[i]);
    }
    ws->fake()->script("describe -s " + change, FakeContext::Answer{{row}, {}});
  }
  // Starts the agent on the change and waits for its end.
  bool Run(const Ptr<Obj::Object>& change) {
    auto* agent = new DiffChangelistAgent(change, QVariant("data"), ws.get(), stash, &handler);
    QPointer<DiffChangelistAgent> watched(agent);
    // Connected before run(), because the agent can end inside that call and the signal would then
    // be missed.
    QObject::connect(agent, &DiffChangelistAgent::done, [this](bool ok) { ends << ok; });
    agent->run();
    // Any entry in ends stops the wait, so a test with several runs must clear the list between
    // them or it returns at once with the old result. True says that the agent ended, not that it
    // succeeded.
    return QxTest::WaitUntil([&] { return !ends.isEmpty(); }, 20000);
  }
  // The word must start the line and be followed by a blank. It goes into the pattern unescaped,
  // so pass plain command words.
  QStringList Sent(const QString& word) const {
    return ws->fake()->commandLines().filter(QRegularExpression("^" + word + " "));
  }

  // Shares the log of the boxes, and as a member of the fixture it outlives each run that holds
  // its address.
  NotingDiffHandler handler{&boxes};
  QList<bool> ends;
};

TEST_F(DiffChangelistTest, ASubmittedChangeDiffsTheRevisionsThatHaveAnEarlierOne) {
  // Of the eight actions only edit, integrate and archive, at indexes 0, 3 and 7, are expected to
  // go on; the adds, the branch and both kinds of delete are dropped.
  Describe("5", "submitted", {"edit", "add", "delete", "integrate", "branch", "move/add", "move/delete", "archive"});
  ASSERT_TRUE(Run(stash->formForID(Obj::CHANGE, "5")));
  EXPECT_EQ(ends, QList<bool>{true});
  // No prompt for so few; the data of the command goes on unchanged.
  EXPECT_EQ(boxes, QStringList{"diffAgainstFile(data)://depot/f00.c#3,//depot/f03.c#3,//depot/f07.c#3"});
}

TEST_F(DiffChangelistTest, ManyComparisonsAreOnlyStartedWhenTheUserAgrees) {
  const struct {
    int edits;
    int adds;
    const char* click;
    int count;
    bool started;
  } cases[] = {
      {21, 0, "Cancel", 21, false},
      {21, 0, "&Diff", 21, true},
      // Adds are not counted: 25 comparisons of 35 revisions.
      {25, 10, "&Diff", 25, true},
  };
  // Raised before use, so the first case is change 21. A number of its own keeps each case apart
  // from the forms and answers of the earlier ones.
  int change = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.click);
    boxes.clear();
    ends.clear();
    click = c.click;
    QStringList actions;
    for (int i = 0; i < c.adds; ++i) actions << "add";
    for (int i = 0; i < c.edits; ++i) actions << "edit";
    const QString name = QString::number(++change);
    Describe(name, "submitted", actions);
    ASSERT_TRUE(Run(stash->formForID(Obj::CHANGE, name)));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.first(),
              QStringLiteral("question|QXSandboxConfig|Are you sure you want run %1 diff comparison(s) in the diff "
                             "application?")
                  .arg(c.count));
    // Two entries are the question and then the command; after Cancel the question stands alone.
    EXPECT_EQ(boxes.size(), c.started ? 2 : 1) << boxes.join("\n").toStdString();
    if (c.started) {
      EXPECT_EQ(handler.objects.size(), c.count);
    }
    // Declining the prompt is a normal end too: done carries true in both cases.
    EXPECT_EQ(ends, QList<bool>{true});
  }
  // Twenty or fewer start without a word: 25 revisions of which 10 adds.
  boxes.clear();
  ends.clear();
  handler.objects.clear();
  QStringList actions;
  // Ten adds leave 15 comparisons, below the limit although the change has 25 files.
  for (int i = 0; i < 25; ++i) actions << (i < 10 ? "add" : "edit");
  Describe("30", "submitted", actions);
  ASSERT_TRUE(Run(stash->formForID(Obj::CHANGE, "30")));
  // The single entry is the command itself, so no question was asked.
  EXPECT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
  EXPECT_EQ(handler.objects.size(), 15);
}

TEST_F(DiffChangelistTest, APendingChangeSetsItsUnchangedFilesAsideAfterARevertPreview) {
  // The prompt counts what is left: 40 files less 16 unchanged make 24 and ask, 30 less 12 make 18
  // and do not. With all three unchanged the command still goes out, with an empty list.
  const struct {
    int files;
    int unchanged;
    QStringList expected;
  } cases[] = {
      {40, 16, {"question", "identical:16", "diffAgainstFile:24"}},
      {30, 12, {"identical:12", "diffAgainstFile:18"}},
      {3, 3, {"identical:3", "diffAgainstFile:0"}},
  };
  int change = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    boxes.clear();
    ends.clear();
    click = "&Diff";
    const QString name = QString::number(++change);
    QStringList edits;
    for (int i = 0; i < c.files; ++i) edits << "edit";
    Describe(name, "pending", edits);
    QList<Op::Message> reverted;
    QStringList paths;
    for (int i = 0; i < c.files; ++i) {
      const QString path = QStringLiteral("//depot/f%1.c").arg(i, 2, 10, QLatin1Char('0'));
      paths << path;
      // Two of every five files are unchanged, or all of them.
      if (c.unchanged == c.files || i % 5 == 0 || i % 5 == 2)
        reverted << Obj::Testing::Msg(MsgDm::ReleaseRevert, path.toUtf8().constData(), "#3", "edit");
    }
    // The answer has no tagged rows, only messages, so the unchanged files can be learned only
    // from the paths in those messages.
    ws->fake()->script("revert -a -n -c " + name + " " + paths.join(" "), FakeContext::Answer{{}, reverted});
    ASSERT_TRUE(Run(stash->formForID(Obj::PENDING_CHANGE, name)));
    EXPECT_EQ(ends, QList<bool>{true});
    // The preview first, the state of the change's files before the diff.
    const QStringList lines = ws->fake()->commandLines();
    // The log grows over all cases, hence the last match and the change's number in the pattern. A
    // list search by expression must match the whole line, which is why the pattern ends in " .*".
    const int revert = lines.lastIndexOf(QRegularExpression("revert -a -n -c " + name + " .*"));
    const int fstat = lines.lastIndexOf(QRegularExpression("fstat .* -e " + name + " .*"));
    EXPECT_GE(revert, 0) << lines.join("\n").toStdString();
    // A search that finds nothing gives -1, so being greater than revert also proves that the
    // fstat was sent.
    EXPECT_GT(fstat, revert) << lines.join("\n").toStdString();
    QStringList seen;
    for (const QString& b : boxes) {
      if (b.startsWith("question|")) {
        EXPECT_TRUE(b.contains(QStringLiteral(" run %1 diff").arg(c.files - c.unchanged))) << b.toStdString();
        seen << "question";
      } else if (b.startsWith("identical:")) {
        // Skips the ten characters of "identical:" and counts the names. Without SkipEmptyParts an
        // empty list would count as one.
        seen << QStringLiteral("identical:%1").arg(b.mid(10).split(",", Qt::SkipEmptyParts).size());
      } else if (b.startsWith("diffAgainstFile")) {
        seen << QStringLiteral("diffAgainstFile:%1").arg(handler.objects.size());
      }
    }
    EXPECT_EQ(seen, c.expected) << boxes.join("\n").toStdString();
    // A pending change hands over files, where a submitted one hands over revisions.
    for (const Ptr<Obj::Object>& o : handler.objects) EXPECT_EQ(o->objectType(), Obj::FILE);
  }
}

TEST_F(DiffChangelistTest, AnotherWorkspacesPendingChangeIsStillDiffed) {
  // Such a change refreshes nothing and never says it is done.
  Describe("50", "pending", {"edit", "edit"}, "elsewhere");
  ASSERT_TRUE(Run(stash->formForID(Obj::PENDING_CHANGE, "50")));
  EXPECT_EQ(ends, QList<bool>{true});
  EXPECT_TRUE(Sent("fstat").filter(" -e 50 ").isEmpty());
  // The plain names show that files were passed on, and the single entry that no identical-files
  // dialog came first.
  EXPECT_EQ(boxes, QStringList{"diffAgainstFile(data):f00.c,f01.c"});
}

TEST_F(DiffChangelistTest, AChangeOverTheFileLimitOnlyTellsSo) {
  // Three files against a limit of two is the smallest excess.
  stash->setMaxChangelistFileCount(2);
  Describe("60", "pending", {"edit", "edit", "edit"});
  ASSERT_TRUE(Run(stash->formForID(Obj::PENDING_CHANGE, "60")));
  EXPECT_EQ(ends, QList<bool>{false});
  EXPECT_EQ(boxes, QStringList{"other|QXSandboxConfig|The number of files in the changelist exceeds the preference for "
                               "the maximum number of files displayed per changelist."});
  EXPECT_TRUE(Sent("revert").isEmpty());
}

TEST_F(DiffChangelistTest, WithoutAChangelistOrAWorkspaceTheAgentEndsAtOnce) {
  auto* agent = new DiffChangelistAgent(File("a.c", 1, 1), QVariant(), ws.get(), stash, &handler);
  QObject::connect(agent, &DiffChangelistAgent::done, [this](bool ok) { ends << ok; });
  // There is no wait here or after the second run, so the checks below hold only if done is
  // emitted inside run().
  agent->run();
  auto* orphan = new DiffChangelistAgent(stash->formForID(Obj::CHANGE, "5"), QVariant(), nullptr, stash, &handler);
  QObject::connect(orphan, &DiffChangelistAgent::done, [this](bool ok) { ends << ok; });
  orphan->run();
  EXPECT_EQ(ends, (QList<bool>{false, false}));
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_TRUE(Sent("describe").isEmpty());
}

// Tests the join step alone with the same object listed twice. One report uses up one entry: from
// a, b, a the first a is set aside, and b and the second a stay to be diffed.
TEST_F(DiffChangelistTest, APathReportedOnceSetsAsideOnlyTheFirstObjectListedWithIt) {
  const Ptr<Obj::Object> a = File("a.c", 1, 1);
  const Ptr<Obj::Object> b = File("b.c", 1, 1);
  const Ptr<Obj::Changelist> change = qobject_cast<Obj::Changelist*>(stash->formForID(Obj::PENDING_CHANGE, "7").get());
  // A reported path that no object has is passed over.
  const QList<Op::Message> reverted{Obj::Testing::Msg(MsgDm::ReleaseRevert, "//depot/a.c", "#1", "edit"),
                                    Obj::Testing::Msg(MsgDm::ReleaseRevert, "//depot/elsewhere.c", "#1", "edit")};
  ws->fake()->script("revert -a -n -c 7 //depot/a.c //depot/b.c //depot/a.c", FakeContext::Answer{{}, reverted});
  auto* join = new RevertJoinAgent(&handler, ws.get(), stash, Objects{a, b, a}, change);
  QList<Objects> lists;
  // Both results are copied while the signal is being handled, and join is not touched afterwards.
  // The list gets two entries even if both are empty, so the wait below cannot hang on an empty
  // result.
  QObject::connect(join, &RevertJoinAgent::done, [&] { lists = {join->diffList(), join->ignoreList()}; });
  join->run();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !lists.isEmpty(); }, 20000));
  EXPECT_EQ(lists[0], (Objects{b, a}));
  EXPECT_EQ(lists[1], Objects{a});
}

}  // namespace
