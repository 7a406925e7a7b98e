// The resolve and resolved procedures over pending resolves written straight
// into the tables: which rows come back, in what order, how their content
// can be resolved, and the texts of the dialogue.

#include "server/dm/proc/dmpresolve.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/proc/dmpresolved.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

// Writes revisions, opened files and resolve records first; Map() then makes the caller and
// mapper, and Run() builds the result over them. Its Revs() and Opened() hide the ones of the base
// class.
class ResolveProc : public DmWorkspaceTest {
 protected:
  void TearDown() override {
    // The mapper was set up with pointers to the caller, the environment and the server, so it
    // goes first, then the caller, and the base class takes down the rest.
    mapper.reset();
    caller.reset();
    DmWorkspaceTest::TearDown();
  }

  void Revs(const char* file, int n, int last = DmtActEdit, int type = 0) {
    for (int r = 1; r <= n; ++r) {
      DmrRev rev;
      rev.REdfile = file;
      rev.RErev = r;
      rev.REtype = type;
      // last wins over the rule for revision 1: with n = 3 the actions are add, edit, last, but
      // with n = 1 the single revision gets last, not add.
      rev.REaction = static_cast<unsigned char>(r == n ? last : r == 1 ? DmtActAdd : DmtActEdit);
      rev.REchange = ++change;
      rev.REafile = file;
      Error e;
      dm->SubmitRev(nullptr, nullptr, rev, 0, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
  }
  void Opened(const char* cfile, const char* dfile, int type = 0, int action = DmtActEdit) {
    DmrWorking w;
    w.WOcfile = cfile;
    w.WOdfile = dfile;
    w.WOclient = "ws";
    w.WOuser = "bob";
    w.WOaction = static_cast<unsigned char>(action);
    w.WOhrev = 1;
    w.WOwrev = 1;
    w.WOtype = type;
    w.WOctype = type;
    PutRow(dm->Tables(), kDmtTabWorking, w);
  }
  void Pending(const char* cfile, const char* from, int efrev, int state, int how = 0,
               const char* base = nullptr, int brev = 0) {
    DmrResolve r;
    r.RStfile = cfile;
    r.RSffile = from;
    // The start revision is exclusive: RSsfrev 0 with RSefrev 3 is shown as #1,#3 in the messages.
    r.RSsfrev = 0;
    r.RSefrev = efrev;
    r.RSetrev = 1;
    r.RShow = static_cast<unsigned char>(how);
    r.RSstate = state;
    r.RSbfile = base ? base : from;
    // Without a base argument, revision 1 of the source is the base; brev counts only together
    // with base.
    r.RSbrev = base ? brev : 1;
    PutRow(dm->Tables(), kDmtTabResolve, r);
  }

  void Map(const char* arg, Error* e) {
    if (!env) env = std::make_unique<DmCommandEnv>(dm.get(), &server, e);
    caller = std::make_unique<DmCaller>();
    caller->Authenticate(dm.get(), 0, nullptr, StrRef("bob"), StrRef("10.0.0.5"), StrRef("ws"),
                         StrRef("app"), StrRef("user-resolve"), StrRef(""), 0, nullptr, e);
    caller->SetClient(dm.get(), 0, StrRef("ws"), StrRef("/home/ws"), nullptr, StrRef("UNIX"),
                      nullptr, e);
    mapper = std::make_unique<DmFileMapper>();
    mapper->Init(dm.get(), env.get(), caller.get(), kDmAccessRead, e);
    StrBuf a;
    if (arg) a = arg;
    // Having no argument must reach SetArg() as null, not as an empty string: it takes in all the
    // files of the client.
    mapper->SetArg(arg ? &a : nullptr, kDmArgPlain, e);
  }

  // The result is built over the mapper member, which the next call replaces, so read one result
  // before asking for another. Query errors fail the test unless failed is given to receive them;
  // mapping errors fail it either way.
  std::unique_ptr<DmResolveData> Run(const char* arg, int force = 0, int autoMode = 0,
                                     int textMerge = 0, Error* failed = nullptr) {
    Error e;
    Map(arg, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    auto rd = std::make_unique<DmResolveData>(mapper.get(), force, textMerge, autoMode,
                                              kResolveAllPending, 0, 0, &e);
    if (failed) *failed = e;
    else EXPECT_FALSE(e.Test()) << Messages(e);
    return rd;
  }

};

std::string Text(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  std::string s(b.Text());
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The move record is written first and //depot/a sorts ahead of //depot/b, yet the content row
// must come first. The move row names the content source in otherFrom because the two resolves of
// this target have different sources; the content row leaves it empty.
TEST_F(ResolveProc, ContentAndMoveFromTwoSourcesGiveTwoRowsMoveSecond) {
  Revs("//depot/a", 2);
  Revs("//depot/b", 2);
  Opened("//ws/t", "//depot/t");
  Pending("//ws/t", "//depot/a", 2, DmResolvePending(kResolveMove));
  Pending("//ws/t", "//depot/b", 2, DmResolvePending(kResolveContent));
  auto rd = Run(nullptr);
  DmResolveRow* first = rd->Next();
  DmResolveRow* second = rd->Next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(rd->Next(), nullptr);
  EXPECT_STREQ(first->resolve.RSffile.Text(), "//depot/b");
  EXPECT_STREQ(second->resolve.RSffile.Text(), "//depot/a");
  EXPECT_EQ(second->kinds, DmResolvePending(kResolveMove));
  EXPECT_STREQ(second->otherFrom.Text(), "//depot/b");
  EXPECT_STREQ(first->otherFrom.Text(), "");
}

TEST_F(ResolveProc, ForceBringsBackMergedContentButNotBranched) {
  Revs("//depot/a", 2);
  Opened("//ws/m", "//depot/m");
  Opened("//ws/b", "//depot/b");
  // Nothing is pending in either record, so a plain run is empty. Force turns the accepted content
  // of m back into a pending one, as kinds shows, while the how of 2 keeps b out.
  Pending("//ws/m", "//depot/a", 2, DmResolveDone(kResolveContent), 0);  // merge from
  Pending("//ws/b", "//depot/a", 2, DmResolveDone(kResolveContent), 2);  // branch from
  EXPECT_EQ(Run(nullptr)->Count(), 0);
  auto rd = Run(nullptr, 1);
  ASSERT_EQ(rd->Count(), 1);
  DmResolveRow* r = rd->Next();
  EXPECT_STREQ(r->resolve.RStfile.Text(), "//ws/m");
  EXPECT_EQ(r->kinds, DmResolvePending(kResolveContent));
}

TEST_F(ResolveProc, MethodFollowsTypesDeletionsAndAcceptMode) {
  Revs("//depot/text", 2);
  Revs("//depot/bin", 2, DmtActEdit, kFtBinary);
  Revs("//depot/gone", 2, DmtActDelete);
  Opened("//ws/text", "//depot/x");
  Opened("//ws/bin", "//depot/y", kFtBinary);
  Opened("//ws/gone", "//depot/z");
  Pending("//ws/text", "//depot/text", 2, 1);
  Pending("//ws/bin", "//depot/bin", 2, 1);
  Pending("//ws/gone", "//depot/gone", 2, 1);
  // A deleted source outranks the accept mode, so gone has the same method in each line. textMerge
  // moves the binary pair from a two-way choice to a typed merge and leaves text alone.
  struct Case {
    int autoMode, textMerge;
    int bin, gone, text;  // in target order
  } cases[] = {
      {0, 0, kResolveTwoWay, kResolveTheirsDeleted, kResolveTextMerge},
      {0, 1, kResolveTypedMerge, kResolveTheirsDeleted, kResolveTextMerge},
      {1, 0, kResolveAcceptYours, kResolveTheirsDeleted, kResolveAcceptYours},
      {2, 0, kResolveAcceptTheirs, kResolveTheirsDeleted, kResolveAcceptTheirs},
  };
  for (auto& c : cases) {
    auto rd = Run(nullptr, 0, c.autoMode, c.textMerge);
    std::vector<int> got;
    while (DmResolveRow* r = rd->Next()) got.push_back(r->method);
    EXPECT_EQ(got, (std::vector<int>{c.bin, c.gone, c.text})) << c.autoMode << c.textMerge;
  }
}

TEST_F(ResolveProc, DeletedBaseCountsAsMissing) {
  Revs("//depot/a", 3);
  Revs("//depot/old", 2, DmtActDelete);
  Opened("//ws/t", "//depot/t");
  // The base is //depot/old#2, a deleted revision. It reads as revision 0 with type 0xffff, and
  // the start message then drops its base clause although showBase is 1.
  Pending("//ws/t", "//depot/a", 3, 1, 0, "//depot/old", 2);
  auto rd = Run(nullptr);
  DmResolveRow* r = rd->Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->base.RErev, 0);
  EXPECT_EQ(r->base.REtype, 0xffff);
  Error msg;
  DmResolveData::ResolveStartMessage(*r, StrRef("/home/ws/t"), kResolveContent, 1, &msg);
  EXPECT_EQ(Text(msg), "/home/ws/t - merging //depot/a#1,#3");
}

TEST_F(ResolveProc, StartMessagesNameSourceAndBase) {
  Revs("//depot/a", 3);
  Opened("//ws/t", "//depot/t");
  // The move text is asked for as well, though this record has no move pending:
  // ResolveStartMessage() goes by the kind passed in, not by the kinds of the row.
  Pending("//ws/t", "//depot/a", 3, DmResolvePending(kResolveContent) | DmResolvePending(kResolveBranch),
          0, "//depot/a", 1);
  auto rd = Run(nullptr);
  DmResolveRow* r = rd->Next();
  ASSERT_TRUE(r);
  struct Case {
    int kind, showBase;
    const char* text;
  } cases[] = {
      {kResolveContent, 1, "/l/t - merging //depot/a#1,#3 using base //depot/a#1"},
      {kResolveContent, 0, "/l/t - merging //depot/a#1,#3"},
      {kResolveBranch, 1, "/l/t - resolving branch from //depot/a#1,#3 using base //depot/a#1"},
      {kResolveMove, 0, "/l/t - resolving move to //depot/a"},
  };
  for (auto& c : cases) {
    Error msg;
    DmResolveData::ResolveStartMessage(*r, StrRef("/l/t"), c.kind, c.showBase, &msg);
    EXPECT_EQ(Text(msg), c.text);
  }
}

TEST_F(ResolveProc, ErrorsOfTheQuery) {
  // No record: the warning, without and with an argument.
  {
    auto rd = Run(nullptr);
    EXPECT_EQ(rd->Next(), nullptr);
    Error e;
    rd->CheckResult(nullptr, &e);
    EXPECT_EQ(Text(e), "No file(s) to resolve.");
    Error e2;
    StrRef arg("//ws/x");
    // The argument decides the wording: with one, the warning starts with the path as it was
    // given.
    rd->CheckResult(&arg, &e2);
    EXPECT_EQ(Text(e2), "//ws/x - no file(s) to resolve.");
  }
  // Their revision gone from the table.
  Opened("//ws/t", "//depot/t");
  // No revision of //depot/nowhere was submitted, so the record points at a revision that cannot
  // be read. That is an error of the query itself, not an empty result for CheckResult() to
  // report.
  Pending("//ws/t", "//depot/nowhere", 2, 1);
  Error failed;
  Run(nullptr, 0, 0, 0, &failed);
  EXPECT_EQ(Text(failed), "//depot/nowhere is missing from the rev table!");
}

// Directory and name are merged apart, and in each the side that differs from the base wins. In
// the first line theirs moved a to b and yours renamed f to g, which gives //d/b/g. If both sides
// change one part differently, such as b against c, the result is 0. The last line merges
// directories level by level: theirs turns a into x, yours b into y.
TEST(ResolveMergePath, MergesDirectoriesAndNamesApart) {
  struct Case {
    const char *base, *theirs, *yours;
    int ok;
    const char* merged;
  } cases[] = {
      {"//d/a/f", "//d/b/f", "//d/a/g", 1, "//d/b/g"},
      {"//d/a/f", "//d/a/f", "//d/x/y", 1, "//d/x/y"},
      {"//d/a/f", "//d/b/f", "//d/a/f", 1, "//d/b/f"},
      {"//d/a/f", "//d/b/f", "//d/c/f", 0, ""},
      {"//d/a/f", "//d/a/g", "//d/a/h", 0, ""},
      {"//d/a/b/f", "//d/x/b/f", "//d/a/y/f", 1, "//d/x/y/f"},
  };
  for (auto& c : cases) {
    StrBuf out;
    EXPECT_EQ(DmResolveData::ResolveMergePath(StrRef(c.base), StrRef(c.theirs), StrRef(c.yours), out),
              c.ok)
        << c.theirs << " " << c.yours;
    if (c.ok) {
      EXPECT_STREQ(out.Text(), c.merged);
    }
  }
}

}  // namespace

namespace {

TEST_F(ResolveProc, ResolvedListsOneRowPerAcceptedKind) {
  Revs("//depot/a", 3);
  Opened("//ws/both", "//depot/both");
  Opened("//ws/half", "//depot/half");
  Opened("//ws/none", "//depot/none");
  // both has two kinds accepted in one record and gives two rows. half has its content accepted
  // but the move still pending, so it gives one, and none gives no row.
  Pending("//ws/both", "//depot/a", 3, DmResolveDone(kResolveContent) | DmResolveDone(kResolveFiletype), 0,
          "//depot/a", 1);
  // A how of 4 makes the line read "copy from", and no base is printed although Pending() fills in
  // //depot/a#1.
  Pending("//ws/half", "//depot/a", 3, DmResolveDone(kResolveContent) | DmResolvePending(kResolveMove), 4);
  Pending("//ws/none", "//depot/a", 3, DmResolvePending(kResolveContent));
  Error e;
  Map(nullptr, &e);
  DmpResolved rd(mapper.get(), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::vector<std::string> got;
  while (const DmResolvedRow* r = rd.Next()) {
    Error m;
    StrBuf local("/l/");
    local << (r->resolve.RStfile.Text() + 5);
    DmpResolved::FormatRow(*r, local, 1, 1, &m);
    got.push_back(Text(m));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "/l/both - merge from //depot/a#1,#3 base //depot/a#1",
                     "/l/both - resolved filetype from //depot/a#1,#3 using base //depot/a#1",
                     "/l/half - copy from //depot/a#1,#3",
                 }));
}

TEST_F(ResolveProc, ResolvedWithNothingAcceptedWarns) {
  Opened("//ws/none", "//depot/none");
  // The file has a record, but a pending kind is not a resolved one, so the list is empty.
  Pending("//ws/none", "//depot/a", 3, DmResolvePending(kResolveContent));
  Error e;
  Map(nullptr, &e);
  DmpResolved rd(mapper.get(), &e);
  EXPECT_EQ(rd.Next(), nullptr);
  Error w;
  rd.EmptyResult(nullptr, &w);
  EXPECT_EQ(Text(w), "No file(s) resolved.");
  Error w2;
  StrRef arg("//ws/none");
  rd.EmptyResult(&arg, &w2);
  EXPECT_EQ(Text(w2), "//ws/none - no file(s) resolved.");
}

}  // namespace

namespace {

TEST(ResolveWords, KindLettersAndContentHows) {
  // Each letter selects one bit, and the six of abcdmt together make 1365, which is 0x555. t and m
  // give 0x100 and 0x4 between them, hence 0x104. No letters, or a null pointer as below, select
  // all six; one unknown letter refuses the whole string, as cx shows.
  struct Kinds {
    const char* letters;
    bool ok;
    int mask;
  } kinds[] = {
      {"", true, 1365},     {"abcdmt", true, 1365}, {"c", true, 0x1},
      {"tm", true, 0x104},  {"x", false, 0},        {"cx", false, 0},
  };
  for (auto& k : kinds) {
    int mask = -1;
    StrRef l(k.letters);
    EXPECT_EQ(DmResolveKindMask(&l, mask), k.ok) << k.letters;
    if (k.ok) {
      EXPECT_EQ(mask, k.mask) << k.letters;
    }
  }
  int all = 0;
  EXPECT_TRUE(DmResolveKindMask(nullptr, all));
  EXPECT_EQ(all, 1365);

  // rowHow, result, ignoreIsEdit -> how.
  struct How {
    // The old how takes part in the new one: a result of 0 leaves an edit at 12 but turns 4 into
    // 0. ignoreIsEdit makes a difference for a row already at 6; from 0 the outcome is 0 with
    // either setting.
    int row, result, ignoreIsEdit, how;
  } hows[] = {
      {0, 6, 0, 0},    // ignoring keeps "merge from"
      {6, 6, 1, 12},   // ... and with ignoreIsEdit is an edit
      {0, 6, 1, 0},
      {12, 0, 0, 12},  // a plain merge keeps an edit
      {0, 4, 0, 4},    // theirs replaces
      {0, 12, 0, 12},
      {4, 0, 0, 0},
  };
  for (auto& h : hows) EXPECT_EQ(DmResolveMergeHow(h.row, h.result, h.ignoreIsEdit), h.how) << h.row << h.result;
}

// Attribute sets of the base (revision 1), theirs (revision 2) and yours,
// each "name=value" propagating or, with a leading "!", not.
class ResolveTraitsProc : public ResolveProc {
 protected:
  void Set(const std::string& f, const std::vector<std::string>& attrs, int opened, int rev) {
    DbArray rows(DmtTableList()[kDmtTabTraits].schema);
    for (const std::string& a : attrs) {
      DmrTraits t;
      // Used as a flag and as the offset of the name. In "!n=x" it is 1 and eq is 2, so the name
      // is "n" and the type 1; in "p=1" the name starts at 0 and the type is 2.
      const bool plain = a[0] == '!';
      const size_t eq = a.find('=');
      t.TTname = a.substr(plain, eq - plain).c_str();
      t.TTtype = plain ? 1 : 2;
      t.TTvalue = a.substr(eq + 1).c_str();
      rows.Add(reinterpret_cast<const char*>(&t));
    }
    Error e;
    if (rows.Count())
      dm->SetRevTraits(rows, opened, 0, 0, StrRef(((opened ? "//ws/" : "//depot/") + f).c_str()),
                       &rev, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  std::map<std::string, std::string> Set(int lot) {
    std::map<std::string, std::string> out;
    Error e;
    DbArray rows(DmtTableList()[kDmtTabTraits].schema);
    dm->GetTraits(&lot, rows, nullptr, &e);
    for (int i = 0; i < rows.Count(); ++i) {
      const DmrTraits& t = *reinterpret_cast<const DmrTraits*>(rows.Get(i));
      // Rows of type 0 are skipped; the attributes written above have type 1 or 2.
      if (t.TTtype) out[t.TTname.Text()] = t.TTvalue.Text();
    }
    return out;
  }
};

// CompareTraits() must run before ApplyTraits() on the same result, since ApplyTraits() checks
// that it is given the resolve that was compared. In the second case the merge takes p from 1 to
// 2, while n, which does not propagate, stays out. In the third, theirs dropped p and q, so both
// leave yours and the merged set is empty.
TEST_F(ResolveTraitsProc, ComparedSetsSuggestAChoiceAndAMergeWritesOnlyWhatTheirsChanged) {
  struct Case {
    const char* name;
    std::vector<std::string> base, theirs, yours;
    int choice;
    std::map<std::string, std::string> merged;  // yours after a merge, for choice 0
  } cases[] = {
      {"only theirs changed", {"p=1"}, {"p=2"}, {"p=1"}, 2, {}},
      {"theirs also has one of its own", {"p=1"}, {"p=2", "!n=x"}, {"p=1"}, 0, {{"p", "2"}}},
      {"theirs dropped one yours kept", {"p=1", "q=1"}, {"!n=x"}, {"p=1", "q=1"}, 0, {}},
      {"both changed it", {"p=1"}, {"p=2"}, {"p=3"}, 3, {}},
      {"theirs changed nothing that propagates", {"p=1"}, {"p=1", "!n=x"}, {"p=1"}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position in the array gives each case its own file, f0 to f4, because the rows of
    // earlier cases stay in the tables.
    const std::string f = "f" + std::to_string(&c - cases);
    const std::string depot = "//depot/" + f, client = "//ws/" + f;
    Revs(depot.c_str(), 2);
    Opened(client.c_str(), depot.c_str());
    Pending(client.c_str(), depot.c_str(), 2, DmResolvePending(kResolveAttributes), 0,
            depot.c_str(), 1);
    Set(f, c.base, 0, 1);
    Set(f, c.theirs, 0, 2);
    Set(f, c.yours, 1, 0);
    // The client path limits the query to this case; without it Next() could return the record of
    // an earlier file, which is still pending.
    auto rd = Run(client.c_str());
    DmResolveRow* row = rd->Next();
    ASSERT_TRUE(row);
    ResolvePrompt prompt;
    Error e;
    EXPECT_EQ(rd->CompareTraits(*row, &prompt, &e), c.choice);
    EXPECT_EQ(prompt.choice, c.choice);
    if (c.choice != 0) continue;
    // ApplyTraits() gets a copy of the opened row, and the merged attributes are then read through
    // the lot number in that copy.
    DmrWorking w = row->yours;
    rd->ApplyTraits(row->resolve, w, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Set(w.WOtraitlot), c.merged);
    // A resolve other than the one compared is refused.
    DmrResolve other = row->resolve;
    other.RSffile = "//depot/g";
    Error wrong;
    rd->ApplyTraits(other, w, &wrong);
    EXPECT_EQ(Text(wrong), "Attribute resolve does not match the attributes compared for it!");
  }
}

}  // namespace
