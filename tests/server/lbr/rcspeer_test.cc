// The archives against the standard RCS tools, run as child programs: every
// revision we write reads back byte for byte through their checkout, we
// read every revision their checkin writes, and each side adds revisions
// to the other's files.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/lbr/lbr.h"
#include "tests/server/lbr/lbrtest.h"
#include "tests/server/lbr/rcstest.h"

namespace {

class RcsPeer : public LbrRoot {
 protected:
  void SetUp() override {
    LbrRoot::SetUp();
    std::string why = RcsToolsMissing();
    ASSERT_TRUE(why.empty()) << why;
  }

  static void OurCheckin(const char* file, const std::string& rev, const std::string& text) {
    Error e;
    Store(Make(LbrKindRcs, file, rev.c_str()).get(), text, &e);
    ASSERT_FALSE(e.Test()) << rev << ": " << Text(e);
  }
  static std::string OurCheckout(const char* file, const std::string& rev, int chunk = 4096) {
    Error e;
    std::string out = Fetch(Make(LbrKindRcs, file, rev.c_str()).get(), &e, chunk);
    EXPECT_FALSE(e.Test()) << rev << ": " << Text(e);
    return out;
  }

  // Their checkin of text as revision rev of the working file, written
  // first; the revision it follows is locked first (lock names it, the
  // head when empty). A first checkin makes the archive.
  static void TheirCheckin(const std::string& work, const std::string& text, const std::string& rev,
                           const std::string& lock = "") {
    std::string rcs = work + ",v";
    if (Exists(rcs)) {
      ASSERT_EQ(RunRcsTool({"co", "-q", "-f", "-l" + lock, work, rcs}, nullptr), 0) << "co -l" << lock;
    }
    Spit(work, text);
    // Each its own date, later than any other: their checkin would
    // otherwise wait for the clock to pass the last revision's second.
    static int seconds = 0;
    ++seconds;
    char date[40];
    std::snprintf(date, sizeof date, "-d2099/01/01 %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    ASSERT_EQ(RunRcsTool({"ci", "-q", "-f", date, "-r" + rev, "-mlog of " + rev + " with @ signs @@",
                          "-t-the @ description", work, rcs},
                         nullptr),
              0)
        << "ci of " << rev;
  }

  static void ExpectPeerReads(const std::string& rcs, const std::map<std::string, std::string>& revs) {
    for (const auto& [rev, text] : revs) {
      int status;
      std::string out = PeerCheckout(rcs, rev, &status);
      EXPECT_TRUE(out == text) << rev << ": " << out.size() << " bytes, not " << text.size() << ":\n" << out.substr(0, 200);
      EXPECT_EQ(status, 0) << rev;
    }
  }
  static void ExpectWeRead(const char* file, const std::map<std::string, std::string>& revs) {
    for (const auto& [rev, text] : revs) {
      for (int chunk : {1, 4096}) {
        std::string out = OurCheckout(file, rev, chunk);
        EXPECT_TRUE(out == text) << rev << ": " << out.size() << " bytes, not " << text.size() << ":\n"
                                 << out.substr(0, 200);
      }
    }
  }
};

// Texts that stress the format: "@" signs, no final line feed, empty,
// lines that look like edit commands, carriage returns, long lines.
const std::vector<std::string> kTexts = {
    "int main() {\n  return 0;\n}\n",
    "int main() {\n  return 1; // @ and @@\n}\n",
    "",
    "no final line feed @",
    "d1 1\na1 1\n@\n",
    "carriage\r\nreturns\r\n\r\n",
    std::string(3000, 'x') + "\n@" + std::string(3000, '@') + "\n",
    "int main() {\n  return 0;\n}\n",
};

TEST_F(RcsPeer, TheirCheckoutReadsEveryRevisionWeWrite) {
  std::map<std::string, std::string> revs;
  for (size_t i = 0; i < kTexts.size(); ++i) {
    std::string rev = "1." + std::to_string(2 * i + 2);
    OurCheckin("depot/a.c", rev, kTexts[i]);
    revs[rev] = kTexts[i];
  }
  ExpectPeerReads("depot/a.c,v", revs);

  // Numbers between existing ones, a replaced revision, and deletions that
  // prune the oldest revision and only mark the head.
  OurCheckin("depot/a.c", "1.5", "between 1.4 and 1.6\n");
  revs["1.5"] = "between 1.4 and 1.6\n";
  OurCheckin("depot/a.c", "1.1", "below everything\n");
  revs["1.1"] = "below everything\n";
  OurCheckin("depot/a.c", "1.8", "replaced\n@\n");
  revs["1.8"] = "replaced\n@\n";
  Error e;
  Make(LbrKindRcs, "depot/a.c", "1.1")->Delete(&e);
  Make(LbrKindRcs, "depot/a.c", "1.16")->Delete(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  revs.erase("1.1");
  ExpectPeerReads("depot/a.c,v", revs);
  ExpectWeRead("depot/a.c", revs);
}

TEST_F(RcsPeer, WeReadEveryRevisionTheirCheckinWrites) {
  ASSERT_EQ(mkdir("depot", 0777), 0);
  std::map<std::string, std::string> revs;
  TheirCheckin("depot/a.c", kTexts[0], "1.1");
  revs["1.1"] = kTexts[0];
  for (size_t i = 1; i < kTexts.size(); ++i) {
    std::string rev = "1." + std::to_string(i + 1);
    TheirCheckin("depot/a.c", kTexts[i], rev);
    revs[rev] = kTexts[i];
  }
  // A branch off 1.3 with two revisions.
  TheirCheckin("depot/a.c", "on a branch\n" + kTexts[2], "1.3.1.1", "1.3");
  revs["1.3.1.1"] = "on a branch\n" + kTexts[2];
  TheirCheckin("depot/a.c", "on a branch\nagain @\n", "1.3.1.2", "1.3.1.1");
  revs["1.3.1.2"] = "on a branch\nagain @\n";

  ExpectWeRead("depot/a.c", revs);
  ExpectPeerReads("depot/a.c,v", revs);

  // Our checkin onto their file keeps their branch readable to both.
  OurCheckin("depot/a.c", "1.9", "ours on their file\n");
  revs["1.9"] = "ours on their file\n";
  ExpectPeerReads("depot/a.c,v", revs);
  ExpectWeRead("depot/a.c", revs);
}

TEST_F(RcsPeer, EachSideAddsRevisionsToTheOthersFile) {
  std::map<std::string, std::string> revs;
  OurCheckin("depot/a.c", "1.1", kTexts[0]);
  OurCheckin("depot/a.c", "1.2", kTexts[1]);
  revs["1.1"] = kTexts[0];
  revs["1.2"] = kTexts[1];
  TheirCheckin("depot/a.c", kTexts[3], "1.3");
  revs["1.3"] = kTexts[3];
  OurCheckin("depot/a.c", "1.4", kTexts[4]);
  revs["1.4"] = kTexts[4];
  TheirCheckin("depot/a.c", kTexts[6], "1.5");
  revs["1.5"] = kTexts[6];
  ExpectWeRead("depot/a.c", revs);
  ExpectPeerReads("depot/a.c,v", revs);
}

}  // namespace
