// The central client of a mirror stream: written on the central server as
// the central service user, recorded in the mirror's sandbox record, and
// kept in step with the sandbox workspace.

#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/viewmap.h"

namespace Cmd {

namespace {

const char* const kNoName = "none";
const char* const kView = "View";

// A mirror-branch line, //REMOTE/rest onto //depot/stream/rest2, as the
// central client's line //rest onto //CLIENT/rest2.
std::string CentralClientLine(const std::string& branchLine, const std::string& client) {
  API::MapApiLine line = API::MapApiLine::Parse(branchLine);
  line.left = API::PathOps::DropFirstComponent(line.left);
  line.right = API::PathOps::MakeDepotPath(client, API::PathOps::StreamRelative(line.right));
  return line.ToString();
}

std::string Field(const API::PDict& spec, const char* name) { return spec.Get(name); }

std::string Plain(const API::PDict& spec, const char* name) {
  return API::StrOps::Unquote(API::StrOps::TrimEol(spec.Get(name)));
}

// Every field that the written spec sets has the same value in the central
// client. The description may carry the mark that each pull's last write
// adds or takes away.
bool SameClientFields(const API::PDict& central, const API::PDict& written) {
  if (!central || !written) return false;
  for (const char* name : {"Owner", "Root", "Options", "LineEnd", "Stream", "Host"})
    if (Plain(central, name) != Plain(written, name)) return false;
  const std::string desc = Plain(written, "Description");
  if (Plain(central, "Description") != desc && Plain(central, "Description") != desc + "_") return false;
  const std::vector<std::string> ours = API::PDict::ListValues(written, kView);
  if (ours.empty()) return true;
  std::vector<std::string> theirs = API::PDict::ListValues(central, kView);
  return ours == theirs;
}

}  // namespace

void Base::WriteCentralClient(const std::string& stream, const std::string& name, bool emptyView,
                              bool forceDescChange) {
  if (Log::IsDebug(2))
    Log::Debug() << "Base::WriteCentralClient() " << stream << " " << name << " emptyView="
                 << (emptyView ? 1 : 0) << " forceDescChange=" << (forceDescChange ? 1 : 0)
                 << std::endl;
  const std::string centralStream = FetchCentralStreamName(stream);
  std::vector<std::string> view;
  if (!emptyView && centralStream.empty())
    for (const std::string& line :
         API::PDict::ListValues(LocalSpec("branch", DomainName(stream)), kView))
      view.push_back(CentralClientLine(line, name));

  // The command's read of the user's client, which the update below checks
  // Root and Options against too: one she changes later is read by the
  // next command, as one changed just after this write would be.
  const API::PDict local = LocalSpec("client", ClientName());
  std::string description = Const::Desc::CentralClient;
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Client", name).Set("Owner", ServiceUser(), 1);

  const std::string address = CentralPortOfStream(stream);
  Conn::PSpecListAccess clients = CentralAsServiceUser(address)->Clients();
  if (forceDescChange &&
      API::StrOps::TrimEol(clients->One(name).Get("Description")) == API::StrOps::TrimEol(description))
    description += "_";
  spec.Set("Description", description)
      .Set("Root", Field(local, "Root"))
      .Set("Options", Field(local, "Options"))
      .Set("LineEnd", Field(local, "LineEnd"))
      .Set("Stream", centralStream)
      .Set("Host", "");
  if (!view.empty()) API::Util::SetVarList(spec, kView, view);

  // A write that would change nothing is left out (a central command;
  // only a forced one is meant to move the description).
  if (!forceDescChange && (!view.empty() || !centralStream.empty()) && clients->Exists(name) &&
      SameClientFields(clients->One(name), spec)) {
    StoreCentralClientName(stream, name);
    return;
  }

  VDict results;
  {
    Conn::SeverityGuard fatalOnly(clients->Conn(), 4, true);
    clients->WriteNamed(spec, "");
    results = clients->Conn()->Dicts();
  }
  const bool exists = clients->Exists(name);
  if (exists) StoreCentralClientName(stream, name);
  if (exists && !API::Util::FirstAtLeastSeverity(E_FAILED, results)) return;
  Error e;
  e.Set(MsgBroker::CentralClientNotCreated);
  Err::AddArg(e, name);
  Err::AddArg(e, address);
  VDict why = {API::Util::ErrorToDict(e)};
  API::Util::PushBackIf(results, why, [](const API::PDict& d) { return API::Util::IsMessage(d); });
  throw why;
}

void Base::CreateCentralClient(const std::string& stream, bool emptyView) {
  ThrowOnFailures();
  WriteCentralClient(stream, CalcNewCentralClientName(CentralPortOfStream(stream)), emptyView, false);
}

void Base::UpdateCentralClient(const std::string& stream, bool forceDesc) {
  if (Log::IsDebug(2))
    Log::Debug() << "Base::UpdateCentralClient() forceDesc=" << (forceDesc ? 1 : 0)
                 << " mirror=" << stream << std::endl;
  ThrowOnFailures();
  std::string name = FetchCentralClientName(stream);
  if (name.empty() || name == kNoName) {
    if (Log::IsDebug(3))
      Log::Debug() << "No central client name recorded in branch " << DomainName(stream)
                   << "\nAttempting to create a new central client." << std::endl;
    CreateCentralClient(stream, false);
    name = FetchCentralClientName(stream);
    if (name.empty()) Err::Throw(MsgBroker::MirrorCentralClient, stream);
  } else {
    WriteCentralClient(stream, name, false, forceDesc);
  }
  Conn::PSpecListAccess clients = CentralAsServiceUser(CentralPortOfStream(stream))->Clients();
  clients->Conn()->Client().SetClient(name.c_str());

  const API::PDict local = LocalSpec("client", ClientName());
  API::PDict central = clients->One(name);
  if (Field(central, "Root") == Field(local, "Root") && Field(central, "Options") == Field(local, "Options"))
    return;
  central.SetVar("Root", Field(local, "Root"));
  central.SetVar("Options", Field(local, "Options"));
  Conn::SeverityGuard fatalOnly(clients->Conn(), 4, true);
  clients->Write(central, "");
  const VDict results = clients->Conn()->Dicts();
  if (API::Util::FirstAtLeastSeverity(E_FAILED, results)) throw results;
}

}  // namespace Cmd
