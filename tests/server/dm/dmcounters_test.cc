/*
 * Checks counters and configuration variables by calling the context and then reading the tables
 * directly, which shows where a value landed and not just what the getter returns. Counter calls
 * take a flag that picks the nameval table over the counters table, and some counter names are
 * kept in the config table instead. Changes to configuration also advance a version row for the
 * server concerned. One Error often serves several calls, so it is cleared after an expected
 * failure. The last test covers the parser for configure commands, which needs no context.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtconfig.h"
#include "server/dm/dmvtype.h"
#include "support/msgdm.h"
#include "tests/server/dm/dmtest.h"

namespace {

class Counters : public DmContextTest {
 protected:
  // Stored value of a row, "(none)" when absent.
  std::string Stored(int table, const char* name) {
    // Counters and nameval rows share the DmrCounters layout, so one scan serves both tables.
    for (const DmrCounters& c : AllRows<DmrCounters>(dm->Tables(), table))
      if (c.COname == name) return c.COvalue.Text();
    return "(none)";
  }
  // Matches the server name exactly, with no fallback to "any", so a test can tell which of the
  // two holds the value.
  std::string Config(const char* server, const char* name) {
    for (const DmrConfig& c : AllRows<DmrConfig>(dm->Tables(), kDmtTabConfig))
      if (c.CFsname == server && c.CFname == name) return c.CFvalue.Text();
    return "(none)";
  }
};

TEST_F(Counters, ProtectedCounterChecksValueThenForce) {
  // Force lifts the protection of the name but not the checks on the value: "-1" is refused even
  // with force 1. 3000000000 does not fit a 32-bit int, where it wraps to -1294967296, hence the
  // complaint about a negative number. The accepted case stands last because the failing ones
  // expect no row at all.
  struct Case {
    const char* value;
    int force;
    const ErrorId* error;  // null: written
  } cases[] = {
      {"10", 0, &MsgDm::NotThatCounter},
      {"-1", 1, &MsgDm::MayNotBeNegative},
      {"abc", 1, &MsgDm::MustBeNumeric},
      {"3000000000", 1, &MsgDm::MayNotBeNegative},
      {"10", 1, nullptr},
  };
  for (const Case& c : cases) {
    Error e;
    dm->SetCounter(StrRef("change"), StrRef(c.value), c.force, 0, &e);
    if (c.error) {
      EXPECT_TRUE(e.CheckId(*c.error)) << c.value << ": " << Messages(e);
      EXPECT_EQ(Stored(kDmtTabCounters, "change"), "(none)") << c.value;
    } else {
      EXPECT_FALSE(e.Test()) << Messages(e);
    }
  }
  EXPECT_EQ(Stored(kDmtTabCounters, "change"), "10");

  Error e;
  dm->SetCounter(StrRef("change"), StrRef("11"), 0, 0, &e);
  EXPECT_EQ(Messages(e), "Too dangerous to touch counter 'change'.\n");
}

TEST_F(Counters, ConfigBackedCountersLiveInConfig) {
  Error e;
  StrBuf v;
  // A config-backed counter that was not set reads as "0".
  dm->GetCounter(StrRef("monitor"), v, 0, &e);
  EXPECT_EQ(v, "0");

  const char* sentence = "Please upgrade your client.";
  // This variable accepts free text, yet it is still protected and needs force.
  dm->SetCounter(StrRef("minClientMessage"), StrRef(sentence), 0, 0, &e);
  EXPECT_TRUE(e.CheckId(MsgDm::NotThatCounter));
  e.Clear();
  dm->SetCounter(StrRef("minClientMessage"), StrRef(sentence), 1, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The value goes to the config table under server "any" and not to the counters table, while
  // GetCounter below finds it by the same name.
  EXPECT_EQ(Config("any", "minClientMessage"), sentence);
  EXPECT_EQ(Stored(kDmtTabCounters, "minClientMessage"), "(none)");
  dm->GetCounter(StrRef("minClientMessage"), v, 0, &e);
  EXPECT_EQ(v, sentence);

  // minClient is numeric like the others.
  dm->SetCounter(StrRef("minClient"), StrRef("x"), 1, 0, &e);
  EXPECT_TRUE(e.CheckId(MsgDm::MustBeNumeric));
  e.Clear();

  dm->DeleteCounter(StrRef("minClientMessage"), 1, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Config("any", "minClientMessage"), "(none)");
}

TEST_F(Counters, NamesAreCheckedAndNamevalIsUnprotected) {
  Error e;
  // The space becomes an underscore on writing and on reading, so "my counter" reaches the row
  // "my_counter". The name is not a protected one, so text is accepted without force.
  dm->SetCounter(StrRef("my counter"), StrRef("x"), 0, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Stored(kDmtTabCounters, "my_counter"), "x");
  StrBuf v;
  dm->GetCounter(StrRef("my counter"), v, 0, &e);
  EXPECT_EQ(v, "x");

  // A name made of digits alone is refused and leaves no row.
  dm->SetCounter(StrRef("1234"), StrRef("x"), 0, 0, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(Stored(kDmtTabCounters, "1234"), "(none)");
  e.Clear();

  // The flag 1 after force selects nameval, where "change" needs no force and need not be a
  // number. The counters table stays untouched.
  dm->SetCounter(StrRef("change"), StrRef("any text"), 0, 1, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Stored(kDmtTabNameval, "change"), "any text");
  EXPECT_EQ(Stored(kDmtTabCounters, "change"), "(none)");
  dm->DeleteCounter(StrRef("change"), 0, 1, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Stored(kDmtTabNameval, "change"), "(none)");
}

TEST_F(Counters, GetCounterIntAndDelete) {
  Error e;
  // The integer getter reads leading digits, so "42abc" gives 42. Text without any gives 0, as
  // does a missing counter, so 0 alone does not show that a row exists.
  dm->SetCounter(StrRef("c"), StrRef("42abc"), 0, 0, &e);
  EXPECT_EQ(dm->GetCounterInt(StrRef("c"), 0, &e), 42);
  dm->SetCounter(StrRef("c"), StrRef("abc"), 0, 0, &e);
  EXPECT_EQ(dm->GetCounterInt(StrRef("c"), 0, &e), 0);
  EXPECT_EQ(dm->GetCounterInt(StrRef("missing"), 0, &e), 0);
  dm->SetCounterInt(StrRef("job"), 77, 1, 0, &e);
  EXPECT_EQ(Stored(kDmtTabCounters, "job"), "77");
  ASSERT_FALSE(e.Test()) << Messages(e);

  // Deleting a protected counter needs force just as setting it does.
  dm->DeleteCounter(StrRef("job"), 0, 0, &e);
  EXPECT_TRUE(e.CheckId(MsgDm::NotThatCounter));
  e.Clear();
  dm->DeleteCounter(StrRef("c"), 0, 0, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  // The row is gone by now, and deleting a missing counter is an error.
  dm->DeleteCounter(StrRef("c"), 0, 0, &e);
  EXPECT_EQ(Messages(e), "No such counter 'c'.\n");
}

TEST_F(Counters, NextCounter) {
  Error e;
  // A missing counter counts as 0, so the first number is 1 and the row is created.
  EXPECT_EQ(dm->NextCounter(StrRef("change"), 0, &e), 1);
  EXPECT_EQ(Stored(kDmtTabCounters, "change"), "1");

  // The second number is the value the caller expects, with 0 for none. Stored 5 against 5 stays
  // 5; stored 7 is already past 5 and moves on to 8; stored 4 is behind 5 and fails. 2147483647 is
  // the largest 32-bit int and cannot be raised. Failures return 0 and leave the row as it was.
  struct Case {
    const char* stored;
    int expected;
    int result;
    const char* after;
  } cases[] = {
      {"5", 5, 5, "5"},
      {"7", 5, 8, "8"},
      {"4", 5, 0, "4"},
      {"2147483647", 0, 0, "2147483647"},
  };
  for (const Case& c : cases) {
    DmrCounters row;
    row.COname = "change";
    row.COvalue = c.stored;
    PutRow(dm->Tables(), kDmtTabCounters, row);
    Error e2;
    EXPECT_EQ(dm->NextCounter(StrRef("change"), c.expected, &e2), c.result) << c.stored;
    EXPECT_EQ(Stored(kDmtTabCounters, "change"), c.after) << c.stored;
    // A result of 0 and a set error must go together.
    EXPECT_EQ(e2.Test() != 0, c.result == 0) << c.stored;
  }
  Error e3;
  PutRow(dm->Tables(), kDmtTabCounters, DmrCounters{StrBuf("change"), StrBuf("4")});
  dm->NextCounter(StrRef("change"), 5, &e3);
  EXPECT_TRUE(e3.CheckId(MsgDm::OutOfSequence));
  EXPECT_EQ(Messages(e3), "Sequence error:  local 'change' counter '4' vs remote '5'!\n");
}

TEST_F(Counters, ConfigSetGetUnsetAndVersion) {
  Error e;
  dm->SetConfig(StrRef("any"), StrRef("startup.2"), StrRef("pull"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The variable takes a numeric suffix: "startup.2" was accepted above, the bare name is refused.
  dm->SetConfig(StrRef("any"), StrRef("startup"), StrRef("x"), &e);
  EXPECT_EQ(Messages(e), "No such configuration variable 'startup'.\n");
  e.Clear();
  dm->SetConfig(StrRef("srv"), StrRef("serverlog.file.3"), StrRef("log3"), &e);
  dm->SetConfig(StrRef("srv"), StrRef("monitor"), StrRef("2"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // Versions count per server: one successful set for "any" gives 1, two for "srv" give 2, and the
  // refused set adds nothing.
  EXPECT_EQ(Config("any", "configurationVersion"), "1");
  EXPECT_EQ(Config("srv", "configurationVersion"), "2");

  // The preset text shows that a failed lookup without fallback leaves the output alone.
  StrBuf v = "untouched";
  EXPECT_EQ(dm->GetConfig(StrRef("srv"), StrRef("startup.2"), v, 0, &e), 0);
  EXPECT_EQ(v, "untouched");
  // With the flag at 1 the lookup falls back from "srv" to the value of "any".
  EXPECT_EQ(dm->GetConfig(StrRef("srv"), StrRef("startup.2"), v, 1, &e), 1);
  EXPECT_EQ(v, "pull");
  EXPECT_EQ(dm->GetConfig(StrRef("srv"), StrRef("monitor"), v, 1, &e), 1);
  EXPECT_EQ(v, "2");
  // A variable set on neither server returns 0, but with the fallback on it still fills in the
  // default "0".
  EXPECT_EQ(dm->GetConfig(StrRef("srv"), StrRef("startup.9"), v, 1, &e), 0);
  EXPECT_EQ(v, "0");
  EXPECT_FALSE(e.Test()) << Messages(e);

  dm->UnsetConfig(StrRef("srv"), StrRef("monitor"), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Config("srv", "monitor"), "(none)");
  // Unsetting counts as a change, so 2 becomes 3; the failed second attempt below leaves it there.
  EXPECT_EQ(Config("srv", "configurationVersion"), "3");
  dm->UnsetConfig(StrRef("srv"), StrRef("monitor"), &e);
  EXPECT_EQ(Messages(e), "Configuration variable 'monitor' did not have a value.\n");
  EXPECT_EQ(Config("srv", "configurationVersion"), "3");
}

TEST_F(Counters, JournalCounterWritesVerifyRecord) {
  Error e;
  StrRef path("journal");
  dm->OpenJournal(&path, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  dm->SetCounter(StrRef("journal"), StrRef("7"), 1, 0, &e);
  // Records the current value in the journal without changing the counter, so the journal has to
  // be open and the value set beforehand.
  dm->JournalCounter(StrRef("journal"), &e);
  dm->Flush(&e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  std::string j = Contents("journal");
  EXPECT_NE(j.find("@vv@"), std::string::npos) << j;
  EXPECT_NE(j.find("@db.counters@ @journal@ @7@"), std::string::npos) << j;
  EXPECT_EQ(Stored(kDmtTabCounters, "journal"), "7");
}

TEST(ScanConfigCommand, Forms) {
  // With set 1 an equals sign is required, with set 0 it is refused. A missing server becomes
  // "any", blanks around the parts are trimmed, and the value starts after the first equals sign,
  // so "s#v=a=b" yields "a=b".
  struct Case {
    const char* text;
    int set;
    const char* out;  // "server|var|value", or null for the usage error
  } cases[] = {
      {"a=b#c", 1, nullptr},
      {"abc", 1, nullptr},
      {"x=1", 0, nullptr},
      {" srv # var = v ", 1, "srv|var|v"},
      {"var=v", 1, "any|var|v"},
      {"srv#var", 0, "srv|var|"},
      {"var", 0, "any|var|"},
      {"s#v=a=b", 1, "s|v|a=b"},
  };
  for (const Case& c : cases) {
    // The preset letters show that a usage error leaves the outputs alone, and that a good command
    // without a value empties the third one.
    StrBuf server = "S", var = "V", value = "X";
    Error e;
    DmtScanConfigCommand(StrRef(c.text), server, var, value, c.set, &e);
    if (!c.out) {
      EXPECT_TRUE(e.CheckId(MsgDm::UseConfigure)) << c.text;
      EXPECT_EQ(std::string(server.Text()) + var.Text() + value.Text(), "SVX") << c.text;
    } else {
      EXPECT_FALSE(e.Test()) << c.text;
      EXPECT_EQ(std::string(server.Text()) + "|" + var.Text() + "|" + value.Text(), c.out)
          << c.text;
    }
  }
}

}  // namespace
