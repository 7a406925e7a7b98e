#include <gtest/gtest.h>

#include <string>

#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmusers.h"
#include "support/datetime.h"
#include "support/tunable.h"
#include "tests/server/dm/dmtest.h"

namespace {

int Now() { return static_cast<int>(DateTime::Now()); }

DbSchema* Layout(int table) { return DmtTableList()[table].schema; }

void Member(DmContext& dm, const char* user, const char* group, int type) {
  DmrGroup g;
  g.GRuser = user;
  g.GRgroup = group;
  g.GRtype = type;
  PutRow(dm.Tables(), kDmtTabGroup, g);
}

std::string Pairs(const DbArray& a) {
  std::string out;
  for (int i = 0; i < a.Count(); ++i) {
    const DmrGroup& g = *reinterpret_cast<const DmrGroup*>(a.Get(i));
    out += std::string(g.GRuser.Text()) + ">" + g.GRgroup.Text() + " ";
  }
  return out;
}

DmrUser StoredUser(DmContext& dm, const char* name) {
  for (const DmrUser& u : AllRows<DmrUser>(dm.Tables(), kDmtTabUser))
    if (u.USuser == name) return u;
  return DmrUser();
}

using Users = DmRootTest;

TEST_F(Users, GroupClosureFollowsSubgroupsAndEndsOnACycle) {
  DmContext dm(DmtTableList());
  Member(dm, "alice", "A", kDmtGroupUser);
  Member(dm, "A", "B", kDmtGroupSubgroup);
  Member(dm, "B", "A", kDmtGroupSubgroup);
  Member(dm, "A", "C", kDmtGroupOwner);
  Member(dm, "A", "D", kDmtGroupUser);
  Error e;
  DbArray user(Layout(kDmtTabGroup));
  dm.GetUserGroups(StrRef("alice"), 0, user, &e);
  EXPECT_EQ(Pairs(user), "A>B alice>A B>A ");
  DbArray group(Layout(kDmtTabGroup));
  dm.GetUserGroups(StrRef("A"), 1, group, &e);
  EXPECT_EQ(Pairs(group), "A>B B>A ");
  DbArray rows(Layout(kDmtTabGroup));
  dm.GetGroupRows(StrRef("A"), rows, &e);
  EXPECT_EQ(Pairs(rows), "alice>A B>A ");  // key order folds case
  EXPECT_FALSE(e.Test()) << Messages(e);
}

TEST_F(Users, TouchUserStampsOncePerIntervalAndCreatesWhereAllowed) {
  DmContext dm(DmtTableList());
  DmrUser bob;
  bob.USuser = "bob";
  bob.USpassword = "secret";
  bob.USaccess = Now() - 4000;
  PutRow(dm.Tables(), kDmtTabUser, bob);
  Error e;
  DmrUser row;
  row.USuser = "bob";
  dm.TouchUser(row, StrRef("host"), nullptr, 0, &e);
  int stamped = StoredUser(dm, "bob").USaccess;
  EXPECT_GE(stamped, Now() - 1);
  EXPECT_EQ(StoredUser(dm, "bob").USpassword, "secret");
  bob.USaccess = Now() - 200;
  PutRow(dm.Tables(), kDmtTabUser, bob);
  dm.TouchUser(row, StrRef("host"), nullptr, 0, &e);
  EXPECT_EQ(StoredUser(dm, "bob").USaccess, bob.USaccess);
  EXPECT_FALSE(e.Test()) << Messages(e);

  DmrUser carol;
  carol.USuser = "carol";
  dm.TouchUser(carol, StrRef("ws1"), nullptr, 0, &e);
  EXPECT_EQ(StoredUser(dm, "carol").USemail, "carol@ws1");

  qxtunable.Set("dm.user.noautocreate=1");
  DmrUser dan;
  dan.USuser = "dan";
  Error refused;
  dm.TouchUser(dan, StrRef("ws1"), nullptr, 0, &refused);
  EXPECT_EQ(Messages(refused), "User dan doesn't exist.\n");
  Error allowed;
  dm.TouchUser(dan, StrRef("ws1"), nullptr, 1, &allowed);
  qxtunable.Unset("dm.user.noautocreate");
  EXPECT_FALSE(allowed.Test()) << Messages(allowed);
  EXPECT_EQ(StoredUser(dm, "dan").USfullname, "dan");
}

TEST_F(Users, PutUserKeepsMaskedPasswordsAndEndsTicketsOnChange) {
  DmContext dm(DmtTableList());
  DmrUser stored;
  stored.USuser = "bob";
  stored.USpassword = "old";
  stored.USticket = "T";
  stored.USenddate = 77;
  stored.USpassdate = 5;
  stored.USaccess = 9;
  PutRow(dm.Tables(), kDmtTabUser, stored);
  Error e;
  DmrUser same = stored;
  same.USpassword = "******";
  EXPECT_EQ(dm.PutUser(same, 0, 0, &e), 0);

  DmrUser mail = same;
  mail.USemail = "b@x";
  EXPECT_EQ(dm.PutUser(mail, 0, 0, &e), 1);
  DmrUser after = StoredUser(dm, "bob");
  EXPECT_EQ(after.USpassword, "old");
  EXPECT_EQ(after.USticket, "T");
  EXPECT_EQ(after.USenddate, 77);
  EXPECT_EQ(after.USaccess, 9);

  DmrUser changed = after;
  changed.USpassword = "new";
  EXPECT_EQ(dm.PutUser(changed, 0, 0, &e), 1);
  after = StoredUser(dm, "bob");
  EXPECT_EQ(after.USticket, "");
  EXPECT_EQ(after.USenddate, 0);
  EXPECT_GE(after.USpassdate, Now() - 1);
  EXPECT_FALSE(e.Test()) << Messages(e);
}

TEST_F(Users, ReviewsAndServers) {
  DmContext dm(DmtTableList());
  Error e;
  DbArray rows(Layout(kDmtTabReview));
  for (const char* path : {"//a/...", "//b/...", "//c/..."}) {
    DmrReview r;
    r.RVdfile = path;
    rows.Add(reinterpret_cast<char*>(&r));
  }
  EXPECT_EQ(dm.PutReviews(StrRef("bob"), rows, &e), 1);
  EXPECT_EQ(dm.PutReviews(StrRef("bob"), rows, &e), 0);
  rows.RemoveLast();
  EXPECT_EQ(dm.PutReviews(StrRef("bob"), rows, &e), 1);
  DbArray got(Layout(kDmtTabReview));
  dm.GetReviews(StrRef("bob"), got, &e);
  EXPECT_EQ(got.Count(), 2);
  Error outside;
  DbArray bad(Layout(kDmtTabReview));
  DmrReview r;
  r.RVdfile = "/etc/passwd";
  bad.Add(reinterpret_cast<char*>(&r));
  DmContext::CheckReviewPaths(DmtAllFilesPath(), bad, &outside);
  EXPECT_EQ(Messages(outside), "Path '/etc/passwd' is not under '//...'.\n");
  dm.DeleteReviews(StrRef("bob"), &e);
  EXPECT_TRUE(AllRows<DmrReview>(dm.Tables(), kDmtTabReview).empty());

  DmrServer s;
  Error quiet;
  EXPECT_EQ(dm.GetServer(StrRef("edge"), s, 0, &quiet), 0);
  EXPECT_TRUE(quiet.IsEmpty());
  Error loud;
  EXPECT_EQ(dm.GetServer(StrRef("edge"), s, 1, &loud), 0);
  EXPECT_EQ(Messages(loud), "Server 'edge' doesn't exist.\n");
  s.SVid = "edge";
  s.SVaddress = "edge:1666";
  EXPECT_EQ(dm.PutServer(s, &e), 1);
  EXPECT_EQ(dm.PutServer(s, &e), 0);
  EXPECT_EQ(dm.GetServer(StrRef("edge"), s, 1, &e), 1);
  EXPECT_FALSE(e.Test()) << Messages(e);
}

}  // namespace
