#include "server/dm/proc/dmpopen.h"

#include <gtest/gtest.h>

#include "server/dm/dmrows.h"

namespace {

DmpOpenInput In(int which, int requested, int working, int head) {
  DmpOpenInput in;
  in.which = which;
  in.requested = requested;
  in.workingAction = working;
  in.headAction = head;
  return in;
}

constexpr int kHR = DmpOpenHave | DmpOpenRev;
constexpr int kAll = DmpOpenHave | DmpOpenOpened | DmpOpenRev;

TEST(DmpOpenDecide, VerdictsOfOneFile) {
  struct Case {
    const char* what;
    DmpOpenInput in;
    int state;
    int warn;
  };
  DmpOpenInput virt = In(DmpOpenRev, DmtActDelete, 0, DmtActEdit);
  virt.virtualDelete = true;
  DmpOpenInput readd = In(DmpOpenOpened | DmpOpenRev, DmtActAdd, DmtActEdit, DmtActDelete);
  readd.readdMoved = true;
  const Case cases[] = {
      {"add over deleted head", In(kHR, DmtActAdd, 0, DmtActDelete), 24, 32},
      {"add over moved-away head", In(kHR, DmtActAdd, 0, DmtActMoveDelete), 24, 32},
      {"add over live head", In(kHR, DmtActAdd, 0, DmtActEdit), 5, 32},
      {"edit of live file", In(kHR, DmtActEdit, 0, DmtActEdit), 26, 32},
      {"edit of deleted head warns", In(kHR, DmtActEdit, 0, DmtActPurge), 26, 6},
      {"delete of live file", In(kHR, DmtActDelete, 0, DmtActAdd), 28, 31},
      {"edit of branched file", In(kAll, DmtActEdit, DmtActBranch, DmtActEdit), 34, 26},
      {"edit of integrated file", In(kAll, DmtActEdit, DmtActInteg, DmtActEdit), 35, 26},
      {"edit of edited file", In(kAll, DmtActEdit, DmtActEdit, DmtActEdit), 32, 26},
      {"delete of added file", In(kAll, DmtActDelete, DmtActAdd, DmtActEdit), 0, 31},
      {"add of a move/add", In(DmpOpenOpened, DmtActAdd, DmtActMoveAdd, 0), 32, 32},
      {"virtual delete not on client", virt, 28, 31},
      {"re-add of edited file deleted in depot", readd, 34, 24},
  };
  for (const Case& c : cases) {
    DmpOpenVerdict v = DmpOpenDecide(c.in);
    EXPECT_EQ(v.state, c.state) << c.what;
    EXPECT_EQ(v.warn, c.warn) << c.what;
  }
}

TEST(DmpOpenDecide, RowsThatYieldNothingOrFail) {
  // Only in the depot: nothing without -v, nothing for a deleted head with -v.
  EXPECT_EQ(DmpOpenDecide(In(DmpOpenRev, DmtActDelete, 0, DmtActEdit)).state, kDmpOpenDrop);
  DmpOpenInput gone = In(DmpOpenRev, DmtActDelete, 0, DmtActDelete);
  gone.virtualDelete = true;
  EXPECT_EQ(DmpOpenDecide(gone).state, kDmpOpenDrop);
  // A have row with no revision is a broken database in a local depot.
  EXPECT_EQ(DmpOpenDecide(In(DmpOpenHave, DmtActEdit, 0, 0)).state, kDmpOpenNoRevision);
  DmpOpenInput remote = In(DmpOpenHave, DmtActEdit, 0, 0);
  remote.localDepot = false;
  EXPECT_EQ(DmpOpenDecide(remote).state, DmpOpenNotLocal);
}

TEST(DmpOpenOwnership, CheckedInOrder) {
  DmrWorking row;
  row.WOclient = "ws";
  row.WOuser = "ann";
  row.WOchange = 7;
  row.WOtype = 1;
  StrBuf ws("ws"), other("ws2"), ann("ann"), bob("bob");
  struct Case {
    const StrPtr* client;
    const StrPtr* user;
    bool changeGiven;
    int change;
    int type;
    int want;
  };
  const Case cases[] = {
      {&other, &bob, true, 3, 2, DmpOpenOtherClient},
      {&ws, &bob, true, 3, 2, DmpOpenOtherUser},
      {&ws, &ann, true, 3, 2, DmpOpenOtherChange},
      {&ws, &ann, false, 3, 2, DmpOpenOtherType},
      {&ws, &ann, true, 7, 2, DmpOpenOtherType},
      {&ws, &ann, true, 7, 1, DmpOpenSame},
      {&ws, &ann, false, 0, kDmpOpenNoType, DmpOpenSame},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DmpOpenOwnership(DmpOpenSame, row, *c.client, *c.user, c.changeGiven, c.change,
                               c.type),
              c.want);
}

}  // namespace
