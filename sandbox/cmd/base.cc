/*
 * Gives each command its lazily opened connections to the local server and the steps built on
 * them: forwarding, counters, cached specs, stream switches and the user's sync. Specs and
 * counters go through the service connection, while syncs and reads of the current client go
 * through the user's. Opening the user's connection needs the client's Root from the spec cache,
 * so it opens the service connection first. Connections and cache are kept for later calls, so
 * code that changes a spec outside the cache has to drop the cached entry. Failures travel as
 * exceptions or as records left on a connection, which ThrowOnFailures turns into exceptions.
 */
#include "sandbox/cmd/base.h"

#include <ostream>

#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/file.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/msgclient.h"
#include "support/msgrpc.h"

namespace Cmd {

namespace {

const char* const kFlagPrefix = "-";

// A variable the client did not send becomes an empty string, so the constructor does not fail on
// a missing client, user or cwd.
std::string ClientVar(Sand::Broker* broker, const char* name) {
  const StrPtr* v = broker->ClientRpc().GetVar(name);
  return v ? API::StrOps::FromStrBuf(*v) : std::string();
}

void TraceSelf(const char* what, const void* self) {
  if (Log::IsDebug(2))
    Log::Debug() << what << " p=" << Conn::Connection::ProcessTag() << " " << self << std::endl;
}

}  // namespace

Base::Base(Sand::Broker* broker, bool checkUnicode)
    : broker(broker),
      serviceUserKnown(false),
      clientName(ClientVar(broker, "client")),
      userName(ClientVar(broker, "user")),
      commandName(broker->CommandName()),
      verb(broker->CommandVerb()),
      cwd(ClientVar(broker, "cwd")),
      usePopulate(false) {
  TraceSelf("Base::Base", this);
  if (checkUnicode) broker->CheckUnicodeMatch();
}

Base::~Base() { TraceSelf("Base::~Base", this); }

// The first call runs ClientRoot, which reads through LocalSpecs and so ServiceConn. ServiceConn
// must therefore never come to depend on this method, or the first opening would recurse.
Conn::PConnection Base::UserConn() {
  // A shelve or submit sends the workspace's files, and only those.
  if (!userConn) userConn = broker->ConnectSandboxAsUser(ClientRoot());
  return userConn;
}

Conn::PConnection Base::ServiceConn() {
  if (serviceConn) return serviceConn;
  // Where it can, the one the broker takes the user's tickets on.
  serviceConn = broker->CommandServiceConn();
  EnsureServiceClient(serviceConn);
  return serviceConn;
}

Conn::PConnection Base::UserConnNoSends() {
  if (!userConnNoSends) userConnNoSends = broker->ConnectSandboxAsUser();
  return userConnNoSends;
}

// The connection is not stored here: the caller owns it, and what is set or run on it leaves the
// shared service connection alone.
Conn::PConnection Base::OpenServiceConn() {
  Conn::PConnection conn = broker->ConnectSandboxAsService();
  EnsureServiceClient(conn);
  return conn;
}

void Base::EnsureServiceClient(const Conn::PConnection& conn) {
  if (!ClientExists(conn, Const::ServiceClient)) {
    if (Log::IsDebug(3)) Log::Debug() << "@ sandbox client does not exist" << std::endl;
    conn->RunCommand(1, "info");
    CreateServiceClient(conn, conn->Tagged().Get("serverRoot"));
  }
}

// Lists clients by name rather than reading the spec, because reading the spec of a client that
// does not exist gives a filled-in template, which would look like a hit.
bool ClientExists(const Conn::PConnection& conn, const std::string& name) {
  conn->Run(1, "clients -e", name);
  return static_cast<bool>(conn->Tagged());
}

void CreateServiceClient(const Conn::PConnection& conn, const std::string& serverRoot) {
  const std::string root =
      API::StrOps::Replace(API::File::ConcatPaths(serverRoot, Const::ServiceClient), "#", "%23");
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Owner", Const::ServiceUser)
      .Set("Host", "")
      .Set("Description", Const::Msg::ServiceClientDescription)
      .Set("Root", root)
      .Set("Options", "noallwrite noclobber nocompress locked nomodtime normdir")
      .Set("View0", "");
  WriteClientSpec(conn, Const::ServiceClient, spec);
}

void CreateSandboxClient(const Conn::PConnection& conn, const std::string& root,
                         const std::string& owner, const std::string& stream,
                         const std::string& client, const std::string& options) {
  // For stream //d/main and client ws the view is "//d/main/... //ws/z/...".
  const std::string view = API::StrOps::Replace(
      API::StrOps::Replace("%stream%/... //%client%/z/...", "%stream%", stream), "%client%", client);
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Owner", owner, 1)
      .Set("Host", "")
      .Set("Description", Const::Desc::Created)
      .Set("Root", API::StrOps::Replace(root, "#", "%23"))
      .Set("View0", view);
  // With no options given the field is left out, which leaves the choice to the server.
  if (!options.empty()) spec.Set("Options", options);
  WriteClientSpec(conn, client, spec);
  // The directory is made from the plain root, while the spec holds it with # written as %23:
  // /home/a#1 on disk is /home/a%231 in the spec. It comes last, so a spec write that throws
  // leaves no directory behind.
  if (!API::File::Exists(root)) API::File::MkDir(root.c_str());
}

void WriteClientSpec(const Conn::PConnection& conn, const std::string& name, const API::PDict& spec) {
  conn->WriteSpec("client", name, spec, "");
}

void Base::LetSandboxHandleIt(bool release) {
  broker->LetSandboxQXDHandleIt(release);
  // A forwarded command may have changed specs, so everything cached is dropped. The member is
  // tested directly because LocalSpecs() would build a cache, and open a connection, only to clear
  // it.
  if (localSpecs) localSpecs->ClearAll();
}

void Base::PassThrough() {
  // The user's own connection opens only when a later step needs it: the
  // forward itself takes none, nor a ticket for the user.
  ServiceConn();
  LetSandboxHandleIt(false);
}

// Opens whichever connection is not open yet. Level 3 is the failed severity, so warnings (2)
// pass. When both connections hold a failure, the user's is the one thrown.
void Base::ThrowOnFailures() {
  UserConn()->ThrowAt(3);
  ServiceConn()->ThrowAt(3);
}

std::string Base::GetCounter(const std::string& name) {
  std::string value;
  Sand::ReadCounter(ServiceConn(), name, value);
  return value;
}

void Base::SetCounter(const std::string& name, const std::string& value) {
  Sand::WriteCounter(ServiceConn(), name, value);
}

void Base::DeleteCounter(const std::string& name) {
  Conn::PConnection conn = ServiceConn();
  // Only severity 4, fatal, throws while the guard lives, so deleting a counter that does not
  // exist does not end the command.
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "counter -d", name);
}

std::string Base::ServiceUser() {
  if (Log::IsDebug(2)) Log::Debug() << "Base::ServiceUser()" << std::endl;
  // A separate flag marks the value as read, since an empty name is a valid answer and must not
  // cause another read. If the read throws, the flag stays false and the next call tries again.
  if (!serviceUserKnown) {
    serviceUser = LocalSpecs()->ServiceUserName("any", Const::Config::ServiceUser);
    serviceUserKnown = true;
  }
  return serviceUser;
}

void Base::SetServiceUser(const std::string& user) {
  const std::vector<std::string> words = MakeConfigureSetCommand("any", Const::Config::ServiceUser, user);
  // The first word is the command and the rest its arguments, so the list must hold at least one
  // word.
  UserConn()->Run(0, words.front().c_str(), std::vector<std::string>(words.begin() + 1, words.end()));
  ThrowOnFailures();
  // Remembered only after the failure check, so a refused write leaves the earlier value in place.
  serviceUser = user;
  serviceUserKnown = true;
}

Conn::PSpecs Base::LocalSpecs() {
  if (localSpecs) return localSpecs;
  localSpecs = std::make_shared<Conn::Specs>(ServiceConn());
  // Mode 2 keeps whole specs and mode 1 only whether they exist. Changes are not in the table, so
  // their list keeps its default mode.
  const struct {
    const char* type;
    int mode;
  } modes[] = {{"branch", 2}, {"client", 2}, {"depot", 2}, {"label", 1}, {"stream", 2}, {"user", 1}};
  for (const auto& m : modes) localSpecs->Get(m.type)->SetCacheMode(m.mode);
  return localSpecs;
}

API::PDict Base::LocalSpec(const std::string& type, const std::string& id) {
  return LocalSpecs()->Get(type)->One(id);
}

bool Base::LocalSpecExists(const std::string& type, const std::string& id) {
  return LocalSpecs()->Get(type)->Exists(id);
}

API::PDict Base::LocalSpecIfExists(const std::string& type, const std::string& id) {
  return LocalSpecs()->Get(type)->OneIfExists(id);
}

std::string Base::LocalDepotAddress(const std::string& depot) {
  // An unknown depot and a depot without an address both give an empty string; callers cannot tell
  // them apart here.
  return LocalDepotExists(depot) ? LocalSpec("depot", depot).Get("Address") : std::string();
}

std::string Base::StreamParent(const std::string& stream) {
  if (stream.empty()) return std::string();
  const std::string parent = LocalStreamSpec(stream).Get("Parent");
  // A stream that names itself as parent counts as having none; otherwise a caller walking up the
  // parents until the empty string would never stop.
  return parent.empty() || parent == "none" || parent == stream ? std::string() : parent;
}

// Tests the Type and Owner that WriteLocalStreamSpec sets, so the two must change together. The
// owner is what sets such a stream apart from a user's own mainline.
bool IsServiceMainline(const API::PDict& stream) {
  return stream.Get("Type") == "mainline" && stream.Get("Owner") == Const::ServiceUser;
}

void Base::WriteLocalStreamSpec(const std::string& stream) {
  API::PDict spec(API::PDict::NewDict);
  spec.Set("Stream", stream)
      .Set("Owner", Const::ServiceUser)
      .Set("Name", stream)
      .Set("Type", "mainline")
      .Set("Parent", "none")
      .Set("Options", "allsubmit locked toparent fromparent")
      .Set("Description", Const::Desc::ImportStream)
      .Set("Paths0", "share ...");
  UseServiceConnFor(LocalStreams());
  // This looks at the two shared connections, not the fresh one just given to the list: a failure
  // left by an earlier step stops the command before the stream is written.
  ThrowOnFailures();
  LocalStreams()->WriteNamed(spec, "");
}

void Base::DeleteLocalStream(const std::string& stream) {
  ThrowOnFailures();
  LocalStreams()->Delete(stream, "-f");
}

void Base::UseServiceConnFor(const Conn::PSpecListAccess& list) {
  list->SetConn(OpenServiceConn());
}

void Base::SwitchClientToStream(const std::string& client, const std::string& stream) {
  if (Log::IsDebug(2))
    Log::Debug() << "Base::SwitchClientToStream client=" << client << " stream=" << stream
                 << std::endl;
  // The cached spec may predate a switch made elsewhere, so the comparison below has to read the
  // client anew.
  LocalClients()->Forget(client);
  // The local server takes as long to find that a client is already on the
  // stream as to move it there.
  if (stream.find('@') == std::string::npos) {
    const API::PDict spec = LocalClients()->One(client);
    // Both fields count: a client at //d/main@12 asked for //d/main has the right Stream, but its
    // StreamAtChange is 12, so it is still moved to the head.
    if (spec && spec.Get("Stream") == stream && spec.Get("StreamAtChange").empty()) return;
    // The read just above cached the spec as it was before the move; left there, later lookups
    // would give the old stream.
    LocalClients()->Forget(client);
  }
  ServiceConn()->Run("client -f -s -S", stream, client);
}

API::PDict Base::CurrentClientSpec() { return UserConn()->FetchSpecNoName("client"); }

std::string Base::CurrentStreamName() {
  if (Log::IsDebug(2)) Log::Debug() << "Base::CurrentStreamName() " << this << std::endl;
  return CurrentClientSpec().Get("Stream");
}

std::string Base::AtChange() {
  if (Log::IsDebug(2)) Log::Debug() << "Base::AtChange() " << this << std::endl;
  return CurrentClientSpec().Get("StreamAtChange");
}

std::string Base::CurrentStreamAtChange() {
  // One read of the client gives both fields.
  const API::PDict spec = CurrentClientSpec();
  return API::StrOps::WithAt(spec.Get("Stream"), spec.Get("StreamAtChange"));
}

// Reads through the cache on the service connection. It cannot use the user's connection, which
// needs this root to open.
std::string Base::ClientRoot() { return LocalSpec("client", clientName).Get("Root"); }

int Base::ClassifyPath(const std::string& arg) const {
  return API::PathOps::Classify(arg, "//" + clientName);
}

// An empty argument list gives false.
bool Base::HasLocalOrClientPath(const std::vector<std::string>& args) const {
  for (const std::string& a : args)
    if (ClassifyPath(a) != 1) return true;
  return false;
}

void RevertKeepFiles(const Conn::PConnection& conn) {
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->RunEach(Conn::KeepNone, 0, "revert -k //...");
}

// Having no failure record gives false, because the error then came from something else. Each id
// stands for its whole subsystem: a failure must come from the client side, not from the
// connection layer, and stay below fatal. One server refusal among ten failed writes is enough for
// false.
bool OnlyWorkspaceFilesFailed(const VDict& records, bool lost) {
  if (lost) return false;
  const VDict failed = API::Util::AtLeastSeverity(E_FAILED, records);
  if (failed.empty()) return false;
  for (const API::PDict& d : failed)
    if (API::Util::HasCodeOfSubsystem(d, MsgRpc::Closed) || !API::Util::HasCodeOfSubsystem(d, MsgClient::WriteFailed) ||
        API::Util::HasSeverityAtLeast(E_FATAL, d))
      return false;
  return true;
}

std::vector<std::string> WorkspaceFilesFailed(const VDict& records) {
  std::vector<std::string> paths;
  for (const API::PDict& d : API::Util::AtLeastSeverity(E_FAILED, records)) {
    // The twin refusals name the file as clientFile; a failed write as file.
    const std::string path = API::Util::HasCode(d, MsgClient::WriteFailed) ? d.Get("file") : d.Get("clientFile");
    // Failures that name no file are skipped and repeated paths are kept, so the count can differ
    // from the number of failures.
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

VDict Base::SyncAsUser(const std::vector<std::string>& args, const Conn::ClientUser::RowHandler& each) {
  Conn::PConnection conn = UserConn();
  conn->RunEach(each, IsTagged() ? 1 : 0, "sync", args);
  return conn->Dicts();
}

void Base::SyncForCommand() {
  try {
    SyncAsUser({});
  } catch (const API::PDict&) {
    // The records of the failed sync are still on the user's connection, so they are judged before
    // anything else runs there. The bare throw passes on the original error.
    if (!OnlyWorkspaceFilesFailed(UserConn()->Dicts(), UserConn()->Client().Dropped())) throw;
    ReportNotWritten(API::Util::AtLeastSeverity(E_FAILED, UserConn()->Dicts()));
  }
}

void Base::ReportNotWritten(const VDict& failures) {
  if (failures.empty()) return;
  // This runs a command on the user's connection, so callers filter that connection's records into
  // a list of their own first, as SyncForCommand does. It is read once, and only when there is
  // something to report.
  const std::string position = CurrentStreamAtChange();
  for (const API::PDict& d : failures) broker->Report(MsgBroker::NotWrittenOnMove, API::Util::MessageText(d), position);
}

void Base::ReportDepotFiles(const ErrorId& message, const VDict& files) {
  for (const API::PDict& d : files) broker->Report(message, d.Get("depotFile"));
}

// Holds the command by reference, so the command must outlive the guard. If opening the connection
// throws here, the destructor does not run.
Base::ServiceSpecsGuard::ServiceSpecsGuard(Base& command, const Conn::PSpecListAccess& list,
                                           bool enabled)
    : command(command), list(list), enabled(enabled) {
  if (enabled) command.UseServiceConnFor(list);
}

Base::ServiceSpecsGuard::~ServiceSpecsGuard() {
  if (!enabled) return;
  // Opening a connection can throw, and an exception leaving a destructor would end the process.
  try {
    command.UseServiceConnFor(list);
  } catch (...) {
    // The list keeps the connection it had.
  }
}

void AddFlag(std::vector<std::string>& args, const std::string& flag, bool condition) {
  if (condition) args.push_back(kFlagPrefix + flag);
}

// Flag c with value 12 adds two arguments, "-c" and "12". An empty value adds neither, since a
// lone flag would take the next argument as its value.
void AddFlagValue(std::vector<std::string>& args, const std::string& flag, const std::string& value) {
  if (value.empty()) return;
  args.push_back(kFlagPrefix + flag);
  args.push_back(value);
}

// Repeats the flag before each value: flag e with a and b gives "-e a -e b". Unlike AddFlagValue,
// it passes an empty value on.
void AddFlagValues(std::vector<std::string>& args, const std::string& flag,
                   const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    args.push_back(kFlagPrefix + flag);
    args.push_back(v);
  }
}

std::string AuditSourceName(bool fromSandbox) { return fromSandbox ? "sand_u" : "user"; }

}  // namespace Cmd
