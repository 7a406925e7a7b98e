// The replay hook that queues the archive transfers of replayed revisions.

#include "server/rh/rplhooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/db/dbjnlhook.h"
#include "server/lbr/lbrstatus.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

DmrRev Rev(const char* afile, int action, int lazy = 0, int type = 1) {
  DmrRev r;
  r.REdfile = afile;
  r.RErev = 1;
  r.REtype = type;
  r.REaction = static_cast<unsigned char>(action);
  r.REalazy = lazy;
  r.REafile = afile;
  r.REarev = "1.1";
  r.REatype = type;
  r.REsize = 3;
  r.REdigest[0] = 0xab;
  return r;
}

// The queued entry of afile#1.1: its digest's first byte, or -1 when none.
int Queued(const char* afile) {
  LbrStatus q;
  Error e;
  DmrLbr r;
  for (;;) {
    if (q.Scan(r, &e) == LbrStatus::Done) return -1;
    if (r.LSfile == StrRef(afile)) return r.LSdigest[0];
  }
}

using ReplicaHookTest = LbrRoot;

TEST_F(ReplicaHookTest, NewArchiveRevisionsAreQueuedAndDeletedOnesDropped) {
  Error e;
  std::unique_ptr<DbJnlHook> made(RplNewReplicaHook(nullptr, &e));
  ASSERT_TRUE(made);
  DbJnlHook& hook = *made;
  struct Case {
    const char* file;
    int table;
    int action;
    int lazy;
    int type;
    int queued;  // the digest byte kept, 0 when cleared, -1 not queued
  } cases[] = {
      {"//depot/edit", kDmtTabRev, 1, 0, 1, 0xab},
      {"//depot/lazy", kDmtTabRev, 1, 1, 1, -1},
      {"//depot/deleted", kDmtTabRev, 2, 0, 1, -1},
      {"//depot/moved", kDmtTabRev, 7, 0, 1, -1},
      {"//depot/shelved", kDmtTabRevsh, 1, 0, 1, 0},
      {"//depot/keyed", kDmtTabRev, 1, 0, 0x21, 0},
  };
  for (const Case& c : cases) {
    DmrRev r = Rev(c.file, c.action, c.lazy, c.type);
    hook.Put(c.table, 0, 0, reinterpret_cast<const char*>(&r), &e);
    EXPECT_EQ(Queued(c.file), c.queued) << c.file;
  }
  // Purged: its queued transfer goes.
  DmrRev purge = Rev("//depot/edit", 6);
  hook.Put(kDmtTabRev, 0, 0, reinterpret_cast<const char*>(&purge), &e);
  EXPECT_EQ(Queued("//depot/edit"), -1);
  // A delete of the row does the same; the applied phase is not looked at.
  DmrRev shelved = Rev("//depot/shelved", 1);
  hook.Del(kDmtTabRevsh, 1, reinterpret_cast<const char*>(&shelved), &e);
  EXPECT_EQ(Queued("//depot/shelved"), 0);
  hook.Del(kDmtTabRevsh, 0, reinterpret_cast<const char*>(&shelved), &e);
  EXPECT_EQ(Queued("//depot/shelved"), -1);
  ASSERT_FALSE(e.Test()) << Text(e);
}

}  // namespace
