/*
 * Opens files as two users on one client, then compares the rows and states the lock query yields
 * with an expected map. Open writes opened rows straight through the data layer, and each DmpLock
 * then reads them through the one mapper made for write access.
 */
#include "server/dm/proc/dmplock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/error.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DmpLockTest : public DmWorkspaceTest {
 protected:
  void Open(const char* file, const char* user, int change = 0, const char* client = "ws") {
    DmrWorking w;
    w.WOcfile = (std::string("//") + client + "/" + file).c_str();
    w.WOdfile = (std::string("//depot/") + file).c_str();
    w.WOclient = client;
    w.WOuser = user;
    w.WOaction = DmtActEdit;
    w.WOchange = change;
    Error e;
    dm->PutWorking(w, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  std::map<std::string, int> States(DmpLock& proc) {
    std::map<std::string, int> out;
    while (DmpLockRow* r = proc.Next()) out[r->work.WOdfile.Text()] = r->state;
    return out;
  }
};

// Only this user's files of this client are locked, and only where the
// user may write.
TEST_F(DmpLockTest, RowsOfThisUserWithTheirPermission) {
  // Only paths under //depot/w get the 0x10 bit. The row of r/b is still returned, but marked
  // DmpLockNoPermission.
  Protect({{0x0f, 0, "//..."}, {0x1f, 0, "//depot/w/..."}});
  Error e;
  Open("w/a", "bob");
  Open("w/c", "bob", 7);
  Open("r/b", "bob");
  Open("w/other", "carol");

  MakeMapper(nullptr, kDmAccessWrite, "lock", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmpLock all(mapper.get(), 0, 0, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(States(all), (std::map<std::string, int>{{"//depot/r/b", DmpLockNoPermission},
                                                     {"//depot/w/a", DmpLockFree},
                                                     {"//depot/w/c", DmpLockFree}}));
  DmpLock inChange(mapper.get(), 0, 1, 7, &e);
  EXPECT_EQ(States(inChange), (std::map<std::string, int>{{"//depot/w/c", DmpLockFree}}));
  // No file is open in change 8, so CheckChange has something to report.
  DmpLock none(mapper.get(), 0, 1, 8, &e);
  Error msg;
  StrBuf arg("//ws/...");
  none.CheckChange(&arg, &msg);
  EXPECT_TRUE(msg.CheckId(MsgDm::ExOPENCHANGE)) << Messages(msg);
}

}  // namespace
