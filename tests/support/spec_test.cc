/*
 * Takes form definitions from text to use: a definition string is decoded into a Spec of SpecElem
 * entries and encoded back, lines are split into words and joined again, and forms are written and
 * parsed against a data source. Two sources serve the tests: SpecDataTable, which keeps values in
 * a dictionary under the field's tag, numbered for lists, and WordData, which hands over word
 * pointers. Failures arrive in an Error, whose message or severity the tests compare.
 */
#include "support/spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error.h"
#include "support/specdata.h"
#include "support/strdict.h"

namespace {

// Returns a copy as a std::string, since the buffer holding the message ends with the call.
std::string Formatted(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

std::string Encoded(const Spec& s) {
  StrBuf b;
  s.Encode(&b);
  return b.Text();
}

// A lone rq makes a field required, a lone ro makes it always, and both together make it a key.
// User names neither type nor format, so it decodes as a word in normal format.
TEST(SpecDefinition, WorkedExampleReencodesCanonically) {
  Error e;
  Spec s("User;code:651;rq;ro;seq:1;len:32;;Email;code:652;fmt:R;rq;seq:3;len:32;;"
         "Update;code:653;fmt:L;type:date;ro;seq:2;len:20;;",
         "", &e);
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(s.Count(), 3);

  struct Want {
    const char* tag;
    int code;
    SpecFieldType type;
    SpecOpt opt;
    SpecFmt fmt;
    int seq, len;
  } want[] = {
      {"User", 651, SDT_WORD, SDO_KEY, SDF_NORMAL, 1, 32},
      {"Email", 652, SDT_WORD, SDO_REQUIRED, SDF_RIGHT, 3, 32},
      {"Update", 653, SDT_DATE, SDO_ALWAYS, SDF_LEFT, 2, 20},
  };
  for (int i = 0; i < 3; ++i) {
    SpecElem* d = s.Get(i);
    EXPECT_STREQ(d->tag.Text(), want[i].tag);
    EXPECT_EQ(d->code, want[i].code);
    EXPECT_EQ(d->type, want[i].type);
    EXPECT_EQ(d->opt, want[i].opt);
    EXPECT_EQ(d->fmt, want[i].fmt);
    EXPECT_EQ(d->seq, want[i].seq);
    EXPECT_EQ(d->len, want[i].len);
    EXPECT_EQ(d->index, i);
  }
  // Defaults are left out and the rest come in a fixed order, whatever order the input used. The
  // key option shows as rq;ro alone, while Email's rq gains an opt:required.
  EXPECT_EQ(Encoded(s),
            "User;code:651;rq;ro;seq:1;len:32;;"
            "Email;code:652;opt:required;fmt:R;rq;seq:3;len:32;;"
            "Update;code:653;type:date;opt:always;fmt:L;ro;seq:2;len:20;;");

  // The canonical form decodes to the same definition.
  Spec again(Encoded(s).c_str(), "", &e);
  ASSERT_EQ(again.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(again.Get(i)->Compare(*s.Get(i)), 0);
  EXPECT_EQ(Encoded(again), Encoded(s));
}

// Positions count from zero: C with code 2 stands at position 2, so the code is dropped, while
// code 1 on the first field differs from 0 and stays. Adding ro to a required field turns it into
// a key, hence rq;ro.
TEST(SpecDefinition, EncodingOfAttributes) {
  struct Case {
    const char* definition;
    const char* encoded;
  } cases[] = {
      {"A;;B;;C;;", "A;;B;;C;;"},
      // The code is written only where it differs from the position.
      {"A;;B;;C;code:2;;", "A;;B;;C;;"},
      {"A;code:1;;", "A;code:1;;"},
      {"V;type:wlist;words:2;maxwords:3;;", "V;type:wlist;words:2;maxwords:3;;"},
      // Word counts belong to word types only.
      {"L;type:line;words:2;;", "L;type:line;;"},
      {"S;type:select;pre:a/x,y;val:y/z;;", "S;type:select;pre:a/x,y;val:y/z;;"},
      {"K;opt:key;;", "K;rq;ro;;"},
      {"O;opt:once;;", "O;opt:once;ro;;"},
      {"D;opt:default;;", "D;opt:default;;"},
      {"R;opt:required;ro;;", "R;rq;ro;;"},
      // Unknown keys and format names are ignored.
      {"X;colour:red;fmt:Z;;", "X;;"},
      {"T;type:text", "T;type:text;;"},
  };
  for (const Case& c : cases) {
    Error e;
    Spec s(c.definition, "", &e);
    EXPECT_FALSE(e.Test()) << c.definition;
    EXPECT_EQ(Encoded(s), c.encoded) << c.definition;
  }
}

// The field with the unknown name still counts, but nothing after it is decoded: B's bad type
// leaves A and B, and A's bad option leaves A alone.
TEST(SpecDefinition, DecodingStopsAtAnUnknownName) {
  struct Case {
    const char* definition;
    int elements;
    const char* message;
  } cases[] = {
      {"A;;B;type:number;;C;;", 2, "Unknown type 'number' for field 'B'."},
      {"A;opt:sometimes;;B;;", 1, "Unknown option 'sometimes' for field 'A'."},
  };
  for (const Case& c : cases) {
    Error e;
    Spec s(c.definition, "", &e);
    EXPECT_EQ(s.Count(), c.elements) << c.definition;
    EXPECT_EQ(Formatted(e), c.message);
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
  }
}

TEST(SpecDefinition, FindByTagAndCode) {
  Error e;
  Spec s("Client;code:301;;Root;code:302;;", "", &e);
  // Tags match in any case, and the result is the spec's own element, not a copy.
  EXPECT_EQ(s.Find(StrRef("client")), s.Get(0));
  EXPECT_EQ(s.Find(302), s.Get(1));
  EXPECT_EQ(s.Find(StrRef("Owner"), &e), nullptr);
  EXPECT_EQ(Formatted(e), "Unknown field name 'Owner'.");
  Error e2;
  EXPECT_EQ(s.Find(999, &e2), nullptr);
  EXPECT_EQ(Formatted(e2), "Can't find numbered field in spec.");
  EXPECT_EQ(s.Find(StrRef("Owner")), nullptr);  // no error to set

  // A field added without a code takes its position, here 2, not a number following 301 and 302.
  SpecElem* added = s.Add(StrRef("Host"));
  EXPECT_EQ(added->code, 2);
  EXPECT_EQ(added->index, 2);
  EXPECT_EQ(added->words, 1);
}

TEST(SpecElem, PresetsAndAllowedValues) {
  SpecElem d;
  d.SetType("select", nullptr);
  // Entries with a slash belong to the name before it, and the bare "y" is the default. A name not
  // listed gives an empty text and does not fall back to "y".
  d.preset.Set("a/x,y,b/z");
  EXPECT_STREQ(d.GetPreset().Text(), "y");
  EXPECT_STREQ(d.GetPreset("b").Text(), "z");
  EXPECT_STREQ(d.GetPreset("a").Text(), "x");
  EXPECT_STREQ(d.GetPreset("c").Text(), "");

  SpecElem line;
  line.SetType("line", nullptr);
  // For a line field the whole text is the preset; slashes and commas are plain characters in it.
  line.preset.Set("text/with,commas");
  EXPECT_STREQ(line.GetPreset().Text(), "text/with,commas");
  EXPECT_STREQ(line.GetPreset("k").Text(), "");

  d.values.Set("unlocked/locked");
  // A match ignores case and rewrites the buffer in the listed spelling, so "LOCKED" becomes
  // "locked". A refused value is left as it was.
  StrBuf v("LOCKED");
  EXPECT_EQ(d.CheckValue(v), 1);
  EXPECT_STREQ(v.Text(), "locked");
  StrBuf bad("open");
  EXPECT_EQ(d.CheckValue(bad), 0);
  EXPECT_STREQ(bad.Text(), "open");
  EXPECT_EQ(line.CheckValue(bad), 1);

  Error e;
  d.tag.Set("Options");
  // An unknown type name reports an error and keeps the type set before.
  d.SetType("select2", &e);
  EXPECT_EQ(d.type, SDT_SELECT);
  EXPECT_EQ(Formatted(e), "Unknown type 'select2' for field 'Options'.");
}

// Empty quotes make an empty word, an unclosed quote runs to the end of the line, and words past
// the tenth are dropped. A null pointer follows the last word.
TEST(SpecWords, SplitAndJoin) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"  a b\tc  ", {"a", "b", "c"}},
      {"one \"two three\" four", {"one", "two three", "four"}},
      {"\"\" x", {"", "x"}},
      {"\"no end", {"no end"}},
      {"1 2 3 4 5 6 7 8 9 10 11", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SpecWords w;
    w.Set(c.line);
    int n = w.Split();
    ASSERT_EQ(n, static_cast<int>(c.words.size())) << c.line;
    for (int i = 0; i < n; ++i) EXPECT_EQ(w.wv[i], c.words[i]) << c.line;
    EXPECT_EQ(w.wv[n], nullptr);
  }

  // Words that are empty or hold a blank or "#" need quotes, or splitting the line again would not
  // give them back.
  SpecWords j;
  const char* words[] = {"plain", "a b", "has#hash", "", nullptr};
  for (int i = 0; i < 5; ++i) j.wv[i] = words[i];
  j.Join(4);
  EXPECT_STREQ(j.Text(), "plain \"a b\" \"has#hash\" \"\"");
  // Joining stops at the first missing word.
  j.Join(9);
  EXPECT_STREQ(j.Text(), "plain \"a b\" \"has#hash\" \"\"");

  // Split after Join keeps the "#".
  j.Split();
  EXPECT_STREQ(j.wv[2], "has#hash");
}

// A data source that works through the word-pointer Get and Set.
class WordData : public SpecData {
 public:
  // The pointers lead into the stored strings, so they hold only while values stays unchanged. The
  // null after the last word marks the end, and the comment goes with the first value alone.
  int Get(SpecElem* sd, int x, char** wv, char** cmt) override {
    if (x >= static_cast<int>(values[sd->index].size())) return 0;
    const std::vector<std::string>& w = values[sd->index][x];
    for (size_t i = 0; i < w.size(); ++i) wv[i] = const_cast<char*>(w[i].c_str());
    wv[w.size()] = nullptr;
    if (!comment.empty() && !x) *cmt = const_cast<char*>(comment.c_str());
    return 1;
  }
  // The position is ignored and the value appended, so repeated calls for one field pile up.
  void Set(SpecElem* sd, int, char** wv, Error*) override {
    std::vector<std::string> w;
    for (int i = 0; wv[i]; ++i) w.push_back(wv[i]);
    values[sd->index].push_back(w);
  }
  // Indexed by the element's index, so a spec used with this source can have at most four fields.
  std::vector<std::vector<std::string>> values[4];
  std::string comment;
};

// Without maxwords the count must be exact: Pair takes two words, neither one nor three. Range
// takes one to three, and a line field passes as one word, blanks included.
TEST(SpecData, WordCountsAreChecked) {
  Error e;
  Spec s("Pair;words:2;;Range;words:1;maxwords:3;;Line;type:line;;", "", &e);
  WordData data;
  struct Case {
    int field;
    const char* line;
    bool ok;
  } cases[] = {
      {0, "a b", true}, {0, "a", false}, {0, "a b c", false},
      {1, "x", true},   {1, "x y z", true}, {1, "", false},
      {2, "any number of words", true},
  };
  for (const Case& c : cases) {
    Error err;
    StrRef v(c.line);
    data.SetLine(s.Get(c.field), 0, &v, &err);
    EXPECT_EQ(!err.Test(), c.ok) << c.line;
    if (!c.ok) {
      EXPECT_EQ(Formatted(err), "Wrong number of words for field '" + std::string(s.Get(c.field)->tag.Text()) + "'.");
    }
  }
  EXPECT_EQ(data.values[2][0], std::vector<std::string>{"any number of words"});

  // Joining: maxwords words when the source gives that many, else words.
  WordData src;
  src.values[0] = {{"a", "b", "extra"}};
  // The second value has two words, short of the maxwords of 3, so it falls back to words and
  // gives "1", not "1 2". Index 3 is past the last value and yields null.
  src.values[1] = {{"1", "2", "3", "4"}, {"1", "2"}, {"only"}};
  const char* cmt = nullptr;
  EXPECT_STREQ(src.GetLine(s.Get(0), 0, &cmt)->Text(), "a b");
  EXPECT_STREQ(src.GetLine(s.Get(1), 0, &cmt)->Text(), "1 2 3");
  EXPECT_STREQ(src.GetLine(s.Get(1), 1, &cmt)->Text(), "1");
  EXPECT_EQ(src.GetLine(s.Get(1), 3, &cmt), nullptr);
}

// Set reports through its Error, but GetLine takes none, so the base Get ends the process; the
// death test runs it in a child.
TEST(SpecData, BaseGetAndSetAreProgrammingErrors) {
  SpecData plain;
  SpecElem d;
  Error e;
  StrRef v("x");
  d.SetType("line", nullptr);
  plain.SetLine(&d, 0, &v, &e);
  EXPECT_EQ(e.GetSeverity(), E_FATAL);
  EXPECT_EQ(Formatted(e), "SpecData::Set called!");

  const char* cmt;
  EXPECT_DEATH(plain.GetLine(&d, 0, &cmt), "SpecData::Get called!");
}

// Owner has no value and is left out, while Options, also without one, still prints its tag
// because of opt:default. Each text line gets a tab, even an empty one.
TEST(SpecFormat, WritesTheFormText) {
  Error e;
  Spec s("Client;rq;ro;;Owner;;Options;type:line;opt:default;;View;type:llist;;"
         "Description;type:text;;",
         "# A client spec.\n", &e);
  SpecDataTable data;
  StrDict* d = data.Dict();
  d->SetVar("Client", "ws1");
  d->SetVar("View0", "//depot/... //ws1/...");
  d->SetVar("View1", "-//depot/x/... //ws1/x/...");
  d->SetVar("Description", "Line one.\n\n  Indented.");

  StrBuf form;
  s.Format(&data, &form);
  EXPECT_STREQ(form.Text(),
               "# A client spec.\n"
               "\n"
               "Client:\tws1\n"
               "\n"
               "Options:\n"
               "\n"
               "View:\n"
               "\t//depot/... //ws1/...\n"
               "\t-//depot/x/... //ws1/x/...\n"
               "\n"
               "Description:\n"
               "\tLine one.\n"
               "\t\n"
               "\t  Indented.\n");

  // Parsing it back gives the same values.
  SpecDataTable back;
  s.Parse(form.Text(), &back, &e, 1);
  ASSERT_FALSE(e.Test()) << Formatted(e);
  StrBuf f2;
  s.Format(&back, &f2);
  EXPECT_STREQ(f2.Text(), form.Text());
  // The parsed block ends with a newline that the first source lacked; both write the same form,
  // since formatting supplies a missing one.
  EXPECT_STREQ(back.Dict()->GetVar("Description")->Text(), "Line one.\n\n  Indented.\n");

  // Formatting into a dictionary keeps the numbered list names and sets nothing for a field
  // without a value.
  StrBufDict flat;
  s.Format(&data, &flat);
  EXPECT_STREQ(flat.GetVar("View1")->Text(), "-//depot/x/... //ws1/x/...");
  EXPECT_EQ(flat.GetVar("Owner"), nullptr);
}

// WordData gives its comment for value 0 only, so "a" carries the note and "b" does not.
TEST(SpecFormat, CommentsFollowValues) {
  Error e;
  Spec s("Name;;Items;type:wlist;;", "", &e);
  WordData data;
  data.values[0] = {{"n"}};
  data.values[1] = {{"a"}, {"b"}};
  data.comment = "note";
  StrBuf form;
  s.Format(&data, &form);
  EXPECT_STREQ(form.Text(), "Name:\tn\t# note\n\nItems:\n\ta\t# note\n\tb\n");
}

}  // namespace
