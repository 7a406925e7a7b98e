#include "support/transdict.h"

#include <gtest/gtest.h>

#include <string>

#include "support/charset.h"
#include "support/error.h"

namespace {

std::string Str(const StrPtr* p) { return p ? std::string(p->Text(), p->Length()) : "<null>"; }

std::string Message(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// The wrapped dictionary holds UTF-16BE; callers see UTF-8.
CharSetCvt* From16() { return CharSetCvt::FindCvt(CharSetApi::UTF_16_BE, CharSetApi::UTF_8); }

StrRef Wide(const char* p, int n) { return StrRef(p, n); }

// The wrapped dictionary is validated UTF-8 with a mark; callers see UTF-8.
CharSetCvt* FromChecked() { return CharSetCvt::FindCvt(CharSetApi::UTF_8_BOM, CharSetApi::UTF_8); }

TEST(TransDict, LooksUpConvertsAndCaches) {
  StrBufDict inner;
  inner.SetVar("key", "v\xC3\xA9");
  TransDict d(&inner, FromChecked());

  EXPECT_EQ(Str(d.GetVar("key")), "v\xC3\xA9");
  EXPECT_EQ(d.LastError(), 0);
  // Cached: a change below is not seen.
  inner.Clear();
  inner.SetVar("key", "w");
  EXPECT_EQ(Str(d.GetVar("key")), "v\xC3\xA9");
  EXPECT_EQ(d.GetVar("absent"), nullptr);
  EXPECT_EQ(d.LastError(), 0);
  Error e;
  d.GetVar("absent", &e);
  EXPECT_EQ(Message(e), "Required parameter 'absent' not set!");
}

TEST(TransDict, SetConvertsTheValueNotTheName) {
  StrBufDict inner;
  TransDict d(&inner, From16());
  d.SetVar("n", "\xE2\x82\xAC");
  EXPECT_EQ(d.LastError(), 0);
  EXPECT_FALSE(d.LastSetFailed());
  EXPECT_EQ(Str(inner.GetVar("n")), std::string("\x20\xAC", 2));
  EXPECT_EQ(Str(d.GetVar("n")), "\xE2\x82\xAC");

  // A value that cannot go into the wrapped set is not stored.
  d.SetVar("s", "\xF8\x80\x80\x80\x80");
  EXPECT_EQ(d.LastError(), CharSetCvt::NOMAPPING);
  EXPECT_TRUE(d.LastSetFailed());
  EXPECT_EQ(inner.GetVar("s"), nullptr);
  // The next set that converts clears it.
  d.SetVar("t", "ok");
  EXPECT_FALSE(d.LastSetFailed());
}

TEST(TransDict, UntranslatableValues) {
  StrBufDict inner;
  inner.SetVar("bad", "x\xED\xA0\x80");  // an encoded surrogate
  TransDict d(&inner, FromChecked());
  EXPECT_EQ(d.GetVar("bad"), nullptr);
  EXPECT_EQ(d.LastError(), CharSetCvt::NOMAPPING);
  Error e;
  EXPECT_EQ(d.GetVar("bad", &e), nullptr);
  // The name as the caller knows it, the value in hexadecimal.
  EXPECT_EQ(Message(e), "No Translation for parameter 'bad' value '78EDA080'!");
}

TEST(TransDict, EnumerationSubstitutes) {
  StrBufDict inner;
  inner.SetVar(Wide("\0a", 2), Wide("\0\x31", 2));
  inner.SetVar(Wide("\xDC\0", 2), Wide("\0\x32", 2));
  inner.SetVar(Wide("\0c", 2), Wide("\xDF\xFF", 2));
  TransDict d(&inner, From16());
  const struct {
    const char* var;
    const char* val;
  } want[] = {{"a", "1"}, {"variable1", "2"}, {"c", "untranslatable"}};
  StrRef var, val;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(d.GetVar(i, var, val), 1);
    EXPECT_EQ(Str(&var), want[i].var);
    EXPECT_EQ(Str(&val), want[i].val);
  }
  EXPECT_EQ(d.GetVar(3, var, val), 0);
}

TEST(TransDictQues, SubstitutesAndKeepsFirstResult) {
  StrBufDict inner;
  inner.SetVar(Wide("m", 1), Wide("\0o\xDC\0\0k", 6));
  TransDict d(&inner, From16());
  TransDictQues q(&d);
  EXPECT_EQ(Str(q.GetVar("m")), "o?k");
  inner.Clear();
  inner.SetVar(Wide("m", 1), Wide("\0z", 2));
  EXPECT_EQ(Str(q.GetVar("m")), "o?k");
  EXPECT_EQ(q.GetVar("none"), nullptr);
}

// A message read through the lighter view keeps its arguments when it is
// copied or its arguments are listed, after the view is gone: a program
// that keeps or passes on the message (the broker relays it) would
// otherwise say "Path ''" for the path the server named.
TEST(TransDictQues, AMessageReadThroughItKeepsItsArgumentsWhenCopied) {
  StrBufDict inner;
  inner.SetVar("code0", "838864935");
  inner.SetVar("fmt0", "Path '%path%' is not under client's root '%root%'.");
  inner.SetVar("path", "/w/caf\xc3\xa9");
  inner.SetVar("root", "/r");
  Error kept;
  std::string listed;
  {
    TransDict d(&inner, CharSetCvt::FindCvt(CharSetApi::UTF_8, CharSetApi::ISO8859_1));
    TransDictQues q(&d);
    Error e;
    e.UnMarshall1(q);
    kept = e;
    StrRef var, val;
    for (int i = 0; q.GetVar(i, var, val); ++i) listed += Str(&var) + "=" + Str(&val) + ";";
  }
  EXPECT_EQ(Message(kept), "Path '/w/caf\xe9' is not under client's root '/r'.");
  EXPECT_NE(listed.find("path=/w/caf\xe9;"), std::string::npos) << listed;
  EXPECT_NE(listed.find("root=/r;"), std::string::npos) << listed;
}

}  // namespace
