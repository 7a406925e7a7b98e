/*
 * Checks how change rows travel through the change table, its pending index and the description
 * table, from being stored through shelving to commit, renumbering and deletion. Tests store rows
 * with Put, call methods of the DmContext and compare whole tables as text, together with the
 * exact messages. The numeric statuses are bits: 1 is submitted, 2 shelved and 4 restricted, so 6
 * is a restricted change with a shelf.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "support/msgdm.h"
#include "support/strbuf.h"
#include "tests/server/dm/dmtest.h"

namespace {

class Changes : public DmContextTest {
 protected:
  // The case mode is static and would carry over into the next test, so it is put back whatever
  // the body set.
  void TearDown() override {
    StrPtr::caseUse = savedCase;
    DmContextTest::TearDown();
  }
  // Key and number start out equal; a commit can make them differ later. A failed assertion here
  // returns from this helper alone, and the calling test goes on.
  void Put(int change, unsigned char status, const char* text = "a change",
           const char* client = "ws", const char* user = "bob") {
    DmrChange row;
    row.CHchange = change;
    row.CHkey = change;
    row.CHclient = client;
    row.CHuser = user;
    row.CHstatus = status;
    DmrDesc desc;
    desc.DEdesc = text;
    Error e;
    dm->PutChange(row, desc, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // "change:key:status" of each row of a change table.
  std::vector<std::string> Rows(int table) {
    std::vector<std::string> out;
    for (const DmrChange& c : AllRows<DmrChange>(dm->Tables(), table))
      out.push_back(std::to_string(c.CHchange) + ":" + std::to_string(c.CHkey) + ":" +
                    std::to_string(c.CHstatus));
    // The sort is by text, so expected lists must be too: "12:10:1" comes before "3:3:0".
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<int> DescKeys() {
    std::vector<int> out;
    for (const DmrDesc& d : AllRows<DmrDesc>(dm->Tables(), kDmtTabDesc)) out.push_back(d.DEkey);
    return out;
  }
  int savedCase = StrPtr::caseUse;
};

using Strings = std::vector<std::string>;

TEST_F(Changes, PutKeepsShortDescriptionAndPendingIndex) {
  std::string forty = "0123456789012345678901234567890123456789";
  Put(3, 0, forty.c_str());
  Put(4, 1);
  DmrChange row;
  Error e;
  ASSERT_EQ(dm->GetChange(3, row, &e), 1) << Messages(e);
  EXPECT_EQ(std::string(row.CHdesc.Text()), forty.substr(0, 31));
  DmrDesc desc;
  desc.DEkey = 3;
  ASSERT_EQ(dm->GetDesc(desc, &e), 1);
  EXPECT_EQ(std::string(desc.DEdesc.Text()), forty);
  EXPECT_EQ(Rows(kDmtTabChange), (Strings{"3:3:0", "4:4:1"}));
  EXPECT_EQ(Rows(kDmtTabChangex), (Strings{"3:3:0"}));

  // Rewriting a pending change as submitted leaves its index row behind.
  Put(3, 1);
  EXPECT_EQ(Rows(kDmtTabChangex), (Strings{"3:3:0"}));

  // The row was fetched before the rewrite and still says pending, yet deleting with it clears the
  // change, its index row and its description.
  dm->DeleteChange(row, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Rows(kDmtTabChange), (Strings{"4:4:1"}));
  EXPECT_EQ(Rows(kDmtTabChangex), Strings{});
  EXPECT_EQ(DescKeys(), (std::vector<int>{4}));
  desc.DEkey = 3;
  EXPECT_EQ(dm->GetDesc(desc, &e), 0);
  EXPECT_EQ(Messages(e), "Change 3 description missing!\n");
}

TEST_F(Changes, CommitRenumbersAndCheckedLookupFollows) {
  Put(10, 0);
  Error e;
  dm->CommitChange(10, 12, 5000, StrRef("//depot/x"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The number moves to 12 but the key stays 10, which is why the description needs no rewriting
  // and is still found under 10.
  EXPECT_EQ(Rows(kDmtTabChange), (Strings{"12:10:1"}));
  EXPECT_EQ(Rows(kDmtTabChangex), Strings{});
  EXPECT_EQ(DescKeys(), (std::vector<int>{10}));

  DmrChange row;
  EXPECT_EQ(dm->GetChange(10, row, &e), 0);
  EXPECT_EQ(Messages(e), "Change 10 unknown.\n");
  e.Clear();

  // The lookup stops at the change counter.
  EXPECT_EQ(dm->GetChangeChecked(10, row, &e), 0);
  e.Clear();
  // Once the counter reaches 12, asking for 10 finds the row by its old key.
  dm->SetCounterInt(StrRef("change"), 12, 1, 0, &e);
  ASSERT_EQ(dm->GetChangeChecked(10, row, &e), 1) << Messages(e);
  EXPECT_EQ(row.CHchange, 12);
  EXPECT_EQ(row.CHdate, 5000);
  EXPECT_EQ(row.CHroot, "//depot/x");

  EXPECT_EQ(dm->GetChangeChecked(0, row, &e), 0);
  EXPECT_EQ(Messages(e), "Default change unknown.\n");
  e.Clear();

  dm->CommitChange(12, 12, 1, StrRef(""), &e);
  EXPECT_EQ(Messages(e), "Change 12 is already committed.\n");
  e.Clear();
  dm->CommitChange(99, 100, 1, StrRef(""), &e);
  EXPECT_EQ(Messages(e), "Change 99 unknown.\n");
}

TEST_F(Changes, CommitKeepsRestrictedDropsShelved) {
  // 6 is restricted plus shelved; the commit drops 2, keeps 4 and adds 1, giving 5.
  Put(5, 6);
  Error e;
  dm->CommitChange(5, 5, 1, StrRef("/r"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Rows(kDmtTabChange), (Strings{"5:5:5"}));
  EXPECT_EQ(Rows(kDmtTabChangex), Strings{});
}

TEST_F(Changes, ShelvedStatus) {
  Put(1, 0);
  Put(2, 4);
  Put(3, 1);
  // The cases run in order on the same rows. Change 1 goes from 0 to 2, stays 2 when shelved again
  // and returns to 0 when cleared; change 2 goes from 4 to 6 and back, keeping its restricted bit.
  struct Case {
    int change;
    int clear;
    const char* after;  // the db.change row after, or the message
  } cases[] = {
      {1, 0, "1:1:2"}, {1, 0, "1:1:2"}, {1, 1, "1:1:0"},
      {2, 0, "2:2:6"}, {2, 1, "2:2:4"},
      {3, 0, "Change 3 is already committed.\n"},
      {7, 0, "Change 7 unknown.\n"},
  };
  for (const Case& c : cases) {
    Error e;
    dm->SetChangeShelved(c.change, c.clear, &e);
    if (e.Test()) {
      EXPECT_EQ(Messages(e), c.after);
      continue;
    }
    std::string want = c.after;
    bool found = false;
    for (const std::string& r : Rows(kDmtTabChange))
      if (r.compare(0, 2, want, 0, 2) == 0) found = (r == want);
    EXPECT_TRUE(found) << want;
    Strings idx = Rows(kDmtTabChangex);
    EXPECT_NE(std::find(idx.begin(), idx.end(), want), idx.end()) << want;
  }
  // The cases left change 1 without a shelf, so it reads 1 until shelved, then 2. Submitted and
  // unknown changes both read 0 and set no error.
  Error e;
  EXPECT_EQ(dm->ChangeState(1, &e), 1);
  dm->SetChangeShelved(1, 0, &e);
  EXPECT_EQ(dm->ChangeState(1, &e), 2);
  EXPECT_EQ(dm->ChangeState(3, &e), 0);
  EXPECT_EQ(dm->ChangeState(9, &e), 0);
  EXPECT_FALSE(e.Test());
}

TEST_F(Changes, OwnPendingChange) {
  Put(1, 0, "x", "ws", "bob");
  Put(2, 2, "x", "ws", "bob");
  Put(3, 1, "x", "ws", "bob");
  // Results are 1 for pending, 2 for shelved and 0 for refused. The client is compared first: with
  // both names differing in case, the message is about the client.
  struct Case {
    int change;
    const char* client;
    const char* user;
    int caseFold;
    int result;
    const char* message;
  } cases[] = {
      {1, "ws", "bob", 0, 1, ""},
      {2, "ws", "bob", 0, 2, ""},
      {3, "ws", "bob", 0, 0, "Change 3 is already committed.\n"},
      {4, "ws", "bob", 0, 0, "Change 4 unknown.\n"},
      {1, "other", "bob", 0, 0, "Change 1 belongs to client ws.\n"},
      {1, "ws", "eve", 0, 0, "Change 1 belongs to user bob.\n"},
      {1, "WS", "Bob", 0, 0, "Change 1 belongs to client ws.\n"},
      {1, "WS", "Bob", 1, 1, ""},
  };
  for (const Case& c : cases) {
    StrPtr::caseUse = c.caseFold;
    Error e;
    EXPECT_EQ(dm->GetOwnPendingChange(c.change, StrRef(c.client), StrRef(c.user), &e),
              c.result)
        << c.change << c.client << c.user;
    EXPECT_EQ(Messages(e), c.message);
  }
}

TEST_F(Changes, SetChangeRootOnlyOnSubmitted) {
  Put(1, 0);
  Put(2, 1);
  Error e;
  dm->SetChangeRoot(2, StrRef("//depot/r"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  DmrChange row;
  dm->GetChange(2, row, &e);
  EXPECT_EQ(row.CHroot, "//depot/r");
  dm->SetChangeRoot(1, StrRef("//depot/r"), &e);
  EXPECT_EQ(Messages(e), "Change 1 unknown.\n");
}

TEST_F(Changes, PutQueuesLoggerEntries) {
  Put(8, 0);
  EXPECT_EQ(dm->QueuedLogEntries(), 1);
  Error e;
  // The put queued one entry; this commit, which renumbers 8 to 9, adds two.
  dm->CommitChange(8, 9, 1, StrRef(""), &e);
  EXPECT_EQ(dm->QueuedLogEntries(), 3);
}

}  // namespace
