// A long random sequence of puts and deletes checked against std::map.

#include <gtest/gtest.h>
#include <map>
#include <random>

#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

namespace {

// Drives a tree and a std::map through the same seeded sequence of operations and compares each
// result code with what the map predicts. CheckAll compares the full contents after each 1000
// steps, and once more through a new handle when the first has been closed. The final lock also
// validates the file and looks for two complaints in the captured output.
std::string KeyOf(std::mt19937& rng, int space) {
  char b[32];
  std::snprintf(b, sizeof b, "k%07d", static_cast<int>(rng() % static_cast<unsigned>(space)));
  return b;
}

std::string ValueOf(std::mt19937& rng) {
  unsigned r = rng() % 100;
  // Rolls 0 to 89 give 0 to 119 bytes, 90 to 97 give 200 to 3199, and 98 and 99 give 5000 to
  // 34999, mostly longer than an 8192-byte page.
  size_t n = r < 90 ? rng() % 120 : r < 98 ? 200 + rng() % 3000 : 5000 + rng() % 30000;
  std::string v(n, ' ');
  for (auto& c : v) c = static_cast<char>('a' + rng() % 26);
  return v;
}

void CheckAll(BTree& t, const std::map<std::string, std::string>& model) {
  Error e;
  BTScan* s = t.OpenScan(&e);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(0, s->SeekStart(&e));
  auto it = model.begin();
  while (!s->AtEnd()) {
    BTBytes k, v;
    ASSERT_EQ(0, s->Next(k, v, &e)) << e.GetId(0)->fmt;
    // Must come before it is dereferenced: a surplus row in the tree would otherwise read past the
    // map's end.
    ASSERT_NE(it, model.end());
    ASSERT_EQ(Str(k), it->first);
    ASSERT_EQ(Str(v), it->second) << it->first;
    ++it;
  }
  EXPECT_EQ(it, model.end());
  t.CloseScan(s, &e);
  EXPECT_FALSE(e.Test());
}

}  // namespace

TEST(BTreeProperty, RandomPutsAndDeletesMatchAMap) {
  BTTestDir dir;
  std::string path = dir.Path("db.prop");
  std::map<std::string, std::string> model;
  std::mt19937 rng(12345);
  Error e;
  // A small cache, so pages are evicted and written in order all along.
  auto t = OpenTree(path, &e, 8192, true, 1, 16);
  ASSERT_FALSE(e.Test());
  const int steps = 100000;
  ASSERT_EQ(0, t->Lock(true, false, &e));
  for (int i = 1; i <= steps; ++i) {
    std::string k = KeyOf(rng, 6000);
    if (rng() % 3 == 0) {
      BTBytes key(k.data(), static_cast<unsigned>(k.size()));
      int r = t->Delete(key, &e);
      ASSERT_EQ(r, model.erase(k) ? 0 : 5) << i;
    } else {
      std::string v = ValueOf(rng);
      BTBytes key(k.data(), static_cast<unsigned>(k.size())), val(v.data(), static_cast<unsigned>(v.size()));
      int r = t->Put(key, val, &e);
      // The map is asked before the assignment below, which would make count return 1 even for a
      // new key.
      ASSERT_EQ(r, model.count(k) ? 11 : 0) << i;
      model[k] = v;
    }
    ASSERT_FALSE(e.Test()) << i;
    if (i % 1000 == 0) {
      // An ASSERT inside CheckAll only returns from CheckAll, so this wrapper is what stops the
      // test.
      ASSERT_NO_FATAL_FAILURE(CheckAll(*t, model)) << i;
      // Short locks as the server takes them, every so often.
      if (i % 5000 == 0) {
        ASSERT_EQ(0, t->Unlock(&e));
        ASSERT_EQ(0, t->Lock(true, false, &e));
      }
    }
  }
  ASSERT_EQ(0, t->Unlock(&e));
  t.reset();
  t = OpenTree(path, &e);
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(0, t->Lock(false, false, &e));
  ASSERT_NO_FATAL_FAILURE(CheckAll(*t, model));
  DebugCapture cap(1);
  EXPECT_EQ(0, t->Validate(0, nullptr));
  EXPECT_FALSE(cap.Has("Problems Summary")) << cap.All();
  EXPECT_FALSE(cap.Has("Checksum mismatch")) << cap.All();
  ASSERT_EQ(0, t->Unlock(&e));
}

