/*
 * Turns a request into a list of mirror streams, integrates central into one after another, and
 * decides per stream whether a failure is reported, swallowed, held back or thrown. The entry
 * points differ only in the connections they use and in two switches, nested and mustReach, which
 * steer that decision in Run. Construct has to fill names and all before Run, since StreamsToPull
 * reads them.
 */
#include "sandbox/cmd/pull.h"

#include <exception>
#include <ostream>

#include "sandbox/cmd/tablesmark.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "support/msgdm.h"
#include "support/options.h"

namespace Cmd {

namespace {

const char* const kCommand = "pull";

}  // namespace

PullArgs ParsePullArgs(const std::vector<std::string>& args) {
  // The lone flag -a sets all; at most one name may follow, which is why StreamsToPull looks only
  // at the front of the list.
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(args, "a", Options::OPT_OPT, MsgBroker::PullUsage);
  PullArgs out;
  parsed.Has("a", out.all);
  out.names = parsed.Args();
  return out;
}

void Pull::Handle(Sand::Broker& broker) {
  Pull command(&broker, API::Util::RpcArgs(broker.ClientRpc()), false);
  command.Run();
}

void Pull::RunNested(Sand::Broker& broker, const std::vector<std::string>& args) {
  Pull command(&broker, args, true);
  command.Run();
}

void Pull::RunNested(const Base& base, const std::vector<std::string>& args) {
  Pull command(base, args, true);
  command.Run();
}

void Pull::BringDown(const Base& base, const std::string& mirror) {
  Pull command(base, {mirror}, true);
  // Has to be set between construction and Run, which reads it for each stream.
  command.mustReach = true;
  command.Run();
}

Pull::Pull(Sand::Broker* broker, const std::vector<std::string>& args, bool nested)
    : Base(broker, true), all(false), nested(nested) {
  Construct(args);
}

Pull::Pull(const Base& base, const std::vector<std::string>& args, bool nested)
    : Base(base), all(false), nested(nested) {
  Construct(args);
}

void Pull::Construct(const std::vector<std::string>& args) {
  // Parsing comes first, so a usage error throws before the audit line is written.
  const PullArgs parsed = ParsePullArgs(args);
  names = parsed.names;
  all = parsed.all;
  Log::AuditLog::LogCommand(AuditLog(), kCommand, args, AuditSourceName(nested));
}

// Returns root streams, not the streams asked for. With all set the names are not looked at, and
// the list may repeat a root: two children of one mirror both yield it, and Run skips the second.
std::vector<std::string> Pull::StreamsToPull() {
  std::vector<std::string> streams;
  std::vector<std::string> ancestors;
  if (all) {
    for (const API::PDict& spec : LocalStreams()->All("'qx pull all' scanning for all mirror streams")) {
      const std::string root = RootStreamOf(spec.Get("Stream"), ancestors);
      // A stream without a root is passed over here, while the two cases below throw for it.
      if (!root.empty()) streams.push_back(root);
    }
    return streams;
  }
  if (names.empty()) {
    const std::string current = CurrentStreamName();
    // Without a name the client's current stream decides, so there has to be one.
    if (current.empty()) Err::ThrowId(MsgBroker::NotInStream);
    const std::string root = RootStreamOf(current, ancestors);
    if (root.empty()) Err::Throw(MsgBroker::StreamNotFound, current);
    streams.push_back(root);
    return streams;
  }
  const std::string& name = names.front();
  if (name.empty()) Err::ThrowId(MsgBroker::EmptyStreamName);
  const std::string root = RootStreamOf(name, ancestors);
  if (root.empty()) Err::Throw(MsgBroker::StreamNotFound, name);
  if (root != name) Broker()->Report(MsgBroker::PullingMirror, root, name);
  streams.push_back(root);
  return streams;
}

void Pull::Run() {
  ThrowIfTablesBehind(Broker()->SandboxRoot());
  if (Log::IsDebug(2)) Log::Debug() << "Pull::Run() nested=" << (nested ? 1 : 0) << std::endl;
  std::vector<std::string> done;
  // A central that fell silent ends a nested pull once the other mirrors
  // had their turn: the command that pulled must not go on as if the
  // mirror were up to date, and its caller names the server.
  std::exception_ptr silent;
  for (const std::string& stream : StreamsToPull()) {
    if (API::Util::Contains(done, stream)) continue;
    try {
      // Inside the try, so a refusal over open files is handled like any other error of this
      // stream and need not stop the remaining ones.
      if (!nested) CheckNoOpenedFiles(stream);
      const VDict results = IntegCentralToMirror(stream, !nested, true);
      // Central's refusals come back among the results of a nested pull.
      if ((mustReach || (nested && IsCentralSilence(results))) && API::Util::FirstAtLeastSeverity(E_FAILED, results))
        throw results;
      ReportPulled(stream, results);
    } catch (const VDict& results) {
      // Also receives the results thrown just above. A nested pull that met only silence keeps the
      // first such failure and goes on; otherwise the throw ends the loop, and later streams are
      // not pulled.
      if (mustReach || !nested || !IsCentralSilence(results)) throw;
      if (!silent) silent = std::current_exception();
    } catch (const PError& e) {
      // The error may be null, hence the test before CheckId. The order of the branches below
      // matters: the strict mustReach case has to come before the silence case, which would only
      // postpone the throw.
      const bool inStep = e && e->CheckId(MsgDm::ExINTEGED);
      if (!nested && inStep) {
        // A mirror already in step is no failure of the pull.
        Broker()->Report(MsgBroker::Text, API::StrOps::TrimEol(API::Util::ErrorText(*e)));
      } else if (mustReach && !inStep) {
        throw;
      } else if (nested && IsCentralIdentityRefusal(e) && !Broker()->HasNoClient()) {
        // The command that pulled must not go on as if the mirror were
        // central's.
        throw;
      } else if (nested && IsCentralSilence(e)) {
        if (!silent) silent = std::current_exception();
      } else {
        // What is left is told to the client in a direct pull and dropped in a nested one. Either
        // way the loop goes on to the next stream.
        ReportUnlessNested(e);
      }
    }
    // Reached after handled failures too, so a root listed twice is not tried again. With roots A,
    // B, A, the second A is skipped even if the first one failed.
    done.push_back(stream);
  }
  if (silent) std::rethrow_exception(silent);
}

// Asks for one opened file of any client, as a single one is enough to refuse.
void Pull::CheckNoOpenedFiles(const std::string& stream) {
  Conn::PConnection conn = UserConn();
  conn->Run(1, "opened -a -m1", API::PathOps::DepotWildcard(stream));
  // The service client's files are open there only while a pass runs, or
  // when one was cut short: once the lock is had, no pass runs.
  if (conn->Tagged() && conn->Tagged().Get("client") == Const::ServiceClient) {
    DropCutCopies();
    // Asked again because the first answer held one row only: a user's open file may have been
    // hidden behind the service client's.
    conn->Run(1, "opened -a -m1", API::PathOps::DepotWildcard(stream));
  }
  if (conn->Tagged()) Err::Throw(MsgBroker::PullOpened, stream);
}

void Pull::ReportPulled(const std::string& stream, const VDict& results) {
  // With no results even the closing message is left out.
  if (nested || results.empty()) return;
  // A tagged client gets the rows as they are, others one formatted line per file; both then get
  // the closing message.
  if (IsTagged()) {
    Broker()->RelayResults(results);
  } else {
    for (const API::PDict& d : results)
      Broker()->Report(MsgBroker::PulledFile, d.Get("depotFile"), d.Get("workRev"), d.Get("action"),
                       d.Get("fromFile"), d.Get("endFromRev"));
  }
  Broker()->Report(MsgBroker::Pulled, stream);
}

void Pull::ReportUnlessNested(const PError& error) {
  if (!nested) Broker()->ReportPError(error);
}

}  // namespace Cmd
