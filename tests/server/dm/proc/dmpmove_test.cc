/*
 * Sets up one client whose files cover the situations a move can meet, then checks the verdict,
 * the actions and the integration record the move query gives for a source and target. Move builds
 * three mappers, for the source, the target and the whole client, runs the query over them and
 * copies its rows out. Nothing is stored by the query, which is why the cases can share the rows
 * written once in SetUp.
 */
#include "server/dm/proc/dmpmove.h"

#include <gtest/gtest.h>

#include "support/error.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DmpMoveTest : public DmWorkspaceTest {
 protected:
  void SetUp() override {
    DmWorkspaceTest::SetUp();
    RemoteDepot();
    for (const char* f : {"//depot/e", "//depot/o", "//depot/x", "//depot/u", "//depot/had",
                          "//depot/live"})
      Revs(f, 1);
    // The list leaves out live, which has a depot revision but no have row. As a target it gives
    // DmpMoveExists, while had, which the client does have, gives DmpMoveNeedForce or, with force,
    // DmpMoveForce.
    for (const char* f : {"e", "o", "x", "u", "had"})
      Have((std::string("//ws/") + f).c_str(), (std::string("//depot/") + f).c_str(), 1);
    Opened("//ws/e", "//depot/e", DmtActEdit, 1, 1);
    Opened("//ws/n", "//depot/n", DmtActAdd, 0, 1);
    Opened("//ws/o", "//depot/o", DmtActEdit, 1, 1, 0, 0, "ws", "carol");
    Opened("//ws/x", "//depot/x", DmtActDelete, 1, 1);
    Opened("//ws/u", "//depot/u", DmtActEdit, 1, 1);
    // This pending resolve makes //ws/u refuse to move even when force is 1.
    DmrResolve pending;
    pending.RStfile = "//ws/u";
    pending.RSffile = "//depot/other";
    pending.RSstate = 0x1;
    PutRow(dm->Tables(), kDmtTabResolve, pending);
  }

  // The rows of one move from src to dst; the first row's state in state.
  void Move(const char* src, const char* dst, int force, std::vector<DmpMoveRow>& out, Error* e) {
    std::unique_ptr<DmFileMapper> from, to, whole;
    Mapper(src, kDmAccessOpen, kDmArgNoRev1, "move", from, e);
    to = std::make_unique<DmFileMapper>();
    whole = std::make_unique<DmFileMapper>();
    to->Init(dm.get(), env.get(), caller.get(), kDmAccessOpen, e);
    whole->Init(dm.get(), env.get(), caller.get(), kDmAccessOpen, e);
    StrBuf d(dst);
    to->SetArg(&d, kDmArgEscaped, e);
    whole->SetArg(nullptr, kDmArgNoRev1, e);
    // A failed assertion leaves Move but not the calling test, so callers check the error or the
    // rows themselves. It also means that an error seen afterwards came from the move query, not
    // from the mappers.
    ASSERT_FALSE(e->Test()) << Messages(*e);
    DmpMoveResult proc(from.get(), to.get(), whole.get(), 0, 0, 0xffff, force, e);
    while (DmpMoveRow* r = proc.Next()) {
      // Rows and records are copied because proc is local and both must outlive this call. A null
      // from IntegRow means the move writes no integration record.
      out.push_back(*r);
      if (const DmrResolve* integ = proc.IntegRow(*r)) integs.push_back(*integ);
    }
    from.reset();
  }
  std::vector<DmrResolve> integs;
};

TEST_F(DmpMoveTest, VerdictOfEachSourceAndTarget) {
  struct Case {
    const char* src;
    const char* dst;
    int force;
    int state;
    int sourceAction;  // as the row will write it
    int targetAction;
    int integHow;  // -1: no record
  } cases[] = {
      {"//ws/e", "//ws/e2", 0, DmpMoveEdit, DmtActMoveDelete, DmtActMoveAdd, DmtHowMoveFrom},
      {"//ws/n", "//ws/n2", 0, DmpMoveAdd, DmtActAdd, DmtActAdd, -1},
      {"//ws/o", "//ws/o2", 0, DmpMoveOtherUser, DmtActEdit, DmtActAdd, -1},
      {"//ws/x", "//ws/x2", 0, DmpMoveBadAction, DmtActDelete, DmtActAdd, -1},
      {"//ws/e", "//ws/live", 0, DmpMoveExists, DmtActEdit, DmtActEdit, -1},
      {"//ws/e", "//ws/had", 0, DmpMoveNeedForce, DmtActEdit, DmtActAdd, -1},
      {"//ws/e", "//ws/had", 1, DmpMoveForce, DmtActEdit, DmtActEdit, DmtHowIgnored},
      {"//ws/u", "//ws/had", 1, DmpMoveUnresolved, DmtActEdit, DmtActAdd, -1},
      {"//ws/e", "//ws/n", 0, DmpMoveTargetOpened, DmtActEdit, DmtActAdd, -1},
      {"//ws/e", "//ws/rem/f", 0, DmpMoveNotLocal, DmtActEdit, DmtActAdd, -1},
  };
  // Several cases start from //ws/e, and each finds it still open for edit at revision 1. integs
  // belongs to the fixture and must be emptied for each case, or the count below would include
  // earlier records.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
    integs.clear();
    Error e;
    std::vector<DmpMoveRow> rows;
    Move(c.src, c.dst, c.force, rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, c.state);
    EXPECT_EQ(rows[0].source.WOaction, c.sourceAction);
    // For states above DmpMoveForce the target action is not compared, so the table's value there
    // has no effect.
    if (c.state <= DmpMoveForce) {
      EXPECT_EQ(rows[0].target.WOaction, c.targetAction);
    }
    ASSERT_EQ(integs.size(), c.integHow < 0 ? 0u : 1u);
    if (c.integHow >= 0) {
      EXPECT_EQ(integs[0].RShow, c.integHow);
      EXPECT_STREQ(integs[0].RSffile.Text(), "//depot/e");
      EXPECT_EQ(integs[0].RSefrev, 1);
    }
  }
}

// Permission is needed at the target as well as the source. The source //depot/e is granted 0x0f
// in both moves, so the first comes out empty because of //depot/ro/e alone, and without raising
// an error.
TEST_F(DmpMoveTest, NothingMovesWhereTheUserMayNotOpenFiles) {
  Protect({{0x07, 0, "//..."}, {0x0f, 0, "//depot/e"}, {0x0f, 0, "//depot/rw/..."}});
  Error e;
  std::vector<DmpMoveRow> out;
  Move("//ws/e", "//ws/ro/e", 0, out, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(out.empty());
  Move("//ws/e", "//ws/rw/e", 0, out, &e);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].state, DmpMoveEdit);
}

// A broken pair of opened rows must stop the query with an error and no row, rather than give a
// refusal state as an ordinary conflict does.
TEST_F(DmpMoveTest, AMoveAddWithoutItsPartnerIsFatal) {
  Error e;
  std::vector<DmpMoveRow> rows;
  // The row names a moved-from file nobody has open.
  DmrWorking moved;
  moved.WOcfile = "//ws/m";
  moved.WOdfile = "//depot/m";
  moved.WOclient = "ws";
  moved.WOuser = "bob";
  moved.WOaction = DmtActMoveAdd;
  moved.WOmfile = "//depot/gone";
  PutRow(dm->Tables(), kDmtTabWorking, moved);
  Move("//ws/m", "//ws/m2", 0, rows, &e);
  EXPECT_TRUE(e.CheckId(MsgDm::MoveMisMatch)) << Messages(e);
  EXPECT_TRUE(rows.empty());
}

}  // namespace
