// The three-way merge checked against an oracle no one here wrote: seeded
// random (base, theirs, yours) texts are merged the way resolve merges them
// (the server's DiffMerge3 pieces fed to the client's ClientMerge3) and by
// GNU diff3 -m. Where diff3 finds no conflict the merge must give the same
// bytes; where both sides replace the same lines with texts that share no
// line, it must report a conflict (diff3 goes further: it calls adjacent
// changes a conflict, which this merge takes apart); and every conflict it
// marks must be closed by its end marker on a line of its own.
//
// QX_MERGE_TRIPLES sets how many triples run (a few hundred by default),
// QX_MERGE_SEED the first seed; a failure names the seed that shows it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client/clientmerge.h"
#include "client/clientuser.h"
#include "server/dm/proc/diffmerge3.h"
#include "support/error.h"
#include "support/filestrptr.h"
#include "support/strbuf.h"
#include "tests/support/scratch_dir.h"

namespace {

const char kDiff3[] = "/usr/bin/diff3";

using Lines = std::vector<std::string>;

std::string Join(const Lines& v) {
  std::string s;
  for (const std::string& l : v) s += l;
  return s;
}

// A line ends after each LF, and a last line may have none.
Lines Split(const std::string& s) {
  Lines v;
  size_t at = 0;
  while (at < s.size()) {
    size_t nl = s.find('\n', at);
    size_t end = nl == std::string::npos ? s.size() : nl + 1;
    v.push_back(s.substr(at, end - at));
    at = end;
  }
  return v;
}

struct Triple {
  std::string base, theirs, yours;
};

// Base lines are unique and no inserted line is one, so what a side kept of
// the base is plain. Half the triples are small and plain: a short base and
// new lines from two texts only, so that a side often holds the other's new
// line elsewhere. The others mix LF and CR LF endings, lines of 9,000
// bytes, empty lines and a last line without its LF. A third of each are
// rivals, where both sides replace the same lines differently; yours
// sometimes makes theirs' very change.
class Maker {
 public:
  explicit Maker(unsigned seed) : rng(seed), plain(Pick(2) == 0) {}

  Triple Make() {
    Lines base;
    const bool rivals = Pick(3) == 0;
    int n = rivals ? 1 + Pick(3) : Pick(6) == 0 ? 0 : plain ? 1 + Pick(3) : 1 + Pick(9);
    for (int i = 0; i < n; ++i) base.push_back(Text("b" + std::to_string(i)));
    if (!base.empty() && !plain && Pick(5) == 0) Unterminate(base);
    Triple t;
    t.base = Join(base);
    Lines theirs, yours;
    if (rivals) {
      Rivals(base, &theirs, &yours);
    } else {
      theirs = Edit(base);
      yours = Pick(4) == 0 ? theirs : Edit(base);
    }
    if (Pick(4) == 0) yours = Alike(base, theirs, yours);
    // Most rivals hold the other's new line elsewhere too, as a short base
    // makes it tempting to pair the two across the lines both kept.
    if (rivals ? Pick(4) != 0 : Pick(3) == 0) yours = Borrow(base, theirs, yours);
    for (Lines* leg : {&theirs, &yours})
      if (!leg->empty() && !plain && Pick(6) == 0) Unterminate(*leg);
    t.theirs = Join(theirs);
    t.yours = Join(yours);
    return t;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  std::string Text(const std::string& word) {
    if (plain) return word + "\n";
    std::string s = word;
    if (Pick(25) == 0) s += std::string(9000, static_cast<char>('p' + Pick(3)));
    return s + (Pick(5) == 0 ? "\r\n" : "\n");
  }
  std::string New() {
    static const char* const pool[] = {"T", "Y", "X", ""};
    if (plain) return Text(pool[Pick(2)]);
    int i = Pick(6);
    return Text(i < 4 ? pool[i] : "n" + std::to_string(Pick(1000)));
  }
  void Unterminate(Lines& v) {
    std::string& last = v.back();
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    if (last.empty()) v.pop_back();
  }
  // Inserts, deletions and replacements over the base: sparse over a long
  // one, dense over a short one.
  Lines Edit(const Lines& base) {
    Lines out;
    for (size_t i = 0; i <= base.size(); ++i) {
      if (Pick(plain ? 3 : 8) == 0)
        for (int k = 1 + Pick(2); k > 0; --k) out.push_back(New());
      if (i == base.size()) break;
      int what = Pick(plain ? 5 : 10);
      if (what == 0) continue;  // deleted
      if (what == 1) {          // replaced
        for (int k = Pick(3); k > 0; --k) out.push_back(New());
        continue;
      }
      out.push_back(base[i]);
    }
    return out;
  }
  // Yours takes theirs' text for the start of the file up to a base line
  // both kept, and its own after: an identical change beside its own.
  Lines Alike(const Lines& base, const Lines& theirs, const Lines& yours) {
    for (size_t k = 0; k < base.size(); ++k) {
      auto inT = std::find(theirs.begin(), theirs.end(), base[k]);
      auto inY = std::find(yours.begin(), yours.end(), base[k]);
      if (inT == theirs.end() || inY == yours.end() || Pick(2)) continue;
      Lines v(theirs.begin(), inT);
      v.insert(v.end(), inY, yours.end());
      return v;
    }
    return yours;
  }

  // Both sides replace the same base lines (or insert at one place) with
  // texts of no common line.
  void Rivals(const Lines& base, Lines* theirs, Lines* yours) {
    int lo = Pick(static_cast<int>(base.size()) + 1);
    int hi = std::min(static_cast<int>(base.size()), lo + Pick(3));
    const bool swap = Pick(2);
    Lines mine[2];
    for (int side = 0; side < 2; ++side) {
      // One side's new lines are T or Y, the other's X or empty lines.
      const char* words[2][2] = {{"T", "Y"}, {"X", ""}};
      int count = side == 0 || lo == hi ? 1 + Pick(2) : Pick(3);
      for (int k = 0; k < count; ++k) mine[side].push_back(Text(words[side != swap][Pick(2)]));
    }
    for (int side = 0; side < 2; ++side) {
      Lines& leg = side == 0 ? *theirs : *yours;
      leg.assign(base.begin(), base.begin() + lo);
      leg.insert(leg.end(), mine[side].begin(), mine[side].end());
      leg.insert(leg.end(), base.begin() + hi, base.end());
    }
  }

  // Yours also puts one of theirs' new lines somewhere of its own.
  Lines Borrow(const Lines& base, const Lines& theirs, Lines yours) {
    Lines added;
    for (const std::string& l : theirs)
      if (std::find(base.begin(), base.end(), l) == base.end()) added.push_back(l);
    if (added.empty()) return yours;
    const std::string& l = added[static_cast<size_t>(Pick(static_cast<int>(added.size())))];
    // At an end most often, where it lies across the lines both kept.
    int at = Pick(3) == 0 ? Pick(static_cast<int>(yours.size()) + 1) : Pick(2) ? static_cast<int>(yours.size()) : 0;
    yours.insert(yours.begin() + at, l);
    return yours;
  }

  std::mt19937 rng;
  bool plain;
};

// One side's changes to the base: between two base lines it kept (or an
// end), base lines lo..hi-1 became text.
struct Hunk {
  int lo, hi;
  Lines text;
};

std::vector<Hunk> Hunks(const Lines& base, const Lines& leg) {
  std::vector<Hunk> out;
  int lo = 0;
  size_t at = 0;
  Lines text;
  for (int k = 0; k <= static_cast<int>(base.size()); ++k) {
    if (k < static_cast<int>(base.size())) {
      auto it = std::find(leg.begin() + static_cast<long>(at), leg.end(), base[static_cast<size_t>(k)]);
      if (it == leg.end()) continue;  // not kept
      text.assign(leg.begin() + static_cast<long>(at), it);
      at = static_cast<size_t>(it - leg.begin()) + 1;
    } else {
      text.assign(leg.begin() + static_cast<long>(at), leg.end());
    }
    if (text != Lines(base.begin() + lo, base.begin() + k)) out.push_back({lo, k, text});
    lo = k + 1;
  }
  return out;
}

bool ShareALine(const Lines& a, const Lines& b) {
  for (const std::string& l : a)
    if (std::find(b.begin(), b.end(), l) != b.end()) return true;
  return false;
}

// Both sides replaced the same base lines (or inserted at the same place)
// with texts that have no line in common: no reading of it is clean.
bool MustConflict(const Triple& t) {
  Lines base = Split(t.base);
  for (const Hunk& h : Hunks(base, Split(t.theirs)))
    for (const Hunk& g : Hunks(base, Split(t.yours)))
      if (h.lo == g.lo && h.hi == g.hi && h.text != g.text && !ShareALine(h.text, g.text)) return true;
  return false;
}

class QuietUser : public ClientUser {
 public:
  void Message(Error*) override {}
};

struct Merged {
  std::string file;  // the merged file as -af leaves it, with its markers
  int conflicts = 0;
  std::string pieces;  // for the failure message
};

// What resolve does: the server's pieces into the client's driver.
Merged MergeLikeResolve(const Triple& t, const std::string& dir) {
  Merged m;
  StrBuf sb, st, sy;
  sb.Set(t.base.data(), static_cast<int>(t.base.size()));
  st.Set(t.theirs.data(), static_cast<int>(t.theirs.size()));
  sy.Set(t.yours.data(), static_cast<int>(t.yours.size()));
  FileStrPtr fb(&sb), ft(&st), fy(&sy);
  DiffFlags flags;
  Error e;
  DiffMerge3 merge(&fb, &ft, &fy, flags, LineLf, &e);
  if (e.Test()) {
    ADD_FAILURE() << "merge failed";
    return m;
  }
  QuietUser ui;
  ClientMerge* driver = ClientMerge::Create(&ui, FileText, FileText, CMT_3WAY);
  StrRef b("base"), th("theirs"), y("yours");
  driver->SetNames(&b, &th, &y);
  StrBuf path((dir + "/yours").c_str());
  driver->Open(&path, &e, nullptr, 0);
  char buf[4096];
  int len = 0;
  while (int bits = merge.Read(buf, sizeof buf, &len)) {
    StrRef data(buf, len);
    StrBuf bitsText;
    bitsText << bits;
    driver->Write(&data, &bitsText, &e);
    m.pieces += std::to_string(bits) + "[" + std::string(buf, static_cast<size_t>(len)).substr(0, 40) + "]";
  }
  driver->Close(&e);
  EXPECT_FALSE(e.Test());
  m.conflicts = driver->GetConflictChunks();
  std::ifstream in(driver->GetResultFile()->Path()->Text(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  m.file = ss.str();
  delete driver;
  return m;
}

// diff3 -m yours base theirs: its exit status (0 clean, 1 conflicts) and
// output.
int Diff3(const Triple& t, const std::string& dir, std::string* out) {
  const std::string names[3] = {dir + "/y", dir + "/b", dir + "/t"};
  const std::string* texts[3] = {&t.yours, &t.base, &t.theirs};
  for (int i = 0; i < 3; ++i) std::ofstream(names[i], std::ios::binary) << *texts[i];
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  posix_spawn_file_actions_adddup2(&acts, fds[1], 1);
  posix_spawn_file_actions_addclose(&acts, fds[0]);
  posix_spawn_file_actions_addclose(&acts, fds[1]);
  posix_spawn_file_actions_addopen(&acts, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {kDiff3, "-m", names[0].c_str(), names[1].c_str(), names[2].c_str(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, kDiff3, &acts, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&acts);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  out->clear();
  char buf[8192];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every conflict is marked in order, each marker a line of its own, and
// closed; the text of what is wrong, or empty.
std::string MarkersComplete(const std::string& file, int conflicts) {
  static const char* const order[] = {">>>> ORIGINAL base\n", "==== THEIRS theirs\n", "==== YOURS yours\n",
                                      "<<<<\n"};
  int next = 0, opened = 0;
  for (const std::string& line : Split(file)) {
    for (int i = 0; i < 4; ++i) {
      if (line != order[i]) continue;
      if (i != next) return "marker \"" + line.substr(0, line.size() - 1) + "\" out of order";
      next = (next + 1) % 4;
      if (i == 0) ++opened;
    }
    if (line.rfind("<<<<", 0) == 0 && line != order[3]) return "an end marker not on a line of its own";
  }
  if (next != 0) return "a conflict left open";
  if (opened != conflicts) return "conflicts marked: " + std::to_string(opened);
  return "";
}

std::string Show(const Triple& t) {
  auto quote = [](const std::string& s) {
    std::string q;
    for (char c : s.substr(0, 300)) q += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return "\"" + q + (s.size() > 300 ? "...\"" : "\"");
  };
  return "base " + quote(t.base) + "\ntheirs " + quote(t.theirs) + "\nyours " + quote(t.yours);
}

int Knob(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

TEST(MergeOracle, RandomTriplesAgreeWithDiff3) {
  ASSERT_EQ(access(kDiff3, X_OK), 0) << "scripts/install-deps installs diffutils";
  ScratchDir dir;
  const int count = Knob("QX_MERGE_TRIPLES", 300);
  const unsigned first = static_cast<unsigned>(Knob("QX_MERGE_SEED", 1));
  int clean = 0, mustConflict = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned seed = first + static_cast<unsigned>(i);
    Triple t = Maker(seed).Make();
    Merged m = MergeLikeResolve(t, dir.path());
    std::string oracle;
    int status = Diff3(t, dir.path(), &oracle);
    ASSERT_TRUE(status == 0 || status == 1) << "diff3 failed, seed " << seed;
    std::string where = "seed " + std::to_string(seed) + "\n" + Show(t) + "\npieces " + m.pieces;
    if (status == 0) {
      ++clean;
      EXPECT_EQ(m.conflicts, 0) << where;
      EXPECT_EQ(m.file, oracle) << where;
    }
    if (MustConflict(t)) {
      ++mustConflict;
      EXPECT_GT(m.conflicts, 0) << where << "\nmerged " << m.file;
    }
    std::string bad = MarkersComplete(m.file, m.conflicts);
    EXPECT_EQ(bad, "") << where << "\nmerged " << m.file;
    if (HasFailure()) return;  // the first triple that shows a fault is enough
  }
  RecordProperty("clean", clean);
  RecordProperty("mustConflict", mustConflict);
  // The shapes are all there: clean merges and sure conflicts alike.
  EXPECT_GT(clean, count / 10);
  EXPECT_GT(mustConflict, count / 20);
}

}  // namespace
