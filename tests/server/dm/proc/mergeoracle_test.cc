// The three-way merge checked against an oracle no one here wrote: seeded
// random (base, theirs, yours) texts are merged the way resolve merges them
// (the server's DiffMerge3 pieces fed to the client's ClientMerge3) and by
// GNU diff3 -m. Where diff3 finds no conflict the merge must give the same
// bytes; where both sides replace the same lines with different texts, it
// must report a conflict, whatever lines the texts share; where diff3 finds
// a conflict and the merge does not, the merge must have followed one of
// its documented rules (adjacent changes taken apart, a change contained
// in the other's at the same place) and give that rule's bytes; and every
// conflict it marks must be closed by its end marker on a line of its own.
// One test draws random triples, the other aims at the edges of those
// rules.
//
// QX_MERGE_TRIPLES sets how many triples each test runs (a few hundred by
// default), QX_MERGE_SEED the first seed; a failure names the seed that
// shows it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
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

// Triples at the edges of the rules, on a base of one to five unique
// lines: both sides replace the same lines (or insert at one place) with
// texts that share a first, last or middle line; one side inserts next to
// the other's replacement or deletion, with or without the other's first
// or last line; one side's new lines stand inside the other's at another
// place. The change is often at the end of the file, and any of the three
// may lose its last LF there; now and then one side also changes a line
// further off.
class EdgeMaker {
 public:
  explicit EdgeMaker(unsigned seed) : rng(seed) {}

  Triple Make() {
    Lines base;
    const int n = 1 + Pick(5);
    for (int i = 0; i < n; ++i) base.push_back("b" + std::to_string(i) + "\n");
    const bool atEnd = Pick(2) == 0;
    int lo = atEnd ? n - Pick(std::min(n, 2) + 1) : Pick(n + 1);
    int hi = std::min(n, lo + Pick(3));
    if (atEnd) hi = n;
    Lines one, other;  // the two sides' new lines; which is theirs is drawn below
    int oneLo = lo, oneHi = hi, otherLo = lo, otherHi = hi;
    const Lines words[2] = {Words("A"), Words("B")};
    const std::string shared = Shared();
    switch (Pick(3)) {
      case 0:  // the same lines replaced, the texts sharing a line
        one = Around(shared, words[0]);
        other = Around(shared, words[1]);
        break;
      case 1: {  // an insertion at either end of a replacement or deletion
        if (hi == lo) hi = std::min(n, lo + 1), otherHi = oneHi = hi;
        if (hi == lo) lo = std::max(0, lo - 1), otherLo = oneLo = lo;
        one = Pick(4) == 0 ? Lines() : Around(shared, words[0]);
        const bool atStart = Pick(2) == 0;
        otherLo = otherHi = atStart ? lo : hi;
        if (one.empty() || Pick(3) == 0)
          other = {Pick(2) ? shared : words[1][0]};
        else
          other = {Pick(2) ? one.front() : one.back()};
        break;
      }
      default: {  // one side's new lines inside the other's elsewhere
        if (hi == lo) hi = std::min(n, lo + 1), otherHi = oneHi = hi;
        if (hi == lo) lo = std::max(0, lo - 1), otherLo = oneLo = lo;
        other = {shared};
        if (Pick(2)) other.push_back(words[1][0]);
        // The one holds it first, last or in its middle; the other inserts
        // it at either end of the lines replaced, or replaces lines inside.
        one = words[0];
        const bool middle = one.size() > 1 && Pick(2);
        one.insert(middle ? one.begin() + 1 : Pick(2) ? one.begin() : one.end(), other.begin(), other.end());
        if (Pick(2)) {
          otherLo = otherHi = Pick(2) ? lo : hi;  // an insertion at one end
        } else {
          otherLo = lo + Pick(hi - lo + 1);  // or a replacement inside
          otherHi = std::min(hi, otherLo + Pick(2));
        }
        break;
      }
    }
    Lines sides[2] = {Apply(base, oneLo, oneHi, one), Apply(base, otherLo, otherHi, other)};
    if (Pick(4) == 0) {  // a change further off, on one side
      Lines& leg = sides[Pick(2)];
      int far = lo > 1 ? 0 : hi + 1 < n ? n - 1 : -1;
      auto it = far < 0 ? leg.end() : std::find(leg.begin(), leg.end(), base[static_cast<size_t>(far)]);
      if (it != leg.end()) *it = "far\n";
    }
    Lines* all[3] = {&base, &sides[0], &sides[1]};
    for (Lines* v : all)
      if (!v->empty() && Pick(3) == 0) {
        std::string& last = v->back();
        if (last.size() > 1) last.pop_back();
      }
    const int theirs = Pick(2);
    return {Join(base), Join(sides[theirs]), Join(sides[1 - theirs])};
  }

 private:
  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  // One or two lines of a side's own.
  Lines Words(const std::string& w) {
    Lines v{w + "1\n"};
    if (Pick(2)) v.push_back(w + "2\n");
    return v;
  }
  std::string Shared() {
    static const char* const pool[] = {"\n", "}\n", "common();\n", "L\n"};
    return pool[Pick(4)];
  }
  // The shared line first, last or in the middle of a side's own lines, or
  // alone.
  Lines Around(const std::string& l, const Lines& own) {
    switch (Pick(4)) {
      case 0: return {l, own[0]};
      case 1: return {own[0], l};
      case 2: return {own[0], l, own.back() == own[0] ? own[0] : own.back()};
      default: return {l};
    }
  }
  static Lines Apply(const Lines& base, int lo, int hi, const Lines& text) {
    Lines v(base.begin(), base.begin() + lo);
    v.insert(v.end(), text.begin(), text.end());
    v.insert(v.end(), base.begin() + hi, base.end());
    return v;
  }

  std::mt19937 rng;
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

// Both sides replaced the same base lines (or inserted at the same place)
// with different texts: no reading of it is clean, whatever lines the
// texts share.
bool MustConflict(const Triple& t) {
  Lines base = Split(t.base);
  for (const Hunk& h : Hunks(base, Split(t.theirs)))
    for (const Hunk& g : Hunks(base, Split(t.yours)))
      if (h.lo == g.lo && h.hi == g.hi && h.text != g.text) return true;
  return false;
}

// Outer's change holds inner's at the same place: inner's base lines lie in
// outer's, and inner's new lines are outer's first where both start or its
// last where both end, among the lines of outer no other change took
// (taken: how many of its first and last lines).
bool Contains(const Hunk& outer, const Hunk& inner, int taken[2]) {
  if (inner.lo < outer.lo || inner.hi > outer.hi || (inner.lo == outer.lo && inner.hi == outer.hi)) return false;
  const long left = static_cast<long>(outer.text.size()) - taken[0] - taken[1];
  const long n = static_cast<long>(inner.text.size());
  if (n > left) return false;
  if (inner.lo == outer.lo && std::equal(inner.text.begin(), inner.text.end(), outer.text.begin() + taken[0])) {
    taken[0] += static_cast<int>(n);
    return true;
  }
  if (inner.hi == outer.hi && std::equal(inner.text.begin(), inner.text.end(), outer.text.end() - taken[1] - n)) {
    taken[1] += static_cast<int>(n);
    return true;
  }
  return false;
}

// No merge can take both: they change a base line both, change one place
// both, or one inserts between base lines the other replaced.
bool Collide(const Hunk& a, const Hunk& b) {
  if (std::max(a.lo, b.lo) < std::min(a.hi, b.hi)) return true;
  if (a.lo == b.lo && a.hi == b.hi) return true;
  auto inside = [](const Hunk& in, const Hunk& out) { return in.lo == in.hi && out.lo < in.lo && in.lo < out.hi; };
  return inside(a, b) || inside(b, a);
}

// Changes of the two sides, first in base order before second, that meet
// are taken apart only when the first deletes lines or both replace lines.
bool Apart(const Hunk& first, const Hunk& second) {
  if (first.hi != second.lo) return true;  // they do not meet
  auto replaces = [](const Hunk& h) { return h.lo < h.hi && !h.text.empty(); };
  return (first.lo < first.hi && first.text.empty()) || (replaces(first) && replaces(second));
}

// The file a clean merge must give under the documented rules, or false
// when some change of each side meets and no rule takes both: changes of
// the two sides that meet (the end of one is the start of the other) are
// each taken, in the order of the base, as Apart says; the same change
// made by both is taken once; a change contained in the other's at the
// same place (above) gives the other's.
bool Documented(const Triple& t, std::string* merged) {
  Lines base = Split(t.base);
  struct Side {
    Hunk h;
    int side;
    int taken[2];
  };
  std::vector<Side> all;
  for (const Hunk& h : Hunks(base, Split(t.theirs))) all.push_back({h, 0, {0, 0}});
  for (const Hunk& g : Hunks(base, Split(t.yours))) all.push_back({g, 1, {0, 0}});
  // In base order, an insertion before a change that starts where it is.
  auto before = [](const Side& a, const Side& b) {
    return std::make_tuple(a.h.lo, a.h.hi, a.side) < std::make_tuple(b.h.lo, b.h.hi, b.side);
  };
  std::sort(all.begin(), all.end(), before);
  merged->clear();
  int at = 0;  // next base line to copy
  for (size_t i = 0; i < all.size();) {
    // A cluster: changes that meet or touch, chained.
    size_t j = i + 1;
    int hi = all[i].h.hi;
    while (j < all.size() && all[j].h.lo <= hi) hi = std::max(hi, all[j++].h.hi);
    std::vector<Side> c(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(j));
    for (bool again = true; again;) {
      again = false;
      for (size_t a = 0; a < c.size() && !again; ++a)
        for (size_t b = 0; b < c.size() && !again; ++b) {
          if (c[a].side == c[b].side) continue;
          bool same = c[a].h.lo == c[b].h.lo && c[a].h.hi == c[b].h.hi && c[a].h.text == c[b].h.text;
          if (same || Contains(c[a].h, c[b].h, c[a].taken)) {
            c.erase(c.begin() + static_cast<long>(b));
            again = true;
          }
        }
    }
    std::sort(c.begin(), c.end(), before);
    for (size_t a = 0; a < c.size(); ++a)
      for (size_t b = a + 1; b < c.size(); ++b)
        if (c[a].side != c[b].side && (Collide(c[a].h, c[b].h) || !Apart(c[a].h, c[b].h))) return false;
    for (; at < all[i].h.lo; ++at) *merged += base[static_cast<size_t>(at)];
    for (const Side& x : c) *merged += Join(x.h.text);
    at = hi;
    i = j;
  }
  for (; at < static_cast<int>(base.size()); ++at) *merged += base[static_cast<size_t>(at)];
  return true;
}

class QuietUser : public ClientUser {
 public:
  void Message(Error*) override {}
};

struct Merged {
  std::string file;  // the merged file as -af leaves it, with its markers
  int conflicts = 0;
  bool acceptable = true;  // resolve would take the file as it is
  std::string pieces;  // for the failure message
};

// What resolve does: the server's pieces into the client's driver.
Merged MergeLikeResolve(const Triple& t, const std::string& dir, const char* flagText = "") {
  Merged m;
  StrBuf sb, st, sy;
  sb.Set(t.base.data(), static_cast<int>(t.base.size()));
  st.Set(t.theirs.data(), static_cast<int>(t.theirs.size()));
  sy.Set(t.yours.data(), static_cast<int>(t.yours.size()));
  FileStrPtr fb(&sb), ft(&st), fy(&sy);
  DiffFlags flags;
  flags.Init(flagText);
  Error e;
  DiffMerge3 merge(&fb, &ft, &fy, flags, LineLf, &e);
  if (e.Test()) {
    ADD_FAILURE() << "merge failed";
    return m;
  }
  QuietUser ui;
  ClientMerge* driver = ClientMerge::Create(&ui, FileText, FileText, CMT_3WAY);
  StrRef b("base"), th("theirs"), y("yours");
  StrRef flagRef(flagText);
  if (*flagText) driver->SetDiffFlags(&flagRef);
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
  m.acceptable = driver->IsAcceptable();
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

// What the triples of a test came to.
struct Tally {
  int clean = 0;         // diff3 found no conflict
  int mustConflict = 0;  // both sides replaced the same lines differently
  int ruled = 0;         // diff3 found a conflict, a documented rule took it
};

// One triple against diff3 and the rules; false once a check failed.
bool Check(const Triple& t, unsigned seed, const std::string& dir, Tally* tally) {
  Merged m = MergeLikeResolve(t, dir);
  std::string oracle;
  int status = Diff3(t, dir, &oracle);
  EXPECT_TRUE(status == 0 || status == 1) << "diff3 failed, seed " << seed;
  std::string where = "seed " + std::to_string(seed) + "\n" + Show(t) + "\npieces " + m.pieces;
  if (status == 0) {
    ++tally->clean;
    EXPECT_EQ(m.conflicts, 0) << where;
    EXPECT_EQ(m.file, oracle) << where;
  } else if (m.conflicts == 0) {
    // diff3 finds a conflict the merge does not: only a documented rule
    // may take it, and then with that rule's bytes.
    std::string want;
    const bool ruled = Documented(t, &want);
    EXPECT_TRUE(ruled) << where << "\nmerged silently " << m.file;
    if (ruled) {
      EXPECT_EQ(m.file, want) << where;
      ++tally->ruled;
    }
  }
  if (MustConflict(t)) {
    ++tally->mustConflict;
    EXPECT_GT(m.conflicts, 0) << where << "\nmerged " << m.file;
  }
  std::string bad = MarkersComplete(m.file, m.conflicts);
  EXPECT_EQ(bad, "") << where << "\nmerged " << m.file;
  return !::testing::Test::HasFailure();
}

// The knobs' count of triples from the knobs' first seed, each made by a
// fresh Make of its seed and checked; false at the first that shows a
// fault (one is enough).
template <typename Make>
bool CheckAll(Make make, int* count, Tally* tally) {
  EXPECT_EQ(access(kDiff3, X_OK), 0) << "scripts/install-deps installs diffutils";
  ScratchDir dir;
  *count = Knob("QX_MERGE_TRIPLES", 300);
  const unsigned first = static_cast<unsigned>(Knob("QX_MERGE_SEED", 1));
  for (int i = 0; i < *count && !::testing::Test::HasFailure(); ++i) {
    const unsigned seed = first + static_cast<unsigned>(i);
    if (!Check(make(seed), seed, dir.path(), tally)) return false;
  }
  ::testing::Test::RecordProperty("clean", tally->clean);
  ::testing::Test::RecordProperty("mustConflict", tally->mustConflict);
  ::testing::Test::RecordProperty("ruled", tally->ruled);
  return !::testing::Test::HasFailure();
}

TEST(MergeOracle, RandomTriplesAgreeWithDiff3) {
  int count = 0;
  Tally tally;
  if (!CheckAll([](unsigned seed) { return Maker(seed).Make(); }, &count, &tally)) return;
  // The shapes are all there: clean merges and sure conflicts alike.
  EXPECT_GT(tally.clean, count / 10);
  EXPECT_GT(tally.mustConflict, count / 20);
}

TEST(MergeOracle, TriplesAtTheEdgesOfTheRulesConflictOrFollowThem) {
  int count = 0;
  Tally tally;
  if (!CheckAll([](unsigned seed) { return EdgeMaker(seed).Make(); }, &count, &tally)) return;
  // Sure conflicts and the rules' own merges alike.
  EXPECT_GT(tally.mustConflict, count / 5);
  EXPECT_GT(tally.ruled, count / 50);
}

}  // namespace

namespace {

// The sections of a marked file: the text outside the conflicts, and each
// conflict's base, theirs and yours. A marker is a line of its own: at the
// file's start or after a line end (a bare CR ends a line under crLines),
// its text and then its line end.
struct Sections {
  std::string side[3];  // each input as the marked file holds it
  int conflicts = 0;
  bool ok = true;
};

Sections Unmark(const std::string& file, bool crLines) {
  static const std::string marks[] = {">>>> ORIGINAL base", "==== THEIRS theirs", "==== YOURS yours", "<<<<"};
  Sections out;
  int in = -1;  // the section being read: -1 outside a conflict
  for (size_t at = 0; at < file.size();) {
    const bool lineStart = at == 0 || file[at - 1] == '\n' || (crLines && file[at - 1] == '\r');
    int found = -1;
    for (int i = 0; lineStart && i < 4 && found < 0; ++i) {
      const std::string& m = marks[i];
      if (file.compare(at, m.size(), m) == 0 && at + m.size() < file.size() &&
          (file[at + m.size()] == '\n' || (crLines && file[at + m.size()] == '\r')))
        found = i;
    }
    if (found >= 0) {
      if (found != in + 1) out.ok = false;  // out of order
      if (found == 0) ++out.conflicts;
      in = found == 3 ? -1 : found;
      at += marks[found].size() + 1;
      continue;
    }
    for (int s = 0; s < 3; ++s)
      if (in < 0 || in == s) out.side[s] += file[at];
    ++at;
  }
  if (in >= 0) out.ok = false;
  return out;
}

struct ShapeCase {
  const char* shape;
  Triple t;
  const char* clean;  // the merged file when no conflict is expected
  bool crOnly;        // clean only where a bare CR ends a line
};

// Under each flag, a conflict's file holds every input whole: taking one
// side in each conflict gives that input byte for byte (an input whose last
// line has no line end gets one, before the marker after it), resolve does
// not take it as it is, and a clean merge gives the same bytes as without
// flags.
TEST(MergeLineEnds, MarkedFilesHoldOnlyTheInputsBytes) {
  const ShapeCase cases[] = {
      {"bare CR", {"p\rq\rr\r", "p\rQ\rr\r", "p\rY\rr\r"}, nullptr, false},
      {"CRLF", {"p\r\nq\r\nr\r\n", "p\r\nQ\r\nr\r\n", "p\r\nY\r\nr\r\n"}, nullptr, false},
      {"LF", {"p\nq\nr\n", "p\nQ\nr\n", "p\nY\nr\n"}, nullptr, false},
      {"conflict after a CR inside a line", {"p\rq\r\nr\n", "p\rQ\r\nr\n", "p\rY\r\nr\n"}, nullptr, false},
      {"conflict before a CR inside a line", {"a\nq\rr\n", "a\nQ\rr\n", "a\nY\rr\n"}, nullptr, false},
      {"no final line end", {"p\nq", "p\nQ", "p\nY"}, nullptr, false},
      {"no final line end after a CR", {"p\rq", "p\rQ", "p\rY"}, nullptr, false},
      {"clean, bare CR", {"a\rb\rc\rd\r", "A\rb\rc\rd\r", "a\rb\rc\rD\r"}, "A\rb\rc\rD\r", true},
      {"clean, CR inside lines", {"a\rx\nb\nc\rd\n", "A\rx\nb\nc\rd\n", "a\rx\nb\nc\rD\n"}, "A\rx\nb\nc\rD\n", false},
      {"clean, CRLF", {"a\r\nb\r\nc\r\n", "A\r\nb\r\nc\r\n", "a\r\nb\r\nC\r\n"}, "A\r\nb\r\nC\r\n", false},
      {"clean, no final line end", {"a\nb\nc", "A\nb\nc", "a\nb\nC"}, "A\nb\nC", false},
  };
  const char* const flags[] = {"", "w", "b", "l"};
  ScratchDir dir;
  for (const ShapeCase& c : cases) {
    for (const char* f : flags) {
      const bool crLines = *f != 0;
      Merged m = MergeLikeResolve(c.t, dir.path(), f);
      std::string where = std::string(c.shape) + ", flags \"" + f + "\"\n" + Show(c.t) + "\npieces " + m.pieces;
      if (c.clean && c.crOnly && !crLines) continue;
      if (c.clean) {
        EXPECT_EQ(m.conflicts, 0) << where;
        EXPECT_EQ(m.file, c.clean) << where;
        continue;
      }
      ASSERT_GT(m.conflicts, 0) << where;
      EXPECT_FALSE(m.acceptable) << where << "\nmarked " << m.file;
      Sections s = Unmark(m.file, crLines);
      EXPECT_TRUE(s.ok) << where << "\nmarked " << m.file;
      EXPECT_EQ(s.conflicts, m.conflicts) << where << "\nmarked " << m.file;
      const std::string* inputs[3] = {&c.t.base, &c.t.theirs, &c.t.yours};
      for (int i = 0; i < 3; ++i) {
        std::string want = *inputs[i];
        if (!want.empty() && want.back() != '\n' && !(crLines && want.back() == '\r')) want += '\n';
        EXPECT_EQ(s.side[i], want) << where << "\nside " << i << ", marked " << m.file;
      }
    }
  }
}

}  // namespace
