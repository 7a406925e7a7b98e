// Groups: limits between text and numbers by server level, membership
// under the server's case rule and level, the rows of "groups -v" folded
// into their groups, refreshes that replace memberships, and who may edit
// a group.

#include "desktop/obj/group.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "desktop/obj/user.h"
#include "tests/desktop/obj/testutil_forms.h"

using Obj::Testing::FormStore;

namespace {

// Runs groups and their list on a fake context whose server level and case rule each test picks.
// Data comes in two ways: a test scripts the answer to "groups -v" and calls fetch, or it hands a
// single Member row straight to a group's updateData. An answer has to be scripted before the
// fetch that uses it. The tests then read the groups back by name, from the list or from a pointer
// kept across refreshes.
struct GroupStore : FormStore {
  explicit GroupStore(int level = 31, bool caseSensitive = true) : FormStore(caseSensitive, level, false) {}
  Ptr<Obj::GroupFormList> groups() {
    return Ptr<Obj::GroupFormList>(qobject_cast<Obj::GroupFormList*>(stash->formListForType(Obj::GROUP).get()));
  }
  Ptr<Obj::UserFormList> users() {
    return Ptr<Obj::UserFormList>(qobject_cast<Obj::UserFormList*>(stash->formListForType(Obj::USER).get()));
  }
  Ptr<Obj::Group> group(const QString& name) {
    // EXPECT and not ASSERT, because an ASSERT can't be used in a function that returns a value. A
    // null group is therefore reported and still returned to the caller.
    Ptr<Obj::Group> g = groups()->groupForID(name);
    EXPECT_TRUE(g) << name.toStdString();
    return g;
  }
  void fetch(const Ptr<Obj::FormList>& list) {
    // Asks for the list and then hands over the scripted answers, so callers can read the list as
    // soon as fetch returns.
    list->validate(stash.get(), -1, true);
    context.deliver();
  }
  // One row of "groups -v": the membership of user in group.
  static Op::TagDict Member(const char* group, const char* user, const char* isUser, const char* isOwner,
                            const char* isSubGroup = "0") {
    // The flags are text, "1" or "0", as in a tagged answer. The limits are the same in every row
    // and mix "unlimited", "unset" and plain numbers. The row's key is passTimeout, while the
    // form's field is called PasswordTimeout.
    return Row({{"Group", group},
                {"user", user},
                {"isUser", isUser},
                {"isOwner", isOwner},
                {"isSubGroup", isSubGroup},
                {"MaxResults", "unlimited"},
                {"MaxScanRows", "unset"},
                {"MaxLockTime", "1000"},
                {"Timeout", "43200"},
                {"passTimeout", "unset"}});
  }
};

// Read covers all five getters, told apart by the field name; each of the others stands for one
// setter.
enum Action { Read, SetMaxResults, SetTimeout, SetPasswordTimeout };

TEST(GroupTest, LimitsTurnBetweenTextAndNumbersByLevel) {
  // The meaning of 0 changes at level 25 for MaxResults. At 24, "unlimited" reads as 0 and 0 is
  // written as "unlimited"; from 25 on 0 is "unset", "unlimited" reads as -1, and a negative
  // number such as -3 is written as "unlimited". Timeout is written as a bare number at 24, "-1"
  // or "0", and as a word at 25. PasswordTimeout reads "unlimited" as -1 even at 24, and text that
  // is no number, "12x", reads as 0.
  const struct {
    int level;
    Action action;
    const char* field;
    const char* text;  // read: the stored text; set: the text expected
    long number;       // read: the number expected; set: the number set
  } cases[] = {{24, Read, "MaxResults", "unlimited", 0},
               {24, SetMaxResults, "MaxResults", "unlimited", 0},
               {25, Read, "MaxResults", "unlimited", -1},
               {25, SetMaxResults, "MaxResults", "unset", 0},
               {25, SetMaxResults, "MaxResults", "unlimited", -3},
               {25, SetMaxResults, "MaxResults", "250", 250},
               {24, SetTimeout, "Timeout", "-1", -1},
               {25, SetTimeout, "Timeout", "unlimited", -1},
               {24, SetTimeout, "Timeout", "0", 0},
               {25, SetTimeout, "Timeout", "unset", 0},
               {24, Read, "PasswordTimeout", "unlimited", -1},
               {31, Read, "PasswordTimeout", "unlimited", -1},
               {31, SetPasswordTimeout, "PasswordTimeout", "unset", 0},
               {31, Read, "Timeout", "unset", 0},
               {31, Read, "MaxScanRows", "12x", 0},
               {31, Read, "MaxLockTime", "300", 300}};
  for (const auto& c : cases) {
    // The level is fixed when the store is built, so each case needs its own store, which also
    // keeps values from leaking between cases.
    GroupStore store(c.level);
    Ptr<Obj::Group> g = store.group("g");
    const std::string label = std::to_string(c.level) + " " + c.field + " " + c.text;
    switch (c.action) {
      case Read: {
        g->setValue(c.field, c.text);
        const QString f = c.field;
        // The last branch takes every field name not listed, so a Read case for a further field
        // needs its own branch here or it would silently test passwordTimeout.
        const long got = f == "MaxResults"    ? g->maxResults()
                         : f == "MaxScanRows" ? g->maxScanRows()
                         : f == "MaxLockTime" ? g->maxLockTime()
                         : f == "Timeout"     ? g->timeout()
                                              : g->passwordTimeout();
        EXPECT_EQ(got, c.number) << label;
        // Goes on to the next case of the for loop and not merely out of the switch: the text
        // check below is for the setters.
        continue;
      }
      case SetMaxResults: g->setMaxResults(c.number); break;
      case SetTimeout: g->setTimeout(c.number); break;
      case SetPasswordTimeout: g->setPasswordTimeout(c.number); break;
    }
    EXPECT_EQ(g->value(c.field).toString(), c.text) << label;
  }
}

TEST(GroupTest, BelowLevel28AMemberCannotAlsoOwn) {
  for (int level : {27, 28}) {
    GroupStore store(level);
    Ptr<Obj::Group> g = store.group("g");
    // Ownership has to come first, since the test is about what addUser does to it. At level 27
    // adding u1 as a user takes u1 off the owners; at 28 u1 ends up in both lists.
    ASSERT_TRUE(g->addOwner("u1"));
    EXPECT_FALSE(g->addOwner("u1")) << "already there";
    ASSERT_TRUE(g->addUser("u1"));
    EXPECT_TRUE(g->userIsMember("u1")) << level;
    EXPECT_EQ(g->userIsOwner("u1"), level >= 28) << level;
    EXPECT_EQ(g->owners(), level >= 28 ? QStringList{"u1"} : QStringList()) << level;
    EXPECT_EQ(g->users(), QStringList{"u1"}) << level;
  }
}

TEST(GroupTest, ListRowsFoldIntoTheirGroupByLevel) {
  // At level 28 the flags count one by one, so "1", "1" gives both a user and an owner. At 27 the
  // same row gives an owner only, and a row with no flag set is a plain user. The subgroup flag
  // wins over both others: at 27 the row "1", "1", "1" adds u1 to the subgroups and nowhere else.
  const struct {
    int level;
    const char* isUser;
    const char* isOwner;
    const char* isSubGroup;
    QStringList users, owners, subgroups;
  } cases[] = {{28, "1", "1", "0", {"u1"}, {"u1"}, {}},
               {27, "1", "1", "0", {}, {"u1"}, {}},
               {27, "0", "0", "0", {"u1"}, {}, {}},
               {27, "1", "1", "1", {}, {}, {"u1"}},
               {28, "0", "0", "1", {}, {}, {"u1"}}};
  for (const auto& c : cases) {
    GroupStore store(c.level);
    Ptr<Obj::Group> g = store.group("g");
    g->updateData(GroupStore::Member("g", "u1", c.isUser, c.isOwner, c.isSubGroup));
    EXPECT_EQ(g->users(), c.users) << c.level << c.isUser << c.isOwner << c.isSubGroup;
    EXPECT_EQ(g->owners(), c.owners) << c.level << c.isUser << c.isOwner << c.isSubGroup;
    EXPECT_EQ(g->subgroups(), c.subgroups) << c.level << c.isUser << c.isOwner << c.isSubGroup;
    // One row is enough for the group to stop counting as partially valid.
    EXPECT_FALSE(g->isPartiallyValid());
  }
}

TEST(GroupTest, ListRowsKeepTheirLimitTexts) {
  for (int level : {29, 30}) {
    GroupStore store(level);
    Ptr<Obj::Group> g = store.group("g");
    // A marker that tells whether the row's passTimeout was used. At level 29 it is passed over
    // and 77 stays; at 30 the row's "unset" replaces it.
    g->setPasswordTimeout(77);
    g->updateData(GroupStore::Member("g", "u1", "1", "0"));
    EXPECT_EQ(g->value("MaxResults").toString(), "unlimited");
    EXPECT_EQ(g->value("MaxScanRows").toString(), "unset");
    // The field keeps the word "unlimited", and the number is worked out when it is read.
    EXPECT_EQ(g->maxResults(), -1);
    EXPECT_EQ(g->maxLockTime(), 1000);
    EXPECT_EQ(g->timeout(), 43200);
    EXPECT_EQ(g->value("PasswordTimeout").toString(), level >= 30 ? "unset" : "77") << level;
  }
}

TEST(GroupTest, MembershipFollowsTheServersCaseRule) {
  for (bool caseSensitive : {false, true}) {
    GroupStore store(31, caseSensitive);
    Ptr<Obj::Group> g = store.group("g");
    // Only "bob" is stored. Without case sensitivity "Bob" is a member, and removing "Bob" takes
    // out "bob" and leaves the list empty. With it, "Bob" matches nothing, the removal returns
    // false and "bob" stays.
    g->setUsers({"bob"});
    EXPECT_EQ(g->userIsMember("Bob"), !caseSensitive) << caseSensitive;
    EXPECT_TRUE(g->userIsMember("bob"));
    // The entry goes from the field as written there.
    EXPECT_EQ(g->removeUser("Bob"), !caseSensitive) << caseSensitive;
    EXPECT_EQ(g->users(), caseSensitive ? QStringList{"bob"} : QStringList()) << caseSensitive;
    EXPECT_EQ(g->userIsMember("bob"), caseSensitive);
  }
}

TEST(GroupTest, NamesThatNameNothingLeaveAGroupEmpty) {
  GroupStore store;
  // Both lists are loaded before the test, with alice and staff as their only entries, so every
  // name given to the ghost group below can be known not to exist.
  store.context.script("users -a", FakeContext::Answer{{FormStore::Row({{"User", "alice"}, {"Update", "1"}})}, {}});
  store.context.script("groups -v", FakeContext::Answer{{GroupStore::Member("staff", "alice", "1", "0")}, {}});
  store.fetch(store.users());
  store.fetch(store.groups());
  ASSERT_TRUE(store.users()->isValid());
  Ptr<Obj::Group> ghost = store.groups()->groupForID("ghosts");
  ghost->setUsers({"nobody"});
  ghost->setOwners({"noone", ""});
  ghost->setSubgroups({"nogroup"});
  // The three fields do hold text here. Emptiness goes by the names that lead to a known user or
  // group, so a single real subgroup, staff, is enough to end it below.
  EXPECT_TRUE(ghost->isEmpty());
  EXPECT_FALSE(ghost->userIsMember("nobody"));
  EXPECT_TRUE(ghost->usersList().isEmpty());
  ghost->setSubgroups({"staff"});
  EXPECT_FALSE(ghost->isEmpty());
  const QHash<QString, Ptr<Obj::Object>> sub = ghost->subgroupsList();
  ASSERT_EQ(sub.size(), 1);
  // The hash is keyed by the object's hash key, the name followed by "#Group", and not by the bare
  // name.
  EXPECT_EQ(sub.keys(), QStringList{"staff#Group"});
  EXPECT_EQ(sub.value("staff#Group"), Ptr<Obj::Object>(store.groups()->groupForID("staff").get()));
}

TEST(GroupTest, ASuperUserEditsEveryGroupAndOthersOnlyTheOnesTheyOwn) {
  const struct {
    Op::MaxPerm perm;
    bool owner;
    bool canEdit;
  } cases[] = {{Op::MaxPermSuper, false, true},
               {Op::MaxPermAdmin, false, false},
               {Op::MaxPermAdmin, true, true},
               {Op::MaxPermWrite, true, true}};
  for (const auto& c : cases) {
    GroupStore store;
    store.setMaxPerm(c.perm);
    Ptr<Obj::Group> g = store.group("g");
    // bob owns the group either way, so the cases without alice test a group owned by someone else
    // and not one without owners. Admin rights alone don't suffice; ownership does, even with
    // write permission.
    g->setOwners(c.owner ? QStringList{"bob", "alice"} : QStringList{"bob"});
    EXPECT_EQ(g->currentUserCanEdit(), c.canEdit) << c.perm << c.owner;
  }
}

TEST(GroupListTest, ARefreshReplacesTheMembershipsOfEachListedGroup) {
  GroupStore store;
  // Four rows but two groups: the three rows for g1 must add up to users u1 and u2, owner u1 and
  // subgroup g2.
  store.context.script("groups -v", FakeContext::Answer{{GroupStore::Member("g1", "u1", "1", "1"),
                                                         GroupStore::Member("g1", "u2", "1", "0"),
                                                         GroupStore::Member("g1", "g2", "0", "0", "1"),
                                                         GroupStore::Member("g2", "u3", "1", "0")},
                                                        {}});
  Ptr<Obj::GroupFormList> list = store.groups();
  store.fetch(list);
  ASSERT_TRUE(list->isValid());
  EXPECT_TRUE(list->manager()->partialUpdatesPermitted());
  Ptr<Obj::Group> g1 = qobject_cast<Obj::Group*>(list->formForID("g1").get());
  ASSERT_TRUE(g1);
  EXPECT_EQ(g1->users(), QStringList({"u1", "u2"}));
  EXPECT_EQ(g1->owners(), QStringList({"u1"}));
  EXPECT_EQ(g1->subgroups(), QStringList({"g2"}));
  ASSERT_TRUE(store.stash->isServerCaseSenstive());
  EXPECT_NE(list->groupForID("G1"), g1) << "another name on a case-sensitive server";

  store.context.script("groups -v", FakeContext::Answer{{GroupStore::Member("g1", "u1", "1", "0")}, {}});
  // The first fetch left the list valid. Marking it invalid makes the next fetch send "groups -v"
  // again, which the count of commands at the end confirms.
  list->markValid(false);
  store.fetch(list);
  // The group object has to survive the refresh with its contents replaced, because holders such
  // as this test's g1 keep reading through it. If rows were only added, u2, the owner u1 and the
  // subgroup g2 would still be there.
  EXPECT_EQ(qobject_cast<Obj::Group*>(list->formForID("g1").get()), g1.get()) << "the same object";
  EXPECT_EQ(g1->users(), QStringList({"u1"}));
  EXPECT_TRUE(g1->owners().isEmpty());
  EXPECT_TRUE(g1->subgroups().isEmpty());
  EXPECT_FALSE(g1->userIsMember("u2"));
  EXPECT_FALSE(list->inListCache("g2"));
  // True after the first load, which started from an empty list, and false now that the refresh
  // began with groups in it.
  EXPECT_FALSE(list->manager()->partialUpdatesPermitted()) << "a list that holds groups";
  EXPECT_EQ(store.commands("groups"), QStringList({"groups -v", "groups -v"}));
}

TEST(GroupListTest, GroupsAskedForBeforeTheListLoadedStaySeparate) {
  GroupStore store(31, false);
  Ptr<Obj::GroupFormList> list = store.groups();
  // Asked for before any row has come in. Both spellings lead to one object, because without case
  // sensitivity the key is folded to "dev#Group".
  Ptr<Obj::Group> early = list->groupForID("Dev");
  ASSERT_TRUE(early);
  EXPECT_EQ(list->groupForID("dev"), early);
  EXPECT_EQ(early->hashKey(), "dev#Group");
  store.context.script("groups -v", FakeContext::Answer{{GroupStore::Member("dev", "u1", "1", "0")}, {}});
  store.fetch(list);
  Ptr<Obj::Group> listed = list->groupForID("dev");
  ASSERT_TRUE(listed);
  // Once the list holds dev, the lookup returns the list's own object. The early one is not filled
  // in, so code that kept it sees no members and has to look the group up again.
  EXPECT_NE(listed, early);
  EXPECT_EQ(listed->users(), QStringList{"u1"});
  EXPECT_TRUE(early->users().isEmpty());
  EXPECT_EQ(list->groupForID("other"), list->groupForID("OTHER")) << "not listed: early again";
}

TEST(GroupTest, ARowWithoutAGroupOrAUserAddsNothing) {
  GroupStore store;
  // The first row names no group and makes no form, hence the count of 1. The second does create
  // g, but its flags have no user to apply to, so both lists stay empty.
  store.context.script("groups -v", FakeContext::Answer{{GroupStore::Member("", "u1", "1", "0"),
                                                         GroupStore::Member("g", "", "1", "1")},
                                                        {}});
  store.fetch(store.groups());
  EXPECT_EQ(store.groups()->count(), 1);
  Ptr<Obj::Group> g = qobject_cast<Obj::Group*>(store.groups()->formForID("g").get());
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->users().isEmpty());
  EXPECT_TRUE(g->owners().isEmpty());
}

TEST(GroupTest, TheSpecTextKeepsAListedUnlimited) {
  GroupStore store(33);
  // Gives the group form its fields and their order, which formatted needs to write the text.
  store.context.script("spec -o group",
                       FormStore::Spec({"Group 401 word", "MaxResults 402 word", "MaxScanRows 403 word",
                                        "MaxLockTime 407 word", "Timeout 404 word", "PasswordTimeout 409 word",
                                        "Subgroups 405 wlist", "Owners 408 wlist", "Users 406 wlist"}));
  Ptr<Obj::Group> g = store.group("g");
  g->setValue("Group", "g");
  g->updateData(GroupStore::Member("g", "u1", "1", "0"));
  const QString text = g->formatted();
  // Either a tab or a space may follow the colon. What matters is that the word from the row is
  // written and not the -1 it reads as.
  EXPECT_TRUE(text.contains("MaxResults:\tunlimited") || text.contains("MaxResults: unlimited"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("u1")) << text.toStdString();
}

}  // namespace
