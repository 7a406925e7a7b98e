// The walk that finds a file's spellings in a workspace's have list finds
// the same rows as reading the whole list would, in every case mode; the
// list of a command's files names as twins the paths of one key alone,
// whatever their hashes, and holds their bytes out of memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "server/rh/rhcasetwins.h"
#include "support/strbuf.h"
#include "tests/support/casemode.h"

namespace {

// A sorted list read as the table is: the first row at or after a key.
struct SortedRows {
  std::vector<std::string> rows;
  int reads = 0;
};

bool Less(const std::string& a, const std::string& b) { return StrPtr::SCompare(a.c_str(), b.c_str()) < 0; }

bool FirstFrom(void* s, const std::string& from, bool after, std::string* row) {
  SortedRows& list = *static_cast<SortedRows*>(s);
  ++list.reads;
  auto it = after ? std::upper_bound(list.rows.begin(), list.rows.end(), from, Less)
                  : std::lower_bound(list.rows.begin(), list.rows.end(), from, Less);
  if (it == list.rows.end()) return false;
  *row = *it;
  return true;
}

std::string Key(const std::string& s) { return RhCaseTwins::Key(StrRef(s.c_str(), static_cast<int>(s.size()))); }

// Names a folding disk takes for one, and names near them that it does not.
const std::vector<std::string> kNames = {
    "readme", "README", "ReadMe", "readme.txt", "read", "\xc3\xa9", "e\xcc\x81", "e", "E", "f",
    "stra\xc3\x9f" "e", "STRASSE", "strasse", "strass", "\xef\xac\x81le", "file", "FILE", "fil",
    "\xe2\x84\xaa", "k", "K", "d0", "D0", "d00", "a.txt", "A.TXT", "a.txu", "x", "\xc3\x89t\xc3\xa9",
    "ete", "ETE"};

TEST(RhCaseTwinsWalk, FindsWhatAWholeReadFinds) {
  const std::vector<std::string>& names = kNames;
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    CaseMode restore(mode);
    std::vector<std::string> all;
    for (const std::string& a : names)
      for (const std::string& b : names) {
        all.push_back("//ws/" + a + "/" + b);
        if (a.size() == 1) all.push_back("//ws/" + a);
      }
    all.push_back("//wt/readme/readme");
    all.push_back("//WS/readme/readme");
    all.push_back("//ws");
    // A server that folds case holds one row for names it takes for one.
    std::sort(all.begin(), all.end(), Less);
    all.erase(std::unique(all.begin(), all.end(),
                          [](const std::string& x, const std::string& y) { return !StrPtr::SCompare(x.c_str(), y.c_str()); }),
              all.end());
    SortedRows list{all};

    std::vector<std::string> targets = all;
    for (const char* other : {"//ws/README/ETE", "//ws/nowhere", "//ws/e\xcc\x81/E", "//ws/"})
      targets.push_back(other);
    // The same list with many more files beside them.
    SortedRows bigger{all};
    for (int i = 0; i < 3000; ++i) bigger.rows.push_back("//ws/q" + std::to_string(i) + "/f.txt");
    std::sort(bigger.rows.begin(), bigger.rows.end(), Less);
    int walked = 0;
    for (const std::string& t : targets) {
      if (t.compare(0, 5, "//ws/")) continue;
      std::set<std::string> want;
      for (const std::string& row : all)
        if (!row.compare(0, 5, "//ws/") && Key(row) == Key(t)) want.insert(row);
      std::vector<std::string> got;
      list.reads = 0;
      RhCaseTwins::RowsOfKey(FirstFrom, &list, "//ws/", StrRef(t.c_str(), static_cast<int>(t.size())), got);
      // Of names the server takes for one, the first spelling it met.
      for (const std::string& g : got) EXPECT_EQ(want.count(g), 1u) << t << " " << g;
      for (const std::string& w : want)
        EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                [&](const std::string& g) { return !StrPtr::SCompare(g.c_str(), w.c_str()); }))
            << t << " " << w;
      if (std::none_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        // An ASCII name costs reads by its letters, not by the list.
        bigger.reads = 0;
        std::vector<std::string> again;
        RhCaseTwins::RowsOfKey(FirstFrom, &bigger, "//ws/", StrRef(t.c_str(), static_cast<int>(t.size())), again);
        EXPECT_EQ(again, got) << t;
        EXPECT_EQ(bigger.reads, list.reads) << t;
        ++walked;
      }
    }
    EXPECT_GT(walked, 100);
  }
}

StrRef Ref(const std::string& s) { return StrRef(s.c_str(), static_cast<int>(s.size())); }

uint64_t OneHash(const std::string&) { return 7; }
uint64_t TwoHashes(const std::string& key) { return key.size() % 2; }

TEST(RhCaseTwinsList, KeysThatShareAHashAreNoTwins) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    CaseMode restore(mode);
    std::vector<std::string> paths;
    for (size_t a = 0; a < 12; ++a)
      for (const std::string& b : kNames) paths.push_back("//ws/" + kNames[a] + "/" + b);
    RhCaseTwins real;
    RhCaseTwins one(OneHash);
    RhCaseTwins two(TwoHashes);
    // Had before the command, every third; then delivered, some twice.
    for (size_t i = 0; i < paths.size(); ++i)
      if (i % 3 == 0)
        for (RhCaseTwins* list : {&real, &one, &two}) list->Add(Ref(paths[i]), true);
    for (size_t i = 0; i < paths.size(); i += 2)
      for (RhCaseTwins* list : {&real, &one, &two}) list->Add(Ref(paths[i]), false);
    std::vector<std::string> targets = paths;
    targets.push_back("//ws/README/ETE");
    targets.push_back("//ws/nowhere");
    int named = 0;
    for (const std::string& t : targets) {
      std::set<std::string> want;
      for (size_t i = 0; i < paths.size(); ++i)
        if ((i % 3 == 0 || i % 2 == 0) && Key(paths[i]) == Key(t) && StrPtr::SCompare(paths[i].c_str(), t.c_str()))
          want.insert(paths[i]);
      std::vector<std::string> got;
      const bool had = real.Twins(Ref(t), {}, got);
      // Of names the server takes for one, the first spelling it met.
      for (const std::string& g : got) EXPECT_EQ(want.count(g), 1u) << t << " " << g;
      for (const std::string& w : want)
        EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                [&](const std::string& g) { return !StrPtr::SCompare(g.c_str(), w.c_str()); }))
            << t << " " << w;
      for (RhCaseTwins* list : {&one, &two}) {
        std::vector<std::string> shared;
        EXPECT_EQ(list->Twins(Ref(t), {}, shared), had) << t;
        EXPECT_EQ(shared, got) << t;
      }
      named += !got.empty();
    }
    EXPECT_GT(named, 50);
  }
}

TEST(RhCaseTwinsList, HoldsNoMoreOfItsPathsInMemoryThanItsBound) {
  // Paths of two lengths, each list past its memory for paths.
  const int files = 4000;
  size_t bytes[2];
  int i = 0;
  for (size_t length : {400, 4000}) {
    RhCaseTwins list;
    const std::string pad(length, 'p');
    // The same name as composed and as decomposed, in every case mode.
    auto path = [&](int n) { return "//ws/" + std::to_string(n) + pad + "\xc3\xa9"; };
    auto twin = [&](int n) { return "//ws/" + std::to_string(n) + pad + "e\xcc\x81"; };
    for (int n = 0; n < files; ++n) list.Add(Ref(path(n)), n % 2 == 0);
    bytes[i++] = list.MemoryBytes();
    // Twins of paths that wait in the file are named from it.
    for (int n : {0, 1, files / 2 + 1, files - 1}) {
      std::vector<std::string> got;
      EXPECT_FALSE(list.Twins(Ref(twin(n)), {}, got)) << n;
      EXPECT_EQ(got, std::vector<std::string>{path(n)}) << n;
      EXPECT_EQ(list.Twins(Ref(path(n)), {}, got), n % 2 == 0) << n;
      EXPECT_TRUE(got.empty()) << n;
    }
  }
  // The paths' bound, a block of them gathered for the file, a few bytes a
  // path: not ten times as much for paths ten times as long.
  for (size_t b : bytes) EXPECT_LE(b, RhCaseTwins::kPathMemory + (128 << 10) + 32 * files);
}

}  // namespace
