/*
 * Runs a table of variable names through IsSecretName to pin down which ones count as secret.
 * Letter case makes no difference, and near misses such as QXTICKETS, "pass" and the empty name
 * must come out false.
 */
#include "support/secrets.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretNames, PasswordsTicketsAndTokensInAnyCaseButNotTheTicketFile) {
  struct {
    const char* name;
    bool secret;
  } cases[] = {
      {"QXPASSWD", true},  {"qxpasswd", true}, {"password", true},     {"oldPassword", true},
      {"newPasswd", true}, {"token", true},    {"token2", true},       {"ticket", true},
      {"authTicket", true}, {"SECRET", true},  {"user-passwd", true},  {"user-password", true},
      {"QXTICKETS", false}, {"qxtickets", false}, {"QXPORT", false},   {"user", false},
      {"pass", false},     {"", false},        {"user-login", false},
      {"security.scramblekey", true}, {"security", false},
  };
  // The name is printed on failure because all cases share this line.
  for (auto& c : cases) EXPECT_EQ(IsSecretName(StrRef(c.name)), c.secret) << c.name;
}

}  // namespace
