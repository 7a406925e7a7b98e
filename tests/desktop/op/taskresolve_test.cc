// The resolve task driven as the client library drives it: announcing
// messages and tagged rows, then merge questions, answered from the
// operation's inputs.

#include "desktop/op/taskresolve.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include <unistd.h>

#include "client/clientmerge.h"
#include "client/clientresolvea.h"
#include "support/msgdm.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

// A merge whose files are given and whose answers are fixed.
class FakeMerge : public ClientMerge {
 public:
  FakeMerge(ClientUser* ui, FileSys* base, FileSys* theirs, FileSys* result)
      : ClientMerge(ui), base(base), theirs(theirs), result(result) {}

  MergeStatus AutoResolve(MergeForce) override { return CMS_THEIRS; }
  MergeStatus Resolve(Error*) override { return CMS_SKIP; }
  MergeStatus DetectResolve() override { return detected; }
  bool IsAcceptable() override { return true; }
  FileSys* GetBaseFile() override { return base; }
  FileSys* GetYourFile() override { return nullptr; }
  FileSys* GetTheirFile() override { return theirs; }
  FileSys* GetResultFile() override { return result; }
  int GetYourChunks() override { return 1; }
  int GetTheirChunks() override { return 2; }
  int GetBothChunks() override { return 3; }
  int GetConflictChunks() override { return 4; }
  void Open(StrPtr*, Error*, CharSetCvt*, int) override {}
  void Write(StrPtr*, StrPtr*, Error*) override {}
  void Close(Error*) override {}
  void Select(MergeStatus, Error*) override {}
  void Chmod(const char*, Error*) override {}

  MergeStatus detected = CMS_MERGED;

 private:
  FileSys* base;
  FileSys* theirs;
  FileSys* result;
};

const char kLocal[] = "/ws/f";
const char kFrom[] = "//depot/f";

class TaskResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = PrivateTmpFolder();
    ASSERT_FALSE(folder.isEmpty());
    base = File("base", "base\n");
    theirs = File("theirs", "theirs\n");
    result = File("result", "merged\n");
    task.reset(new TaskResolve);
    log.reset(new SignalLog(task.get()));
    merge.reset(new FakeMerge(task.get(), base.get(), theirs.get(), result.get()));
  }

  std::unique_ptr<FileSys> File(const char* name, const QByteArray& content) {
    const QString path = files.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    std::unique_ptr<FileSys> fs(FileSys::Create(FileText));
    FileSysSet(fs.get(), path);
    return fs;
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }

  // The inputs that choose //depot/f#start..end at /ws/f, for a pass.
  void Choose(const char* pass, const QString& start, const QString& end) {
    task->setInput(pass, "yes");
    task->setInput("localPath", kLocal);
    task->setInput("serverFromFile", kFrom);
    task->setInput("startFromRev", start);
    task->setInput("endFromRev", end);
  }
  void Announce(const char* fromRev, const char* local = kLocal) {
    Error e;
    e.Set(MsgDm::Resolve3WayText) << local << kFrom << fromRev;
    task->Message(&e);
  }
  MergeStatus Ask() {
    Error e;
    return task->Resolve(merge.get(), &e);
  }
  // What the task posted, its end included.
  QStringList Posted() {
    task->postResult(ResultItem());
    QCoreApplication::sendPostedEvents(task.get());
    QStringList lines = log->lines;
    lines.removeAll("done");
    lines.removeAll("doneSent");
    return lines;
  }
  QStringList Tagged() { return Posted().filter("tagged:"); }

  QTemporaryDir files;
  QString folder;
  std::unique_ptr<FileSys> base, theirs, result;
  std::unique_ptr<TaskResolve> task;
  std::unique_ptr<SignalLog> log;
  std::unique_ptr<FakeMerge> merge;
};

TEST_F(TaskResolveTest, RunPlainlyEveryQuestionIsSkipped) {
  task->setInput("localPath", kLocal);
  task->setInput("serverFromFile", kFrom);
  task->setInput("startFromRev", "3");
  task->setInput("endFromRev", "-1");
  task->setInput("resolveStatus", "AcceptTheirs");
  task->setInput("resolveActionStatus", "AcceptTheirs");
  Announce("#3");
  EXPECT_EQ(Ask(), CMS_SKIP);
  ClientResolveA action(task.get());
  action.SetSuggest(CMS_THEIRS);
  Error e;
  EXPECT_EQ(task->Resolve(&action, 0, &e), CMS_SKIP);
  EXPECT_EQ(Tagged(), QStringList());
}

TEST_F(TaskResolveTest, TheAnnouncedFileIsTheChosenOne) {
  struct Case {
    const char* what;
    const char* fromRev;
    QString start, end, change;
    MergeStatus answer;
    const char* local;
  } cases[] = {
      {"one revision", "#3", "3", "-1", "", CMS_THEIRS, kLocal},
      {"a range", "#2,#5", "2", "5", "", CMS_THEIRS, kLocal},
      {"a range read as one", "#2,#5", "2", "-1", "", CMS_SKIP, kLocal},
      {"another revision", "#3", "2", "-1", "", CMS_SKIP, kLocal},
      {"a shelf", "@=12", "-1", "-1", "12", CMS_THEIRS, kLocal},
      {"another shelf", "@=12", "-1", "-1", "13", CMS_SKIP, kLocal},
      {"another file", "#3", "3", "-1", "", CMS_SKIP, "/ws/g"},
      {"no range given", "#3", "", "-1", "", CMS_SKIP, kLocal},
  };
  for (const Case& c : cases) {
    SetUp();
    Choose("acceptResolve", c.start, c.end);
    task->setInput("fromChange", c.change);
    task->setInput("resolveStatus", "AcceptTheirs");
    Announce(c.fromRev, c.local);
    EXPECT_EQ(Ask(), c.answer) << c.what;
    // The next announcement is of another file: the choice is gone.
    Announce("#9");
    EXPECT_EQ(Ask(), CMS_SKIP) << c.what;
  }
}

TEST_F(TaskResolveTest, ATaggedRowChoosesByTheRevisionBelowTheStart) {
  struct Case {
    const char* what;
    QString input;
    const char* row;
    MergeStatus answer;
  } cases[] = {
      {"one below", "3", "2", CMS_THEIRS},
      {"none below the first", "1", "none", CMS_THEIRS},
      {"the start itself", "3", "3", CMS_SKIP},
  };
  for (const Case& c : cases) {
    SetUp();
    Choose("acceptResolve", c.input, "4");
    task->setInput("resolveStatus", "AcceptTheirs");
    StrBufDict row;
    row.SetVar("fromFile", kFrom);
    row.SetVar("startFromRev", c.row);
    row.SetVar("endFromRev", "4");
    task->OutputStat(&row);
    EXPECT_EQ(Ask(), c.answer) << c.what;
  }
}

TEST_F(TaskResolveTest, TheCommitAnswersWithTheChosenAction) {
  struct Case {
    const char* word;
    MergeStatus detected;
    MergeStatus answer;
    const char* posted;
  } cases[] = {
      {"AcceptTheirs", CMS_MERGED, CMS_THEIRS, "tagged:resolveStatus=AcceptTheirs"},
      // An edit is what the merge finds in the result after the copy.
      {"AcceptEdit", CMS_YOURS, CMS_YOURS, "tagged:resolveStatus=AcceptYours"},
      {"Bogus", CMS_MERGED, CMS_SKIP, "tagged:resolveStatus=AcceptNone"},
  };
  for (const Case& c : cases) {
    SetUp();
    Choose("acceptResolve", "3", "-1");
    task->setInput("resolveStatus", c.word);
    merge->detected = c.detected;
    Announce("#3");
    EXPECT_EQ(Ask(), c.answer) << c.word;
    EXPECT_EQ(Tagged(), QStringList({c.posted})) << c.word;
  }
}

TEST_F(TaskResolveTest, AnEditedResultIsCopiedBackOnlyFromThePrivateFolder) {
  QTemporaryDir outside;
  const QString mine = folder + "/edited-" + QString::number(getpid());
  const QString link = folder + "/edited-link";
  QFile::remove(mine);
  QFile::remove(link);
  {
    QFile f(mine);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("edited\n");
  }
  const QString away = outside.filePath("edited");
  QFile(mine).copy(away);
  ASSERT_TRUE(QFile::link(mine, link));
  struct Case {
    QString edited;
    MergeStatus answer;
    QByteArray result;
  } cases[] = {
      {mine, CMS_MERGED, "edited\n"},
      {away, CMS_SKIP, "merged\n"},
      {link, CMS_SKIP, "merged\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    Choose("acceptResolve", "3", "-1");
    task->setInput("resolveStatus", "AcceptEdit");
    task->setInput("resultFile", c.edited);
    Announce("#3");
    EXPECT_EQ(Ask(), c.answer) << Str(c.edited);
    EXPECT_EQ(Read(files.filePath("result")), c.result) << Str(c.edited);
  }
  QFile::remove(mine);
  QFile::remove(link);
}

TEST_F(TaskResolveTest, APreviewCopiesTheFilesAndCountsTheChunks) {
  const QString b = folder + "/p-base", t = folder + "/p-theirs", r = folder + "/p-result";
  for (const QString& p : {b, t, r}) QFile::remove(p);
  Choose("startResolve", "3", "-1");
  task->setInput("baseFile", b);
  task->setInput("theirFile", t);
  task->setInput("resultFile", r);
  Announce("#3");
  EXPECT_EQ(Ask(), CMS_SKIP);
  EXPECT_EQ(Tagged(), QStringList({"tagged:baseChunks=3,conflictChunks=4,recommendedAction=4,"
                                   "theirChunks=2,yourChunks=1"}));
  EXPECT_EQ(Read(b), "base\n");
  EXPECT_EQ(Read(t), "theirs\n");
  EXPECT_EQ(Read(r), "merged\n");
  EXPECT_EQ(QFile(b).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  for (const QString& p : {b, t, r}) QFile::remove(p);
}

TEST_F(TaskResolveTest, APreviewWritesNothingUnlessEveryCopyIsNewAndPrivate) {
  QTemporaryDir outside;
  const QString target = outside.filePath("target");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  const QString link = folder + "/p-link";
  const QString existing = folder + "/p-existing";
  QFile::remove(link);
  QFile::remove(existing);
  ASSERT_TRUE(QFile::link(target, link));
  {
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  const QString t = folder + "/p2-theirs", r = folder + "/p2-result";
  struct Case {
    const char* what;
    QString base;
  } cases[] = {
      {"outside the folder", outside.filePath("base")},
      {"a link", link},
      {"an existing file", existing},
      {"a way out through ..", folder + "/../base"},
      {"a relative path", "base"},
  };
  for (const Case& c : cases) {
    SetUp();
    QFile::remove(t);
    QFile::remove(r);
    Choose("startResolve", "3", "-1");
    task->setInput("baseFile", c.base);
    task->setInput("theirFile", t);
    task->setInput("resultFile", r);
    Announce("#3");
    EXPECT_EQ(Ask(), CMS_SKIP) << c.what;
    const QStringList lines = Posted();
    EXPECT_EQ(lines.filter("tagged:"), QStringList()) << c.what;
    EXPECT_EQ(lines.filter("not written").size(), 1) << c.what << Str(lines.join("|"));
    EXPECT_FALSE(QFileInfo::exists(t)) << c.what;
    EXPECT_FALSE(QFileInfo::exists(r)) << c.what;
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("base"))) << c.what;
    EXPECT_EQ(Read(target), "keep") << c.what;
    EXPECT_EQ(Read(existing), "keep") << c.what;
  }
  QFile::remove(link);
  QFile::remove(existing);
}

TEST_F(TaskResolveTest, AWarningBeforeTheAnnouncementSkipsBothPasses) {
  for (const char* pass : {"startResolve", "acceptResolve"}) {
    SetUp();
    Choose(pass, "3", "-1");
    task->setInput("resolveStatus", "AcceptTheirs");
    task->setInput("baseFile", folder + "/w-base");
    task->setInput("theirFile", folder + "/w-theirs");
    task->setInput("resultFile", folder + "/w-result");
    Error warning = MakeError(MsgQXQt::DiffMissingFile, "x");
    task->Message(&warning);
    Announce("#3");
    EXPECT_EQ(Ask(), CMS_SKIP) << pass;
    EXPECT_EQ(Tagged(), QStringList()) << pass;
    EXPECT_FALSE(QFileInfo::exists(folder + "/w-base")) << pass;
  }
}

TEST_F(TaskResolveTest, AnActionResolveIsPreviewedAndCommitted) {
  ClientResolveA action(task.get());
  action.GetType().Set(MsgDm::ResolveFiletype);
  action.GetTheirAction().Set(MsgDm::ResolveFiletypeAction) << "binary";
  action.GetYoursAction().Set(MsgDm::ResolveFiletypeAction) << "text";
  action.SetSuggest(CMS_THEIRS);
  Error e;

  Choose("startResolve", "3", "-1");
  Announce("#3");
  EXPECT_EQ(task->Resolve(&action, 0, &e), CMS_SKIP);
  const QStringList preview = Tagged();
  ASSERT_EQ(preview.size(), 1);
  EXPECT_TRUE(preview[0].contains("resolveActionPreview=,")) << Str(preview[0]);
  EXPECT_TRUE(preview[0].contains("recommendedAction=4")) << Str(preview[0]);
  EXPECT_TRUE(preview[0].contains("theirAction=" + Op::Message(&action.GetTheirAction(),
                                                                StringTranslator(true)).formatted()))
      << Str(preview[0]);

  SetUp();
  ClientResolveA again(task.get());
  Choose("acceptResolve", "3", "-1");
  task->setInput("resolveActionStatus", "AcceptYours");
  Announce("#3");
  EXPECT_EQ(task->Resolve(&again, 0, &e), CMS_YOURS);
}

}  // namespace
