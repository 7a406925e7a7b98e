// The spec listings over rows written straight into the tables: which rows
// each filter keeps, in what order, and what the protections listing
// counts toward the highest access.

#include "server/dm/proc/dmplists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmexternal.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "support/tunable.h"
#include "tests/server/dm/dmtest.h"

namespace {

class ListProcs : public DmContextTest {
 protected:
  // The case setting is static, shared by the whole process, so it is saved here and put back in
  // TearDown. The expected orders depend on ST_UNIX: capitals sort before small letters, so "Web"
  // comes ahead of "wide".
  void SetUp() override {
    DmContextTest::SetUp();
    oldCase = StrPtr::caseUse;
    StrPtr::caseUse = StrPtr::ST_UNIX;
  }
  void TearDown() override {
    // The mapper was initialised with pointers to the caller and the env, so it goes first, and
    // all three go before the base class tears down the dm they were built on.
    mapper.reset();
    caller.reset();
    env.reset();
    StrPtr::caseUse = oldCase;
    DmContextTest::TearDown();
  }
  void Domain(const char* name, char type, const char* owner, const char* stream = "") {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = static_cast<unsigned char>(type);
    d.DOowner = owner;
    d.DOstream = stream;
    PutRow(dm->Tables(), kDmtTabDomain, d);
  }
  // The tests use type 1 for a user who is a member, 2 for a group inside another group, with the
  // inner group's name as member, and 4 for an owner.
  void Group(const char* member, const char* group, int type) {
    DmrGroup g;
    g.GRuser = member;
    g.GRgroup = group;
    g.GRtype = type;
    PutRow(dm->Tables(), kDmtTabGroup, g);
  }
  void User(int table, const char* name, int type = 0, const char* email = "") {
    DmrUser u;
    u.USuser = name;
    u.UStype = type;
    u.USemail = email;
    PutRow(dm->Tables(), table, u);
  }
  void Protect(int seq, const char* user, int perm, int flag, const char* path, int group = 0) {
    DmrProtect p;
    p.PRseq = seq;
    p.PRgroup = group;
    p.PRuser = user;
    p.PRhost = "*";
    p.PRperm = static_cast<unsigned char>(perm);
    p.PRmapflag = flag;
    p.PRdfile = path;
    PutRow(dm->Tables(), kDmtTabProtect, p);
  }

  // Builds a new caller and mapper on each call, which destroys the earlier ones: a pointer from
  // one call is dead after the next, and a listing made over it must be finished by then. The env
  // and the depot named depot are made by the first call alone, so a test that needs the depot
  // early calls this just for that effect.
  DmFileMapper* Mapper(const char* arg = nullptr) {
    Error e;
    if (!env) {
      DmrDepot d;
      d.DPname = "depot";
      d.DPmap = "depot/...";
      dm->PutDepot(d, &e);
      env = std::make_unique<DmCommandEnv>(dm, &server, &e);
    }
    caller = std::make_unique<DmCaller>();
    caller->Authenticate(dm, 0, nullptr, StrRef("bob"), StrRef("10.0.0.5"), StrRef("ws"),
                         StrRef("app"), StrRef("user-list"), StrRef(""), 0, nullptr, &e);
    mapper = std::make_unique<DmFileMapper>();
    mapper->Init(dm, env.get(), caller.get(), kDmAccessList, &e);
    StrBuf a;
    if (arg) a = arg;
    // A null argument is passed on as null, since no argument and an empty one are different
    // things to say.
    mapper->SetArg(arg ? &a : nullptr, kDmArgNoRev1, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return mapper.get();
  }

  std::vector<std::string> Domains(char type, const char* owner, const char* pattern,
                                   int caseless, int max, const char* stream = nullptr) {
    // The buffers exist even for filters that are not set; what tells the proc that a filter is
    // absent is the null pointer passed below, not an empty string.
    StrBuf o(owner ? owner : ""), p(pattern ? pattern : ""), s(stream ? stream : "");
    Error e;
    DmpDomains list(Mapper(), 0, type, owner ? &o : nullptr, pattern ? &p : nullptr, caseless,
                    max, 0, stream ? &s : nullptr, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> out;
    while (DmrDomain* d = list.Next()) out.push_back(d->DOname.Text());
    return out;
  }

  int oldCase = 0;
  // Declared ahead of env, which is given its address, so that the server is destroyed after it.
  DmServer server;
  std::unique_ptr<DmCommandEnv> env;
  std::unique_ptr<DmCaller> caller;
  std::unique_ptr<DmFileMapper> mapper;
};

using Names = std::vector<std::string>;

// Labels listed by a file argument hold one of its revisions at exactly
// that revision; a long listing renews its db.label lock between labels
// and still finds every one.
TEST_F(ListProcs, LabelsHoldingTheArgumentsRevisions) {
  // Called for the depot it puts, which has to be there before revisions are submitted under
  // //depot.
  Mapper();
  for (auto& f : std::vector<std::pair<const char*, int>>{{"//depot/a", 3}, {"//depot/b", 2}})
    for (int r = 1; r <= f.second; ++r) {
      // This gives //depot/a revisions 1 to 3 and //depot/b revisions 1 and 2, each first one an
      // add and the later ones edits.
      DmrRev rev;
      rev.REdfile = f.first;
      rev.RErev = r;
      rev.REchange = r;
      rev.REaction = r == 1 ? DmtActAdd : DmtActEdit;
      Error e;
      dm->SubmitRev(nullptr, nullptr, rev, 0, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
  // The rows go in without a check that the revision exists, which lets a label name a#9 or b#5.
  auto label = [&](const std::string& name, const std::vector<std::pair<const char*, int>>& rows) {
    Domain(name.c_str(), 'l', "bob");
    for (auto& r : rows) {
      DmrLabel l;
      l.LAname = name.c_str();
      l.LAfile = r.first;
      l.LArev = r.second;
      PutRow(dm->Tables(), kDmtTabLabel, l);
    }
  };
  label("l1", {{"//depot/a", 2}});
  label("l2", {{"//depot/a", 9}, {"//depot/b", 1}});
  label("l3", {{"//depot/b", 5}});
  label("l4", {{"//depot/c", 1}});
  label("l5", {{"//depot/a", 1}, {"//depot/b", 2}});
  auto list = [&](const char* arg, int max) {
    Error e;
    DmpDomains p(Mapper(arg), 1, 'l', nullptr, nullptr, 0, max, 0, nullptr, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> out;
    while (DmrDomain* d = p.Next()) out.push_back(d->DOname.Text());
    return out;
  };
  // l2 is kept for b#1 although its a#9 does not exist: one matching row is enough. l3 has only
  // b#5, past b's head at 2, and l4 only a file with no revisions, so both are left out.
  EXPECT_EQ(list("//depot/...", 0), (Names{"l1", "l2", "l5"}));
  EXPECT_EQ(list("//depot/b", 0), (Names{"l2", "l5"}));
  EXPECT_EQ(list("//depot/...", 2), (Names{"l1", "l2"}));

  qxtunable.Set("dm.batch.domains=1000");
  // With the five labels above this makes 1006, more than one batch of 1000, so the listing has to
  // carry on past a batch's end. The names run from n1000 to n2000, all four digits wide, so they
  // sort in number order.
  for (int i = 0; i < 1001; ++i) label("n" + std::to_string(1000 + i), {{"//depot/b", 1}});
  std::vector<std::string> all = list("//depot/b", 0);
  // The tunable is global to the process, so it is unset as soon as the listing is done and later
  // tests do not run with it.
  qxtunable.Unset("dm.batch.domains");
  // The 1001 new labels and the l2 and l5 from before hold a revision of //depot/b. A label lost
  // or listed twice where a batch ends would change the count.
  EXPECT_EQ(all.size(), 1003u);
  EXPECT_EQ(all.back(), "n2000");
}

// Each filter is tried mostly by itself over the same four rows. The pattern "w..." misses "Web"
// until caseless is set, and a maximum of 2 cuts "ws", the last in name order. The exact name "ws"
// is found although its owner is bob and the filter says alice.
TEST_F(ListProcs, DomainFiltersKeepTheirRows) {
  Domain("ws", 'c', "bob");
  Domain("Web", 'c', "alice", "//s/main");
  Domain("wide", 'c', "alice");
  Domain("wl", 'l', "bob");  // a label: never among clients
  struct Case {
    const char* owner;
    const char* pattern;
    int caseless;
    int max;
    const char* stream;
    Names want;
  } cases[] = {
      {nullptr, nullptr, 0, 0, nullptr, {"Web", "wide", "ws"}},
      {"alice", nullptr, 0, 0, nullptr, {"Web", "wide"}},
      {nullptr, nullptr, 0, 0, "//s/main", {"Web"}},
      {nullptr, "w...", 0, 0, nullptr, {"wide", "ws"}},
      {nullptr, "w...", 1, 0, nullptr, {"Web", "wide", "ws"}},  // names lowered
      {nullptr, nullptr, 0, 2, nullptr, {"Web", "wide"}},
      // An exact name is probed: one client at most, whatever the owner.
      {"alice", "ws", 0, 0, nullptr, {"ws"}},
      {nullptr, "wl", 0, 0, nullptr, {}},
  };
  for (auto& c : cases)
    EXPECT_EQ(Domains('c', c.owner, c.pattern, c.caseless, c.max, c.stream), c.want)
        << (c.pattern ? c.pattern : "-") << " " << (c.owner ? c.owner : "-");
}

// Depots come in name order with their domain rows, those the caller's
// protections show nothing under left out; a depot without its domain row
// ends the listing.
TEST_F(ListProcs, DepotsWithTheirDomainRowsUnderWhatTheCallerMaySee) {
  // Puts the depot named depot, which is why it comes first in the expected list and needs a
  // domain row below like the other two.
  Mapper();
  Error e;
  for (const char* name : {"shown", "hidden"}) {
    DmrDepot d;
    d.DPname = name;
    d.DPmap = (std::string(name) + "/...").c_str();
    dm->PutDepot(d, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  Domain("depot", 'd', "");
  Domain("shown", 'd', "");
  Domain("hidden", 'd', "");
  Protect(0, "*", 0x1f, 0, "//...");
  // The later line takes back what the first one granted under //hidden/..., so that depot drops
  // out although its depot and domain rows are both there.
  Protect(1, "*", 0x1f, 1, "//hidden/...");
  std::vector<std::string> got;
  {
    // The listing lives in its own block so that it is gone before the next call of Mapper
    // destroys the mapper it was given.
    DmpDepots list(Mapper(), &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    while (DmrDepotDomain* r = list.Next()) {
      EXPECT_EQ(r->domain.DOname, r->depot.DPname);
      got.push_back(r->depot.DPname.Text());
    }
  }
  EXPECT_EQ(got, (Names{"depot", "shown"}));

  DmrDepot orphan;
  orphan.DPname = "orphan";
  orphan.DPmap = "orphan/...";
  dm->PutDepot(orphan, &e);
  // The error is expected from the constructor, before any call of Next, so the missing domain row
  // has to be noticed while the listing is being set up.
  DmpDepots broken(Mapper(), &e);
  EXPECT_EQ(e.GetSeverity(), E_FATAL) << Messages(e);
  EXPECT_NE(Messages(e).find("Depot and domains table out of sync!"), std::string::npos);
}

// The tables argument picks the source: 0 reads db.user's rows, 1 those of kDmtTabUserRp and 2
// merges both by name. Type 0 leaves out svc, which has type 1, while 3 lets it in beside the
// others.
TEST_F(ListProcs, UsersComeOnceInNameOrderByType) {
  User(kDmtTabUser, "carol");
  User(kDmtTabUser, "alice", 0, "master@x");
  User(kDmtTabUser, "svc", 1);
  User(kDmtTabUserRp, "alice", 0, "replica@x");
  User(kDmtTabUserRp, "bob");
  struct Case {
    const char* pattern;
    int tables;
    int type;
    int max;
    Names want;
  } cases[] = {
      {nullptr, 0, 0, 0, {"alice", "carol"}},
      {nullptr, 0, 3, 0, {"alice", "carol", "svc"}},
      {nullptr, 1, 0, 0, {"alice", "bob"}},
      {nullptr, 2, 0, 0, {"alice", "bob", "carol"}},  // alice in both tables: once
      {nullptr, 2, 0, 2, {"alice", "bob"}},
      {"*o*", 2, 3, 0, {"bob", "carol"}},
      {"nobody", 2, 3, 0, {}},
  };
  for (auto& c : cases) {
    StrBuf p(c.pattern ? c.pattern : "");
    Error e;
    DmpUsers list(dm, c.pattern ? &p : nullptr, c.max, c.tables, c.type, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    Names got;
    while (DmrUser* u = list.Next()) {
      got.push_back(u->USuser.Text());
      // The two alice rows differ in their email alone, so this shows which one the merge kept:
      // the row from kDmtTabUser wins over the one from kDmtTabUserRp.
      if (u->USuser == "alice" && c.tables == 2) {
        EXPECT_STREQ(u->USemail.Text(), "master@x");
      }
    }
    EXPECT_EQ(got, c.want) << (c.pattern ? c.pattern : "-") << " " << c.tables;
    Error empty;
    // EmptyResult is called after every listing, including those that gave rows; it must set an
    // error just when nothing was returned, as for "nobody".
    list.EmptyResult(&p, &empty);
    EXPECT_EQ(empty.Test(), c.want.empty());
  }
}

// Indirect membership is followed until no new group turns up. From alice it goes to a, from a to
// b, and from b to d and back to a, which is already known; without that check the cycle would
// never end. Starting from "a" itself gives the same three groups, a being reached through b.
TEST_F(ListProcs, GroupsFollowSubgroupsAndEndOnACycle) {
  Group("alice", "a", 1);
  Group("a", "b", 2);
  Group("b", "a", 2);  // a cycle
  Group("b", "d", 2);  // reached from alice only in a second pass
  Group("bob", "c", 4);
  struct Case {
    const char* user;
    const char* group;
    int owners;
    int indirect;
    Names want;
  } cases[] = {
      {nullptr, nullptr, 0, 0, {"a", "b", "c", "d"}},
      {"alice", nullptr, 0, 0, {"a"}},
      {"alice", nullptr, 0, 1, {"a", "b", "d"}},
      {"a", nullptr, 0, 1, {"a", "b", "d"}},
      {nullptr, nullptr, 1, 0, {"c"}},
      {nullptr, "a", 0, 0, {"a"}},
  };
  for (auto& c : cases) {
    StrBuf u(c.user ? c.user : ""), g(c.group ? c.group : "");
    Error e;
    DmpGroups list(dm, c.user ? &u : nullptr, c.group ? &g : nullptr, 0, 0, c.owners, c.indirect,
                   0, 0, 0, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    Names got;
    while (DmrGroup* r = list.Next()) got.push_back(r->GRgroup.Text());
    EXPECT_EQ(got, c.want) << (c.user ? c.user : "-") << " " << c.indirect;
  }
  // Every membership of a group with verbose full rows, each member
  // checked against the users and groups there are.
  User(kDmtTabUser, "alice");
  StrBuf a("a");
  Error e;
  // The full listing gives a row for each member of a: alice, a user, and b, a group. IsValid with
  // 0 asks whether the member is a known user and with 1 whether it is a known group, hence the
  // "alice" user row added just before.
  DmpGroups full(dm, nullptr, &a, 0, 0, 0, 0, 1, 1, 0, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  std::vector<std::string> members;
  while (DmrGroup* r = full.Next())
    members.push_back(std::string(r->GRuser.Text()) + (full.IsValid(*r, 0) ? " user" : "") +
                      (full.IsValid(*r, 1) ? " group" : ""));
  EXPECT_EQ(members, (Names{"alice user", "b group"}));
  StrBuf bad("");
  // A null user means no filter, but an empty name is refused. e was still clean after the full
  // listing, so the error tested here comes from this constructor.
  DmpGroups refused(dm, &bad, nullptr, 0, 0, 0, 0, 0, 0, 0, &e);
  EXPECT_TRUE(e.Test());
}

TEST_F(ListProcs, ProtectionsListApplyingLinesAndExclusionsRaiseNothing) {
  Protect(0, "*", 0x1f, 0, "//...");             // write
  Protect(1, "bob", 0xff, 1, "//depot/secret/...");  // an exclusion of super
  Protect(2, "alice", 0xff, 0, "//...");
  Protect(3, "devs", 0xbf, 0, "//depot/...", 1);  // admin
  Group("bob", "devs", 1);

  struct Case {
    const char* name;
    const char* arg;
    std::vector<int> lines;
    const char* max;
  } cases[] = {
      {"bob", nullptr, {1, 2, 4}, "admin"},
      {"alice", nullptr, {1, 3}, "super"},
      {nullptr, nullptr, {1, 2, 3, 4}, "super"},
      {"bob", "//depot/x/...", {1, 4}, "admin"},
  };
  for (auto& c : cases) {
    StrBuf n(c.name ? c.name : "");
    Error e;
    DmpProtects list(nullptr, Mapper(c.arg), c.arg != nullptr, c.name ? &n : nullptr, 0,
                     nullptr, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::vector<int> got;
    while (DmrProtectLine* r = list.Next()) got.push_back(r->number);
    EXPECT_EQ(got, c.lines) << (c.name ? c.name : "-");
    Error m;
    list.FormatMax(&m);
    StrBuf text;
    m.Fmt(text);
    EXPECT_STREQ(text.Text(), c.max) << (c.name ? c.name : "-");
  }
  Error line;
  DmrProtect excl;
  excl.PRuser = "bob";
  excl.PRhost = "*";
  excl.PRperm = 0xff;
  excl.PRmapflag = 1;
  excl.PRdfile = "//depot/secret/...";
  // An exclusion is printed with its full access name and a "-" before the path, and a zero
  // PRgroup prints as "user".
  DmpProtects::FormatRow(excl, &line);
  StrBuf text;
  line.Fmt(text);
  EXPECT_STREQ(text.Text(), "super user bob * -//depot/secret/...");
}

TEST_F(ListProcs, AnEmptyProtectionsTableIsAnError) {
  Error e;
  // No Protect call comes before this, so the table has no rows, and the constructor itself must
  // report that instead of giving a listing with no lines.
  DmpProtects list(nullptr, Mapper(), 0, nullptr, 0, nullptr, &e);
  StrBuf text;
  e.Fmt(text);
  EXPECT_STREQ(text.Text(), "Protections table is empty.");
}

// An authentication server whose db.user and db.review rows are the
// test's.
class AuthServer : public DmExternal, public DmRemoteLink {
 public:
  Lbr* NewLbr(int, const StrPtr&, const StrPtr&, const StrPtr&, int, Error*) override {
    return nullptr;
  }
  DmRemoteLink* NewLink(const StrPtr&, const StrPtr&, int, DmServer*) override {
    // A new object each time, because this AuthServer sits on the test's stack and could not be
    // deleted by whoever takes the link.
    return new Link(this);
  }
  DmRemoteDepotSet* NewDepotSet(int, int, DmServer*) override { return nullptr; }
  void Auth(const StrPtr&, const StrPtr&, const StrPtr&, int, const StrPtr&, DmRemoteAuthAnswer&,
            DbArray&, DbArray&, Error*) override {}
  void AuthCheck(const StrPtr&, const StrPtr*, const StrPtr&, DmRemoteAuthVerdict&,
                 Error*) override {}
  void Sequence(const StrPtr&, int, StrBuf&, Error*) override {}
  // The one call that answers with data. A table other than these two adds nothing, and the result
  // is the number of entries in rows, not a status. The array holds plain char pointers, so the
  // reader has to cast each entry to the record type of the table it asked for.
  int DbPipe(const StrPtr& table, DbArray& rows, Error* e) override {
    if (table == "db.user")
      for (DmrUser& u : users) rows.Put(reinterpret_cast<char*>(&u), e);
    if (table == "db.review")
      for (DmrReview& r : reviews) rows.Put(reinterpret_cast<char*>(&r), e);
    return rows.Count();
  }
  std::vector<DmrUser> users;
  std::vector<DmrReview> reviews;

 private:
  // Each link the server makes is its own object; the rows stay here.
  struct Link : DmRemoteLink {
    // The link keeps a bare pointer and passes every call on to it, so the AuthServer must outlive
    // its links.
    explicit Link(AuthServer* s) : s(s) {}
    void Auth(const StrPtr& u, const StrPtr& p, const StrPtr& c, int cr, const StrPtr& a,
              DmRemoteAuthAnswer& o, DbArray& g, DbArray& pr, Error* e) override {
      s->Auth(u, p, c, cr, a, o, g, pr, e);
    }
    void AuthCheck(const StrPtr& r, const StrPtr* r2, const StrPtr& c, DmRemoteAuthVerdict& o,
                   Error* e) override {
      s->AuthCheck(r, r2, c, o, e);
    }
    void Sequence(const StrPtr& c, int v, StrBuf& o, Error* e) override {
      s->Sequence(c, v, o, e);
    }
    int DbPipe(const StrPtr& t, DbArray& rows, Error* e) override { return s->DbPipe(t, rows, e); }
    AuthServer* s;
  };
};

DmrReview ReviewLine(const char* user, int seq, const char* path) {
  DmrReview r;
  r.RVuser = user;
  r.RVseq = seq;
  r.RVdfile = path;
  return r;
}

// The password and ticket are filled in so that the reviewers listing has something to blank; with
// empty fields the length check there would pass whatever the listing did.
DmrUser Person(const char* name, const char* email) {
  DmrUser u;
  u.USuser = name;
  u.USemail = email;
  u.USfullname = name;
  u.USpassword = "hash";
  u.USticket = "ticket";
  return u;
}

// With an authentication server the reviewers and the changes' users come
// from its tables, never from the local ones; without one, the local
// tables answer.
TEST_F(ListProcs, ReviewersComeFromTheAuthenticationServerWhenThereIsOne) {
  AuthServer auth;
  auth.users = {Person("carol", "carol@central"), Person("dave", "dave@central")};
  auth.reviews = {ReviewLine("carol", 0, "//depot/..."), ReviewLine("dave", 0, "//depot/x/...")};
  // Installing the external object does not switch the source by itself: the first checks run with
  // it in place and still get local rows. The QXAUTH configurable set further down makes the
  // switch.
  DmSetExternal(&auth);
  DmrUser local = Person("loc", "loc@here");
  PutRow(dm->Tables(), kDmtTabUser, local);
  DmrReview line = ReviewLine("loc", 0, "//depot/...");
  PutRow(dm->Tables(), kDmtTabReview, line);
  // Carol is known to the authentication server alone and loc to the local table alone, so
  // whichever source is used, one of the two changes has a user it cannot find.
  for (const char* who : {"carol", "loc"}) {
    DmrChange c;
    c.CHchange = who[0] == 'c' ? 1 : 2;
    c.CHuser = who;
    c.CHstatus = 1;
    PutRow(dm->Tables(), kDmtTabChange, c);
  }
  auto reviewers = [&](const char* arg) {
    Error e;
    DmpReviews list(Mapper(arg), 0, 0, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    Names got;
    while (DmrUser* u = list.Next()) {
      got.push_back(u->USuser.Text());
      // The sum of the lengths is zero only if both secrets are gone from the row.
      EXPECT_EQ(u->USpassword.Length() + u->USticket.Length(), 0);
    }
    return got;
  };
  auto review = [&]() {
    Error e;
    DmpReview list(Mapper(), 1, 2, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    Names got;
    while (DmReviewRow* r = list.Next()) got.push_back(std::string(r->user.Text()) + " " +
                                                       r->email.Text());
    return got;
  };
  EXPECT_EQ(reviewers("//depot/a"), (Names{"loc"}));
  // Carol has no local user row, so her name takes the place of the email, while loc has one and
  // shows it. After the switch the two change roles.
  EXPECT_EQ(review(), (Names{"carol carol", "loc loc@here"}));

  Error e;
  server.SetConfigurable(StrRef("QXAUTH"), StrRef("auth:1666"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // //depot/a lies under carol's //depot/... but not under dave's //depot/x/..., so only she
  // reviews it; with no argument both are listed.
  EXPECT_EQ(reviewers("//depot/a"), (Names{"carol"}));
  EXPECT_EQ(reviewers(nullptr), (Names{"carol", "dave"}));
  EXPECT_EQ(review(), (Names{"carol carol@central", "loc loc"}));
  // Clears the pointer to auth, a local object that is destroyed when the test returns.
  DmSetExternal(nullptr);
}

}  // namespace
