/*
 * Checks that reopen stops at an opened row without its lock row, and that a row is marked with
 * what really changed. The mapper picks the opened files, the constructor reports errors, and
 * Next() hands out the rows, or null after a fatal error.
 */
#include "server/dm/proc/dmpreopen.h"

#include <gtest/gtest.h>

#include "server/dm/dmtfiletype.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DmpReopenTest : public DmWorkspaceTest {};

// An opened row whose lock row is gone stops the procedure: no row of the
// argument is changed on the strength of a half-written open.
TEST_F(DmpReopenTest, AnOpenedRowWithoutItsLockRowIsFatal) {
  Revs("//depot/a", 1);
  Opened("//ws/a", "//depot/a", DmtActEdit, 1, 1);
  Error e;
  MakeMapper("//ws/a", kDmAccessOpen, "reopen", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  int binary = kFtBinary;
  DmpReopen proc(mapper.get(), 0, 0, binary, 1, &e);
  EXPECT_TRUE(e.CheckId(MsgDm::WorkingVsLocked)) << Messages(e);
  EXPECT_EQ(proc.Next(), nullptr);
}

TEST_F(DmpReopenTest, APartialTypeKeepsTheBaseAndOnlyTheTypeBitIsSet) {
  Revs("//depot/a", 1);
  Error e;
  DmrWorking w;
  w.WOcfile = "//ws/a";
  w.WOdfile = "//depot/a";
  w.WOclient = "ws";
  w.WOuser = "bob";
  w.WOaction = DmtActEdit;
  w.WOhrev = w.WOwrev = 1;
  w.WOchange = 4;
  dm->PutWorking(w, &e);
  MakeMapper("//ws/a", kDmAccessOpen, "reopen", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  int exec = 0;
  DmtScanFileType(exec, StrRef("+x"), &e);
  // The file is in change 4 and 4 is passed again, so the type is the sole difference and changed
  // holds that bit alone. +x names no base type: merged with the row's text it gives xtext.
  DmpReopen proc(mapper.get(), 1, 4, exec, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmpReopenRow* row = proc.Next();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->changed, DmpReopenType);
  EXPECT_EQ(DmtFmtFileType(&row->work.WOtype, 0), StrRef("xtext"));
  EXPECT_EQ(row->work.WOchange, 4);
}

}  // namespace
