// A running depot (DepotTest) whose revisions come with their submitted
// changes, and whose files are branched, copied and moved with the
// integration records a submit writes, straight into the server root.

#ifndef QX_TESTS_E2E_E2EHISTORY_H
#define QX_TESTS_E2E_E2EHISTORY_H

#include <string>

#include "tests/e2e/e2edepot.h"

class HistoryTest : public DepotTest {
 protected:
  // Submit with the change row of alice on ws, described as "change N".
  int Commit(const std::string& file, const char* content, int type = 0) {
    int change = Submit(file, content, type);
    Describe(change);
    return change;
  }

  // A new revision of to made from the head of from (lazy: to's revision
  // names from's archive), with how and its mirror recorded both ways.
  // action: DmtActBranch, DmtActInteg or DmtActMoveAdd.
  int Derive(const std::string& from, const std::string& to, int action, int how, int mirror) {
    int fromRev = heads[from];
    int rev = ++heads[to];
    int change = ++changes;
    InRoot([&](DmContext& dm, Error& e) {
      DmrRev source;
      for (const DmrRev& r : AllRows<DmrRev>(dm.Tables(), kDmtTabRev))
        if (r.REdfile == from.c_str() && r.RErev == fromRev) source = r;
      DmrRev r = source;
      r.REdfile = to.c_str();
      r.RErev = rev;
      r.REaction = static_cast<unsigned char>(action);
      r.REchange = change;
      r.REdate = 1700000000 + change;
      r.REalazy = 1;
      dm.SubmitRev(nullptr, nullptr, r, 0, &e);
      DmrInteged in;
      in.INtfile = to.c_str();
      in.INffile = from.c_str();
      in.INsfrev = 0;
      in.INefrev = fromRev;
      in.INstrev = rev - 1;
      in.INetrev = rev;
      in.INhow = static_cast<unsigned char>(how);
      in.INchange = change;
      PutRow(dm.Tables(), kDmtTabInteged, in);
      DmrInteged back;
      back.SetReverse(in);
      back.INhow = static_cast<unsigned char>(mirror);
      PutRow(dm.Tables(), kDmtTabInteged, back);
    });
    deleted[to] = false;
    Describe(change);
    return change;
  }

  void Describe(int change) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrChange c;
      c.CHchange = change;
      c.CHkey = change;
      c.CHclient = "ws";
      c.CHuser = "alice";
      c.CHdate = 1700000000 + change;
      c.CHstatus = 1;
      DmrDesc d;
      d.DEdesc << "change " << change << "\n";
      dm.PutChange(c, d, &e);
    });
  }
};

#endif
