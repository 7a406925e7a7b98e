#include <iomanip>
#include <ostream>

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
#include "support/mapapi.h"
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
  central->Run(1, "sync -k");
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

void Submit::BackOutCopyToCentral(const std::string& change, const Conn::PConnection& central) {
  if (Log::IsDebug(2)) Log::Debug() << "Submit::BackOutCopyToCentral() centralChangeNum=" << change << std::endl;
  Conn::SeverityGuard fatalOnly(central, 4, true);
  central->Run(1, "revert -c", change, "//...");
  central->Run(1, "change -d", change);
}

VDict Submit::CopyActionsToCentral(const ActionMap& map, const std::string& mirror,
                                   const Conn::PConnection& conn, const std::string& change) {
  if (Log::IsDebug(2))
    Log::Debug() << "Submit::CopyActionsToCentral()"
                 << " m=" << mirror << " centChg=" << change << std::endl;
  VDict result;
  auto fail = [&]() {
    Broker()->RelayResults(conn->Messages());
    BackOutCopyToCentral(change, conn);
    Err::ThrowId(MsgBroker::CentralSubmitFailed);
  };
  Mapper mapper(*this, mirror, conn);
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
          conn->Run(1, "edit -t", type, "-kc", change, from);
          if (!conn->Tagged()) fail();
          conn->Run(1, "move -t", type, "-kc", change, from, to);
          const VDict out = conn->Dicts();
          result.insert(result.end(), out.begin(), out.end());
          if (!conn->Tagged()) fail();
        } else if (action == ActionAdd) {
          files.push_back(pair.second);
        } else {
          files.push_back(mapper.MapToCentral(pair.second));
        }
      }
      if (files.empty()) continue;
      if (Log::IsDebug(3))
        Log::Debug() << "! cmd: " << word << " -t " << type << " " << option << " " << change << " "
                     << API::StrOps::Join(" ", files) << std::endl;
      conn->Run(1, word.c_str(), "-t", type, option, change, files);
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
  conn->Client().SetClient(FetchCentralClientName(mirror).c_str());
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  const API::PDict spec = ChangeSpec();
  std::string description = spec ? spec.Get("Description") : std::string();
  if (description.empty()) description = Const::ChangeDesc::MirrorToCentral;
  const int change = conn->NewChange(description);
  const std::string number = std::to_string(change);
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
    if (!e->CheckId(MsgBroker::CentralSubmitFailed)) BackOutCopyToCentral(number, conn);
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
  conn->Run(1, "submit -c", number);
  centralSubmitResults = conn->Dicts();
  const API::PDict with = API::Util::FindWithKey(centralSubmitResults, Const::Var::SubmittedChange.c_str());
  const int submitted = with ? API::StrOps::ToInt(with.Get(Const::Var::SubmittedChange.c_str())) : 0;
  const bool failed = conn->AllTagged().empty() || !IsSuccessfulSubmit(centralSubmitResults);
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
