// Filters and tests over captured records, without a server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "support/msgdm.h"
#include "support/msgos.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Vars;

API::PDict Dict(const Vars& vars) {
  API::PDict d(API::PDict::NewDict);
  for (const auto& v : vars) d.Set(v.first.c_str(), v.second);
  return d;
}

Vars VarsOf(const API::PDict& d) {
  Vars vars;
  StrRef var, val;
  for (int i = 0; d->GetVar(i, var, val); ++i) vars.emplace_back(var.Text(), val.Text());
  return vars;
}

std::string Code(const ErrorId& id) { return std::to_string(id.code); }

TEST(DropMessages, CentralFailuresGoTheirArgumentsAndOtherMessagesStay) {
  const std::string tcp = Code(MsgRpc::TcpConnect);
  const std::string other = Code(MsgBroker::CentralUnreachable);
  const struct {
    const char* what;
    Vars in;
    bool kept;
    Vars out;
  } cases[] = {
      {"a connect failure", {{"code0", tcp}, {"fmt0", MsgRpc::TcpConnect.fmt}, {"host", "c:1"}}, true,
       {{"host", "c:1"}}},
      {"nothing but the message", {{"code0", tcp}, {"fmt0", MsgRpc::TcpConnect.fmt}}, false, {}},
      {"names without an index", {{"code", tcp}, {"12", tcp}}, true, {{"code", tcp}, {"12", tcp}}},
      {"the second of two messages",
       {{"code0", other}, {"fmt0", "a"}, {"code1", tcp}, {"fmt1", "b"}, {"depot", "r"}},
       true,
       {{"code0", other}, {"fmt0", "a"}, {"depot", "r"}}},
      {"every other central code",
       {{"code0", Code(MsgOs::Sys)}, {"code1", Code(MsgRpc::NameResolve)},
        {"code2", Code(MsgRpc::TcpHost)}, {"code3", Code(MsgDm::DbFailed)}, {"errmsg", "refused"}},
       true,
       {{"errmsg", "refused"}}},
      {"a code that is no number", {{"code0", "x"}, {"fmt0", "a"}}, true, {{"code0", "x"}, {"fmt0", "a"}}},
  };
  for (const auto& c : cases) {
    const API::PDict in = Dict(c.in);
    const VDict out = Cmd::DropMessages({API::PDict(), in}, Cmd::CentralUnavailableCodes());
    ASSERT_EQ(out.size(), c.kept ? 1u : 0u) << c.what;
    if (c.kept) {
      EXPECT_EQ(VarsOf(out[0]), c.out) << c.what;
    }
    EXPECT_EQ(VarsOf(in), c.in) << c.what << ": the input stays";
  }
}

TEST(DropMessages, AnErrorIsTestedForCodesOverAllItsMessages) {
  Error refused;
  refused.Set(MsgOs::Sys) << "connect" << "127.0.0.1:1" << "Connection refused";
  refused.Set(MsgRpc::TcpConnect) << "127.0.0.1:1";
  Error unreachable;
  unreachable.Set(MsgBroker::CentralUnreachable) << "remote" << "c:1";
  EXPECT_TRUE(Cmd::ErrorHasAnyCode(refused, Cmd::CentralUnavailableCodes()));
  EXPECT_TRUE(Cmd::ErrorHasAnyCode(refused, {MsgRpc::TcpConnect.code}));
  EXPECT_FALSE(Cmd::ErrorHasAnyCode(unreachable, Cmd::CentralUnavailableCodes()));
  EXPECT_FALSE(Cmd::ErrorHasAnyCode(Error(), Cmd::CentralUnavailableCodes()));
}

TEST(FileRecords, NotInViewAndUnsupportedTypesAreKnownAndMarked) {
  EXPECT_TRUE(Cmd::IsNotInClientView(API::Util::ErrorIdToDict(MsgDm::ExVIEW)));
  EXPECT_TRUE(Cmd::IsNotInClientView(Dict({{"code0", "1"}, {"code1", Code(MsgDm::ExVIEW2)}})));
  EXPECT_FALSE(Cmd::IsNotInClientView(API::Util::ErrorIdToDict(MsgRpc::TcpConnect)));
  EXPECT_FALSE(Cmd::IsNotInClientView(API::PDict()));

  const struct {
    const char* type;
    bool bad;
  } types[] = {{"apple", true},   {"resource", true}, {"uapple", true},  {"binary+resource", true},
               {"text", false},   {"binary+l", false}, {"", false},      {"appl", false}};
  for (const auto& t : types) {
    EXPECT_EQ(Cmd::IsAppleOrResourceType(t.type), t.bad) << t.type;
    bool thrown = false;
    try {
      Cmd::CheckSupportedFileType(t.type);
    } catch (const PError& e) {
      thrown = true;
      EXPECT_EQ(e->GetId(0)->code, MsgBroker::AppleFilesStop.code);
    }
    EXPECT_EQ(thrown, t.bad) << t.type;
  }

  const VDict files = {Dict({{"depotFile", "//a"}, {"type", "text"}, {"headType", "apple"}}),
                       Dict({{"depotFile", "//b"}, {"type", ""}, {"headType", "resource"}}),
                       Dict({{"depotFile", "//c"}, {"headType", "xapple"}}),
                       Dict({{"depotFile", "//d"}, {"type", "apple"}}),
                       Dict({{"depotFile", "//e"}})};
  EXPECT_EQ(Cmd::MarkBadFileTypes(files), 3);
  const char* const marked[] = {"", "resource", "xapple", "apple", ""};
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(files[i].Get("BadFileType"), marked[i]) << files[i].Get("depotFile");
}

TEST(FileRecords, CaseConflictMarkAndCopiedVariables) {
  EXPECT_FALSE(Cmd::HasCaseConflict(Dict({{"CaseConflict", ""}})));
  EXPECT_FALSE(Cmd::HasCaseConflict(API::PDict()));
  EXPECT_TRUE(Cmd::HasCaseConflict(Dict({{"CaseConflict", "//A/b"}})));

  API::PDict to = Dict({{"rev", "3"}, {"type", "text"}});
  const API::PDict from = Dict({{"rev", "4"}});
  Cmd::CopyVar(to, from, "rev");
  Cmd::CopyVar(to, from, "type");
  EXPECT_EQ(VarsOf(to), (Vars{{"rev", "4"}, {"type", ""}}));
}

TEST(DerivedNames, DomainAndImportNamesComeFromTheFirstTwoComponents) {
  const struct {
    const char* path;
    const char* domain;
  } paths[] = {{"//central/main", "central_main"},
               {"//central/...", "central_"},
               {"//central/*", "central_"},
               {"//mirrors/dev/a/b", "mirrors_dev"}};
  for (const auto& p : paths) {
    EXPECT_EQ(Cmd::Base::DomainName(p.path), p.domain) << p.path;
    EXPECT_EQ(Cmd::Base::ImportBranchName(p.path), std::string(p.domain) + "_import") << p.path;
  }
  EXPECT_EQ(Cmd::ImportDepotPath("remote"), "//import/remote");
}

TEST(TriggerRecords, ATriggerThatLostItsConnectionIsToldFromARefusal) {
  const std::string failed = Code(MsgServer::TriggerFailed);
  const struct {
    const char* what;
    std::string code, result;
    bool lost;
  } cases[] = {
      {"its partner gone", failed, MsgRpc::Closed.fmt, true},
      {"a read reset, then the system's words", failed,
       std::string(MsgRpc::TcpRecv.fmt) + "\nread: socket: Connection reset by peer\n", true},
      {"a write failed, lines ending CR LF", failed,
       std::string("qxsandbox: ") + MsgRpc::TcpSend.fmt + "\r\nwrite: socket: Broken pipe\r\n", true},
      {"no connection made again, its host named", failed,
       "Submitting.\nTCP connect to 127.0.0.1:40123 failed.\nconnect: 127.0.0.1:40123: Connection refused", true},
      {"a partial message", failed, MsgRpc::Read.fmt, true},
      {"a refusal the user can answer", failed, "Merge from //streams/main first.", false},
      {"a connect line cut short", failed, "TCP connect to 127.0.0.1:40123", false},
      {"nothing printed", failed, "", false},
      {"a loss that is no trigger's", Code(MsgRpc::Closed), MsgRpc::Closed.fmt, false},
  };
  for (const auto& c : cases) {
    const API::PDict d = Dict({{"code0", c.code}, {"fmt0", "x"}, {"result", c.result}});
    EXPECT_EQ(Cmd::TriggerLostItsConnection({API::PDict(), d}), c.lost) << c.what;
  }
  EXPECT_FALSE(Cmd::TriggerLostItsConnection({})) << "no records";
}

}  // namespace
