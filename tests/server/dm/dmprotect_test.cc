/*
 * These tests save protection lines and group rows through DmContext, read them back, and check
 * which lines a given user, group and address get. Literal Line values become DmrProtect rows in a
 * DbArray, go through PutProtections into the table, and come back from GetProtections or
 * CheckProtections as lists of paths that are compared in order. One fixture also reads the
 * journal, to see which rows a save wrote. The plain tests call ProtectLineApplies and HostMatch
 * directly, without a stored table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbjournalfile.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/hostmatch.h"
#include "tests/server/dm/dmtest.h"

namespace {

// One protection line as a literal. The tests fill it by position, so the order of the fields
// matters. It holds no sequence number, because that comes from the line's place in the list.
struct Line {
  // 0 matches user against a user name, 1 matches it against group names.
  int group;
  const char* user;
  const char* host;
  int perm;
  // 1 marks an exclusion: a user matched by nothing else is refused.
  int mapflag;
  const char* dfile;
};

DbSchema* ProtectLayout() { return DmtTableList()[kDmtTabProtect].schema; }
DbSchema* GroupLayout() { return DmtTableList()[kDmtTabGroup].schema; }

void AddLine(DbArray& a, const Line& l) {
  DmrProtect p;
  p.PRgroup = l.group;
  p.PRuser = l.user;
  p.PRhost = l.host;
  // The row keeps the permission bits in an unsigned char, so bits above 0xFF would be lost here.
  p.PRperm = static_cast<unsigned char>(l.perm);
  p.PRmapflag = l.mapflag;
  p.PRdfile = l.dfile;
  a.Add(reinterpret_cast<char*>(&p));
}

void AddGroup(DbArray& a, const char* user, const char* group, int type = 1) {
  DmrGroup g;
  g.GRuser = user;
  g.GRgroup = group;
  g.GRtype = type;
  a.Add(reinterpret_cast<char*>(&g));
}

// Keeps the order of the rows, so comparing the result checks the order of the lines as well as
// their paths. The texts are copied into strings and outlast the array.
std::vector<std::string> Dfiles(const DbArray& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.Count(); ++i)
    out.push_back(reinterpret_cast<const DmrProtect*>(a.Get(i))->PRdfile.Text());
  return out;
}

class Protections : public DmRootTest {
 protected:
  // Saves the protection lines with the table journalled, returning what changed and
  // the journal text of the save.
  int Save(DmContext& dm, const std::vector<Line>& lines, std::string* journal) {
    DbArray rows(ProtectLayout());
    for (const Line& l : lines) AddLine(rows, l);
    Error e;
    // The journal grows from save to save. Its size beforehand marks where this save's text
    // starts.
    int n0 = static_cast<int>(Contents("journal").size());
    int changed = dm.PutProtections(rows, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    // The journal text is read back from the file, so the flush has to come before the second
    // read.
    dm.Flush(&e);
    *journal = Contents("journal").substr(n0);
    // AddLine leaves PRseq alone, so the numbering 0, 1, 2... comes from PutProtections, which
    // writes it into the caller's rows. This holds even when the save finds nothing changed.
    for (int i = 0; i < rows.Count(); ++i)
      EXPECT_EQ(reinterpret_cast<const DmrProtect*>(rows.Get(i))->PRseq, i);
    return changed;
  }
  // The first n paths, each open to all users and hosts; Spec(3) gives //a, //b and //c. n must
  // not exceed the 10 entries of kPaths.
  static std::vector<Line> Spec(int n) {
    std::vector<Line> lines;
    for (int i = 0; i < n; ++i) lines.push_back({0, "*", "*", 0x1F, 0, kPaths[i]});
    return lines;
  }
  static const char* kPaths[10];
};

const char* Protections::kPaths[10] = {"//a/...", "//b/...", "//c/...", "//d/...", "//e/...",
                                       "//f/...", "//g/...", "//h/...", "//i/...", "//j/..."};

TEST_F(Protections, SavingRewritesFromTheFirstChangedLine) {
  DmContext dm(DmtTableList());
  StrRef path("journal");
  Error e;
  dm.OpenJournal(&path, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::string j;
  // Ten new lines still give 1: the result says whether anything changed and is not a count.
  ASSERT_EQ(Save(dm, Spec(10), &j), 1);

  // Identical: nothing written.
  EXPECT_EQ(Save(dm, Spec(10), &j), 0);
  EXPECT_EQ(j, "");

  // Line 3 changed: lines 3 onwards are written, 0-2 are not.
  std::vector<Line> changed = Spec(10);
  changed[3].dfile = "//dd/...";
  EXPECT_EQ(Save(dm, changed, &j), 1);
  EXPECT_EQ(j.find("//a/..."), std::string::npos) << j;
  EXPECT_EQ(j.find("//c/..."), std::string::npos) << j;
  EXPECT_NE(j.find("//dd/..."), std::string::npos) << j;
  EXPECT_NE(j.find("//j/..."), std::string::npos) << j;

  // Dropping the last two lines deletes lines 8 and 9.
  std::vector<Line> shorter(changed.begin(), changed.begin() + 8);
  EXPECT_EQ(Save(dm, shorter, &j), 1);
  EXPECT_NE(j.find("@dv@"), std::string::npos) << j;
  EXPECT_NE(j.find("@db.protect@ 8 "), std::string::npos) << j;
  EXPECT_NE(j.find("@db.protect@ 9 "), std::string::npos) << j;
  EXPECT_EQ(j.find("@db.protect@ 7 "), std::string::npos) << j;

  DbArray stored(ProtectLayout());
  dm.GetProtections(stored, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Dfiles(stored), (std::vector<std::string>{"//a/...", "//b/...", "//c/...",
                                                       "//dd/...", "//e/...", "//f/...",
                                                       "//g/...", "//h/..."}));
}

TEST_F(Protections, HostComparedByTheCaseRule) {
  // caseUse is static and shared by all tests in the process, so it is put back at the end. The
  // checks in between are EXPECTs, since a failing ASSERT here would return before the restore.
  int old = StrPtr::caseUse;
  StrPtr::caseUse = StrPtr::ST_WINDOWS;
  DmContext dm(DmtTableList());
  std::string j;
  std::vector<Line> lines = {{0, "bob", "Host.example", 0x1F, 0, "//a/..."}};
  Save(dm, lines, &j);
  // Differs from the stored host in case only, which counts as no change under this rule.
  lines[0].host = "host.EXAMPLE";
  EXPECT_EQ(Save(dm, lines, &j), 0);
  // The user is compared exactly even under the same rule, so bob to Bob is a change.
  lines[0].user = "Bob";
  EXPECT_EQ(Save(dm, lines, &j), 1);
  StrPtr::caseUse = old;
}

// With groupKind 0 the name is a user, and group lines are matched against the rows in groups;
// with none, or a null array, even the group pattern * does not apply. With groupKind 1 the name
// is itself a group: it matches group lines directly, needs no group rows, and ignores user lines
// of the same name.
TEST(ProtectLine, AppliesToUsersAndGroups) {
  DbArray dev(GroupLayout());
  AddGroup(dev, "bob", "dev");
  DbArray none(GroupLayout());
  struct Case {
    Line line;
    const char* name;
    int groupKind;
    const DbArray* groups;
    int want;
  } cases[] = {
      {{0, "bob", "*", 0, 0, "//..."}, "bob", 0, &none, 1},
      {{0, "b*", "*", 0, 0, "//..."}, "bob", 0, &none, 1},
      {{0, "alice", "*", 0, 0, "//..."}, "bob", 0, &dev, 0},
      {{1, "dev", "*", 0, 0, "//..."}, "bob", 0, &dev, 1},
      {{1, "d*", "*", 0, 0, "//..."}, "bob", 0, &dev, 1},
      {{1, "*", "*", 0, 0, "//..."}, "bob", 0, &dev, 1},
      {{1, "*", "*", 0, 0, "//..."}, "bob", 0, &none, 0},
      {{1, "*", "*", 0, 0, "//..."}, "bob", 0, nullptr, 0},
      {{1, "qa", "*", 0, 0, "//..."}, "bob", 0, &dev, 0},
      {{1, "dev", "*", 0, 0, "//..."}, "dev", 1, &none, 1},
      {{0, "dev", "*", 0, 0, "//..."}, "dev", 1, &none, 0},
  };
  for (const Case& c : cases) {
    DbArray one(ProtectLayout());
    AddLine(one, c.line);
    // p refers to the row inside the array, so the array has to outlive the check.
    const DmrProtect& p = *reinterpret_cast<const DmrProtect*>(one.Get(0));
    EXPECT_EQ(DmContext::ProtectLineApplies(p, StrRef(c.name), c.groupKind, c.groups), c.want)
        << c.line.group << " " << c.line.user << " for " << c.name;
  }
}

class CheckProtections : public DmRootTest {
 protected:
  // An ASSERT needs a void function, and a failure leaves only Store: the calling test runs on.
  void Store(DmContext& dm, const std::vector<Line>& lines) {
    DbArray rows(ProtectLayout());
    for (const Line& l : lines) AddLine(rows, l);
    Error e;
    dm.PutProtections(rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // The granted lines' paths, or the refusal message.
  std::string Check(DmContext& dm, const char* address, const char* user, const DbArray* groups,
                    DbArray* extra = nullptr) {
    DbArray out(ProtectLayout());
    Error e;
    dm.CheckProtections(out, StrRef(address), StrRef(user), groups, extra, &e);
    if (e.Test()) return Messages(e);
    std::string s;
    // An empty result therefore means admitted with no lines, which differs from a refusal, where
    // the message is returned.
    for (const std::string& d : Dfiles(out)) s += d + ";";
    return s;
  }
};

TEST_F(CheckProtections, EmptyTableAdmitsEverybody) {
  DmContext dm(DmtTableList());
  EXPECT_EQ(Check(dm, "10.0.0.1", "anyone", nullptr), "");
}

TEST_F(CheckProtections, UsersGroupsAndHosts) {
  DmContext dm(DmtTableList());
  Store(dm, {
                {0, "*", "*", 0x1F, 0, "//depot/..."},
                {0, "mallory", "*", 0x1F, 1, "//depot/..."},
                {0, "eve", "*", 0x1F, 1, "//secret/..."},
                {1, "dev", "10.1.0.0/16", 0x3F, 0, "//dev/..."},
                {1, "*", "*", 0x07, 0, "//any-group/..."},
                {0, "bob", "10.2.3.4", 0x1F, 0, "//bob/..."},
                {0, "*", "192.168.*", 0x1F, 0, "//lan/..."},
            });
  DbArray dev(GroupLayout());
  AddGroup(dev, "bob", "dev");
  DbArray none(GroupLayout());

  EXPECT_EQ(Check(dm, "10.1.2.3", "bob", &dev), "//depot/...;//dev/...;//any-group/...;");
  EXPECT_EQ(Check(dm, "10.2.3.4", "bob", &dev), "//depot/...;//any-group/...;//bob/...;");
  // carol has no group rows, so the line for group * is not hers either.
  EXPECT_EQ(Check(dm, "10.1.2.3", "carol", &none), "//depot/...;");
  EXPECT_EQ(Check(dm, "192.168.7.7", "carol", &none), "//depot/...;//lan/...;");
  // A proxied client is not in a plain network pattern's range.
  EXPECT_EQ(Check(dm, "proxy-10.1.2.3", "bob", &dev), "//depot/...;//any-group/...;");
}

TEST_F(CheckProtections, OnlyExclusionsRefuse) {
  DmContext dm(DmtTableList());
  Store(dm, {
                {0, "bob", "*", 0x1F, 0, "//depot/..."},
                {0, "mallory", "*", 0x1F, 1, "//depot/..."},
            });
  // An exclusion alone does not admit: mallory, whose one line is an exclusion, gets the same
  // refusal as nobody, who has no line. An empty table, by contrast, refuses no one.
  EXPECT_EQ(Check(dm, "10.0.0.1", "mallory", nullptr),
            "Access for user 'mallory' has not been enabled by 'qx protect'.\n");
  EXPECT_EQ(Check(dm, "10.0.0.1", "nobody", nullptr),
            "Access for user 'nobody' has not been enabled by 'qx protect'.\n");

  // Extra rows are appended after the stored lines and may admit.
  DbArray extra(ProtectLayout());
  AddLine(extra, {0, "nobody", "*", 0x1F, 0, "//extra/..."});
  EXPECT_EQ(Check(dm, "10.0.0.1", "nobody", nullptr, &extra), "//extra/...;");
  // The call empties the extra array, so a caller cannot use its rows again afterwards.
  EXPECT_EQ(extra.Count(), 0);
}

TEST_F(CheckProtections, GroupRowsRoundTrip) {
  DmContext dm(DmtTableList());
  DbArray before(GroupLayout()), after(GroupLayout());
  AddGroup(after, "bob", "dev", 1);
  AddGroup(after, "carol", "dev", 5);
  Error e;
  // PutGroup takes the old rows and the new ones. The old set is empty here, so both rows are
  // added.
  dm.PutGroup(before, after, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmrGroup g;
  // User and group are the key; the lookup fills in the type.
  g.GRuser = "carol";
  g.GRgroup = "dev";
  EXPECT_EQ(dm.GetGroupRow(g, &e), 1);
  EXPECT_EQ(g.GRtype, 5);

  DbArray next(GroupLayout());
  AddGroup(next, "dave", "dev", 2);
  // The former new set is now the old one, so bob and carol go and dave comes in.
  dm.PutGroup(after, next, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(dm.GetGroupRow(g, &e), 0);
  DmrGroup d;
  EXPECT_EQ(dm.GetGroupRow(StrRef("dave"), StrRef("dev"), d, &e), 1);
  EXPECT_EQ(d.GRtype, 2);
  std::vector<DmrGroup> rows = AllRows<DmrGroup>(dm.Tables(), kDmtTabGroup);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_STREQ(rows[0].GRuser.Text(), "dave");
}

TEST(HostMatchTest, NetworkPatterns) {
  struct Case {
    const char* address;
    const char* pattern;
    int want;
  } cases[] = {
      {"proxy-10.1.2.3", "10.1.0.0/16", 0},
      {"proxy-10.1.2.3", "proxy-10.1.0.0/16", 1},
      {"proxy-10.1.2.3", "*10.1.0.0/16", 1},
      {"10.1.2.3", "proxy-10.1.0.0/16", 0},
      {"10.1.2.3", "10.1.0.0/16", 1},
      {"10.1.2.3", "10.2.0.0/16", 0},
      {"10.1.2.3", "10.1.2.0/23", 1},
      {"10.1.2.3", "10.1.2.3/32", 1},
      {"10.1.2.3", "10.1.2.4/32", 0},
      {"10.1.2.3", "1.2.3.4/0", 1},
      {"10.1.2.3", "10.1.2.3/33", 0},
      {"10.1.2.3", "10.1.2.3", 0},
      {"10.1.2.3", "10.1.2.3/", 0},
      {"10.1.2.3", "10.1.2.3/1x", 0},
      {"10.1.2.3", "10.1.2/16", 0},
      {"not-an-address", "0.0.0.0/0", 0},
      {"10.1.2.3", "10.1.2.3/99999999999", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostMatch(StrRef(c.address)).Match(StrRef(c.pattern)), c.want)
        << c.address << " in " << c.pattern;
}

TEST(HostMatchTest, ReadableHosts) {
  struct Case {
    const char* host;
    bool readable;
  } cases[] = {
      {"*", true},           {"127.0.0.*", true},        {"10.1.2.3", true},
      {"proxy-10.1.2.3", true}, {"10.0.0.0/8", true},    {"*10.0.0.0/8", true},
      {"proxy-10.0.0.0/0", true}, {"1.2.3.4/32", true},  {"centralsettings", true},
      {"10.1.2.3/33", false}, {"10.1.2.3/-1", false},    {"10.1.2.3/", false},
      {"10.1.2.3/1x", false}, {"10.1.2/16", false},      {"300.1.1.1", false},
      {"1.2.3", false},       {"proxy-300.1.1.1", false}, {"name/8", false},
      {"*300.0.0.0/8", false}, {"10.1.2.3/99999999999", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HostMatch::Readable(StrRef(c.host)), c.readable) << c.host;
  // A network that cannot be read holds no address, whatever its bits.
  EXPECT_EQ(HostMatch(StrRef("10.1.2.3")).Match(StrRef("junk/0")), 0);
}

}  // namespace
