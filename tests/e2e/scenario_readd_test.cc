// A file branched from main to dev, then deleted and added again on one
// side: the merge that follows must still take as its base the content the
// two sides last shared, so a change made on one side only is brought
// over, changes to different lines both land, and changes to the same
// lines conflict, under every resolve mode.

#include <string>
#include <vector>

#include "tests/e2e/scenario.h"

namespace {

const char kOld[] = "1\n2\n3\n4\n5\n";
const char kTheirs[] = "1\nTWO\n3\n4\n5\n";
const char kYours[] = "1\n2\n3\nFOUR\n5\n";
const char kYoursSame[] = "1\nZWEI\n3\n4\n5\n";
const char kBoth[] = "1\nTWO\n3\nFOUR\n5\n";

enum Side { kSource, kTarget };
enum Changed { kTheirsOnly, kYoursOnly, kBothSides };

struct Row {
  const char* name;
  Side readd;            // the side deleted and added again
  const char* readdText;  // what it was added again with
  const char* theirs;    // main's content at the integrate
  const char* yours;     // dev's content at the integrate
  Changed changed;
  const char* merged;  // the merge of the two; null: they conflict
};

const Row kRows[] = {
    {"theirs-in-readd", kSource, kTheirs, kTheirs, kOld, kTheirsOnly, kTheirs},
    {"theirs-after-readd", kSource, kOld, kTheirs, kOld, kTheirsOnly, kTheirs},
    {"yours", kSource, kOld, kOld, kYours, kYoursOnly, kYours},
    {"both-apart", kSource, kTheirs, kTheirs, kYours, kBothSides, kBoth},
    {"both-same", kSource, kTheirs, kTheirs, kYoursSame, kBothSides, nullptr},
    {"t-theirs", kTarget, kOld, kTheirs, kOld, kTheirsOnly, kTheirs},
    {"t-both-apart", kTarget, kYours, kTheirs, kYours, kBothSides, kBoth},
    {"t-both-same", kTarget, kYoursSame, kTheirs, kYoursSame, kBothSides, nullptr},
};

// Both history stages: the second generation by default, the third with
// -3.
const std::vector<std::vector<std::string>> kFlagSets = {
    {}, {"-i"}, {"-Di"}, {"-3", "-i"}, {"-3", "-Di"}};

// integrate -o with the flags, from the source into the target.
std::vector<std::string> IntegArgs(const std::vector<std::string>& flags, const std::string& source,
                                   const std::string& target) {
  std::vector<std::string> integ{"integrate", "-o"};
  integ.insert(integ.end(), flags.begin(), flags.end());
  integ.push_back("//depot/" + source);
  integ.push_back("//depot/" + target);
  return integ;
}

class ReaddMergeStory : public ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    Depot("depot");
    Client("bob-ws", "bob", "//depot/... //bob-ws/...");
  }
  QxOptions bob = At("bob", "bob-ws");

  void Submit(const std::string& f, const std::string& text, const std::string& how) {
    if (how == "edit") Ok({"edit", f}, bob);
    if (how == "delete") {
      Ok({"delete", f}, bob);
    } else {
      WriteFile("bob-ws/" + f, text);
    }
    if (how == "add") Ok({"add", f}, bob);
    Ok({"submit", "-d", how + " " + f}, bob);
  }

  // main/F.txt and dev/F.txt for the row, as they stand at the integrate.
  void Build(const Row& row, const std::string& main, const std::string& dev) {
    Submit(main, kOld, "add");
    Ok({"integrate", "//depot/" + main, "//depot/" + dev}, bob);
    Ok({"submit", "-d", "branch"}, bob);
    const std::string& gone = row.readd == kSource ? main : dev;
    Submit(gone, "", "delete");
    Submit(gone, row.readdText, "add");
    if (ReadFile("bob-ws/" + main) != row.theirs) Submit(main, row.theirs, "edit");
    if (ReadFile("bob-ws/" + dev) != row.yours) Submit(dev, row.yours, "edit");
  }

  // Integrates (integ, from source into target) once for each resolve mode:
  // the base shown by integrate and by a resolve preview is the source's
  // #1, and the target's file after the resolve is byte for byte what the
  // mode makes of theirs and yours (merged null: they conflict).
  void ResolveEachMode(const std::vector<std::string>& integ, const std::string& source,
                       const std::string& target, const std::string& theirs,
                       const std::string& yours, Changed changed, const char* merged) {
    for (const char* mode : {"-am", "-as", "-at", "-ay", "-af"}) {
      SCOPED_TRACE(mode);
      std::string line = Ok(integ, bob);
      EXPECT_TRUE(Has(line, " using base //depot/" + source + "#1\n")) << line;
      std::string preview = Ok({"resolve", "-n", "-o"}, bob);
      EXPECT_TRUE(Has(preview, " using base //depot/" + source + "#1\n")) << preview;

      std::string out = Ok({"resolve", mode}, bob);
      std::string file = ReadFile("bob-ws/" + target);
      const std::string m = mode;
      std::string want = yours;  // skipped: the workspace file is left
      bool skipped = false;
      if (m == "-at") want = theirs;
      if (m == "-am" || m == "-af") {
        if (merged) want = merged;
        skipped = !merged && m == "-am";
      }
      if (m == "-as") {
        if (changed == kTheirsOnly) want = theirs;
        skipped = changed == kBothSides;
      }
      if (m == "-af" && !merged) {
        EXPECT_TRUE(Has(file, ">>>> ORIGINAL")) << file;
        EXPECT_TRUE(Has(file, "TWO") && Has(file, "ZWEI")) << file;
      } else {
        EXPECT_EQ(file, want) << out;
      }
      EXPECT_EQ(Has(out, "resolve skipped"), skipped) << out;
      Ok({"revert", "//depot/" + target}, bob);
    }
  }
};

TEST_F(ReaddMergeStory, TheMergeBaseIsTheContentBothSidesLastShared) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string main = std::string("main/") + row.name + ".txt";
    const std::string dev = std::string("dev/") + row.name + ".txt";
    Build(row, main, dev);
    ASSERT_EQ(ReadFile("bob-ws/" + main), row.theirs);
    ASSERT_EQ(ReadFile("bob-ws/" + dev), row.yours);

    for (const std::vector<std::string>& flags : kFlagSets) {
      SCOPED_TRACE(Line(flags));
      const std::vector<std::string> integ = IntegArgs(flags, main, dev);
      if (row.readd == kSource && flags.empty()) {
        // A new life of the source shares no history with the target.
        EXPECT_TRUE(Has(Ok(integ, bob), "without -i flag")) << row.name;
        continue;
      }
      ResolveEachMode(integ, main, dev, row.theirs, row.yours, row.changed, row.merged);
    }
  }
}

// Both files deleted and added again: each on its own, or one side's
// delete integrated into the other before both were added. A delete has no
// content, so the base is the content the two last shared before it, and
// the merge runs both ways under both history stages.
enum Flow { kOwnDeletes, kMainDeleteTaken, kDevDeleteTaken };

struct BothRow {
  const char* name;
  Flow flow;
  const char* mainAdd;  // what main was added again with
  const char* main;     // main's content at the integrate
  const char* devAdd;
  const char* dev;
  const char* merged;  // null: they conflict
};

const BothRow kBothRows[] = {
    {"own-apart", kOwnDeletes, kTheirs, kTheirs, kYours, kYours, kBoth},
    {"own-edits-same", kOwnDeletes, kOld, kTheirs, kOld, kYoursSame, nullptr},
    {"main-taken-apart", kMainDeleteTaken, kTheirs, kTheirs, kYours, kYours, kBoth},
    {"main-taken-edits-apart", kMainDeleteTaken, kOld, kTheirs, kOld, kYours, kBoth},
    {"main-taken-main-only", kMainDeleteTaken, kTheirs, kTheirs, kOld, kOld, kTheirs},
    {"main-taken-same", kMainDeleteTaken, kTheirs, kTheirs, kYoursSame, kYoursSame, nullptr},
    {"dev-taken-apart", kDevDeleteTaken, kOld, kTheirs, kYours, kYours, kBoth},
    {"dev-taken-dev-only", kDevDeleteTaken, kOld, kOld, kYours, kYours, kYours},
    {"dev-taken-same", kDevDeleteTaken, kTheirs, kTheirs, kOld, kYoursSame, nullptr},
};

class ReaddBothSidesStory : public ReaddMergeStory {
 protected:
  void Build(const BothRow& row, const std::string& main, const std::string& dev) {
    Submit(main, kOld, "add");
    Ok({"integrate", "//depot/" + main, "//depot/" + dev}, bob);
    Ok({"submit", "-d", "branch"}, bob);
    const std::string first = row.flow == kDevDeleteTaken ? dev : main;
    const std::string other = first == main ? dev : main;
    Submit(first, "", "delete");
    if (row.flow == kOwnDeletes) {
      Submit(other, "", "delete");
    } else {
      std::string line = Ok({"integrate", "//depot/" + first, "//depot/" + other}, bob);
      ASSERT_TRUE(Has(line, " - delete from //depot/" + first)) << line;
      Ok({"submit", "-d", "delete taken"}, bob);
    }
    Submit(main, row.mainAdd, "add");
    Submit(dev, row.devAdd, "add");
    if (ReadFile("bob-ws/" + main) != row.main) Submit(main, row.main, "edit");
    if (ReadFile("bob-ws/" + dev) != row.dev) Submit(dev, row.dev, "edit");
  }
};

TEST_F(ReaddBothSidesStory, TheMergeBaseIsTheContentSharedBeforeTheDeletes) {
  for (const BothRow& row : kBothRows) {
    SCOPED_TRACE(row.name);
    const std::string main = std::string("main/") + row.name + ".txt";
    const std::string dev = std::string("dev/") + row.name + ".txt";
    Build(row, main, dev);
    ASSERT_EQ(ReadFile("bob-ws/" + main), row.main);
    ASSERT_EQ(ReadFile("bob-ws/" + dev), row.dev);

    for (bool toDev : {true, false}) {
      SCOPED_TRACE(toDev ? "main into dev" : "dev into main");
      const std::string& source = toDev ? main : dev;
      const std::string& target = toDev ? dev : main;
      const std::string theirs = toDev ? row.main : row.dev;
      const std::string yours = toDev ? row.dev : row.main;
      Changed changed = theirs == kOld ? kYoursOnly : yours == kOld ? kTheirsOnly : kBothSides;
      for (const std::vector<std::string>& flags : kFlagSets) {
        SCOPED_TRACE(Line(flags));
        const std::vector<std::string> integ = IntegArgs(flags, source, target);
        if (row.flow == kOwnDeletes && flags.empty()) {
          // Neither took the other's delete: the new lives share nothing.
          EXPECT_TRUE(Has(Ok(integ, bob), "without -i flag")) << row.name;
          continue;
        }
        ResolveEachMode(integ, source, target, theirs, yours, changed, row.merged);
      }
    }
  }
}

}  // namespace
