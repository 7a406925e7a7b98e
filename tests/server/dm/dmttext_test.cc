/*
 * Tests the text helpers for depot paths, short descriptions, character limits and stored
 * passwords. Most cases are tables of input and expected text; the password test instead
 * recomputes the expected value from MD5 and Mangle.
 */
#include "server/dm/dmttext.h"

#include <gtest/gtest.h>

#include <string>

#include "support/charset.h"
#include "support/error.h"
#include "support/mangle.h"
#include "support/md5.h"

namespace {

// Copies by length, so the result need not end in a NUL.
std::string S(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

TEST(DmtDepotPaths, Forms) {
  StrBuf out;
  DmtMakeDepotPath(out, StrRef("depot"));
  EXPECT_STREQ(out.Text(), "//depot");
  DmtMakeDepotWildPath(out, StrRef("depot"));
  EXPECT_STREQ(out.Text(), "//depot/...");

  struct Numeric {
    const char* path;
    // A path passes when no character between the leading slashes and the next slash or the end is
    // a non-digit, so the empty name in // counts as numeric.
    bool numeric;
  } numerics[] = {{"//123/x", true}, {"//", true}, {"//12a/x", false}, {"//42", true}, {"//a", false}};
  for (const Numeric& n : numerics) EXPECT_EQ(DmtIsNumericDepotPath(StrBuf(n.path)), n.numeric) << n.path;

  struct Same {
    const char* a;
    const char* b;
    // Both paths need the leading // and a slash after the depot name, so //d does not even match
    // itself. Case matters.
    bool same;
  } sames[] = {{"//d/x", "//d/y/z", true},  {"//d/x", "//e/x", false}, {"//d", "//d", false},
               {"d/x", "d/x", false},       {"//D/x", "//d/x", false}};
  for (const Same& s : sames) EXPECT_EQ(DmtSameDepot(StrRef(s.a), StrRef(s.b)), s.same) << s.a << " " << s.b;

  EXPECT_EQ(S(DmtSkipThree(StrRef("0: //a/..."))), "//a/...");
  // A text of just three characters is returned whole.
  EXPECT_EQ(S(DmtSkipThree(StrRef("abc"))), "abc");

  // Only a percent sign before a digit is doubled; %% and %x stay as they are.
  StrBuf pos("100%1 and %% and %x%9");
  DmtEscapePositionals(pos);
  EXPECT_STREQ(pos.Text(), "100%%1 and %% and %x%%9");
}

TEST(DmtFmtDescShort, Shortens) {
  struct Case {
    const char* desc;
    int len;  // -1: up to the NUL
    // n includes room for a terminator: 4 gives three characters, and 1 or less gives none. A tab
    // or newline turns into one space, runs of spaces stay, and a NUL inside the length ends the
    // text.
    int n;
    const char* shortForm;
  } cases[] = {
      {"fix   the\tbug\n", -1, 31, "fix   the bug "},
      {"abcdef", -1, 4, "abc"},
      {"abcdef", -1, 1, ""},
      {"abcdef", -1, 0, ""},
      {"abcdef", -1, -3, ""},
      {"ab\0cd", 5, 10, "ab"},
      {"abcdef", 3, 10, "abc"},
  };
  for (const Case& c : cases) {
    StrRef desc(c.desc, c.len < 0 ? static_cast<int>(strlen(c.desc)) : c.len);
    EXPECT_EQ(S(DmtFmtDescShort(desc, c.n)), c.shortForm) << c.desc << " " << c.n;
  }

  std::string longText(300, 'x');
  EXPECT_EQ(DmtFmtDescShort(StrRef(longText.c_str()), 1000).Length(), 127) << "the limit is at most 128";
}

TEST(DmtFmtDescShort, StepsWholeCharacters) {
  // The character set is global, so it has to be put back at the end. The checks in between are
  // EXPECTs, which do not leave the test early.
  int saved = GlobalCharSet::globCharSet;
  GlobalCharSet::globCharSet = 1;  // UTF-8
  // Two-byte characters are copied whole, never split.
  EXPECT_EQ(S(DmtFmtDescShort(StrRef("\xc3\xa9\xc3\xa9\xc3\xa9"), 3)), "\xc3\xa9\xc3\xa9");
  // A lead byte whose character runs past the end stops the walk.
  EXPECT_EQ(S(DmtFmtDescShort(StrRef("a\xe2\x82"), 10)), "a");
  // The text has six bytes but three characters, and the limit counts characters: 3 is still
  // within it, 2 is not.
  EXPECT_EQ(DmtExceedsCharLimit(StrRef("\xc3\xa9\xc3\xa9\xc3\xa9"), 3), 0);
  EXPECT_EQ(DmtExceedsCharLimit(StrRef("\xc3\xa9\xc3\xa9\xc3\xa9"), 2), 1);
  GlobalCharSet::globCharSet = saved;
}

TEST(DmtExceedsCharLimit, Bytes) {
  struct Case {
    const char* text;
    int n, exceeds;
  } cases[] = {{"abc", 3, 0}, {"abc", 2, 1}, {"", 0, 0}, {"abcd", 10, 0}};
  for (const Case& c : cases) EXPECT_EQ(DmtExceedsCharLimit(StrRef(c.text), c.n), c.exceeds) << c.text << " " << c.n;
}

// The scramble of a 32-digit digest with the user as key.
std::string Scrambled(const StrPtr& digest, const char* user) {
  Mangle m;
  Error e;
  StrBuf out;
  m.DoIt(digest, StrRef(user), out, 0, 1, &e);
  EXPECT_FALSE(e.Test());
  return out.Text();
}

TEST(DmtSetPassword, StoredForms) {
  StrBuf stored;
  DmtSetPassword(stored, StrRef("secret"), StrRef("bruno"));
  MD5 md5;
  md5.Update(StrRef("secret"));
  StrBuf digest;
  md5.Final(digest);
  EXPECT_EQ(stored.Length(), 32);
  // Wrapped in std::string to compare the contents; two bare char pointers would compare
  // addresses.
  EXPECT_NE(std::string(stored.Text()), std::string(digest.Text())) << "scrambled, not the bare digest";
  EXPECT_EQ(stored.Text(), Scrambled(digest, "bruno")) << "the MD5 digest, scrambled by user";
  StrBuf otherUser;
  DmtSetPassword(otherUser, StrRef("secret"), StrRef("carla"));
  EXPECT_NE(std::string(otherUser.Text()), std::string(stored.Text()));

  StrBuf again;
  DmtSetPassword(again, digest, StrRef("bruno"));
  EXPECT_STREQ(again.Text(), stored.Text()) << "a digest is scrambled without hashing again";

  // The mask and an empty password are stored as they are, neither hashed nor scrambled.
  DmtSetPassword(stored, StrRef("******"), StrRef("bruno"));
  EXPECT_STREQ(stored.Text(), "******");
  DmtSetPassword(stored, StrRef(""), StrRef("bruno"));
  EXPECT_STREQ(stored.Text(), "");

  // A one-letter password also gives six stars, so the mask does not show the length.
  EXPECT_EQ(S(DmtMaskPassword(StrBuf("x"))), "******");
  EXPECT_EQ(S(DmtMaskPassword(StrBuf())), "");
  StrBuf mask;
  DmtSetPasswordMask(mask);
  EXPECT_STREQ(mask.Text(), "******");
}

}  // namespace
