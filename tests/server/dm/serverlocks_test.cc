#include "server/dm/serverlocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "server/dm/dmserver.h"
#include "support/error.h"
#include "support/lockfile.h"
#include "support/tunable.h"
#include "tests/server/dm/dmtest.h"

namespace {

class ServerLocksTest : public DmRootTest {
 protected:
  void TearDown() override {
    qxtunable.Unset("spec.hashbuckets");
    DmRootTest::TearDown();
  }
  static std::string Path(ServerLocks& l, const char* kind, const char* name) {
    StrBuf p;
    l.LockPath(StrRef(kind), StrRef(name), p);
    return p.Text();
  }
  // Whether another process could take the lock file exclusively now.
  static bool FreeForOthers(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(path.c_str(), O_RDONLY);
      _exit(fd >= 0 && lockFile(fd, LockExclusiveNoWait) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  DmServer settings;
};

TEST_F(ServerLocksTest, LockFilesAreNamedByKindAndEscapedName) {
  struct Case {
    int buckets;
    const char* name;
    const char* path;
  } cases[] = {
      {0, "a/b:c", "server.locks/clients/a%2Fb%3Ac"},
      {0, "../up", "server.locks/clients/%2E%2E%2Fup"},
      {10, "ab", "server.locks/clients/5,d/ab"},
  };
  for (auto& c : cases) {
    qxtunable.Set(("spec.hashbuckets=" + std::to_string(c.buckets)).c_str());
    ServerLocks l(&settings);
    EXPECT_EQ(Path(l, "clients", c.name), c.path) << c.name;
    Error e;
    l.Lock(StrRef("clients"), StrRef(c.name), 1, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Contents(c.path), "Vostrell lockfile") << c.name;
  }
}

TEST_F(ServerLocksTest, HeldLocksExcludeOtherProcessesUntilReleased) {
  ServerLocks l(&settings);
  Error e;
  l.Lock(StrRef("clients"), StrRef("ws"), 1, &e);
  l.LockMetaDbShared(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_FALSE(FreeForOthers("server.locks/clients/ws"));
  EXPECT_FALSE(FreeForOthers("server.locks/meta/db"));

  l.Unlock(StrRef("clients"), StrRef("ws"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(FreeForOthers("server.locks/clients/ws"));
  EXPECT_TRUE(Exists("server.locks/clients/ws"));  // the file stays

  l.UnlockAll(&e);
  EXPECT_EQ(l.HeldCount(), 0);
  EXPECT_TRUE(FreeForOthers("server.locks/meta/db"));
}

TEST_F(ServerLocksTest, ASecondLockOfTheSameNameKeepsTheFirst) {
  ServerLocks l(&settings);
  Error e;
  l.LockMetaDbShared(&e);
  l.LockMetaDb(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(l.HeldCount(), 1);
  // Still shared: the exclusive request wrote nothing.
  EXPECT_EQ(Contents("server.locks/meta/db"), "");
  l.UnlockMetaDb(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(l.HeldCount(), 0);
}

TEST_F(ServerLocksTest, ATryForALockHeldElsewhereFailsAtOnceWithoutAnError) {
  ServerLocks holder(&settings), other(&settings);
  Error e;
  holder.Lock(StrRef("shelve"), StrRef("2"), 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_FALSE(other.TryLock(StrRef("shelve"), StrRef("2"), 1, &e));
  EXPECT_FALSE(other.TryLock(StrRef("shelve"), StrRef("2"), 0, &e));
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(other.HeldCount(), 0);

  holder.Unlock(StrRef("shelve"), StrRef("2"), &e);
  EXPECT_TRUE(other.TryLock(StrRef("shelve"), StrRef("2"), 1, &e));
  EXPECT_TRUE(other.TryLock(StrRef("shelve"), StrRef("2"), 1, &e));  // held already
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(other.HeldCount(), 1);
  EXPECT_FALSE(FreeForOthers("server.locks/shelve/2"));
}

TEST_F(ServerLocksTest, UnlockingWhatIsNotHeldIsFatal) {
  ServerLocks l(&settings);
  Error e;
  l.UnlockMetaDb(&e);
  ASSERT_TRUE(e.IsFatal());
  EXPECT_EQ(Messages(e), "Resource meta#db was never locked!\n");
}

TEST_F(ServerLocksTest, DisabledLocksDoNothing) {
  Error e;
  settings.SetConfigurable(StrRef("server.locks.dir"), StrRef("disabled"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  ServerLocks l(&settings);
  l.Lock(StrRef("clients"), StrRef("ws"), 1, &e);
  l.Unlock(StrRef("meta"), StrRef("db"), &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(l.HeldCount(), 0);
  EXPECT_FALSE(Exists("disabled"));
  EXPECT_FALSE(Exists("server.locks"));
}

TEST_F(ServerLocksTest, TheDirectoryComesFromTheSetting) {
  Error e;
  settings.SetConfigurable(StrRef("server.locks.dir"), StrRef("locks/here"), &e);
  ServerLocks l(&settings);
  l.Lock(StrRef("clients"), StrRef("ws"), 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(Exists("locks/here/clients/ws"));
}

}  // namespace
