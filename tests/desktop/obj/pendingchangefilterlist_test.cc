// The pending change filter list: which query each filter runs, the
// default changes of other users and workspaces it names, the merge with
// the numbered changes, the order it hands them out in, and the commands
// after which it refreshes.

#include "desktop/obj/pendingchangefilterlist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// alice in workspace ws.
struct FilterStore : FormStore {
  FilterStore() : FormStore(true, 31, false) {
    workspace(QDir::tempPath() + "/filterroot");
    stash->defaultChange()->checkDefaultState(stash.get());
    context.records.clear();
  }
  // The stash returns the list under its base type. qobject_cast gives null for a list of another
  // class, so a test would fail as soon as it used the result.
  Ptr<Obj::PendingChangeFilterFormList> list() {
    Ptr<Obj::FormList> l = stash->filterFormListForType(Obj::PENDING_CHANGE);
    return Ptr<Obj::PendingChangeFilterFormList>(qobject_cast<Obj::PendingChangeFilterFormList*>(l.get()));
  }
  // Fetches the list; the names it then holds, in its order.
  static QStringList Names(const Ptr<Obj::PendingChangeFilterFormList>& list) {
    QStringList out;
    for (const Ptr<Obj::PendingChange>& p : list->currentPendingChangeList()) out << p->name();
    return out;
  }
  // Becoming valid is not the end of the work: deliver() then runs what the list has queued, such
  // as the fstat probes, so that the records are complete. A failed ASSERT_TRUE leaves just this
  // helper, and the calling test goes on.
  void fetch(const Ptr<Obj::PendingChangeFilterFormList>& list) {
    list->validate(stash.get(), -1, true);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return list->isValid(); }));
    context.deliver();
  }
};

// When the filter names the current user and workspace, the own default change stands for the
// unnumbered work. Neither "clients" nor "opened" is needed, and the one list query is "changes".
TEST(PendingChangeFilterListTest, TheOwnUserAndWorkspaceRunNoQueryOfTheirOwn) {
  FilterStore store;
  store.context.script("changes -s pending -l -u alice -c ws",
                       FakeContext::Answer{{FormStore::Row({{"Change", "7"}, {"Status", "pending"}, {"Client", "ws"}}),
                                            FormStore::Row({{"Change", "12"}, {"Status", "pending"}, {"Client", "ws"}})},
                                           {}});
  Ptr<Obj::PendingChangeFilterFormList> list = store.list();
  list->filter()->setValue("User", "alice");
  list->filter()->setClient("ws");
  EXPECT_TRUE(list->checkClientChanges());
  store.fetch(list);
  EXPECT_EQ(store.context.commandLines().filter("changes"), QStringList{"changes -s pending -l -u alice -c ws"});
  EXPECT_TRUE(store.commands("clients").isEmpty());
  EXPECT_TRUE(store.commands("opened").isEmpty());
  // The answer gave 7 before 12, but the list puts the default change first and then the higher
  // number.
  EXPECT_EQ(FilterStore::Names(list), (QStringList{"default", "12", "7"}));
  // The entry is the stash's own object and not a second one with the same name.
  EXPECT_EQ(list->pendingChangeForID("default"), store.stash->defaultChange());
  // Each of them is probed for unresolved files.
  QStringList probes = store.commands("fstat");
  // Sorted because the order in which the probes run is not part of what is tested.
  probes.sort();
  EXPECT_EQ(probes, (QStringList{"fstat -m1 -Olhp -Rcu -e 12 //ws/...", "fstat -m1 -Olhp -Rcu -e 7 //ws/...",
                                 "fstat -m1 -Olhp -Rcu -e default //ws/..."}));
}

// With a user and no workspace, the user's workspaces are listed first, at most 100 of them. Each
// row becomes a change named from user and workspace: ws2 of u gives "default - u@ws2". The
// "changes" query has no -c, since no workspace was set.
TEST(PendingChangeFilterListTest, AUsersWorkspacesGiveTheirDefaultChanges) {
  FilterStore store;
  store.context.script("clients -m 100 -u u",
                       FakeContext::Answer{{FormStore::Row({{"Client", "ws2"}, {"Owner", "u"}}),
                                            FormStore::Row({{"Client", "ws3"}, {"Owner", "u"}})},
                                           {}});
  Ptr<Obj::PendingChangeFilterFormList> list = store.list();
  list->filter()->setValue("User", "u");
  store.fetch(list);
  EXPECT_EQ(store.commands("clients"), QStringList{"clients -m 100 -u u"});
  EXPECT_EQ(store.commands("changes"), QStringList{"changes -s pending -l -u u"});
  EXPECT_EQ(FilterStore::Names(list), (QStringList{"default - u@ws2", "default - u@ws3"}));
  Ptr<Obj::PendingChange> other = list->pendingChangeForID("default - u@ws2");
  EXPECT_EQ(other->value("Client").toString(), "ws2");
  EXPECT_EQ(other->user(), "u");
  // The change is known from its workspace alone here, so it has no files.
  EXPECT_EQ(other->fileCount(), 0);
}

// With a workspace and no user, the user comes from the opened rows. Both rows name u and ws2, so
// they land in one change, "default - u@ws2", which ends up with two files.
TEST(PendingChangeFilterListTest, AnotherWorkspacesOpenedFilesFillItsDefaultChange) {
  FilterStore store;
  auto row = [](const char* file) {
    return FormStore::Row({{"depotFile", file}, {"Client", "ws2"}, {"User", "u"}, {"Change", "default"}});
  };
  store.context.script("opened -C ws2 -c default",
                       FakeContext::Answer{{row("//depot/a.c"), row("//depot/b.c")}, {}});
  Ptr<Obj::PendingChangeFilterFormList> list = store.list();
  list->filter()->setClient("ws2");
  store.fetch(list);
  EXPECT_EQ(store.commands("opened"), QStringList{"opened -C ws2 -c default"});
  Ptr<Obj::PendingChange> other = list->pendingChangeForID("default - u@ws2");
  ASSERT_TRUE(other);
  // The rows of the list's query are enough to make the change valid. Its own fetch would have
  // carried "-u u", and no such command was recorded.
  EXPECT_TRUE(other->isValid());
  QStringList files = other->filePathList();
  files.sort();
  EXPECT_EQ(files, (QStringList{"//depot/a.c", "//depot/b.c"}));
  // The next fetch starts the change's files afresh.
  store.context.script("opened -C ws2 -c default", FakeContext::Answer{{row("//depot/b.c")}, {}});
  list->dirty(store.stash.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return list->isValid(); }));
  store.context.deliver();
  // The pointer taken before the second fetch sees the new content, so the same change object is
  // refilled. Without a fresh start a.c would still be listed.
  EXPECT_EQ(other->filePathList(), QStringList{"//depot/b.c"});
}

// A path can be opened in any workspace, so the query uses -a in place of -C and passes the path
// along.
TEST(PendingChangeFilterListTest, APathFilterAsksForAllOpenedDefaultFiles) {
  FilterStore store;
  Ptr<Obj::PendingChangeFilterFormList> list = store.list();
  list->filter()->setPaths(Op::QXPathList::FromUnescaped({"//depot/x/..."}));
  store.fetch(list);
  EXPECT_EQ(store.commands("opened"), QStringList{"opened -a -c default //depot/x/..."});
}

// pendingChangeForID() adds a change for a name the list does not hold yet, which is how this test
// fills it without a fetch. Names come first in text order, then numbers from high to low. Numbers
// are compared by value: 12 comes before 7, although as descending text "7" would lead.
TEST(PendingChangeFilterListTest, TheOrderIsNamesFirstThenHighestNumber) {
  FilterStore store;
  Ptr<Obj::PendingChangeFilterFormList> list = store.list();
  for (const char* name : {"7", "new", "12", "default - u@ws2"}) ASSERT_TRUE(list->pendingChangeForID(name));
  // The own default change is put in through the manager and not looked up by name like the
  // others.
  list->pendingChangeFilterFormListManager()->insertDefaultChange();
  EXPECT_EQ(FilterStore::Names(list), (QStringList{"default", "default - u@ws2", "new", "12", "7"}));
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {{"default", "7", true}, {"7", "default", false}, {"12", "7", true},
               {"7", "12", false},     {"default", "new", true}, {"7", "7", false}};
  // An ID is not less than itself, as the pair 7 and 7 shows. Sorting and ordered containers need
  // this of a less-than operator.
  for (const Case& c : cases) EXPECT_EQ(Obj::ID(c.a) < Obj::ID(c.b), c.less) << c.a << " " << c.b;
}

// The second answer lacks change 7, so the list must drop it and not just add what is new. The
// default change stays, since it does not come from the "changes" query.
TEST(PendingChangeFilterListTest, NumberedChangesThatGoAreDropped) {
  FilterStore store;
  store.context.script("changes -s pending -l -u alice -c ws",
                       FakeContext::Answer{{FormStore::Row({{"Change", "7"}}), FormStore::Row({{"Change", "12"}})}, {}});
  Ptr<Obj::PendingChangeFilterFormList> list = store.list();
  list->filter()->setValue("User", "alice");
  list->filter()->setClient("ws");
  store.fetch(list);
  ASSERT_EQ(FilterStore::Names(list), (QStringList{"default", "12", "7"}));
  store.context.script("changes -s pending -l -u alice -c ws",
                       FakeContext::Answer{{FormStore::Row({{"Change", "12"}})}, {}});
  list->dirty(store.stash.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return list->isValid(); }));
  store.context.deliver();
  EXPECT_EQ(FilterStore::Names(list), (QStringList{"default", "12"}));
}

// The command and its arguments both count. An edit with -n is only a preview, and "change -o"
// only prints the spec, so neither refreshes, while "change -i" writes a change and does. Sync
// does not refresh even though its path matches the filter.
TEST(PendingChangeFilterListTest, OnlyCommandsThatChangeOpenedFilesRefresh) {
  struct Case {
    Op::OperationType type;
    QStringList args;
    bool refresh;
  } cases[] = {
      {Op::OP_EDIT, {"//depot/x/a.c"}, true},
      {Op::OP_EDIT, {"-n", "//depot/x/a.c"}, false},
      {Op::OP_REVERT, {"//depot/x/a.c"}, true},
      {Op::OP_CHANGE, {"-o"}, false},
      {Op::OP_CHANGE, {"-i"}, true},
      {Op::OP_SUBMIT, {"-d", "x"}, true},
      {Op::OP_SYNC, {"//depot/x/..."}, false},
  };
  for (const Case& c : cases) {
    FilterStore store;
    Ptr<Obj::PendingChangeFilterFormList> list = store.list();
    list->filter()->setPaths(Op::QXPathList::FromUnescaped({"//depot/x/..."}));
    store.fetch(list);
    // The path filter makes the fetch run "opened" once. A refresh is then seen as a second run.
    ASSERT_EQ(store.commands("opened").size(), 1);
    Op::Operation* op = Op::Operation::Create(c.type);
    op->addArgs(c.args);
    store.context.scheduleTask(op);
    store.context.deliver();
    // The result is ignored on purpose: in rows without a refresh the list is valid already and
    // this returns at once. The second deliver() runs what a refresh has queued.
    QxTest::WaitUntil([&] { return list->isValid(); });
    store.context.deliver();
    EXPECT_EQ(store.commands("opened").size(), c.refresh ? 2 : 1) << c.type << " " << c.args.join(' ').toStdString();
  }
}

// The same kind of command that refreshes a list with a path filter leaves this one alone, as its
// filter has a workspace and no paths.
TEST(PendingChangeFilterListTest, WithoutPathsNoCommandRefreshes) {
  FilterStore store;
  Ptr<Obj::PendingChangeFilterFormList> list = store.list();
  list->filter()->setClient("ws2");
  store.fetch(list);
  ASSERT_EQ(store.commands("opened").size(), 1);
  Op::Operation* submit = Op::Operation::Create(Op::OP_SUBMIT);
  store.context.scheduleTask(submit);
  store.context.deliver();
  EXPECT_EQ(store.commands("opened").size(), 1);
  // The list was not marked as outdated either, so no refresh is waiting for a later moment.
  EXPECT_TRUE(list->isValid());
}

// The list and its numbered changes each have a filter of their own. A status set alone stays in
// the outer one, and the inner one has no valid value for it. Setting the paths afterwards copies
// the filter over, so the earlier status arrives late, together with the paths.
TEST(PendingChangeFilterListTest, OnlyUserWorkspaceAndPathChangesReachTheNumberedList) {
  FilterStore store;
  Ptr<Obj::PendingChangeFilterFormList> list = store.list();
  list->filter()->setValue("Status", "pending");
  EXPECT_FALSE(list->numberedChanges()->filter()->value("Status").isValid());
  list->filter()->setPaths(Op::QXPathList::FromUnescaped({"//depot/x/..."}));
  // The whole query goes over, the status with it.
  EXPECT_EQ(list->numberedChanges()->filter()->value("Status").toString(), "pending");
  EXPECT_EQ(list->numberedChanges()->filter()->paths(), list->filter()->paths());
}

}  // namespace
