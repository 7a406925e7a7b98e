#include "support/diff.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/md5.h"
#include "support/strbuf.h"
#include "support/tunable.h"
#include "tests/support/memfile.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string Drain(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The output of diffing a against b with the option letters.
std::string RunDiff(const std::string& a, const std::string& b, const char* opts) {
  MemFile fa(a), fb(b);
  DiffFlags flags;
  flags.Init(opts);
  FILE* out = std::tmpfile();
  Diff d;
  d.SetOutput(out);
  Error e;
  d.SetInput(&fa, &fb, flags, &e);
  EXPECT_FALSE(e.Test());
  d.DiffWithFlags(flags);
  return Drain(out);
}

std::string Lines(int from, int to, const char* tag = "") {
  std::string s;
  for (int i = from; i <= to; ++i) s += tag + std::to_string(i) + "\n";
  return s;
}

TEST(Diff, FormsOfSmallChanges) {
  struct Case {
    std::string a, b;
    const char* opts;
    std::string out;
  } cases[] = {
      {"1\n2\n3\n4\n5\n6\n", "1\n2\nx\ny\n6\n", "", "3,5c3,4\n< 3\n< 4\n< 5\n---\n> x\n> y\n"},
      {Lines(1, 9), Lines(1, 6) + "9\n", "", "7,8d6\n< 7\n< 8\n"},
      {Lines(1, 8), Lines(1, 10), "", "8a9,10\n> 9\n> 10\n"},
      {"1\n2\n3\n4\n5\n6\n", "1\n2\nx\ny\n6\n", "n", "d3 3\na5 2\nx\ny\n"},
      {"a\nb\nc\n", "", "u", "@@ -1,3 +1,0 @@\n-a\n-b\n-c\n"},
      {"", "a\n", "u", "@@ -1,0 +1,1 @@\n+a\n"},
      {"a\nb", "a\nb\nc\n", "u", "@@ -1,2 +1,3 @@\n a\n-b\n\\ No newline at end of file\n+b\n+c\n"},
      // The normal form is not for patch: a last line without its newline
      // runs on into what follows.
      {"a\nb", "a\nc\n", "", "2c2\n< b---\n> c\n"},
      {"a\nb\n", "a\nX\n", "c",
       "***************\n*** 1,2 ****\n  a\n! b\n--- 1,2 ----\n  a\n! X\n"},
      {"a\nb\n", "a\nb\nc\n", "c", "***************\n*** 1,2 ****\n--- 1,3 ----\n  a\n  b\n+ c\n"},
      {"a\nb\nc\n", "a\nc\n", "c", "***************\n*** 1,3 ****\n  a\n- b\n  c\n--- 1,2 ----\n"},
      {"a b\n", "a  b\n", "ub", ""},
      {"a b\n", "a  b\n", "u", "@@ -1,1 +1,1 @@\n-a b\n+a  b\n"},
      {"x <b> & y\nz\n", "x <i> & y\nz\n", "h",
       "x <font color=red>&lt;b&gt; </font><font color=blue>&lt;i&gt; </font>"},
      {"1\n2\n", "0\n1\n", "s",
       "add 1 chunks 1 lines\ndeleted 1 chunks 1 lines\nchanged 0 chunks 0 / 0 lines\n"},
      {"1\n2\n3\n", "1\nx\ny\n3\n4\n", "s",
       "add 1 chunks 1 lines\ndeleted 0 chunks 0 lines\nchanged 1 chunks 1 / 2 lines\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(RunDiff(c.a, c.b, c.opts), c.out) << c.opts << "\n" << c.a << "--\n" << c.b;
}

TEST(Diff, EqualFilesPrintNothing) {
  std::string t = "one\ntwo\nthree\n";
  for (const char* opts : {"", "c", "u", "n", "h"}) EXPECT_EQ(RunDiff(t, t, opts), "") << opts;
  EXPECT_EQ(RunDiff(t, t, "s"), "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 0 chunks 0 / 0 lines\n");
}

int Hunks(const std::string& out) {
  int n = 0;
  for (size_t p = 0; (p = out.find("@@ -", p)) != std::string::npos; ++p) ++n;
  return n;
}

TEST(Diff, ContextDecidesWhereHunksSplit) {
  struct Case {
    const char* opts;
    int c;
  } cases[] = {{"u", 3}, {"u0", 3}, {"u1", 1}, {"u5", 5}};
  for (const Case& k : cases) {
    for (int gap : {2 * k.c, 2 * k.c + 1}) {
      std::string a = "x\n" + Lines(1, gap) + "y\n", b = "X\n" + Lines(1, gap) + "Y\n";
      std::string out = RunDiff(a, b, k.opts);
      EXPECT_EQ(Hunks(out), gap == 2 * k.c ? 1 : 2) << k.opts << " gap " << gap << "\n" << out;
    }
    std::string out = RunDiff(Lines(1, 20), Lines(1, 9) + "ten\n" + Lines(11, 20), k.opts);
    int first = 10 - k.c;
    EXPECT_EQ(out.substr(0, out.find('\n')), "@@ -" + std::to_string(first) + "," + std::to_string(2 * k.c + 1) +
                                                 " +" + std::to_string(first) + "," + std::to_string(2 * k.c + 1) +
                                                 " @@")
        << k.opts;
  }
}

TEST(Diff, RcsCountsItsCommands) {
  MemFile fa("1\n2\n3\n"), fb("0\n1\n3\n4\n");
  DiffFlags flags;
  flags.Init("n");
  FILE* out = std::tmpfile();
  Diff d;
  d.SetOutput(out);
  Error e;
  d.SetInput(&fa, &fb, flags, &e);
  d.DiffRcs();
  EXPECT_EQ(Drain(out), "a0 1\n0\nd2 1\na3 1\n4\n");
  EXPECT_EQ(d.GetEditCount(), 3);
}

TEST(Diff, DeletedFileIsOneHunk) {
  std::string longLine(10000, 'L');
  MemFile f("a\n" + longLine + "\nc");
  Error e;
  f.Open(OpenRead, &e);
  FILE* out = std::tmpfile();
  Diff d;
  d.SetOutput(out);
  d.DiffUnifiedDeleteFile(&f, &e);
  EXPECT_EQ(Drain(out), "@@ -1,3 +1,0 @@\n-a\n-" + longLine + "\n-c\n");
  EXPECT_FALSE(e.Test());
}

TEST(Diff, OutputFileErrors) {
  Error e;
  Diff d;
  d.SetOutput("/nonexistent-dir/x/out", &e);
  EXPECT_TRUE(e.Test());

  MemFile fa(Lines(1, 3000)), fb(Lines(1, 3000, "b"));  // outlive the Diff that reads them
  Error w;
  Diff full;
  full.SetOutput("/dev/full", &w);
  ASSERT_FALSE(w.Test());
  DiffFlags flags;
  full.SetInput(&fa, &fb, flags, &w);
  full.DiffNorm();
  full.CloseOutput(&w);
  EXPECT_TRUE(w.Test());
}

TEST(Diff, AnOutputItOpenedIsClosedWhenAnotherReplacesIt) {
  ScratchDir dir;
  // Each output opened here is let go by the next: nothing stays open
  // (the leak check at exit sees every stream).
  Diff d;
  Error e;
  d.SetOutput((dir / "one").c_str(), &e);
  d.SetOutput((dir / "two").c_str(), &e);
  FILE* out = std::tmpfile();
  d.SetOutput(out);
  ASSERT_FALSE(e.Test());
  std::fclose(out);
}

TEST(Diff, AReservedTemporaryIsWrittenThroughItsOwnDescriptor) {
  ScratchDir dir;
  const char* was = getenv("TEMP");
  std::string old = was ? was : "";
  setenv("TEMP", dir.path().c_str(), 1);
  MemFile fa("a\n"), fb("b\n");
  DiffFlags flags;
  for (bool swapped : {false, true}) {
    std::ofstream(dir / "victim") << "keep\n";
    FileSys* t = FileSys::Create(FileText);
    t->MakeGlobalTemp();
    t->isTemp = 1;
    std::string name = t->Path()->Text();
    if (swapped) {
      // Someone puts a link where the reserved file was.
      ASSERT_EQ(unlink(name.c_str()), 0);
      ASSERT_EQ(symlink((dir / "victim").c_str(), name.c_str()), 0);
    }
    Diff d;
    Error e;
    d.SetOutput(t, &e);
    EXPECT_EQ(e.Test(), swapped);
    if (!swapped) {
      d.SetInput(&fa, &fb, flags, &e);
      d.DiffNorm();
      d.CloseOutput(&e);
      EXPECT_FALSE(e.Test());
      std::ifstream in(name);
      std::stringstream s;
      s << in.rdbuf();
      EXPECT_EQ(s.str(), "1c1\n< a\n---\n> b\n");
    }
    std::ifstream victim(dir / "victim");
    std::stringstream v;
    v << victim.rdbuf();
    EXPECT_EQ(v.str(), "keep\n") << swapped;
    delete t;
    unlink(name.c_str());
  }
  if (was) setenv("TEMP", old.c_str(), 1);
  else unsetenv("TEMP");
}

TEST(Diff, UnreadableInputLeavesAnError) {
  MemFile fa("a\n"), fb("b\n");
  fb.failOpen = true;
  DiffFlags flags;
  Diff d;
  FILE* out = std::tmpfile();
  d.SetOutput(out);
  Error e;
  d.SetInput(&fa, &fb, flags, &e);
  EXPECT_TRUE(e.Test());
  d.DiffUnified();  // no analysis: prints nothing
  EXPECT_EQ(Drain(out), "");
}

// Our diff of a and b in the form opts, fed to the patch program over a:
// what is wrong with the file it rebuilt, or empty.
std::string PatchFails(const ScratchDir& dir, const std::string& a, const std::string& b, const char* opts) {
  const bool unified = opts[0] == 'u';
  std::ofstream(dir / "a", std::ios::binary) << a;
  std::string d = RunDiff(a, b, opts);
  std::ofstream(dir / "d", std::ios::binary) << d;
  std::string cmd = "/usr/bin/patch -s -f " + std::string(unified ? "-u" : "-c") + " -o " + (dir / "out") + " " +
                    (dir / "a") + " < " + (dir / "d") + " > /dev/null 2>&1";
  std::remove((dir / "out").c_str());
  int rc = d.empty() ? 0 : std::system(cmd.c_str());
  std::ifstream got(dir / "out", std::ios::binary);
  std::string result((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  if (d.empty()) result = a;  // patch writes nothing for an empty patch
  if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) return "patch refused it\n" + d;
  if (result != b) return "patch made \"" + result + "\"\n" + d;
  return "";
}

// Output of our diff fed to the patch program must rebuild the new file,
// whether or not either file ends with a newline.
TEST(Diff, PatchRebuildsTheNewFile) {
  ASSERT_EQ(access("/usr/bin/patch", X_OK), 0) << "scripts/install-deps installs patch";
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::mt19937 rng(11);
  auto text = [&](int n, bool lastNewline) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "l" + std::to_string(rng() % 12) + (i + 1 < n || lastNewline ? "\n" : "");
    return s;
  };
  for (int round = 0; round < 60; ++round) {
    std::string a = text(rng() % 40, true), b;
    // Edit a copy so that the files share most lines.
    std::istringstream in(a);
    for (std::string l; std::getline(in, l);) {
      int r = rng() % 10;
      if (r == 0) continue;
      if (r == 1) b += "new" + std::to_string(rng() % 5) + "\n";
      b += l + "\n";
    }
    const char* forms[] = {"u", "c", "u1", "c0", "u7"};
    const char* opts = forms[round % 5];
    if (rng() % 3 == 0 && !b.empty()) b.pop_back();
    if (rng() % 3 == 0 && !a.empty()) a.pop_back();
    EXPECT_EQ(PatchFails(dir, a, b, opts), "") << opts << "\n" << a << "--\n" << b;
  }
}

// The ends of files on purpose: the last line kept, changed, deleted, or
// followed by a new one, a change near the start with the end in the
// context or not, everything replaced, an empty file; each with or without
// the LF of the last line on either side, in unified and context form
// with no, one and three lines of context.
TEST(Diff, PatchRebuildsFilesWhoseLastLineHasNoNewline) {
  ASSERT_EQ(access("/usr/bin/patch", X_OK), 0) << "scripts/install-deps installs patch";
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  auto lines = [](const std::vector<std::string>& v, bool lf) {
    std::string s;
    for (const std::string& l : v) s += l + "\n";
    if (!lf && !s.empty()) s.pop_back();
    return s;
  };
  const std::vector<std::string> bases[] = {{}, {"x"}, {"p", "q", "r", "s"}};
  enum Tail { kSame, kLastChanged, kLastDeleted, kAppended, kFirstChanged, kAllReplaced, kEmptied, kTails };
  for (const auto& base : bases)
    for (int tail = 0; tail < kTails; ++tail) {
      std::vector<std::string> other = base;
      switch (tail) {
        case kLastChanged: if (!other.empty()) other.back() = "X"; break;
        case kLastDeleted: if (!other.empty()) other.pop_back(); break;
        case kAppended: other.push_back("N"); break;
        case kFirstChanged: if (!other.empty()) other.front() = "F"; break;
        case kAllReplaced: other = {"R1", "R2"}; break;
        case kEmptied: other.clear(); break;
        default: break;
      }
      for (int ends = 0; ends < 4; ++ends) {
        const std::string a = lines(base, ends & 1), b = lines(other, ends & 2);
        for (const char* opts : {"u", "c", "u0", "c0", "u1", "c1"})
          EXPECT_EQ(PatchFails(dir, a, b, opts), "") << opts << "\n" << a << "--\n" << b;
      }
    }
}

// Seeded random pairs of files of many sizes, likenesses and kinds of white
// space, printed in every form and through every reader: each pair's output
// must stay byte for byte what the engine printed before its search was
// rewritten for speed (the digests below were taken from that engine),
// whichever kind of vectors the search steps with.
TEST(Diff, OutputIsThatOfTheEngineBeforeItsSearchWasRewritten) {
  struct Shape {
    int lines;
    const char* bound;  // a tunable setting in force, or none
    int pairs;
    int kind;  // of likeness, below; -1 for any
  } shapes[] = {{3, nullptr, 8, -1},     {30, nullptr, 8, -1},    {300, nullptr, 8, -1},
                {2000, nullptr, 6, -1},  {2000, nullptr, 2, 0},   {2000, "diff.slimit2=40000", 6, -1},
                {6000, "diff.slimit2=300000", 3, -1}, {8000, "diff.slimit2=200000", 2, 0}};
  // Normal, context and unified with their context counts, rcs, summary,
  // html over words and over classes, and the readers that ignore line ends
  // and white space under several forms.
  const char* const kOpts[] = {"", "c", "u", "c1", "u7", "n", "s", "h", "v", "l", "ub", "cw", "nl", "sb", "w"};
  const char* const kWant[] = {
      "431BD2D2AE5353F8DF459F9148041EE0", "431BD2D2AE5353F8DF459F9148041EE0", "78B859147A0AA942711096CA034C248D",
      "431BD2D2AE5353F8DF459F9148041EE0", "95DCD168722574F076D38EA3F8BE1E7B", "431BD2D2AE5353F8DF459F9148041EE0",
      "C00A94E9E46F9409C2A71902744D25FB", "186D42EA669B4290F4810AF77F9EA946", "F217B259E7CC864B9A91A13C6426F7B5",
      "D256E0B4264F42B2B2C7D1C17B0FBCB2", "80C229A025C9F48A3246FAE7DF80C64B", "4A4C8E612FFDF3FA7E95CAE3C1CEF5C8",
      "6A6FC5682930E8A8C1F353ED5FFE68B1", "F1B6FB93B17D5FC5B5B4645B91F2B336", "7B7DCBEB9AC5FACAC19DACFDAF448EEA",
      "9618DB2B0954B4E1578C87AFFB1211F8", "9164DAFF367A57BA53C57DC6218669EA", "6804BA9F35A145946F3A6A651B249A2F",
      "A575333551672AB9B163CA602ECAE762", "110B4CE01CB59A0D43C2E62C80E97BDE", "B83E8698CE71156A2D2DFAD708BFD283",
      "B135F680406884E8DA3482E657D3E41C", "6112082768D1276DD5B78BDFEF789286", "DABC48CC8DC545C8C01E3E61C80A9869",
      "86CDDB3E8D49F2B3A7E41A37E38509C2", "0839149EE6B65C09F012E6C57BF1019C", "5AC8F27A755CEFD7139537F66DC87E82",
      "63CED72E00295D2C7EF7AFFE2683DEC0", "FB3C5836C794187365CCCC32E5CE8ECF", "3E4DE531C8542F4B5F693692A7C461DD",
      "F1BC2EABBEA41A3029175AE270991060", "D9691D34CF9307B229D2CFE5C61AE6E3", "F42AD9FB7D7E73BACB26C4BABBA84F2A",
      "1F8B0AF39768A9E5EDA21C50BE30CBA9", "61ACEDB424691C0809322123FFC83C6D", "C0D3E7FFD402B8FA6A35CCD6BE05F5EC",
      "859F9317B51901D46BD2C9E879A2322C", "ED89688FBF75BB719DE65CCE46F99B46", "E50C5D61F15799CA86EB7C6B99A9E271",
      "813113CA67BF67D49F22B85DB2233B65", "4417B3CDFFFD0BEFE8F6D10C352E2530", "F46D14CB383D716F3F0E7E47AE71F241",
      "C562C77AFB017126A181C1DDEF81EB39",  
  };
  std::mt19937 rng(1263);
  size_t pair = 0;
  std::string got;
  for (const Shape& shape : shapes) {
    if (shape.bound) qxtunable.Set(shape.bound);
    for (int n = 0; n < shape.pairs; ++n, ++pair) {
      const int vocabulary = std::vector<int>{3, 30, 1000000}[rng() % 3];
      auto line = [&]() {
        std::string l;
        for (int w = rng() % 5; w > 0; --w) {
          l += "w" + std::to_string(rng() % vocabulary);
          l += std::vector<const char*>{" ", "  ", "\t", " \t", ""}[rng() % 5];
        }
        return l + std::vector<const char*>{"\n", "\n", "\n", "\n", "\r\n", " \n", "\r"}[rng() % 7];
      };
      auto size = [&]() -> size_t {
        return shape.lines < 100 ? rng() % (shape.lines + 1) : shape.lines / 2 + rng() % (shape.lines / 2 + 1);
      };
      std::vector<std::string> a(size()), b;
      for (std::string& l : a) l = line();
      const int kind = shape.kind >= 0 ? shape.kind : rng() % 5;
      if (kind == 0) {  // unrelated
        b.resize(size());
        for (std::string& l : b) l = line();
      } else if (kind == 4) {  // the same lines moved about in blocks
        b = a;
        for (size_t i = 0; i + 1 < b.size(); i += 1 + rng() % 40) std::swap(b[i], b[rng() % b.size()]);
      } else {  // 1%, 10% or 50% of the lines edited
        const unsigned percent = std::vector<unsigned>{1, 10, 50}[kind - 1];
        for (const std::string& l : a) {
          unsigned r = rng() % 100;
          if (r >= percent) b.push_back(l);
          else if (r % 3 == 0) b.push_back(line());
          else if (r % 3 == 1) b.insert(b.end(), {l, line()});
        }
      }
      std::string ta, tb;
      for (const std::string& l : a) ta += l;
      for (const std::string& l : b) tb += l;
      if (!ta.empty() && rng() % 4 == 0) ta.pop_back();
      if (!tb.empty() && rng() % 4 == 0) tb.pop_back();
      DiffAnalyze::UseVectorKind(static_cast<int>(pair % DiffAnalyze::VectorKindCount()));
      MD5 md5;
      for (const char* opts : kOpts) {
        // Words and classes make many more units: small pairs only.
        if (shape.lines >= 2000 && (opts[0] == 'h' || opts[0] == 'v')) continue;
        std::string out = RunDiff(ta, tb, opts);
        md5.Update(opts, static_cast<int>(std::strlen(opts) + 1));
        md5.Update(out.data(), static_cast<int>(out.size()));
      }
      StrBuf digest;
      md5.Final(digest);
      got += std::string("    \"") + digest.Text() + "\",\n";
      ASSERT_LT(pair, std::size(kWant)) << "digests to record:\n" << got;
      EXPECT_STREQ(digest.Text(), kWant[pair]) << "pair " << pair << ": " << a.size() << " x " << b.size()
                                               << " lines, kind " << kind << ", vocabulary " << vocabulary;
    }
    if (shape.bound) qxtunable.Unset(std::string(shape.bound, std::strchr(shape.bound, '=')).c_str());
  }
  DiffAnalyze::UseVectorKind(DiffAnalyze::VectorKindCount() - 1);
  EXPECT_EQ(pair, std::size(kWant));
}

}  // namespace
