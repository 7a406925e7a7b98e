/*
 * Forwards the stream spec and status commands to the local server and does the broker's own
 * checks around them. Stream::Run lists the existing streams before it forwards, because
 * afterwards a new stream could not be told from an old one; the sweep then takes the stream with
 * the latest update time, passes it by if it was in that list, and deletes it if FindCaseConflict
 * names a file. The list and the later lookup must spell names the same way, through
 * AsTheSandboxCompares. Status::Run branches on whether the current stream is a mirror.
 */
#include "sandbox/cmd/streamstatus.h"

#include <ostream>

#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/pathops.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/datetime.h"
#include "support/options.h"

namespace Cmd {

namespace {

void Trace(int level, const char* what) {
  if (Log::IsDebug(level)) Log::Debug() << what << std::endl;
}

// On false, value is left as it was.
bool ReadTime(const std::string& text, long long& value) {
  if (text.empty()) return false;
  Error e;
  DateTime t;
  t.Set(text.c_str(), &e);
  if (e.Test()) return false;
  value = t.Value();
  return true;
}

}  // namespace

// Equal times give false, so the record listed first stays best: 100 against 100 keeps it, 100
// against 101 replaces it.
bool UpdateLessThan(const std::string& best, const std::string& candidate) {
  long long b = 0, c = 0;
  if (!ReadTime(best, b)) return false;
  if (!ReadTime(candidate, c)) return true;
  return b < c;
}

void Stream::Handle(Sand::Broker& broker) {
  Stream command(&broker);
  command.Run();
}

Stream::Stream(Sand::Broker* broker) : Base(broker, true) {
  Log::AuditLog::LogCommand(AuditLog(), broker->CommandName(), API::Util::RpcArgs(broker->ClientRpc()),
                            AuditSourceName(false));
}

void Stream::Run() {
  if (IsCheckingCaseConflicts()) {
    Conn::PConnection conn = UserConn();
    conn->Run(1, "streams");
    for (const std::string& s : API::Util::ValuesOf(conn->AllTagged(), "Stream"))
      before.push_back(AsTheSandboxCompares(s));
  }
  PassThrough();
  PostStreamSweep();
}

// On a case-sensitive sandbox //proj/Dev beside //proj/dev is a stream of
// its own, new when only //proj/dev was there; on a case-folding one both
// name the same stream.
std::string Stream::AsTheSandboxCompares(const std::string& stream) {
  return Broker()->IsSandboxCaseSensitive() ? stream : API::StrOps::Fold(stream);
}

std::string Stream::MostRecentlyUpdatedStreamName() {
  Trace(2, "Stream::MostRecentlyUpdatedStreamName()");
  Conn::PConnection conn = UserConn();
  conn->Run(1, "streams");
  API::PDict best;
  for (const API::PDict& d : conn->AllTagged()) {
    if (!best || UpdateLessThan(best.Get("Update"), d.Get("Update"))) best = d;
  }
  return best ? best.Get("Stream") : std::string();
}

std::string Stream::FindCaseConflict(const std::string& stream) {
  Conn::PConnection conn = UserConn();
  auto firstFile = [&](const std::string& root) {
    conn->Run(1, "files -m1", API::PathOps::Wildcard(root));
    const API::PDict first = conn->Tagged();
    return first ? first.Get("depotFile") : std::string();
  };
  // Here a query for //proj/Dev also finds //proj/dev/a.c. StreamOf gives //proj/dev, which
  // differs from the name asked for, so that file is the conflict. A first file under the same
  // spelling means none.
  if (!Broker()->IsSandboxCaseSensitive()) {
    const std::string file = firstFile(stream);
    if (file.empty() || API::PathOps::StreamOf(file) == stream) return std::string();
    return file;
  }
  // A case-sensitive server lists only the files of the exact spelling:
  // those of a twin are looked for under the twin.
  conn->Run(1, "streams");
  const std::string folded = API::StrOps::Fold(stream);
  // The names are gathered before the loop, since firstFile runs its own command on the same
  // connection.
  for (const std::string& twin : API::Util::ValuesOf(conn->AllTagged(), "Stream")) {
    // For //proj/Dev, //proj/dev gets through and //proj/main does not. A twin without files is no
    // conflict, and the next one is tried.
    if (twin == stream || API::StrOps::Fold(twin) != folded) continue;
    const std::string file = firstFile(twin);
    if (!file.empty()) return file;
  }
  return std::string();
}

void Stream::DeleteIfCaseConflict(const std::string& stream) {
  if (API::Util::Contains(before, AsTheSandboxCompares(stream))) return;
  const std::string existing = FindCaseConflict(stream);
  if (existing.empty()) return;
  Broker()->Report(MsgBroker::CaseConflictPaths, stream, existing);
  Broker()->Report(MsgBroker::Deleting, "stream", stream);
  LocalStreams()->Delete(stream, "");
}

// A command that wrote no new stream normally passes through here without effect: the newest
// stream is then in the list taken before it.
void Stream::PostStreamSweep() {
  Trace(2, "Stream::PostStreamSweep()");
  if (!IsCheckingCaseConflicts()) return;
  const std::string stream = MostRecentlyUpdatedStreamName();
  if (!stream.empty()) DeleteIfCaseConflict(stream);
}

void Status::Handle(Sand::Broker& broker) {
  const Base base(&broker, true);
  Status command(base, API::Util::RpcArgs(broker.ClientRpc()), false);
  command.Run();
}

Status::Status(const Base& base, const std::vector<std::string>& args, bool runByCommand)
    : Base(base) {
  Log::AuditLog::LogCommand(AuditLog(), "status", args, AuditSourceName(runByCommand));
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, "Aac:defnI", Options::OPT_ANY, MsgBroker::BadArguments);
  parsed.Has("A", options.A);
  parsed.Has("a", options.a);
  parsed.Get("c", options.c);
  parsed.Has("d", options.d);
  parsed.Has("e", options.e);
  parsed.Has("f", options.f);
  parsed.Has("I", options.I);
  parsed.Has("n", options.n);
  options.arguments = parsed.Args();
}

void Status::Run() {
  if (!CurrentStreamIsMirror()) {
    LetSandboxHandleIt(false);
    return;
  }
  if (options.A) Err::ThrowId(MsgBroker::MirrorStatusAll);
  // The note is thrown after the forwarding, so the status itself has been run by then; -A is
  // refused before that.
  LetSandboxHandleIt(false);
  Err::ThrowId(MsgBroker::MirrorStatusNote);
}

}  // namespace Cmd
