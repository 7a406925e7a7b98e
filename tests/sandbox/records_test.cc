#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sandbox/msgbroker.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/msgsupp.h"
#include "support/version.h"

namespace {

using API::PDict;
namespace U = API::Util;

// A record from name=value pairs, in order.
PDict Rec(const std::vector<std::pair<std::string, std::string>>& vars) {
  PDict d(PDict::NewDict);
  for (const auto& v : vars) d.Set(v.first.c_str(), v.second);
  return d;
}

std::string Code(const ErrorId& id) { return std::to_string(id.code); }

std::vector<std::string> Names(const PDict& d) {
  std::vector<std::string> names;
  for (const API::DictKeyValue& kv : U::KeyValues(d)) names.push_back(kv.key);
  return names;
}

TEST(Records, KindsAndCodeSearches) {
  const std::string info = Code(MsgBroker::KillingZombies);
  const std::string warn = Code(MsgBroker::CannotOpenLog);
  const std::string failed = Code(MsgBroker::UnknownError);
  const std::string fatal = Code(MsgSupp::TooMany);

  PDict text = Rec({{"func", "client-OutputText"}, {"code0", info}});
  PDict message = Rec({{"code0", info}});
  PDict plain = Rec({{"a", "1"}});
  EXPECT_TRUE(U::IsOutputText(text));
  EXPECT_FALSE(U::IsMessage(text));
  EXPECT_TRUE(U::IsMessage(message));
  EXPECT_FALSE(U::IsFunc(plain, "client-Message"));
  EXPECT_FALSE(U::IsFunc(PDict(), "client-Message"));

  struct Case {
    const char* what;
    PDict record;
    bool atLeastFailed;
  } severities[] = {
      {"warning then fatal", Rec({{"code0", warn}, {"code1", fatal}}), true},
      {"warning only", Rec({{"code0", warn}}), false},
      {"failed code0 behind an info code", Rec({{"code", info}, {"code0", failed}}), true},
      {"fatal code1 without code0", Rec({{"code1", fatal}}), false},
      {"code not a number", Rec({{"code", "x"}}), false},
      {"null", PDict(), false},
  };
  for (const Case& c : severities) {
    EXPECT_EQ(U::FirstAtLeastSeverity(3, {c.record}).get() != nullptr, c.atLeastFailed)
        << c.what;
    EXPECT_EQ(U::AtLeastSeverity(3, {c.record}).size(), c.atLeastFailed ? 1u : 0u) << c.what;
  }

  const ErrorId& wanted = MsgBroker::NoSandboxes;
  PDict atCode2 = Rec({{"code0", info}, {"code1", warn}, {"code2", Code(wanted)}});
  PDict gapBefore = Rec({{"code0", info}, {"code2", Code(wanted)}});
  EXPECT_EQ(U::FindByCode(wanted, {gapBefore, atCode2}).get(), atCode2.get());
  EXPECT_FALSE(U::FindByCode(wanted, {gapBefore}));
  EXPECT_TRUE(U::HasCode(atCode2, wanted));
  EXPECT_FALSE(U::HasCode(Rec({{"code", Code(wanted)}}), wanted));

  PDict expired = Rec({{"code0", Code(MsgServer::LoginExpired)}});
  EXPECT_EQ(U::FirstLoginRequired({atCode2, expired}).get(), expired.get());
}

TEST(Records, MoveIfKeepsBothOrders) {
  VDict list = {Rec({{"n", "1"}}), Rec({{"n", "2"}, {"pick", ""}}), Rec({{"n", "3"}}),
                Rec({{"n", "4"}, {"pick", ""}}), PDict()};
  const VDict moved = U::MoveIf(list, U::DictContainsKey("pick"));
  EXPECT_EQ(U::ValuesOf(moved, "n"), std::vector<std::string>({"2", "4"}));
  EXPECT_EQ(U::ValuesOf(list, "n"), std::vector<std::string>({"1", "3", ""}));

  VDict data = {Rec({{"data", "a"}}), Rec({{"data", ""}}), Rec({}), Rec({{"data", "b"}})};
  EXPECT_STREQ(U::ConcatData(data, [](const PDict& d) { return bool(d); }).Text(), "a\nb");
}

TEST(Records, NumberedVariablesEndAtTheFirstGap) {
  // Found only up to the first unset index, and matched whole.
  PDict gap = Rec({{"name0", "a"}, {"name2", "c"}});
  PDict full = Rec({{"name0", "a"}, {"name1", "b"}, {"name2", "c"}});
  const struct {
    const char* what;
    PDict record;
    const char* value;
    bool found;
  } cases[] = {
      {"at 0", gap, "a", true},
      {"behind the gap", gap, "c", false},
      {"at 2 without a gap", full, "c", true},
      {"a longer value", full, "b2", false},
      {"an empty value", full, "", false},
      {"only the bare name", Rec({{"name", "a"}}), "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(U::ContainsVarN(c.record, "name", c.value), c.found) << c.what;
  // An append fills the gap, and what stood behind it is found again.
  U::AppendVarN(gap, "name", "b");
  EXPECT_EQ(gap.Get("name1"), "b");
  EXPECT_TRUE(U::ContainsVarN(gap, "name", "c"));
}

TEST(Records, ErrorsBecomeMessageRecordsAndBack) {
  Error e;
  e.Set(MsgBroker::NoSandboxDir) << "/x/sb";
  e.Set(MsgBroker::UnknownError);
  PDict d = U::ErrorToDict(e);
  EXPECT_EQ(d.Get("code0"), Code(MsgBroker::NoSandboxDir));
  EXPECT_EQ(d.Get("fmt1"), MsgBroker::UnknownError.fmt);
  EXPECT_EQ(d.Get("qxroot"), "/x/sb");
  EXPECT_TRUE(U::IsMessage(d));

  StrBuf text;
  e.Fmt(text);
  EXPECT_EQ(U::MessageTexts({d, Rec({{"func", "client-OutputText"}})}),
            std::vector<std::string>({text.Text()}));
  EXPECT_EQ(Names(U::ErrorIdToDict(MsgBroker::UnknownError)), std::vector<std::string>({"code0", "fmt0"}));
}

TEST(Records, OverwriteVarsLeavesNoStalePairOrListTail) {
  PDict target = Rec({{"a", "old1"}, {"a", "old2"}, {"fmt0", "t0"}, {"fmt1", "t1"}, {"fmt2", "t2"},
                      {"fmt3", "t3"}, {"keep", "k"}});
  PDict source = Rec({{"a", "new"}, {"fmt0", "s0"}, {"fmt1", "s1"}});
  U::OverwriteVars(source, target);
  EXPECT_EQ(target.Get("a"), "new");
  EXPECT_EQ(target.Get("fmt2"), "");
  EXPECT_EQ(target.Get("fmt3"), "");
  EXPECT_EQ(target.Get("keep"), "k");
  EXPECT_EQ(target.Count(), 4);
}

TEST(Records, MergeByDepotFileChangesTheLaterTwin) {
  PDict first = Rec({{"depotFile", "//a/f"}});
  PDict later = Rec({{"depotFile", "//a/f"}});
  PDict other = Rec({{"depotFile", "//a/g"}});
  U::MergeByDepotFile({first, later, other}, {Rec({{"depotFile", "//a/f"}, {"rev", "3"}}),
                                             Rec({{"depotFile", "//a/none"}, {"rev", "9"}})});
  EXPECT_EQ(U::DepotFileRev(later), "//a/f#3");
  EXPECT_EQ(U::DepotFileRev(first), "//a/f");
  EXPECT_EQ(U::DepotFileRev(other), "//a/g");
}

TEST(Records, VersionStrings) {
  const std::string platform = QX_VERSION_PLATFORM;
  struct Case {
    std::string text;
    bool ok;
    std::vector<std::string> fields;  // program, platform, year, release, change, date
  } cases[] = {
      {"QXD/" + platform + "/2012.1/490371 (2012/07/02)", true,
       {"QXD", platform, "2012", "1", "490371", "2012/07/02"}},
      {"QXD/" + platform + "/2012.1/490371", true, {"QXD", platform, "2012", "1", "490371", ""}},
      {"QXD/" + platform + "/2012.1.2/490371 (2012/07/02)", true,
       {"QXD", platform, "2012", "1", "490371", "2012/07/02"}},
      {"QXD/" + platform + "/2012.1", false, {"QXD", platform, "2012", "1", "", ""}},
      {"QXD/" + platform + "/2012.1/490371 (2012", false,
       {"QXD", platform, "2012", "1", "490371", "2012"}},
      {"QXD", false, {"QXD", "", "", "", "", ""}},
      {"", false, {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> f(6, "stale");
    EXPECT_EQ(U::ParseVersionString(c.text, f[0], f[1], f[2], f[3], f[4], f[5]), c.ok) << c.text;
    EXPECT_EQ(f, c.fields) << c.text;
  }
}

TEST(Printing, SummariesAndDumps) {
  EXPECT_EQ(U::SummarizeResults({}, 1), "0 responses 1 second");
  EXPECT_EQ(U::SummarizeResults({Rec({{"a", "1"}, {"b", "2"}})}, 0),
            "1 response {?} 0 seconds\n0: a : 1\n1: b : 2\ntotal key/val pairs: 2\n");

  Error e;
  e.Set(MsgBroker::UnknownError);
  PDict message = U::ErrorToDict(e);
  PDict fstat = Rec({{"func", "client-FstatInfo"}});
  EXPECT_EQ(U::SummarizeResults({message, message, message, fstat, PDict(), Rec({})}, 2),
            "6 responses {msg x3, fstat, NULL, empty} 2 seconds\n"
            "Broker error: unknown error.\nBroker error: unknown error.\n"
            "Broker error: unknown error.\n");

  PDict help = Rec({{"code0", Code(MsgServer::HelpGeneral)}, {"fmt0", MsgServer::HelpGeneral.fmt}});
  EXPECT_EQ(U::DumpDict(help), "MsgHelp::HelpVostrell");
  EXPECT_EQ(U::DescribeDict(help), "MsgHelp::HelpVostrell");
  EXPECT_EQ(U::DumpDict(PDict()), "NULL");
  EXPECT_EQ(U::DescribeDict(Rec({{"func", "client-OutputText"}})), "client-OutputText");
  EXPECT_EQ(U::DescribeDict(Rec({{"x", "1"}})), "");

  const std::string longName(40, 'n');
  EXPECT_EQ(U::DictText(Rec({{longName, "v"}, {"abc", "w"}})),
            std::string(30, 'n') + " v\nabc" + std::string(28, ' ') + "w\n");

  std::ostringstream hex;
  U::PrintHexText(hex, "AB", "");
  EXPECT_EQ(hex.str(), "AB (41 42)");

  std::ostringstream table;
  U::PrintTable(table, {{"bb", "2"}, {"a", "1"}, {std::string(30, 'k'), "3"}});
  EXPECT_EQ(table.str(), "a                         : 1\nbb                        : 2\n" +
                             std::string(30, 'k') + " : 3\n");
  EXPECT_EQ(U::DescribeList({}), "0\n");
  EXPECT_EQ(U::DescribeList({"a", "b", "c"}), "3a, b, c\n");
}

}  // namespace
