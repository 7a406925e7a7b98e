// Copying central revisions into a mirror stream: each pass drives the
// service client "qxsandbox-client" through one branch (the mirror branch
// into the mirror stream, the import branch into the import stream),
// either copying into a pending change that is submitted or, for a new
// mirror, populating the target straight away. Files the sandbox cannot
// hold are set aside and reported. Each pass holds the sandbox's service
// client lock, so no two processes drive that client at once.

#include <algorithm>
#include <ostream>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/cmd/shelve.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/viewmap.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace Cmd {

namespace {

const char* const kView = "View";

// The words a preview names the source by: the first words of the view
// lines, unquoted, each once, sorted.
std::string SourceDepotWord(const API::PDict& branch) {
  std::vector<std::string> words;
  for (const std::string& line : API::PDict::ListValues(branch, kView)) {
    const std::vector<std::string> parts = API::StrOps::Words(line);
    if (parts.empty()) continue;
    const std::string word = API::StrOps::Unquote(parts[0]);
    if (!word.empty()) words.push_back(word);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words.empty() ? Const::Text::CentralServer : words.front();
}

VDict Joined(const VDict& a, const VDict& b) {
  VDict out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace

VDict Base::IntegCentralToMirror(const std::string& stream, bool canReportInfo,
                                 bool throwIfNothingToDo) {
  VDict result;
  PError held;
  try {
    result = IntegCentralToMirrorInner(stream, canReportInfo, throwIfNothingToDo);
    if (Log::IsDebug(3)) {
      Log::Debug() << "Base::IntegCentralToMirror(): IntegCentralToMirrorInner returned VDict:\n";
      API::Util::PrintDicts(Log::Debug(), result) << std::endl;
    }
  } catch (const PError& e) {
    if (Log::IsDebug(3))
      Log::Debug() << "Base::IntegCentralToMirror(): IntegCentralToMirrorInner threw PError. canReportInfo="
                   << (canReportInfo ? 1 : 0) << std::endl;
    held = e;
  }
  try {
    Shelve::PostPullSweep(*this, stream, canReportInfo);
  } catch (...) {
    // The sweep never makes the pull fail.
  }
  if (held) throw held;
  return result;
}

VDict Base::IntegCentralToMirrorInner(const std::string& stream, bool canReportInfo,
                                      bool throwIfNothingToDo) {
  if (Log::IsDebug(2))
    Log::Debug() << "Base::IntegCentralToMirrorInner() " << stream << " canReportInfo="
                 << (canReportInfo ? 1 : 0) << " throwIfNothingToDo=" << (throwIfNothingToDo ? 1 : 0)
                 << std::endl;
  const std::string branch = DomainBranchName(stream);
  if (branch.empty()) Err::Throw(MsgBroker::PullUnmapped, stream);

  const std::string remoteDepot = RemoteDepotOfMirror(stream);
  try {
    ThrowIfCentralNotLoggedIn(remoteDepot);
    UpdateCentralClient(stream, false);
  } catch (const API::PDict& d) {
    if (canReportInfo) throw;
    return VDict{d};
  } catch (const VDict& list) {
    if (canReportInfo) throw;
    return list;
  }

  UpdateMirrorFromCentral(stream);

  const VDict r1 = IntegCentralToMirrorX(stream, branch, stream, canReportInfo);
  if (!r1.empty()) SetUsePopulate(false);
  VDict r2;
  const std::string importBranch = ImportBranchName(stream);
  if (!importBranch.empty() && LocalBranches()->Exists(importBranch))
    r2 = IntegCentralToMirrorX(stream, importBranch, ImportDepotPath(remoteDepot), canReportInfo);

  UpdateCentralClient(stream, true);
  if (throwIfNothingToDo && r1.empty() && r2.empty()) Err::Throw(MsgDm::ExINTEGED, stream);
  return Joined(r1, r2);
}

VDict Base::IntegCentralToMirrorX(const std::string& stream, const std::string& branch,
                                  const std::string& syncBase, bool canReportInfo) {
  if (Log::IsDebug(2))
    Log::Debug() << "Base::IntegCentralToMirrorX() branch=" << branch << " syncBase=" << syncBase
                 << " canReportInfo=" << (canReportInfo ? 1 : 0) << std::endl;
  ServiceClientLock lock(broker->SandboxRoot());
  Conn::PConnection conn = ServiceConn();
  const std::string wild = API::PathOps::Wildcard(syncBase);
  RevertKeepFiles(conn);
  SwitchClientToStream(Const::ServiceClient, syncBase);

  const bool populate = UsePopulate();
  int change = 0;
  // Only a change that the pass made is thrown away; fatal results alone
  // stop the clean-up.
  auto discard = [&] {
    if (change <= 0) return;
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    RevertAndDeleteChange(LocalChanges(), change, {wild});
    change = 0;
  };
  const bool unicodeServer = broker->IsSandboxUnicode();
  VDict rows;
  try {
    // The have-list syncs say a row a file, which nothing reads.
    conn->RunEach(Conn::KeepNone, 1, "sync -k //...#none", wild);

    // The preview also spares a pass with nothing new the change it would
    // make, copy into and throw away.
    bool nothingNew = false;
    if (!populate || (canReportInfo && !IsTagged())) {
      size_t count = 0;
      conn->RunEach(Conn::CountFiles(count), 1, "copy -n -b", branch);
      nothingNew = count == 0;
      if (count > 0 && canReportInfo && !IsTagged())
        broker->Report(MsgBroker::CopyingFiles, std::to_string(count),
                       SourceDepotWord(LocalSpec("branch", branch)), syncBase);
    }
    const std::string desc = API::StrOps::Replace(Const::ChangeDesc::CentralToMirror, "%stream%", stream);

    if (populate) {
      conn->RunEach(Conn::KeepFields(rows, {"depotFile", "type", "headType"}), 1, "populate -on -b", branch);
      MarkCaseConflicts(rows);
      const VDict caseRows = API::Util::MoveIf(rows, HasDuplicate);
      MarkBadFileTypes(rows);
      const VDict typeRows = API::Util::MoveIf(rows, HasBadFileType);
      if (canReportInfo) ReportDepotFiles(MsgBroker::SkippedAppleFile, typeRows);

      const API::PDict previous = LocalSpec("branch", branch);
      API::PDict spec(API::PDict::NewDict);
      API::Util::CopyVars(previous, spec);
      API::MapApiPtr map = API::CreateMapApiFromView(spec);
      if (!unicodeServer) {
        const VDict unicodeRows = API::Util::MoveIf(rows, IsUnicodeFile);
        if (canReportInfo) ReportDepotFiles(MsgBroker::SkippedUnicodeFile, unicodeRows);
        if (map) API::AddExclusions(map, unicodeRows, "depotFile");
      }
      if (map) {
        API::AddExclusions(map, Joined(caseRows, typeRows), "depotFile");
        API::Util::RemoveVarList(*spec, kView);
        API::Util::SetVarList(spec, kView, API::MapApiLineTexts(map));
      }
      if (Log::IsDebug(3)) {
        Log::Debug() << "IntegCentralToMirrorX: new map --> {\n";
        for (const std::string& line : API::PDict::ListValues(spec, kView)) Log::Debug() << line << "\n";
        Log::Debug() << "}" << std::endl;
      }
      UseServiceConnFor(LocalBranches());
      ThrowOnFailures();
      VDict().swap(rows);
      {
        Conn::SpecListAccess::TempSpec narrowed(LocalBranches(), spec, previous, true);
        // The callers look files up by name only.
        conn->RunEach(Conn::KeepFields(rows, {"depotFile"}), 1, "populate -o -d", desc, "-b", branch);
      }
    } else if (!nothingNew) {
      change = conn->NewChange(desc);
      conn->Run(1, "copy -v -c", change, "-b", branch);
      rows = conn->AllTagged();
      MarkCaseConflicts(rows);
      const VDict caseRows = API::Util::MoveIf(rows, HasDuplicate);
      SetAsideFiles(caseRows, false, MsgBroker::SkippedCaseConflict, conn, change);
      conn->Run(1, "opened -c", change);
      API::Util::MergeByDepotFile(rows, conn->AllTagged());
      MarkBadFileTypes(rows);
      SetAsideFiles(API::Util::MoveIf(rows, HasBadFileType), canReportInfo, MsgBroker::SkippedAppleFile,
                    conn, change);
      if (!unicodeServer)
        SetAsideFiles(API::Util::MoveIf(rows, IsUnicodeFile), canReportInfo,
                      MsgBroker::SkippedUnicodeFile, conn, change);
    }

    if (rows.empty()) {
      if (Log::IsDebug(3)) Log::Debug() << "Base::IntegCentralToMirrorX() nothing to integ." << std::endl;
      discard();
      conn->RunEach(Conn::KeepNone, 1, "sync -k", wild + "#none");
      return rows;
    }
  } catch (const PError&) {
    discard();
    throw;
  } catch (const API::PDict&) {
    throw;
  } catch (const VDict&) {
    throw;
  } catch (...) {
    const VDict history = conn->Dicts();
    discard();
    ThrowCentralNotAvailable(stream, history);
  }
  if (populate) return rows;

  try {
    conn->Run(!canReportInfo || IsTagged() ? 1 : 0, "submit -c", change);
  } catch (...) {
    if (Log::IsDebug(3)) Log::Debug() << "Base::IntegCentralToMirrorX() submit failed" << std::endl;
    const VDict results = conn->Dicts();
    discard();
    const VDict kept = DropMessages(results, {MsgServer::SubmitAborted.code});
    broker->RelayResults(API::Util::AtLeastSeverity(E_FAILED, kept));
    Err::ThrowId(MsgBroker::CentralIntegFailed);
  }
  conn->RunEach(Conn::KeepNone, 1, "sync -k", wild + "#none");
  SwitchClientToAllDepots(Const::ServiceClient);
  return rows;
}

}  // namespace Cmd
