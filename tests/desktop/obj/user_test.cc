// Users and the user list: what the server level and the caller's
// permission change, the password state, groups, and one user per key
// before the list has loaded.

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/obj/group.h"
#include "desktop/obj/server.h"
#include "desktop/obj/user.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

// Runs users and their list against a scripted context, with the server level, case rule and
// permission chosen per case. A store scripts the user spec from these fields first, then hands
// out the list or a user filled from a tagged row; the tests read properties back or look at the
// command lines scheduled. Answers arrive when the context delivers, so a test can look at a list
// while its fetch is still open.
const QStringList kUserFields = {"User 651 word",     "Type 659 word",     "Email 652 word",
                                 "Update 653 date",   "JobView 656 line",  "Password 657 line"};

struct UserStore : FormStore {
  explicit UserStore(int level = 31, bool caseSensitive = true) : FormStore(caseSensitive, level, false) {
    context.script("spec -o user", Spec(kUserFields));
  }
  Ptr<Obj::UserFormList> users() {
    // The temporary handle lives to the end of the statement, so the list stays held while the
    // second Ptr takes it. A list of another class would give null.
    return Ptr<Obj::UserFormList>(qobject_cast<Obj::UserFormList*>(stash->formListForType(Obj::USER).get()));
  }
  Ptr<Obj::User> user(const QString& name, const QString& password) {
    Ptr<Obj::User> u(qobject_cast<Obj::User*>(stash->formForID(Obj::USER, name).get()));
    // The row stands in for the server's answer. Its Type is service for each user, which lets the
    // level test see when that value is hidden.
    u->updateData(Row({{"User", name}, {"Update", "1700000000"}, {"Password", password}, {"Type", "service"}}));
    return u;
  }
  // Forces a refresh of the list and returns the first "users" command it scheduled, or an empty
  // string when there was none. Clearing the records first keeps earlier commands out of the
  // result.
  QString listCommand() {
    context.records.clear();
    users()->validate(stash.get(), 0, true);
    context.deliver();
    const QStringList sent = commands("users");
    return sent.isEmpty() ? QString() : sent.first();
  }
};

TEST(UserTest, TheLevelAndThePermissionShapeTypeAndListCommand) {
  const struct {
    int level;
    Op::MaxPerm perm;
    const char* type;
    // Level 30 brings "-a", and super permission adds "-l" to it; at level 29 even a super caller
    // sends the bare command.
    const char* command;
  } cases[] = {{29, Op::MaxPermSuper, "standard", "users"},
               {30, Op::MaxPermAdmin, "service", "users -a"},
               {30, Op::MaxPermSuper, "service", "users -a -l"}};
  for (const auto& c : cases) {
    UserStore store(c.level);
    store.setMaxPerm(c.perm);
    Ptr<Obj::User> bob = store.user("bob", "");
    EXPECT_EQ(bob->type(), c.type) << c.level;
    bob->setType("operator");
    // Below level 30 the type reads "standard" whatever was set, so at 29 both "service" and
    // "operator" are hidden.
    EXPECT_EQ(bob->type(), c.level < 30 ? "standard" : "operator");
    EXPECT_EQ(store.listCommand(), c.command) << c.level << " " << c.perm;
  }
}

// The store's caller is alice, so her own row shows "set" with write permission, while bob's needs
// super and admin is not enough. An empty password gives an empty state even to super.
TEST(UserTest, ThePasswordStateIsShownOnlyToItsOwnerOrASuperCallerAndNeverTheValue) {
  const struct {
    const char* name;
    const char* password;
    Op::MaxPerm perm;
    const char* expected;
  } cases[] = {{"alice", "secret", Op::MaxPermWrite, "set"},
               {"bob", "secret", Op::MaxPermSuper, "set"},
               {"bob", "secret", Op::MaxPermAdmin, ""},
               {"alice", "", Op::MaxPermSuper, ""}};
  for (const auto& c : cases) {
    UserStore store;
    store.setMaxPerm(c.perm);
    Ptr<Obj::User> u = store.user(c.name, c.password);
    EXPECT_EQ(u->password(), c.expected) << c.name << " " << c.perm;
    // What columns and queries read is the state, not the value.
    EXPECT_EQ(u->propertyValue("Password").toString(), c.expected);
    EXPECT_EQ(u->readQueryProperty("Password").toString(), c.expected);
  }
}

TEST(UserTest, OneUserPerKeyBeforeTheListHasLoaded) {
  for (bool caseSensitive : {false, true}) {
    UserStore store(31, caseSensitive);
    Ptr<Obj::UserFormList> list = store.users();
    // Not loaded: a fetch has started and not ended.
    store.context.script("users -a", FakeContext::Answer{});
    // Starts the fetch but leaves its answer undelivered, so the lookups below run before the list
    // has loaded.
    list->validate(store.stash.get(), -1, true);
    ASSERT_FALSE(list->hasFinishedLoading() && list->count() > 0);
    Ptr<Obj::User> upper = list->userForID("Bob");
    Ptr<Obj::User> lower = list->userForID("bob");
    ASSERT_TRUE(upper);
    // Without case sensitivity "Bob" and "bob" share one key and must give the same object; with
    // it they are two users.
    EXPECT_EQ(upper == lower, !caseSensitive) << caseSensitive;
    EXPECT_EQ(list->userForID("Bob"), upper);
    EXPECT_FALSE(list->inListCache("Bob"));
    store.context.deliver();
  }
}

TEST(UserTest, ThePlaceholderUserIsValidWithoutACommand) {
  UserStore store;
  Ptr<Obj::User> fresh = store.users()->userForID(Obj::NEW_FORM_VALUE);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->validate(store.stash.get(), -1, true));
  store.context.deliver();
  EXPECT_TRUE(fresh->isValid());
  // "users" does not count here, since commands matches the whole word or the word and a space.
  EXPECT_TRUE(store.commands("user").isEmpty());
}

// A group list of plain groups, and one name that is some other form.
class TestGroupList : public Obj::FormList {
 public:
  explicit TestGroupList(Obj::Stash* stash) : FormList(Obj::GROUP, nullptr, stash) {}
  Ptr<Obj::Form> buildForm(const QString& name) const override {
    // This form claims the GROUP type without being an Obj::Group, so a check of the type alone
    // would let it through.
    if (name == "notagroup") {
      auto* f = new Obj::Form(Obj::GROUP, stash());
      f->setName(name);
      return Ptr<Obj::Form>(f);
    }
    return Ptr<Obj::Form>(new Obj::Group(stash(), name));
  }
  static Ptr<Obj::FormList> Make(Obj::Stash* stash) { return Ptr<Obj::FormList>(new TestGroupList(stash)); }
};

TEST(UserTest, GroupsAreResolvedByNameOnceEachAndTheListMarksTheUserValid) {
  UserStore store;
  // The maker is set on the class, not on this store, and the store's destructor resets the CLIENT
  // one alone; hence the reset at the end of the test.
  Obj::Server::SetFormListMaker(Obj::GROUP, &TestGroupList::Make);
  Ptr<Obj::User> bob = store.users()->userForID("bob");
  EXPECT_TRUE(bob->groupHash().isEmpty());
  // Four names leave two groups: the second "dev" falls on the same key and "notagroup" is left
  // out.
  bob->setGroupList({"dev", "notagroup", "ops", "dev"});
  EXPECT_TRUE(bob->isValid());
  QStringList names = bob->groupHash().keys();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, QStringList({"dev", "ops"}));
  Obj::Server::SetFormListMaker(Obj::GROUP, nullptr);
}


}  // namespace
