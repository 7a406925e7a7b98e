// The strength rules of a new password and the decoding of a password the
// client scrambled, against the client's own scrambling.

#include <gtest/gtest.h>

#include <string>

#include "server/rh/rhauth.h"
#include "support/error.h"
#include "support/mangle.h"
#include "support/md5.h"

namespace {

std::string Text(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

TEST(RhPasswd, StrengthRules) {
  const std::string tooSimple = "Password should be mixed case or contain non alphabetic characters.";
  struct {
    std::string password, err;
  } cases[] = {
      {"abcdEfgh", ""},
      {"abcdefgh", tooSimple},
      {"ABCDEFGH", tooSimple},
      {"abcdefg1", ""},
      {"abcdefg\xc3\xa9", ""},  // bytes above 0x7f are not letters
      {"12345678", tooSimple},
      {"aB3", "Password should be at least 8 characters in length."},
      {"abcdE", "Password should be at least 8 characters in length."},
  };
  for (auto& c : cases) {
    Error e;
    RhCheckPasswordStrength(StrRef(c.password.c_str()), &e);
    EXPECT_EQ(Text(e), c.err) << c.password;
  }
}

// What the client sends: the password scrambled under the digest of the
// challenge, the user and, after an old password prompt, that password's
// digest, with the built-in table.
std::string ClientScrambles(const std::string& password, const std::string& token,
                            const std::string& user, const std::string& proven) {
  MD5 md5;
  md5.Update(StrRef(token.c_str()));
  md5.Update(StrRef(user.c_str()));
  if (!proven.empty()) md5.Update(StrRef(proven.c_str()));
  StrBuf key, out;
  md5.Final(key);
  Mangle m;
  Error e;
  m.In(StrRef(password.c_str()), key, out, &e);
  EXPECT_FALSE(e.Test());
  return out.Text();
}

TEST(RhPasswd, DecodesWhatTheClientScrambled) {
  const std::string token = "0123456789ABCDEF0123456789ABCDEF";
  const std::string proven = "5C90B96A75D4F9D5A1CFAA6F532AFDC8";
  struct {
    std::string password, proven;
  } cases[] = {{"Secret123", ""}, {"Secret123", proven}, {std::string(40, 'x') + "Y1", ""}};
  for (auto& c : cases) {
    std::string sent = ClientScrambles(c.password, token, "alice", c.proven);
    StrBuf got;
    Error e;
    RhDecodePassword(StrRef("alice"), StrRef(sent.c_str()), StrRef(token.c_str()),
                     StrRef(c.proven.c_str()), got, &e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(std::string(got.Text()), c.password);
    // Another challenge, or a missing proof, gives something else.
    RhDecodePassword(StrRef("alice"), StrRef(sent.c_str()),
                     StrRef("FEDCBA9876543210FEDCBA9876543210"), StrRef(c.proven.c_str()), got,
                     &e);
    EXPECT_NE(std::string(got.Text()), c.password);
  }
}

}  // namespace
