// Resolve under the flags that compare lines loosely (none, -dw, -db, -dl)
// crossed with every accept mode (-am, -as, -at, -ay, -af), over triples
// that differ in indentation, inner spacing, line ends and the final
// newline as well as in real edits, each merge submitted through a real
// qxd as a user would: integrate, resolve, submit. After every resolve
// action the workspace file must hold exactly the bytes the depot then
// stores and the action names (copy: theirs' bytes; ignored: yours'), the
// tally must give the action its mode takes, and every line of a merged
// file must be one input's line with its line end.
//
// QX_RESOLVE_TRIPLES sets how many random triples join the directed ones
// (a dozen by default), QX_RESOLVE_SEED the seed; a failure names the file
// and the seed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

struct FlagTriple {
  std::string base, theirs, yours;
};

std::vector<std::string> LinesOf(const std::string& s) {
  std::vector<std::string> v;
  for (size_t at = 0; at < s.size();) {
    size_t nl = s.find('\n', at);
    size_t end = nl == std::string::npos ? s.size() : nl + 1;
    v.push_back(s.substr(at, end - at));
    at = end;
  }
  return v;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l;
  return s;
}

// Base lines are short texts with spaces in them; a side re-indents a
// line, re-spaces it inside or at its end, turns its LF into CR LF or
// back, drops or adds the final newline, and makes real edits (a line
// replaced, added or deleted).
class FlagMaker {
 public:
  explicit FlagMaker(unsigned seed) : rng(seed) {}

  FlagTriple Make() {
    std::vector<std::string> base;
    int n = 1 + Pick(5);
    for (int i = 0; i < n; ++i) base.push_back(std::string(Pick(3) == 0 ? "    " : "") + Word() + " " + Word() + "\n");
    if (Pick(4) == 0) base.back().pop_back();
    FlagTriple t;
    t.base = Joined(base);
    std::vector<std::string> theirs = Edit(base);
    std::vector<std::string> yours = Pick(5) == 0 ? base : Pick(6) == 0 ? theirs : Edit(base);
    t.theirs = Joined(theirs);
    t.yours = Joined(yours);
    return t;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  std::string Word() {
    static const char* const words[] = {"return", "x", "if", "y", "call()", "{", "}"};
    return words[Pick(7)];
  }
  std::vector<std::string> Edit(const std::vector<std::string>& base) {
    std::vector<std::string> v = base;
    for (int k = 1 + Pick(3); k > 0; --k) {
      size_t at = v.empty() ? 0 : static_cast<size_t>(Pick(static_cast<int>(v.size())));
      std::string* l = v.empty() ? nullptr : &v[at];
      switch (Pick(8)) {
        case 0: if (l) *l = "    " + *l; break;
        case 1: if (l && l->size() > 1 && (*l)[0] == ' ') l->erase(0, 2); else if (l) *l = "\t" + *l; break;
        case 2: if (l) { size_t sp = l->find(' '); if (sp != std::string::npos) l->insert(sp, Pick(2) ? " " : "\t"); } break;
        case 3:
          if (l && l->size() >= 2 && l->compare(l->size() - 2, 2, "\r\n") == 0) l->erase(l->size() - 2, 1);
          else if (l && !l->empty() && l->back() == '\n') l->insert(l->size() - 1, "\r");
          break;
        case 4:
          if (!v.empty() && v.back().back() == '\n') v.back().pop_back();
          else if (!v.empty()) v.back() += "\n";
          break;
        case 5: if (l) { std::string w = *l; w.insert(w.find_first_of("\r\n") == std::string::npos ? w.size() : w.find_first_of("\r\n"), "  "); *l = w; } break;
        case 6: v.insert(v.begin() + static_cast<long>(at), Word() + " new\n"); break;
        default: if (l) { if (Pick(2)) v.erase(v.begin() + static_cast<long>(at)); else *l = Word() + " own\n"; } break;
      }
      // Only the last line may lack its LF.
      for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i].empty() || v[i].back() != '\n') v[i] += "\n";
    }
    return v;
  }
  std::mt19937 rng;
};

// A text as a message shows it: each line on a line of its own, its CR
// and a missing last LF made visible.
std::string Shown(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\r' ? std::string("\\r") : std::string(1, c);
  if (!s.empty() && s.back() != '\n') out += "\\ (no LF)\n";
  return out;
}

int Knob(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// The shapes the faults were seen with: an ignored re-indent, line end or
// re-spacing of theirs that the action copies; an unterminated base line
// that the flags call equal to yours' terminated one, with yours' lines
// after it.
const FlagTriple kDirected[] = {
    {"def f():\n    return 2\n", "def f():\n        return 2\n", "def f():\n    return 2\n"},
    {"a b\nc\n", "a  b\nc\n", "a b\nc\n"},
    {"a\nb\n", "a\r\nb\r\n", "a\nb\n"},
    {"a\nb\nc", "A\nb\nc", "a\nb\nc\nY\n"},
    {"a\nb\nc", "a\nb\nc\nT\n", "A\nb\nc"},
    {"a\nb\nc", "A\nb\nc\n", "a\nb\nc\nY\n"},
    {"a\nb\nc ", "A\nb\nc", "a\nb\nc\nY\n"},
    {"a\nb\nc", "A\nb\nc", "a\nb\nc\r\nY\r\n"},
    {"a\n", "a\nX", "a\nX\nY\n"},
    {"a\nb\n", "  a\nB\n", "a \nb\n"},
    // Conflicts after a line without its LF, one side's text empty, or
    // theirs' own bytes of a line all agree on left open.
    {"a\nb", "a\n", "a\nB"},
    {"x\ny\n", "x\r", "x\ny"},
};

const char* const kFlags[] = {"", "-dw", "-db", "-dl"};
const char* const kModes[] = {"-am", "-as", "-at", "-ay", "-af"};

class ResolveFlagsTest : public DepotTest {
 protected:
  // Writes each file's text into the workspace.
  void WriteAll(const std::vector<std::string>& names, const std::string& dir,
                const std::vector<std::string>& texts) {
    for (size_t i = 0; i < names.size(); ++i) WriteFile("ws/" + dir + "/" + names[i], texts[i]);
  }
  void Run(const std::vector<std::string>& args) {
    QxResult r = Qx(args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.out << r.err;
  }
};

// What resolve said of one file: the tally and the action ("" when the
// file was skipped).
struct Said {
  int yours = -1, theirs = -1, both = -1, conflicting = -1;
  std::string how;
};

TEST_F(ResolveFlagsTest, WorkspaceDepotAndTallyAgreeUnderEveryFlagAndMode) {
  const unsigned seed = static_cast<unsigned>(Knob("QX_RESOLVE_SEED", 253));
  const int random = Knob("QX_RESOLVE_TRIPLES", 12);
  std::vector<FlagTriple> triples(std::begin(kDirected), std::end(kDirected));
  FlagMaker maker(seed);
  for (int i = 0; i < random; ++i) triples.push_back(maker.Make());

  // One file a triple under each flag and mode: c<flag><mode>/t<triple>.
  std::vector<std::string> names, bases, theirs, yours;
  std::vector<int> flagOf, modeOf;
  std::vector<size_t> tripleOf;
  for (int f = 0; f < 4; ++f)
    for (int m = 0; m < 5; ++m)
      for (size_t t = 0; t < triples.size(); ++t) {
        names.push_back("c" + std::to_string(f) + std::to_string(m) + "/t" + std::to_string(t));
        bases.push_back(triples[t].base);
        theirs.push_back(triples[t].theirs);
        yours.push_back(triples[t].yours);
        flagOf.push_back(f);
        modeOf.push_back(m);
        tripleOf.push_back(t);
      }

  // Base on main, branched to rel; theirs on main, yours on rel; then main
  // integrated into rel.
  WriteAll(names, "main", bases);
  std::vector<std::string> add = {"add", "-t", "text"};
  for (const std::string& n : names) add.push_back("main/" + n);
  ASSERT_NO_FATAL_FAILURE(Run(add));
  ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "base"}));
  ASSERT_NO_FATAL_FAILURE(Run({"integ", "//ws/main/...", "//ws/rel/..."}));
  ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "branch"}));
  ASSERT_NO_FATAL_FAILURE(Run({"edit", "//ws/main/..."}));
  WriteAll(names, "main", theirs);
  ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "theirs"}));
  ASSERT_NO_FATAL_FAILURE(Run({"edit", "//ws/rel/..."}));
  WriteAll(names, "rel", yours);
  ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "yours"}));
  ASSERT_NO_FATAL_FAILURE(Run({"integ", "//ws/main/...", "//ws/rel/..."}));

  // Each flag and mode resolves its own files; what it said, by file.
  std::map<std::string, Said> said;
  for (int f = 0; f < 4; ++f)
    for (int m = 0; m < 5; ++m) {
      const std::string dir = "c" + std::to_string(f) + std::to_string(m);
      std::vector<std::string> args = {"resolve", kModes[m]};
      if (*kFlags[f]) args.push_back(kFlags[f]);
      args.push_back("//ws/rel/" + dir + "/...");
      QxResult r = Qx(args);
      std::istringstream out(r.out + r.err);
      std::string line, file;
      const std::string local = Path("ws/rel/");
      while (std::getline(out, line)) {
        if (line.compare(0, local.size(), local) == 0) {
          size_t dash = line.find(" - ");
          file = line.substr(local.size(), dash - local.size());
          const std::string rest = line.substr(dash + 3);
          for (const char* how : {"copy from", "merge from", "edit from", "ignored"})
            if (rest.compare(0, strlen(how), how) == 0) said[file].how = how;
          said[file];
        } else if (line.compare(0, 13, "Diff chunks: ") == 0) {
          Said& s = said[file];
          sscanf(line.c_str(), "Diff chunks: %d yours + %d theirs + %d both + %d conflicting", &s.yours,
                 &s.theirs, &s.both, &s.conflicting);
        }
      }
    }

  // The workspace file each action left; then what was skipped is taken
  // as yours, and everything submitted and read back in another
  // workspace.
  std::vector<std::string> left;
  for (const std::string& n : names) left.push_back(ReadFile("ws/rel/" + n));
  ASSERT_NO_FATAL_FAILURE(Run({"resolve", "-ay"}));
  ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "merged"}));
  WholeDepotWorkspace("check");
  QxResult sync = Qx({"sync", "//check/rel/..."}, In("check"));
  ASSERT_EQ(sync.status, 0) << sync.err;

  // What each file shows that it must not, with where it was seen.
  std::vector<std::string> faults;
  std::map<std::string, int> kinds;  // faults of each kind
  for (size_t i = 0; i < names.size(); ++i) {
    const FlagTriple& t = triples[tripleOf[i]];
    const std::string& ws = left[i];
    const Said& s = said[names[i]];
    const int m = modeOf[i];
    std::vector<std::string> wrong;
    if (ReadFile("check/rel/" + names[i]) != ReadFile("ws/rel/" + names[i]))
      wrong.push_back("depot: it holds\n" + Shown(ReadFile("check/rel/" + names[i])));
    // The action the mode takes from the tally.
    std::string want;
    if (m == 2) {
      want = "copy from";
    } else if (m == 3) {
      want = "ignored";
    } else if (s.conflicting < 0) {
      wrong.push_back("tally: none");
    } else if (s.conflicting > 0) {
      want = m == 4 ? "edit from" : "";
    } else if (s.yours == 0) {
      want = "copy from";
    } else if (s.theirs == 0) {
      want = "ignored";
    } else {
      want = m == 1 ? "" : "merge from";
    }
    if (s.how != want) wrong.push_back("tally: its action is '" + want + "'");
    if (s.how == "copy from" && ws != t.theirs) wrong.push_back("copy: not theirs");
    if ((s.how == "ignored" || s.how.empty()) && ws != t.yours) wrong.push_back("yours: changed");
    if (s.how == "merge from" || s.how == "edit from") {
      // Every line one input's line with its line end (a last line
      // without one only as some input's last line); in an edited file
      // also markers, and the line end a marker puts after such a line.
      std::set<std::string> known;
      for (const std::string* in : {&t.base, &t.theirs, &t.yours})
        for (const std::string& l : LinesOf(*in)) known.insert(l);
      const bool edit = s.how == "edit from";
      for (const std::string& l : LinesOf(ws)) {
        const bool marker = edit && (l.compare(0, 4, ">>>>") == 0 || l.compare(0, 4, "====") == 0 ||
                                     l.compare(0, 4, "<<<<") == 0);
        const bool ended = edit && l.back() == '\n' && known.count(l.substr(0, l.size() - 1));
        if (!marker && !ended && !known.count(l)) wrong.push_back("line: no input's " + Shown(l));
      }
    }
    if (wrong.empty()) continue;
    std::ostringstream where;
    where << names[i] << " (seed " << seed << ", resolve " << kModes[m] << " " << kFlags[flagOf[i]]
          << ")\nbase\n" << Shown(t.base) << "theirs\n" << Shown(t.theirs) << "yours\n" << Shown(t.yours)
          << "left\n" << Shown(ws) << "said " << s.yours << " yours + " << s.theirs << " theirs + "
          << s.both << " both + " << s.conflicting << " conflicting, how '" << s.how << "'";
    for (const std::string& w : wrong) {
      where << "\n  " << w;
      ++kinds[w.substr(0, w.find(':'))];
    }
    faults.push_back(where.str());
  }
  std::string shown;
  for (const auto& k : kinds) shown += k.first + " " + std::to_string(k.second) + ", ";
  shown += "\n";
  for (size_t i = 0; i < faults.size() && i < 8; ++i) shown += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << names.size() << " files:\n" << shown;
}

}  // namespace
