/*
 * Tests the database upgrade: the full run to level 23, the check that reports an old level, and
 * single steps. The upgrade counter holds the next slot of kDmUpgradeSteps to run; a run starts
 * there, goes through the table in order and, unless it is quiet, prints a line and journals a
 * header for each step. The step tests put old-style rows in place, run one step by name and
 * compare the tables afterwards. Rows come back in table order, and the expected strings rely on
 * that.
 */
#include "server/dm/dmupgrade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbjournalfile.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "support/maptable.h"
#include "tests/server/dm/dmtest.h"

namespace {

// Gives each test one context, dm, whose tables the helpers fill and read directly while the
// upgrade works on them. RunUpgrade follows the upgrade counter; Step runs a single step by name
// and does not depend on it.
class Upgrade : public DmRootTest {
 protected:
  void SetCounter(const char* name, const char* value) {
    DmrCounters c;
    c.COname = name;
    c.COvalue = value;
    PutRow(dm.Tables(), kDmtTabCounters, c);
  }
  std::string Counter(const char* name) {
    for (const DmrCounters& c : AllRows<DmrCounters>(dm.Tables(), kDmtTabCounters))
      if (c.COname == name) return c.COvalue.Text();
    // The marker differs from an empty value, so a test can tell that a counter row is missing.
    return "(none)";
  }
  // Runs one step by name; its description goes to standard output.
  void Step(const char* name) {
    Error e;
    testing::internal::CaptureStdout();
    dm.RunUpgradeStep(StrRef(name), &e);
    testing::internal::GetCapturedStdout();
    // A failure here ends only this helper; the test itself goes on to its own checks.
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Errors are left to the caller, since a run past the level is expected to report one.
  std::string RunUpgrade(int quiet, Error* e) {
    testing::internal::CaptureStdout();
    dm.Upgrade(quiet, e);
    return testing::internal::GetCapturedStdout();
  }
  void OpenJournal() {
    StrBuf path("journal");
    Error e;
    dm.OpenJournal(&path, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  std::string JournalText() {
    Error e;
    // Pending journal writes have to reach the file before it is read. The check below is an
    // EXPECT because googletest's ASSERT macros cannot be used in a function that returns a value.
    dm.Flush(&e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return Contents("journal");
  }
  // The journal's header records as "type i1 s1" lines.
  std::string Headers() {
    std::string text = JournalText(), out;
    size_t at = 0;
    while ((at = text.find("@nx@ ", at)) != std::string::npos) {
      size_t end = text.find('\n', at);
      std::vector<std::string> w;
      // The marker is five characters long with its blank, so the record's words start at at + 5
      // and run to the end of the line.
      std::string line = text.substr(at + 5, end - at - 5);
      size_t p = 0;
      while (p < line.size()) {
        // Words are split at single blanks, so a quoted text with a blank in it would shift the
        // words after it.
        size_t q = line.find(' ', p);
        if (q == std::string::npos) q = line.size();
        w.push_back(line.substr(p, q - p));
        p = q + 1;
      }
      // Words 0, 3, 4 and 8 are kept, so a header must have at least nine. The start of a full run
      // gives 5 0 23 @@, and the step in slot 7 gives 6 7 0 @BuildHeadRev@.
      out += w[0] + " " + w[3] + " " + w[4] + " " + w[8] + "\n";
      at = end;
    }
    return out;
  }

  DmContext dm{DmtTableList()};
};

// Counts the slots that have a function. Slots without one are passed over in silence, so 23
// levels need only 19 steps.
int StepCount() {
  int n = 0;
  for (const DmUpgradeStep& s : kDmUpgradeSteps) n += s.step != nullptr;
  return n;
}

TEST_F(Upgrade, WithoutACounterEveryStepRunsAndTheLevelEndsAt23) {
  OpenJournal();
  Error e;
  std::string out = RunUpgrade(0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Counter("upgrade"), "23");
  EXPECT_EQ(StepCount(), 19);

  // The expected output is built from the step table itself. A header carries i, the slot in the
  // table, not a running count of the steps, so empty slots leave gaps in the numbers.
  std::string want, headers = "5 0 23 @@\n";
  for (int i = 0; i < kDmUpgradeLevel; ++i) {
    const DmUpgradeStep& s = kDmUpgradeSteps[i];
    if (!s.step) continue;
    want += std::string(s.description) + "\n";
    headers += "6 " + std::to_string(i) + " 0 @" + s.name + "@\n";
  }
  EXPECT_EQ(out, want + "...upgrades done\n");
  EXPECT_EQ(Headers(), headers);
}

TEST_F(Upgrade, AQuietRunPrintsAndJournalsNoHeaders) {
  OpenJournal();
  Error e;
  EXPECT_EQ(RunUpgrade(1, &e), "");
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Quiet affects the messages and headers; the level moves as in any other complete run.
  EXPECT_EQ(Counter("upgrade"), "23");
  EXPECT_EQ(Headers(), "");
}

TEST_F(Upgrade, AnInterruptedRunResumesAtTheStoredLevel) {
  // 19 means that slots 0 to 18 are done, so the run begins with slot 19 and ends with slot 22.
  SetCounter("upgrade", "19");
  Error e;
  std::string out = RunUpgrade(0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(out, std::string(kDmUpgradeSteps[19].description) + "\n" +
                     kDmUpgradeSteps[20].description + "\n" + kDmUpgradeSteps[21].description +
                     "\n" + kDmUpgradeSteps[22].description + "\n...upgrades done\n");
  EXPECT_EQ(Counter("upgrade"), "23");
}

TEST_F(Upgrade, AtOrPastTheLevel) {
  OpenJournal();
  SetCounter("upgrade", "23");
  Error e;
  // No step is left to run, yet the closing line is still printed.
  EXPECT_EQ(RunUpgrade(0, &e), "...upgrades done\n");
  EXPECT_FALSE(e.Test()) << Messages(e);
  SetCounter("upgrade", "24");
  // A level past the server's own is refused: nothing is printed, and the counter must not be
  // lowered to 23.
  EXPECT_EQ(RunUpgrade(0, &e), "");
  EXPECT_EQ(Messages(e), "Database is at upgrade level 24 past this server's level 23.\n");
  EXPECT_EQ(Counter("upgrade"), "24");
  EXPECT_EQ(Headers(), "");
}

TEST_F(Upgrade, CheckUpgradeByLevelAndDatabaseSize) {
  struct {
    const char* level;   // null: no counter
    const char* change;  // null: no counter
    // The result says whether an upgrade is due, apart from the error. An old level is an error
    // only once the change counter reaches 1000: 999 passes in silence. A missing upgrade counter
    // counts as level 0. A level past 23 is an error but not due.
    bool due;
    const char* error;
  } cases[] = {
      {nullptr, nullptr, true, ""},
      {"20", "999", true, ""},
      {"20", "1000", true,
       "Database is at old upgrade level 20.  Use 'qxd -xu' to upgrade to level 23.\n"},
      {nullptr, "5000", true,
       "Database is at old upgrade level 0.  Use 'qxd -xu' to upgrade to level 23.\n"},
      {"23", "5000", false, ""},
      {"24", nullptr, false, "Database is at upgrade level 24 past this server's level 23.\n"},
  };
  for (const auto& c : cases) {
    Error e;
    dm.ClearTable(kDmtTabCounters, &e);
    ASSERT_FALSE(e.Test());
    if (c.level) SetCounter("upgrade", c.level);
    if (c.change) SetCounter("change", c.change);
    EXPECT_EQ(dm.CheckUpgrade(&e), c.due) << c.level << " " << c.change;
    EXPECT_EQ(Messages(e), c.error) << c.level << " " << c.change;
  }
}

TEST_F(Upgrade, ByNameOneStepRunsAndAnUnknownNameListsThem) {
  OpenJournal();
  DmrRev r;
  r.REdfile = "//depot/a";
  r.RErev = 1;
  PutRow(dm.Tables(), kDmtTabRev, r);
  Error e;
  testing::internal::CaptureStdout();
  // A step can be run by name out of turn. It builds its table and journals its header, but the
  // upgrade counter is not created, so a later full run would still start from the beginning.
  dm.RunUpgradeStep(StrRef("BuildHeadRev"), &e);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "2005.1: building db.revhx (headrev) table.\n");
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(AllRows<DmrRev>(dm.Tables(), kDmtTabRevhx).size(), 1u);
  EXPECT_EQ(Counter("upgrade"), "(none)");
  EXPECT_EQ(Headers(), "6 7 0 @BuildHeadRev@\n");

  testing::internal::CaptureStdout();
  // Names match exactly, case included. An unknown one is no error: it prints a heading and one
  // line for each of the 19 steps.
  dm.RunUpgradeStep(StrRef("buildheadrev"), &e);
  std::string list = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(list.find("Upgrade options are:\n"), 0u);
  int lines = 0;
  for (char ch : list) lines += ch == '\n';
  EXPECT_EQ(lines, 1 + 19);
  EXPECT_NE(list.find("\tBuildArchmap: 2007.3: (re)building db.archmap (lazy-copy map) table.\n"),
            std::string::npos);
}

TEST_F(Upgrade, SplitIntegByCommittedFlag) {
  DmrInteg committed;
  committed.INtfile = "//d/t";
  committed.INffile = "//d/f";
  committed.INsfrev = 1;
  committed.INefrev = 3;
  committed.INtrev = 5;
  committed.INhow = 2;
  committed.INcomm = 1;
  committed.INchange = 9;
  // INcomm decides where a row goes: 1 sends it to the integed table, 0 to the resolve table. The
  // source table ends up empty.
  DmrInteg pending = committed;
  pending.INtfile = "//d/u";
  pending.INcomm = 0;
  pending.INres = 1;
  PutRow(dm.Tables(), kDmtTabInteg, committed);
  PutRow(dm.Tables(), kDmtTabInteg, pending);
  Step("SplitInteg");

  EXPECT_TRUE(AllRows<DmrInteg>(dm.Tables(), kDmtTabInteg).empty());
  auto ed = AllRows<DmrInteged>(dm.Tables(), kDmtTabInteged);
  ASSERT_EQ(ed.size(), 1u);
  EXPECT_EQ(ed[0].INtfile, "//d/t");
  // The single INtrev of 5 becomes a range that starts one below its end.
  EXPECT_EQ(ed[0].INstrev, 4);
  EXPECT_EQ(ed[0].INetrev, 5);
  EXPECT_EQ(ed[0].INhow, 2);
  EXPECT_EQ(ed[0].INchange, 9);
  auto rs = AllRows<DmrResolve>(dm.Tables(), kDmtTabResolve);
  ASSERT_EQ(rs.size(), 1u);
  // The pending row keeps its target as RStfile, and its source file becomes RSbfile.
  EXPECT_EQ(rs[0].RStfile, "//d/u");
  EXPECT_EQ(rs[0].RSstate, 2);
  EXPECT_EQ(rs[0].RSbfile, "//d/f");
  EXPECT_EQ(rs[0].RSbrev, 1);
  EXPECT_EQ(rs[0].RSstrev, 0);
}

TEST_F(Upgrade, SplitHaveMovesOnlyTheLabelsRows) {
  DmrDomain label;
  label.DOname = "rel";
  label.DOtype = 'l';
  PutRow(dm.Tables(), kDmtTabDomain, label);
  DmrDomain client = label;
  // relx begins with the label's name but is a client, so matching the bare prefix without the
  // following slash would move its row too.
  client.DOname = "relx";
  client.DOtype = 'c';
  PutRow(dm.Tables(), kDmtTabDomain, client);
  for (const char* path : {"//rel/a", "//rel/b/c", "//relx/a", "//re/a"}) {
    DmrHave h;
    h.HAcfile = path;
    // path + 1 drops one of the two slashes, so //rel/a gives //depot/rel/a.
    h.HAdfile = (std::string("//depot") + (path + 1)).c_str();
    h.HArev = 3;
    PutRow(dm.Tables(), kDmtTabHave, h);
  }
  Step("SplitHave");
  std::string have;
  for (const DmrHave& h : AllRows<DmrHave>(dm.Tables(), kDmtTabHave))
    have += std::string(h.HAcfile.Text()) + " ";
  EXPECT_EQ(have, "//re/a //relx/a ");
  std::string labels;
  // A label row is filed under the old row's depot path, HAdfile, not under HAcfile.
  for (const DmrLabel& l : AllRows<DmrLabel>(dm.Tables(), kDmtTabLabel))
    labels += std::string(l.LAname.Text()) + ":" + l.LAfile.Text() + "#" +
              std::to_string(l.LArev) + " ";
  EXPECT_EQ(labels, "rel://depot/rel/a#3 rel://depot/rel/b/c#3 ");
}

TEST_F(Upgrade, TempObjRevisionsByPositionAndAction) {
  // Storage 4 (full) and 6 (compressed) temporary objects; rows of one
  // file are read from the newest revision down.
  struct Row {
    const char* file;
    int rev;
    int type;
    int action;
    // The new types follow one pattern: 4 is cleared, 0x81 is set and other bits stay. So 0x4
    // gives 0x81, 0x6 gives 0x83 and 0x106 gives 0x183.
    int wantType;
    int wantAction;
  } rows[] = {
      // A deleted head: kept as it is apart from the type; the revision
      // below it keeps its action, the next one is purged.
      {"//d/a", 3, 0x4, DmtActDelete, 0x81, DmtActDelete},
      {"//d/a", 2, 0x4, DmtActEdit, 0x81, DmtActEdit},
      {"//d/a", 1, 0x6, DmtActAdd, 0x83, DmtActPurge},
      // A live head: older revisions are purged; an older deleting
      // revision is not written.
      {"//d/b", 3, 0x106, DmtActEdit, 0x183, DmtActEdit},
      {"//d/b", 2, 0x4, DmtActDelete, 0x4, DmtActDelete},
      {"//d/b", 1, 0x4, DmtActAdd, 0x81, DmtActPurge},
      // Other storage: untouched.
      {"//d/c", 2, 0x1, DmtActEdit, 0x1, DmtActEdit},
      {"//d/c", 1, 0x0, DmtActAdd, 0x0, DmtActAdd},
  };
  for (const Row& w : rows) {
    DmrRev r;
    r.REdfile = w.file;
    r.RErev = w.rev;
    r.REtype = w.type;
    r.REaction = static_cast<unsigned char>(w.action);
    // Revision n belongs to change n + 10, so in the change index //d/a#2 of change 12 comes
    // before the two first revisions, which share change 11.
    r.REchange = w.rev + 10;
    PutRow(dm.Tables(), kDmtTabRev, r);
  }
  Step("TempObjRevUpdate");
  auto got = AllRows<DmrRev>(dm.Tables(), kDmtTabRev);
  ASSERT_EQ(got.size(), sizeof rows / sizeof rows[0]);
  // Rows are compared by position, so the list above has to stand in table order: files ascending,
  // and the revisions of a file descending.
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].REdfile, rows[i].file);
    EXPECT_EQ(got[i].RErev, rows[i].rev);
    EXPECT_EQ(got[i].REtype, rows[i].wantType) << rows[i].file << "#" << rows[i].rev;
    EXPECT_EQ(got[i].REaction, rows[i].wantAction) << rows[i].file << "#" << rows[i].rev;
  }
  // The rewritten older revisions get their change-index rows.
  std::string cx;
  // Neither the two heads nor the deleting //d/b#2 gets a row here.
  for (const DmrRevCx& x : AllRows<DmrRevCx>(dm.Tables(), kDmtTabRevcx))
    cx += std::string(x.RXdfile.Text()) + "#" + std::to_string(x.RXrev) + "/" +
          std::to_string(x.RXaction) + " ";
  EXPECT_EQ(cx, "//d/a#2/1 //d/a#1/6 //d/b#1/6 ");  // changes newest first
}

TEST_F(Upgrade, DefaultDepotByExistingDepotsAndFiles) {
  struct {
    const char* depot;  // an existing depot, or null
    const char* file;   // a revision, or null
    // The depot is created when there is no depot at all, or when other depots exist but a file
    // lies under //depot/. The slash counts, so //depotx/y does not qualify. When other depots
    // exist and no such file does, one of the two view lines is dropped.
    bool created;
    bool viewKept;
  } cases[] = {
      {nullptr, nullptr, true, true},
      {"depot", nullptr, false, true},
      {"main", nullptr, false, false},
      {"main", "//depot/x", true, true},
      {"main", "//depotx/y", false, false},
  };
  for (const auto& c : cases) {
    // The cases share dm, so rows of the one before would change the outcome if they were left.
    for (int t : {kDmtTabDepot, kDmtTabDomain, kDmtTabView, kDmtTabRev}) {
      Error e;
      dm.ClearTable(t, &e);
      ASSERT_FALSE(e.Test());
    }
    if (c.depot) {
      DmrDepot d;
      d.DPname = c.depot;
      d.DPmap = "x/...";
      PutRow(dm.Tables(), kDmtTabDepot, d);
    }
    if (c.file) {
      DmrRev r;
      r.REdfile = c.file;
      r.RErev = 1;
      PutRow(dm.Tables(), kDmtTabRev, r);
    }
    DmrView v;
    v.VIname = "ws";
    v.VIdfile = "//depot/...";
    v.VIvfile = "//ws/...";
    PutRow(dm.Tables(), kDmtTabView, v);
    v.VIseq = 1;
    v.VIdfile = "//main/...";
    PutRow(dm.Tables(), kDmtTabView, v);

    Step("IntializeDepotDepot");
    auto depots = AllRows<DmrDepot>(dm.Tables(), kDmtTabDepot);
    auto domains = AllRows<DmrDomain>(dm.Tables(), kDmtTabDomain);
    // The test puts no domain rows itself, so a row found here was made by the step.
    bool created = !domains.empty();
    EXPECT_EQ(created, c.created) << c.depot << " " << c.file;
    if (created) {
      ASSERT_EQ(domains.size(), 1u);
      EXPECT_EQ(domains[0].DOname, "depot");
      EXPECT_EQ(domains[0].DOtype, 'd');
      EXPECT_EQ(domains[0].DOdesc, "Default depot");
      EXPECT_GT(domains[0].DOupdate, 0);
      bool found = false;
      for (const DmrDepot& d : depots)
        if (d.DPname == "depot") found = d.DPtype == 0 && d.DPmap == "depot/...";
      EXPECT_TRUE(found);
    }
    EXPECT_EQ(AllRows<DmrView>(dm.Tables(), kDmtTabView).size(), c.viewKept ? 2u : 1u)
        << c.depot << " " << c.file;
  }
}

TEST_F(Upgrade, PasswordsAreStoredInTheirScrambledForm) {
  DmrUser u;
  u.USuser = "ann";
  u.USpassword = "secret";
  PutRow(dm.Tables(), kDmtTabUser, u);
  u.USuser = "bob";
  u.USpassword.Clear();
  PutRow(dm.Tables(), kDmtTabUser, u);
  Step("ManglePasswords");
  auto users = AllRows<DmrUser>(dm.Tables(), kDmtTabUser);
  ASSERT_EQ(users.size(), 2u);
  StrBuf want;
  // The user name is the key of the scramble, so the expected value has to be made with ann as
  // well.
  DmtSetPassword(want, StrRef("secret"), StrRef("ann"));
  EXPECT_EQ(users[0].USpassword, want);
  EXPECT_NE(users[0].USpassword, "secret");
  // An empty password stays empty; it is not replaced by the scramble of an empty text.
  EXPECT_EQ(users[1].USpassword, "");
}

TEST_F(Upgrade, HeadAndDeletedHeadIndexesAreRebuilt) {
  struct {
    const char* file;
    int rev;
    // The newest revision of a file decides. Purged or archived, as for //d/b and //d/c, it goes
    // to the deleted index, otherwise to the head index. No file lands in both, and the older
    // revisions here land in neither.
    int action;
  } rows[] = {{"//d/a", 2, DmtActEdit},   {"//d/a", 1, DmtActAdd},
              {"//d/b", 2, DmtActPurge},  {"//d/b", 1, DmtActAdd},
              {"//d/c", 1, DmtActArchive}, {"//d/e", 4, DmtActMoveAdd}};
  for (const auto& w : rows) {
    DmrRev r;
    r.REdfile = w.file;
    r.RErev = w.rev;
    r.REaction = static_cast<unsigned char>(w.action);
    PutRow(dm.Tables(), kDmtTabRev, r);
  }
  // Stale rows that the rebuild must drop.
  DmrRev stale;
  stale.REdfile = "//d/zz";
  stale.RErev = 1;
  PutRow(dm.Tables(), kDmtTabRevhx, stale);
  PutRow(dm.Tables(), kDmtTabRevdx, stale);
  Step("BuildHeadRev");
  Step("BuildDelRev");
  auto list = [&](int table) {
    std::string s;
    for (const DmrRev& r : AllRows<DmrRev>(dm.Tables(), table))
      s += std::string(r.REdfile.Text()) + "#" + std::to_string(r.RErev) + " ";
    return s;
  };
  EXPECT_EQ(list(kDmtTabRevhx), "//d/a#2 //d/e#4 ");
  EXPECT_EQ(list(kDmtTabRevdx), "//d/b#2 //d/c#1 ");
}

TEST_F(Upgrade, LockRowsAreRebuiltFromOpenedFiles) {
  // No opened file stands behind this row, so the rebuild has to drop it.
  DmrLocks stale;
  stale.LOdfile = "//d/gone";
  stale.LOclient = "ws";
  PutRow(dm.Tables(), kDmtTabLocks, stale);
  // The new lock row takes its depot path, user, lock flag and change from this one.
  DmrWorking w;
  w.WOcfile = "//ws/a";
  w.WOdfile = "//d/a";
  w.WOclient = "ws";
  w.WOuser = "ann";
  w.WOaction = DmtActEdit;
  w.WOislocked = 1;
  w.WOchange = 7;
  PutRow(dm.Tables(), kDmtTabWorking, w);
  Step("BuildLocks");
  auto locks = AllRows<DmrLocks>(dm.Tables(), kDmtTabLocks);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].LOdfile, "//d/a");
  EXPECT_EQ(locks[0].LOuser, "ann");
  EXPECT_EQ(locks[0].LOislocked, 1);
  EXPECT_EQ(locks[0].LOchange, 7);
}

TEST_F(Upgrade, SpecDepotRevisionsMoveToTheirOwnTable) {
  DmrDepot d;
  d.DPname = "depot";
  d.DPmap = "depot/...";
  PutRow(dm.Tables(), kDmtTabDepot, d);
  d.DPname = "spec";
  d.DPtype = 2;
  d.DPmap = "spec/...";
  PutRow(dm.Tables(), kDmtTabDepot, d);
  // //specx/a shares only the first letters of the spec depot's name and must stay where it is.
  for (const char* f : {"//depot/a", "//spec/user/ann", "//spec/client/ws", "//specx/a"}) {
    DmrRev r;
    r.REdfile = f;
    r.RErev = 1;
    PutRow(dm.Tables(), kDmtTabRev, r);
    // Every file stands in both tables. The step has to take the spec files out of both, yet each
    // shows up just once in the new table.
    PutRow(dm.Tables(), kDmtTabRevhx, r);
  }
  Step("MoveSpecDepot");
  auto files = [&](int table) {
    std::string s;
    for (const DmrRev& r : AllRows<DmrRev>(dm.Tables(), table))
      s += std::string(r.REdfile.Text()) + " ";
    return s;
  };
  EXPECT_EQ(files(kDmtTabRev), "//depot/a //specx/a ");
  EXPECT_EQ(files(kDmtTabRevhx), "//depot/a //specx/a ");
  EXPECT_EQ(files(kDmtTabRevsx), "//spec/client/ws //spec/user/ann ");
}

TEST_F(Upgrade, CommonPathOfEachChange) {
  struct {
    int change;
    const char* file;
  } files[] = {{1, "//d/a/x"}, {1, "//d/a/y"}, {2, "//d/a/x"},
               {2, "//d/b/c/y"}, {3, "//d/one"}, {4, "//d/nochange"}};
  for (const auto& f : files) {
    DmrRevCx x;
    x.RXchange = f.change;
    x.RXdfile = f.file;
    PutRow(dm.Tables(), kDmtTabRevcx, x);
  }
  for (int n : {1, 2, 3}) {
    DmrChange c;
    c.CHchange = n;
    PutRow(dm.Tables(), kDmtTabChange, c);
  }
  Step("BuildCommonPath");
  std::string roots;
  for (const DmrChange& c : AllRows<DmrChange>(dm.Tables(), kDmtTabChange))
    roots += std::to_string(c.CHchange) + "=" + c.CHroot.Text() + " ";
  EXPECT_EQ(roots, "3=//d/* 2=//d/... 1=//d/a/* ");  // changes newest first
}

TEST_F(Upgrade, DatesMoveIntoTheTextTablesAndTheOldTablesGo) {
  DmrBodDate b;
  b.BDkey = "job000001";
  b.BDattr = 105;
  b.BDdate = 1234567;
  // Retired tables are only opened when their files exist; a replaying
  // table set creates them.
  DbTables old(DmtTableList());
  old.SetReplayMode();
  PutRow(&old, kDmtTabBoddate, b);
  DmrIxDate x;
  x.IDdate = 42;
  x.IDattr = 105;
  x.IDvalue = "job000001";
  PutRow(&old, kDmtTabIxdate, x);
  Step("MoveBodyDate");
  auto text = AllRows<DmrBodText>(dm.Tables(), kDmtTabBodtext);
  ASSERT_EQ(text.size(), 1u);
  // Dates become twelve digits with leading zeros, so that comparing them as text gives the same
  // order as comparing the numbers: 1234567 turns into 000001234567.
  EXPECT_EQ(text[0].BTtext, "000001234567");
  EXPECT_EQ(text[0].BTattr, 105);
  auto ix = AllRows<DmrIxText>(dm.Tables(), kDmtTabIxtext);
  ASSERT_EQ(ix.size(), 1u);
  EXPECT_EQ(ix[0].ITword, "000000000042");
  EXPECT_EQ(ix[0].ITvalue, "job000001");

  // Moving the dates leaves the old file in place; deleting it is a step of its own, which has to
  // come second.
  ASSERT_TRUE(Exists("db.boddate"));
  Step("RemoveBodyDate");
  EXPECT_FALSE(Exists("db.boddate"));
  EXPECT_FALSE(Exists("db.ixdate"));
}

TEST_F(Upgrade, CountersThatAreSettingsMoveToTheConfiguration) {
  // monitor is moved and loses its counter row, while journal is not a setting and must stay a
  // counter.
  SetCounter("monitor", "2");
  SetCounter("journal", "5");
  Step("AddConfig");
  auto config = AllRows<DmrConfig>(dm.Tables(), kDmtTabConfig);
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].CFsname, "any");
  EXPECT_EQ(config[0].CFname, "monitor");
  EXPECT_EQ(config[0].CFvalue, "2");
  EXPECT_EQ(Counter("monitor"), "(none)");
  EXPECT_EQ(Counter("journal"), "5");
}

TEST_F(Upgrade, TinyValuesBecomeOctets) {
  Step("FixTiny");  // no file: nothing happens
  EXPECT_FALSE(Exists("tiny.db"));
  {
    // The old layout: both columns of the key type.
    DbField fields[2] = {{"DBkey", DbvType::ForKind(DbvKindKey), 1, 0, 0},
                         {"DBvalue", DbvType::ForKind(DbvKindKey), 1, 0, 0}};
    DbSchema schema(2, 0, 0, fields, nullptr, nullptr, nullptr, nullptr);
    DbRecordDb key(&schema, sizeof(DmrTiny), "DBkey");
    DbTableInfo info[2] = {{"tiny.db", &key, &schema, 0, 0, DbTableNoJournal, 0},
                           {nullptr, nullptr, nullptr, 0, 0, 0, 0}};
    // The inner scope destroys this table set before the step works on the same file.
    DbTables old(info);
    for (const char* k : {"a", "b"}) {
      DmrTiny t;
      t.DBkey = k;
      t.DBvalue = (std::string("value of ") + k).c_str();
      PutRow(&old, 0, t);
    }
  }
  Step("FixTiny");
  // The rows are now read with the layout from DbTinyTable, no longer with the one they were
  // written in.
  DbTableInfo info[2] = {*DbTinyTable(), {nullptr, nullptr, nullptr, 0, 0, 0, 0}};
  DbTables now(info);
  auto rows = AllRows<DmrTiny>(&now, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].DBkey, "b");
  EXPECT_EQ(rows[1].DBvalue, "value of b");
}

TEST_F(Upgrade, HaveMapsAreRebuiltAtTheEndOfEachClientView) {
  DmrDomain ws;
  ws.DOname = "ws";
  ws.DOtype = 'c';
  PutRow(dm.Tables(), kDmtTabDomain, ws);
  struct {
    // Lines with flag 3 are replaced and the others are kept. The new lines continue the numbering
    // after the last kept one, as 2 and 3. Three old lines make way for two new ones, so the row
    // with sequence 4 has to disappear as well.
    int flag;
    const char* depot;
    const char* client;
  } stored[] = {{0, "//depot/...", "//ws/..."},
                {1, "//depot/x/...", "//ws/x/..."},
                {3, "//depot/old", "//ws/old"},
                {3, "//depot/old2", "//ws/old2"},
                {3, "//depot/old3", "//ws/old3"}};
  int seq = 0;
  for (const auto& r : stored) {
    DmrView v;
    v.VIname = "ws";
    v.VIseq = seq++;
    v.VImapflag = r.flag;
    v.VIdfile = r.depot;
    v.VIvfile = r.client;
    PutRow(dm.Tables(), kDmtTabView, v);
  }
  DmrHave h;
  // The view alone would pair //ws/a with //depot/a, so this row needs a line of its own to record
  // the other path.
  h.HAcfile = "//ws/a";
  h.HAdfile = "//depot/b";
  PutRow(dm.Tables(), kDmtTabHave, h);
  h.HAcfile = "//other/a";  // another client's
  PutRow(dm.Tables(), kDmtTabHave, h);
  // The opened file comes after the have row. Its path agrees with the view, and it still gets a
  // line.
  DmrWorking w;
  w.WOcfile = "//ws/n";
  w.WOdfile = "//depot/n";
  PutRow(dm.Tables(), kDmtTabWorking, w);
  Step("BuildHaveMaps");
  std::string view;
  for (const DmrView& v : AllRows<DmrView>(dm.Tables(), kDmtTabView))
    view += std::to_string(v.VIseq) + ":" + std::to_string(v.VImapflag) + " " +
            v.VIdfile.Text() + " " + v.VIvfile.Text() + "\n";
  EXPECT_EQ(view,
            "0:0 //depot/... //ws/...\n"
            "1:1 //depot/x/... //ws/x/...\n"
            "2:3 //depot/b //ws/a\n"
            "3:3 //depot/n //ws/n\n");
}

TEST_F(Upgrade, TheLazyCopyMapIsRebuiltFromLazyRevisions) {
  DmrArchmap stale;
  stale.AMafile = "//old/a";
  stale.AMdfile = "//old/b";
  PutRow(dm.Tables(), kDmtTabArchmap, stale);
  DmrRev r;
  r.REdfile = "//depot/rel/a.c";
  r.RErev = 1;
  r.REalazy = 1;
  r.REafile = "//depot/main/a.c";
  PutRow(dm.Tables(), kDmtTabRev, r);
  // This revision is not lazy and names itself as its archive, so it must give no map row.
  r.REdfile = "//depot/own/b.c";
  r.REalazy = 0;
  r.REafile = "//depot/own/b.c";
  PutRow(dm.Tables(), kDmtTabRev, r);
  Step("BuildArchmap");
  auto rows = AllRows<DmrArchmap>(dm.Tables(), kDmtTabArchmap);
  ASSERT_EQ(rows.size(), 1u);
  // The row is checked by translating a path, not by comparing its text, so the test holds whether
  // the step stores the exact names or a pattern that covers them.
  MapTable m;
  m.Insert(rows[0].AMdfile, rows[0].AMafile);
  StrBuf to;
  ASSERT_TRUE(m.Translate(LHS, StrRef("//depot/rel/a.c"), to)) << rows[0].AMdfile.Text();
  EXPECT_EQ(to, "//depot/main/a.c");
}

}  // namespace
