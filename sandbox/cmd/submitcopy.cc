#include <iomanip>
#include <map>
#include <ostream>
#include <unordered_set>

#include "sandbox/cmd/integ.h"
#include "sandbox/cmd/submit.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/fileopenaction.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/print.h"
#include "sandbox/records.h"
#include "sandbox/strops.h"
#include "sandbox/submitfiles.h"
#include "support/mapapi.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace Cmd {

namespace {

ActionStringTable actionWords;

const char* const kUncopyable = "_Uncopyable";
const char* const kNotCopyable = "action not copyable";
const char* const kNotLocalToMirror = "not local-to-mirror";

// Open actions whose file a copy up may carry: delete, branch, integrate
// and move/add.
const unsigned kCopyableOpenActions = 0x138;

void DumpRecord(const API::PDict& d) { API::Util::PrintDicts(Log::Debug(), {d}) << std::endl; }

// What the central server says of a file opened or submitted on a
// revision older than its head, or locked by another submit: someone
// else's change came in between.
bool SaysOutOfDate(const VDict& output) {
  return static_cast<bool>(API::Util::FindByAnyCode(
      {MsgDm::OpenMustResolve, MsgDm::SubmitMustResolve, MsgDm::SubmitResolve, MsgDm::SubmitNewResolve,
       MsgDm::SubmitWasAdd, MsgDm::SubmitWasDelete, MsgDm::SubmitWasDeleteCanReadd, MsgDm::LockAlreadyOther},
      output));
}

// The central revision a mirror file's newest revisions hold, out of its
// tagged filelog with full descriptions: a revision copied from the remote
// depot (prefix) names its central revision; one that a submit sent up
// names the central change in its description. Empty when neither shows.
std::string PulledFrom(const API::PDict& log, const std::string& prefix, const std::string& central) {
  for (int i = 0; !log.Get(("rev" + std::to_string(i)).c_str()).empty(); ++i) {
    for (int j = 0;; ++j) {
      const std::string at = std::to_string(i) + "," + std::to_string(j);
      const std::string file = log.Get(("file" + at).c_str());
      if (file.empty()) break;
      const std::string rev = log.Get(("erev" + at).c_str());
      if (file.rfind(prefix, 0) == 0 && rev.size() > 1 && rev[0] == '#' && rev != "#none")
        return API::PathOps::DropFirstComponent(file) + rev;
    }
    const std::string sent = API::PDict::FromExtraInfo(log.Get(("desc" + std::to_string(i)).c_str()))
                                 .GetStr(Const::Extra::CentralChangelist);
    if (!sent.empty() && sent != SubmitNote::NoChange) return central + "@" + sent;
  }
  return std::string();
}

}  // namespace

void ActionStringTable::init() {
  Put(ActionBranch, "branch");
  Put(ActionAdd, "add");
  Put(ActionIntegrate, "integrate");
  Put(ActionEdit, "edit");
  Put(ActionDelete, "delete");
  Put(ActionMove, "move");
  Put(ActionMoveDelete, "move/delete");
  Put(ActionMoveAdd, "move/add");
  Put(ActionIgnore, "<ignore>");
  Put(ActionNone, "<none>");
  SetDefaultValue(ActionNone);
}

ActionType ActionFromWord(const std::string& word) {
  int value = ActionNone;
  if (!actionWords.Find(word, value)) value = ActionNone;
  switch (value) {
    case ActionMoveDelete:
      return ActionIgnore;
    case ActionMoveAdd:
      return ActionMove;
    case ActionBranch:
      return ActionAdd;
    case ActionIntegrate:
      return ActionEdit;
    default:
      return static_cast<ActionType>(value);
  }
}

std::string ActionToWord(ActionType action) { return actionWords.ToString(action); }

void ActionMap::Put(int action, const std::string& type, const std::string& source,
                    const std::string& target) {
  if (Log::IsDebug(3))
    Log::Debug() << "! put: " << ActionToWord(static_cast<ActionType>(action)) << " -t " << type << " ("
                 << source << ", " << target << ")" << std::endl;
  maps[action][type].emplace_back(source, target);
}

ActionMap::PairList ActionMap::Pairs(int action, const std::string& type) const {
  const auto found = maps[action].find(type);
  return found == maps[action].end() ? PairList() : found->second;
}

bool ActionMap::IsEmpty() const {
  for (const TypeMap& m : maps)
    if (!m.empty()) return false;
  return true;
}

void Submit::MarkUncopyable(API::PDict record, const std::string& reason) {
  if (Log::IsDebug(3)) {
    Log::Debug() << "Submit::MarkUncopyable() " << reason << std::endl;
    DumpRecord(record);
  }
  record.SetVar(kUncopyable, reason);
}

bool Submit::HasUncopyableMark(const API::PDict& record) { return !record.Get(kUncopyable).empty(); }

FileAction Submit::ClassifyFile(const API::PDict& record) {
  static const FileAction none;
  const std::string word = record.Get("action");
  const std::string depotFile = record.Get("depotFile");
  if (word.empty() || depotFile.empty()) return none;
  const ActionType action = ActionFromWord(word);
  const std::string source = record.Get("resolveFromFile0");
  if (Log::IsDebug(3))
    Log::Debug() << "! fromFile    : " << source << "\n    movedFile : " << record.Get("movedFile")
                 << "\n    toFile    : " << depotFile << "\n    path      : " << record.Get("path")
                 << "\n    type      : " << record.Get("type") << "\n    action    : " << word
                 << "\n    action2   : " << ActionToWord(action) << std::endl;
  if (action == ActionIgnore) return none;
  if (action == ActionNone) Err::Throw(MsgBroker::UnsupportedAction, word);
  const unsigned open = API::FileOpenActionFromString(word);
  if (open > API::FileOpenMoveAdd || !((kCopyableOpenActions >> open) & 1)) {
    MarkUncopyable(record, kNotCopyable);
    return none;
  }
  StreamTypeInfo from, to;
  if (API::PathOps::IsDepotPath(source)) from = ClassifyStream(*this, source, true);
  if (API::PathOps::IsDepotPath(depotFile)) to = ClassifyStream(*this, depotFile, true);
  if (from.type != ST_LOCAL || to.type != ST_MIRROR) {
    MarkUncopyable(record, kNotLocalToMirror);
    return none;
  }
  FileAction row;
  row.action = action;
  row.type = record.Get("type");
  switch (action) {
    case ActionMove:
      row.source = record.Get("movedFile");
      row.target = depotFile;
      break;
    case ActionAdd:
      row.target = record.Get("path");
      break;
    default:
      row.target = depotFile;
      break;
  }
  return row;
}

ActionMap Submit::BuildActionMap(const VDict& records) {
  ActionMap map;
  for (const API::PDict& d : records) {
    const FileAction row = ClassifyFile(d);
    if (row.action == ActionNone) {
      if (HasUncopyableMark(d)) map.SetUncopyable();
      continue;
    }
    map.Put(row.action, row.type, row.source, row.target);
  }
  return map;
}

Mapper::Mapper(Base& command, const std::string& mirror, const Conn::PConnection& central)
    : central(central), command(&command), mirror(mirror) {
  if (Log::IsDebug(2)) Log::Debug() << "Mapper::Mapper() " << mirror << std::endl;
  view = API::CreateMapApiFromView(command.LocalSpec("branch", Base::DomainName(mirror)));
}

std::string Mapper::Map(const std::string& path, MapDir direction) const {
  std::string out;
  if (view) {
    StrBuf to;
    if (view->Translate(StrRef(path.c_str()), to, direction)) out = to.Text();
  }
  if (out.empty()) Err::Throw(MsgBroker::UnmappedMirrorPath, path);
  return out;
}

std::string Mapper::MapToCentral(const std::string& path) const {
  return API::PathOps::DropFirstComponent(Map(path, MapDirRightToLeft));
}

std::vector<std::string> Mapper::MapAll(Base& command, const Conn::PConnection& central,
                                        const std::string& mirror, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  if (paths.empty()) return out;
  Mapper mapper(command, mirror, central);
  for (const std::string& p : paths) out.push_back(mapper.MapToCentral(p));
  return out;
}

void Submit::KeepCopiedFilesOnClient(const Mapper& mapper, const ActionMap& map,
                                     const Conn::PConnection& central) {
  std::vector<std::string> files;
  for (int action : {ActionDelete, ActionEdit, ActionMove})
    for (const auto& group : map.OfAction(action))
      for (const auto& pair : group.second) files.push_back(action == ActionMove ? pair.first : pair.second);
  if (files.empty()) return;
  // Only the files the copy opens go on the client's have list: the whole
  // stream's would cost the central server a row per file of the tree.
  std::vector<std::string> have;
  std::unordered_set<std::string> pinned;
  // Central has nothing newer than what the mirror was filled with: each
  // file stands at that change, and a central change since refuses the
  // submit as a pinned revision would.
  const std::string at = copyForSubmit ? MirrorInStepAt(mapper.Mirror()) : std::string();
  if (!at.empty()) {
    for (const std::string& file : files) {
      have.push_back(mapper.MapToCentral(file) + "@" + at);
      pinned.insert(file);
    }
  } else if (copyForSubmit) {
    // The remote depot's first component, as the mirror's integration
    // records name their central sources.
    const std::string remote = mapper.Map(files.front(), MapDirRightToLeft);
    const std::string prefix = remote.substr(0, remote.find('/', 2) + 1);
    Conn::PConnection local = ServiceConn();
    Conn::SeverityGuard fatalOnly(local, 4, true);
    std::vector<std::string> deeper;
    auto pin = [&](const API::PDict& log, std::vector<std::string>* unknown) {
      const std::string file = log.Get("depotFile");
      if (file.empty()) return;
      const std::string found = PulledFrom(log, prefix, mapper.MapToCentral(file));
      if (!found.empty()) {
        have.push_back(found);
        pinned.insert(file);
      } else if (unknown) {
        unknown->push_back(file);
      }
    };
    local->Run(1, "filelog -l -m1", files);
    for (const API::PDict& log : local->AllTagged()) pin(log, &deeper);
    // A newest revision that says neither (a copy whose record was never
    // written) is looked up through the file's history.
    if (!deeper.empty()) {
      local->Run(1, "filelog -l", deeper);
      for (const API::PDict& log : local->AllTagged()) pin(log, nullptr);
    }
    if (Log::IsDebug(3))
      Log::Debug() << "Submit::KeepCopiedFilesOnClient() pinned " << pinned.size() << " of " << files.size()
                   << std::endl;
  }
  // What no pulled revision names is opened at the central head.
  for (const std::string& file : files)
    if (!pinned.count(file)) have.push_back(mapper.MapToCentral(file));
  central->Run(1, "sync -k", have);
}

std::string Submit::MirrorInStepAt(const std::string& mirror) {
  if (!HasHeldCentralChanges()) return std::string();
  const std::string branch = DomainBranchName(mirror);
  const std::string pulled = FetchExtraInfoValue(mirror, Const::Extra::PulledCentral);
  PullMark mark;
  if (branch.empty() || !PullMark::Parse(pulled, mark) || API::StrOps::ToInt(mark.change) <= 0)
    return std::string();
  const std::string now = PulledCentralMark(mirror, RemoteDepotOfMirror(mirror), branch, ImportBranchName(mirror));
  return now == pulled ? mark.change : std::string();
}

void Submit::DropLeftoverCopies(const Conn::PConnection& central, const std::string& client) {
  Conn::SeverityGuard fatalOnly(central, 4, true);
  central->Run(1, "changes -l -s pending -c", client);
  for (const API::PDict& d : central->AllTagged()) {
    const std::string change = d.Get("change");
    if (change.empty()) continue;
    // A twin of a mirror shelf names its local change: it is the shelve's
    // to settle, also while it is being shelved.
    if (!API::PDict::FromExtraInfo(d.Get("desc")).GetStr(Const::Extra::SandboxChangelist).empty()) continue;
    central->Run(1, "files -m1", "//...@=" + change);
    if (central->Tagged()) continue;
    // Opened files or none: a copy cut before its submit, or before its
    // first file.
    if (Log::IsDebug(2)) Log::Debug() << "Submit::DropLeftoverCopies() " << change << std::endl;
    BackOutCopyToCentral(change, central);
  }
}

void Submit::BackOutCopyToCentral(const std::string& change, const Conn::PConnection& central) {
  if (Log::IsDebug(2)) Log::Debug() << "Submit::BackOutCopyToCentral() centralChangeNum=" << change << std::endl;
  Conn::SeverityGuard fatalOnly(central, 4, true);
  // The central client's root is the user's workspace: the files the copy
  // opened stay as they are.
  central->Run(1, "revert -k -c", change, "//...");
  central->Run(1, "change -d", change);
}

VDict Submit::CopyActionsToCentral(const ActionMap& map, const std::string& mirror,
                                   const Conn::PConnection& conn, const std::string& change) {
  if (Log::IsDebug(2))
    Log::Debug() << "Submit::CopyActionsToCentral()"
                 << " m=" << mirror << " centChg=" << change << std::endl;
  VDict result;
  // The mirror file and type of each central file the copy opens.
  std::map<std::string, std::pair<std::string, std::string>> opening;
  auto fail = [&]() {
    // A file that central keeps open for one workspace at a time, open in
    // another, is named with who has it, by its name in the mirror; the
    // central lines that say so are not relayed as they are.
    const VDict said = conn->Messages();
    std::map<std::string, std::string> holders;  // by central file
    for (const API::PDict& d : said)
      if (API::Util::HasCode(d, MsgDm::OpenIsOpened))
        holders[d.Get("depotFile")] = d.Get("user") + "@" + d.Get("client");
    VDict rest;
    std::vector<std::string> locked;
    for (const API::PDict& d : said) {
      const std::string file = d.Get("depotFile");
      const auto mirrorFile = opening.find(file);
      const auto holder = holders.find(file);
      if (API::Util::HasCode(d, MsgDm::OpenXOpened) && mirrorFile != opening.end() && holder != holders.end()) {
        Broker()->Report(MsgBroker::CentralFileLocked, mirrorFile->second.first, holder->second,
                         mirrorFile->second.second);
        locked.push_back(file);
      } else {
        rest.push_back(d);
      }
    }
    rest = API::Util::ExtractIf(rest, [&](const API::PDict& d) {
      return !API::Util::HasCode(d, MsgDm::OpenIsOpened) || !API::Util::Contains(locked, d.Get("depotFile"));
    });
    Broker()->RelayResults(rest);
    BackOutCopyToCentral(change, conn);
    Err::ThrowId(MsgBroker::CentralSubmitFailed);
  };
  Mapper mapper(*this, mirror, conn);
  // A submit opens each file at the revision the mirror holds, so that the
  // central server refuses it when another change came in meanwhile.
  KeepCopiedFilesOnClient(mapper, map, conn);
  auto ahead = [&]() {
    if (!copyForSubmit || !SaysOutOfDate(conn->Dicts())) return;
    centralAhead = true;
    BackOutCopyToCentral(change, conn);
    Err::Throw(MsgBroker::MergeFromParent, FromStream());
  };
  for (int action = ActionAdd; action <= ActionMove; ++action) {
    const ActionMap::TypeMap& types = map.OfAction(action);
    if (types.empty() || action == ActionIgnore) continue;
    const std::string option = action == ActionAdd ? "-fc" : "-kc";
    const std::string word = ActionToWord(static_cast<ActionType>(action));
    for (const auto& group : types) {
      const std::string& type = group.first;
      std::vector<std::string> files;
      for (const auto& pair : group.second) {
        if (action == ActionMove) {
          const std::string from = mapper.MapToCentral(pair.first);
          const std::string to = mapper.MapToCentral(pair.second);
          if (Log::IsDebug(3))
            Log::Debug() << "! cmd: " << std::setw(6) << word << " -t " << type << " " << option << " " << change
                         << " " << pair.first << "(" << from << ") " << pair.second << "(" << to << ")"
                         << std::endl;
          opening[from] = {pair.first, type};
          conn->Run(1, "edit -t", type, "-kc", change, from);
          ahead();
          if (!conn->Tagged()) fail();
          conn->Run(1, "move -t", type, "-kc", change, from, to);
          const VDict out = conn->Dicts();
          result.insert(result.end(), out.begin(), out.end());
          if (!conn->Tagged()) fail();
        } else if (action == ActionAdd) {
          files.push_back(pair.second);
        } else {
          files.push_back(mapper.MapToCentral(pair.second));
          opening[files.back()] = {pair.second, type};
        }
      }
      if (files.empty()) continue;
      if (Log::IsDebug(3))
        Log::Debug() << "! cmd: " << word << " -t " << type << " " << option << " " << change << " "
                     << API::StrOps::Join(" ", files) << std::endl;
      conn->Run(1, word.c_str(), "-t", type, option, change, files);
      ahead();
      const VDict out = conn->Dicts();
      result.insert(result.end(), out.begin(), out.end());
      if (conn->AllTagged().size() != files.size()) fail();
    }
  }
  return result;
}

int Submit::CopyToCentral(const ActionMap& map) { return CopyToCentral(map, ToStream()); }

int Submit::CopyToCentral(const ActionMap& map, const std::string& mirror) {
  // Its own connection in the mirror's central client: an add sends the
  // files from the workspace, and nothing from outside its root.
  Conn::PConnection conn = Broker()->ConnectCentral(CentralPortOfStream(mirror), ServiceUser(), ClientRoot());
  const std::string client = FetchCentralClientName(mirror);
  conn->Client().SetClient(client.c_str());
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  const API::PDict spec = ChangeSpec();
  std::string description = spec ? spec.Get("Description") : std::string();
  if (description.empty()) description = Const::ChangeDesc::MirrorToCentral;
  // What an interrupted copy left on the central client would block its
  // files for every later submit; a copy of another client's submit may be
  // running.
  const std::string root = Broker()->SandboxRoot();
  if (!Sand::OtherSubmitRunning(root, SubmitLockPath(root, UserName(), ClientName())))
    DropLeftoverCopies(conn, client);
  // A reply lost with the central server would leave a change no note
  // names: the note says one may be there.
  if (copyForSubmit) WriteSubmitNote(SubmitNote(SubmitNote::Cleanup, args.change, SubmitNote::UnknownChange));
  const int change = conn->NewChange(description);
  const std::string number = std::to_string(change);
  // Named before any file is opened: a later submit can tell from it
  // whether an interrupted one reached the central server.
  if (copyForSubmit) WriteSubmitNote(SubmitNote(SubmitNote::Cleanup, args.change, number));
  const std::vector<std::string> jobs = spec ? API::PDict::ListValues(spec, "Jobs") : std::vector<std::string>();

  // A change left pending on the central server would stay there for
  // nobody: whatever fails from here on takes it back.
  try {
    conn->Run(1, "change -o", number);
    API::PDict centralSpec = conn->Tagged();
    if (!centralSpec) Err::ThrowId(MsgBroker::NoCentralChange);
    if (!jobs.empty()) {
      API::Util::RemoveVarList(*centralSpec, "Jobs");
      API::Util::SetVarList(centralSpec, "Jobs", jobs);
      conn->WriteSpecInput("change", centralSpec, "-u");
    }
    CopyActionsToCentral(map, mirror, conn, number);
  } catch (const PError& e) {
    // The failed opening has taken it back already.
    if (!e->CheckId(MsgBroker::CentralSubmitFailed) && !centralAhead) BackOutCopyToCentral(number, conn);
    throw;
  } catch (...) {
    BackOutCopyToCentral(number, conn);
    throw;
  }
  const VDict bad = API::Util::AtLeastSeverity(E_WARN, conn->Dicts());
  if (!bad.empty()) {
    Broker()->RelayResults(bad);
    BackOutCopyToCentral(number, conn);
    Err::ThrowId(MsgBroker::CentralSubmitFailed);
  }

  if (Log::IsDebug(3)) Log::Debug() << "Submit::CopyToCentral() -- submitting centralChangeNum=" << number << std::endl;
  // From here on a central server gone before its reply may have committed.
  if (copyForSubmit) WriteSubmitNote(SubmitNote(SubmitNote::Submitting, args.change, number));
  conn->Run(1, "submit -c", number);
  centralSubmitResults = conn->Dicts();
  const API::PDict with = API::Util::FindWithKey(centralSubmitResults, Const::Var::SubmittedChange.c_str());
  const int submitted = with ? API::StrOps::ToInt(with.Get(Const::Var::SubmittedChange.c_str())) : 0;
  const bool failed = conn->AllTagged().empty() || !IsSuccessfulSubmit(centralSubmitResults);
  if (failed && copyForSubmit && SaysOutOfDate(centralSubmitResults)) {
    // Its hint names a central change that is about to go.
    centralAhead = true;
    BackOutCopyToCentral(number, conn);
    Err::Throw(MsgBroker::MergeFromParent, FromStream());
  }
  if (failed) {
    VDict said;
    for (const API::PDict& d : centralSubmitResults)
      if (!API::Util::IsFstatInfo(d)) said.push_back(d);
    Broker()->RelayResults(said);
    BackOutCopyToCentral(number, conn);
    Err::ThrowId(MsgBroker::CentralSubmitFailed);
  }
  return submitted != 0 ? submitted : change;
}

bool Submit::IsSuccessfulSubmit(const VDict& output) {
  if (API::Util::FindByAnyCode({MsgServer::SubmitComplete, MsgServer::SubmitRenamed}, output)) return true;
  if (API::Util::FindWithKey(output, Const::Var::SubmittedChange.c_str())) return true;
  if (!API::Util::FindWithKey(output, "depotFile")) return false;
  if (API::Util::FirstAtLeastSeverity(E_FAILED, output)) return false;
  if (Log::IsDebug(3)) {
    Log::Debug() << "Submit::IsSuccessfulSubmit()"
                 << " found no expected success E_INFO message or any E_FAILED message."
                 << " 1+ fstatInfo dicts ==> assume success." << std::endl;
    API::Util::PrintDicts(Log::Debug(), output) << std::endl;
  }
  return true;
}

}  // namespace Cmd
