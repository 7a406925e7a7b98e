/*
 * Exercises PDict, a handle on a dictionary of name and value pairs that keeps their order, can
 * hold a name more than once and may be null. Set appends a pair whereas SetVar replaces, and the
 * tests for numbered lists (f0, f1, ...) and for the extra info text rest on that difference.
 * Numbered lists end at their first missing index, both when read and when cleared. Extra info is
 * free text followed by a [qxsandbox] section of key:value lines, parsed into a dictionary and
 * written back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/const.h"
#include "sandbox/pdict.h"

namespace {

using API::PDict;

// Names in the dictionary's own order.
std::vector<std::string> Names(const PDict& d) {
  // GetVar with an index returns false past the last pair, which ends the loop. Copying by length
  // into std::string makes the names independent of the dictionary.
  std::vector<std::string> names;
  StrRef var, val;
  for (int i = 0; d->GetVar(i, var, val); ++i) names.emplace_back(var.Text(), var.Length());
  return names;
}

// Fills through Set, and each value names its key, so a leftover pair is recognised by its "old"
// text.
PDict With(const std::vector<std::string>& names) {
  PDict d(PDict::NewDict);
  for (const std::string& n : names) d.Set(n.c_str(), "old " + n);
  return d;
}

// On a null handle reads give empty text, and SetVar neither stores anything nor creates a
// dictionary. Get can't tell an empty value from a missing name; Count shows that the empty one is
// stored.
TEST(PDict, EmptyReadsAndNullHandle) {
  PDict null;
  EXPECT_EQ(null.Get("a"), "");
  EXPECT_TRUE(null.IsEmpty());
  null.SetVar("a", "1");
  EXPECT_FALSE(null);

  PDict d(PDict::NewDict);
  d.Set("empty", "");
  EXPECT_EQ(d.Get("empty"), "");
  EXPECT_EQ(d.Get("missing"), "");
  EXPECT_EQ(d.Count(), 1);
}

TEST(PDict, SetVarReplacesEveryPairOfTheName) {
  PDict d = With({"a", "b", "c"});
  d.SetVar("b", "new");
  // SetVar removes the old pair and appends the new one, so b moves from the middle to the end.
  EXPECT_EQ(Names(d), std::vector<std::string>({"a", "c", "b"}));
  EXPECT_EQ(d.Get("b"), "new");

  // Set appends beside the old pair, so Get still reads the first.
  PDict twice(PDict::NewDict);
  twice.Set("a", "1").Set("a", "2");
  EXPECT_EQ(twice.Get("a"), "1");
  twice.SetVar("a", "3");
  EXPECT_EQ(twice.Get("a"), "3");
  EXPECT_EQ(twice.Count(), 1);

  // A copy shares the dictionary.
  PDict copy = twice.Copy();
  copy.SetVar("z", std::string("shared"));
  EXPECT_EQ(twice.Get("z"), "shared");
}

// With mode 1 a value is quoted only if it contains a space; a tab does not count. Mode 0 stores
// the value as given.
TEST(PDict, SetQuotesOnlyInModeOne) {
  PDict d(PDict::NewDict);
  d.Set("q", "a b", 1).Set("plain", "ab", 1).Set("tab", "a\tb", 1).Set("raw", "a b", 0);
  EXPECT_EQ(d.Get("q"), "\"a b\"");
  EXPECT_EQ(d.Get("plain"), "ab");
  EXPECT_EQ(d.Get("tab"), "a\tb");
  EXPECT_EQ(d.Get("raw"), "a b");
}

// The search goes up from index 0: with f0, f1 and f3 present the new value becomes f2, and after
// f0 to f999 it becomes f1000.
TEST(PDict, AddVarNTakesTheFirstFreeIndex) {
  PDict gap = With({"f0", "f1", "f3"});
  gap.AddVarN("f", "x");
  EXPECT_EQ(gap.Get("f2"), "x");

  PDict full(PDict::NewDict);
  for (int i = 0; i < 1000; ++i) full.Set(("f" + std::to_string(i)).c_str(), "v");
  full.AddVarN("f", "x");
  EXPECT_EQ(full.Get("f1000"), "x");
}

// SetVarList first clears the bare name and the numbered entries up to the first gap, then writes
// the new values from 0. In the second case clearing ends at the missing f1, so the old f2
// survives; likewise x3 outlives RemoveVarList because x2 is missing.
TEST(PDict, ListsEndAtTheFirstMissingIndex) {
  PDict whole = With({"f0", "f1", "f2", "f"});
  whole.SetVarList("f", {"x", "y"});
  EXPECT_EQ(Names(whole).size(), 2u);
  EXPECT_EQ(whole.Get("f0"), "x");
  EXPECT_EQ(whole.Get("f1"), "y");

  PDict gap = With({"f0", "f2", "f"});
  gap.SetVarList("f", {"x", "y"});
  EXPECT_EQ(gap.Get("f0"), "x");
  EXPECT_EQ(gap.Get("f1"), "y");
  EXPECT_EQ(gap.Get("f2"), "old f2");
  EXPECT_EQ(gap.Get("f"), "");

  PDict removed = With({"x", "x0", "x1", "x3"});
  API::Util::RemoveVarList(*removed, "x");
  EXPECT_EQ(Names(removed), std::vector<std::string>({"x3"}));
}

// The blank line before the header belongs to the format, not to the text: it is dropped on
// reading and put back on writing, which makes the round trip exact.
TEST(PDict, ExtraInfoRoundTrip) {
  const std::string text = "Fixes the build.\n\n[qxsandbox]\nKey1:12\nKey2://depot/x\n";
  PDict d = PDict::FromExtraInfo(text);
  EXPECT_EQ(Names(d), std::vector<std::string>({Const::Extra::Pre, "Key1", "Key2"}));
  EXPECT_EQ(d.Get("_ExtraInfoPre"), "Fixes the build.");
  EXPECT_EQ(d.Get("Key2"), "//depot/x");
  EXPECT_EQ(d.ToExtraInfo(), text);
}

// A line splits at its first colon and both sides are trimmed, so " Key : a:b" gives Key and
// "a:b"; a line without a colon is dropped. The header is found even in the middle of a line.
// Writing emits the header even when there are no keys, and leaves out the blank line when no text
// precedes it.
TEST(PDict, ExtraInfoReadsWhatItCan) {
  struct Case {
    std::string in;
    std::vector<std::string> names;  // after _ExtraInfoPre
    std::string pre;
    std::string written;
  } cases[] = {
      {"[qxsandbox]\n Key : a:b\r\nno colon\n:empty\n", {"Key", ""}, "",
       "[qxsandbox]\nKey:a:b\n:empty\n"},
      {"free text\n", {}, "free text", "free text\n\n[qxsandbox]\n"},
      {"[qxsandbox]", {}, "", "[qxsandbox]\n"},
      {"see [qxsandbox]\nA:1", {"A"}, "see ", "see \n\n[qxsandbox]\nA:1\n"},
      {"\n\n", {}, "\n\n", "\n\n\n\n[qxsandbox]\n"},
      // A later line of a key wins.
      {"[qxsandbox]\nA:1\nB:2\nA:3\n", {"B", "A"}, "", "[qxsandbox]\nB:2\nA:3\n"},
  };
  for (const Case& c : cases) {
    PDict d = PDict::FromExtraInfo(c.in);
    // The entry for the preceding text comes first and is present even when that text is empty.
    std::vector<std::string> names = {Const::Extra::Pre};
    names.insert(names.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(Names(d), names) << c.in;
    EXPECT_EQ(d.Get(Const::Extra::Pre.c_str()), c.pre) << c.in;
    EXPECT_EQ(d.ToExtraInfo(), c.written) << c.in;
  }
  EXPECT_EQ(PDict::FromExtraInfo("[qxsandbox]\n Key : a:b\n").Get("Key"), "a:b");
  // The given text takes the place of the stored "old", while the keys are kept.
  EXPECT_EQ(PDict::ToExtraInfoWithPre("new text\n", PDict::FromExtraInfo("old\n[qxsandbox]\nA:1")),
            "new text\n\n[qxsandbox]\nA:1\n");
  // A null handle writes nothing, not even the header.
  EXPECT_EQ(PDict().ToExtraInfo(), "");
}

}  // namespace

namespace {

// An indexed list is read up to its first missing index, whatever order
// the variables came in and whatever else shares its name's start.
TEST(PDict, IndexedListsStopAtTheFirstGap) {
  // A gap means a missing name, not an empty value: an empty View0 still counts and View1 follows
  // it. Names must match the index exactly, so View01 does not stand in for View1.
  const struct {
    std::vector<std::pair<std::string, std::string>> vars;
    std::vector<std::string> view;
  } cases[] = {
      {{}, {}},
      {{{"View0", "a"}, {"View1", "b"}, {"View2", "c"}}, {"a", "b", "c"}},
      {{{"View1", "b"}, {"View0", "a"}}, {"a", "b"}},
      {{{"View0", "a"}, {"View2", "c"}}, {"a"}},
      {{{"View1", "b"}}, {}},
      {{{"View0", "a"}, {"View01", "x"}, {"ViewX", "y"}, {"View", "z"}, {"Views1", "w"}, {"View1", "b"}},
       {"a", "b"}},
      {{{"View0", ""}, {"View1", "b"}}, {"", "b"}},
  };
  for (const auto& c : cases) {
    PDict d(PDict::NewDict);
    for (const auto& v : c.vars) d.SetVar(v.first, v.second);
    EXPECT_EQ(PDict::ListValues(d, "View"), c.view) << ::testing::PrintToString(c.vars);
  }
  EXPECT_TRUE(PDict::ListValues(PDict(), "View").empty());
  // Ten thousand lines, as a generated view may have.
  PDict big(PDict::NewDict);
  for (int i = 0; i < 10000; ++i) big.SetVar("View" + std::to_string(i), std::to_string(i));
  const std::vector<std::string> all = PDict::ListValues(big, "View");
  // ASSERT ends the test on a wrong size, since all[9999] below would otherwise read past the end.
  ASSERT_EQ(all.size(), 10000u);
  EXPECT_EQ(all[9999], "9999");
}

}  // namespace
