/*
 * Runs StrBufDict, StrPtrDict and BufferDict through shared tests and then checks where they
 * differ. The shared tests create a dictionary by name from the test parameter and read it back
 * through Enumerate, which shows order and duplicates, or Get, which shows what a lookup finds.
 * StrPtrDict refers to the caller's bytes, so it is left out of the tests whose setters build
 * temporaries. The closing tests cover loading and saving through a FILE and the report for a
 * missing variable.
 */
#include "support/strdict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs Enumerate(StrDict& d) {
  Pairs out;
  StrRef var, val;
  // Indexes run from 0 without gaps, so the first failed GetVar marks the end.
  for (int i = 0; d.GetVar(i, var, val); ++i)
    out.emplace_back(std::string(var.Text(), var.Length()), std::string(val.Text(), val.Length()));
  return out;
}

std::string Get(StrDict& d, const char* name) {
  StrPtr* v = d.GetVar(name);
  // Absent gets its own marker, since an empty string is a legal value.
  return v ? std::string(v->Text(), v->Length()) : std::string("<absent>");
}

// The behaviour shared by the three dictionaries.
class AnyDict : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string kind = GetParam();
    if (kind == "StrBufDict") dict.reset(new StrBufDict);
    else if (kind == "StrPtrDict") dict.reset(new StrPtrDict);
    else dict.reset(new BufferDict);
  }
  std::unique_ptr<StrDict> dict;
};

// Setters that build a name or value in a temporary are for the copying
// dictionaries only: a StrPtrDict would keep a pointer to the temporary.
class CopyingDict : public AnyDict {};
INSTANTIATE_TEST_SUITE_P(Kinds, CopyingDict, ::testing::Values("StrBufDict", "BufferDict"));

TEST_P(AnyDict, SecondSetAddsAndLookupReturnsOldest) {
  dict->SetVar("a", "1");
  dict->SetVar("a", "2");
  EXPECT_EQ(Get(*dict, "a"), "1");
  EXPECT_EQ(Enumerate(*dict), (Pairs{{"a", "1"}, {"a", "2"}}));
  EXPECT_EQ(Get(*dict, "b"), "<absent>");
}

TEST_P(CopyingDict, ConvenienceSetters) {
  StrRef value("v");
  dict->SetVar("empty");
  dict->SetVar("n", -42);
  // A null value adds no entry. The casts pick the overload, since a bare nullptr would fit both.
  dict->SetVar("skip", static_cast<const char*>(nullptr));
  dict->SetVar("skip", static_cast<const StrPtr*>(nullptr));
  dict->SetVar("code", 12, value);
  dict->SetVar(StrRef("depotFile"), 1, value);
  // Two numbers are joined by a comma, giving depotFile3,4, so swapping them names a different
  // variable.
  dict->SetVar("depotFile", 3, 4, value);
  EXPECT_EQ(Get(*dict, "empty"), "");
  EXPECT_EQ(Get(*dict, "n"), "-42");
  EXPECT_EQ(Get(*dict, "skip"), "<absent>");
  ASSERT_NE(dict->GetVar(StrRef("code"), 12), nullptr);
  EXPECT_NE(dict->GetVar("code12"), nullptr);
  EXPECT_NE(dict->GetVar("depotFile1"), nullptr);
  EXPECT_NE(dict->GetVar("depotFile3,4"), nullptr);
  EXPECT_NE(dict->GetVar(StrRef("depotFile"), 3, 4), nullptr);
  EXPECT_EQ(dict->GetVar(StrRef("depotFile"), 4, 3), nullptr);
}

TEST_P(CopyingDict, SetVarVSplitsAtFirstEquals) {
  const struct {
    const char* arg;
    const char* name;
    const char* value;
  } cases[] = {
      {"plain", "plain", ""},
      {"x=", "x", ""},
      {"=v", "", "v"},
      {"k=a=b", "k", "a=b"},
  };
  for (auto& c : cases) {
    // Setting adds rather than replaces, so the previous case's entry has to go before an exact
    // comparison.
    dict->Clear();
    dict->SetVarV(c.arg);
    EXPECT_EQ(Enumerate(*dict), (Pairs{{c.name, c.value}})) << c.arg;
  }
}

TEST_P(AnyDict, SetArgvAddsUnnamedValues) {
  char a0[] = "x", a1[] = "y";
  char* argv[] = {a0, a1};
  dict->SetArgv(2, argv);
  EXPECT_EQ(Enumerate(*dict), (Pairs{{"", "x"}, {"", "y"}}));
}

TEST_P(AnyDict, ReplaceVarOfTheNewestEntry) {
  dict->SetVar("x", "0");
  dict->SetVar("a", "1");
  // The variable is the newest here, so the three kinds agree: StrBufDict moves an older entry to
  // the end, and BufferDict removes only its newest. The null that follows leaves 3 in place.
  dict->ReplaceVar("a", "3");
  dict->ReplaceVar("a", nullptr);
  EXPECT_EQ(Enumerate(*dict), (Pairs{{"x", "0"}, {"a", "3"}}));
}

TEST_P(AnyDict, CopyVarsClearsFirstAndKeepsOrder) {
  StrBufDict src;
  src.SetVar("one", "1");
  src.SetVar("two", "2");
  dict->SetVar("old", "x");
  dict->CopyVars(src);
  EXPECT_EQ(Enumerate(*dict), (Pairs{{"one", "1"}, {"two", "2"}}));
  // Clearing first would empty the source here, so copying onto itself has to leave the entries
  // alone.
  dict->CopyVars(*dict);
  EXPECT_EQ(Enumerate(*dict), (Pairs{{"one", "1"}, {"two", "2"}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnyDict, ::testing::Values("StrBufDict", "StrPtrDict", "BufferDict"));


TEST(StrBufDict, RemoveMovesTheLastEntryIntoTheHole) {
  StrBufDict d;
  d.SetVar("a", "1");
  d.SetVar("b", "2");
  d.SetVar("c", "3");
  d.RemoveVar("a");
  d.RemoveVar("absent");
  // Entry c moves from index 2 to index 0, so removal does not keep insertion order.
  EXPECT_EQ(Enumerate(d), (Pairs{{"c", "3"}, {"b", "2"}}));
}

TEST(StrBufDict, ReplaceVarMovesTheEntryToTheEnd) {
  StrBufDict d;
  d.SetVar("a", "1");
  d.SetVar("b", "2");
  d.SetVar("c", "3");
  d.ReplaceVar("a", "9");
  // The result is that of a removal followed by an addition: c fills slot 0, then a goes in at the
  // end with 9.
  EXPECT_EQ(Enumerate(d), (Pairs{{"c", "3"}, {"b", "2"}, {"a", "9"}}));
}

TEST(StrBufDict, ClearReusesEntryObjects) {
  StrBufDict d;
  d.SetVar("name", "a fairly long value that owns memory");
  const char* before = d.GetVar("name")->Text();
  d.Clear();
  EXPECT_EQ(d.GetVar("name"), nullptr);
  d.SetVar("other", "short");
  // Equal addresses show that the cleared entry's buffer is used again; the new value fits in it
  // without growing.
  EXPECT_EQ(d.GetVar("other")->Text(), before);
}

TEST(StrBufDict, OwnsCopiesAndCopiesAnyDictionary) {
  StrBufDict d;
  {
    std::string name = "k", value = "v";
    d.SetVar(StrRef(name.c_str()), StrRef(value.c_str()));
    // Changing the originals, which then go out of scope, would show through if d held pointers.
    name[0] = 'x';
    value[0] = 'y';
  }
  EXPECT_EQ(Get(d, "k"), "v");

  BufferDict b;
  b.SetVar("p", "q");
  StrBufDict fromOther(b);
  EXPECT_EQ(Enumerate(fromOther), (Pairs{{"p", "q"}}));

  StrBufDict copy(d);
  d.ReplaceVar("k", "changed");
  EXPECT_EQ(Get(copy, "k"), "v");
  copy = d;
  EXPECT_EQ(Get(copy, "k"), "changed");
}

TEST(StrBufDict, GetVarNMatchesAPrefix) {
  StrBufDict d;
  d.SetVar("depotFile", "x");
  d.SetVar("clientFile", "y");
  EXPECT_EQ(d.GetVarN(StrRef("client"))->Text(), std::string("y"));
  EXPECT_EQ(d.GetVarN(StrRef("clientFileX")), nullptr);
}

TEST(StrPtrDict, HoldsTheCallersBytes) {
  char name[] = "k";
  char value[] = "v1";
  StrPtrDict d;
  d.SetVar(StrRef(name), StrRef(value));
  value[1] = '2';
  EXPECT_EQ(Get(d, "k"), "v2");
  // The same address comes back, so value has to outlive the dictionary.
  EXPECT_EQ(d.GetVar("k")->Text(), value);
}

TEST(BufferDict, HoldsAtMostTwentyVariables) {
  BufferDict d;
  // With 20 slots filled, later variables overwrite the last one: slot 19 holds v19, then v20, and
  // ends with v24.
  for (int i = 0; i < 25; ++i) d.SetVar(StrVarName("v", i), StrVarName("x", i));
  Pairs got = Enumerate(d);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[18], (std::pair<std::string, std::string>{"v18", "x18"}));
  EXPECT_EQ(got[19], (std::pair<std::string, std::string>{"v24", "x24"}));
  EXPECT_EQ(Get(d, "v19"), "<absent>");
}

TEST(BufferDict, RemovesOnlyTheNewestEntry) {
  BufferDict d;
  d.SetVar("a", "1");
  d.SetVar("b", "2");
  d.RemoveVar("a");
  EXPECT_EQ(d.Count(), 2);
  d.RemoveVar("b");
  EXPECT_EQ(Enumerate(d), (Pairs{{"a", "1"}}));
}

TEST(BufferDict, MatchesEmbeddedNulsAndLengths) {
  BufferDict d;
  // Lengths count, not NULs: a strcmp would take a\0b, a\0c and a for the same name.
  d.SetVar(StrRef("a\0b", 3), StrRef("1"));
  d.SetVar(StrRef("a"), StrRef("2"));
  EXPECT_EQ(d.GetVar(StrRef("a\0b", 3))->Text(), std::string("1"));
  EXPECT_EQ(d.GetVar(StrRef("a\0c", 3)), nullptr);
  EXPECT_EQ(Get(d, "a"), "2");
}

TEST(BufferDict, SetFromItsOwnValueSurvivesGrowth) {
  BufferDict d;
  d.SetVar("a", std::string(100, 'x').c_str());
  for (int i = 0; i < 15; ++i) {
    // The bytes v refers to lie in the dictionary's own storage, which may move as the 100-byte
    // copies are added, so the value must be carried over before the old bytes go.
    StrPtr* v = d.GetVar("a");
    d.SetVar(StrVarName("copy", i), *v);
  }
  EXPECT_EQ(Get(d, "copy14"), std::string(100, 'x'));
}

TEST(BufferDict, CopyIsIndependent) {
  BufferDict d;
  d.SetVar("a", "1");
  BufferDict c(d);
  d.SetVar("b", "2");
  d.Clear();
  EXPECT_EQ(Enumerate(c), (Pairs{{"a", "1"}}));
  c = c;
  EXPECT_EQ(Get(c, "a"), "1");
}

TEST(StrVarName, BuildsNumberedNamesAndNeverOverruns) {
  StrVarName one(StrRef("code"), 12);
  StrVarName two(StrRef("code"), 3, 4);
  StrVarName neg("x", -1);
  EXPECT_STREQ(one.Text(), "code12");
  EXPECT_STREQ(two.Text(), "code3,4");
  EXPECT_STREQ(neg.Text(), "x-1");
  EXPECT_EQ(two.Length(), 7);

  std::string longName(200, 'n');
  StrVarName cut(StrRef(longName.c_str()), 123, 45);
  EXPECT_EQ(cut.Length(), StrVarName::kSize - 1);
  // The name gives way, not the numbers: 200 n's are cut so that 123,45 and the NUL still fit in
  // kSize.
  EXPECT_EQ(std::string(cut.Text()).substr(cut.Length() - 6), "123,45");
}

// A temporary file that removes itself.
class TempFile {
 public:
  explicit TempFile(const std::string& content) : f_(std::tmpfile()) {
    std::fwrite(content.data(), 1, content.size(), f_);
    // Writing left the position at the end, and a switch from writing to reading needs a
    // reposition.
    std::rewind(f_);
  }
  ~TempFile() { std::fclose(f_); }
  FILE* get() { return f_; }

 private:
  FILE* f_;
};

TEST(StrDictFile, LoadSkipsCommentsAndLinesWithoutEquals) {
  TempFile f("a=1\n#c=2\nnoequals\n\n   b=x=y\n\tc=\n");
  StrBufDict d;
  // Leading blanks and tabs are dropped, and the empty line in the middle is skipped.
  EXPECT_EQ(d.Load(f.get()), 1);
  EXPECT_EQ(Enumerate(d), (Pairs{{"a", "1"}, {"b", "x=y"}, {"c", ""}}));
}

TEST(StrDictFile, LoadStopsAtALeadingEmptyLine) {
  TempFile f("\na=1\n");
  StrBufDict d;
  // Here the empty line comes first and ends the load, unlike one further down.
  d.Load(f.get());
  EXPECT_EQ(d.Count(), 0);
}

TEST(StrDictFile, LoadSplitsLongLines) {
  // The k= and 4094 v's make 4096 bytes, one full piece; what follows is taken as a new line and
  // so as variable k2.
  std::string line = "k=" + std::string(4094, 'v') + "k2=w\n";
  TempFile f(line);
  StrBufDict d;
  d.Load(f.get());
  EXPECT_EQ(Get(d, "k"), std::string(4094, 'v'));
  EXPECT_EQ(Get(d, "k2"), "w");
}

TEST(StrDictFile, SaveThenLoadRoundTrips) {
  StrBufDict d;
  d.SetVar("a", "1");
  d.SetVar("b", "two words");
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(d.Save(f), 1);
  std::rewind(f);
  char text[64] = {0};
  size_t n = std::fread(text, 1, sizeof(text) - 1, f);
  EXPECT_EQ(std::string(text, n), "a=1\nb=two words\n");
  std::rewind(f);
  StrBufDict back;
  back.Load(f);
  std::fclose(f);
  EXPECT_EQ(Enumerate(back), Enumerate(d));
}

}  // namespace

namespace {

TEST(StrDictError, MissingVariableSetsNoParm) {
  StrBufDict d;
  d.SetVar("present", "x");
  Error e;
  EXPECT_NE(d.GetVar("present", &e), nullptr);
  EXPECT_TRUE(e.IsEmpty());

  EXPECT_EQ(d.GetVar("clientFile", &e), nullptr);
  EXPECT_TRUE(e.IsFatal());
  EXPECT_TRUE(e.CheckId(MsgSupp::NoParm));
  StrBuf text;
  e.Fmt(text);
  EXPECT_STREQ(text.Text(), "Required parameter 'clientFile' not set!");
}

// A dictionary may report a missing variable its own way.
class OwnWording : public StrBufDict {
 public:
  // Leaves the Error untouched, so the caller learns of the miss through missed and the null
  // result.
  void VSetError(const StrPtr& var, Error*) override { missed.Set(var); }
  StrBuf missed;
};

TEST(StrDictError, SubclassOverridesTheReport) {
  OwnWording d;
  Error e;
  EXPECT_EQ(d.GetVar(StrRef("x"), &e), nullptr);
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_STREQ(d.missed.Text(), "x");
}

}  // namespace
