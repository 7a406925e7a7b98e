// The spec listings against a running qxd holding two of each spec, as a
// user runs them, untagged and tagged.

#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "support/error.h"
#include "support/maptable.h"
#include "tests/e2e/e2etest.h"

namespace {

// 2026-01-02 03:04:05 UTC; listings show dates in the server's zone, so
// the tests compare tagged numbers and untagged lines around the date.
constexpr int kWhen = 1767323045;

// Tests write rows straight into the server's tables through InRoot, then run commands with Qx and
// compare what they print. SetUp runs before each test, so expectations rest on its rows plus
// whatever the test adds itself. Changing a name, owner or description here changes expected text
// in several tests below.
class SpecListsTest : public QxdTest {
 protected:
  // The base SetUp goes first because the InRoot calls that follow belong to the running fixture.
  // The view comes last, after the row of the client ws that it belongs to.
  void SetUp() override {
    QxdTest::SetUp();
    DmvInstallTypes();
    InRoot([&](DmContext& dm, Error& e) {
      for (const char* name : {"depot", "remote"}) {
        DmrDepot d;
        d.DPname = name;
        d.DPmap = std::string(name).append("/...").c_str();
        // Only "remote" starts with 'r', so it alone gets type 1 and an address in DPextra;
        // "depot" keeps the default type. The tagged case expects "... type remote" and "... extra
        // elsewhere:1666" from these two fields.
        if (name[0] == 'r') {
          d.DPtype = 1;
          d.DPextra = "elsewhere:1666";
        }
        dm.PutDepot(d, &e);
        // Returning here leaves the lambda with e still set and skips the remaining rows.
        if (e.Test()) return;
        // A depot is stored as two rows of the same name. The depot row carries the map and type,
        // while the time and description that the depots test looks for are set only here, in the
        // domain row of type 'd'.
        DmrDomain o;
        o.DOname = name;
        o.DOtype = 'd';
        o.DOowner = "alice";
        o.DOupdate = kWhen;
        o.DOdesc = std::string("Depot ").append(name).c_str();
        dm.PutDomain(o, 1, &e);
        if (e.Test()) return;
      }
      // Each type letter gets two names, one owned by alice and one by bob, so that a filter on
      // the owner picks exactly one of a pair. "ws" is written before "build" although the clients
      // test expects build first, so the listing order can't come from the order of writing.
      struct {
        const char* name;
        char type;
        const char* owner;
      } domains[] = {{"ws", 'c', "alice"}, {"build", 'c', "bob"}, {"rel1", 'l', "alice"},
                     {"rel2", 'l', "bob"},  {"br1", 'b', "alice"},   {"br2", 'b', "bob"}};
      for (auto& d : domains) {
        DmrDomain o;
        o.DOname = d.name;
        o.DOtype = static_cast<unsigned char>(d.type);
        o.DOowner = d.owner;
        o.DOupdate = kWhen;
        o.DOaccess = kWhen;
        o.DOdesc = std::string("About ").append(d.name).c_str();
        // Only clients get a root. The plain clients line is later compared with the same
        // Path("ws"), so both must be built the same way.
        if (d.type == 'c') o.DOmount = Path(d.name).c_str();
        dm.PutDomain(o, 1, &e);
        if (e.Test()) return;
      }
      for (const char* u : {"alice", "bob"}) {
        DmrUser r;
        r.USuser = u;
        r.USemail = std::string(u).append("@example.com").c_str();
        r.USfullname = std::string("Full ").append(u).c_str();
        r.USaccess = kWhen;
        r.USupdate = kWhen;
        // Only bob has a password, so the "... Password enabled" line expected from users comes
        // from his row. The literal must stay the same as the one the users -l check searches for.
        if (u[0] == 'b') r.USpassword = "secret-hash";
        PutRow(dm, kDmtTabUser, r);
      }
      // Type 1 rows hold a user and type 2 rows hold a group inside another group. Alice is in
      // devs, and devs is in all, so she belongs to all only through devs: "groups alice" prints
      // devs, while "groups -i alice" prints all and devs.
      struct {
        const char* user;
        const char* group;
        int type;
      } groups[] = {{"alice", "devs", 1}, {"devs", "all", 2}, {"bob", "all", 1}};
      for (auto& g : groups) {
        DmrGroup r;
        r.GRuser = g.user;
        r.GRgroup = g.group;
        r.GRtype = g.type;
        PutRow(dm, kDmtTabGroup, r);
      }
      for (const char* s : {"alpha", "beta"}) {
        DmrServer r;
        r.SVid = s;
        r.SVname = s;
        r.SVaddress = std::string(s).append(":1666").c_str();
        r.SVdesc = std::string("Server ").append(s).c_str();
        PutRow(dm, kDmtTabServer, r);
      }
    });
    // The second line excludes a part of what the first one maps, so it has to come after it. The
    // where test depends on exactly these two lines.
    View({{"//depot/...", "//ws/..."}, {"-//depot/secret/...", "//ws/secret/..."}});
  }

  // Writes one row with its own query, lock and Error, apart from the e of the calling lambda. A
  // failed ASSERT returns only from this helper: the test is marked as failed, but the caller goes
  // on with its next row. The ASSERT macros also require the void return type.
  template <class Row>
  static void PutRow(DmContext& dm, int table, Row& r) {
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(table, 2);
    Error e;
    ASSERT_TRUE(q.LockAll(&e));
    t->Put(Rec(&r), &e);
    ASSERT_FALSE(e.Test());
  }

  // Stores the given pairs as the view of the client ws, depot side first. A leading '-' on the
  // depot side marks an exclusion, and the order of the vector is the order in which the rows are
  // added.
  void View(const std::vector<std::pair<const char*, const char*>>& lines) {
    InRoot([&](DmContext& dm, Error& e) {
      // The array is built with the view table's own schema, so the rows added to it have to be
      // DmrView records.
      DbArray rows(DmtTableList()[kDmtTabView].schema);
      for (auto& l : lines) {
        DmrView v;
        bool unmap = l.first[0] == '-';
        v.VImapflag = unmap ? MapFlagUnmap : MapFlagMap;
        // Steps over the '-' by moving the pointer: "-//depot/secret/..." is stored as
        // "//depot/secret/...", and the sign survives only in VImapflag.
        v.VIdfile = l.first + (unmap ? 1 : 0);
        v.VIvfile = l.second;
        rows.Add(reinterpret_cast<const char*>(&v));
      }
      dm.PutView(StrRef("ws"), rows, &e);
    });
  }

  static QxOptions Tagged() {
    QxOptions o;
    o.tagged = true;
    return o;
  }
  // The lines of out that hold needle.
  static std::vector<std::string> Lines(const std::string& out, const std::string& needle = "") {
    // The default empty needle is found in every line, so Lines(out) simply splits the text. One
    // closing newline adds no empty line, but a blank line at the end does: "a\n" gives one entry
    // and "a\n\n" gives two, the second empty.
    std::vector<std::string> v;
    size_t p = 0;
    while (p < out.size()) {
      size_t n = out.find('\n', p);
      // A last line without a newline runs to the end of the text. p then becomes size + 1, which
      // ends the loop.
      if (n == std::string::npos) n = out.size();
      std::string line = out.substr(p, n - p);
      if (line.find(needle) != std::string::npos) v.push_back(line);
      p = n + 1;
    }
    return v;
  }
};

// Each family lists both of its specs, untagged and tagged.
TEST_F(SpecListsTest, EachListShowsBothSpecsPlainAndTagged) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> plainStarts;  // the start of each untagged line
    std::vector<std::string> tagged;       // lines the tagged output holds
  } cases[] = {
      {{"depots"},
       {"Depot depot ", "Depot remote "},
       {"... name depot", "... name remote", "... type remote", "... extra elsewhere:1666",
        "... time 1767323045", "... desc Depot remote"}},
      {{"clients"},
       {"Client build ", "Client ws "},
       {"... client build", "... client ws", "... Owner bob", "... Description About ws"}},
      {{"workspaces"}, {"Client build ", "Client ws "}, {"... client ws"}},
      {{"labels"}, {"Label rel1 ", "Label rel2 "}, {"... label rel1", "... label rel2"}},
      {{"branches"}, {"Branch br1 ", "Branch br2 "}, {"... branch br1", "... branch br2"}},
      {{"users"},
       {"alice <alice@example.com> (Full alice) accessed ",
        "bob <bob@example.com> (Full bob) accessed "},
       {"... User alice", "... User bob", "... Email bob@example.com", "... Password enabled",
        "... Type standard"}},
      {{"groups"}, {"all", "devs"}, {"... group all", "... group devs", "... isSubGroup 1"}},
      {{"servers"},
       {"alpha ", "beta "},
       {"... ServerID alpha", "... ServerID beta", "... Address beta:1666"}},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << c.command[0] << ": " << r.err;
    std::vector<std::string> lines = Lines(r.out);
    // Drops a single blank line at the end, so the count below covers only the listed specs.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // This has to be an ASSERT, because the loop below indexes both vectors with the same i and
    // would run past the shorter one.
    ASSERT_EQ(lines.size(), c.plainStarts.size()) << c.command[0] << ":\n" << r.out;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // The rest of most lines holds a date in the server's zone and is left unchecked here.
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(c.plainStarts[i], 0), 0u) << c.command[0] << ": " << lines[i];

    r = Qx(c.command, Tagged());
    EXPECT_EQ(r.status, 0) << c.command[0] << ": " << r.err;
    // Tagged lines are only looked for, in any order, and extra ones are accepted. Each entry also
    // matches as a part of a longer line.
    for (auto& want : c.tagged)
      EXPECT_EQ(Lines(r.out, want).size() >= 1, true) << c.command[0] << " lacks " << want
                                                      << ":\n" << r.out;
  }
  // Secrets never leave the server.
  QxResult r = Qx({"users", "-l"}, Tagged());
  // Searches the whole output and not just a password field, so the stored value may not turn up
  // under any tag.
  EXPECT_EQ(r.out.find("secret-hash"), std::string::npos) << r.out;
}

// Checks the parts after the names, which the prefix test above leaves open. Lines picks the one
// spec of interest, and the size check guards lines[0].
TEST_F(SpecListsTest, PlainLinesCarryTheirFields) {
  QxResult r = Qx({"depots"});
  std::vector<std::string> lines = Lines(r.out, "remote");
  ASSERT_EQ(lines.size(), 1u) << r.out;
  // The address of a remote depot stands between its kind and its map.
  EXPECT_NE(lines[0].find(" remote elsewhere:1666 remote/... 'Depot remote'"), std::string::npos)
      << lines[0];
  r = Qx({"clients"});
  lines = Lines(r.out, "Client ws");
  ASSERT_EQ(lines.size(), 1u) << r.out;
  // The root depends on where the test runs, so the expected text is put together at run time. The
  // search starts at " root " and so passes over the date.
  EXPECT_NE(lines[0].find(" root " + Path("ws") + " 'About ws'"), std::string::npos) << lines[0];
  r = Qx({"servers"});
  // The name alpha appears twice because the fixture gives the server the same text as its id and
  // as its name.
  EXPECT_NE(r.out.find("alpha server alpha alpha:1666 "), std::string::npos) << r.out;
}

TEST_F(SpecListsTest, FiltersSelectSpecs) {
  // Here out holds the start of each expected line, separated by newlines, so "all\ndevs" means
  // two lines in that order. The pattern W* with -E has to find ws, which shows that -E ignores
  // case. The client ws belongs to alice, yet the case with its exact name expects it even with -u
  // bob.
  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"clients", "-u", "bob"}, "Client build"},
      {{"clients", "-e", "w*"}, "Client ws"},
      {{"clients", "-E", "W*"}, "Client ws"},
      {{"clients", "-e", "ws", "-u", "bob"}, "Client ws"},  // an exact name is probed
      {{"labels", "-m", "1"}, "Label rel1"},
      {{"groups", "alice"}, "devs"},
      {{"groups", "-i", "alice"}, "all\ndevs"},
      {{"users", "b*"}, "bob <"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << c.command[0] << ": " << r.err;
    std::vector<std::string> want = Lines(c.out), got = Lines(r.out);
    if (!got.empty() && got.back().empty()) got.pop_back();
    std::string said;
    // Several cases share their first word, so the message shows the whole command.
    for (auto& w : c.command) said += w + " ";
    // Both vectors are indexed together below, so unequal sizes must stop the test here.
    ASSERT_EQ(got.size(), want.size()) << said << ":\n" << r.out << r.err;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(want[i], 0), 0u) << got[i];
  }
}

TEST_F(SpecListsTest, MistakesAreRefused) {
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"clients", "-e", "a**"}, "Senseless juxtaposition of wildcards in 'a**'.\n"},
      {{"clients", "-e", "a", "-E", "b"}, "Specify either -e or -E, not both.\n"},
      {{"users", "-c"}, "Users -c and -r only allowed on replica servers.\n"},
      {{"depots", "x"}, "Usage: depots\nUnexpected arguments.\n"},
      {{"users", "nobody"}, "nobody - no such user(s).\n"},
  };
  // The error text is compared in full, including the usage line and the final newline. The exit
  // status is not looked at, so a case fails only on wording.
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.err, c.err) << c.command[0];
  }
}

// The view was stored with the mapping first and the exclusion second, and where prints them the
// other way round. The third column is the client path with //ws replaced by the client's root:
// //ws/secret/... becomes root + "/secret/...".
TEST_F(SpecListsTest, WhereShowsEachViewLineExclusionsFirst) {
  QxResult r = Qx({"where"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string root = Path("ws");
  EXPECT_EQ(r.out, "-//depot/secret/... //ws/secret/... " + root + "/secret/...\n" +
                       "//depot/... //ws/... " + root + "/...\n");
  // -T forces tagged rows and tags each.
  r = Qx({"where", "-T", "x", "//depot/secret/..."});
  EXPECT_NE(r.out.find("... tag x\n... unmap \n... depotFile //depot/secret/..."),
            std::string::npos)
      << r.out;
  // Both view lines lie under //depot, so a path in the other depot has no mapping.
  r = Qx({"where", "//remote/x"});
  EXPECT_EQ(r.err, "//remote/x - file(s) not in client view.\n") << r.out;
}

TEST_F(SpecListsTest, ProtectsListsLinesAndTheHighestAccess) {
  InRoot([&](DmContext& dm, Error& e) {
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    struct {
      int perm;
      int flag;
      const char* path;
    } lines[] = {{0xff, 0, "//..."}, {0x1f, 1, "//depot/secret/..."}};
    // The order matters: the grant goes in first and the exclusion second. From the expected
    // output, 0xff is shown as super and 0x1f as write, and a PRmapflag of 1 puts the '-' before
    // the path.
    for (auto& l : lines) {
      DmrProtect p;
      p.PRuser = "*";
      p.PRhost = "*";
      p.PRperm = static_cast<unsigned char>(l.perm);
      p.PRmapflag = l.flag;
      p.PRdfile = l.path;
      rows.Add(reinterpret_cast<const char*>(&p));
    }
    dm.PutProtections(rows, &e);
  });
  QxResult r = Qx({"protects"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "super user * * //...\nwrite user * * -//depot/secret/...\n");
  // Without a file, the exclusion of one directory doesn't lower the answer, so super stays. The
  // next command names a file inside that directory and gets none.
  r = Qx({"protects", "-m"});
  EXPECT_EQ(r.out, "super\n");
  // The write exclusion lists nothing there either: no access is left.
  r = Qx({"protects", "-m", "//depot/secret/x"}, Tagged());
  EXPECT_NE(r.out.find("... permMax none"), std::string::npos) << r.out;
  r = Qx({"protects"}, Tagged());
  EXPECT_NE(r.out.find("... unmap \n... line 2\n... perm write"), std::string::npos) << r.out;
}

// The highest access -m reports is what the same server's own checks give
// that user: for a file, the file prints only at an access with read;
// without one, a command that needs super runs only at super.
TEST_F(SpecListsTest, ProtectsMaxIsTheAccessTheServerGives) {
  // One protections line. When group is true, who names a group and not a user, which lets the
  // cases use "all" to reach alice through devs.
  struct Line {
    int perm;
    bool group;
    const char* who;
    const char* host;
    int flag;
    const char* path;
  };
  const std::string file = "//depot/main/a.txt";
  const Line kAliceSuper = {0xff, false, "alice", "*", 0, "//..."};
  const struct {
    const char* name;
    std::vector<Line> lines;
    const char* user;  // who runs protects -m and the check
    std::vector<std::string> args;
    const char* max;
  } cases[] = {
      {"exclusion after a grant",
       {kAliceSuper, {0x1f, false, "alice", "*", 1, "//depot/main/a.txt"}},
       "alice",
       {file},
       "none"},
      {"exclusion after a grant, no file",
       {kAliceSuper, {0x1f, false, "alice", "*", 1, "//..."}},
       "alice",
       {},
       "super"},
      {"=read exclusion",
       {kAliceSuper, {0x02, false, "alice", "*", 1, "//depot/main/..."}},
       "alice",
       {file},
       "list"},
      {"=read exclusion, no file",
       {kAliceSuper, {0x02, false, "alice", "*", 1, "//..."}},
       "alice",
       {},
       "super"},
      {"exclusion elsewhere",
       {kAliceSuper, {0xff, false, "alice", "*", 1, "//depot/other/..."}},
       "alice",
       {file},
       "super"},
      {"group line of a group the user is not in",
       {{0x1f, false, "alice", "*", 0, "//..."}, {0xff, true, "ops", "*", 0, "//..."}},
       "alice",
       {file},
       "write"},
      {"group line of a group the user is in through a subgroup",
       {{0x1f, false, "alice", "*", 0, "//..."}, {0xff, true, "all", "*", 0, "//..."}},
       "alice",
       {file},
       "super"},
      {"line for another host",
       {{0x1f, false, "alice", "*", 0, "//..."}, {0xff, false, "alice", "10.9.9.9", 0, "//..."}},
       "alice",
       {file},
       "write"},
      {"line for another host, no file",
       {{0x1f, false, "alice", "*", 0, "//..."}, {0xff, false, "alice", "10.9.9.9", 0, "//..."}},
       "alice",
       {},
       "write"},
      {"exclusion for another host",
       {kAliceSuper, {0xff, false, "alice", "10.9.9.9", 1, "//depot/main/..."}},
       "alice",
       {file},
       "super"},
      {"line for the caller's own host",
       {{0x01, false, "alice", "*", 0, "//..."}, {0xff, false, "alice", "127.0.0.1", 0, "//..."}},
       "alice",
       {file},
       "super"},
      {"line for another host, asked with -h",
       {{0x1f, false, "alice", "*", 0, "//..."}, {0xff, false, "alice", "10.9.9.9", 0, "//..."}},
       "alice",
       {"-h", "10.9.9.9", file},
       "super"},
      {"a second user, excluded",
       {kAliceSuper, {0x07, false, "carol", "*", 0, "//..."},
        {0x01, false, "carol", "*", 1, "//depot/main/a.txt"}},
       "carol",
       {file},
       "none"},
      {"a second user asked for with -u",
       {kAliceSuper, {0x07, false, "carol", "*", 0, "//..."},
        {0x01, false, "carol", "*", 1, "//depot/main/a.txt"}},
       "alice",
       {"-u", "carol", file},
       "none"},
  };
  // The file has to be submitted before the first case, which takes alice's access to it away. The
  // view maps ws/main/a.txt to //depot/main/a.txt, the path held in file and written out in
  // several cases.
  WriteFile("ws/main/a.txt", "a\n");
  ASSERT_EQ(Qx({"add", "main/a.txt"}).status, 0);
  QxResult made = Qx({"submit", "-d", "a"});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own protections and relies on nothing being left from the one before.
    // The first case excludes alice from the file, while a later one with the same grant expects
    // super for it.
    InRoot([&](DmContext& dm, Error& e) {
      DbArray rows(DmtTableList()[kDmtTabProtect].schema);
      for (const Line& l : c.lines) {
        DmrProtect p;
        p.PRgroup = l.group;
        p.PRuser = l.who;
        p.PRhost = l.host;
        p.PRperm = static_cast<unsigned char>(l.perm);
        p.PRmapflag = l.flag;
        p.PRdfile = l.path;
        rows.Add(reinterpret_cast<const char*>(&p));
      }
      dm.PutProtections(rows, &e);
    });
    std::vector<std::string> command = {"protects", "-m"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    // The command runs as the case's user, while -u or -h in args may ask about someone or
    // somewhere else.
    QxResult r = Qx(command, As(c.user));
    EXPECT_EQ(r.out, std::string(c.max) + "\n") << r.err;
    // The server's own answer for the same user (and file).
    const std::string max = c.max;
    // Compares the reported maximum with a real command. With no arguments, protects -a must
    // succeed exactly when the maximum is super. With just a file, print decides. Cases with -h or
    // -u have more than one argument and are skipped, since the caller's own access would say
    // nothing about another user or host.
    if (c.args.empty()) {
      r = Qx({"protects", "-a"}, As(c.user));
      EXPECT_EQ(r.status == 0, max == "super") << r.err;
    } else if (c.args.size() == 1) {
      r = Qx({"print", file}, As(c.user));
      // Both conditions are needed: a zero status alone doesn't prove that the content written
      // above, "a\n", was printed.
      const bool printed = r.status == 0 && r.out.find("a\n") != std::string::npos;
      // "none" and "list" are the maxima in these cases that do not include reading, so print must
      // fail for them and work for the others.
      EXPECT_EQ(printed, max != "none" && max != "list") << r.err << r.out;
    }
  }
}

TEST_F(SpecListsTest, CstatTellsWhichChangesTheWorkspaceHas) {
  InRoot([&](DmContext& dm, Error& e) {
    // Change 1 adds a and b, change 2 edits a to revision 2, and change 3 adds c. The workspace
    // gets a only at revision 1, so change 2 is still needed.
    struct {
      const char* file;
      int rev;
      int change;
    } revs[] = {{"//depot/a", 1, 1}, {"//depot/b", 1, 1}, {"//depot/a", 2, 2}, {"//depot/c", 1, 3}};
    for (auto& v : revs) {
      DmrRev r;
      r.REdfile = v.file;
      r.RErev = v.rev;
      r.REaction = static_cast<unsigned char>(v.rev == 1 ? DmtActAdd : DmtActEdit);
      r.REchange = v.change;
      r.REafile = v.file;
      dm.SubmitRev(nullptr, nullptr, r, 0, &e);
      if (e.Test()) return;
    }
    // The workspace has a#1 and c#1: change 1 half, change 3 whole.
    for (auto& h : {std::make_pair("a", 1), std::make_pair("c", 1)}) {
      DmrHave row;
      row.HAcfile = std::string("//ws/").append(h.first).c_str();
      row.HAdfile = std::string("//depot/").append(h.first).c_str();
      row.HArev = h.second;
      PutRow(dm, dm.HaveTable(), row);
    }
  });
  QxResult r = Qx({"cstat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "... change 1\n... status partial\n\n... change 2\n... status need\n\n"
            "... change 3\n... status have\n\n");
  // Naming a file limits the answer to the changes that touch it, which leaves change 3 for
  // //depot/c.
  r = Qx({"cstat", "//depot/c"});
  EXPECT_EQ(r.out, "... change 3\n... status have\n\n");
  r = Qx({"cstat", "//depot/none"});
  EXPECT_EQ(r.err, "//depot/none - no such file(s).\n");
}

TEST_F(SpecListsTest, ReviewListsSubmittedChangesAndKeepsTheDaemonsCounter) {
  InRoot([&](DmContext& dm, Error& e) {
    // Status 1 is submitted and 0 is pending. Change 12 belongs to ghost, who has no user row, so
    // the listing puts the bare name where the address and full name would stand.
    struct {
      int change;
      const char* user;
      int status;
    } changes[] = {{10, "alice", 1}, {11, "bob", 0}, {12, "ghost", 1}};
    for (auto& c : changes) {
      DmrChange r;
      r.CHchange = c.change;
      r.CHkey = c.change;
      r.CHuser = c.user;
      r.CHclient = "ws";
      r.CHstatus = static_cast<unsigned char>(c.status);
      PutRow(dm, kDmtTabChange, r);
    }
    // Ties change 10 to //depot/a/x. The case "reviews -c 10" needs this row to get from the
    // change to a file that the review lines match.
    DmrRevCx x;
    x.RXchange = 10;
    x.RXdfile = "//depot/a/x";
    x.RXrev = 1;
    PutRow(dm, kDmtTabRevcx, x);
    // Both lines cover the same path, but bob's has flag 1. With -c 10 that excludes him and only
    // alice is listed; with a file argument both are.
    struct {
      const char* user;
      int seq;
      int flag;
      const char* path;
    } reviews[] = {{"alice", 0, 0, "//depot/a/..."}, {"bob", 0, 1, "//depot/a/..."}};
    for (auto& v : reviews) {
      DmrReview r;
      r.RVuser = v.user;
      r.RVseq = v.seq;
      r.RVmapflag = v.flag;
      r.RVdfile = v.path;
      PutRow(dm, kDmtTabReview, r);
    }
    dm.SetCounterInt(StrRef("change"), 12, 1, 0, &e);
  });
  // The order of the cases matters. "review -c 11 -t daemon" prints nothing but sets the counter
  // daemon to 11; "review -t daemon" then starts from it and prints change 12. The counters case
  // after that shows 11 still, so reading through the counter did not move it.
  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      // The pending change 11 is skipped; ghost has no user row.
      {{"review", "-c", "10"},
       "Change 10 alice <alice@example.com> (Full alice)\nChange 12 ghost <ghost> (ghost)\n"},
      {{"review", "-c", "11", "-t", "daemon"}, ""},
      {{"review", "-t", "daemon"}, "Change 12 ghost <ghost> (ghost)\n"},
      {{"counters"}, "change = 12\ndaemon = 11\nupgrade = 23\n"},
      // Without -c a line may touch the files whatever its flag.
      {{"reviews", "//depot/a/y"},
       "alice <alice@example.com> (Full alice)\nbob <bob@example.com> (Full bob)\n"},
      {{"reviews", "-c", "10"}, "alice <alice@example.com> (Full alice)\n"},
      {{"reviews", "//depot/b/..."}, ""},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << c.command[0] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.command[0] << " " << c.command.size();
  }
  // A protected counter is not a daemon's to move.
  QxResult r = Qx({"review", "-c", "1", "-t", "change"});
  EXPECT_NE(r.status, 0);
  // The refused command must leave both counters as they were, so the whole list is compared
  // again.
  EXPECT_EQ(Qx({"counters"}).out, "change = 12\ndaemon = 11\nupgrade = 23\n");
  r = Qx({"review", "-c", "12"}, Tagged());
  EXPECT_EQ(r.out, "... change 12\n... user ghost\n... email ghost\n... name ghost\n\n");
}

// The words come from the command's input and the name from its argument. "Hello" is stored from
// capitalized text and found as "hello", so case doesn't count in the search.
TEST_F(SpecListsTest, IndexFilesWordsThatSearchFinds) {
  QxOptions in;
  in.input = "Hello big world\n";
  QxResult r = Qx({"index", "thing"}, in);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 words added/deleted.\n");
  in.input = "big world\n";
  EXPECT_EQ(Qx({"index", "other"}, in).out, "2 words added/deleted.\n");
  // With several words, a name is listed only if it holds them all. Both names hold big and world,
  // and they print in name order although "thing" was indexed first.
  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"search", "hello"}, "thing\n"},
      {{"search", "big", "world"}, "other\nthing\n"},
      {{"search", "nothing"}, ""},
  };
  for (auto& c : cases) {
    r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << c.command[1] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.command[1];
  }
  // Only the words in the input are removed from the name, here one of three, so the count is 1
  // and a search for hello finds nothing afterwards.
  in.input = "hello\n";
  r = Qx({"index", "-d", "thing"}, in);
  EXPECT_EQ(r.out, "1 words added/deleted.\n");
  EXPECT_EQ(Qx({"search", "hello"}).out, "");
  r = Qx({"index", "a", "b"});
  EXPECT_EQ(r.err, "Usage: index [ -a attrib ] [ -d ] name\nMissing/wrong number of arguments.\n");
}

TEST_F(SpecListsTest, StreamsFilterAndCountOnlyWhatPasses) {
  InRoot([&](DmContext& dm, Error& e) {
    for (const char* name : {"//depot/dev", "//depot/main", "//depot/rel"}) {
      DmrStream st;
      st.STstream = name;
      // "//depot/" is 8 characters long, so name + 8 is the last part of the path and name[8] its
      // first letter. 'm' gives type 0 without a parent, 'r' type 1 and 'd' type 2, which the
      // listing shows as mainline, release and development.
      st.STtitle = name + 8;
      st.STparent = name[8] == 'm' ? "none" : "//depot/main";
      st.STtype = name[8] == 'm' ? 0 : name[8] == 'r' ? 1 : 2;
      PutRow(dm, kDmtTabStream, st);
      // A stream also needs a domain row of the same name with type 's', just as a depot needs one
      // with 'd'.
      DmrDomain d;
      d.DOname = name;
      d.DOtype = 's';
      d.DOowner = "alice";
      d.DOdesc = "Stream";
      dm.PutDomain(d, 1, &e);
      if (e.Test()) return;
    }
  });
  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"streams"},
       "Stream //depot/dev development //depot/main 'dev'\n"
       "Stream //depot/main mainline none 'main'\n"
       "Stream //depot/rel release //depot/main 'rel'\n"},
      {{"streams", "-m", "1", "-F", "Parent=//depot/main"},
       "Stream //depot/dev development //depot/main 'dev'\n"},
      {{"streams", "-F", "Type=release"}, "Stream //depot/rel release //depot/main 'rel'\n"},
      // Rows were found, so no "no such stream" either.
      {{"streams", "-F", "Type=virtual"}, ""},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << c.command.size() << " " << r.err;
    EXPECT_EQ(r.err, "") << c.command.size();
    EXPECT_EQ(r.out, c.out) << c.command.size();
  }
  // With tagged output, -T cuts the record down to the named field.
  QxResult r = Qx({"streams", "-F", "Type=release", "-T", "Stream"}, Tagged());
  EXPECT_EQ(r.out, "... Stream //depot/rel\n\n");
}

TEST_F(SpecListsTest, WhereRefusesAUserWithOnlyAnExclusion) {
  InRoot([&](DmContext& dm, Error& e) {
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    // The only grant is bob's, and alice has nothing but an exclusion. The command runs without
    // As, so the refusal depends on the default caller matching alice's line and not bob's.
    struct {
      const char* user;
      int flag;
    } lines[] = {{"bob", 0}, {"alice", 1}};
    for (auto& l : lines) {
      DmrProtect p;
      p.PRuser = l.user;
      p.PRhost = "*";
      p.PRperm = 0xff;
      p.PRmapflag = l.flag;
      p.PRdfile = "//...";
      rows.Add(reinterpret_cast<const char*>(&p));
    }
    dm.PutProtections(rows, &e);
  });
  QxResult r = Qx({"where"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  // Only the presence of an error is checked, not its wording.
  EXPECT_NE(r.err, "");
}

TEST_F(SpecListsTest, ChangesComeNewestFirstWithTheirFilters) {
  InRoot([&](DmContext& dm, Error& e) {
    // Change 13 is the newest, but it is restricted and no case expects it. "changes -m 1"
    // therefore has to give 12, which shows that a hidden change doesn't use up the limit.
    struct {
      int change;
      const char* user;
      int status;
      const char* desc;
    } changes[] = {{10, "alice", 1, "First fix"},
                   {11, "bob", 0, "Work in progress"},
                   {12, "bob", 1, "Second fix"},
                   {13, "bob", 5, "Hidden"}};  // restricted
    for (auto& c : changes) {
      DmrChange r;
      r.CHchange = c.change;
      r.CHkey = c.change;
      r.CHuser = c.user;
      r.CHclient = "ws";
      r.CHdate = kWhen;
      r.CHstatus = static_cast<unsigned char>(c.status);
      r.CHdesc = c.desc;
      // Pending changes are listed from the pending table as well.
      DmrDesc d;
      d.DEkey = c.change;
      d.DEdesc = c.desc;
      dm.PutChange(r, d, &e);
    }
    // Gives change 10 a file under //depot/a, which is what the case with a path filter finds. The
    // other changes have no files.
    DmrRev x;
    x.REdfile = "//depot/a/x";
    x.RErev = 1;
    x.REchange = 10;
    dm.SubmitRev(nullptr, nullptr, x, 0, &e);
  });
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> changes;  // "number user tail" per line
  } cases[] = {
      {{"changes"},
       {"12 bob@ws 'Second fix'", "11 bob@ws *pending* 'Work in progress'",
        "10 alice@ws 'First fix'"}},
      {{"changes", "-m", "1"}, {"12 bob@ws 'Second fix'"}},
      {{"changes", "-s", "submitted"}, {"12 bob@ws 'Second fix'", "10 alice@ws 'First fix'"}},
      {{"changes", "-s", "pending"}, {"11 bob@ws *pending* 'Work in progress'"}},
      {{"changes", "-u", "alice"}, {"10 alice@ws 'First fix'"}},
      {{"changes", "//depot/a/..."}, {"10 alice@ws 'First fix'"}},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << c.command.size() << " " << r.err;
    std::vector<std::string> got = Lines(r.out);
    if (!got.empty() && got.back().empty()) got.pop_back();
    ASSERT_EQ(got.size(), c.changes.size()) << r.out;
    for (size_t i = 0; i < got.size(); ++i) {
      // Splits the expected text at its first blank. "12 bob@ws 'Second fix'" becomes the start
      // "Change 12 on " and the end " by bob@ws 'Second fix'", and the date between them stays
      // unchecked.
      std::string want = c.changes[i];
      size_t blank = want.find(' ');
      EXPECT_EQ(got[i].rfind("Change " + want.substr(0, blank) + " on ", 0), 0u) << got[i];
      std::string tail = " by " + want.substr(blank + 1);
      // Taking the smaller size keeps the subtraction from wrapping below zero when a line is
      // shorter than the expected tail. The comparison then simply fails instead of substr
      // throwing.
      EXPECT_EQ(got[i].substr(got[i].size() - std::min(got[i].size(), tail.size())), tail);
    }
  }
  QxResult r = Qx({"changes", "-m", "1", "-s", "submitted"}, Tagged());
  EXPECT_EQ(r.out,
            "... change 12\n... time 1767323045\n... user bob\n... client ws\n"
            "... status submitted\n... changeType public\n... desc Second fix\n\n");
  r = Qx({"changes", "-s", "bogus"});
  EXPECT_NE(r.status, 0);
}

TEST_F(SpecListsTest, JobsAreListedAndSearched) {
  InRoot([&](DmContext& dm, Error& e) {
    for (const char* name : {"job1", "job2"}) {
      DmrJob j;
      j.JOjob = name;
      j.JOuser = "alice";
      j.JOdate = kWhen;
      j.JOdesc = std::string("Fix ").append(name).c_str();
      dm.PutJob(j, 1, &e);
      if (e.Test()) return;
    }
  });
  // Rows without form text: the summary is the name alone.
  QxResult r = Qx({"jobs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "job1\njob2\n");
  // The reversal comes before the limit: -m 1 keeps the first job of the reversed list, job2, and
  // not job1.
  r = Qx({"jobs", "-r", "-m", "1"});
  EXPECT_EQ(r.out, "job2\n");
  r = Qx({"jobs"}, Tagged());
  EXPECT_NE(r.out.find("... Job job2"), std::string::npos) << r.out;
  r = Qx({"jobs", "-s", "open", "-e", "x"});
  EXPECT_EQ(r.err,
            "'jobs -s open' no longer supported; use 'jobs -e status=open.\n");
}

}  // namespace
