/*
 * Exercises a key and value store kept in one file per domain, with separate user and system
 * scopes. The fixture points both scopes into a scratch directory before a test body runs and
 * drops both overrides afterwards, because the locations are process-wide and outlive the fixture
 * object. Values go in through Set and are read back through a helper that turns an absent key
 * into a marker string. Other tests look at the store from outside: its path, mode and
 * neighbouring files, errno after a failure, and what two forked writers leave behind.
 */
#include "support/prefs.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace {

const char kDomain[] = "test.domain";

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path this fatal check ends SetUp before a location is set, and gtest then
    // skips the test body but still runs TearDown.
    ASSERT_FALSE(dir.path().empty());
    Prefs::SetLocation(Prefs::UserScope, (dir / "user").c_str());
    Prefs::SetLocation(Prefs::SystemScope, (dir / "system").c_str());
  }
  void TearDown() override {
    Prefs::SetLocation(Prefs::UserScope, nullptr);
    Prefs::SetLocation(Prefs::SystemScope, nullptr);
  }

  static std::string Get(Prefs::Scope s, const char* key) {
    // Filled with the marker beforehand, so a Get that returned true without touching v would read
    // as an absent key, not as an empty value.
    StrBuf v("<none>");
    if (!Prefs::Get(s, kDomain, StrRef(key), v)) return "<none>";
    return std::string(v.Text(), v.Length());
  }

  ScratchDir dir;
};

TEST_F(PrefsTest, ValuesRoundTripThroughTheFile) {
  // These hold characters that a line-based file format could need for itself: equals signs, line
  // breaks, a backslash, a leading hash and outer blanks.
  const struct { const char* key; const char* value; } cases[] = {
      {"QXPORT", "ssl:host:1666"},
      {"QXEDITOR", "vi -c 'set tw=72'"},
      {"key=with=equals", "v=1"},
      {"multi", "line one\nline two\r\\end"},
      {"#hash", "not a comment"},
      {"blank", " padded "},
  };
  // All keys are written before the first is read back, so a Set that damaged an earlier entry
  // shows up in the next loop.
  for (const auto& c : cases) ASSERT_TRUE(Prefs::Set(Prefs::UserScope, kDomain, StrRef(c.key), c.value));
  for (const auto& c : cases) EXPECT_EQ(c.value, Get(Prefs::UserScope, c.key)) << c.key;
  EXPECT_EQ("<none>", Get(Prefs::UserScope, "QXUSER"));
  EXPECT_EQ("<none>", Get(Prefs::SystemScope, "QXPORT"));  // the scopes are apart
}

TEST_F(PrefsTest, EmptyOrNullValueRemovesOnlyThatKey) {
  // The cast gives both list elements one type; a bare nullptr beside "" would not compile here.
  for (const char* removal : {static_cast<const char*>(nullptr), ""}) {
    ASSERT_TRUE(Prefs::Set(Prefs::SystemScope, kDomain, StrRef("a"), "1"));
    ASSERT_TRUE(Prefs::Set(Prefs::SystemScope, kDomain, StrRef("b"), "2"));
    // Overwrites "1". If the old entry stayed in the store, the removal below could uncover it and
    // Get would give "1" again.
    ASSERT_TRUE(Prefs::Set(Prefs::SystemScope, kDomain, StrRef("a"), "3"));
    EXPECT_EQ("3", Get(Prefs::SystemScope, "a"));
    ASSERT_TRUE(Prefs::Set(Prefs::SystemScope, kDomain, StrRef("a"), removal));
    EXPECT_EQ("<none>", Get(Prefs::SystemScope, "a"));
    EXPECT_EQ("2", Get(Prefs::SystemScope, "b"));
  }
}

TEST_F(PrefsTest, UserStoreIsPrivateAndNoTemporaryIsLeft) {
  ASSERT_TRUE(Prefs::Set(Prefs::UserScope, kDomain, StrRef("k"), "v"));
  StrBuf path;
  ASSERT_TRUE(Prefs::StorePath(Prefs::UserScope, kDomain, path));
  EXPECT_EQ(dir / "user/test.domain", path.Text());
  struct stat st;
  ASSERT_EQ(0, stat(path.Text(), &st));
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(0600u, st.st_mode & 0777);

  DIR* d = opendir((dir / "user").c_str());
  ASSERT_NE(nullptr, d);
  int entries = 0;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    ++entries;
    // The lock file stays beside the store after Set returns; another name here would be a
    // leftover temporary.
    EXPECT_TRUE(n == "test.domain" || n == "test.domain.lock") << n;
  }
  closedir(d);
  EXPECT_EQ(2, entries);
}

TEST_F(PrefsTest, UnwritableStoreFailsWithErrno) {
  // A regular file stands where the path needs a directory. That fails even for root, whom
  // permission bits would not stop.
  std::string plain = dir / "plain";
  FILE* f = fopen(plain.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  Prefs::SetLocation(Prefs::UserScope, (plain + "/sub").c_str());
  errno = 0;
  EXPECT_FALSE(Prefs::Set(Prefs::UserScope, kDomain, StrRef("k"), "v"));
  EXPECT_EQ(ENOTDIR, errno);
  EXPECT_EQ("<none>", Get(Prefs::UserScope, "k"));
}

// Writers in two processes must not lose each other's keys.
TEST_F(PrefsTest, ConcurrentWritersKeepEveryKey) {
  const int kKeys = 40;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      for (int i = 0; i < kKeys; ++i) {
        std::string key = "p" + std::to_string(k) + "k" + std::to_string(i);
        // _exit ends the child on the spot. Returning instead would let it go on as a second copy
        // of the test run, tearing down a fixture the parent still uses.
        if (!Prefs::Set(Prefs::UserScope, kDomain, StrRef(key.c_str()), "x")) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(kid, waitpid(kid, &status, 0));
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 80 keys are expected, p0k0 to p1k39. Two writers that each read the file and wrote it back
  // without exclusion would drop some.
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "p" + std::to_string(k) + "k" + std::to_string(i);
      EXPECT_EQ("x", Get(Prefs::UserScope, key.c_str())) << key;
    }
}

TEST_F(PrefsTest, DefaultUserLocationFollowsXdgThenHome) {
  EnvGuard guard({"XDG_CONFIG_HOME", "HOME"});
  // Undoes what SetUp did; the overrides would otherwise hide the environment lookup.
  Prefs::SetLocation(Prefs::UserScope, nullptr);
  Prefs::SetLocation(Prefs::SystemScope, nullptr);
  setenv("HOME", "/home/someone", 1);
  // A relative XDG_CONFIG_HOME is passed over like an unset one, so both fall back to .config
  // under HOME.
  const struct { const char* xdg; const char* want; } cases[] = {
      {"/xdg/conf", "/xdg/conf/qx/test.domain"},
      {"relative/conf", "/home/someone/.config/qx/test.domain"},
      {nullptr, "/home/someone/.config/qx/test.domain"},
  };
  for (const auto& c : cases) {
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    StrBuf path;
    ASSERT_TRUE(Prefs::StorePath(Prefs::UserScope, kDomain, path));
    EXPECT_STREQ(c.want, path.Text());
  }
  StrBuf sys;
  ASSERT_TRUE(Prefs::StorePath(Prefs::SystemScope, kDomain, sys));
  EXPECT_STREQ("/etc/qx/test.domain", sys.Text());
}

}  // namespace
