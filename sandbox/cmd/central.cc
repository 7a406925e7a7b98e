// The command base's central side: caches and connections per central port
// and user, character-set scopes, the names derived from a mirror stream's
// path, and the checks a command makes before central work.

#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"

namespace Cmd {

namespace {

// Spec types whose lists Central() gives a cache mode when it builds an entry; lists of other
// types keep the mode they start with.
const char* const kCentralCachedTypes[] = {"client", "depot", "stream"};
const int kCentralCacheMode = 2;
const char* const kProbeCommand = "help simple";
const char* const kLoginProbeCommand = "user -o";

// At most max bytes, never ending inside a UTF-8 sequence: the server
// counts a name's bytes.
std::string CutName(const std::string& name, size_t max) {
  // The test also keeps name[end] below in range: past this line the name is longer than max, so
  // index max exists.
  if (name.size() <= max) return name;
  // name[end] is the first byte dropped, and while it is a continuation byte the cut lies inside a
  // character. With "aé" (three bytes) and max 2, name[2] is 0xA9, so end steps back to 1, where
  // 0xC3 starts the character, and "a" is returned.
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

}  // namespace

// Opens the connection for a port and user on first use and hands out the same specs afterwards.
// The identity check runs on each call, for a cached entry too, so a caller gets specs only once
// the check has passed.
Conn::PSpecs Base::Central(const std::string& port, const std::string& user) {
  // No port: a stream that is no mirror of a remote depot here (a record
  // naming one gone since). Said, never a connection that is none.
  if (port.empty()) Err::ThrowId(MsgBroker::CentralNotKnown);
  // The tab keeps port and user apart in the key: without it "ab" with "c" and "a" with "bc" would
  // share a connection.
  Conn::PSpecs& entry = centralSpecs[port + '\t' + user];
  if (!entry) {
    // A throw leaves the entry empty, so the next call tries again.
    Conn::PConnection conn = broker->ConnectCentral(port, user);
    // Stored in the entry only after the cache modes are set, so a failure between the two leaves
    // no half-prepared specs behind for the next call.
    auto specs = std::make_shared<Conn::Specs>(conn);
    for (const char* type : kCentralCachedTypes) specs->Get(type)->SetCacheMode(kCentralCacheMode);
    entry = specs;
  }
  // The entry is copied first: the check opens another entry.
  Conn::PSpecs specs = entry;
  ThrowIfCentralNotItself(port);
  return specs;
}

Conn::PSpecs Base::CentralAsServiceUser(const std::string& port) {
  return Central(port, ServiceUser());
}

// The connection belongs to the cached specs and is shared with every other user of the same port
// and user: a setting changed on it, such as the translation below, stays until it is set back.
Conn::PConnection Base::CentralConn(const std::string& port, const std::string& user) {
  Conn::PSpecs specs = Central(port, user);
  if (!specs) Conn::AssertFailed("a central connection needs a port", __FILE__, __LINE__);
  return specs->Conn();
}

// Switches the process's character sets and the central connection's translation together. The
// member process is built before the body runs, so the body already reads the new sets from the
// API.
Base::CentralCharsetGuard::CentralCharsetGuard(Base& command, const std::string& port,
                                               const std::string& user, const std::string& charset,
                                               const std::string& commandCharset, bool enabled)
    : command(command),
      port(port),
      user(user),
      process(&command, charset, commandCharset, enabled),
      enabled(enabled) {
  if (!enabled) return;
  const int cs = API::GetCharset();
  // A negative character set passes false as the first argument; the set itself is handed on
  // either way.
  command.CentralConn(port, user)->SetTrans(cs >= 0, cs, API::GetCommandCharset());
}

// The body runs before the member process is destroyed, so the API still holds the scope's sets
// here. The values to go back to must come from what process saved, not from the API.
Base::CentralCharsetGuard::~CentralCharsetGuard() {
  if (!enabled) return;
  const int cs = process.SavedCharset();
  // CentralConn runs the identity check again and may throw, and an exception leaving a destructor
  // would end the process.
  try {
    command.CentralConn(port, user)->SetTrans(cs >= 0, cs, process.SavedCommandCharset());
  } catch (...) {
    // The connection was open when the guard was made; nothing to restore.
  }
}

// The current sets are saved in the initializer list, before the body replaces them. Nested guards
// unwind in reverse order, so each puts back what it found.
CharsetGuard::CharsetGuard(const void*, const std::string& charset,
                           const std::string& commandCharset, bool enabled)
    : savedCharset(API::GetCharset()), savedCommandCharset(API::GetCommandCharset()), enabled(enabled) {
  if (!enabled) return;
  API::SetCharset(API::StrOps::CharsetOf(charset));
  API::SetCommandCharset(API::StrOps::CharsetOf(commandCharset));
}

CharsetGuard::~CharsetGuard() {
  if (!enabled) return;
  API::SetCharset(savedCharset);
  API::SetCommandCharset(savedCommandCharset);
}

// Depot and stream name joined by an underscore: depot "jam" and stream "main" give "jam_main".
// The mirror's branch spec goes by this name, so changing the form would lose the branches that
// exist.
std::string Base::DomainName(const std::string& path) {
  return API::PathOps::DepotOf(path) + "_" + API::PathOps::StreamNameOf(path);
}

// Only works out the name. The branch may not exist, so callers ask for it before they read it.
std::string Base::ImportBranchName(const std::string& path) {
  return API::StrOps::Replace(Const::ImportDepotTemplate, "%domain%", DomainName(path));
}

// Empty when the mirror has no branch of its own, which a pull takes as an unmapped stream and
// refuses.
std::string Base::DomainBranchName(const std::string& path) {
  const std::string domain = DomainName(path);
  return LocalBranchExists(domain) ? domain : std::string();
}

std::string ImportDepotPath(const std::string& name) {
  return API::PathOps::JoinDepotPath(Const::Depot::Import, name);
}

std::string Base::ServiceHostName() {
  return API::StrOps::FromStrBuf(ServiceConn()->Client().GetHost());
}

// Cleaned after both values are filled in, so characters from the user or host name are covered
// too. The length is not limited here; CalcNewCentralServerClientName cuts it.
std::string Base::DefaultClientName(const std::string& user) {
  const std::string host = ServiceHostName();
  return API::StrOps::CleanName(
      API::StrOps::Replace2(Const::UserClientTemplate, "%user%", user, "%host%", host));
}

// Does not return: it throws a list of messages, which callers catch as a VDict. What is left of
// the history comes first and the unreachable message last.
void Base::ThrowCentralNotAvailableRDepot(const std::string& remoteDepot, const VDict& history) {
  if (Log::IsDebug(2)) {
    Log::Debug() << "Base::ThrowCentralNotAvailableRDepot() remoteDepot=" << remoteDepot
                 << " vHistory=";
    API::Util::PrintDicts(Log::Debug(), history) << std::endl;
  }
  VDict result = DropMessages(history, CentralUnavailableCodes());
  const std::string address = LocalDepotAddress(remoteDepot);
  // Nothing answered there: the way to follow a moved central comes
  // before the failure, which ends the list.
  bool unreached = false;
  // Searches history, not result, since these codes have just been dropped from result. A history
  // of one such message and one other throws three: the other, the advice and the failure.
  for (const API::PDict& d : history) unreached = unreached || API::Util::HasAnyCode(d, CentralUnavailableCodes());
  if (unreached) {
    Error how;
    how.Set(MsgBroker::CentralMovedHow);
    Err::AddArg(how, remoteDepot);
    result.push_back(API::Util::ErrorToDict(how));
  }
  Error e;
  e.Set(MsgBroker::CentralUnreachable);
  Err::AddArg(e, remoteDepot);
  Err::AddArg(e, address);
  result.push_back(API::Util::ErrorToDict(e));
  throw result;
}

// Empty when the stream has no remote depot. Callers must check for that or let Central() throw on
// the empty port.
std::string Base::CentralPortOfStream(const std::string& stream) {
  const std::string rdepot = RemoteDepotOfMirror(stream);
  return rdepot.empty() ? std::string() : LocalDepotAddress(rdepot);
}

void Base::ThrowCentralNotAvailable(const std::string& stream, const VDict& history) {
  if (Log::IsDebug(2)) {
    Log::Debug() << "Base::ThrowCentralNotAvailable() mirror=" << stream << " vHistory=" << std::endl;
    API::Util::PrintDicts(Log::Debug(), history) << std::endl;
  }
  ThrowCentralNotAvailableRDepot(RemoteDepotOfMirror(stream), history);
}

// Returns quietly for a stream without a central port. Opening the connection stays outside the
// try, so its own errors pass through unchanged; only a failed probe becomes the unavailable list,
// built from what the connection last received.
void Base::ThrowIfCentralUnreachable(const std::string& stream) {
  const std::string port = CentralPortOfStream(stream);
  if (port.empty()) return;
  Conn::PConnection conn = CentralAsServiceUser(port)->Conn();
  try {
    conn->Run(kProbeCommand);
  } catch (...) {
    ThrowCentralNotAvailable(stream, conn->Dicts());
  }
}

void Base::ThrowIfCentralNotLoggedIn(const std::string& remoteDepot) {
  if (Log::IsDebug(2)) Log::Debug() << "Base::ThrowIfCentralNotLoggedIn() " << remoteDepot << std::endl;
  if (remoteDepot.empty()) return;
  const std::string address = LocalDepotAddress(remoteDepot);
  if (address.empty()) return;
  // Doubles as the failure flag: it stays empty on success. That is why the handlers for a null
  // error and for an unknown exception still add an empty record.
  VDict history;
  auto caught = [](const char* what) {
    if (Log::IsDebug(3)) Log::Debug() << "Base::ThrowIfCentralNotLoggedIn() caught " << what << std::endl;
  };
  try {
    // Inside the try so that a failed connection or identity check is reported in the same form as
    // a refused login.
    Conn::PSpecs central = CentralAsServiceUser(address);
    // The identity check's commands, answered as the service user, prove
    // its login: the probe would be one round trip more on every contact.
    if (!API::Util::Contains(centralAnswered, address)) central->Conn()->Run(kLoginProbeCommand);
  } catch (const VDict& list) {
    caught("VDict");
    history = list;
  } catch (const API::PDict& d) {
    caught("PDict");
    history.push_back(d);
  } catch (const PError& e) {
    caught("PError");
    history.push_back(e ? API::Util::ErrorToDict(*e) : API::PDict());
  } catch (...) {
    caught("...");
    history.push_back(API::PDict());
  }
  if (!history.empty()) ThrowCentralNotAvailableRDepot(remoteDepot, history);
}

// Here info.stream is used as the name of a depot on central, and info.depot as the local remote
// depot whose address leads there. Missing names, addresses or depots give false, but a failure to
// connect still throws.
bool Base::IsCentralDepotStreams(const StreamTypeInfo& info) {
  if (Log::IsDebug(2)) Log::Debug() << "Base::IsCentralDepotStreams()" << std::endl;
  const std::string& cdepot = info.stream;
  if (cdepot.empty()) return false;
  const std::string address = LocalDepotAddress(info.depot);
  if (address.empty()) return false;
  Conn::PSpecs specs = CentralAsServiceUser(address);
  if (!specs) return false;
  Conn::PSpecListAccess depots = specs->Depots();
  if (!depots->Exists(cdepot)) {
    if (Log::IsDebug(3)) Log::Debug() << "Base::IsCentralDepotStreams() !exists, returning false" << std::endl;
    return false;
  }
  return depots->One(cdepot).Get("Type") == "stream";
}

// Works out a client name that central does not list yet, within the length limit; it creates
// nothing there.
std::string Base::CalcNewCentralServerClientName(const std::string& port, const std::string& user) {
  const std::string full = DefaultClientName(user);
  if (Log::IsDebug(2))
    Log::Debug() << "Base::CalcNewCentralServerClientName() address=" << port
                 << " centralUser=" << user << " want-clientName=" << full << std::endl;
  Conn::PConnection conn = CentralConn(port, user);
  const size_t max = MaxClientNameLength;
  std::string want = CutName(full, max);
  // The pattern is shorter than the base used below, so the listing holds the wanted name and its
  // numbered forms alike. With a limit of 20 and a 30-byte ASCII name, want has 20 bytes, the
  // pattern 16 and a star, and the base 17.
  conn->Run(1, "clients -e", CutName(full, max - 4) + "*");
  std::vector<std::string> names = API::Util::ValuesOf(conn->Dicts(), "client");
  if (API::Util::Contains(names, want)) {
    // Room for a number of up to three digits; a name that was cut gets
    // one too, as every later sandbox of the user on the host does.
    const std::string base = CutName(want, max - 3);
    // Counts the bare base as taken, since cutting may have turned it into a name that is not in
    // the list.
    names.push_back(base);
    want = API::StrOps::UniqueName(base, names);
  }
  return want;
}

std::string Base::CalcNewCentralClientName(const std::string& port) {
  return CalcNewCentralServerClientName(port, ServiceUser());
}

// Existence is checked first, so a missing depot is reported as not found and not as one of the
// wrong type. The types are compared exactly, case included.
void Base::ThrowIfDepotNotOfType(const std::string& depot, const std::string& requiredType) {
  if (!LocalDepotExists(depot)) Err::Throw(MsgBroker::DepotNotFound, depot);
  const std::string got = LocalSpec("depot", depot).Get("Type");
  if (got != requiredType) Err::Throw(MsgBroker::DepotType, depot, requiredType, got);
}

// The same order for a stream: not found first, then the type, with the type found passed to the
// message.
void Base::ThrowIfStreamNotOfType(const std::string& stream, const std::string& requiredType) {
  if (!LocalStreamExists(stream)) Err::Throw(MsgBroker::StreamNotFound, stream);
  const std::string got = LocalSpec("stream", stream).Get("Type");
  if (got != requiredType) Err::Throw(MsgBroker::StreamType, stream, requiredType, got);
}

}  // namespace Cmd
