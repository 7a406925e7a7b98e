// The verification of a diff's sides and the questions of a file pair:
// how the sides' answers merge into the diff's status and type, the prints
// of depot sides, identical files, the merge tool's character set, and a
// file pair of two workspace files.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;
using namespace Obj::Diff;

// Feeds a DiffAgent sides whose answers are already filled in and checks how it merges them,
// prints them and compares them. Sides builds such queries with a chosen type and status code, and
// revisions of a chosen file type; the context counts the agent's callbacks. A test puts the
// queries into mQueries first, because the agent's methods look there for the sides. Results are
// then read from the agent's status, the callback counts and the commands recorded by the store.
class RecordingContext : public DiffContext {
 public:
  void verificationDone() override { ++verified; }
  void printsReady() override { ++prints; }
  void done() override { ++dones; }
  int verified = 0, prints = 0, dones = 0;
};

struct Sides {
  // Sets no diff type and no status code; tests that depend on them set them first.
  Sides() : store(true, 32, false), agent(new DiffAgent(store.stash.get())) { agent->mContext = &context; }
  // Makes a side as it looks after its verification: the given type and code are the answer the
  // agent will merge. A local side gets a local path, a depot side a depot path.
  Ptr<Obj::DiffQuery> side(const QString& path, bool local, DiffType type, StatusCode code) {
    Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(store.stash.get()));
    q->setPath(path);
    if (local) {
      q->setLocalPath(path);
      q->setMatchesLocal(true);
    } else {
      q->setDepotPath(path);
      // The limit shows up in the status hint: a depot side is reported as //depot/x#head, a local
      // one as plain /ws/a.
      q->mLimit = Op::FileSpecLimit(Op::HeadLimit, QString(), Op::OperatorNone);
    }
    q->mStatus.setDiffType(type);
    q->mStatus.setStatusCode(code);
    return q;
  }
  // A revision filled from a made-up listing record. The type string is the part that matters
  // here, as it decides about binary sides and the character set.
  Ptr<Obj::FileRevision> revision(const QString& path, const char* type) {
    Ptr<Obj::FileRevision> r = store.stash->createFileRevision(path, "1");
    Op::Fstat f;
    f.depotPath = path;
    f.headRevision = 1;
    f.headAction = Op::FileAction_Edit;
    f.headChange = 1;
    f.headType = Op::VostrellFiletype(QString::fromLatin1(type));
    r->update(f);
    return r;
  }
  FormStore store;
  RecordingContext context;
  // Comes after the store and the context so that it is destroyed before them; it holds pointers
  // to both.
  std::unique_ptr<DiffAgent> agent;
};

TEST(DiffVerifyTest, TheSidesAnswersMergeIntoTheDiffStatus) {
  const struct {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing. The queries are made
    // inside the loop because they need the stash of that case's own Sides.
    QVector<Ptr<Obj::DiffQuery>> (*make)(Sides&);
    StatusCode code;
    const char* hint;
    DiffType type;
  } cases[] = {
      {"a later failure replaces an earlier one",
       [](Sides& s) {
         // Two sides fail with different codes. The answers are merged in order, so the deleted
         // //depot/y replaces the earlier error of //depot/x, in the code and in the hint.
         return QVector<Ptr<Obj::DiffQuery>>{s.side("/ws/a", true, FOLDER, ERROR_NONE),
                                             s.side("//depot/x", false, FOLDER, ERROR_PATH_NOT_ON_SERVER),
                                             s.side("//depot/y", false, FOLDER, ERROR_DELETED)};
       },
       ERROR_DELETED, "//depot/y#head", FOLDER},
      {"the second side fails",
       [](Sides& s) {
         return QVector<Ptr<Obj::DiffQuery>>{s.side("/ws/a", true, FOLDER, ERROR_NONE),
                                             s.side("//depot/x", false, FOLDER, ERROR_PATH_NOT_ON_SERVER)};
       },
       ERROR_PATH_NOT_ON_SERVER, "//depot/x#head", FOLDER},
      {"two folders of either syntax",
       [](Sides& s) {
         // Both sides report a syntax mismatch and both are depot folders, so they fit each other:
         // the error is cleared and the diff stays a folder diff.
         return QVector<Ptr<Obj::DiffQuery>>{s.side("//depot/a", false, FOLDER, ERROR_DIR_PATH_SYNTAX_MISMATCH),
                                             s.side("//depot/b", false, FOLDER, ERROR_DIR_PATH_SYNTAX_MISMATCH)};
       },
       ERROR_NONE, "//depot/a#head", FOLDER},
      {"a workspace folder against another depot path",
       [](Sides& s) {
         // The same two answers, but one side is local. Here the mismatch is real: an error
         // remains, the hint names the first side and the type becomes UNKNOWN.
         return QVector<Ptr<Obj::DiffQuery>>{s.side("/ws/a", true, FOLDER, ERROR_DIR_PATH_SYNTAX_MISMATCH),
                                             s.side("//depot/b", false, FOLDER, ERROR_DIR_PATH_SYNTAX_MISMATCH)};
       },
       StatusCode(14), "/ws/a", UNKNOWN},
      {"a folder and a file",
       [](Sides& s) {
         // No side has failed on its own; the error arises from comparing their types. The diff
         // keeps the type of the first side.
         return QVector<Ptr<Obj::DiffQuery>>{s.side("//depot/a", false, FOLDER, ERROR_NONE),
                                             s.side("//depot/b.c", false, Obj::Diff::FILE, ERROR_NONE)};
       },
       ERROR_DIFF_TYPES_DO_NOT_MATCH, "", FOLDER},
  };
  for (const auto& c : cases) {
    Sides s;
    const QVector<Ptr<Obj::DiffQuery>> sides = c.make(s);
    for (const Ptr<Obj::DiffQuery>& q : sides) s.agent->mQueries << Ptr<Obj::Object>(q);
    s.agent->mStatus.setStatusCode(ERROR_NONE);
    for (const Ptr<Obj::DiffQuery>& q : sides) {
      // Checked before each answer is handed in: the context must not hear of the verification
      // while a side is still outstanding.
      EXPECT_EQ(s.context.verified, 0) << c.what;
      s.agent->queryVerificationDone(q.get());
    }
    EXPECT_EQ(s.context.verified, 1) << c.what;
    EXPECT_EQ(s.agent->status()->statusCode(), c.code) << c.what;
    EXPECT_EQ(s.agent->status()->statusHint().toStdString(), c.hint) << c.what;
    EXPECT_EQ(s.agent->status()->diffType(), c.type) << c.what;
    // The count starts over, so that a later verification of the same agent waits for its sides
    // again.
    EXPECT_EQ(s.agent->mVerifiedCount, 0) << c.what;
  }
}

TEST(DiffVerifyTest, CharacterSetsAndBinarySides) {
  // Two text sides give 0, and one side of another kind is enough to change the hint: utf16 on the
  // right gives 2, unicode on the left 1, binary on the left 3. Only the binary side enters the
  // binary list.
  const struct {
    const char* left;
    const char* right;
    int hint;
    int binaries;
  } cases[] = {{"text", "utf16", 2, 0}, {"text", "text", 0, 0}, {"binary", "text", 3, 1}, {"unicode", "text", 1, 0}};
  for (const auto& c : cases) {
    Sides s;
    Ptr<Obj::DiffQuery> a = s.side("//depot/a", false, Obj::Diff::FILE, ERROR_NONE);
    Ptr<Obj::DiffQuery> b = s.side("//depot/b", false, Obj::Diff::FILE, ERROR_NONE);
    a->mRevision = s.revision("//depot/a", c.left);
    b->mRevision = s.revision("//depot/b", c.right);
    s.agent->mQueries = {Ptr<Obj::Object>(a), Ptr<Obj::Object>(b)};
    EXPECT_EQ(s.agent->charSetHint(), c.hint) << c.left << " " << c.right;
    EXPECT_EQ(s.agent->binaryFileList().size(), c.binaries) << c.left << " " << c.right;
  }
}

TEST(DiffVerifyTest, PrintsOfTheDepotSides) {
  Sides s;
  s.agent->mQueries = {Ptr<Obj::Object>(s.side("/ws/a.c", true, Obj::Diff::FILE, ERROR_NONE)),
                       Ptr<Obj::Object>(s.side("/ws/b.c", true, Obj::Diff::FILE, ERROR_NONE))};
  // Two workspace files need no print, so printsReady() is called before requestPrints() returns
  // and the count can be checked without waiting.
  s.agent->requestPrints();
  EXPECT_EQ(s.context.prints, 1) << "nothing to print";
  EXPECT_TRUE(s.store.commands("print").isEmpty());

  Sides t;
  t.agent->mQueries = {Ptr<Obj::Object>(t.side("//depot/a.c", false, Obj::Diff::FILE, ERROR_NONE)),
                       Ptr<Obj::Object>(t.side("/ws/a.c", true, Obj::Diff::FILE, ERROR_NONE))};
  t.agent->requestPrints();
  EXPECT_EQ(t.context.prints, 0);
  // Already true while printsReady() is still to come: it tells that prints were requested, not
  // that they have arrived.
  EXPECT_TRUE(t.context.printed());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return t.context.prints == 1; }, 5000));
  // One command for two sides, since the workspace file is read from disk.
  EXPECT_EQ(t.store.commands("print").size(), 1);
  EXPECT_EQ(t.agent->mPendingPrints, 0);
}

TEST(DiffVerifyTest, IdenticalFilesAndAPairOfWorkspaceFiles) {
  QTemporaryDir tmp;
  for (const char* name : {"a", "b", "c"}) {
    QFile f(tmp.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // a and b hold the same four bytes, c holds five others.
    f.write(name[0] == 'c' ? "other" : "same");
  }
  Sides s;
  Ptr<Obj::DiffQuery> a = s.side(tmp.path() + "/a", true, Obj::Diff::FILE, ERROR_NONE);
  Ptr<Obj::DiffQuery> b = s.side(tmp.path() + "/b", true, Obj::Diff::FILE, ERROR_NONE);
  Ptr<Obj::DiffQuery> c = s.side(tmp.path() + "/c", true, Obj::Diff::FILE, ERROR_NONE);
  EXPECT_EQ(s.agent->filesIdentical(a, b), FILES_IDENTICAL);
  EXPECT_EQ(s.agent->filesIdentical(a, c), FILES_NOT_IDENTICAL);
  EXPECT_EQ(s.agent->filesIdentical(a, s.side("", true, Obj::Diff::FILE, ERROR_NONE)), ERROR_UNKNOWN);

  // The server's diff left a row differing: no file is read.
  Ptr<Obj::DiffQuery> depot = s.side("/ws/x.c", false, Obj::Diff::FILE, ERROR_NONE);
  Ptr<Obj::DiffQuery> local = s.side("/ws/x.c", true, Obj::Diff::FILE, ERROR_NONE);
  // Maps /ws/... to //depot/..., which puts /ws/x.c and //depot/x.c on the same row, x.c.
  FolderRow* top = DiffAgent::AddTopEntry(s.agent->mRootRow, 0, "//depot/...", 1, "/ws/...", true, false);
  s.agent->mStatus.setDiffType(FOLDER);
  FolderRow* row = s.agent->createEntries(0, "//depot/x.c", "1", false, top, true);
  ASSERT_TRUE(row);
  // Stands in for the result of a server diff. The test does not create /ws/x.c, so the verdict
  // below has to come from this mark.
  row->setDiffProp(0, FolderRow::CONTENT);
  EXPECT_EQ(s.agent->filesIdentical(local, depot), FILES_NOT_IDENTICAL);

  // Two workspace files: no command, the run goes on to its end.
  s.agent->mStatus.setDiffType(Obj::Diff::FILE);
  s.agent->mStatus.setStatusCode(ERROR_NONE);
  s.agent->mQueries = {Ptr<Obj::Object>(a), Ptr<Obj::Object>(c)};
  // The end is reached within the call, so done() is checked without waiting. The scope was not
  // set by the test: the agent works out LOCAL_LOCAL from the two sides.
  s.agent->startDiff();
  EXPECT_EQ(s.context.dones, 1);
  EXPECT_EQ(s.agent->mScope, LOCAL_LOCAL);
  EXPECT_TRUE(s.store.commands("diff").isEmpty());
  EXPECT_TRUE(s.store.commands("print").isEmpty());
}

}  // namespace
