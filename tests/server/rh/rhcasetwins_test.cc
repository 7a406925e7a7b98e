// The walk that finds a file's spellings in a workspace's have list finds
// the same rows as reading the whole list would, in every case mode.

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

TEST(RhCaseTwinsWalk, FindsWhatAWholeReadFinds) {
  // Names a folding disk takes for one, and names near them that it does not.
  const std::vector<std::string> names = {
      "readme", "README", "ReadMe", "readme.txt", "read", "\xc3\xa9", "e\xcc\x81", "e", "E", "f",
      "stra\xc3\x9f" "e", "STRASSE", "strasse", "strass", "\xef\xac\x81le", "file", "FILE", "fil",
      "\xe2\x84\xaa", "k", "K", "d0", "D0", "d00", "a.txt", "A.TXT", "a.txu", "x", "\xc3\x89t\xc3\xa9",
      "ete", "ETE"};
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
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want) << t;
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

}  // namespace
