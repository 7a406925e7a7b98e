/*
 * Runs name, stream and file path checks over tables of texts and compares the outcome with exact
 * message wording. In the tables a null message marks a text that must be accepted; otherwise the
 * formatted error has to match. The checks report through an Error the caller passes in, and
 * several also write an output StrBuf, so the tests look at both: what was reported and what the
 * buffer holds afterwards. The length test changes a tunable shared by the whole process and
 * unsets it again at the end.
 */
#include "server/dm/dmtcheck.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

std::string Fmt(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// The bits select which rules apply, so the same text can pass under one value and fail under
// another: "a//b" is refused under 0x004 but accepted once 0x008 is added, and "123" is refused
// under 0x001 but accepted under 0x800 or 0x040. The check also edits the name: under 0x001 "my
// client" becomes "my_client", while 0x000 leaves the blank alone.
TEST(DmtCheckName, Rules) {
  struct Case {
    const char* name;
    int bits;
    const char* message;  // null: accepted
    const char* after;    // the name afterwards, when it changes
  } cases[] = {
      {"-12", 0x080, nullptr, nullptr},
      {"-x", 0x001, "Initial dash character not allowed in '-x'.", nullptr},
      {"-x", 0x040, nullptr, nullptr},
      {"", 0x001, "Empty identifier not allowed.", nullptr},
      {"", 0x002, nullptr, nullptr},
      {"a\tb", 0x001, "Non-printable characters not allowed in 'a%09b'.", nullptr},
      {"a\x7f", 0x001, "Non-printable characters not allowed in 'a%7F'.", nullptr},
      {"my client", 0x001, nullptr, "my_client"},
      {"my client", 0x000, nullptr, "my client"},
      {"a b@c", 0x001, "Revision chars (@, #) not allowed in 'a_b@c'.", "a_b@c"},
      {"a#1", 0x014, nullptr, nullptr},
      {"a/b", 0x001, "Slashes (/) not allowed in 'a/b'.", nullptr},
      {"a/b", 0x004, nullptr, nullptr},
      {"a/b/", 0x004, "Null directory (//) not allowed in 'a/b/'.", nullptr},
      {"a//b", 0x004, "Null directory (//) not allowed in 'a//b'.", nullptr},
      {"a//b", 0x00C, nullptr, nullptr},
      {"/a", 0x004, nullptr, nullptr},
      {"a/./b", 0x004, "Relative paths (., ..) not allowed in 'a/./b'.", nullptr},
      {"a/..", 0x004, "Relative paths (., ..) not allowed in 'a/..'.", nullptr},
      {"a/.x", 0x004, nullptr, nullptr},
      {"a/..x", 0x004, nullptr, nullptr},
      {"...", 0x001, "Wildcards (*, %%x, ...) not allowed in '...'.", nullptr},
      {"a*", 0x001, "Wildcards (*, %%x, ...) not allowed in 'a*'.", nullptr},
      {"a*...", 0x025, nullptr, nullptr},
      {"a..b", 0x001, nullptr, nullptr},
      {"a%%1", 0x100, "Wildcards (*, %%x, ...) not allowed in 'a%%1'.", nullptr},
      {"a%1", 0x100, nullptr, nullptr},
      {"a%1", 0x400, "Percent character not allowed in 'a%1'.", nullptr},
      {"a,b", 0x200, "Commas (,) not allowed in 'a,b'.", nullptr},
      {"a,b", 0x001, nullptr, nullptr},
      {"123", 0x001, "Purely numeric name not allowed - '123'.", nullptr},
      {"123", 0x800, nullptr, nullptr},
      {"123", 0x040, nullptr, nullptr},
      {"12a", 0x001, nullptr, nullptr},
      {"\xc3\xa9\xc3\xa9", 0x001, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The check rewrites its argument in place, so each case works on its own copy of the text.
    StrBuf name(c.name);
    Error e;
    DmtCheckName(name, c.bits, &e);
    if (!c.message) {
      EXPECT_FALSE(e.Test()) << c.name << " bits " << c.bits << ": " << Fmt(e);
    } else {
      // A refused name yields one error even where a further rule might be consulted.
      EXPECT_EQ(e.GetErrorCount(), 1) << c.name;
      EXPECT_EQ(Fmt(e), c.message) << c.name << " bits " << c.bits;
    }
    // The name is compared after refusals too. "a b@c" is refused for its '@', yet the blank has
    // already become an underscore, which is why both the message and the buffer read "a_b@c".
    EXPECT_STREQ(name.Text(), c.after ? c.after : c.name);
  }
}

// Path checking does not stop at the first bad component. "a//b//c" has two empty components and
// gives two errors; "a//b/../c" has one empty and one relative component, again two.
TEST(DmtCheckName, NullDirectoryGoesOn) {
  StrBuf name("a//b//c");
  Error e;
  DmtCheckName(name, 0x004, &e);
  EXPECT_EQ(e.GetErrorCount(), 2) << "each null directory is reported";
  StrBuf then("a//b/../c");
  Error e2;
  DmtCheckName(then, 0x004, &e2);
  EXPECT_EQ(e2.GetErrorCount(), 2);
  // The relative path error is the second of the two, so this shows the scan got past the empty
  // component.
  EXPECT_TRUE(e2.HasId(MsgDm::IdRelPath));
}

TEST(DmtCheckName, LengthLimit) {
  // A value left in the tunable would move the limit, so the default is forced before the boundary
  // is tried: 1024 bytes pass and 1025 fail.
  qxtunable.Unset("dm.maxkey");
  std::string at(1024, 'a'), over(1025, 'a');
  Error e;
  StrBuf name(at.c_str());
  DmtCheckName(name, 0x001, &e);
  EXPECT_FALSE(e.Test());
  name.Set(over.c_str());
  // Other bits than in the call before, to show that the limit does not hang on 0x001. The Error
  // can be reused because the first call left it empty.
  DmtCheckName(name, 0x080, &e);
  EXPECT_EQ(Fmt(e), "Identifiers too long.  Must not be longer than 1024 bytes of UTF-8.");

  // With the limit lowered to 20, a name of 21 bytes is the shortest that must fail.
  qxtunable.Set("dm.maxkey=20");
  Error small;
  name.Set(std::string(21, 'a').c_str());
  DmtCheckName(name, 0x001, &small);
  EXPECT_EQ(Fmt(small), "Identifiers too long.  Must not be longer than 1024 bytes of UTF-8.")
      << "the text keeps 1024 whatever the tunable says";
  // The tunable object is global; without this the lowered limit would reach tests that run later
  // in the same process.
  qxtunable.Unset("dm.maxkey");
}

// The copying variant applies blank replacement like 0x001 in the table above, but it refuses a
// comma, which 0x001 alone accepts.
TEST(DmtSetCheckedName, CopiesAndChecks) {
  StrBuf out;
  Error e;
  DmtSetCheckedName(out, StrRef("a b"), &e);
  EXPECT_STREQ(out.Text(), "a_b");
  DmtSetCheckedName(out, StrRef("a,b"), &e);
  EXPECT_TRUE(e.CheckId(MsgDm::IdHasComma));

  // Here special characters are escaped instead of refused: '@' becomes %40 and '*' becomes %2A,
  // with no error.
  Error w;
  DmtCheckWildName(out, StrRef("a@b*"), &w);
  EXPECT_FALSE(w.Test());
  EXPECT_STREQ(out.Text(), "a%40b%2A");
}

// A stream name needs two leading slashes, not one or three, then a depot name and a single
// non-empty component. "//depot/" fails for the empty component and "//depot/a/b" for the extra
// one.
TEST(DmtScanStreamName, Forms) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"//depot/main", nullptr},
      {"///depot/main", "Stream '///depot/main' must begin with '//'."},
      {"/depot/main", "Stream '/depot/main' must begin with '//'."},
      {"//depot", "Stream '//depot' is not the correct format of '//depotname/string' "},
      {"//depot/", "Stream '//depot/' is not the correct format of '//depotname/string' "},
      {"//depot/a/b", "Stream '//depot/a/b' is not the correct format of '//depotname/string' "},
      {"//depot/a,b", "Commas (,) not allowed in '//depot/a,b'."},
      {"//depot/a%b", "Percent character not allowed in '//depot/a%b'."},
  };
  for (const Case& c : cases) {
    StrBuf out;
    Error e;
    DmtScanStreamName(out, StrBuf(c.text), &e);
    if (!c.message) {
      EXPECT_FALSE(e.Test()) << c.text << ": " << Fmt(e);
      EXPECT_STREQ(out.Text(), c.text);
    } else {
      EXPECT_EQ(Fmt(e), c.message) << c.text;
    }
  }
  // Blanks are turned into underscores here as well, so the output may differ from the accepted
  // input.
  StrBuf out;
  Error e;
  DmtScanStreamName(out, StrBuf("//depot/my stream"), &e);
  EXPECT_STREQ(out.Text(), "//depot/my_stream");
}

// The text is cut at '@' into stream and change number. A missing number and "@default" both give
// change 0, whereas an explicit "@0" is an error.
TEST(DmtScanStreamAtChange, Splits) {
  struct Case {
    const char* text;
    const char* stream;
    int change;
    const char* message;
  } cases[] = {
      {"//d/main@12", "//d/main", 12, nullptr},
      {"//d/main", "//d/main", 0, nullptr},
      {"//d/main@default", "//d/main", 0, nullptr},
      {"//d/main@0", nullptr, 0, "Invalid changelist number '0'."},
      {"//d@12", nullptr, 0, "Stream '//d' is not the correct format of '//depotname/string' "},
  };
  for (const Case& c : cases) {
    DmtStreamAtChange out;
    // A value no case expects, so that a result of 0 proves the scanner wrote the field.
    out.change = -1;
    Error e;
    DmtScanStreamAtChange(out, StrBuf(c.text), &e);
    if (!c.message) {
      EXPECT_FALSE(e.Test()) << c.text << ": " << Fmt(e);
      EXPECT_STREQ(out.stream.Text(), c.stream);
    } else {
      EXPECT_EQ(e.GetErrorCount(), 1) << c.text;
      EXPECT_EQ(Fmt(e), c.message) << c.text;
    }
    // Checked for refused texts too: the change ends up 0 even when the stream part or the number
    // is bad.
    EXPECT_EQ(out.change, c.change) << c.text;
  }
}

TEST(DmtCheckFiles, EscapesAddsAndRevPaths) {
  struct Escape {
    const char* text;
    bool ok;
  } escapes[] = {{"a%2ab", true}, {"a%2Ab", true}, {"%40%23%25", true}, {"a%%b", true},
                 {"a%41", false}, {"a%4", false},  {"a%", false},       {"a%zz", false}};
  // Accepted are "%%" and the escapes of the four special characters, with hex digits in either
  // case. "%41" is well formed but stands for a plain letter, so it is refused like the truncated
  // "%4".
  for (const Escape& c : escapes) {
    StrBuf out;
    Error e;
    DmtCheckEscapedFile(out, StrRef(c.text), &e);
    EXPECT_EQ(!e.Test(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(Fmt(e), "Target file has illegal escape sequence [%xx].");
    }
    EXPECT_STREQ(out.Text(), c.text) << "copied in both cases";
  }

  const char* refused[] = {"a@b", "a#b", "a%b", "a*b"};
  for (const char* t : refused) {
    // The buffer starts with a marker because this check must leave its output alone on refusal,
    // unlike the escape check above, which copies regardless.
    StrBuf out("kept");
    Error e;
    DmtCheckAddFile(out, StrRef(t), &e);
    EXPECT_EQ(Fmt(e), "Can't add filenames with wildcards [@#%*] in them.\nUse -f option to force add.");
    EXPECT_STREQ(out.Text(), "kept");
  }
  // Escaping the other wildcards (add -f) leaves an ellipsis one.
  for (auto check : {DmtCheckAddFile, DmtCheckWildName}) {
    // The ellipsis is refused wherever it stands in the path, whether as a whole component or
    // inside one, and both functions give the same message.
    for (const char* t : {"...", "...txt", "a/.../b", "a...b"}) {
      StrBuf out("kept");
      Error e;
      check(out, StrRef(t), &e);
      EXPECT_EQ(Fmt(e), "Can't add filenames containing the ellipsis wildcard (...).") << t;
      EXPECT_STREQ(out.Text(), "kept") << t;
    }
  }
  // Two dots in a row are no wildcard; it takes three.
  StrBuf dots;
  Error twoDots;
  DmtCheckAddFile(dots, StrRef("a..b.c"), &twoDots);
  EXPECT_FALSE(twoDots.Test()) << Fmt(twoDots);
  StrBuf added;
  Error ok;
  DmtCheckAddFile(added, StrRef("plain.c"), &ok);
  EXPECT_FALSE(ok.Test());
  EXPECT_STREQ(added.Text(), "plain.c");

  struct Rev {
    const char* text;
    const char* message;
  } revs[] = {
      {"//depot/a#3", nullptr},
      {"/abs/a#12", nullptr},
      {"a#3", "Relative paths (., ..) not allowed in 'a#3'."},
      {"//d/a@3", "Revision chars (@, #) not allowed in '//d/a@3'."},
      {"//d/a", "Invalid revision number '//d/a'."},
      {"//d/a#", "Invalid revision number '//d/a#'."},
      {"//d/a#0", "Invalid revision number '//d/a#0'."},
      {"//d/a#3x", "Invalid revision number '//d/a#3x'."},
      {"//d/a#3#4", "Invalid revision number '//d/a#3#4'."},
      {"//d//a#3", "Null directory (//) not allowed in '//d//a#3'."},
  };
  // A revision path has to be absolute and end in '#' and a positive number. Path faults are told
  // apart from number faults: "a#3" is reported as relative, "//d/a@3" for its '@', and "//d/a#3x"
  // for the number.
  for (const Rev& c : revs) {
    StrBuf out;
    Error e;
    DmtCheckRevPath(out, StrRef(c.text), &e);
    if (!c.message) {
      EXPECT_FALSE(e.Test()) << c.text << ": " << Fmt(e);
      EXPECT_STREQ(out.Text(), c.text);
    } else {
      EXPECT_EQ(Fmt(e), c.message) << c.text;
    }
  }
}

}  // namespace
