/*
 * Checks the in-memory behaviour of the database row types: client root slots, the comparisons
 * that decide whether a form changed anything, the helpers that fill one row from another, and the
 * rules that match content and combine integration codes. Nothing here opens a database; the rows
 * are plain objects built on the stack. Most tests start from two equal rows, alter one column at
 * a time and ask again, so a later check in a test stands on the edits left by the earlier ones.
 * The rule tests at the end run tables of inputs with the wanted result as the last or nearly last
 * column.
 */
#include "server/dm/dmrows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/error.h"
#include "tests/support/casemode.h"

namespace {

// Returns a std::string by value, so the text outlives the local buffer it was formatted in.
std::string Message(const Error& e) {
  StrBuf b;
  e.Fmt(b, Error::FmtNoLocal);
  return b.Text();
}

TEST(DomainRoots, ThirdAlternativeIsRefusedAndChangesNothing) {
  DmrDomain d;
  Error e;
  // Slots are numbered from 0 and there are three of them: slot 0 is the main root "/a", slots 1
  // and 2 hold the alternatives "/b" and "/c".
  for (int i = 0; i < kDmrRoots; ++i) d.SetRoot(i, StrRef(i == 0 ? "/a" : i == 1 ? "/b" : "/c"), &e);
  EXPECT_FALSE(e.Test());
  EXPECT_STREQ(d.DOmount2.Text(), "/b");
  d.SetRoot(3, StrRef("/d"), &e);
  // The message says 2 because it counts the alternatives and leaves out the main root in slot 0.
  EXPECT_EQ(Message(e), "Too many client root alternatives -- only 2 allowed.");
  EXPECT_STREQ(d.DOmount.Text(), "/a");
  EXPECT_STREQ(d.DOmount2.Text(), "/b");
  EXPECT_STREQ(d.DOmount3.Text(), "/c");
  // Reading past the last slot gives an empty string and length 0, so a caller may probe slots
  // without checking the index first.
  EXPECT_STREQ(d.GetRoot(3).Text(), "");
  EXPECT_EQ(d.RootLength(2), 2);
  EXPECT_EQ(d.RootLength(3), 0);

  // The caller context's array form behaves the same.
  StrBuf roots[kDmrRoots];
  // A fresh Error keeps the refusal above out of the text compared below.
  Error e2;
  DmrDomain::SetRoot(roots, 1, StrRef("/x"), &e2);
  DmrDomain::SetRoot(roots, 3, StrRef("/y"), &e2);
  EXPECT_EQ(Message(e2), "Too many client root alternatives -- only 2 allowed.");
  EXPECT_STREQ(DmrDomain::GetRoot(roots, 1).Text(), "/x");
  EXPECT_EQ(DmrDomain::RootLength(roots, 5), 0);
  // These slots are all empty, so the arrays differ through slot 1 alone, the refused "/y" having
  // left no trace. Clearing that slot makes them equal again.
  StrBuf other[kDmrRoots];
  EXPECT_TRUE(DmrDomain::RootsDiffer(roots, other));
  DmrDomain::ClearRoots(roots);
  EXPECT_FALSE(DmrDomain::RootsDiffer(roots, other));
}

TEST(RowCompare, UserPasswordMaskCountsAsUnchanged) {
  DmrUser stored, next;
  stored.USuser = next.USuser = "bob";
  stored.USpassword = "secret";
  // Six asterisks stand for a password that was not retyped. Were the mask compared as text,
  // saving an untouched form would count as a change.
  next.USpassword = "******";
  EXPECT_FALSE(stored.Differs(next));
  next.USpassword = "other";
  EXPECT_TRUE(stored.Differs(next));
  // Puts the stored password back, so that the job view is the one column left to cause a
  // difference.
  next.USpassword = "secret";
  next.USjobview = "status=open";
  EXPECT_TRUE(stored.Differs(next));
  next.USjobview = "";
  next.USupdate = 99;  // dates are not part of the user form
  EXPECT_FALSE(stored.Differs(next));
  next.UStype = 1;
  EXPECT_TRUE(stored.Differs(next));
}

TEST(RowCompare, DomainIgnoresNameTypeAndDatesAndFoldsStreamCase) {
  CaseMode insensitive(StrPtr::ST_WINDOWS);
  DmrDomain a, b;
  a.DOname = "ws";
  a.DOowner = "bob";
  a.DOstream = "//s/Main";
  // The name, type, dates and stream case altered below stay altered to the end of the test, so
  // each later difference comes from the column set just before it.
  b = a;
  b.DOname = "other";
  b.DOtype = 'c';
  b.DOupdate = 5;
  b.DOaccess = 6;
  b.DOstream = "//s/main";
  EXPECT_FALSE(a.Differs(b));
  b.DOowner = "Bob";  // owner is compared exactly
  EXPECT_TRUE(a.Differs(b));
  b.DOowner = "bob";
  // The last root slot takes part in the comparison; a check of the main root alone would miss
  // this edit.
  b.DOmount3 = "/alt";
  EXPECT_TRUE(a.Differs(b));
  b.DOmount3 = "";
  b.DOpartition = 1;
  EXPECT_TRUE(a.Differs(b));
}

TEST(RowCompare, CaseRuleAndExactColumns) {
  CaseMode insensitive(StrPtr::ST_WINDOWS);
  DmrProtect p, q;
  p.PRhost = "Host";
  p.PRuser = "bob";
  q = p;
  // PRhost follows the case rule set above, so "Host" equals "host", while PRuser is compared
  // exactly even under that rule.
  q.PRhost = "host";
  EXPECT_FALSE(p.Differs(q));
  q.PRuser = "Bob";
  EXPECT_TRUE(p.Differs(q));

  DmrTrigger t, u;
  t.TRname = "Check";
  t.TRdfile = "//depot/...";
  t.TRaction = "run %change%";
  u = t;
  // A trigger's name and depot path fold case, but its action is a command line, where a change of
  // case is a real change.
  u.TRname = "check";
  u.TRdfile = "//DEPOT/...";
  EXPECT_FALSE(t.Differs(u));
  u.TRaction = "Run %change%";
  EXPECT_TRUE(t.Differs(u));

  DmrServer s, r;
  s.SVservices = 1LL << 40;
  r = s;
  EXPECT_FALSE(s.Differs(r));
  r.SVservices = 1;  // the high word counts too
  EXPECT_TRUE(s.Differs(r));

  DmrDepot d, e;
  d.DPextra = "subdir";
  e = d;
  e.DPmap = "depot/...";
  EXPECT_TRUE(d.Differs(e));

  DmrStream st, sn;
  st.STparent = "//s/Main";
  sn = st;
  sn.STparent = "//s/main";
  sn.STchange = 9;  // status is not part of the stream form
  EXPECT_FALSE(st.SpecDiffers(sn));
  sn.STtitle = "x";
  EXPECT_TRUE(st.SpecDiffers(sn));
}

TEST(RowFill, ResolveInitLeavesNoResult) {
  DmrResolve r;
  // The row is filled with non-zero values first, because on a new row the zeros checked below
  // would prove nothing about Init.
  r.RSsfrev = 3;
  r.RSstate = 2;
  r.RSbfile = "//depot/base";
  r.RSbrev = 4;
  r.Init(StrRef("//depot/from"), StrRef("//depot/to"));
  EXPECT_STREQ(r.RStfile.Text(), "//depot/to");
  EXPECT_STREQ(r.RSffile.Text(), "//depot/from");
  // One sum stands in for four checks. It works because Init either zeroes a field or leaves the 3
  // set above, and no negative value can cancel that.
  EXPECT_EQ(r.RSsfrev + r.RSefrev + r.RSstrev + r.RSetrev, 0);
  EXPECT_EQ(r.RShow, DmtHowNone);
  EXPECT_EQ(r.RSstate, 0);
  EXPECT_STREQ(r.RSbfile.Text(), "");
  EXPECT_EQ(r.RSbrev, 0);
}

TEST(RowFill, ReverseIntegrationAndSummaries) {
  DmrInteged i, rev;
  i.INtfile = "//b";
  i.INffile = "//a";
  i.INsfrev = 1;
  i.INefrev = 2;
  i.INstrev = 3;
  i.INetrev = 4;
  i.INhow = 5;
  i.INchange = 6;
  // The revision ranges travel with their files: source 1 to 2 and target 3 to 4 become source 3
  // to 4 and target 1 to 2. The how code and change number are copied as they are, so a caller
  // that needs the opposite code must map it separately.
  rev.SetReverse(i);
  EXPECT_STREQ(rev.INtfile.Text(), "//a");
  EXPECT_STREQ(rev.INffile.Text(), "//b");
  EXPECT_EQ(rev.INsfrev, 3);
  EXPECT_EQ(rev.INefrev, 4);
  EXPECT_EQ(rev.INstrev, 1);
  EXPECT_EQ(rev.INetrev, 2);
  EXPECT_EQ(rev.INhow, 5);
  EXPECT_EQ(rev.INchange, 6);
  // The target range of i runs from 3 to 4 with its start left out, so revision 3 is not covered
  // and revision 4 is.
  EXPECT_FALSE(i.CoversTargetRev(3));
  EXPECT_TRUE(i.CoversTargetRev(4));

  DmrWorking w;
  w.WOdfile = "//depot/f";
  w.WOclient = "ws";
  w.WOuser = "bob";
  w.WOhrev = 3;
  w.WOtype = 0x20;
  w.WOaction = DmtActEdit;
  w.WOchange = 12;
  w.WOislocked = 1;
  DmtFileRev s;
  // The opened file reaches the change's revision row in two steps, through a DmtFileRev. The
  // revision held in WOhrev has to come out as RXrev, here 3.
  s.SetFromWorking(w);
  DmrRevCx cx;
  cx.SetFromFileRev(s);
  EXPECT_EQ(cx.RXchange, 12);
  EXPECT_STREQ(cx.RXdfile.Text(), "//depot/f");
  EXPECT_EQ(cx.RXrev, 3);
  EXPECT_EQ(cx.RXaction, DmtActEdit);
  DmrLocks l;
  l.SetFromWorking(w);
  EXPECT_STREQ(l.LOclient.Text(), "ws");
  EXPECT_STREQ(l.LOuser.Text(), "bob");
  EXPECT_EQ(l.LOislocked, 1);
  EXPECT_EQ(l.LOchange, 12);

  DmrUser u;
  u.USpassword = "pw";
  u.USticket = "tk";
  u.UStype = 2;
  // Type 2 goes back to 0 together with the two strings; a type left behind would still mark the
  // user as changed, since Differs compares it.
  u.ClearAuth();
  EXPECT_STREQ(u.USpassword.Text(), "");
  EXPECT_STREQ(u.USticket.Text(), "");
  EXPECT_EQ(u.UStype, 0);

  int state = 0;
  // Any state already there is overwritten: flag 7 gives 2, and flag 0 then gives 1, not the 0 it
  // began with.
  DmtResolveStateFromFlag(state, 7);
  EXPECT_EQ(state, 2);
  DmtResolveStateFromFlag(state, 0);
  EXPECT_EQ(state, 1);
}

// Sets the first digest byte alone, which is enough to make two digests equal or different.
DmrRev Rev(int action, int type, unsigned char digest, const char* afile, const char* arev) {
  DmrRev r;
  r.REaction = static_cast<unsigned char>(action);
  r.REtype = type;
  r.REdigest[0] = digest;
  r.REafile = afile;
  r.REarev = arev;
  return r;
}

TEST(Content, SameContentOfTwoRevisions) {
  // A revision without content never equals one with content, even with equal digests. Two without
  // content match whatever their type, digest or archive, as with purge and archive here.
  // Otherwise the types must agree, and then either an equal digest or the same archive file and
  // revision is enough: digests 1 and 2 still match when both are "a" at "1.1", but not at "1.1"
  // and "1.2".
  struct Case {
    DmrRev a, b;
    int want;
  } cases[] = {
      {Rev(DmtActDelete, 0, 1, "a", "1.1"), Rev(DmtActEdit, 0, 1, "a", "1.1"), 0},
      {Rev(DmtActPurge, 0, 1, "a", "1.1"), Rev(DmtActArchive, 3, 2, "b", "1.2"), 1},
      {Rev(DmtActEdit, 0, 1, "a", "1.1"), Rev(DmtActAdd, 0, 1, "b", "1.2"), 1},
      {Rev(DmtActEdit, 0, 1, "a", "1.1"), Rev(DmtActAdd, 0, 2, "a", "1.1"), 1},
      {Rev(DmtActEdit, 0, 1, "a", "1.1"), Rev(DmtActAdd, 0, 2, "a", "1.2"), 0},
      {Rev(DmtActEdit, 0, 1, "a", "1.1"), Rev(DmtActAdd, 1, 1, "a", "1.1"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DmrRev::SameContent(c.a, c.b), c.want);
  DmrRev a = Rev(DmtActEdit, 0, 1, "a", "1.1"), b = Rev(DmtActEdit, 0, 1, "a", "1.1");
  // A different attribute lot is enough to separate revisions that agree in type, digest and
  // archive.
  b.REtraitlot = 3;
  EXPECT_EQ(DmrRev::SameContent(a, b), 0);
}

TEST(Content, RevisionMatchesOpenedFile) {
  // The same rules without the archive shortcut: with content on both sides, type and digest must
  // both agree. The last row matches although both differ, since neither side has content.
  struct Case {
    int revAction, workAction, revType, workType, sameDigest, want;
  } cases[] = {
      {DmtActDelete, DmtActEdit, 0, 0, 1, 0},
      {DmtActEdit, DmtActMoveDelete, 0, 0, 1, 0},
      {DmtActEdit, DmtActEdit, 0, 0, 1, 1},
      {DmtActEdit, DmtActEdit, 0, 1, 1, 0},
      {DmtActEdit, DmtActEdit, 0, 0, 0, 0},
      {DmtActDelete, DmtActArchive, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    DmrRev r;
    DmrWorking w;
    r.REaction = static_cast<unsigned char>(c.revAction);
    w.WOaction = static_cast<unsigned char>(c.workAction);
    r.REtype = c.revType;
    w.WOtype = c.workType;
    r.REdigest[5] = 9;
    // Byte 5 is the one that varies, so a comparison that stopped at the first bytes of the digest
    // would fail here.
    w.WOdigest[5] = c.sameDigest ? 9 : 8;
    EXPECT_EQ(DmtRevMatchesWorking(r, w), c.want) << c.revAction << "/" << c.workAction;
  }
}

TEST(Content, MovePairs) {
  DmrWorking del, add;
  del.WOdfile = "//depot/old";
  del.WOmfile = "//depot/new";
  del.WOaction = DmtActMoveDelete;
  add.WOdfile = "//depot/new";
  add.WOmfile = "//depot/old";
  add.WOaction = DmtActMoveAdd;
  EXPECT_TRUE(DmrWorking::IsMovePair(del, add));
  EXPECT_TRUE(DmrWorking::IsMovePair(add, del));
  // The names still cross as a pair should, but both rows are now move deletes. A pair needs one
  // delete and one add.
  DmrWorking del2 = add;
  del2.WOaction = DmtActMoveDelete;
  EXPECT_FALSE(DmrWorking::IsMovePair(del, del2));
  // The delete still points at the add, but the add no longer points back. Both links must hold.
  add.WOmfile = "//depot/elsewhere";
  EXPECT_FALSE(DmrWorking::IsMovePair(del, add));
}

TEST(HowCodes, CombineAndReconcile) {
  // A next code of 0 wipes out 2 and 4 but leaves 12 standing. A 4 followed by 6 stays 4, and 12
  // followed by 14 becomes 14.
  struct Combine {
    int how, next, want;
  } combines[] = {
      {12, 0, 12}, {4, 6, 4}, {4, 0, 0}, {2, 0, 0}, {0, 4, 4}, {12, 14, 14},
  };
  for (const Combine& c : combines) {
    unsigned char how = static_cast<unsigned char>(c.how);
    unsigned char next = static_cast<unsigned char>(c.next);
    DmtCombineHow(how, next);
    EXPECT_EQ(how, c.want) << c.how << "+" << c.next;
  }
  // When 4, 6 and 0 disagree the code drops to 0. The result tells whether how was altered, not
  // whether the two agreed: 0 against 4 is false because how was 0 already. A 12 survives a 0.
  struct Reconcile {
    int how, other, want;
    bool changed;
  } reconciles[] = {
      {6, 4, 0, true}, {4, 6, 0, true}, {4, 0, 0, true}, {6, 0, 0, true},
      {0, 4, 0, false}, {4, 4, 4, false}, {12, 0, 12, false},
  };
  for (const Reconcile& c : reconciles) {
    unsigned char how = static_cast<unsigned char>(c.how);
    unsigned char other = static_cast<unsigned char>(c.other);
    EXPECT_EQ(DmtReconcileHow(how, other), c.changed) << c.how << "~" << c.other;
    EXPECT_EQ(how, c.want) << c.how << "~" << c.other;
  }
}

TEST(HowCodes, AdjustByResolveResult) {
  // The answer matters where the result is 4: from 0, no answer or "yes" gives 6, while "merge"
  // leaves 0. With "theirs", 2 turns into 13 and 4 into 0. A code of 14 is not altered by 4 or by
  // 12.
  struct Case {
    int how, result;
    const char* answer;
    int want;
  } cases[] = {
      {14, 4, nullptr, 14}, {14, 12, nullptr, 14}, {0, 4, nullptr, 6},    {0, 4, "yes", 6},
      {2, 4, "theirs", 13}, {4, 4, "theirs", 0},   {0, 4, "merge", 0},    {2, 0, nullptr, 13},
      {4, 0, nullptr, 0},   {6, 0, nullptr, 6},    {2, 12, nullptr, 13}, {6, 12, nullptr, 6},
      {0, 12, nullptr, 12}, {4, 12, nullptr, 12},  {4, 6, nullptr, 4},
  };
  for (const Case& c : cases) {
    unsigned char how = static_cast<unsigned char>(c.how);
    unsigned char result = static_cast<unsigned char>(c.result);
    bool changed = DmtAdjustResolveHow(how, result, c.answer);
    EXPECT_EQ(how, c.want) << c.how << " by " << c.result << " " << (c.answer ? c.answer : "-");
    // The return value must be true exactly when the code moved, since a caller can use it to
    // decide whether a row needs writing.
    EXPECT_EQ(changed, c.want != c.how);
  }
}

}  // namespace
