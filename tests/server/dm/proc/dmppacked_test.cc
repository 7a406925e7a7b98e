// The packed index of the sync's inputs: whatever order the records come
// in, sorted or not, the walk is in key order with one record a key, the
// first or the last added of those that share it.

#include "server/dm/proc/dmppacked.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"

namespace {

TEST(DmpPackedIndex, WalksInKeyOrderKeepingOneRecordAKey) {
  struct Case {
    const char* name;
    std::vector<const char*> keys;  // in the order added; the n-th added is revision n
    bool keepFirst;
    std::vector<std::string> walk;  // key#revision in the walk's order
  } cases[] = {
      {"sorted", {"a", "b", "c"}, false, {"a#1", "b#2", "c#3"}},
      {"reversed", {"c", "b", "a"}, false, {"a#3", "b#2", "c#1"}},
      {"sorted, a key twice, the last kept", {"a", "b", "b", "c"}, false, {"a#1", "b#3", "c#4"}},
      {"sorted, a key twice, the first kept", {"a", "b", "b", "c"}, true, {"a#1", "b#2", "c#4"}},
      {"unsorted, a key twice, the last kept", {"b", "a", "b"}, false, {"a#2", "b#3"}},
      {"unsorted, a key twice, the first kept", {"b", "a", "b"}, true, {"a#2", "b#1"}},
      // Byte order: a shorter key before the longer one it begins.
      {"prefixes", {"ab", "a", "b"}, false, {"a#2", "ab#1", "b#3"}},
      {"empty", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DmpPackedIndex index(kDmtTabHave);
    int added = 0;
    for (const char* k : c.keys) {
      DmrHave h;
      h.HAcfile = k;
      h.HAdfile = "//depot/x";
      h.HArev = ++added;
      index.Add(h.HAcfile, &h);
    }
    index.Seal(c.keepFirst);
    std::vector<std::string> walk;
    for (size_t i = 0; i < index.Count(); ++i) {
      DmrHave h;
      index.Get(i, &h);
      EXPECT_EQ(std::string(index.Key(i).Text(), static_cast<size_t>(index.Key(i).Length())),
                h.HAcfile.Text());
      walk.push_back(std::string(h.HAcfile.Text()) + "#" + std::to_string(h.HArev));
      EXPECT_EQ(index.Find(h.HAcfile), i);
    }
    EXPECT_EQ(walk, c.walk);
    EXPECT_EQ(index.Find(StrRef("zz")), index.Count());
  }
}

}  // namespace
