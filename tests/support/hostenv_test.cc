/*
 * Tests how HostEnv finds the ticket and trust files, the user, the working directory and the host
 * name. Each test puts the process environment or the current directory into a known state, calls
 * HostEnv, and compares the answer with a fixed string or with what the system itself reports.
 * Both kinds of state belong to the whole process, so the fixture names the variables involved,
 * and tests that change directory go back at their end.
 */
#include "support/hostenv.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "support/enviro.h"
#include "support/prefs.h"
#include "tests/support/scratch_dir.h"

namespace {

class HostEnvTest : public ::testing::Test {
 protected:
  // Names each variable that the tests below set or unset.
  HostEnvTest() : guard({"HOME", "USER", "PWD", "QXTICKETS", "QXTRUST"}) {}
  void SetUp() override {
    // Keep the preference lookups off the real stores.
    Prefs::SetLocation(Prefs::UserScope, (dir / "user").c_str());
    Prefs::SetLocation(Prefs::SystemScope, (dir / "system").c_str());
  }
  // Runs before dir is destroyed, so the locations stop naming paths inside it first.
  void TearDown() override {
    Prefs::SetLocation(Prefs::UserScope, nullptr);
    Prefs::SetLocation(Prefs::SystemScope, nullptr);
  }
  EnvGuard guard;
  ScratchDir dir;
};

TEST_F(HostEnvTest, TicketAndTrustFiles) {
  struct Case {
    const char* home;      // null: unset
    const char* variable;  // QXTICKETS / QXTRUST, null: unset
    bool found;
    const char* ticket;
    const char* trust;
  };
  // The variable wins over HOME and is taken literally: "~" stays, and "$HOME/x" is found even
  // with HOME unset. With neither set, the buffers stay empty.
  const Case cases[] = {
      {"/home/u", nullptr, true, "/home/u/.qxtickets", "/home/u/.qxtrust"},
      {"/home/u", "/elsewhere/~file", true, "/elsewhere/~file", "/elsewhere/~file"},
      {nullptr, "$HOME/x", true, "$HOME/x", "$HOME/x"},
      {nullptr, nullptr, false, "", ""},
  };
  for (const auto& c : cases) {
    // The environment carries over from row to row, so what a row leaves null must be unset: row
    // three would otherwise still see row two's HOME.
    if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
    if (c.variable) {
      setenv("QXTICKETS", c.variable, 1);
      setenv("QXTRUST", c.variable, 1);
    } else {
      unsetenv("QXTICKETS");
      unsetenv("QXTRUST");
    }
    StrBuf ticket, trust;
    EXPECT_EQ(c.found, HostEnv::GetTicketFile(ticket));
    EXPECT_EQ(c.found, HostEnv::GetTrustFile(trust));
    EXPECT_STREQ(c.ticket, ticket.Text());
    EXPECT_STREQ(c.trust, trust.Text());
  }
  // A buffer that already holds a name keeps it when nothing is found.
  StrBuf kept("/given");
  // The last row left HOME and QXTICKETS unset, so success here can come only from the buffer's
  // own text.
  EXPECT_TRUE(HostEnv::GetTicketFile(kept));
  EXPECT_STREQ("/given", kept.Text());
}

TEST_F(HostEnvTest, VariablesComeFromTheGivenEnviro) {
  unsetenv("HOME");
  unsetenv("QXTICKETS");
  Enviro env;
  env.Update("QXTICKETS", "/from/enviro");
  StrBuf ticket;
  EXPECT_TRUE(HostEnv::GetTicketFile(ticket, &env));
  EXPECT_STREQ("/from/enviro", ticket.Text());
  StrBuf none;
  EXPECT_FALSE(HostEnv::GetTicketFile(none));  // a fresh Enviro does not see Update
}

TEST_F(HostEnvTest, UserFromVariableElseLoginName) {
  setenv("USER", "someone", 1);
  StrBuf user;
  EXPECT_TRUE(HostEnv::GetUser(user));
  EXPECT_STREQ("someone", user.Text());

  unsetenv("USER");
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(nullptr, pw);
  // The buffer still holds "someone", so this also shows that GetUser replaces old text, where
  // GetTicketFile keeps it.
  EXPECT_TRUE(HostEnv::GetUser(user));
  EXPECT_STREQ(pw->pw_name, user.Text());

  int uid = -1;
  EXPECT_TRUE(HostEnv::GetUid(uid));
  EXPECT_EQ(static_cast<int>(getuid()), uid);
}

TEST_F(HostEnvTest, CwdPrefersTheLogicalPwd) {
  std::string real = dir / "real";
  std::string link = dir / "link";
  ASSERT_EQ(0, mkdir(real.c_str(), 0700));
  ASSERT_EQ(0, symlink(real.c_str(), link.c_str()));
  char old[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_EQ(0, chdir(link.c_str()));

  // Link and folder are the same place, and getcwd would report the resolved path, so getting the
  // link back proves PWD was used.
  setenv("PWD", link.c_str(), 1);
  StrBuf cwd;
  EXPECT_TRUE(HostEnv::GetCwd(cwd));
  EXPECT_EQ(link, cwd.Text());

  unsetenv("PWD");
  char resolved[PATH_MAX];
  ASSERT_NE(nullptr, realpath(real.c_str(), resolved));
  EXPECT_TRUE(HostEnv::GetCwd(cwd));
  EXPECT_STREQ(resolved, cwd.Text());
  ASSERT_EQ(0, chdir(old));
}

// A PWD the process has left behind (a chdir, a program started in
// another folder with its parent's PWD) is not where it is: relative names
// would be taken in the wrong folder.
TEST_F(HostEnvTest, CwdIgnoresAPwdThatNamesAnotherFolder) {
  std::string top = dir / "top";
  std::string sub = top + "/sub";
  ASSERT_EQ(0, mkdir(top.c_str(), 0700));
  ASSERT_EQ(0, mkdir(sub.c_str(), 0700));
  char old[PATH_MAX], resolved[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  ASSERT_NE(nullptr, realpath(sub.c_str(), resolved));
  ASSERT_EQ(0, chdir(sub.c_str()));
  // In turn: an existing parent, a missing path, and two relative names. "." does name the current
  // folder, yet the absolute path is still expected.
  for (const std::string& pwd : {top, dir / "gone", std::string("."), std::string("sub")}) {
    setenv("PWD", pwd.c_str(), 1);
    StrBuf cwd;
    EXPECT_TRUE(HostEnv::GetCwd(cwd));
    EXPECT_STREQ(resolved, cwd.Text()) << pwd;
  }
  ASSERT_EQ(0, chdir(old));
}

// A working directory longer than the first area getcwd is given.
TEST_F(HostEnvTest, LongWorkingDirectory) {
  unsetenv("PWD");
  char old[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(old, sizeof old));
  std::string deep = dir.path();
  const std::string part(60, 'd');
  // Each pass adds 61 characters, so a start of 20 ends at 630 after ten passes.
  while (deep.size() < 600) {
    deep += "/" + part;
    ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
  }
  ASSERT_EQ(0, chdir(deep.c_str()));
  char resolved[PATH_MAX];
  ASSERT_NE(nullptr, realpath(deep.c_str(), resolved));
  StrBuf cwd;
  EXPECT_TRUE(HostEnv::GetCwd(cwd));
  EXPECT_STREQ(resolved, cwd.Text());
  ASSERT_EQ(0, chdir(old));
}

TEST_F(HostEnvTest, HostName) {
  // The call is given one byte less than the zeroed array, so want stays terminated.
  char want[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(0, gethostname(want, sizeof want - 1));
  StrBuf host;
  EXPECT_TRUE(HostEnv::GetHost(host));
  EXPECT_STREQ(want, host.Text());
  // The text comparison stops at the first null; this catches a length that counts beyond it.
  EXPECT_EQ(static_cast<int>(std::strlen(want)), host.Length());
}

}  // namespace
