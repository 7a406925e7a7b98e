// The diff engine over a test store: status messages and row model names,
// diff sides made from selected objects, scope and case rules, the view
// mapping's errors and missing forms, reset and ownership of the row tree,
// and the row tree's top entries, entries, flat entries, flattening, path
// rules, progress limit and the order of a file diff's sides.

#include "desktop/windows/diff/diffagent.h"

#include <gtest/gtest.h>

#include <memory>

#include "desktop/core/util/platform.h"
#include "desktop/obj/change.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/job.h"
#include "desktop/obj/label.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/difftypes.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;
using namespace Obj::Diff;
using namespace DiffAgentPaths;

// Records what the agent tells its owner.
class RecordingContext : public DiffContext {
 public:
  void done() override { ++dones; }
  // Keeps the texts in the order of arrival, so a test can see which updates the agent held back.
  void updateProgress(const QString& text) override { progress << text; }
  int dones = 0;
  QStringList progress;
};

// The order of the members matters. The store is built first because the agent's constructor needs
// its stash, and the agent is declared last so that it is destroyed first, while the stash and the
// context it points to still exist.
struct Fixture {
  Fixture() : agent(new DiffAgent(store.stash.get())) { agent->mContext = &context; }
  Obj::Stash* stash() { return store.stash.get(); }
  FormStore store;
  RecordingContext context;
  std::unique_ptr<DiffAgent> agent;
};

// Builds a revision from a path with its number attached: for "//depot/x.c#3" the part after '#'
// gives rev0 = "3". The tag names end in 0 to match the index passed to update. The action makes a
// revision count as deleted, and the time is there for the test that orders two revisions.
Ptr<Obj::FileRevision> Revision(Obj::Stash* stash, const char* path, const char* action, const char* time) {
  Ptr<Obj::FileRevision> r(new Obj::FileRevision(stash, QString::fromLatin1(path)));
  Op::TagDict record;
  record.insert("rev0", QString(path).section('#', 1));
  record.insert("change0", "4");
  record.insert("action0", action);
  record.insert("time0", time);
  record.insert("user0", "u");
  record.insert("client0", "c");
  record.insert("desc0", "d");
  record.insert("type0", "text");
  r->update(record, 0);
  return r;
}

TEST(DiffMessagesTest, StatusCodesAndModelNames) {
  EXPECT_EQ(DiffContext::GetStatusString(FILES_IDENTICAL, "a", "b"),
            "The following two files are identical:\n\na\nb");
  // Both names are needed for the long text; if either one is empty, the short sentence is used.
  EXPECT_EQ(DiffContext::GetStatusString(FILES_IDENTICAL, "", "b"), "The files are identical.");
  EXPECT_EQ(DiffContext::GetStatusString(FILES_IDENTICAL, "a", ""), "The files are identical.");
  // Zero, the values from 21 to 24 and the far value 99 have no text of their own and fall back to
  // the general message.
  for (int code : {0, 21, 22, 23, 24, 99})
    EXPECT_EQ(DiffContext::GetStatusString(StatusCode(code), "", ""), "Encountered an unknown error.") << code;
  EXPECT_EQ(DiffContext::GetStatusString(ERROR_ROOT_NOT_SUPPORTED, "", ""),
            "A folder diff cannot be performed on the root directory.\n"
            "Limit the scope to a specific depot or directory.");
  EXPECT_EQ(DiffContext::GetStatusString(ERROR_INVALID_CLIENT, "", ""),
            "The workspace must be valid to run this diff.");
  EXPECT_EQ(DiffContext::GetStatusString(StatusCode(14), "", ""),
            "Current workspace view does not map path between server and local disk.");

  const struct {
    int value;
    const char* name;
    bool flat;
  } models[] = {{0, "0 TreeModel", false}, {1, "1 FlatModel", true},   {2, "2 AddModel", true},
                {3, "3 EditDeleteModel", true}, {4, "4 (unknown)", true}, {-1, "-1 (unknown)", true}};
  // Value 0 alone is a tree. Numbers outside the named models, negative ones included, are
  // labelled unknown and count as flat.
  for (const auto& m : models) {
    EXPECT_EQ(DiffTypes::DataModelTypeToString(DiffTypes::DataModelType(m.value)), m.name);
    EXPECT_EQ(DiffTypes::IsFlat(DiffTypes::DataModelType(m.value)), m.flat) << m.value;
  }
}

TEST(DiffAgentTest, SidesFromSelectedObjects) {
  Fixture f;
  Obj::Stash* s = f.stash();
  Ptr<Obj::File> moved = s->createFile("//depot/moved.c");
  // These states steer the cases below. A file opened by a move counts as local. One with a head
  // revision but no have revision is compared at #head even under the local limit. One deleted at
  // head gives no side at all.
  moved->state()->openAction = Op::FileAction_MoveAdd;
  Ptr<Obj::File> plain = s->createFile("//depot/plain.c");
  plain->state()->headRevision = 2;
  Ptr<Obj::File> gone = s->createFile("//depot/gone.c");
  gone->state()->headAction = Op::FileAction_Delete;
  Ptr<Obj::Object> change(new Obj::Change(s, "12"));
  Ptr<Obj::Object> dir(new Obj::Directory(s, "//depot/a/..."));

  // Each case gives the object, the selection beside it and the limit asked for, then the query
  // expected from them. A null path means that no query may come back and that code and hint must
  // tell why.
  const struct {
    const char* what;
    Ptr<Obj::Object> object;
    Ptr<Obj::Object> selected;
    Op::LimitType limit;
    const char* path;  // null: no query
    const char* limitText;
    bool local, dirs;
    StatusCode code;
    const char* hint;
  } cases[] = {
      {"changelist, file selected", change, Ptr<Obj::Object>(plain), Op::LocalLimit, nullptr, "", false, false,
       ERROR_CANNOT_CREATE_QUERY, "There is no selected directory."},
      {"changelist, nothing selected", change, {}, Op::LocalLimit, nullptr, "", false, false,
       ERROR_CANNOT_CREATE_QUERY, "There is no selected directory."},
      {"changelist, folder selected", change, dir, Op::LocalLimit, "//depot/a/", "@12", false, true,
       ERROR_DID_NOT_RUN_VERIFICATION, ""},
      {"folder, local", Ptr<Obj::Object>(new Obj::Directory(s, "//depot/b")), {}, Op::LocalLimit, "//depot/b", "",
       true, true, ERROR_DID_NOT_RUN_VERIFICATION, ""},
      {"folder, head", Ptr<Obj::Object>(new Obj::Directory(s, "//depot/b")), {}, Op::HeadLimit, "//depot/b", "#head",
       false, true, ERROR_DID_NOT_RUN_VERIFICATION, ""},
      {"moved file", Ptr<Obj::Object>(moved), {}, Op::LocalLimit, "//depot/moved.c", "", true, false,
       ERROR_DID_NOT_RUN_VERIFICATION, ""},
      {"unopened file without have", Ptr<Obj::Object>(plain), {}, Op::LocalLimit, "//depot/plain.c", "#head", false,
       false, ERROR_DID_NOT_RUN_VERIFICATION, ""},
      {"unmapped, deleted at head", Ptr<Obj::Object>(gone), {}, Op::LocalLimit, nullptr, "", false, false,
       ERROR_DELETED, "//depot/gone.c"},
      {"revision deleted there", Ptr<Obj::Object>(Revision(s, "//depot/x.c#3", "delete", "100")), {},
       Op::LocalLimit, nullptr, "", false, false, ERROR_DELETED, "//depot/x.c#3"},
      {"revision", Ptr<Obj::Object>(Revision(s, "//depot/x.c#2", "edit", "100")), {}, Op::LocalLimit,
       "//depot/x.c", "#2", false, false, ERROR_DID_NOT_RUN_VERIFICATION, ""},
      {"shelved file", Ptr<Obj::Object>(s->createShelveFile("//depot/s.c", "12")), {}, Op::LocalLimit,
       "//depot/s.c", "@=12", false, false, ERROR_DID_NOT_RUN_VERIFICATION, ""},
      {"local file", Ptr<Obj::Object>(s->createFile("/ws/l.c")), {}, Op::LocalLimit, "/ws/l.c", "", true, false,
       ERROR_DID_NOT_RUN_VERIFICATION, ""},
      {"label", Ptr<Obj::Object>(new Obj::Label(s, "l")), {}, Op::LocalLimit, nullptr, "", false, false,
       ERROR_CANNOT_CREATE_QUERY, "Cannot create query from an unknown object"},
  };
  for (const auto& c : cases) {
    // The status is put back before each case. A case that succeeds must leave
    // ERROR_DID_NOT_RUN_VERIFICATION as it was, which shows that making a side writes a status
    // just for failures.
    f.agent->mStatus = Obj::DiffStatus();
    f.agent->mStatus.setStatusCode(ERROR_DID_NOT_RUN_VERIFICATION);
    // The selection matters for a changelist, which has no path of its own. With //depot/a/...
    // selected, change 12 becomes path //depot/a/ with limit @12; with a file or nothing selected
    // it cannot become a side.
    f.agent->mSelectedObject = c.selected;
    Ptr<Obj::DiffQuery> q = f.agent->createDiffQuery(c.object, c.limit);
    EXPECT_EQ(f.agent->status()->statusCode(), c.code) << c.what;
    EXPECT_EQ(f.agent->status()->statusHint(), c.hint) << c.what;
    if (!c.path) {
      EXPECT_FALSE(q) << c.what;
      continue;
    }
    ASSERT_TRUE(q) << c.what;
    // Path and limit are held apart in the query, so "//depot/x.c#2" is expected as //depot/x.c
    // with limit #2, and the shelved file as its path with @=12.
    EXPECT_EQ(q->mPath.qxEscaped(), c.path) << c.what;
    EXPECT_EQ(q->mLimit.toString(), c.limitText) << c.what;
    EXPECT_EQ(q->matchesLocal(), c.local) << c.what;
    EXPECT_EQ(q->matchesDirectories(), c.dirs) << c.what;
  }

  // One object that cannot become a side empties the whole list.
  for (Ptr<Obj::Object> odd : {Ptr<Obj::Object>(new Obj::Client(s, "ws")), Ptr<Obj::Object>(new Obj::Job(s, "j")),
                               Ptr<Obj::Object>(new Obj::Label(s, "l"))}) {
    // The status is cleared first, so the error read below must come from this call.
    f.agent->mStatus.setStatusCode(ERROR_NONE);
    // The plain file comes first and could be converted, yet it is dropped together with the odd
    // object, so a caller gets both sides or none.
    EXPECT_TRUE(f.agent->createQueryList({Ptr<Obj::Object>(plain), odd}).isEmpty());
    EXPECT_EQ(f.agent->status()->statusCode(), ERROR_CANNOT_CREATE_QUERY);
    EXPECT_EQ(f.agent->status()->statusHint(), "Cannot create query from an unknown object");
  }
  const QVector<Ptr<Obj::Object>> pair = f.agent->createQueryList({Ptr<Obj::Object>(plain), Ptr<Obj::Object>(moved)});
  ASSERT_EQ(pair.size(), 2);
  // The list holds plain objects, and the cast relies on createQueryList filling it with DiffQuery
  // elements.
  auto* first = static_cast<Obj::DiffQuery*>(pair[0].get());
  auto* second = static_cast<Obj::DiffQuery*>(pair[1].get());
  // Each side links to its partner by position: the first fills mSecondQuery, the second fills
  // mFirstQuery. The slot for a side's own position stays null.
  EXPECT_EQ(first->mSecondQuery, second);
  EXPECT_EQ(second->mFirstQuery, first);
  EXPECT_EQ(first->mFirstQuery, nullptr);
  EXPECT_EQ(second->mSecondQuery, nullptr);
}

TEST(DiffAgentTest, ScopesCaseRulesAndLocalDepot) {
  // With both kinds of side in play, or an unknown scope, the comparison is case sensitive as soon
  // as one of the two is. The loops go through the four combinations of server and local.
  const DiffScope others[] = {UNKNOWN_SCOPE, LOCAL_SERVER_SAME_PATH, LOCAL_SERVER_DIFF_PATH};
  for (bool server : {false, true}) {
    for (bool local : {false, true}) {
      EXPECT_EQ(DiffAgent::IsCaseSensitive(LOCAL_LOCAL, server, local), local);
      EXPECT_EQ(DiffAgent::IsCaseSensitive(SERVER_SERVER, server, local), server);
      EXPECT_EQ(DiffAgent::IsCaseSensitive(SERVER_SERVER_MAPPED, server, local), server);
      for (DiffScope s : others) EXPECT_EQ(DiffAgent::IsCaseSensitive(s, server, local), server || local);
    }
  }

  Fixture f;
  f.agent->mScope = SERVER_SERVER;
  EXPECT_TRUE(f.agent->isCaseSensitive());
  // This switch overrides the scope: once it is off, each scope tried below compares without case.
  f.agent->mPermitCaseSensitive = false;
  for (DiffScope s : {LOCAL_LOCAL, LOCAL_SERVER_SAME_PATH, SERVER_SERVER, SERVER_SERVER_MAPPED}) {
    f.agent->mScope = s;
    EXPECT_FALSE(f.agent->isCaseSensitive()) << s;
  }
  f.agent->mPermitCaseSensitive = true;
  // A platform whose local files fold case.
  Platform::SetIDForTesting(2);
  // Two local sides follow the platform and fold case. With a server side in the scope the result
  // is still case sensitive, because the test store's server is.
  f.agent->mScope = LOCAL_LOCAL;
  EXPECT_FALSE(f.agent->isCaseSensitive());
  f.agent->mScope = LOCAL_SERVER_DIFF_PATH;
  EXPECT_TRUE(f.agent->isCaseSensitive());
  // The platform ID is shared by the whole process, so it has to be put back before other tests
  // run.
  Platform::ResetIDForTesting();

  // A scope needs two sides, so neither an empty list nor a single query gives one.
  EXPECT_EQ(f.agent->calcDiffScope(), UNKNOWN_SCOPE);
  f.agent->mQueries = f.agent->createQueryList({Ptr<Obj::Object>(f.stash()->createFile("/ws/a.c"))});
  EXPECT_EQ(f.agent->calcDiffScope(), UNKNOWN_SCOPE);
  // An index past the end or below zero gives null, so callers can ask without checking the size
  // first.
  EXPECT_FALSE(f.agent->query(5));
  EXPECT_FALSE(f.agent->query(-1));
  // This appends the file itself and not a query made from it. CalcLocalDepot keeps its place in
  // the list as LD_UNKNOWN, while queryList leaves it out and returns one entry.
  f.agent->mQueries << Ptr<Obj::Object>(f.stash()->createFile("//depot/a.c"));
  EXPECT_EQ(DiffAgent::CalcLocalDepot(f.agent->mQueries),
            QVector<DiffAgent::LocalDepot>({DiffAgent::LD_LOCAL, DiffAgent::LD_UNKNOWN}));
  EXPECT_EQ(f.agent->queryList().size(), 1);

  f.agent->mQueries.clear();
  f.agent->mBranch = Ptr<Obj::Branch>(new Obj::Branch(f.stash(), "b"));
  // With a branch set and no queries, both sides count as depot sides.
  EXPECT_EQ(f.agent->calcLocalDepot(), QVector<DiffAgent::LocalDepot>({DiffAgent::LD_DEPOT, DiffAgent::LD_DEPOT}));
  const QVector<Ptr<Obj::Object>> sides = f.agent->createBranchQueryList(f.agent->mBranch);
  ASSERT_EQ(sides.size(), 2);
  for (const Ptr<Obj::Object>& o : sides) {
    ASSERT_TRUE(o);
    // The branch has no view here, and each side falls back to the depot root.
    EXPECT_EQ(static_cast<Obj::DiffQuery*>(o.get())->mPath.qxEscaped(), "//");
  }
}

TEST(DiffAgentTest, MappingErrorsMissingFormsAndReset) {
  {
    Fixture f;
    // The test plays the part of the mapping run: it takes a blank table from the agent, stores it
    // as the current one and emits the signals by hand, so no server is needed.
    MapEntryTable* table = f.agent->createBlankMapTable();
    f.agent->mMapEntryTable = table;
    table->emitError("e1");
    table->emitError("e2");
    // Errors are collected until the table reports its end and then joined, one per line, under a
    // fixed first line. The owner gets one done and the diff step is not reached.
    table->emitDone(table);
    EXPECT_EQ(f.agent->status()->statusCode(), ERROR_UNKNOWN);
    EXPECT_EQ(f.agent->status()->statusHint(), "Cannot build the workspace mapping from the workspace view.\ne1\ne2");
    EXPECT_EQ(f.context.dones, 1);
    EXPECT_EQ(f.agent->startDiffCalls(), 0);
    table->emitDone(table);  // disconnected after the first
    EXPECT_EQ(f.context.dones, 1);
  }
  {
    Fixture f;
    MapEntryTable* table = f.agent->createBlankMapTable();
    f.agent->mMapEntryTable = table;
    // The flag must be on the table before the end is emitted, because the agent takes it over
    // into mHasEmbeddedWilds at that point. Without errors the end leads to one startDiffCalls.
    table->setEmbeddedWilds(true);
    table->emitDone(table);
    EXPECT_EQ(f.agent->startDiffCalls(), 1);
    EXPECT_TRUE(f.agent->mHasEmbeddedWilds);
  }
  {
    Fixture f;  // the test store has no workspace
    // A nonzero index shows that the failure path also sets the running index back to 0 and still
    // tells the owner that the run is over.
    f.agent->mRunningIndex = 3;
    f.agent->getClientMapTable();
    EXPECT_EQ(f.agent->status()->statusCode(), ERROR_INVALID_CLIENT);
    EXPECT_EQ(f.agent->mRunningIndex, 0);
    EXPECT_EQ(f.context.dones, 1);
    // This failure replaces the hint of the one before it and reports a second done. Neither
    // attempt leaves a table behind.
    f.agent->getBranchMapTable();
    EXPECT_EQ(f.agent->status()->statusHint(), "Missing branch specification.");
    EXPECT_EQ(f.context.dones, 2);
    EXPECT_FALSE(f.agent->mapEntryTable());
  }
  {
    Fixture f;
    f.agent->mQueries = f.agent->createQueryList({Ptr<Obj::Object>(f.stash()->createFile("/ws/a.c"))});
    Ptr<Obj::Object> selected(new Obj::Directory(f.stash(), "//depot/a"));
    f.agent->mSelectedObject = selected;
    FolderRow* oldRoot = f.agent->mRootRow;
    // Clearing the flag stands for a window that took the tree. The reset must then make a new
    // root without deleting the old one, which the test frees itself below.
    f.agent->mOwnsRootRow = false;
    f.agent->mScope = LOCAL_LOCAL;
    f.agent->mPendingAgents = 2;
    // A restart keeps what the user chose, the queries and the selected object, and the link to
    // the owner. What the run worked out, the scope and the number of pending agents, goes back to
    // its start value.
    f.agent->reset(DiffAgent::RESET_RESTART);
    EXPECT_EQ(f.agent->mQueries.size(), 1);
    EXPECT_EQ(f.agent->mSelectedObject, selected);
    EXPECT_EQ(f.agent->mScope, UNKNOWN_SCOPE);
    EXPECT_EQ(f.agent->mPendingAgents, 0);
    EXPECT_EQ(f.agent->mContext, &f.context);
    ASSERT_TRUE(f.agent->mRootRow);
    EXPECT_NE(f.agent->mRootRow, oldRoot);
    delete oldRoot;  // the window's

    // A tree a window took outlives the agent; the rest goes with it.
    FolderRow* kept = f.agent->mRootRow;
    DiffAgent::AddTopEntry(kept, 0, "/ws", 1, "//depot", true, false);
    // This table is still the agent's when the agent is destroyed, so it covers the part that goes
    // with it.
    f.agent->mMapEntryTable = f.agent->createBlankMapTable();
    // This is the reset of the unique_ptr and destroys the agent; it is not DiffAgent::reset. The
    // ownership flag was cleared above and is not set again, so the row tree must still be
    // readable afterwards, and the test deletes it.
    f.agent.reset();
    EXPECT_EQ(kept->childCount(), 1);
    delete kept;
  }
}

TEST(DiffRowTreeTest, PathRules) {
  const struct {
    const char* in;
    const char* prefix;
  } prefixes[] = {{"//depot/main/...", "//depot/main/"}, {"//depot/%%1/x/*.c", "//depot/"},
                  {"//depot/a/b.c", "//depot/a/b.c"},   {"//depot/a/*/b", "//depot/a/"},
                  {"//depot/a/%%1.c", "//depot/a/"}};
  for (const auto& p : prefixes) EXPECT_EQ(wildcardPrefix(p.in), p.prefix) << p.in;

  const struct {
    const char* in;
    const char* full;
    const char* prefix;
    bool wild;
  } splits[] = {{"//depot/a/%%1.c", "//depot/a/*.c", "//depot/a/", true},
                {"//depot/a/b.c", "//depot/a/b.c", "//depot/a/b.c", false},
                {"//depot/a/...", "//depot/a/...", "//depot/a/", true}};
  for (const auto& s : splits) {
    QString full, prefix;
    // The flag starts as the opposite of the expected value, so a call that leaves it unset fails
    // the check.
    bool wild = !s.wild;
    splitWildcardPath(s.in, &full, &prefix, &wild);
    EXPECT_EQ(full, s.full) << s.in;
    EXPECT_EQ(prefix, s.prefix) << s.in;
    EXPECT_EQ(wild, s.wild) << s.in;
  }

  const struct {
    const char* in;
    const char* out;
  } drives[] = {{"C:/ws", "c:/ws"}, {"c:/ws", "c:/ws"}, {"/ws", "/ws"}, {"C", "C"}, {"", ""}};
  // A letter is lowered only when it stands as a drive before a colon: "C:/ws" becomes "c:/ws",
  // but a lone "C" stays. The empty string comes back empty.
  for (const auto& d : drives) EXPECT_EQ(lowerDriveLetter(d.in), d.out) << d.in;

  const struct {
    const char* prefix;
    const char* path;
    const char* out;
  } cases[] = {{"/Users/Me/ws", "/users/me/ws/a.c", "/Users/Me/ws/a.c"},
               {"/Users/Me/ws", "/Users/Me/ws/a.c", "/Users/Me/ws/a.c"},
               {"/Users/Me/ws", "/other/a.c", "/other/a.c"},
               {"/Users/Me/ws", "/us", "/us"}};
  // The comparison ignores case and the result takes the spelling of the prefix, so
  // "/users/me/ws/a.c" becomes "/Users/Me/ws/a.c" and the rest of the path is kept. A path outside
  // the prefix, or shorter than it such as "/us", is returned unchanged.
  for (const auto& c : cases) EXPECT_EQ(DiffAgent::FixPrefixCase(c.prefix, c.path), c.out) << c.path;

  const struct {
    const char* in;
    const char* out;
  } recursive[] = {{"//depot/a/...", "//depot/a/..."}, {"", "//..."}, {"//depot/a/", "//depot/a/..."},
                   {"//depot/a", "//depot/a/..."}};
  // A missing slash is added and an existing one is not doubled. A path that already ends in "..."
  // stays the same, and an empty one stands for the whole depot, "//...".
  for (const auto& r : recursive) EXPECT_EQ(RecursivePath(r.in), r.out) << r.in;
  EXPECT_TRUE(IsDepotSyntax("//depot"));
  EXPECT_FALSE(IsDepotSyntax("/ws"));
}

TEST(DiffRowTreeTest, TopEntriesEntriesAndOrphans) {
  Fixture f;
  FolderRow* root = f.agent->mRootRow;
  // Without a parent nothing is created and null comes back.
  EXPECT_EQ(DiffAgent::AddTopEntry(nullptr, 0, "/ws", 1, "//depot", true, false), nullptr);
  FolderRow* top = DiffAgent::AddTopEntry(root, 0, "/ws/src", 1, "//depot/src", true, false);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->getFullPath(1), "//depot/src");
  EXPECT_EQ(top->getFullPath(0), "/ws/src");
  EXPECT_TRUE(top->getProperty(1, FolderRow::IDENTICAL)) << "the depot side is side A";
  EXPECT_FALSE(top->getProperty(0, FolderRow::IDENTICAL));
  EXPECT_TRUE(top->inPane(0));
  EXPECT_TRUE(top->inPane(1));
  EXPECT_TRUE(top->getProperty(FolderRow::TOP_MAP | FolderRow::INCLUDED));
  // Adding the same pair of paths again returns the row that is already there, so repeating a
  // mapping line makes no second top entry.
  EXPECT_EQ(DiffAgent::AddTopEntry(root, 0, "/ws/src", 1, "//depot/src", true, false), top);
  EXPECT_EQ(root->childCount(), 1);

  // A wildcard in the paths makes the row wild and expandable even though it is an excluded one.
  // Its base name is the literal part, "//depot/", and its alternative name shows %%1 as a star.
  FolderRow* wild = DiffAgent::AddTopEntry(root, 0, "//depot/%%1/x.c", 1, "/ws/%%1/x.c", false, false);
  ASSERT_TRUE(wild);
  EXPECT_TRUE(wild->getProperty(FolderRow::WILD));
  EXPECT_TRUE(wild->getProperty(SwooshRow::EXPANDABLE));
  EXPECT_FALSE(wild->getProperty(FolderRow::INCLUDED));
  EXPECT_EQ(wild->getBaseName(0), "//depot/");
  EXPECT_EQ(wild->getAltName(1), "/ws/*/x.c");

  // Entries below a top row of a folder diff.
  f.agent->mStatus.setDiffType(FOLDER);
  FolderRow* a = DiffAgent::AddTopEntry(root, 0, "//depot/a/", 1, "/ws/a/", true, false);
  // The path is read relative to the top row: below //depot/a/ the rest is b/c.txt, so a folder
  // row b is made first and c.txt is hung under it. The boolean after the revision tells a folder
  // from a file, and the last one allows missing rows to be created.
  FolderRow* c = f.agent->createEntries(0, "//depot/a/b/c.txt", "3", false, a, true);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "c.txt");
  EXPECT_EQ(f.agent->mCurrentRow, c);
  EXPECT_EQ(c->getRevision(0), "3");
  // A new file row is not yet in the pane it was created for, while the folder row above it is.
  // Code that needs the file to show in a pane has to set that separately.
  EXPECT_FALSE(c->inPane(0));
  auto* b = static_cast<FolderRow*>(c->parent);
  EXPECT_EQ(b->name, "b");
  EXPECT_EQ(b->parent, a);
  EXPECT_TRUE(b->getProperty(SwooshRow::EXPANDABLE));
  EXPECT_TRUE(b->inPane(0));
  EXPECT_TRUE(c->getProperty(FolderRow::ACTIVATED));
  // A second call finds the row made by the first. With creation turned off a missing name gives
  // null, and so does a call without a top row.
  EXPECT_EQ(f.agent->createEntries(0, "//depot/a/b/c.txt", "3", false, a, true), c) << "found again";
  EXPECT_EQ(f.agent->createEntries(0, "//depot/a/b/none.txt", "1", false, a, false), nullptr);
  EXPECT_EQ(f.agent->createEntries(0, "//depot/a/x", "1", false, nullptr, true), nullptr);
  FolderRow* d = f.agent->createEntries(0, "//depot/a/b/d", "1", true, a, true);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->getProperty(SwooshRow::EXPANDABLE));
  EXPECT_TRUE(d->inPane(0));
  // Nothing is left of the path once the top row's own part is removed, so the top row itself is
  // returned.
  EXPECT_EQ(f.agent->createEntries(0, "//depot/a/", "1", true, a, true), a);

  // At most one orphan entry per tree.
  const int before = root->childCount();
  f.agent->createOrphanEntry(0, "/ws/one.c", "", 1, "//depot/one.c", "2", FolderRow::CONTENT);
  ASSERT_EQ(root->childCount(), before + 1);
  FolderRow* orphanRow = f.agent->mCurrentRow;
  ASSERT_TRUE(orphanRow);
  EXPECT_TRUE(orphanRow->getProperty(1, FolderRow::CONTENT));
  EXPECT_EQ(orphanRow->getAltName(0), "/ws/one.c");
  EXPECT_TRUE(orphanRow->getProperty(FolderRow::ORPHAN));
  // The second pair of paths is not added. mCurrentRow goes to the orphan made first, so
  // properties set through it land on that row.
  f.agent->createOrphanEntry(0, "/ws/two.c", "", 1, "//depot/two.c", "2", FolderRow::CONTENT);
  EXPECT_EQ(root->childCount(), before + 1);
  EXPECT_EQ(f.agent->mCurrentRow, orphanRow);
}

TEST(DiffRowTreeTest, FlatEntriesAndTheFlatList) {
  Fixture f;
  // An empty path keeps the row out of that pane, and the unique mark goes to the pane that has
  // the file.
  FolderRow* x = f.agent->createFlatEntry(FolderRow::UNIQUE, 0, "", "", 1, "/ws/x.c", "-1");
  ASSERT_TRUE(x);
  EXPECT_TRUE(x->getProperty(1, FolderRow::UNIQUE));
  EXPECT_FALSE(x->inPane(0));
  EXPECT_TRUE(x->getProperty(FolderRow::ACTIVATED));
  FolderRow* both = f.agent->createFlatEntry(FolderRow::UNIQUE, 0, "//depot/y.c", "1", 1, "/ws/y.c", "-1");
  ASSERT_TRUE(both);
  // A file present on both sides is not unique, so the mark that was asked for is dropped and
  // neither pane carries a difference. A content difference, by contrast, marks both panes.
  EXPECT_FALSE(both->getProperty(0, FolderRow::DIFF_MASK));
  EXPECT_FALSE(both->getProperty(1, FolderRow::DIFF_MASK));
  FolderRow* content = f.agent->createFlatEntry(FolderRow::CONTENT, 0, "//depot/z.c", "1", 1, "/ws/z.c", "-1");
  ASSERT_TRUE(content);
  EXPECT_TRUE(content->getProperty(0, FolderRow::CONTENT));
  EXPECT_TRUE(content->getProperty(1, FolderRow::CONTENT));

  // A tree whose only difference is a/b.c.
  Fixture t;
  t.agent->mStatus.setDiffType(FOLDER);
  FolderRow* top = DiffAgent::AddTopEntry(t.agent->mRootRow, 0, "//depot/...", 1, "/ws/...", true, false);
  // This row gets no difference property, so it must be missing from the flat list.
  t.agent->createEntries(0, "//depot/a/same.c", "1", false, top, true);
  FolderRow* diff = t.agent->createEntries(0, "//depot/a/b.c", "2", false, top, true);
  ASSERT_TRUE(diff);
  // Read from the other pane, /ws/a/b.c has the same relative path a/b.c, so it meets the row of
  // the depot file. The properties below are therefore set on that one row for both panes.
  t.agent->createEntries(1, "/ws/a/b.c", "-1", false, top, true);
  diff->setFullPath(0, "//depot/a/b.c");
  diff->setFullPath(1, "/ws/a/b.c");
  diff->setDiffProp(0, FolderRow::CONTENT);
  diff->setDiffProp(1, FolderRow::CONTENT);
  // The flat tree is a new one that belongs to the caller, hence the unique_ptr; the source tree
  // stays with its agent.
  std::unique_ptr<FolderRow> flat(DiffAgent::FlattenTree(t.agent->mRootRow));
  // Neither same.c nor the folder a is carried over, so one row remains. With no parent folders
  // left to build its name from, it holds the full path of each pane itself.
  ASSERT_EQ(flat->childCount(), 1);
  auto* row = static_cast<FolderRow*>(flat->children().at(0));
  EXPECT_EQ(row->getFullPath(0), diff->getFullName(0, false));
  EXPECT_EQ(row->getFullPath(1), diff->getFullName(1, false));
  EXPECT_TRUE(row->getProperty(0, FolderRow::CONTENT));
  EXPECT_TRUE(row->getProperty(1, FolderRow::CONTENT));
  EXPECT_TRUE(row->getProperty(FolderRow::ACTIVATED));
  EXPECT_EQ(row->getRevision(0), "2");
  // The tree model gets no tree of its own and null comes back, so a caller must be ready for
  // that. A flat model gets a new tree that the caller has to free.
  EXPECT_EQ(DiffAgent::BuildDataForView(DiffTypes::TreeModel, t.agent->mRootRow), nullptr);
  std::unique_ptr<FolderRow> other(DiffAgent::BuildDataForView(DiffTypes::FlatModel, t.agent->mRootRow));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->childCount(), 1);
}

TEST(DiffRowTreeTest, ProgressOncePerSecondAndTheOrderOfFileSides) {
  Fixture f;
  // The first text goes through and starts the interval. "two" follows within the same second and
  // is dropped, while "three" is passed on because its last argument forces it.
  f.agent->updateProgress("one", false);
  f.agent->updateProgress("two", false);
  f.agent->updateProgress("three", true);
  EXPECT_EQ(f.context.progress, QStringList({"one", "three"}));

  Obj::Stash* s = f.stash();
  // The sides are handed over in the wrong order on purpose, workspace file first, so reposition
  // has to swap them.
  f.agent->mQueries = f.agent->createQueryList(
      {Ptr<Obj::Object>(s->createFile("/ws/a.c")), Ptr<Obj::Object>(Revision(s, "//depot/a.c#2", "edit", "200"))});
  f.agent->reposition();
  ASSERT_TRUE(f.agent->query(0));
  EXPECT_FALSE(f.agent->query(0)->matchesLocal()) << "workspace file goes right";
  EXPECT_TRUE(f.agent->query(1)->matchesLocal());

  Ptr<Obj::DiffQuery> newer(new Obj::DiffQuery(s));
  newer->mRevision = Revision(s, "//depot/a.c#3", "edit", "300");
  Ptr<Obj::DiffQuery> older(new Obj::DiffQuery(s));
  older->mRevision = Revision(s, "//depot/a.c#1", "edit", "100");
  // Here the list is filled directly with two server revisions, the newer first. Revision 1 from
  // time 100 must move ahead of revision 3 from time 300, and a second call must not swap them
  // back.
  f.agent->mQueries = {Ptr<Obj::Object>(newer), Ptr<Obj::Object>(older)};
  f.agent->reposition();
  EXPECT_EQ(f.agent->query(0), older);
  f.agent->reposition();
  EXPECT_EQ(f.agent->query(0), older) << "already in order";
}

TEST(DiffRowTreeTest, RowsOnlyTheLocalSideHas) {
  // The expected pane depends on the scope. For two local trees or unrelated paths the mark goes
  // to the pane passed to setLocalOnlyProps, here 1; for the same path it goes to the local pane,
  // here 0. A row the server also has, or a diff of two server sides, gets none.
  const struct {
    const char* what;
    DiffScope scope;
    bool included, inServerPane, folder;
    Op::LimitType limit;
    int uniquePane;  // -1: none
    bool red;
  } cases[] = {
      {"local against local", LOCAL_LOCAL, true, false, false, Op::LocalLimit, 1, false},
      {"unrelated paths", LOCAL_SERVER_DIFF_PATH, true, false, false, Op::LocalLimit, 1, false},
      {"same path, have, mapped", LOCAL_SERVER_SAME_PATH, true, false, false, Op::HaveLimit, 0, true},
      {"same path, have, excluded", LOCAL_SERVER_SAME_PATH, false, false, false, Op::HaveLimit, 0, false},
      {"same path, have, folder", LOCAL_SERVER_SAME_PATH, true, false, true, Op::HaveLimit, 0, false},
      {"same path, head", LOCAL_SERVER_SAME_PATH, true, false, false, Op::HeadLimit, 0, false},
      {"same path, on the server too", LOCAL_SERVER_SAME_PATH, true, true, false, Op::HaveLimit, -1, false},
      {"server against server", SERVER_SERVER, true, false, false, Op::HaveLimit, -1, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.agent->mStatus.setDiffType(FOLDER);
    f.agent->mScope = c.scope;
    f.agent->mLocalIndex = 0;
    // The server side sits in pane 2, apart from the two panes checked below, so a mark in pane 0
    // or 1 cannot be mixed up with the server's own column.
    f.agent->mServerIndex = 2;
    f.agent->mRunLimit = c.limit;
    FolderRow* top = DiffAgent::AddTopEntry(f.agent->mRootRow, 2, "//depot/...", 0, "/ws/...", c.included, false);
    FolderRow* row = f.agent->createEntries(0, "/ws/d/a.c", "-1", false, top, true);
    ASSERT_TRUE(row) << c.what;
    // Putting the row into the server pane by force makes the file one that both sides know, which
    // must suppress the local-only mark.
    if (c.inServerPane) row->setProperty(2, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
    // A file counts as mapped when the top row above it is an included one, so the answer follows
    // the include flag of the case.
    EXPECT_EQ(f.agent->isLocalFileMapped(row), c.included) << c.what;
    f.agent->setLocalOnlyProps(1, c.folder, row);
    for (int pane : {0, 1})
      EXPECT_EQ(row->getProperty(pane, FolderRow::UNIQUE), pane == c.uniquePane) << c.what << " pane " << pane;
    // The alert needs four things together: the same path on both sides, the have limit, an
    // included mapping and a file instead of a folder. The cases change these conditions one at a
    // time around the single red one.
    EXPECT_EQ(row->getProperty(0, FolderRow::RED_ALERT), c.red) << c.what;
  }
}

}  // namespace
