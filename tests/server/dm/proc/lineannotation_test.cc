/*
 * Feeds small in-memory revisions to a LineAnnotation and checks which revisions or changes each
 * line is held to span. Texts keeps the revision bytes alive, AddRevision takes them in ascending
 * order, and Nodes flattens the result to strings that can be compared whole. The same annotation
 * is then read back as a single revision through FileMultiMerge, and two annotations are linked in
 * an AnnotationSet so that integrated lines take their source's change.
 */
#include "server/dm/proc/lineannotation.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/filestrptr.h"

namespace {

// Revision texts outlive the files that read them.
class Texts {
 public:
  FileSys* File(const std::string& text) {
    store.emplace_back();
    store.back().Set(text.c_str(), static_cast<int>(text.size()));
    return new FileStrPtr(&store.back());
  }

 private:
  // Each FileStrPtr holds the address of its StrBuf, so the container may not move elements as it
  // grows. A deque keeps them in place on emplace_back; a vector would leave earlier files
  // dangling.
  std::deque<StrBuf> store;
};

// Every node as "lower-upper text" (text without its newline).
std::vector<std::string> Nodes(LineAnnotation& a, int byChange) {
  std::vector<std::string> out;
  // Lets one annotation be listed more than once, as the tests do to compare changes with
  // revisions.
  a.Rewind();
  int lower, upper;
  StrRef text;
  while (a.NextLine(&lower, &upper, &text, byChange)) {
    std::string t(text.Text(), static_cast<size_t>(text.Length()));
    // Drops one newline at most, so "b" and "b\n" print alike though they are separate nodes, as
    // in the last case of the first test.
    if (!t.empty() && t.back() == '\n') t.pop_back();
    out.push_back(std::to_string(lower) + "-" + std::to_string(upper) + " " + t);
  }
  return out;
}

std::string Read(FileSys& f) {
  Error e;
  f.Open(OpenRead, &e);
  std::string out;
  // Smaller than the files read, so a read has to stop and resume inside the text: "a\nx\nb\n"
  // arrives as "a\nx" and "\nb\n".
  char buf[3];
  int n;
  while ((n = f.Read(buf, sizeof buf, &e)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A node has one unbroken range, so a line that returns gets a second node. A pure insertion
// stands right after the live line before it, ahead of dead nodes ("5-5 x" before "1-2 x"), while
// a replacement follows the line it replaced ("1-1 b" before "2-3 B").
TEST(LineAnnotation, EachLineKeepsTheRevisionsThatHoldIt) {
  struct Case {
    const char* name;
    std::vector<std::string> revisions;
    std::vector<std::string> nodes;
  } cases[] = {
      {"deleted in 3, added again in 5",
       {"a\nx\nb\n", "a\nx\nb\n", "a\nb\n", "a\nb\n", "a\nx\nb\n"},
       {"1-5 a", "5-5 x", "1-2 x", "1-5 b"}},
      {"added at both ends",
       {"m\n", "s\nm\n", "s\nm\ne\n"},
       {"2-3 s", "1-3 m", "3-3 e"}},
      {"changed in the middle",
       {"a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\nd\n"},
       {"1-3 a", "1-1 b", "2-3 B", "1-3 c", "3-3 d"}},
      {"emptied and refilled", {"a\n", "", "a\n"}, {"3-3 a", "1-1 a"}},
      {"last line without a newline", {"a\nb", "a\nb\n"}, {"1-2 a", "1-1 b", "2-2 b"}},
  };
  for (auto& c : cases) {
    Texts texts;
    LineAnnotation a(nullptr);
    Error e;
    for (size_t i = 0; i < c.revisions.size(); ++i)
      a.AddRevision(texts.File(c.revisions[i]), static_cast<int>(i) + 1, 0, &e);
    ASSERT_FALSE(e.Test()) << c.name;
    EXPECT_EQ(Nodes(a, 0), c.nodes) << c.name;
  }
}

TEST(LineAnnotation, ChangesBoundTheLinesWhenAsked) {
  Texts texts;
  LineAnnotation a(nullptr);
  Error e;
  a.AddRevision(texts.File("a\nb\n"), 1, 10, &e);
  a.AddRevision(texts.File("a\n"), 2, 14, &e);
  a.AddRevision(texts.File("a\nc\n"), 3, 20, &e);
  // The upper bound is the change of the last revision holding the line, not the one that deleted
  // it: b goes in change 14 yet ends at 10.
  EXPECT_EQ(Nodes(a, 1), (std::vector<std::string>{"10-20 a", "20-20 c", "10-10 b"}));
  EXPECT_EQ(Nodes(a, 0), (std::vector<std::string>{"1-3 a", "3-3 c", "1-1 b"}));
}

TEST(LineAnnotation, WhitespaceFlagsDecideWhatIsTheSameLine) {
  Texts texts;
  StrRef ignoreAmount("b");
  LineAnnotation a(&ignoreAmount);
  Error e;
  a.AddRevision(texts.File("x  y\n"), 1, 0, &e);
  a.AddRevision(texts.File("x y\n"), 2, 0, &e);
  // The lines match under the flag, so the range grows to 2 and the node keeps the first
  // revision's spacing.
  EXPECT_EQ(Nodes(a, 0), (std::vector<std::string>{"1-2 x  y"}));
}

TEST(LineAnnotation, LongLinesKeepTheirFirstBytes) {
  Texts texts;
  LineAnnotation a(nullptr);
  Error e;
  a.AddRevision(texts.File(std::string(12000, 'q') + "\nz\n"), 1, 0, &e);
  AnnotatedLine* l = a.First();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->text.Length(), AnnotatedLine::kMaxText);
  // The cut-off rest of the long line must not become a node of its own.
  EXPECT_EQ(std::string(l->next->text.Text()), "z\n");
}

TEST(FileMultiMerge, ReadsOneRevisionBack) {
  Texts texts;
  LineAnnotation a(nullptr);
  Error e;
  const std::vector<std::string> revs = {"a\nx\nb\n", "a\nb\n", "a\nb\nc\n"};
  // Numbering starts at 2, which leaves revision 1 as one that precedes all text; it must read as
  // empty below.
  for (size_t i = 0; i < revs.size(); ++i)
    a.AddRevision(texts.File(revs[i]), static_cast<int>(i) + 2, 0, &e);
  for (size_t i = 0; i < revs.size(); ++i) {
    FileMultiMerge f(&a, static_cast<int>(i) + 2);
    EXPECT_EQ(f.GetSize(), static_cast<long long>(revs[i].size()));
    EXPECT_EQ(Read(f), revs[i]);
    // Back to the second line, as the diff engine does.
    f.Seek(2, &e);
    // Offset 2 is the start of the second line in all three revisions, since each begins with
    // "a\n".
    EXPECT_EQ(f.Tell(), 2);
    char b[8] = {};
    EXPECT_EQ(f.Read(b, 2, &e), 2);
    EXPECT_EQ(std::string(b), revs[i].substr(2, 2));
  }
  FileMultiMerge before(&a, 1);
  EXPECT_EQ(before.GetSize(), 0);
  EXPECT_EQ(Read(before), "");
  FileMultiMerge w(&a, 2);
  Error we;
  w.Open(OpenWrite, &we);
  StrBuf msg;
  we.Fmt(msg);
  EXPECT_STREQ(msg.Text(), "can't write to a FileMultiMerge!");
}

TEST(AnnotationSet, IntegratedLinesAreCreditedToTheirSource) {
  Texts texts;
  AnnotationSet set(nullptr);
  // The source: "s1" came in at revision 1 (change 1), "s2" at 2 (change 3).
  LineAnnotation* src = new LineAnnotation(nullptr);
  Error e;
  src->AddRevision(texts.File("s1\n"), 1, 1, &e);
  src->AddRevision(texts.File("s1\ns2\n"), 2, 3, &e);
  // The target got both lines in change 5 and added its own in change 6.
  LineAnnotation* dst = new LineAnnotation(nullptr);
  dst->AddRevision(texts.File("t\n"), 1, 2, &e);
  dst->AddRevision(texts.File("t\ns1\ns2\n"), 2, 5, &e);
  dst->AddRevision(texts.File("t\ns1\ns2\nown\n"), 3, 6, &e);
  StrRef from("//depot/src"), to("//depot/dst");
  set.Add(&from, src);
  set.Add(&to, dst);
  EXPECT_EQ(set.Find(to), dst);
  EXPECT_EQ(set.Find(StrRef("//depot/none")), nullptr);

  // Only lines of the source from revision 2 on are credited.
  set.Credit(from, 2, 2, to, 2, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(Nodes(*dst, 1), (std::vector<std::string>{"2-6 t", "5-6 s1", "3-6 s2", "6-6 own"}));
  dst->Rewind();
  int lower, upper;
  StrRef text;
  std::vector<std::string> names;
  while (AnnotatedLine* l = dst->NextLine(&lower, &upper, &text, 1)) {
    // A line without a credit is its own origin, so the name falls back to the file that holds it.
    const StrPtr* n = set.NameOf(l->credit ? l->credit : l);
    names.push_back(n ? n->Text() : "?");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"//depot/dst", "//depot/dst", "//depot/src",
                                             "//depot/dst"}));

  // The whole range credits the first line too.
  set.Credit(from, 1, 2, to, 2, &e);
  // Credit moves only the lower bound: s1 drops from 5 to its source change 1, the upper stays 6,
  // and s2 keeps the 3 it already had.
  EXPECT_EQ(Nodes(*dst, 1), (std::vector<std::string>{"2-6 t", "1-6 s1", "3-6 s2", "6-6 own"}));
}

}  // namespace
