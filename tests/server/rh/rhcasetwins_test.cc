// The walk that finds a file's spellings in a workspace's have list finds
// the same rows as reading the whole list would, in every case mode; the
// list of a command's files names as twins the paths of one key alone,
// whatever their hashes and wherever they wait, and holds their bytes and
// hashes out of memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/rh/rhcasetwins.h"
#include "support/strbuf.h"
#include "tests/support/casemode.h"
#include "tests/support/faultlayer.h"
#include "tests/support/filetest.h"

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
uint64_t LowBits(const std::string& key) { return std::hash<std::string>()(key) & 0x3f; }

struct Answer {
  bool had;
  std::vector<std::string> twins;
  bool operator==(const Answer& o) const { return had == o.had && twins == o.twins; }
};

// Had before the command, every third path; then delivered, every second
// (some twice); then what it answers for each target.
std::vector<Answer> Ask(RhCaseTwins& list, const std::vector<std::string>& paths,
                        const std::vector<std::string>& targets) {
  for (size_t i = 0; i < paths.size(); i += 3) list.Add(Ref(paths[i]), true);
  for (size_t i = 0; i < paths.size(); i += 2) list.Add(Ref(paths[i]), false);
  std::vector<Answer> answers;
  for (const std::string& t : targets) {
    answers.emplace_back();
    answers.back().had = list.Twins(Ref(t), {}, answers.back().twins);
  }
  return answers;
}

TEST(RhCaseTwinsList, KeysThatShareAHashAreNoTwins) {
  // Lists of hashes that keys share, and of a bound that keeps two pages
  // of hashes in memory, the rest in their file or, once the file takes
  // no more (a short write, then a refusal), in memory: the same answers,
  // had paths first, in the order they were added. Among more paths, the
  // hashes share their low bits alone.
  struct Case {
    int more;  // paths beside those of kNames
    RhCaseTwins::Hash hash;
    size_t memory;
    long long fileLimit;  // 0: none
  } cases[] = {{300, OneHash, RhCaseTwins::kHashMemory, 0},
               {300, TwoHashes, RhCaseTwins::kHashMemory, 0},
               {300, OneHash, 8192, 0},
               {300, TwoHashes, 8192, 0},
               {300, OneHash, 8192, 14336},
               {3000, LowBits, RhCaseTwins::kHashMemory, 0},
               {3000, nullptr, 8192, 0},
               {3000, LowBits, 8192, 0},
               {3000, nullptr, 8192, 14336},
               {3000, LowBits, 8192, 14336}};
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    CaseMode restore(mode);
    for (int more : {300, 3000}) {
      SCOPED_TRACE(more);
      std::vector<std::string> paths;
      for (size_t a = 0; a < 12; ++a)
        for (const std::string& b : kNames) paths.push_back("//ws/" + kNames[a] + "/" + b);
      // More among them, some spelled twice, so that buckets split and
      // chain past the small bound.
      for (int i = 0; i < more; ++i) {
        std::vector<std::string> those = {"//ws/q" + std::to_string(i) + "/F.txt"};
        if (i % 5 == 0) those.push_back("//ws/Q" + std::to_string(i) + "/f.txt");
        for (const std::string& p : those) paths.insert(paths.begin() + static_cast<long>(paths.size() * 7 / 11), p);
      }
      std::vector<std::string> targets = paths;
      targets.push_back("//ws/README/ETE");
      targets.push_back("//ws/nowhere");
      targets.push_back("//ws/q10/f.TXT");

      RhCaseTwins real;
      const std::vector<Answer> answers = Ask(real, paths, targets);
      std::map<std::string, std::vector<size_t>> byKey;
      for (size_t i = 0; i < paths.size(); ++i)
        if (i % 3 == 0 || i % 2 == 0) byKey[Key(paths[i])].push_back(i);
      int named = 0;
      for (size_t k = 0; k < targets.size(); ++k) {
        const std::string& t = targets[k];
        std::set<std::string> want;
        for (size_t i : byKey[Key(t)])
          if (StrPtr::SCompare(paths[i].c_str(), t.c_str())) want.insert(paths[i]);
        const std::vector<std::string>& got = answers[k].twins;
        // Of names the server takes for one, the first spelling it met.
        for (const std::string& g : got) EXPECT_EQ(want.count(g), 1u) << t << " " << g;
        for (const std::string& w : want)
          EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                  [&](const std::string& g) { return !StrPtr::SCompare(g.c_str(), w.c_str()); }))
              << t << " " << w;
        named += !got.empty();
      }
      EXPECT_GT(named, 50);
      for (const Case& c : cases) {
        if (c.more != more) continue;
        SCOPED_TRACE("memory " + std::to_string(c.memory) + ", file limit " + std::to_string(c.fileLimit) +
                     (c.hash == OneHash ? ", one hash" : c.hash == TwoHashes ? ", two hashes" : c.hash ? ", low bits" : ""));
        // In a child: the full disk is a limit of the process's file size.
        const int status = RunInChild([&] {
          std::unique_ptr<FileSizeLimit> full(c.fileLimit ? new FileSizeLimit(c.fileLimit) : nullptr);
          RhCaseTwins list(c.hash, c.memory);
          const std::vector<Answer> got = Ask(list, paths, targets);
          for (size_t k = 0; k < targets.size(); ++k)
            if (!(got[k] == answers[k])) return 2;
          return 0;
        });
        EXPECT_EQ(status, 0);
      }
    }
  }
}

TEST(RhCaseTwinsList, HoldsNoMoreOfItsPathsInMemoryThanItsBound) {
  // Paths of two lengths, each list past its memory for paths; and many
  // short ones past a small bound for their hashes.
  struct Row {
    size_t length;
    int files;
    size_t memory;
  } rows[] = {{400, 4000, RhCaseTwins::kHashMemory}, {4000, 4000, RhCaseTwins::kHashMemory}, {4, 60000, 16384}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.length);
    RhCaseTwins list(nullptr, r.memory);
    const std::string pad(r.length, 'p');
    // The same name as composed and as decomposed, in every case mode.
    auto path = [&](int n) { return "//ws/" + std::to_string(n) + pad + "\xc3\xa9"; };
    auto twin = [&](int n) { return "//ws/" + std::to_string(n) + pad + "e\xcc\x81"; };
    for (int n = 0; n < r.files; ++n) list.Add(Ref(path(n)), n % 2 == 0);
    // Twins of paths that wait in the file are named from it.
    for (int n : {0, 1, r.files / 2 + 1, r.files - 1}) {
      std::vector<std::string> got;
      EXPECT_FALSE(list.Twins(Ref(twin(n)), {}, got)) << n;
      EXPECT_EQ(got, std::vector<std::string>{path(n)}) << n;
      EXPECT_EQ(list.Twins(Ref(path(n)), {}, got), n % 2 == 0) << n;
      EXPECT_TRUE(got.empty()) << n;
    }
    // The paths' bound, a block of them gathered for the file; the hashes'
    // bound, at most 32 bytes a path, and an eighth of a byte a path for
    // the places of their pages: not ten times as much for paths ten times
    // as long, nor for fifteen times as many paths.
    const size_t files = static_cast<size_t>(r.files);
    EXPECT_LE(list.MemoryBytes(), RhCaseTwins::kPathMemory + (128 << 10) + std::min(r.memory, 32 * files) + files / 8);
  }
}

// A page of hashes that does not read back is not read again: a file whose
// twins it may hold is not had, however often it is asked, and so is one
// added to its bucket after.
TEST(RhCaseTwinsList, APageThatDoesNotReadBackLeavesItsFilesNotHad) {
  QX_SKIP_WITHOUT_FAULT_LAYER();
  const int status = RunInChild([] {
    // One chain of pages, all but the last two in the file.
    RhCaseTwins list(OneHash, 8192);
    auto path = [](int n) { return "//ws/d/f" + std::to_string(n); };
    for (int n = 0; n < 3000; ++n) list.Add(Ref(path(n)), true);
    std::vector<std::string> got;
    if (!list.Twins(Ref(path(0)), {}, got)) return 2;
    // The first page reads back, the second does not.
    setenv("QX_IO_FAULT_READ", "2 case-twin-hashes.spill", 1);
    IoFaultEnable();
    for (int round = 0; round < 2; ++round)
      if (list.Twins(Ref(path(0)), {}, got)) return 3;
    list.Add(Ref(path(5000)), true);
    if (list.Twins(Ref(path(5000)), {}, got)) return 4;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
