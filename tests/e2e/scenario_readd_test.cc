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
};

TEST_F(ReaddMergeStory, TheMergeBaseIsTheContentBothSidesLastShared) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string main = std::string("main/") + row.name + ".txt";
    const std::string dev = std::string("dev/") + row.name + ".txt";
    Build(row, main, dev);
    ASSERT_EQ(ReadFile("bob-ws/" + main), row.theirs);
    ASSERT_EQ(ReadFile("bob-ws/" + dev), row.yours);

    // Both history stages: the second generation by default, the third
    // with -3.
    const std::vector<std::vector<std::string>> flagSets = {
        {}, {"-i"}, {"-Di"}, {"-3", "-i"}, {"-3", "-Di"}};
    for (const std::vector<std::string>& flags : flagSets) {
      SCOPED_TRACE(Line(flags));
      std::vector<std::string> integ{"integrate", "-o"};
      integ.insert(integ.end(), flags.begin(), flags.end());
      integ.push_back("//depot/" + main);
      integ.push_back("//depot/" + dev);
      if (row.readd == kSource && flags.empty()) {
        // A new life of the source shares no history with the target.
        EXPECT_TRUE(Has(Ok(integ, bob), "without -i flag")) << row.name;
        continue;
      }
      for (const char* mode : {"-am", "-as", "-at", "-ay", "-af"}) {
        SCOPED_TRACE(mode);
        std::string line = Ok(integ, bob);
        EXPECT_TRUE(Has(line, " using base //depot/" + main + "#1\n")) << line;
        std::string preview = Ok({"resolve", "-n", "-o"}, bob);
        EXPECT_TRUE(Has(preview, " using base //depot/" + main + "#1\n")) << preview;

        std::string out = Ok({"resolve", mode}, bob);
        std::string file = ReadFile("bob-ws/" + dev);
        const std::string m = mode;
        std::string want = row.yours;  // skipped: the workspace file is left
        bool skipped = false;
        if (m == "-at") want = row.theirs;
        if (m == "-am" || m == "-af") {
          if (row.merged) want = row.merged;
          skipped = !row.merged && m == "-am";
        }
        if (m == "-as") {
          if (row.changed == kTheirsOnly) want = row.theirs;
          skipped = row.changed == kBothSides;
        }
        if (m == "-af" && !row.merged) {
          EXPECT_TRUE(Has(file, ">>>> ORIGINAL")) << file;
          EXPECT_TRUE(Has(file, "TWO") && Has(file, "ZWEI")) << file;
        } else {
          EXPECT_EQ(file, want) << out;
        }
        EXPECT_EQ(Has(out, "resolve skipped"), skipped) << out;
        Ok({"revert", "//depot/" + dev}, bob);
      }
    }
  }
}

}  // namespace
