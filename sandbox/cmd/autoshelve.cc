// The command base's shelving before a stream switch: the client's opened
// files into one new auto-shelve change, shelved (file by file when some
// cannot be sent), reverted, and the workspace copies of added files
// removed.

#include <ostream>

#include "sandbox/auditlog.h"
#include "sandbox/cmd/base.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
#include "sandbox/fileopenaction.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "support/msgserver.h"

namespace Cmd {

namespace {

bool HasCode(const VDict& list, const ErrorId& id) {
  return static_cast<bool>(API::Util::FindByCode(id, list));
}

}  // namespace

void Base::AutoShelveOpenedFiles(bool report, const std::function<void(int)>& made) {
  Conn::PConnection conn = UserConn();
  const Conn::TagT asClient = IsTagged() ? 1 : 0;
  conn->Run(1, "opened");
  const VDict opened = conn->AllTagged();
  if (opened.empty()) return;
  ThrowIfShelfLeft();

  const std::string desc =
      AutoShelveDescription() + "\n\n" + OpenedFilesText(API::Util::GroupByValue("change", opened));
  if (made) made(-1);
  // Made empty, its number recorded before the reopen puts files in it.
  const int change = conn->NewChange(desc, true);
  if (made) made(change);
  const std::vector<std::string> files = API::Util::ValuesOf(opened, "depotFile");
  conn->Run(asClient, "reopen -c", change, files);

  VDict results;
  std::vector<std::string> skipped;
  {
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    conn->Run(asClient, "shelve -c", change);
    std::vector<std::string> tampered;
    for (const API::PDict& d : conn->Dicts())
      if (API::Util::HasCode(d, MsgServer::SubmitTampered) && !d.Get("clientFile").empty())
        tampered.push_back(d.Get("clientFile"));
    if (!tampered.empty()) {
      conn->Run("edit -c", change, tampered);
      conn->Run(asClient, "shelve -c", change);
    }
    results = conn->Dicts();
  }
  if (HasCode(results, MsgServer::BadTransfers)) results = ShelveFilesOneByOne(conn, change, &skipped);
  if (API::Util::FirstAtLeastSeverity(E_FAILED, results)) throw results;
  if (report) broker->RelayResults(results);

  // What could not be shelved exists only in the workspace: it stays open.
  VDict shelved;
  for (const API::PDict& row : opened) {
    const std::string file = row.Get("depotFile");
    if (API::Util::Contains(skipped, file))
      broker->Report(MsgBroker::NotShelved, file, change);
    else
      shelved.push_back(row);
  }
  if (shelved.empty()) return;
  conn->Run(asClient, "revert", API::Util::ValuesOf(shelved, "depotFile"));
  RemoveRevertedAdds(shelved);
}

bool Base::ShelfHoldsFiles(const std::string& change) {
  Conn::PConnection conn = UserConn();
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "fstat -m1 -Rs -T depotFile -e", change, "//...");
  if (conn->Tagged()) return true;
  conn->Run(1, "opened -m1 -c", change);
  return static_cast<bool>(conn->Tagged());
}

void Base::ThrowIfShelfLeft() {
  const API::PDict left = FindAutoShelveChange();
  if (!left) return;
  const std::string change = left.Get(Const::Field::Change.c_str());
  Conn::PConnection conn = UserConn();
  if (ShelfHoldsFiles(change)) {
    // Only what is not back in the workspace needs the user: the cure
    // names those when some are back, as unshelving one that is back
    // again would have it resolved.
    size_t all = 0;
    const std::vector<std::string> notBack = FilesNotBack(change, &all);
    if (!notBack.empty()) {
      const std::string cure = notBack.size() == all ? change : change + " " + API::StrOps::Join(" ", notBack);
      Err::Throw(MsgBroker::ShelfLeft, change, CurrentStreamAtChange(), cure);
    }
    // Every file is back as it was shelved: the shelf only repeats them.
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    conn->Run("shelve -d -c", change);
  }
  // Empty, it keeps nothing from the way back.
  LocalChanges()->Delete(change, Const::Flag::Force);
}

VDict Base::ShelveFilesOneByOne(const Conn::PConnection& conn, int change,
                                std::vector<std::string>* skipped) {
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "fstat -Op -Ro -TdepotFile,clientFile,path,action -e", change, "//...");
  const VDict rows = conn->AllTagged();
  VDict output;
  for (const API::PDict& row : rows) {
    const std::string file = row.Get("depotFile");
    if (file.empty()) continue;
    conn->Run(IsTagged() ? 1 : 0, "shelve -c", change, file);
    const VDict results = conn->Dicts();
    if (HasCode(results, MsgServer::BadTransfers)) {
      if (skipped) skipped->push_back(file);
      continue;
    }
    if (API::Util::FirstAtLeastSeverity(E_FAILED, results)) throw results;
    API::Util::Append(output, results);
  }
  return output;
}

void Base::RemoveRevertedAdds(const VDict& rows) {
  const std::string add = API::FileOpenActionToString(API::FileOpenAdd);
  const VDict adds = API::Util::ExtractIf(rows, API::Util::HasKeyValue("action", add));
  if (adds.empty()) return;
  Conn::PConnection conn = UserConn();
  conn->Run(1, "where", API::Util::ValuesOf(adds, "depotFile"));
  const std::string root = ClientRoot();
  for (const API::PDict& d : conn->AllTagged()) {
    const std::string path = d.Get("path");
    if (path.empty() || d->GetVar("unmap")) continue;
    auto logIt = [&] {
      Log::AuditLogGuard guard(AuditLog());
      guard.Stream() << "rm " << Log::EscapeForLog(path) << "\n" << std::flush;
    };
    if (!API::File::RemoveBelow(root, path, logIt)) broker->Report(MsgBroker::AddNotRemoved, path, root);
  }
}

}  // namespace Cmd
