// The central client of a mirror stream: written on the central server as
// the central service user, recorded in the mirror's sandbox record, and
// kept in step with the sandbox workspace.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/secrets.h"
#include "sandbox/strops.h"
#include "sandbox/viewmap.h"
#include "sandbox/print.h"
#include "support/msgdm.h"
#include "support/msgrpc.h"

namespace Cmd {

namespace {

const char* const kNoName = "none";
const char* const kView = "View";
// The line of a central client's description that carries the sandbox's
// mark: a client another sandbox made or rewrote under the same name
// carries another.
const char* const kMarkLine = "QXSandbox: ";

// A counter never set reads "0".
std::string MarkOf(const std::string& counter) { return counter == "0" ? std::string() : counter; }

std::string MarkIn(const std::string& description) {
  const size_t at = description.find(kMarkLine);
  if (at == std::string::npos) return std::string();
  size_t end = at + std::string(kMarkLine).size();
  const size_t from = end;
  while (end < description.size() && std::isxdigit(static_cast<unsigned char>(description[end]))) ++end;
  return description.substr(from, end - from);
}
// The change opened files are in when no numbered change holds them.
const char* const kDefaultChange = "default";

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

// A central client a first mirror made: its central address, its name and
// the process that made it.
struct MadeClient {
  std::string address;
  std::string name;
  std::string maker;
  bool operator==(const MadeClient& o) const { return address == o.address && name == o.name && maker == o.maker; }
};

std::vector<MadeClient> ParseMade(const std::string& text) {
  const std::vector<std::string> words = API::StrOps::Words(text);
  std::vector<MadeClient> made;
  for (size_t i = 0; i + 2 < words.size(); i += 3) made.push_back({words[i], words[i + 1], words[i + 2]});
  return made;
}

std::string FormatMade(const std::vector<MadeClient>& made) {
  std::string text;
  for (const MadeClient& m : made) text += (text.empty() ? "" : " ") + m.address + " " + m.name + " " + m.maker;
  return text;
}

bool MakerRunsElsewhere(const std::string& maker) {
  const long pid = std::atol(maker.c_str());
  return pid > 0 && pid != static_cast<long>(getpid()) && kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace

std::vector<Base::LeftCentralClient> Base::RemoveLeftCentralClients() {
  const std::string counter = Const::Counter::CentralClientsMade;
  const std::vector<MadeClient> noted = ParseMade(GetCounter(counter));
  std::vector<LeftCentralClient> kept;
  if (noted.empty()) return kept;
  std::vector<std::string> recorded;
  for (const std::string& stream : LocalStreams()->IDList()) recorded.push_back(FetchCentralClientName(stream));
  std::vector<MadeClient> settled;
  for (const MadeClient& m : noted) {
    if (API::Util::Contains(recorded, m.name)) {
      settled.push_back(m);
      continue;
    }
    // Its mirror may still be on its way.
    if (MakerRunsElsewhere(m.maker) || m.address.empty()) continue;
    LeftCentralClient left;
    // The note keeps what stays, for the next contact.
    if (!DeleteCentralClient(m.address, m.name, Const::Flag::Force, &left)) {
      kept.push_back(left);
      continue;
    }
    settled.push_back(m);
    if (Log::IsDebug(2)) Log::Debug() << "Base::RemoveLeftCentralClients() " << m.name << " gone" << std::endl;
  }
  if (settled.empty()) return kept;
  // Another process may have noted one meanwhile.
  ServiceClientLock lock(broker->SandboxRoot());
  std::vector<MadeClient> left = ParseMade(GetCounter(counter));
  left.erase(std::remove_if(left.begin(), left.end(),
                            [&](const MadeClient& m) {
                              return std::find(settled.begin(), settled.end(), m) != settled.end();
                            }),
             left.end());
  if (left.empty()) DeleteCounter(counter);
  else SetCounter(counter, FormatMade(left));
  return kept;
}

namespace {

// Whether a code is of a connection's failure (connect, send, receive,
// a silent server).
bool IsCommCode(int code) { return ErrorId{code, nullptr}.Generic() == GenericComm; }

// A central record in words: its message, or its fields when it is none.
std::string WordsOf(const API::PDict& d) {
  return API::Util::IsMessage(d) ? API::Util::MessageText(d) : API::Util::DescribeDict(d);
}

// What was caught on the way to central, in words: a connection that
// failed or went silent is central out of reach; anything else (a server
// that is not the sandbox's central, a refused login) is a refusal.
bool DictUnreached(const API::PDict& d, std::string* words) {
  if (!d) return true;
  *words = WordsOf(d);
  for (int i = 0;; ++i) {
    const std::string code = d.Get(("code" + std::to_string(i)).c_str());
    if (code.empty()) return false;
    if (IsCommCode(std::atoi(code.c_str()))) return true;
  }
}

bool CaughtUnreached(std::exception_ptr caught, std::string* words) {
  try {
    std::rethrow_exception(caught);
  } catch (const API::PDict& d) {
    return DictUnreached(d, words);
  } catch (const VDict& list) {
    return DictUnreached(API::Util::FirstAtLeastSeverity(E_FAILED, list), words);
  } catch (const PError& e) {
    if (!e) return true;
    *words = API::StrOps::TrimEol(API::Util::ErrorText(*e));
    for (int i = 0; const ErrorId* id = e->GetId(i); ++i)
      if (IsCommCode(id->code)) return true;
    return false;
  } catch (...) {
    return true;
  }
}

// The change numbers of the client's changes of a status on central, as
// one text.
std::string ChangesOfClient(const Conn::PConnection& conn, const char* status, const std::string& client) {
  std::string numbers;
  try {
    conn->Run(1, "changes -s", status, "-c", client);
    for (const API::PDict& d : conn->AllTagged()) {
      const std::string n = d.Get("change");
      if (!n.empty()) numbers += (numbers.empty() ? "" : ", ") + n;
    }
  } catch (...) {
    // Named without numbers.
  }
  return numbers;
}

}  // namespace

bool Base::DeleteCentralClient(const std::string& address, const std::string& name, const std::string& flag,
                               LeftCentralClient* left) {
  left->address = address;
  left->name = name;
  left->why = LeftCentralClient::Unreached;
  left->detail.clear();
  Conn::PConnection conn;
  try {
    Conn::PSpecs central = CentralAsServiceUser(address);
    central->Clients()->Forget(name);
    conn = central->Conn();
    // Asked outright: a spec list's probe reads a dropped connection as
    // no such client. One that is gone already is settled.
    conn->Run(1, "clients -e", name);
    if (API::Util::FirstAtLeastSeverity(E_FAILED, conn->Dicts())) throw conn->Dicts();
    if (!conn->Tagged()) return true;
    // Another sandbox's since: this one has nothing there to delete. The
    // listing's row holds the description whole, mark and all.
    if (IsAnotherSandboxsClient(conn->Tagged())) {
      left->why = LeftCentralClient::Anothers;
      return false;
    }
    {
      // Central's own refusal is read here: its advice (remove the
      // shelves, force the delete) would destroy the client's work.
      Conn::SeverityGuard quiet(conn, E_FAILED, false);
      conn->Run(1, "client -d", flag, name);
    }
  } catch (...) {
    if (!CaughtUnreached(std::current_exception(), &left->detail)) left->why = LeftCentralClient::Refused;
    return false;
  }
  const VDict results = conn->Dicts();
  const API::PDict bad = API::Util::FirstAtLeastSeverity(E_FAILED, results);
  if (!bad) {
    if (flag.empty()) Broker()->RelayResults(results);
    return true;
  }
  if (conn->Client().Dropped() || API::Util::HasCodeOfSubsystem(bad, MsgRpc::Closed) ||
      API::Util::HasCode(bad, MsgBroker::CentralNoAnswer))
    return false;
  if (API::Util::FindByAnyCode({MsgDm::ShelvedDelete, MsgDm::OpenedDelete, MsgDm::PendingDelete}, results)) {
    // A shelved change is pending too: it is named first, as the work
    // a delete would lose for good.
    left->detail = ChangesOfClient(conn, "shelved", name);
    left->why = left->detail.empty() ? LeftCentralClient::Opened : LeftCentralClient::Shelved;
    if (left->why == LeftCentralClient::Opened) left->detail = ChangesOfClient(conn, "pending", name);
    if (left->detail.empty()) left->detail = kDefaultChange;
    return false;
  }
  left->why = LeftCentralClient::Refused;
  left->detail = WordsOf(bad);
  return false;
}

void Base::ReportLeftCentralClient(const LeftCentralClient& left, const std::string& stream) {
  Error ofWhat;
  if (stream.empty()) ofWhat.Set(MsgBroker::CentralClientOfFailedMirror);
  else ofWhat.Set(MsgBroker::CentralClientOfMirror) << stream.c_str();
  const std::string of = API::StrOps::TrimEol(API::Util::ErrorText(ofWhat));
  switch (left.why) {
    case LeftCentralClient::Unreached:
      // Its plain delete refuses while the client holds work, so the
      // advice loses nothing whatever central holds now.
      if (stream.empty()) Broker()->Report(MsgBroker::CentralClientLeft, left.name, left.address);
      else Broker()->Report(MsgBroker::MirrorCentralClientLeft, left.name, stream, left.address);
      break;
    case LeftCentralClient::Shelved:
      Broker()->Report(MsgBroker::CentralClientKeptShelved, left.name, of, left.address, left.detail);
      break;
    case LeftCentralClient::Opened:
      Broker()->Report(MsgBroker::CentralClientKeptOpened, left.name, of, left.address, left.detail);
      break;
    case LeftCentralClient::Refused:
      Broker()->Report(MsgBroker::CentralClientRefused, left.name, of, left.address,
                       API::StrOps::TrimEol(left.detail));
      break;
    case LeftCentralClient::Anothers:
      Broker()->Report(MsgBroker::CentralClientOthersKept, left.name, of, left.address);
      break;
  }
}

std::string Base::SandboxMark() {
  // Given by the broker's start; a broker not given it (a test's) has it
  // as a start would.
  if (selfMark.empty()) selfMark = broker->SandboxMark();
  if (selfMark.empty()) selfMark = SandboxMarkAtStart(*broker);
  return selfMark;
}

std::string SandboxMarkAtStart(Sand::Broker& broker) {
  // A start's broker has no client to take the mode from: a Unicode local
  // server takes only clients that say they are one.
  if (broker.HasNoClient() && broker.IsSandboxUnicode())
    broker.SetCharsets(API::GetCharset(), API::GetCommandCharset());
  Base base(&broker, false);
  std::string mark = MarkOf(base.GetCounter(Const::Counter::SandboxMark));
  if (mark.empty()) {
    // A sandbox an older broker made: made once, before any record is
    // written, under the lock every maker of it took.
    ServiceClientLock lock(broker.SandboxRoot());
    mark = MarkOf(base.GetCounter(Const::Counter::SandboxMark));
    if (mark.empty()) {
      mark = NewSandboxMark();
      base.SetCounter(Const::Counter::SandboxMark, mark);
    }
  }
  broker.SetSandboxMark(mark);
  return mark;
}

std::string NewSandboxMark() { return Sand::RandomHex(16, "sandbox mark"); }

bool Base::IsAnotherSandboxsClient(const API::PDict& central) {
  // A client written before sandboxes marked theirs carries none: it is
  // taken as this one's, and marked at its next write.
  const std::string theirs = central ? MarkIn(central.Get("Description")) : std::string();
  if (theirs.empty()) return false;
  return theirs != SandboxMark();
}

void Base::WriteCentralClient(const std::string& stream, const std::string& name, bool emptyView,
                              bool forceDescChange, const API::PDict* read) {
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
  // Read once: what the checks below compare, and what the write lays its
  // fields over.
  const API::PDict current = read ? *read : clients->OneIfExists(name);
  // Another sandbox's client of the name is never written over.
  if (current && IsAnotherSandboxsClient(current)) Err::Throw(MsgBroker::CentralClientOthers, name, address);
  description += std::string("\n") + kMarkLine + SandboxMark();
  if (forceDescChange && current &&
      API::StrOps::TrimEol(current.Get("Description")) == API::StrOps::TrimEol(description))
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
  if (!forceDescChange && (!view.empty() || !centralStream.empty()) && current && SameClientFields(current, spec)) {
    StoreCentralClientName(stream, name);
    return;
  }

  VDict results;
  {
    Conn::SeverityGuard fatalOnly(clients->Conn(), 4, true);
    if (current) {
      // Laid over the spec read above, as a write by name lays it over
      // the one it fetches again.
      API::PDict over(API::PDict::NewDict);
      API::Util::OverwriteVars(current, over);
      API::Util::OverwriteVars(spec, over);
      clients->Write(over, "");
    } else {
      clients->WriteNamed(spec, "");
    }
    results = clients->Conn()->Dicts();
  }
  // A write central took made the client; only a refused one is asked of.
  const bool failed = bool(API::Util::FirstAtLeastSeverity(E_FAILED, results));
  const bool exists = !failed || clients->Exists(name);
  if (exists) StoreCentralClientName(stream, name);
  if (exists && !failed) return;
  // The mirror cannot go on without its client: the caller must hear a
  // failure, not a warning that a client may take for success.
  Error e;
  e.Set(MsgBroker::CentralClientNotCreated.AtSeverity(E_FAILED));
  Err::AddArg(e, name);
  Err::AddArg(e, address);
  VDict why = {API::Util::ErrorToDict(e)};
  API::Util::PushBackIf(results, why, [](const API::PDict& d) { return API::Util::IsMessage(d); });
  throw why;
}

void Base::CreateCentralClient(const std::string& stream, bool emptyView) {
  ThrowOnFailures();
  const std::string address = CentralPortOfStream(stream);
  const std::string name = CalcNewCentralClientName(address);
  NoteCentralClientMade(address, name);
  WriteCentralClient(stream, name, emptyView, false);
}

void Base::NoteCentralClientMade(const std::string& address, const std::string& name) {
  ServiceClientLock lock(broker->SandboxRoot());
  std::vector<MadeClient> made = ParseMade(GetCounter(Const::Counter::CentralClientsMade));
  made.push_back({address, name, std::to_string(getpid())});
  SetCounter(Const::Counter::CentralClientsMade, FormatMade(made));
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
    const API::PDict current = CentralAsServiceUser(CentralPortOfStream(stream))->Clients()->OneIfExists(name);
    if (current && IsAnotherSandboxsClient(current)) {
      // Another sandbox took the name since (this one's deleted there):
      // the mirror takes a client of its own, under a new name.
      CreateCentralClient(stream, false);
      const std::string made = FetchCentralClientName(stream);
      if (made.empty() || made == name) Err::Throw(MsgBroker::MirrorCentralClient, stream);
      Broker()->Report(MsgBroker::CentralClientTakenOver, name, CentralPortOfStream(stream), stream, made);
      name = made;
    } else {
      WriteCentralClient(stream, name, false, forceDesc, &current);
    }
  }
  // Each way above wrote the client with the Root and Options of the
  // user's client as this command read it, or found it holding them.
  CentralAsServiceUser(CentralPortOfStream(stream))->Conn()->Client().SetClient(name.c_str());
}

}  // namespace Cmd
