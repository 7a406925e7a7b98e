// The command base's client switching: the command's client moved to a
// stream, the all-depots view and the service client's depots, clients
// detached from streams, populating a stream through the service client,
// discarding a pending change, and the auto-unshelve with the text that
// records where each shelved file came from.

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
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

const char* const kView = "View";

void Trace(const std::string& line) {
  if (Log::IsDebug(2)) Log::Debug() << line << std::endl;
}

bool IsGroupHeader(const std::string& line) {
  return line.size() > 2 && line.front() == '[' && line.back() == ']';
}

}  // namespace

std::string Base::AllDepotsViewLine(const std::string& client, const std::string& depot) {
  return API::PathOps::ViewLine(API::PathOps::DepotWildcardOf(depot),
                                API::PathOps::MakeDepotPath(client, depot, Const::Path::Wildcard));
}

VDict Base::MoveCurrClientToStream(const std::string& stream, const std::string& change) {
  Trace("Base::MoveCurrClientToStream " + stream + " " + change);
  ThrowOnFailures();
  // The client command changes the client behind the cache.
  LocalClients()->ClearCache();
  Conn::PConnection conn = ServiceConn();
  conn->Run(IsTagged() ? 1 : 0, "client -f -s -S", API::StrOps::WithAt(stream, change), ClientName());
  return conn->Dicts();
}

VDict Base::SwitchCurrClientToStream(const std::string& stream, const std::string& change,
                                     const Conn::ClientUser::RowHandler& each) {
  const VDict moved = MoveCurrClientToStream(stream, change);
  return API::Util::Concat(moved, SyncAsUser({}, each));
}

bool Base::CurrentStreamIsMirror() {
  const std::string stream = CurrentStreamName();
  return API::PathOps::IsStreamPath(stream) && IsServiceMainline(LocalStreamSpec(stream));
}

bool Base::ClientHasAllWrite() {
  const std::string options = LocalSpec("client", ClientName()).Get(Const::Field::Options.c_str());
  return options.find(Const::ClientOption::NoAllWrite) == std::string::npos &&
         options.find(Const::ClientOption::AllWrite) != std::string::npos;
}

bool Base::ClientViewIsEmpty() {
  return API::PDict::ListValues(LocalSpec("client", ClientName()), kView).empty();
}

void Base::SwitchClientToAllDepots(const std::string& client) {
  Trace("Base::SwitchClientToAllDepots() " + client);
  ServiceClientLock lock(broker->SandboxRoot(), client == Const::ServiceClient);
  std::vector<std::string> lines;
  for (const std::string& depot : LocalDepots()->IDList()) lines.push_back(AllDepotsViewLine(client, depot));
  // Another process may have moved the client since it was read.
  LocalClients()->Forget(client);
  API::PDict spec = LocalClients()->One(client);
  // Every copy pass and check of a mirror ends here: a client already on
  // that view is not written again.
  if (spec && spec.Get(Const::Field::Stream.c_str()).empty() && API::PDict::ListValues(spec, kView) == lines)
    return;
  spec->RemoveVar(Const::Field::Stream.c_str());
  API::Util::RemoveVarList(*spec, kView);
  API::Util::SetVarList(spec, kView, lines);
  LocalClients()->Write(spec, "");
}

void Base::AddDepotToSandboxClient(const std::string& depot) {
  Trace("Base::AddDepotToSandboxClient() " + depot);
  ServiceClientLock lock(broker->SandboxRoot());
  ThrowOnFailures();
  API::PDict spec = LocalSpec("client", Const::ServiceClient);
  API::Util::AppendVarN(spec, kView, AllDepotsViewLine(Const::ServiceClient, depot));
  LocalClients()->Write(spec, "");
}

bool Base::ClientMapsDepot(const std::string& client, const std::string& depot) {
  return API::Util::ContainsVarN(LocalSpec("client", client), kView, AllDepotsViewLine(client, depot));
}

void Base::DetachClientFromStream(const std::vector<std::string>& clients) {
  Trace("Base::DetachClientFromStream() " + API::StrOps::Join(", ", clients));
  ThrowOnFailures();
  if (clients.empty()) return;
  ServiceClientLock lock(broker->SandboxRoot(), API::Util::Contains(clients, Const::ServiceClient));
  for (const std::string& client : clients) {
    API::PDict spec = LocalClients()->One(client);
    spec.SetVar(Const::Field::Stream, "");
    API::Util::RemoveVarList(*spec, kView);
    LocalClients()->Write(spec, "");
  }
}

void Base::PopulateStream(const std::string& stream) {
  ServiceClientLock lock(broker->SandboxRoot());
  ThrowOnFailures();
  Conn::PConnection conn = ServiceConn();
  RevertKeepFiles(conn);
  SwitchClientToStream(Const::ServiceClient, stream);
  // Each of these says a row a file, which nothing reads.
  conn->RunEach(Conn::KeepNone, 0, "sync -k");
  // The populate's submit runs the local server's change triggers, which
  // call another broker process: it may need the lock meanwhile.
  ServiceClientLock::Released([&] { conn->RunEach(Conn::KeepNone, 0, "populate -r -S", stream); });
  SwitchClientToAllDepots(Const::ServiceClient);
  conn->RunEach(Conn::KeepNone, 0, "sync -k //...#none");
}

void Base::DeletePendingChange(const Conn::PConnection& conn, const std::string& change,
                               const std::string& option, bool keepFiles) {
  Trace("Base::DeletePendingChange() " + change);
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "fixes -c", change);
  const std::vector<std::string> jobs = API::Util::ValuesOf(conn->AllTagged(), "Job");
  if (!jobs.empty()) conn->Run(1, "fix -dc", change, jobs);
  conn->Run(1, keepFiles ? "revert -k -c" : "revert -c", change, "//...");
  conn->Run(1, "shelve -dc", change);
  conn->Run(1, "change -d", option, change);
}

std::string Base::OpenedFilesText(const std::unordered_map<std::string, VDict>& groups) {
  std::vector<std::string> changes = API::Util::Keys(groups);
  std::sort(changes.begin(), changes.end());
  std::string text;
  for (const std::string& change : changes) {
    text += "[" + change + "]\n";
    const VDict& rows = groups.at(change);
    if (rows.empty()) text += "\n";
    for (const API::PDict& row : rows) text += row.Get("depotFile") + "\n";
  }
  return text;
}

std::map<std::string, std::vector<std::string>> Base::ParseOpenedFilesText(const std::string& text) {
  std::map<std::string, std::vector<std::string>> groups;
  bool inGroup = false;
  std::string current;
  for (const std::string& line : API::StrOps::LinesOf(text)) {
    if (line.empty()) continue;
    if (IsGroupHeader(line)) {
      current = line.substr(1, line.size() - 2);
      inGroup = true;
    } else if (inGroup) {
      groups[current].push_back(line);
    }
  }
  return groups;
}

void Base::AutoUnshelve(bool relay, bool resume) {
  const API::PDict shelf = FindAutoShelveChange();
  if (shelf) RestoreAutoShelf(shelf, relay, resume);
}

namespace {

// What the workspace holds of one file of an auto-shelf, against the shelf.
enum class ShelfCopy {
  Back,     // the shelf's content (or, shelved for delete, no file)
  Depot,    // the depot's text a revert or an unfinished unshelve left, or no file
  Changed,  // neither: the user's since, which nothing here writes over
};

bool IsDeleteAction(const std::string& action) { return action == "delete" || action == "move/delete"; }

bool OnDisk(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

// The "status" of each file that a tagged "diff -sl" of the paths reports
// ("same", "diff" or "missing"), by depot file.
std::map<std::string, std::string> DiffStatus(const Conn::PConnection& conn, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> status;
  if (paths.empty()) return status;
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "diff -sl", paths);
  for (const API::PDict& d : conn->AllTagged())
    if (!d.Get("depotFile").empty()) status[d.Get("depotFile")] = d.Get("status");
  return status;
}

}  // namespace

std::vector<std::string> Base::FilesNotBack(const std::string& change, size_t* all) {
  Conn::PConnection conn = UserConn();
  conn->Run(1, "opened");
  std::map<std::string, std::string> openIn;
  for (const API::PDict& d : conn->AllTagged()) openIn[d.Get("depotFile")] = d.Get("change");
  std::map<std::string, std::string> actions;
  const std::map<std::string, int> copies = ShelfCopies(change, &actions);
  std::vector<std::string> notBack;
  size_t count = 0;
  for (const auto& o : openIn)
    if (o.second == change && !copies.count(o.first)) {
      notBack.push_back(o.first);
      ++count;
    }
  for (const auto& copy : copies) {
    ++count;
    const auto open = openIn.find(copy.first);
    if (copy.second != static_cast<int>(ShelfCopy::Back) || open == openIn.end() || open->second == change)
      notBack.push_back(copy.first);
  }
  if (all) *all = count;
  return notBack;
}

std::map<std::string, int> Base::ShelfCopies(const std::string& change, std::map<std::string, std::string>* actions) {
  Conn::PConnection conn = UserConn();
  std::map<std::string, std::string> paths;
  {
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    conn->Run(1, "fstat -Rs -T depotFile,clientFile,action -e", change, "//...");
    for (const API::PDict& d : conn->AllTagged()) {
      if (d.Get("depotFile").empty()) continue;
      (*actions)[d.Get("depotFile")] = d.Get("action");
      paths[d.Get("depotFile")] = d.Get("clientFile");
    }
  }
  // The shelf's content against the workspace, and for what differs the
  // revision the workspace has: the client library compares them, by
  // digest, as each file's type has it.
  const std::map<std::string, std::string> shelf = DiffStatus(conn, {"//...@=" + change});
  std::vector<std::string> toHave;
  for (const auto& f : *actions) {
    const auto s = shelf.find(f.first);
    if (IsDeleteAction(f.second) ? OnDisk(paths[f.first]) : (s != shelf.end() && s->second == "diff"))
      toHave.push_back(f.first + "#have");
  }
  const std::map<std::string, std::string> have = DiffStatus(conn, toHave);
  std::map<std::string, int> copies;
  for (const auto& f : *actions) {
    const std::string& file = f.first;
    const bool present = OnDisk(paths[file]);
    const auto s = shelf.find(file);
    const auto h = have.find(file);
    const bool depotText = h != have.end() && h->second == "same";
    ShelfCopy copy;
    if (IsDeleteAction(f.second))
      copy = !present ? ShelfCopy::Back : depotText ? ShelfCopy::Depot : ShelfCopy::Changed;
    else if (!present)
      copy = ShelfCopy::Depot;
    else if (s != shelf.end())
      copy = s->second == "same" ? ShelfCopy::Back : depotText ? ShelfCopy::Depot : ShelfCopy::Changed;
    else
      // Added: a revert leaves the file as the user made it.
      copy = ShelfCopy::Back;
    copies[file] = static_cast<int>(copy);
  }
  return copies;
}

bool Base::RestoreAutoShelf(const API::PDict& shelf, bool relay, bool resume, int* putBack) {
  const std::string change = shelf.Get(Const::Field::Change.c_str());
  Conn::PConnection conn = UserConn();
  conn->Run(1, "opened");
  const VDict opened = conn->AllTagged();
  if (!resume && !opened.empty()) Err::Throw(MsgBroker::OpenedNoUnshelve, change);
  // Resumed, a file's place is told by where it is open, and its content
  // by the shelf's: a cut revert or unshelve may have left the depot's
  // text in a file the server still shows open, or open one whose content
  // never came.
  std::map<std::string, std::string> openIn;
  for (const API::PDict& d : opened) openIn[d.Get("depotFile")] = d.Get("change");
  std::map<std::string, std::string> actions;
  std::map<std::string, int> copies;
  if (resume) copies = ShelfCopies(change, &actions);

  bool restored = true;
  int written = 0;
  std::map<std::string, std::vector<std::string>> groups =
      ParseOpenedFilesText(shelf.Get(Const::Field::Description.c_str()));
  std::set<std::string> listed;
  for (const auto& group : groups) listed.insert(group.second.begin(), group.second.end());
  // Open in the shelf's change but neither listed nor shelved: it came
  // there after the description was written, from the default change.
  for (const auto& o : openIn)
    if (o.second == change && !listed.count(o.first) && !actions.count(o.first))
      groups[Const::Change::Default].push_back(o.first);
  for (const auto& group : groups) {
    std::vector<std::string> reopen;
    std::vector<std::string> clear;
    std::vector<std::string> unshelve;
    for (const std::string& file : group.second) {
      if (!resume) {
        unshelve.push_back(file);
        continue;
      }
      const auto open = openIn.find(file);
      const bool inShelf = open != openIn.end() && open->second == change;
      const auto copy = copies.find(file);
      if (copy == copies.end()) {
        // Never shelved, so never reverted: the workspace holds the only
        // copy, and it stays open.
        if (inShelf) reopen.push_back(file);
        continue;
      }
      switch (static_cast<ShelfCopy>(copy->second)) {
        case ShelfCopy::Back:
          if (inShelf)
            reopen.push_back(file);
          else if (open == openIn.end())
            unshelve.push_back(file);
          break;
        case ShelfCopy::Depot:
          if (open != openIn.end()) clear.push_back(file);
          unshelve.push_back(file);
          break;
        case ShelfCopy::Changed:
          broker->Report(MsgBroker::ShelfCopyChanged, file, change);
          restored = false;
          break;
      }
    }
    if (reopen.empty() && unshelve.empty()) continue;
    std::string target = group.first;
    if (!IsPendingChange(target)) {
      broker->Report(MsgBroker::UnshelveToDefault, target);
      target = Const::Change::Default;
    }
    try {
      if (!reopen.empty()) {
        conn->Run(1, "reopen -c", target, reopen);
        if (API::Util::FirstAtLeastSeverity(E_WARN, conn->Dicts())) restored = false;
      }
      if (unshelve.empty()) continue;
      // Only the open record goes: the workspace file is the next step's
      // to write, from the shelf.
      if (!clear.empty()) conn->Run(1, "revert -k", clear);
      // What a cut left in the workspace came from this very shelf or is
      // the depot's: the shelf's copy goes over it.
      if (resume)
        conn->Run(IsTagged() ? 1 : 0, "unshelve -f -s", change, "-c", target, unshelve);
      else
        conn->Run(IsTagged() ? 1 : 0, "unshelve -s", change, "-c", target, unshelve);
    } catch (...) {
      broker->Report(MsgBroker::AutoShelfKept, change);
      throw;
    }
    const VDict results = conn->Dicts();
    if (API::Util::FirstAtLeastSeverity(E_WARN, results)) restored = false;
    written += static_cast<int>(unshelve.size());
    if (relay) broker->RelayResults(results);
  }
  if (putBack) *putBack = written;
  // The shelf goes only once every file of it is back, as its digest says.
  if (restored && resume) restored = FilesNotBack(change, nullptr).empty();
  // A file the unshelve could not bring back lives on only in the shelf.
  if (!restored) {
    broker->Report(MsgBroker::AutoShelfKept, change);
    return false;
  }
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run("shelve -d -c", change);
  LocalChanges()->Delete(change, Const::Flag::Force);
  return true;
}

}  // namespace Cmd
