/*
 * Checks a process-wide table of named integer settings, filled from text such as "rpc=3,net=2"
 * and read back by id or by name. A setting passes through parsing, suffix scaling, bounds and
 * rounding before it is stored, while built defaults skip those steps. The table comes in a
 * desktop and a server variant with different rows and limits. Because the tests share this one
 * table, the fixture selects the desktop variant before and after each of its tests.
 */
#include "support/tunable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every test starts from the built defaults of the desktop table and leaves
// them behind.
class TunableTest : public ::testing::Test {
 protected:
  void SetUp() override { QXTunable::SelectVariant(QXTunable::VariantDesktop); }
  void TearDown() override { QXTunable::SelectVariant(QXTunable::VariantDesktop); }
};

// The row decides what a suffix means: 2k is 2000 for dbopen.cache, but 64k is 65536 for
// net.tcpsize. Rounding goes up, so 9000 becomes 16384 for dbopen.pagesize. Reading stops at the
// first character that does not fit, so 12abc gives 12, and a missing number gives 0.
TEST_F(TunableTest, SettingsAreScaledBoundedAndRounded) {
  struct Case {
    const char* setting;
    QXTunableId id;
    int want;
  } cases[] = {
      {"map.maxwild=50", TUN_MAP_MAXWILD, 10},
      {"dbopen.pagesize=9000", TUN_DBOPEN_PAGESIZE, 16384},
      {"dbopen.pagesize=100", TUN_DBOPEN_PAGESIZE, 8192},
      {"dbopen.cache=2k", TUN_DBOPEN_CACHE, 2000},
      {"net.tcpsize=64k", TUN_NET_TCPSIZE, 65536},
      {"net.tcpsize=1M", TUN_NET_TCPSIZE, 1048576},
      {"net.tcpsize=1500", TUN_NET_TCPSIZE, 2048},
      {"dbopen.cache=3K", TUN_DBOPEN_CACHE, 3000},
      {"net.maxwait=300", TUN_NET_MAXWAIT, 300},
      {"net.maxwait=12abc", TUN_NET_MAXWAIT, 12},
      {"dm.batch.domains=5", TUN_DM_BATCH_DOMAINS, 1000},
      {"net.maxwait", TUN_NET_MAXWAIT, 0},
      {"net.maxwait=", TUN_NET_MAXWAIT, 0},
      {"net.maxwait=-5", TUN_NET_MAXWAIT, 0},
      {"rpc=3", DT_RPC, 3},
      {"rpc=99", DT_RPC, 10},
      // Values past the int range saturate before they are bounded.
      {"net.maxwait=99999999999999999999999", TUN_NET_MAXWAIT, 2147483647},
      {"filesys.bufsize=4096m", TUN_FILESYS_BUFSIZE, 10485760},
      {"net.maxwait=2147483647k", TUN_NET_MAXWAIT, 2147483647},
      // Rounding up past the maximum takes the largest multiple below it.
      {"filesys.extendlowmark=2147483647", TUN_FILESYS_EXTENDLOWMARK, 2147482624},
  };
  for (const Case& c : cases) {
    // Several cases set the same row, so the defaults are put back first; otherwise IsSet could be
    // 1 because of an earlier case.
    QXTunable::SelectVariant(QXTunable::VariantDesktop);
    qxtunable.Set(c.setting);
    EXPECT_EQ(qxtunable.Get(c.id), c.want) << c.setting;
    EXPECT_EQ(qxtunable.IsSet(c.id), 1) << c.setting;
  }
}

TEST_F(TunableTest, ListsSetSeveralRowsAndSkipUnknownNames) {
  // Names must match in full. rp is a prefix of rpc and rpc.x extends it, and both come after
  // rpc=3, so a loose match would overwrite the 3. The empty item between two commas is skipped.
  qxtunable.Set("rpc=3,nosuch=7,,net=2,rp=5,rpc.x=1");
  EXPECT_EQ(qxtunable.GetLevel("rpc"), 3);
  EXPECT_EQ(qxtunable.GetLevel("net"), 2);
  EXPECT_EQ(qxtunable.GetLevel("nosuch"), 0);
  EXPECT_EQ(qxtunable.IsSet("nosuch"), 0);
  EXPECT_EQ(qxtunable.GetIndex("nosuch"), -1);
  // Only rows that were named changed.
  for (QXTunable::Row* r = QXTunable::list; r->name; ++r)
    EXPECT_EQ(r->isSet, !strcmp(r->name, "rpc") || !strcmp(r->name, "net")) << r->name;
}


TEST_F(TunableTest, UnsetRestoresTheValueBeforeTheFirstSetting) {
  // Unsetting a row that was not set leaves its default in place.
  qxtunable.Unset("net.maxwait");
  EXPECT_EQ(qxtunable.Get(TUN_NET_MAXWAIT), 0);
  EXPECT_EQ(qxtunable.IsSet("net.maxwait"), 0);

  qxtunable.Set("net.maxwait=300");
  qxtunable.Set("net.maxwait=500");
  // One Unset undoes both settings: the result is 0, not the 300 that came before 500.
  qxtunable.Unset("net.maxwait");
  EXPECT_EQ(qxtunable.Get(TUN_NET_MAXWAIT), 0);
  EXPECT_EQ(qxtunable.IsSet("net.maxwait"), 0);

  qxtunable.Set("filesys.bufsize=8k");
  EXPECT_EQ(qxtunable.Get(TUN_FILESYS_BUFSIZE), 8192);
  qxtunable.Unset("filesys.bufsize");
  EXPECT_EQ(qxtunable.Get(TUN_FILESYS_BUFSIZE), 4096);
  // An unknown name is ignored; it is enough that the call returns.
  qxtunable.Unset("nosuch");
}

TEST_F(TunableTest, BoundsApplyOnlyWhenASettingIsApplied) {
  // The default 0 lies below the row's minimum of 1000 and is still read back as it is. Setting
  // that same 0 raises it to 1000.
  EXPECT_EQ(qxtunable.Get(TUN_DM_BATCH_DOMAINS), 0);
  qxtunable.Set("dm.batch.domains=0");
  EXPECT_EQ(qxtunable.Get(TUN_DM_BATCH_DOMAINS), 1000);
}

// This check is stricter than Set, which reads 12abc as 12: here text after the number or its
// suffix is refused. 2047M is 2146435072 and fits an int, while 2048M is 2147483648, one too many.
TEST(TunableNumeric, AcceptsNumbersThatFitWithTheirSuffix) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"123", true},         {"2147483647", true}, {"4k", true},
      {"4K", true},          {"2097150k", true},   {"2047M", true},
      {"0", true},           {"", false},          {"-1", false},
      {"2147483648", false}, {"2097151k", false},  {"2048M", false},
      {"12x", false},        {"4kk", false},       {"4km", false},
      {"k", false},          {" 4", false},        {"4k ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(QXTunable::IsNumeric(c.text), c.want) << c.text;
}

TEST_F(TunableTest, DesktopTableKeepsItsFixedRows) {
  EXPECT_EQ(QXTunable::RowCount(), 120);
  EXPECT_EQ(QXTunable::DebugAreaCount(), 22);
  struct Row {
    const char* name;
    int row;
  } rows[] = {{"db", 0},           {"handle", 5},        {"map", 7},
              {"records", 11},     {"time", 21},         {"db.isalive", 22},
              {"dbopen.pagesize", 32}, {"map.maxwild", 88}, {"viewgen.dots.trivial", 118}};
  // The 22 debug areas take rows 0 to 21, so time is the last of them and db.isalive, at 22, is
  // the first ordinary row.
  for (const Row& r : rows) EXPECT_EQ(qxtunable.GetIndex(r.name), r.row) << r.name;
  // The row after the last has a null name, which is what ends the loops over the list.
  EXPECT_EQ(QXTunable::list[120].name, nullptr);
  // In the desktop table an id is its own row number. Code that relies on this breaks with the
  // server table, where RowOf must translate.
  for (int id = 0; id < QXTunableIdCount; ++id)
    EXPECT_EQ(QXTunable::RowOf(static_cast<QXTunableId>(id)), id);
}

TEST_F(TunableTest, ServerTableDropsRowsAndRenumbersTheRest) {
  std::vector<std::string> desktop;
  // The names are copied before the switch, because list shows the server's rows afterwards.
  for (QXTunable::Row* r = QXTunable::list; r->name; ++r) desktop.push_back(r->name);

  QXTunable::SelectVariant(QXTunable::VariantServer);
  EXPECT_EQ(QXTunable::RowCount(), 111);
  EXPECT_EQ(QXTunable::DebugAreaCount(), 21);
  EXPECT_EQ(QXTunable::list[111].name, nullptr);

  const char* dropped[] = {"time", "dm.user.resetpassword", "index.domain.owner",
                           "lbr.stat.interval", "submit.unlocklocked", "cmd.memory.poolfree",
                           "cmd.memory.procfree", "cmd.memory.limit", "viewgen.dots.trivial"};
  std::vector<std::string> want;
  // Nine names are dropped, which takes 120 rows to 111. The others are collected in desktop
  // order, so the comparison checks their order as well.
  for (const std::string& n : desktop) {
    bool gone = false;
    for (const char* d : dropped) gone |= n == d;
    if (!gone) want.push_back(n);
  }
  std::vector<std::string> server;
  for (QXTunable::Row* r = QXTunable::list; r->name; ++r) server.push_back(r->name);
  EXPECT_EQ(server, want);

  // Four of the dropped rows stood before this one, so it moves from 88 to 84.
  EXPECT_EQ(qxtunable.GetIndex("map.maxwild"), 84);
  EXPECT_EQ(QXTunable::RowOf(TUN_MAP_MAXWILD), 84);
  EXPECT_EQ(QXTunable::RowOf(DT_TIME), -1);
  EXPECT_FALSE(qxtunable.IsKnown("time"));
  // A row the server lacks reads its built default and cannot be set.
  qxtunable.Set("time=3,viewgen.dots.trivial=1");
  EXPECT_EQ(qxtunable.Get(DT_TIME), -1);
  EXPECT_EQ(qxtunable.IsSet(DT_TIME), 0);
  EXPECT_EQ(qxtunable.Get(TUN_VIEWGEN_DOTS_TRIVIAL), 0);

  EXPECT_EQ(qxtunable.Get(TUN_SYS_MEMORY_POOLFREE), 1024);
  EXPECT_EQ(qxtunable.Get(TUN_SYS_MEMORY_PROCFREE), 4194304);
  // The limits depend on the variant: 7 is cut to 1 here, but is kept by the desktop table below.
  qxtunable.Set("dm.integ.tweaks=7");
  EXPECT_EQ(qxtunable.Get(TUN_DM_INTEG_TWEAKS), 1);

  // This is set only to show that it is lost: after the switch back, DT_SSL reads -1 again.
  qxtunable.Set("ssl=2");

  QXTunable::SelectVariant(QXTunable::VariantDesktop);
  EXPECT_EQ(qxtunable.Get(TUN_DM_INTEG_TWEAKS), 0);
  EXPECT_EQ(qxtunable.Get(DT_SSL), -1);
  qxtunable.Set("dm.integ.tweaks=7");
  EXPECT_EQ(qxtunable.Get(TUN_DM_INTEG_TWEAKS), 7);
}


}  // namespace
