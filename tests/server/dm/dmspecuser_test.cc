/*
 * Runs the user and group spec managers through what a spec command does: a form is shown from the
 * tables, edited as text and submitted again, and then the messages and the stored rows are
 * checked. Managers are built fresh for nearly every step over the fixture's tables, caller and
 * formatter, so what one step leaves for the next is in the stored rows. The caller is "bob"
 * unless a test changes it, and that decides which edits and deletes are allowed. Show is for
 * forms that must load; where a refusal is expected, the tests call FormOf and read the error
 * themselves.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/dmspecadmin.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "support/error.h"
#include "support/strdict.h"
#include "tests/server/dm/dmspectest.h"

namespace {

// The three switches handed to the DmUserMgr constructor. The password cases fill them by
// position, so {0, 0, 1} depends on this order of the fields.
struct Flags {
  int canSetPassword = 1;
  int passwdOnly = 0;
  int showPasswordChange = 1;
};

// The managers built here and the expected passwords must use the same key, otherwise comparisons
// with the stored password would fail for correct code.
class UserSpec : public SpecTest {
 protected:
  // The base has to run first, since it creates dm and names the caller's user. The client name
  // "ws" is the second half of the address a new form gets: bob@ws.
  void SetUp() override {
    SpecTest::SetUp();
    caller.Client().DOname = "ws";
    // A scrambling key other than the built-in one, as a site may set.
    const char bytes[] = {3, 1, 4, 1, 5, 9, 2, 6};
    // The array has no terminating null, so its length of eight is passed explicitly.
    key.Set(bytes, sizeof bytes);
  }

  // The manager is given pointers to the fixture's members and must not outlive the test. An error
  // in the constructor fails the test but does not stop it.
  std::unique_ptr<DmUserMgr> Mgr(const Flags& f = Flags()) {
    Error e;
    std::unique_ptr<DmUserMgr> m(new DmUserMgr(dm.get(), &caller, &text, f.canSetPassword,
                                               f.passwdOnly, f.showPasswordChange, key, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }
  // The temporary manager lives until FormOf returns, and the form comes back as a string of its
  // own.
  std::string Show(const char* name, const Flags& f = Flags(), int force = 0) {
    Error e;
    std::string form = FormOf(*Mgr(f), name, &e, force);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return form;
  }
  // DmtSetPassword takes the user's name besides the key, so a row for anybody but bob needs its
  // own name passed here, as AddUser does.
  std::string Scrambled(const char* password, const char* user = "bob") {
    StrBuf out;
    DmtSetPassword(out, StrRef(password), StrRef(user), key);
    return out.Text();
  }
  // Writes the row directly, past the manager. Ticket, end date 99999 and password date 500 are
  // markers that show whether a later save kept or reset them, and the address name@old differs
  // from the name@ws of a new form. An empty password leaves that field unset.
  void AddUser(const char* name, const char* password, int type = 0) {
    DmrUser u;
    u.USuser = name;
    u.USemail = (std::string(name) + "@old").c_str();
    u.USfullname = name;
    u.USupdate = u.USaccess = 1000;
    if (*password) u.USpassword = Scrambled(password, name).c_str();
    u.USticket = "TICKET";
    u.USenddate = 99999;
    u.USpassdate = 500;
    u.UStype = type;
    PutRow(dm->Tables(), kDmtTabUser, u);
  }
  // A missing user is recorded as a failure and answered with a default row, so the comparisons
  // after it still run.
  DmrUser Stored(const char* name) {
    for (const DmrUser& u : AllRows<DmrUser>(dm->Tables(), kDmtTabUser))
      if (u.USuser == name) return u;
    ADD_FAILURE() << "no user " << name;
    return DmrUser();
  }
  // Opening a.c as alice on c1 gives //c1/a.c and //depot/a.c; on c2 the depot path is the same
  // and the client path differs.
  void AddOpened(const char* user, const char* client, const char* file) {
    DmrWorking w;
    w.WOcfile = (std::string("//") + client + "/" + file).c_str();
    w.WOdfile = (std::string("//depot/") + file).c_str();
    w.WOclient = client;
    w.WOuser = user;
    PutRow(dm->Tables(), kDmtTabWorking, w);
  }

  StrBuf key;
};

TEST_F(UserSpec, ANewUserFormIsFilledFromTheCaller) {
  std::string f = Show("bob");
  // rfind with start 0 can match only at the beginning, so this is a prefix test. The field checks
  // below begin with a newline, so they match a whole line and not text within the form's
  // comments.
  EXPECT_EQ(f.rfind("# A Vostrell User Specification.\n", 0), 0u) << f;
  for (const char* line : {"\nUser:\tbob\n", "\nEmail:\tbob@ws\n", "\nFullName:\tbob\n"})
    EXPECT_NE(f.find(line), std::string::npos) << line << " in\n" << f;
  // The type line is left out for a new user; a service user's form does have one.
  EXPECT_EQ(f.find("\nType:"), std::string::npos) << f;
  int ret = -1;
  EXPECT_EQ(Submit(*Mgr(), f, &ret), "User bob saved.\n");
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(Stored("bob").USemail, "bob@ws");
  // The same text now equals the stored row, so nothing is written.
  EXPECT_EQ(Submit(*Mgr(), f), "User bob not changed.\n");

  // Another user's absent spec is only made with -f.
  Error e;
  // The force argument is left at 0 here. FormOf hands it to NewData, before the manager has been
  // told the name.
  FormOf(*Mgr(), "alice", &e);
  EXPECT_EQ(Messages(e), "User alice doesn't exist.\n");
  EXPECT_NE(Show("alice", Flags(), 1).find("\nEmail:\talice@ws\n"), std::string::npos);
}

// Both edits below start from the same text f, so the second one also puts the full name back from
// "Bob B" to "bob".
TEST_F(UserSpec, TheMaskKeepsTheStoredPasswordAndANewOneEndsTheTicket) {
  AddUser("bob", "old");
  std::string f = Show("bob");
  EXPECT_NE(f.find("\nPassword:\t******\n"), std::string::npos) << f;
  // The scrambled value must not show in the form either.
  EXPECT_EQ(f.find(Stored("bob").USpassword.Text()), std::string::npos) << f;

  EXPECT_EQ(Submit(*Mgr(), Replace(f, "FullName:\tbob", "FullName:\tBob B")),
            "User bob saved.\n");
  // Six asterisks coming back mean "leave it": password, ticket and both dates stay as AddUser
  // wrote them, while the full name changes.
  DmrUser kept = Stored("bob");
  EXPECT_EQ(kept.USpassword, Scrambled("old").c_str());
  EXPECT_EQ(kept.USticket, "TICKET");
  EXPECT_EQ(kept.USenddate, 99999);
  EXPECT_EQ(kept.USpassdate, 500);
  EXPECT_EQ(kept.USfullname, "Bob B");

  EXPECT_EQ(Submit(*Mgr(), Replace(f, "Password:\t******", "Password:\tnew")),
            "User bob saved.\n");
  DmrUser changed = Stored("bob");
  // Stored in the scrambled form under the configured key, never as typed.
  EXPECT_EQ(changed.USpassword, Scrambled("new").c_str());
  EXPECT_NE(changed.USpassword, "new");
  // A new password resets what belonged to the old one: the ticket is emptied and its end date
  // goes from 99999 to 0. The password date has no fixed value to compare with, so it is only
  // checked to be later than 500.
  EXPECT_EQ(changed.USticket, "");
  EXPECT_EQ(changed.USenddate, 0);
  EXPECT_GT(changed.USpassdate, 500);
  EXPECT_EQ(changed.USstrength, 0);

  // Tagged output carries the change date; the form never the password.
  std::unique_ptr<DmUserMgr> m = Mgr();
  Error e;
  std::string again = FormOf(*m, "bob", &e);
  EXPECT_NE(again.find("\nPassword:\t******\n"), std::string::npos) << again;
  StrBufDict tags;
  // The tags are asked of the same manager that loaded the form, which is why it is kept in a
  // variable.
  m->ExtraTags(&tags);
  // A null here would be dereferenced on the next line, so this check ends the test.
  ASSERT_NE(tags.GetVar("Type"), nullptr);
  EXPECT_STREQ(tags.GetVar("Type")->Text(), "standard");
  ASSERT_NE(tags.GetVar("passwordChange"), nullptr);
  // The numbered pair at index 0 announces the extra field passwordChange and gives its type as a
  // date.
  EXPECT_STREQ(tags.GetVar(StrRef("extraTag"), 0)->Text(), "passwordChange");
  EXPECT_STREQ(tags.GetVar(StrRef("extraTagType"), 0)->Text(), "date");
}

// A typed password is refused when the client cannot set one, and also when only the passwd
// command may. The mask, or no password line at all, still lets the rest of the form be saved
// under the same switches.
TEST_F(UserSpec, PasswordsFromTheFormFollowTheClientAndTheSecurityLevel) {
  AddUser("bob", "old");
  struct Case {
    Flags flags;
    const char* password;  // the form's Password value; null: no line
    const char* result;
  } cases[] = {
      {{0, 0, 1}, "new", "You need a 98.2 or newer client to set a password.\n"},
      {{1, 1, 1}, "new", "Passwords can only be set by 'qx passwd' at this security level.\n"},
      {{0, 0, 1}, "******", "User bob saved.\n"},
      {{1, 1, 1}, nullptr, "User bob saved.\n"},
  };
  // Makes the full name differ in each round, since an unchanged form would answer "not changed".
  // The first two rounds are refused, so the third stores "x2bob" and the fourth "x3x2bob".
  int n = 0;
  for (const Case& c : cases) {
    std::string f = Show("bob", c.flags);
    // With passwdOnly the form has no password line to replace, so a typed password is appended as
    // a new line further down.
    if (c.flags.passwdOnly) {
      EXPECT_EQ(f.find("\nPassword:\t"), std::string::npos) << f;
    }
    f = Replace(f, "FullName:\t", "FullName:\tx" + std::to_string(n++));
    if (c.password && !c.flags.passwdOnly)
      f = Replace(f, "Password:\t******", std::string("Password:\t") + c.password);
    else if (c.password)
      f += std::string("Password:\t") + c.password + "\n";
    EXPECT_EQ(Submit(*Mgr(c.flags), f), c.result) << n;
    // Refused or saved, no case may touch the password or the ticket.
    EXPECT_EQ(Stored("bob").USpassword, Scrambled("old").c_str()) << n;
    EXPECT_EQ(Stored("bob").USticket, "TICKET") << n;
  }
}

// Each case makes one edit to the same form. Taking the type line out counts as changing the type,
// not as keeping it.
TEST_F(UserSpec, WhatAFormMayNotChange) {
  AddUser("bob", "", 1);
  std::string f = Show("bob");
  EXPECT_NE(f.find("\nType:\tservice\n"), std::string::npos) << f;
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"User:\tbob", "User:\talice", "User name can't be changed from 'bob'.\n"},
      {"Type:\tservice", "Type:\toperator", "User type can't be changed.\n"},
      {"Type:\tservice\n", "", "User type can't be changed.\n"},
      {"FullName:\tbob\n", "FullName:\tbob\nReviews:\n\t/tmp/...\n",
       "Path '/tmp/...' is not under '//...'.\n"},
      {"Type:\tservice", "Type:\tadmin", "Invalid user type 'admin'."},
  };
  for (const Case& c : cases) {
    std::string out = Submit(*Mgr(), Replace(f, c.from, c.to));
    // Compared as a prefix, because the message about an invalid type goes on after the part
    // listed.
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << c.to << ": " << out;
  }
  // None of the refused forms may have left a trace, neither in the user row nor as a review row.
  DmrUser stored = Stored("bob");
  EXPECT_EQ(stored.UStype, 1);
  EXPECT_EQ(stored.USemail, "bob@old");
  EXPECT_TRUE(AllRows<DmrReview>(dm->Tables(), kDmtTabReview).empty());

  // Another user's spec is shown, read-only.
  AddUser("alice", "");
  // IsReadOnly is asked after the load, so form and answer must come from one manager. No force is
  // needed because alice has a row, unlike in the first test.
  std::unique_ptr<DmUserMgr> m = Mgr();
  Error e;
  FormOf(*m, "alice", &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(m->IsReadOnly(), 1);
}

TEST_F(UserSpec, ReviewLinesKeepTheirFlags) {
  std::string f = Show("bob") + "Reviews:\n\t//depot/...\n\t-//depot/secret/...\n\t+//depot/x/...\n";
  EXPECT_EQ(Submit(*Mgr(), f), "User bob saved.\n");
  std::vector<std::string> rows;
  // A row reads "sequence flag path". The sequence follows the order of the lines from 0; the flag
  // is 0 for a plain line, 1 for "-" and 2 for "+", and the sign is not part of the stored path.
  for (const DmrReview& r : AllRows<DmrReview>(dm->Tables(), kDmtTabReview))
    rows.push_back(std::to_string(r.RVseq) + " " + std::to_string(r.RVmapflag) + " " +
                   r.RVdfile.Text());
  EXPECT_EQ(rows, (std::vector<std::string>{"0 0 //depot/...", "1 1 //depot/secret/...",
                                            "2 2 //depot/x/..."}));
  std::string back = Show("bob");
  EXPECT_NE(back.find("\nReviews:\n\t//depot/...\n\t-//depot/secret/...\n\t+//depot/x/...\n"),
            std::string::npos)
      << back;
  // Only the reviews change: the user row is written again all the same.
  EXPECT_EQ(Submit(*Mgr(), Replace(back, "\t+//depot/x/...\n", "")), "User bob saved.\n");
  // The row of the removed line must be gone: a save replaces the user's review rows and does not
  // just add to them.
  EXPECT_EQ(AllRows<DmrReview>(dm->Tables(), kDmtTabReview).size(), 2u);
}

TEST_F(UserSpec, DeletingAUser) {
  AddUser("alice", "pw");
  AddUser("bob", "");
  // Alice has three files open on two clients, and the message counts clients, so it says 2.
  // Without force, the question of whose user it is comes before the open files.
  AddOpened("alice", "c1", "a.c");
  AddOpened("alice", "c1", "b.c");
  AddOpened("alice", "c2", "a.c");
  AddOpened("bob", "c3", "a.c");
  struct Case {
    const char* name;
    int force;
    int ret;
    const char* result;
  } cases[] = {
      {"alice", 0, 0, "Not user 'alice'; use -f to force delete.\n"},
      {"alice", 1, 0, "User alice has file(s) open on 2 client(s) and can't be deleted.\n"},
      {"zed", 1, 0, "User zed doesn't exist.\n"},
  };
  for (const Case& c : cases) {
    Error e;
    EXPECT_EQ(Mgr()->Delete(StrRef(c.name), c.force, &e), c.ret) << c.name;
    EXPECT_EQ(Messages(e), c.result);
  }
  EXPECT_EQ(Stored("alice").USuser, "alice");

  // Bob's own files are on one client; without them he may go.
  std::string f = Show("bob") + "Reviews:\n\t//depot/...\n";
  // Gives bob a review row, so that the end of the test can see it go with him.
  ASSERT_EQ(Submit(*Mgr(), f), "User bob saved.\n");
  Error e;
  EXPECT_EQ(Mgr()->Delete(StrRef("bob"), 0, &e), 0);
  EXPECT_EQ(Messages(e), "User bob has file(s) open on 1 client(s) and can't be deleted.\n");
  // Without this the refusal would still be in e and show up in the next comparison.
  e.Clear();
  // This empties the table for alice too, which does no harm as only bob is deleted from here on.
  dm->ClearTable(kDmtTabWorking, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(Mgr()->Delete(StrRef("bob"), 0, &e), 1);
  EXPECT_EQ(Messages(e), "User bob deleted.\n");
  // The row left is alice's.
  EXPECT_EQ(AllRows<DmrUser>(dm->Tables(), kDmtTabUser).size(), 1u);
  EXPECT_TRUE(AllRows<DmrReview>(dm->Tables(), kDmtTabReview).empty());
}

// A group has no row of its own. It is the set of its members' rows, each repeating the group's
// limits, so it begins with the first member and ends with the last.
class GroupSpec : public SpecTest {
 protected:
  // Mode 0 is the ordinary edit; OwnerOnly and NewOnly restrict it. With showPasswordTimeout at 0
  // the manager leaves that field out of the form.
  std::unique_ptr<GroupMgr> Mgr(int mode = 0, int showPasswordTimeout = 1) {
    Error e;
    std::unique_ptr<GroupMgr> m(
        new GroupMgr(dm.get(), &caller, &text, mode, showPasswordTimeout, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }
  std::string Show(const char* name, int mode = 0) {
    Error e;
    std::string f = FormOf(*Mgr(mode), name, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return f;
  }
  // Every stored row as "member group kinds maxr timeout passtimeout".
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    // "ann dev 5 100 43200 0" is ann as both user (1) and owner (4), with at most 100 results. A
    // limit of "unset" is stored as 0 and "unlimited" as -1.
    for (const DmrGroup& g : AllRows<DmrGroup>(dm->Tables(), kDmtTabGroup))
      out.push_back(std::string(g.GRuser.Text()) + " " + g.GRgroup.Text() + " " +
                    std::to_string(g.GRtype) + " " + std::to_string(g.GRmaxr) + " " +
                    std::to_string(g.GRtimeout) + " " + std::to_string(g.GRpasstimeout));
    return out;
  }
  // The members argument is a ready-made "Owners:" or "Users:" section, or empty for a group
  // without members. Leaving the password timeout out is not the same as "unset": the line is
  // missing altogether.
  static std::string Form(const char* group, const char* maxResults, const char* members,
                          bool withPasswordTimeout = true) {
    std::string f = std::string("Group:\t") + group + "\nMaxResults:\t" + maxResults +
                    "\nMaxScanRows:\tunset\nMaxLockTime:\tunset\nTimeout:\t43200\n";
    if (withPasswordTimeout) f += "PasswordTimeout:\tunset\n";
    return f + members;
  }
};

TEST_F(GroupSpec, ANewGroupIsCreatedByItsMembers) {
  std::string f = Show("dev");
  for (const char* line : {"\nGroup:\tdev\n", "\nMaxResults:\tunset\n", "\nMaxScanRows:\tunset\n",
                           "\nMaxLockTime:\tunset\n", "\nTimeout:\t43200\n",
                           "\nPasswordTimeout:\tunset\n"})
    EXPECT_NE(f.find(line), std::string::npos) << line << " in\n" << f;
  int ret = -1;
  EXPECT_EQ(Submit(*Mgr(), f, &ret), "Group dev not created.\n");
  // 0 and not -1: the form passed parsing and validation, and Save itself found nothing to create.
  EXPECT_EQ(ret, 0);
  EXPECT_TRUE(Rows().empty());

  // A member in two roles is one row with both kinds, shown in both lists.
  EXPECT_EQ(Submit(*Mgr(), Form("dev", "100", "Owners:\n\tann\nUsers:\n\tann\n\tcy\n"), &ret),
            "Group dev created.\n");
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ann dev 5 100 43200 0", "cy dev 1 100 43200 0"}));
  std::string back = Show("dev");
  EXPECT_NE(back.find("\nOwners:\n\tann\n"), std::string::npos) << back;
  EXPECT_NE(back.find("\nUsers:\n\tann\n\tcy\n"), std::string::npos) << back;
  EXPECT_NE(back.find("\nMaxResults:\t100\n"), std::string::npos) << back;
}

TEST_F(GroupSpec, EditsRewriteOnlyWhatChanged) {
  const char* members = "Users:\n\tann\n\tcy\n";
  ASSERT_EQ(Submit(*Mgr(), Form("dev", "100", members)), "Group dev created.\n");
  EXPECT_EQ(Submit(*Mgr(), Form("dev", "unlimited", members)), "Group dev updated.\n");
  // The limit is repeated in each member's row, so changing it rewrites both.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ann dev 1 -1 43200 0", "cy dev 1 -1 43200 0"}));
  int ret = -1;
  EXPECT_EQ(Submit(*Mgr(), Form("dev", "unlimited", members), &ret), "Group dev not updated.\n");
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(Submit(*Mgr(), Form("dev", "unlimited", "Users:\n\tcy\n")), "Group dev updated.\n");
  // Ann's row is removed and cy's stays.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"cy dev 1 -1 43200 0"}));
  EXPECT_EQ(Submit(*Mgr(), Form("dev", "many", members)).rfind("Invalid maximum value 'many'.", 0),
            0u);

  // Removing every member deletes the group.
  EXPECT_EQ(Submit(*Mgr(), Form("dev", "unlimited", ""), &ret), "Group dev deleted.\n");
  // Deleting through a form counts as a change, just as creating does.
  EXPECT_EQ(ret, 1);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(GroupSpec, AFormWithoutPasswordTimeoutKeepsTheStoredOne) {
  std::string f = Replace(Form("dev", "unset", "Users:\n\tann\n"), "PasswordTimeout:\tunset",
                          "PasswordTimeout:\t3600");
  ASSERT_EQ(Submit(*Mgr(), f), "Group dev created.\n");
  // A missing line under showPasswordTimeout 0 must keep the stored 3600 and not reset it to 0.
  EXPECT_EQ(Submit(*Mgr(0, 0), Form("dev", "7", "Users:\n\tann\n", false)),
            "Group dev updated.\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ann dev 1 7 43200 3600"}));
  // Also when the form's first member is a new one.
  EXPECT_EQ(Submit(*Mgr(0, 0), Form("dev", "7", "Users:\n\tzoe\n\tann\n", false)),
            "Group dev updated.\n");
  // Zoe had no row to take the timeout from, so it comes from the group's existing rows. She is
  // listed first in the form but comes second in the table.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ann dev 1 7 43200 3600", "zoe dev 1 7 43200 3600"}));
  // Nor does such a client see it.
  Error e;
  EXPECT_EQ(FormOf(*Mgr(0, 0), "dev", &e).find("\nPasswordTimeout:\t"), std::string::npos);
}

TEST_F(GroupSpec, OwnerAndNewOnlyModes) {
  // Ann is the owner and bob, the caller, is a plain member, which is not enough for OwnerOnly. A
  // group that does not exist has no owner, so that mode refuses "qa" as well.
  ASSERT_EQ(Submit(*Mgr(), Form("dev", "unset", "Owners:\n\tann\nUsers:\n\tbob\n")),
            "Group dev created.\n");
  struct Case {
    int mode;
    const char* group;
    const char* message;  // of Load; empty: allowed
  } cases[] = {
      {GroupMgr::OwnerOnly, "dev", "User 'bob' is not an owner of group 'dev'.\n"},
      {GroupMgr::OwnerOnly, "qa", "User 'bob' is not an owner of group 'qa'.\n"},
      {GroupMgr::NewOnly, "dev", "No permission to modify existing group dev.\n"},
      {GroupMgr::NewOnly, "qa", ""},
  };
  for (const Case& c : cases) {
    Error e;
    FormOf(*Mgr(c.mode), c.group, &e);
    EXPECT_EQ(Messages(e), c.message) << c.mode << " " << c.group;
    // The same check refuses a form coming back.
    std::string out = Submit(*Mgr(c.mode), Form(c.group, "unset", "Users:\n\tbob\n"));
    // Only refusals are compared. The submit in the allowed case may leave a row for qa, so a case
    // added after it should not count on that group being absent.
    if (*c.message) {
      EXPECT_EQ(out, c.message);
    }
  }
  // The fixture's caller is passed by pointer, so the next manager sees ann, who is an owner and
  // may drop bob from the group.
  caller.User().USuser = "ann";
  EXPECT_EQ(Submit(*Mgr(GroupMgr::OwnerOnly), Form("dev", "5", "Owners:\n\tann\n")),
            "Group dev updated.\n");
}

TEST_F(GroupSpec, DeletingAGroup) {
  ASSERT_EQ(Submit(*Mgr(), Form("dev", "unset", "Users:\n\tann\n\tcy\n")), "Group dev created.\n");
  Error e;
  EXPECT_EQ(Mgr()->Delete(StrRef("qa"), 0, &e), 0);
  EXPECT_EQ(Messages(e), "Group 'qa' doesn't exist.\n");
  // Errors add up in e, so the first answer is cleared before the second delete.
  e.Clear();
  EXPECT_EQ(Mgr()->Delete(StrRef("dev"), 0, &e), 1);
  EXPECT_EQ(Messages(e), "Group dev deleted.\n");
  EXPECT_TRUE(Rows().empty());
}

}  // namespace
