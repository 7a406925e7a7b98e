/*
 * Checks the decisions behind opening a file one function at a time, on rows built by hand and
 * with no database. The steps covered are the verdict from what is known about a file, the opened
 * row filled in for that verdict, the ownership and lock checks that can replace the state, and
 * the messages shown for the result. They share the state and warning numbers, so a changed number
 * shows up both in the verdict tables and in the message tables.
 */
#include "server/dm/proc/dmpopen.h"

#include <gtest/gtest.h>

#include "server/dm/dmrows.h"
#include "support/error.h"
#include "support/maptable.h"

namespace {

// The which argument is a set of bits telling which rows were found for the file: have, opened and
// revision. Callers pass 0 for the action of a row that is absent.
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
  // Neither of these two inputs has the have bit. The virtual delete is accepted with only a depot
  // revision to go on, and the re-add starts from a file opened for edit whose head has since been
  // deleted.
  DmpOpenInput virt = In(DmpOpenRev, DmtActDelete, 0, DmtActEdit);
  virt.virtualDelete = true;
  DmpOpenInput readd = In(DmpOpenOpened | DmpOpenRev, DmtActAdd, DmtActEdit, DmtActDelete);
  readd.readdMoved = true;
  // The two numbers are the state and the warning. State 24, 26 or 28 is a new open for add, edit
  // or delete, 32 keeps the current open, and 34 and 35 reopen it. Warning 32 prints nothing, as
  // the message cases further down show.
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
  // The virtual flag lifts the refusal only for a live head, so it is set here to show that the
  // deleted head alone causes the drop.
  DmpOpenInput gone = In(DmpOpenRev, DmtActDelete, 0, DmtActDelete);
  gone.virtualDelete = true;
  EXPECT_EQ(DmpOpenDecide(gone).state, kDmpOpenDrop);
  // A have row with no revision is a broken database in a local depot.
  EXPECT_EQ(DmpOpenDecide(In(DmpOpenHave, DmtActEdit, 0, 0)).state, kDmpOpenNoRevision);
  // The same lone have row is an ordinary refusal when the depot is not local, not a sign of
  // damage.
  DmpOpenInput remote = In(DmpOpenHave, DmtActEdit, 0, 0);
  remote.localDepot = false;
  EXPECT_EQ(DmpOpenDecide(remote).state, DmpOpenNotLocal);
}

// The first mismatch wins, in the order client, user, change, type. The first case differs in all
// four and reports the client, and the later ones correct one value after another until the next
// difference shows.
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
  // With changeGiven false the change is not compared: 3 differs from the row's 7, yet the answer
  // is about the type. In the same way kDmpOpenNoType skips the type comparison.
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

std::string Text(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return std::string(b.Text());
}

DmpOpenRow Row(int state, int warn, int action, int headAction = DmtActEdit) {
  DmpOpenRow r;
  r.work.WOdfile = "//depot/a.c";
  r.work.WOclient = "ws2";
  r.work.WOuser = "bob";
  r.work.WOwrev = 3;
  r.work.WOchange = 12;
  r.work.WOaction = static_cast<unsigned char>(action);
  r.state = state;
  r.warn = warn;
  // The old action is what state 0 prints, as in "can't delete (already opened for add)", while
  // the other texts use the action of the row itself.
  r.oldAction = DmtActAdd;
  r.headAction = headAction;
  return r;
}

TEST(DmpOpenMessages, StateAndWarningTexts) {
  struct Case {
    DmpOpenRow row;
    const char* message;  // null: none
    const char* warning;
  };
  // The word in the warning follows the head action: with the same state 26 and warning 6, a
  // purged head gives "edit of purged file" and a moved-away one "edit of moved file".
  const Case cases[] = {
      {Row(0, 32, DmtActDelete), "//depot/a.c - can't delete (already opened for add)", nullptr},
      {Row(1, 32, DmtActEdit), "//depot/a.c - is already opened by client ws2", nullptr},
      {Row(2, 32, DmtActEdit), "//depot/a.c - is already opened by user bob", nullptr},
      {Row(3, 32, DmtActEdit), "//depot/a.c - can't change from change 12 - use 'reopen'",
       nullptr},
      {Row(5, 32, DmtActAdd), "//depot/a.c - can't add existing file", nullptr},
      {Row(24, 32, DmtActAdd), "//depot/a.c#3 - opened for add", nullptr},
      {Row(26, 6, DmtActEdit, DmtActPurge), "//depot/a.c#3 - opened for edit",
       "//depot/a.c - warning: edit of purged file"},
      {Row(26, 6, DmtActEdit, DmtActMoveDelete), "//depot/a.c#3 - opened for edit",
       "//depot/a.c - warning: edit of moved file"},
      {Row(28, 7, DmtActDelete, DmtActDelete), "//depot/a.c#3 - opened for delete",
       "//depot/a.c - warning: delete of deleted file"},
      {Row(32, 5, DmtActAdd), "//depot/a.c#3 - currently opened for add",
       "//depot/a.c - warning: add of existing file"},
      {Row(35, 32, DmtActEdit), "//depot/a.c#3 - reopened for edit", nullptr},
      {Row(31, 31, DmtActDelete), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Error m, w;
    // The return value says whether a text was set, so a null entry in the table expects 0.
    EXPECT_EQ(DmpOpenStateMessage(c.row, 2, &m), c.message ? 1 : 0) << c.row.state;
    if (c.message) {
      EXPECT_EQ(Text(m), c.message);
    }
    EXPECT_EQ(DmpOpenStateWarning(c.row, 2, &w), c.warning ? 1 : 0) << c.row.state;
    if (c.warning) {
      EXPECT_EQ(Text(w), c.warning);
    }
  }
}

TEST(DmpOpenMessages, OutOfDateOnlyForEditAndIntegrate) {
  DmpOpenRow r = Row(26, 32, DmtActEdit);
  r.work.WOwrev = 2;
  r.headRev = 5;
  Error e;
  // The flag decides, not the numbers: revision 2 is already behind head 5, but nothing is
  // reported until outOfDate is set.
  EXPECT_EQ(DmpOpenOutOfDateWarning(r, &e), 0);
  r.outOfDate = 1;
  ASSERT_EQ(DmpOpenOutOfDateWarning(r, &e), 1);
  // The first number is the revision after the one worked on, 2 + 1, and the second is the head.
  EXPECT_EQ(Text(e), "//depot/a.c - must sync/resolve #3,#5 before submitting");
  r.state = DmpOpenDelete;
  Error d;
  EXPECT_EQ(DmpOpenOutOfDateWarning(r, &d), 0);
}

DmpOpenSettings Settings(int action) {
  DmpOpenSettings s;
  s.client = "ws";
  s.user = "ann";
  s.action = action;
  return s;
}

// The same have row and head are used for three kinds of open, and the head's action is changed
// between them. The revision the new row starts from depends on the state: the have revision for
// an edit, and the head for a re-add or a virtual delete.
TEST(DmpOpenFill, NewOpensTakeTheClientsSideAndTheHead) {
  MapTable view;
  view.Insert(StrRef("//depot/..."), StrRef("//ws/..."));
  DmrHave have;
  have.HAcfile = "//ws/old.c";
  have.HAdfile = "//depot/old.c";
  have.HArev = 2;
  have.HAtype = 0;
  DmrRev head, haveRev;
  head.REdfile = "//depot/old.c";
  head.RErev = 4;
  head.REaction = DmtActEdit;
  head.REtraitlot = 9;
  haveRev.RErev = 2;
  haveRev.REtraitlot = 5;

  DmpOpenRow edit;
  edit.state = DmpOpenEdit;
  Error e;
  ASSERT_EQ(DmpOpenFill(edit, &have, nullptr, &head, &haveRev, &view, Settings(DmtActEdit), &e),
            1);
  EXPECT_EQ(edit.work.WOcfile, "//ws/old.c");
  EXPECT_EQ(edit.work.WOhrev, 2);
  EXPECT_EQ(edit.work.WOwrev, 2);
  EXPECT_EQ(edit.work.WOclient, "ws");
  EXPECT_EQ(edit.work.WOsize, -1);
  // The client has revision 2 and the head is 4, so the edit begins out of date.
  EXPECT_EQ(edit.outOfDate, 1);
  EXPECT_EQ(edit.headRev, 4);
  // Attributes are those of the revision the client has, not the head's.
  EXPECT_EQ(edit.work.WOtraitlot, 5);

  // Re-adding over a deleted head starts from the head's revision.
  head.REaction = DmtActDelete;
  DmpOpenRow add;
  add.state = DmpOpenAdd;
  ASSERT_EQ(DmpOpenFill(add, &have, nullptr, &head, &haveRev, &view, Settings(DmtActAdd), &e), 1);
  EXPECT_EQ(add.work.WOdfile, "//depot/old.c");
  // The have row still says 2, but an add over a deleted head works from 4 and so is not out of
  // date.
  EXPECT_EQ(add.work.WOwrev, 4);
  EXPECT_EQ(add.work.WOaction, DmtActAdd);
  EXPECT_EQ(add.outOfDate, 0);

  // A virtual delete of a file only in the depot.
  head.REaction = DmtActEdit;
  head.REtype = 1;
  DmpOpenRow del;
  del.state = DmpOpenDelete;
  DmpOpenSettings vs = Settings(DmtActDelete);
  vs.virtualDelete = true;
  // With no have row the client path comes from mapping //depot/old.c through the view, the have
  // revision stays 0 and the client type is taken from the head.
  ASSERT_EQ(DmpOpenFill(del, nullptr, nullptr, &head, nullptr, &view, vs, &e), 1);
  EXPECT_EQ(del.work.WOcfile, "//ws/old.c");
  EXPECT_EQ(del.work.WOvirtual, 1);
  EXPECT_EQ(del.work.WOhrev, 0);
  EXPECT_EQ(del.work.WOwrev, 4);
  EXPECT_EQ(del.work.WOctype, 1);
  EXPECT_FALSE(e.Test());
}

TEST(DmpOpenFill, ReopensKeepTheOpenedRowAndCheckWhoseItIs) {
  DmrWorking opened;
  opened.WOcfile = "//ws/a.c";
  opened.WOdfile = "//depot/a.c";
  opened.WOclient = "ws";
  opened.WOuser = "ann";
  opened.WOhrev = 3;
  opened.WOwrev = 3;
  opened.WOaction = DmtActBranch;
  opened.WOtampered = 1;
  DmrRev head;
  head.RErev = 3;

  DmpOpenRow re;
  re.state = DmpOpenReAdd;
  Error e;
  // No view or have row is needed, since paths and revisions come from the opened row. The state
  // decides the new action: ReAdd gives add although the settings ask for edit. The previous
  // action is kept in oldAction and the tampered mark is cleared.
  ASSERT_EQ(DmpOpenFill(re, nullptr, &opened, &head, nullptr, nullptr, Settings(DmtActEdit), &e),
            1);
  EXPECT_EQ(re.state, DmpOpenReAdd);
  EXPECT_EQ(re.work.WOaction, DmtActAdd);
  EXPECT_EQ(re.oldAction, DmtActBranch);
  EXPECT_EQ(re.work.WOtampered, 0);

  // A -t type that differs is refused only once client, user and change agree.
  DmpOpenSettings typed = Settings(DmtActEdit);
  typed.fileType = 1;
  DmpOpenRow same;
  same.state = DmpOpenSame;
  opened.WOaction = DmtActEdit;
  ASSERT_EQ(DmpOpenFill(same, nullptr, &opened, &head, nullptr, nullptr, typed, &e), 1);
  EXPECT_EQ(same.state, DmpOpenOtherType);
  // The type still differs, but the user is checked earlier, so the answer changes from OtherType
  // to OtherUser.
  typed.user = "bob";
  DmpOpenRow other;
  other.state = DmpOpenSame;
  ASSERT_EQ(DmpOpenFill(other, nullptr, &opened, &head, nullptr, nullptr, typed, &e), 1);
  EXPECT_EQ(other.state, DmpOpenOtherUser);
}

// Unlike a refusal, which fills a row and returns 1, a state with no rule for filling returns 0
// and sets the error.
TEST(DmpOpenFill, AStateWithNoRowIsFatal) {
  DmpOpenRow r;
  r.state = 31;
  Error e;
  EXPECT_EQ(DmpOpenFill(r, nullptr, nullptr, nullptr, nullptr, nullptr, Settings(0), &e), 0);
  EXPECT_TRUE(e.Test());
  StrBuf b;
  e.Fmt(b);
  EXPECT_STREQ(b.Text(), "DmOpenData unhandled DBT_OPEN_FLAG!");
}

// A lock held by this same client means the file is already open here under another row, so the
// result is DmpOpenThisClient whatever the type. Another client's lock matters only if the file is
// exclusive, as told by the type of the row, the type asked for or, for an add, the type map.
TEST(DmpOpenLockState, OtherClientsLocksAndThisClientsOtherOpen) {
  DmrWorking row;
  row.WOdfile = "//depot/a.bin";
  row.WOtype = 0;
  row.WOaction = DmtActAdd;
  DmrLocks mine, theirs;
  mine.LOclient = "ws";
  theirs.LOclient = "ws2";
  StrBuf ws("ws");
  MapTable typeMap;
  typeMap.Insert(StrRef("//depot/....bin"), StrRef("binary+l"));

  EXPECT_EQ(DmpOpenLockState(DmpOpenAdd, row, mine, ws, nullptr), DmpOpenThisClient);
  EXPECT_EQ(DmpOpenLockState(DmpOpenAdd, row, theirs, ws, nullptr), DmpOpenAdd);
  // The same add passed without the type map. The map's +l for .bin files is what makes the other
  // client's lock count.
  EXPECT_EQ(DmpOpenLockState(DmpOpenAdd, row, theirs, ws, &typeMap), DmpOpenExclusive);
  // The type map speaks only for files whose type is still to be found.
  row.WOaction = DmtActEdit;
  EXPECT_EQ(DmpOpenLockState(DmpOpenEdit, row, theirs, ws, &typeMap), DmpOpenEdit);
  // A type asked for does not lift the live head's +l.
  EXPECT_EQ(DmpOpenLockState(DmpOpenEdit, row, theirs, ws, nullptr, 0x40), DmpOpenExclusive);
  EXPECT_EQ(DmpOpenLockState(DmpOpenEdit, row, mine, ws, nullptr, 0x40), DmpOpenThisClient);
  row.WOtype = 0x40;
  // Here the row's own type carries the 0x40 bit, so neither a map nor a requested type is needed.
  EXPECT_EQ(DmpOpenLockState(DmpOpenEdit, row, theirs, ws, nullptr), DmpOpenExclusive);
  // Refusals and reopens are past the lock step.
  EXPECT_EQ(DmpOpenLockState(DmpOpenExists, row, mine, ws, nullptr), DmpOpenExists);
  EXPECT_EQ(DmpOpenLockState(DmpOpenReEdit, row, theirs, ws, nullptr), DmpOpenReEdit);
}

// The ellipsis must be recognised before the general wildcard text is chosen, because that text
// offers -f to force the add and the ellipsis text does not.
TEST(DmpOpenAddWildcardError, EllipsisHasItsOwnRefusal) {
  const struct {
    const char* arg;
    const char* text;
  } cases[] = {
      {"//ws/src/...", "Can't add filenames containing the ellipsis wildcard (...)."},
      {"//ws/src/*.c", "Can't add filenames with wildcards [@#%*] in them.\nUse -f option to force add."},
  };
  for (const auto& c : cases) {
    Error e;
    DmpOpenAddWildcardError(StrRef(c.arg), &e);
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    StrBuf b;
    e.Fmt(b);
    EXPECT_STREQ(b.Text(), c.text) << c.arg;
  }
}

// A file belongs to the stream only if its path continues with a slash after the stream's name.
// That is why //s/mainline/a.c and //s/main itself both draw the warning for stream //s/main.
// Outside a stream depot there is no warning.
TEST(DmpOpenStreamWarning, FilesASubmitFromThisClientCouldNotTake) {
  const struct {
    const char* stream;
    const char* file;
    bool streamDepot;
    const char* text;  // null: no warning
  } cases[] = {
      {"//s/main", "//s/main/a.c", true, nullptr},
      {"//s/main", "//s/dev/a.c", true, "//s/dev/a.c - warning: cannot submit from stream //s/main client"},
      {"//s/main", "//s/mainline/a.c", true,
       "//s/mainline/a.c - warning: cannot submit from stream //s/main client"},
      {"//s/main", "//s/main", true, "//s/main - warning: cannot submit from stream //s/main client"},
      {"", "//s/main/a.c", true, "//s/main/a.c - warning: cannot submit from non-stream client"},
      {"", "//depot/a.c", false, nullptr},
  };
  for (const auto& c : cases) {
    DmpOpenRow row;
    row.work.WOdfile = c.file;
    Error e;
    int set = DmpOpenStreamWarning(row, StrRef(c.stream), c.streamDepot, &e);
    EXPECT_EQ(set, c.text ? 1 : 0) << c.file;
    StrBuf b;
    // The text is formatted only when a warning was set. Otherwise the buffer stays empty and
    // matches the empty string expected for a null entry.
    if (set) e.Fmt(b);
    EXPECT_STREQ(b.Text(), c.text ? c.text : "") << c.file;
  }
}

}  // namespace
