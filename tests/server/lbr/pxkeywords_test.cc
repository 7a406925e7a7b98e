/*
 * Looks keyword values up by name for one revision record, then runs a stored text through the
 * filter that uses them. The fixture sets the zone to UTC and fills the record; a test that needs
 * other values changes the record before it builds the dictionary it queries, and reads the
 * answers through Get. The last test closes the chain: it stores a text whose keywords carry old
 * values and fetches it back through LbrKeyed with a full, a limited and an empty dictionary.
 */
#include "server/lbr/pxkeywords.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/lbr/lbrkeyed.h"
#include "support/error.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

// Dates are shown in the server's zone: make it UTC.
class KeywordValues : public LbrRoot {
 protected:
  void SetUp() override {
    LbrRoot::SetUp();
    tz.reset(new EnvGuard({"TZ"}));
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ here; localtime_r is not bound to read the variable by
    // itself.
    tzset();
    rev.REdfile = "//depot/main/a.c";
    rev.RErev = 3;
    rev.REchange = 12;
    rev.REdate = 1330903800;  // 2012/03/04 23:30:00 UTC
  }
  void TearDown() override {
    // The guard goes before tzset, so that the library reads TZ as the guard leaves it.
    tz.reset();
    tzset();
    LbrRoot::TearDown();
  }

  static std::string Get(PxKeywords& k, const char* name) {
    StrPtr* v = k.GetVar(StrRef(name));
    return v ? std::string(v->Text(), v->Length()) : "<none>";
  }

  std::unique_ptr<EnvGuard> tz;
  DmrRev rev;
};

TEST_F(KeywordValues, FullModeKnowsEveryKeywordAndTheOtherOnlyTheIdentifiers) {
  StrRef author("alice");
  PxKeywords full(1, &rev, nullptr, &author, nullptr);
  PxKeywords plain(0, &rev, nullptr, &author, nullptr);
  struct {
    const char* name;
    const char* full;
    const char* plain;
  } cases[] = {
      {"Id", "//depot/main/a.c#3", "//depot/main/a.c#3"},
      {"Header", "//depot/main/a.c#3", "//depot/main/a.c#3"},
      {"Date", "2012/03/04", "<none>"},
      {"DateTime", "2012/03/04 23:30:00", "<none>"},
      {"Change", "12", "<none>"},
      {"File", "//depot/main/a.c", "<none>"},
      {"Revision", "#3", "<none>"},
      {"Author", "alice", "<none>"},
      {"id", "<none>", "<none>"},
      {"Ident", "<none>", "<none>"},
      {"", "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Get(full, c.name), c.full);
    EXPECT_EQ(Get(plain, c.name), c.plain);
  }
}

// An expanded keyword ends at a dollar sign, so a value must not hold one: the three in the path
// and the one in the author are written as &#36;.
TEST_F(KeywordValues, FirstRevisionsDefaultChangesAndDollarsInNames) {
  rev.RErev = 0;
  rev.REchange = 0;
  rev.REdfile = "//depot/$Id$/a$b.c";
  StrRef author("e$ve");
  PxKeywords k(1, &rev, nullptr, &author, nullptr);
  EXPECT_EQ(Get(k, "Id"), "//depot/&#36;Id&#36;/a&#36;b.c#none");
  EXPECT_EQ(Get(k, "File"), "//depot/&#36;Id&#36;/a&#36;b.c");
  EXPECT_EQ(Get(k, "Revision"), "#none");
  EXPECT_EQ(Get(k, "Change"), "default");
  EXPECT_EQ(Get(k, "Author"), "e&#36;ve");
}

// The offset is text, in seconds east of UTC: 3600 takes 23:30 to 00:30 on the 5th, and -86400
// keeps the hour but goes back one day.
TEST_F(KeywordValues, DatesAreShownInTheGivenZone) {
  StrRef east("3600"), west("-86400");
  PxKeywords k(1, &rev, nullptr, nullptr, &east);
  EXPECT_EQ(Get(k, "Date"), "2012/03/05");
  EXPECT_EQ(Get(k, "DateTime"), "2012/03/05 00:30:00");
  PxKeywords w(1, &rev, nullptr, nullptr, &west);
  EXPECT_EQ(Get(w, "DateTime"), "2012/03/03 23:30:00");
}

TEST_F(KeywordValues, TheAuthorIsTheChangesUserUnlessOneIsGiven) {
  std::unique_ptr<DmContext> dm(new DmContext(DmtTableList()));
  DmrChange change;
  change.CHchange = change.CHkey = 12;
  change.CHuser = "bob";
  change.CHclient = "ws";
  change.CHstatus = 1;
  DmrDesc desc;
  desc.DEdesc = "a change";
  Error e;
  dm->PutChange(change, desc, &e);
  ASSERT_FALSE(e.Test()) << Text(e);

  StrRef none(""), alice("alice");
  PxKeywords fromChange(1, &rev, dm.get(), &none, nullptr);
  EXPECT_EQ(Get(fromChange, "Author"), "bob");
  PxKeywords given(1, &rev, dm.get(), &alice, nullptr);
  EXPECT_EQ(Get(given, "Author"), "alice");
  PxKeywords noContext(1, &rev, nullptr, nullptr, nullptr);
  EXPECT_EQ(Get(noContext, "Author"), "");
  rev.REchange = 99;
  PxKeywords missing(1, &rev, dm.get(), nullptr, nullptr);
  EXPECT_EQ(Get(missing, "Author"), "");
}

// The filter asks the dictionary: a full one expands, an empty one
// contracts, and a name outside the dictionary passes unchanged.
TEST_F(KeywordValues, TheFilterExpandsAndContractsThroughTheDictionary) {
  const std::string expanded =
      "// $Id: //depot/old.c#1 $\n// $Date: 1999/01/01 $\n// $Revision: #1 $ $Author$\n";
  Error e;
  Store(Make(1, "depot/main/a.c", "1.3").get(), expanded, &e);
  ASSERT_FALSE(e.Test());
  // Mode 0 knows Id but not Date or Revision, so those two keep 1999/01/01 and #1 while Id moves
  // from old.c#1 to a.c#3.
  struct {
    PxKeywords* keywords;
    const char* want;
  } cases[] = {
      {new PxKeywords(1, &rev, nullptr, nullptr, nullptr),
       "// $Id: //depot/main/a.c#3 $\n// $Date: 2012/03/04 $\n// $Revision: #3 $ $Author$\n"},
      {new PxKeywords(0, &rev, nullptr, nullptr, nullptr),
       "// $Id: //depot/main/a.c#3 $\n// $Date: 1999/01/01 $\n// $Revision: #1 $ $Author$\n"},
      {new PxKeywords(1, nullptr, nullptr, nullptr, nullptr),
       "// $Id$\n// $Date$\n// $Revision$ $Author$\n"},
  };
  for (const auto& c : cases) {
    LbrKeyed k(Make(1, "depot/main/a.c", "1.3").release(), c.keywords);
    // Seven bytes a read is less than one expanded keyword, so the keywords are cut across reads.
    EXPECT_EQ(Fetch(&k, &e, 7), c.want);
  }
  EXPECT_FALSE(e.Test()) << Text(e);
}

}  // namespace
