/*
 * Runs one client command under two sets of arguments: the client's own, which are forwarded, and
 * a copy with the preview flag set, whose output is only read. Handle builds an Open, whose
 * constructor audits and then parses, and Run calls Check before it forwards. The preview's rows
 * pass through ToDepotFileList to the case check, so a refusal is thrown before the real command
 * has opened a file.
 */
#include "sandbox/cmd/open.h"

#include <ostream>

#include "sandbox/cmd/resultfilters.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/msgserver.h"
#include "support/options.h"

namespace Cmd {

namespace {

const char* const kFakeAddDescription = "Fake dict for 'qx add'";
const char* const kUserPrefix = "user-";

// Gives the name for the audit log: "user-edit" becomes "edit", and a name without the prefix
// stays whole. The 5 is the length of kUserPrefix, so the two change together.
std::string WithoutUserPrefix(const std::string& func) {
  return API::StrOps::StartsWith(func, kUserPrefix) ? func.substr(5) : func;
}

}  // namespace

OpenAction OpenActionFromCommand(const std::string& func) {
  static const struct {
    const char* func;
    OpenAction action;
  } kActions[] = {
      {"user-add", OpenAdd},   {"user-delete", OpenDelete}, {"user-edit", OpenEdit},
      {"user-open", OpenEdit}, {"user-move", OpenMove},     {"user-rename", OpenMove},
  };
  // Whole names are compared, so "edit" without its prefix finds nothing. Open shares an action
  // with edit, and rename with move.
  for (const auto& a : kActions)
    if (func == a.func) return a.action;
  return OpenUnknown;
}

OpenArgs ParseOpenArgs(const std::string& func, const std::vector<std::string>& args) {
  OpenArgs out;
  out.action = OpenActionFromCommand(func);
  if (out.action == OpenUnknown) Err::ThrowId(MsgServer::UseOpen);
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, "c:dfknt:v", Options::OPT_SOME, MsgServer::UseOpen);
  parsed.Get("c", out.change);
  parsed.Has("d", out.d);
  parsed.Has("f", out.f);
  parsed.Has("k", out.k);
  parsed.Has("n", out.n);
  parsed.Get("t", out.type);
  parsed.Has("v", out.v);
  out.files = parsed.Args();
  // The parser accepts -k for all the actions, so add has to refuse it here.
  if (out.action == OpenAdd && out.k) Err::ThrowId(MsgServer::UseOpen2);
  return out;
}

// The command name is not included; Preview passes it separately. Flags come before files, because
// a flag after the first file would be read as a file.
std::vector<std::string> OpenArgs::ToArgs() const {
  std::vector<std::string> out;
  AddFlagValue(out, "c", change);
  AddFlag(out, "d", d);
  AddFlag(out, "f", f);
  AddFlag(out, "k", k);
  AddFlag(out, "n", n);
  AddFlagValue(out, "t", type);
  AddFlag(out, "v", v);
  out.insert(out.end(), files.begin(), files.end());
  return out;
}

void Open::Handle(Sand::Broker& broker) {
  // A call without "func" gets an empty name, which matches no entry of kActions.
  const StrPtr* f = broker.ClientRpc().GetVar("func");
  const std::string func = f ? API::StrOps::FromStrBuf(*f) : std::string();
  const Base base(&broker, true);
  Open command(base, func, API::Util::RpcArgs(broker.ClientRpc()), false);
  command.Run();
}

Open::Open(const Base& base, const std::string& func, const std::vector<std::string>& given,
           bool nested)
    : Base(base), verb(API::VerbFromCommand(func)) {
  // Logged before parsing, so a command refused for its usage still leaves its audit line.
  Log::AuditLog::LogCommand(AuditLog(), WithoutUserPrefix(func), given, AuditSourceName(nested));
  args = ParseOpenArgs(func, given);
}

void Open::Run() {
  // A preview the client asked for is never refused.
  if (!args.n) Check();
  // The client's own command, on the connection its credentials were
  // checked on: the local server answers the client as it would directly.
  LetSandboxHandleIt(false);
}

void Open::Check() {
  // The service user reads the client for the broker: a command that only
  // goes on as typed needs no connection of the user's own.
  const std::string stream =
      ClientName().empty() ? CurrentStreamName() : LocalSpec("client", ClientName()).Get("Stream");
  // Outside a stream none of the checks below run, and the command is simply forwarded.
  if (stream.empty()) return;
  CheckSupportedFileType(args.type);
  streamName = stream;
  if (IsServiceMainline(LocalSpec("stream", streamName))) Err::Throw(MsgBroker::MirrorNoOpen, streamName);
  // Comes last because it runs a whole extra command on the user's connection, and only a sandbox
  // that checks case needs it.
  if (IsCheckingCaseConflicts()) ThrowIfCaseConflicts(ToDepotFileList(Preview()));
}

VDict Open::Preview() {
  OpenArgs preview = args;
  // Set on the copy only: args must stay as the client typed them.
  preview.n = true;
  Conn::PConnection conn = UserConn();
  conn->Run(1, API::VerbToString(verb).c_str(), preview.ToArgs());
  return conn->Dicts();
}

VDict Open::ToDepotFileList(const VDict& preview) const {
  VDict rows;
  for (const API::PDict& d : preview)
    if (API::PDict row = ToDepotFilePDict(d)) rows.push_back(row);
  return rows;
}

API::PDict Open::ToDepotFilePDict(const API::PDict& row) const {
  if (!row) return API::PDict();
  if (API::Util::IsFstatInfo(row)) return row;
  const std::string path = row.GetStr(Const::Var::Argc);
  if (verb == API::VerbAdd && IsNotInClientView(row) && !path.empty()) {
    API::PDict fake(API::PDict::NewDict);
    // No depot path is known here, so both fields carry the path as reported: "x/A.c" becomes
    // depotFile "x/A.c" and clientFile "x/A.c".
    fake.Set("depotFile", path).Set("clientFile", path).Set("Description", kFakeAddDescription);
    return fake;
  }
  if (Log::IsDebug(5)) {
    Log::Debug() << "ToDepotFilePDict() returning NULL for input dict:" << std::endl;
    API::Util::PrintDict(Log::Debug(), row);
  }
  return API::PDict();
}

}  // namespace Cmd
