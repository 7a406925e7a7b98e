// The diff engine's own comparisons: two workspace folders by size and
// digest (hidden files, the desktop metadata file, link cycles, unreadable
// files, wildcard paths), a workspace folder against depot revisions of an
// fstat listing, the top entry of a single-file diff and the files a sync
// preview would bring.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/agents/fstatrevisionagent.h"
#include "support/md5.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;
using namespace Obj::Diff;

// Drives the agent's own comparisons step by step and checks the rows, digest counts and end of
// the pair they lead to. Engine supplies a store, a counting context and an agent set up for a
// folder diff; Write() makes the files, and Find(), Top() and Diff() read the resulting row tree.
// Most tests set the scope and the pane indexes themselves, because they call the inner steps
// without the run that would set them. Where a top entry is added by hand, it comes before the
// files that are placed below it.
class RecordingContext : public DiffContext {
 public:
  void done() override { ++dones; }
  int dones = 0;
};

struct Engine {
  // The status begins as a verified folder diff without error. A test of a single file changes the
  // type afterwards.
  Engine() : store(true, 32, false), agent(new DiffAgent(store.stash.get())) {
    agent->mContext = &context;
    agent->mStatus.setDiffType(FOLDER);
    agent->mStatus.setStatusCode(ERROR_NONE);
  }
  // Marks the side as a local folder without looking at the disk, so a test may name a path that
  // was not created.
  Ptr<Obj::DiffQuery> local(const QString& path) {
    Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(store.stash.get()));
    q->setPath(path);
    q->setLocalPath(path);
    q->setMatchesLocal(true);
    q->setMatchesDirectory(true);
    q->mStatus.setDiffType(FOLDER);
    return q;
  }
  FormStore store;
  RecordingContext context;
  // Last member, hence destroyed first, while the store and context behind its pointers are still
  // alive.
  std::unique_ptr<DiffAgent> agent;
};

// Creates the parent folders first, since opening a file for writing does not. A failed ASSERT in
// here leaves just this helper: the calling test is marked as failed but goes on.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Follows the names level by level and gives null as soon as one is missing; a null start gives
// null too. An empty list returns the starting row itself.
FolderRow* Find(FolderRow* from, const QStringList& names) {
  FolderRow* row = from;
  for (const QString& n : names) {
    FolderRow* next = nullptr;
    for (SwooshRow* c : row ? row->children() : QList<SwooshRow*>())
      if (c->name == n) next = static_cast<FolderRow*>(c);
    row = next;
  }
  return row;
}

// The first entry below the root, or null when nothing was added. Find() accepts that null, so the
// two can be nested.
FolderRow* Top(DiffAgent* a) {
  return a->mRootRow->childCount() ? static_cast<FolderRow*>(a->mRootRow->children().first()) : nullptr;
}

// Reduces a pane's mask to its diff bits. A missing row, missing properties and a pane the file is
// not in give 0, which is how the tables below express "not on this side".
unsigned Diff(FolderRow* row, int pane) {
  const SwooshRow::PaneProps* p = row ? row->getPaneProps(pane) : nullptr;
  return p && (p->mask & SwooshRow::IN_PANE) ? p->mask & FolderRow::DIFF_MASK : 0;
}

TEST(DiffLocalScanTest, TwoWorkspaceFoldersBySizeAndDigest) {
  QTemporaryDir tmp;
  const QString l = tmp.path() + "/left", r = tmp.path() + "/right";
  Write(l + "/a.txt", "same bytes");
  Write(r + "/a.txt", "same bytes");
  // Both versions are 10 bytes long, so the sizes match and the digest has to find the difference.
  Write(l + "/b.txt", "left bytes");
  Write(r + "/b.txt", "rite bytes");
  Write(l + "/c.txt", "only left");
  // 5 bytes against 13: the sizes already settle this pair, and no digest is taken.
  Write(l + "/d/e.txt", "short");
  Write(r + "/d/e.txt", "a longer text");
  Write(l + "/.hidden", "h");
  Write(r + "/.hidden", "h");
  // Exists on the left alone, so it would appear as a unique file if the scan did not skip it.
  Write(l + "/.DS_Store", "x");
  Write(r + "/empty.txt", "");
  // A link to the folder's own parent, and a file that opens but cannot be read.
  ASSERT_EQ(symlink("..", QFile::encodeName(r + "/d/up").constData()), 0);
  // On Linux this target reports size 0, the same as the empty file on the right, so the pair gets
  // as far as the digest. Reading it fails, and the pair must then count as differing, not as
  // identical.
  ASSERT_EQ(symlink("/proc/self/mem", QFile::encodeName(l + "/empty.txt").constData()), 0);

  Engine e;
  DiffAgent* a = e.agent.get();
  a->mQueries = {Ptr<Obj::Object>(e.local(l)), Ptr<Obj::Object>(e.local(r))};
  a->mScope = LOCAL_LOCAL;
  a->startLocalLocal(0, a->query(0), 1, a->query(1));
  EXPECT_EQ(a->status()->statusCode(), ERROR_NONE) << a->status()->statusHint().toStdString();
  EXPECT_EQ(a->mPendingAgents, 0);
  // The comparison itself asks for the next pair when it ends. As there is none, the same call
  // also leads to done().
  EXPECT_EQ(a->startDiffCalls(), 1);
  EXPECT_EQ(e.context.dones, 1) << "the only pair has ended";
  FolderRow* top = Top(a);
  ASSERT_TRUE(top);

  const struct {
    QStringList path;
    unsigned left, right;
  } rows[] = {
      {{"a.txt"}, FolderRow::IDENTICAL, FolderRow::IDENTICAL},
      {{"b.txt"}, FolderRow::CONTENT, FolderRow::CONTENT},
      {{"c.txt"}, FolderRow::UNIQUE, 0},
      {{"d", "e.txt"}, FolderRow::CONTENT, FolderRow::CONTENT},
      {{".hidden"}, FolderRow::IDENTICAL, FolderRow::IDENTICAL},
      {{"empty.txt"}, FolderRow::CONTENT, FolderRow::CONTENT},
  };
  for (const auto& row : rows) {
    FolderRow* found = Find(top, row.path);
    ASSERT_TRUE(found) << row.path.join('/').toStdString() << "\n" << a->mRootRow->rdump(true, 0).toStdString();
    EXPECT_EQ(Diff(found, 0), row.left) << row.path.join('/').toStdString();
    EXPECT_EQ(Diff(found, 1), row.right) << row.path.join('/').toStdString();
  }
  EXPECT_FALSE(Find(top, {".DS_Store"}));
  // The link was entered once: its rows stop at the first repeat.
  FolderRow* up = Find(top, {"d", "up"});
  ASSERT_TRUE(up);
  // Below the link the right folder appears again, so "up" may hold d and its link once more, but
  // no further level.
  EXPECT_FALSE(Find(up, {"d", "up", "d"}));
  // a, b, .hidden and the unreadable pair have equal sizes; d/e.txt not.
  EXPECT_EQ(a->localDigestCount(), 8) << a->mRootRow->rdump(true, 0).toStdString();
}

TEST(DiffLocalScanTest, FilesOfOtherSizesAreComparedWithoutDigests) {
  QTemporaryDir tmp;
  const QString l = tmp.path() + "/l", r = tmp.path() + "/r";
  // File i has i + 1 bytes on the left and i + 2 on the right, so f0 has 1 and 2. The right f0 is
  // as long as the left f1, yet files are paired by name, and no pair has equal sizes.
  for (int i = 0; i < 5; ++i) {
    Write(QStringLiteral("%1/f%2").arg(l).arg(i), QByteArray(i + 1, 'x'));
    Write(QStringLiteral("%1/f%2").arg(r).arg(i), QByteArray(i + 2, 'x'));
  }
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mScope = LOCAL_LOCAL;
  // Takes the wildcard paths directly, so no queries are needed.
  ASSERT_TRUE(a->runLocalLocal(0, l + "/...", 1, r + "/..."));
  EXPECT_EQ(a->localDigestCount(), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Diff(Find(Top(a), {QStringLiteral("f%1").arg(i)}), 1), FolderRow::CONTENT);
}

TEST(DiffLocalScanTest, AWildcardPathKeepsTheRestOut) {
  QTemporaryDir tmp;
  const QString base = tmp.path() + "/ws";
  Write(base + "/in/x.c", "x");
  Write(base + "/in/deep/y.c", "y");
  Write(base + "/out/z.c", "z");
  Write(base + "/top.c", "t");
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mScope = LOCAL_LOCAL;
  // The files found are placed below this entry. Its right folder does not exist, which leaves the
  // left files unique.
  FolderRow* top = DiffAgent::AddTopEntry(a->mRootRow, 0, base + "/...", 1, tmp.path() + "/other/...", true, false);
  // The fifth argument is the folder the rows are relative to, the last one the part of it to take
  // in. in/x.c and in/deep/y.c match base/in/..., while out/z.c and top.c do not. The third
  // argument puts the files in pane 0.
  a->addLocalFiles(0, 1, 0, base + "/", base + "/in/...");
  EXPECT_TRUE(Find(top, {"in", "x.c"}));
  EXPECT_TRUE(Find(top, {"in", "deep", "y.c"}));
  EXPECT_EQ(Diff(Find(top, {"in", "x.c"}), 0), FolderRow::UNIQUE);
  EXPECT_FALSE(Find(top, {"out"}));
  EXPECT_FALSE(Find(top, {"top.c"}));
  // A folder that does not exist adds nothing.
  a->addLocalFiles(0, 1, 0, tmp.path() + "/none/", QString());
  // "in" is still the one child: neither the filtered files nor the missing folder left an empty
  // row.
  EXPECT_EQ(top->childCount(), 1);
}

TEST(DiffLocalScanTest, DepotSyntaxIsRefusedWithoutAScan) {
  Engine e;
  DiffAgent* a = e.agent.get();
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(e.store.stash.get()));
  depot->setPath("//depot/x");
  // The right side is a usable local path, so the refusal comes from the left side alone.
  a->mQueries = {Ptr<Obj::Object>(depot), Ptr<Obj::Object>(e.local("/tmp"))};
  a->startLocalLocal(0, a->query(0), 1, a->query(1));
  EXPECT_EQ(a->status()->statusCode(), ERROR_UNSUPPORTED_SCOPE);
  EXPECT_EQ(a->status()->statusHint(), "Cannot diff local folders using depot syntax.");
  // A refusal must still end the pair, otherwise the context would wait for a done() that does not
  // come.
  EXPECT_EQ(a->startDiffCalls(), 1);
  EXPECT_EQ(e.context.dones, 1);
  EXPECT_EQ(a->mRootRow->childCount(), 0);
}

QString Md5(const QByteArray& bytes) {
  MD5 md5;
  // The length is passed along, so zero bytes in the content are hashed as well.
  md5.Update(StrRef(bytes.constData(), bytes.size()));
  StrBuf out;
  md5.Final(out);
  return QString::fromLatin1(out.Text());
}

// A head revision as an fstat listing reports it. Digest and size are both derived from the given
// content, so whether it matches a local file depends on that content: "one" gives size 3 and the
// digest of same.c.
Op::Fstat Head(const QString& depot, int rev, const QByteArray& content) {
  Op::Fstat f;
  f.depotPath = depot;
  f.headRevision = rev;
  f.headAction = Op::FileAction_Edit;
  f.headChange = 3;
  f.headType = Op::VostrellFiletype(QStringLiteral("binary"));
  f.depotDigest = Md5(content);
  f.depotSize = content.size();
  return f;
}

TEST(DiffFstatTest, DepotRevisionsAgainstLocalFiles) {
  QTemporaryDir tmp;
  const QString ws = tmp.path() + "/ws";
  Write(ws + "/same.c", "one");
  // "local" and the depot's "depot" are both 5 bytes, so this pair is told apart by digest and not
  // by size.
  Write(ws + "/other.c", "local");
  Write(ws + "/local-only.c", "l");
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mScope = LOCAL_SERVER_DIFF_PATH;
  a->mServerIndex = 0;
  a->mLocalIndex = 1;
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(e.store.stash.get()));
  depot->setPath("//depot/x");
  depot->setDepotPath("//depot/x");
  depot->mLimit = Op::FileSpecLimit(Op::HeadLimit, QString(), Op::OperatorNone);
  a->mQueries = {Ptr<Obj::Object>(depot), Ptr<Obj::Object>(e.local(ws))};
  FolderRow* top = DiffAgent::AddTopEntry(a->mRootRow, 0, "//depot/x/...", 1, ws + "/...", true, false);
  // The local files come first, into pane 1. The listing then meets existing rows: it completes
  // same.c and other.c, adds depot-only.c and leaves local-only.c as the unique file it already
  // was.
  a->addLocalFiles(0, 1, 1, ws, QString());

  FakeContext::Answer answer;
  answer.fstats = {Head("//depot/x/same.c", 2, "one"), Head("//depot/x/other.c", 4, "depot"),
                   Head("//depot/x/depot-only.c", 1, "d")};
  e.store.context.script("fstat -Olp //depot/x/...#head", answer);
  a->mRunningIndex = 1;  // as the pair's start leaves it
  a->runFstat(depot.get());
  // The listing is counted as pending until it is delivered. The next pair may start when this
  // count is back at 0.
  EXPECT_EQ(a->mPendingAgents, 1);
  ASSERT_TRUE(e.store.context.deliver());
  // Waits for the request for the next pair, which comes after the listing has been merged into
  // the rows.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return a->startDiffCalls() == 1; }));
  EXPECT_EQ(e.store.commands("fstat").join('|').toStdString(), "fstat -Olp //depot/x/...#head");
  EXPECT_EQ(a->mPendingAgents, 0);
  const struct {
    const char* name;
    unsigned server, local;
    // The revision is read from the server pane, so the file that exists just locally has none.
    const char* rev;
  } rows[] = {
      {"same.c", FolderRow::IDENTICAL, FolderRow::IDENTICAL, "2"},
      {"other.c", FolderRow::CONTENT, FolderRow::CONTENT, "4"},
      {"depot-only.c", FolderRow::UNIQUE, 0, "1"},
      {"local-only.c", 0, FolderRow::UNIQUE, ""},
  };
  for (const auto& r : rows) {
    FolderRow* row = Find(top, {r.name});
    ASSERT_TRUE(row) << r.name << "\n" << a->mRootRow->rdump(true, 0).toStdString();
    EXPECT_EQ(Diff(row, 0), r.server) << r.name;
    EXPECT_EQ(Diff(row, 1), r.local) << r.name;
    EXPECT_EQ(row->getRevision(0), r.rev) << r.name;
  }
}

TEST(DiffFstatTest, AFailedListingEndsTheRun) {
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mQueries = {Ptr<Obj::Object>(e.local("/a")), Ptr<Obj::Object>(e.local("/b"))};
  // fstatDone() takes one agent off the count, so the test first enters the one it is about to
  // report.
  a->mPendingAgents = 1;
  Obj::Agent* listing = new Obj::FstatRevisionAgent(e.store.stash.get());
  // Reports failure by hand. The agent is passed by reference and stays with the test, which
  // deletes it afterwards.
  a->fstatDone(false, *listing);
  delete listing;
  EXPECT_EQ(a->mPendingAgents, 0);
  EXPECT_EQ(a->status()->statusCode(), ERROR_RUNNING_DIFF_ON_SERVER);
  EXPECT_EQ(a->status()->statusHint(), "Stopped diff.");
  // The failed pair still goes on to startDiff(), which is where the run gets its single done().
  EXPECT_EQ(a->startDiffCalls(), 1);
  EXPECT_EQ(e.context.dones, 1);
}

TEST(DiffFstatTest, SyncPreviewFilesAndTheTopOfAFileDiff) {
  Engine e;
  DiffAgent* a = e.agent.get();
  a->mScope = LOCAL_SERVER_SAME_PATH;
  a->mServerIndex = 0;
  a->mLocalIndex = 1;
  FolderRow* top = DiffAgent::AddTopEntry(a->mRootRow, 0, "//depot/a/...", 1, "/ws/a/...", true, false);
  // The preview would bring revision 3 into the workspace, so for now the file is on the server
  // side alone: unique in pane 0 and absent from pane 1.
  a->syncFileAdded("//depot/a/new.c", 3, "/ws/a/new.c");
  FolderRow* added = Find(top, {"new.c"});
  ASSERT_TRUE(added) << a->mRootRow->rdump(true, 0).toStdString();
  EXPECT_EQ(Diff(added, 0), FolderRow::UNIQUE);
  EXPECT_EQ(Diff(added, 1), 0u);
  EXPECT_EQ(added->getRevision(0), "3");

  // The single-file diff's top row, a binary depot revision against a local text file.
  QTemporaryDir tmp;
  Write(tmp.path() + "/f.txt", "plain text\n");
  // A second engine, as the first one already has a folder entry below its root and the check
  // below expects a single row.
  Engine f;
  DiffAgent* b = f.agent.get();
  // Replaces the folder type set by the constructor before the entries are built.
  b->mStatus.setDiffType(Obj::Diff::FILE);
  b->mServerIndex = 0;
  b->mLocalIndex = 1;
  Ptr<Obj::DiffQuery> depot(new Obj::DiffQuery(f.store.stash.get()));
  depot->setPath("//depot/f.bin");
  depot->mRevision = f.store.stash->createFileRevision("//depot/f.bin", "2");
  Op::Fstat rev = Head("//depot/f.bin", 2, "bytes");
  // Gives the revision its type and digest. The binary type set by Head() is what the BINARY check
  // below reads.
  depot->mRevision->update(rev);
  Ptr<Obj::DiffQuery> local(new Obj::DiffQuery(f.store.stash.get()));
  local->setPath(tmp.path() + "/f.txt");
  local->setLocalPath(tmp.path() + "/f.txt");
  local->setMatchesLocal(true);
  b->mQueries = {Ptr<Obj::Object>(depot), Ptr<Obj::Object>(local)};
  b->buildFileDiffEntries(nullptr);
  EXPECT_EQ(b->mPendingAgents, 0);
  // A file diff has no tree to fetch: building the entries finishes the run within the call.
  EXPECT_EQ(f.context.dones, 1);
  ASSERT_EQ(b->mRootRow->childCount(), 1) << b->mRootRow->rdump(true, 0).toStdString();
  FolderRow* file = Top(b);
  EXPECT_TRUE(file->getProperty(0, FolderRow::BINARY));
  // The property is kept per pane, so the binary depot side does not turn the local text file into
  // a binary one.
  EXPECT_FALSE(file->getProperty(1, FolderRow::BINARY));
  EXPECT_TRUE(file->getProperty(0, FolderRow::CONTENT));
}

}  // namespace
