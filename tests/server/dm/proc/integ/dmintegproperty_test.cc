// Both history stages on random branch histories: edits on three branches
// of one file and integrations between them, each recorded as a submit of
// the engine's own result would record it. Integrating the same direction
// again must leave nothing, and a base the engine finds must be a common
// ancestor: every edit it holds is in the history of the source revision
// and in that of the target's head.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>

#include "tests/server/dm/proc/integ/integtest.h"

namespace {

using FileRev = std::pair<std::string, int>;

class IntegProperty : public IntegTest {
 protected:
  struct Link {
    std::string target;
    std::string source;
    int end;
    int targetRev;
    int how;
  };

  // The edits a revision holds (line false): a merge adds the source's to
  // its predecessor's, a branch or copy has only the source's, an ignored
  // source counts as held (the target settled it). The edits of its
  // history (line true): a copy keeps what came before it.
  const std::set<FileRev>& Changes(const FileRev& f, bool line) {
    std::map<FileRev, std::set<FileRev>>& memo = line ? lines : contents;
    auto known = memo.find(f);
    if (known != memo.end()) return known->second;
    std::set<FileRev> all;
    if (f.second >= 1) {
      if (edits.count(f)) all.insert(f);
      bool replaced = false;
      for (const Link& l : links) {
        if (l.target != f.first || l.targetRev != f.second) continue;
        const std::set<FileRev>& from = Changes({l.source, l.end}, line);
        all.insert(from.begin(), from.end());
        replaced = l.how == DmtHowBranchFrom || l.how == DmtHowCopyFrom;
      }
      if (line || !replaced) {
        const std::set<FileRev>& before = Changes({f.first, f.second - 1}, line);
        all.insert(before.begin(), before.end());
      }
    }
    return memo[f] = all;
  }

  // Every edit of the base is in the history of the revision.
  bool Under(const FileRev& base, const FileRev& top) {
    const std::set<FileRev>& t = Changes(top, true);
    for (const FileRev& c : Changes(base, false))
      if (!t.count(c)) return false;
    return true;
  }

  int Edit(const std::string& file, int action) {
    int rev = AddRev(file, action);
    edits.insert({file, rev});
    return rev;
  }

  // One history; false once a check failed.
  bool Play(unsigned seed, Engine engine) {
    std::mt19937 random(seed);
    const std::string prefix = "//h" + std::to_string(seed) + (engine == Engine::Gen3 ? "g3" : "g2");
    const std::string branches[] = {prefix + "/main", prefix + "/b1", prefix + "/b2"};
    auto File = [](const std::string& branch) { return branch + "/f"; };
    Edit(File(branches[0]), DmtActAdd);
    Options o;
    o.engine = engine;
    int steps = 12 + static_cast<int>(random() % 12);
    for (int step = 0; step < steps; ++step) {
      const std::string& from = branches[random() % 3];
      const std::string& to = branches[random() % 3];
      if (!Head(File(from))) continue;
      if (from == to || random() % 3 == 0) {
        Edit(File(from), DmtActEdit);
        continue;
      }
      std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " +
                          from + " -> " + to;
      Error e;
      std::vector<IntegOut> rows = Run(from + "/...", to + "/...", o, &e);
      EXPECT_FALSE(e.Test()) << where << "\n" << Messages(e);
      for (const IntegOut& r : rows) {
        int head = Head(r.target);
        if (head && !r.baselessRev && r.baseRev > 0) {
          FileRev base(r.base, r.baseRev);
          EXPECT_TRUE(Under(base, {r.source, r.end})) << where << ": base " << r.Base() << " not under " << r.source << "#" << r.end;
          EXPECT_TRUE(Under(base, {r.target, head})) << where << ": base " << r.Base() << " not under " << r.target << "#" << head;
        }
        const int hows[] = {DmtHowMergeFrom, DmtHowMergeFrom, DmtHowCopyFrom, DmtHowIgnored};
        int how = head ? hows[random() % 4] : DmtHowBranchFrom;
        int rev = Integ(r.target, r.source, r.start, r.end, how);
        links.push_back(Link{r.target, r.source, r.end, rev, how});
      }
      std::vector<IntegOut> again = Run(from + "/...", to + "/...", o, &e);
      EXPECT_TRUE(again.empty()) << where << ": " << again[0].source << again[0].Range() << " left";
      if (::testing::Test::HasFailure()) {
        for (const Link& l : links)
          ADD_FAILURE() << l.target << "#" << l.targetRev << " <- " << l.source << "#" << l.end << " how " << l.how;
        return false;
      }
    }
    return true;
  }

  std::vector<Link> links;
  std::set<FileRev> edits;
  std::map<FileRev, std::set<FileRev>> contents;
  std::map<FileRev, std::set<FileRev>> lines;
};

TEST_F(IntegProperty, IntegratingTwiceLeavesNothingAndBasesAreShared) {
  for (Engine engine : {Engine::Gen2, Engine::Gen3}) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
      links.clear();
      edits.clear();
      contents.clear();
      lines.clear();
      if (!Play(seed, engine)) return;
    }
  }
}

}  // namespace
