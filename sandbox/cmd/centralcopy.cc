// Copying central revisions into a mirror stream: each pass drives the
// service client "qxsandbox-client" through one branch (the mirror branch
// into the mirror stream, the import branch into the import stream),
// either copying into a pending change that is submitted or, for a new
// mirror, populating the target straight away. Files the sandbox cannot
// hold are set aside and reported. Each pass holds the sandbox's service
// client lock, so no two processes drive that client at once.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/cmd/cutwork.h"
#include "sandbox/cmd/resultfilters.h"
#include "sandbox/cmd/settlelock.h"
#include "sandbox/cmd/shelve.h"
#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/file.h"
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
// How the description of each change a pass makes begins, into a mirror
// or the import depot.
const char* const kCopyTag = "Copy central to ";
// Central's refusals shown before the broker's message, which counts all.
const size_t kRefusalsShown = 10;

// The words a preview names the source by: the first words of the view
// lines, unquoted, each once, sorted.
std::string SourceDepotWord(const API::PDict& branch) {
  std::vector<std::string> words;
  for (const std::string& line : API::PDict::ListValues(branch, kView)) {
    const std::vector<std::string> parts = API::StrOps::Words(line);
    if (parts.empty()) continue;
    const std::string word = API::StrOps::Unquote(parts[0]);
    // A path left out is no source.
    if (!word.empty() && word[0] != '-') words.push_back(API::PathOps::StripMapType(word));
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

// The central paths a branch copies from, through a remote depot that maps
// the whole central server, and its view lines. False for a line that
// reads from anywhere else.
bool AddCentralSources(const API::PDict& branch, const std::string& remoteDepot,
                       std::vector<std::string>& paths, std::string& views) {
  const std::string prefix = "//" + remoteDepot + "/";
  for (const std::string& text : API::PDict::ListValues(branch, kView)) {
    views += text + "\n";
    const API::MapApiLine line = API::MapApiLine::Parse(text);
    if (line.left.empty()) return false;
    if (line.type == MapTypeExclude) continue;
    if (line.left.compare(0, prefix.size(), prefix) != 0) return false;
    paths.push_back("/" + line.left.substr(prefix.size() - 1));
  }
  return true;
}

// The newest and the next newest of the changes rows, each its number and
// time (0 and empty where there is none).
using ChangeAt = std::pair<long long, std::string>;
void NewestTwo(const VDict& changes, ChangeAt& newest, ChangeAt& next) {
  newest = next = ChangeAt(0, std::string());
  for (const API::PDict& d : changes) {
    const ChangeAt change(std::atoll(d.Get("change").c_str()), d.Get("time"));
    if (change.first > newest.first) {
      next = newest;
      newest = change;
    } else if (change.first < newest.first && change.first > next.first) {
      next = change;
    }
  }
}

// The target files of a branch that central files are copied to; a file
// the branch does not map is left out.
std::vector<std::string> TargetsOf(const API::PDict& branch, const std::string& remoteDepot,
                                   const std::vector<std::string>& centralFiles) {
  std::vector<std::string> out;
  const API::MapApiPtr map = API::CreateMapApiFromView(branch);
  if (!map) return out;
  for (const std::string& file : centralFiles) {
    const std::string target = Base::MirrorFileOfCentral(map, remoteDepot, file);
    if (!target.empty()) out.push_back(target);
  }
  return out;
}

// Past this many changed files a pass compares the whole target. A named
// file costs its pass about 1.2 ms (the copy takes a pass per argument),
// the whole comparison about 0.04 ms a file of the mirror: naming 500
// wins from a mirror of some 15,000 files on.
const int kMostNamedFiles = 500;

// The newest changes a pull reads, a path at a time; a pulled change older
// than them is asked about on its own.
const int kMostHeldChanges = 64;

// Twins are named by central's path, as the first mirror names them: the
// mirror's spelling of one is the file the mirror holds. For rows of a
// copy, the source's path in the remote depot, whose first component goes.
VDict CentralNames(const VDict& rows) {
  VDict named;
  for (const API::PDict& row : rows) {
    const std::string from = row.Get("fromFile");
    if (from.empty()) continue;
    API::PDict name(API::PDict::NewDict);
    name.Set("depotFile", API::PathOps::DropFirstComponent(from));
    named.push_back(name);
  }
  return named;
}

// The same for rows of the mirror's own paths: their sources through the
// branch.
VDict CentralNamesOf(const API::PDict& branch, const VDict& rows) {
  VDict named;
  const API::MapApiPtr view = API::CreateMapApiFromView(branch);
  if (!view) return rows;
  for (const API::PDict& row : rows) {
    StrBuf from;
    if (!view->Translate(StrRef(row.Get("depotFile").c_str()), from, MapDirRightToLeft)) continue;
    API::PDict name(API::PDict::NewDict);
    name.Set("fromFile", from.Text());
    named.push_back(name);
  }
  return CentralNames(named);
}

// The rows a local server that folds case copied onto a file of another
// spelling: the branch maps the row's source to a name that differs from
// the target in case alone, the file of a twin the mirror holds, which a
// pull set aside before. Moved out, each named (in named) as its own
// source maps it.
VDict MoveTwinsOfHeld(VDict& rows, const API::PDict& branch, VDict& named) {
  VDict twins;
  const API::MapApiPtr map = API::CreateMapApiFromView(branch);
  if (!map) return twins;
  for (auto it = rows.begin(); it != rows.end();) {
    const std::string target = it->Get("depotFile");
    const std::string own = API::MapTranslate(map, it->Get("fromFile"));
    if (target.empty() || own.empty() || own == target ||
        API::StrOps::Fold(own) != API::StrOps::Fold(target)) {
      ++it;
      continue;
    }
    API::PDict name(API::PDict::NewDict);
    name.Set("depotFile", own);
    named.push_back(name);
    twins.push_back(*it);
    it = rows.erase(it);
  }
  return twins;
}

// Central's files (live at head, as central spells them) that the branch
// maps onto a name the mirror holds under another spelling: twins that a
// local server folding case takes for the file it holds, so that no copy
// or preview shows them, named by central's path. Those whose own source
// maps them to a name in shown are left out.
VDict TwinsOfHeldOnCentral(const API::PDict& branch, const std::string& remoteDepot, const std::string& wild,
                           const Conn::PConnection& local, const Conn::PConnection& central,
                           const VDict& shown) {
  VDict twins;
  std::vector<std::string> sources;
  std::string views;
  const API::MapApiPtr map = API::CreateMapApiFromView(branch);
  if (!map || !AddCentralSources(branch, remoteDepot, sources, views) || sources.empty()) return twins;
  std::map<std::string, std::string> held;  // folded name -> the mirror's spelling
  local->Run(1, "files -e", wild);
  for (const API::PDict& d : local->AllTagged()) held.emplace(API::StrOps::Fold(d.Get("depotFile")), d.Get("depotFile"));
  if (held.empty()) return twins;
  const std::vector<std::string> already = API::Util::ValuesOf(shown, "depotFile");
  Conn::SeverityGuard fatalOnly(central, 4, true);
  central->Run(1, "files -e", sources);
  for (const API::PDict& d : central->AllTagged()) {
    const std::string file = d.Get("depotFile");
    if (file.compare(0, 2, "//") != 0) continue;
    const std::string target = API::MapTranslate(map, API::PathOps::MakeDepotPath(remoteDepot, file.substr(2)));
    const auto at = held.find(API::StrOps::Fold(target));
    if (target.empty() || at == held.end() || at->second == target ||
        std::find(already.begin(), already.end(), target) != already.end())
      continue;
    API::PDict name(API::PDict::NewDict);
    name.Set("depotFile", file);
    twins.push_back(name);
  }
  return twins;
}

}  // namespace

bool PullMark::Parse(const std::string& text, PullMark& out) {
  const std::vector<std::string> words = API::StrOps::Words(text);
  if (words.size() != 3) return false;
  const size_t at = words[1].find('@');
  if (at == std::string::npos || at == 0) return false;
  out = PullMark{words[0], words[1].substr(0, at), words[1].substr(at + 1), words[2]};
  return true;
}

// What a mirror is in step with once both passes have copied everything:
// the central address, the newest submitted central change under the paths
// the branches copy from (its number and time, so a fresh server reusing
// the numbers differs) and both branches' views, which the central stream
// plan rewrites when the central stream changes. Taken before the passes,
// so a change submitted meanwhile makes the next pull copy again. Empty
// when it cannot be told: the passes then run as always. With centralPaths,
// also the central paths it covers; with before, the mark as it was before
// the newest of those changes.
std::string Base::PulledCentralMark(const std::string& stream, const std::string& remoteDepot,
                                    const std::string& branch, const std::string& importBranch,
                                    std::vector<std::string>* centralPaths, std::string* before,
                                    const std::string& pulled, int* pulledHeld) {
  if (centralPaths) centralPaths->clear();
  if (pulledHeld) *pulledHeld = -1;
  const std::string address = LocalDepotAddress(remoteDepot);
  const API::PDict depot = LocalSpecIfExists("depot", remoteDepot);
  if (address.empty() || !depot || API::StrOps::Unquote(depot.Get("Map")) != "//...") return std::string();
  std::vector<std::string> paths;
  std::string views = branch + "\n";
  if (!AddCentralSources(LocalSpec("branch", branch), remoteDepot, paths, views)) return std::string();
  if (!importBranch.empty() && LocalBranches()->Exists(importBranch)) {
    views += importBranch + "\n";
    if (!AddCentralSources(LocalSpec("branch", importBranch), remoteDepot, paths, views))
      return std::string();
  }
  if (paths.empty()) return std::string();
  if (centralPaths) *centralPaths = paths;
  const std::string digest = API::StrOps::Md5Hex(views);
  // The newest two: each path may give its own.
  ChangeAt newest;
  ChangeAt next;
  try {
    Conn::PConnection conn = CentralAsServiceUser(address)->Conn();
    PullMark was;
    const bool sameSource = !before && pulledHeld && PullMark::Parse(pulled, was) && was.address == address &&
                            was.digest == digest && std::atoll(was.change.c_str()) > 0;
    // After a pull, the newest few changes also tell whether central still
    // holds the pulled change as it was, for about what the newest alone
    // costs: the server looks at every file under the paths either way
    // (naming the change, or the changes from it on, reads as much again,
    // or every file of that change).
    int count = before ? 2 : sameSource ? kMostHeldChanges : 1;
    const std::string key = address + "\n" + API::StrOps::Join("\n", paths);
    VDict rows;
    if (heldChanges && heldChanges->count >= count && heldChanges->key == key) {
      rows.swap(heldChanges->rows);
      heldChanges->count = 0;
    } else {
      if (heldChanges) count = std::max(count, heldChanges->least);
      conn->Run(1, "changes -m", count, "-s submitted", paths);
      rows = conn->AllTagged();
      if (heldChanges) {
        heldChanges->key = key;
        heldChanges->count = count;
        heldChanges->rows = rows;
      }
    }
    NewestTwo(rows, newest, next);
    if (sameSource) {
      const ChangeAt pulledAt(std::atoll(was.change.c_str()), was.time);
      bool held = false;
      for (const API::PDict& d : rows)
        if (ChangeAt(std::atoll(d.Get("change").c_str()), d.Get("time")) == pulledAt) held = true;
      // A path cut at the limit may hold it further down.
      if (held || rows.size() < static_cast<size_t>(kMostHeldChanges)) *pulledHeld = held ? 1 : 0;
    }
  } catch (...) {
    // The passes meet and report whatever failed here.
    return std::string();
  }
  if (Log::IsDebug(3))
    Log::Debug() << "Base::PulledCentralMark() " << stream << " newest central change " << newest.first
                 << std::endl;
  if (before) *before = PullMark{address, std::to_string(next.first), next.second, digest}.Text();
  return PullMark{address, std::to_string(newest.first), newest.second, digest}.Text();
}

Base::CentralChangesHold::CentralChangesHold(Base& command, bool forPull) : command(command) {
  command.heldChanges = std::make_shared<HeldChanges>();
  if (forPull) command.heldChanges->least = kMostHeldChanges;
}

Base::CentralChangesHold::~CentralChangesHold() { command.heldChanges.reset(); }

bool Base::IsPulledMarkCurrent(const std::string& mirror) {
  const std::string branch = DomainBranchName(mirror);
  if (branch.empty()) return false;
  const std::string pulled = FetchExtraInfoValue(mirror, Const::Extra::PulledCentral);
  if (pulled.empty()) return false;
  // The newest change alone says whether the mark stands.
  const std::string mark = PulledCentralMark(mirror, RemoteDepotOfMirror(mirror), branch, ImportBranchName(mirror));
  return !mark.empty() && mark == pulled;
}

bool Base::CentralFilesSince(const std::string& pulled, const std::string& mark,
                             const std::vector<std::string>& centralPaths, std::vector<std::string>& files,
                             int pulledHeld) {
  files.clear();
  PullMark was;
  PullMark now;
  if (centralPaths.empty() || !PullMark::Parse(pulled, was) || !PullMark::Parse(mark, now)) return false;
  if (was.address != now.address || was.digest != now.digest) return false;
  const long long from = std::atoll(was.change.c_str());
  if (from <= 0 || from >= std::atoll(now.change.c_str())) return false;
  // A central server that no longer holds the pulled change as it was (a
  // fresh one reusing the numbers) tells nothing about what changed.
  if (pulledHeld == 0) return false;
  std::vector<std::string> asOf;
  std::vector<std::string> since;
  for (const std::string& path : centralPaths) {
    if (pulledHeld < 0) asOf.push_back(path + "@" + was.change);
    since.push_back(path + "@>" + was.change);
  }
  try {
    Conn::PConnection conn = CentralAsServiceUser(now.address)->Conn();
    if (pulledHeld < 0) {
      conn->Run(1, "changes -m1 -s submitted", asOf);
      ChangeAt newest;
      ChangeAt next;
      NewestTwo(conn->AllTagged(), newest, next);
      if (newest != ChangeAt(from, was.time)) return false;
    }
    VDict rows;
    conn->RunEach(Conn::KeepFields(rows, {"depotFile"}), 1, "files -m", kMostNamedFiles + 1, since);
    if (rows.size() > static_cast<size_t>(kMostNamedFiles)) return false;
    // Central names its files in UTF-8: a name past ASCII is one the
    // local server would take in the broker's set, and not find, unless
    // names pass as they are. The pass over the whole mirror takes it.
    const bool asIs = broker->NamesPassAsUtf8();
    for (const API::PDict& d : rows) {
      const std::string file = d.Get("depotFile");
      if (!asIs && std::any_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        files.clear();
        return false;
      }
      if (!file.empty()) files.push_back(file);
    }
  } catch (...) {
    // The passes meet and report whatever failed here.
    files.clear();
    return false;
  }
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  if (Log::IsDebug(3))
    Log::Debug() << "Base::CentralFilesSince() " << files.size() << " central files changed after change "
                 << was.change << std::endl;
  return true;
}

std::string Base::PullMarkPath() const {
  return API::File::ConcatPaths(broker->SandboxRoot(), Const::File::PullMark);
}

Sand::WorkFields Base::ServiceRecord(const std::string& kind) {
  Sand::WorkFields record;
  record.Set(Const::Record::Command, kind)
      .Set(Const::Record::User, Const::ServiceUser)
      .Set(Const::Record::Client, Const::ServiceClient)
      .MarkedBy(SandboxMark());
  return record;
}

bool Base::RecordOlderServiceMark(Sand::WorkNote& note, const std::string& mark, const std::string& kind) {
  struct stat st;
  if (lstat(mark.c_str(), &st) != 0) return true;
  // An older broker's pass or merge wrote its mark just before it made its
  // one change: the lowest-numbered pending change of the service client
  // dated from the mark's second on. One made before the mark is not its.
  Conn::PConnection conn = ServiceConn();
  conn->Run(1, "changes -s pending -c", Const::ServiceClient);
  long long made = 0;
  for (const API::PDict& d : conn->AllTagged()) {
    const long long change = API::StrOps::ToInt(d.Get("change"));
    const bool after = std::atoll(d.Get("time").c_str()) >= static_cast<long long>(st.st_mtime);
    if (change > 0 && after && (made == 0 || change < made)) made = change;
  }
  Sand::WorkFields record = ServiceRecord(kind);
  if (made > 0) record.Set(Const::Record::Local, std::to_string(made));
  // Read once: from here on the record alone says what is left.
  if (!note.Lock(false) || !note.Save(record)) return false;
  unlink(mark.c_str());
  return true;
}

void Base::DropEmptyServiceChangesSince(const std::string& before) {
  if (before.empty()) return;
  Conn::PConnection conn = ServiceConn();
  conn->Run(1, "changes -s pending -c", Const::ServiceClient);
  for (const API::PDict& d : conn->AllTagged()) {
    const std::string change = d.Get("change");
    if (API::StrOps::ToInt(change) <= API::StrOps::ToInt(before)) continue;
    conn->Run(1, "opened -m1 -c", change);
    if (!conn->Tagged()) LocalChanges()->Delete(change, Const::Flag::Force);
  }
}

bool Base::PassCutShort() const {
  const std::string root = broker->SandboxRoot();
  return Sand::WorkNote(root, Const::Note::Pull, Const::ServiceUser, Const::ServiceClient).Exists() ||
         API::File::Exists(PullMarkPath());
}

void Base::TakeBackCutChanges(const Sand::WorkFields& record, const std::string& notePath,
                              const ServiceTakeBack& how) {
  const std::string& taking = Const::Record::TakingBack;
  Sand::WorkFields now = record;
  const auto save = [&] {
    if (!Sand::WorkNote(notePath).Save(now))
      Err::Throw(MsgBroker::SandboxDirReadOnly, broker->SandboxRoot(), strerror(errno ? errno : EIO));
  };
  // Said in the write that drops the change from the record: a settle cut
  // after it tells the words from there, one cut before it finds the
  // change gone and its mark.
  const auto taken = [&](const std::string& change) {
    VDict said;
    {
      Sand::SaidKept kept(*broker);
      broker->Report(*how.taken, change);
      said = kept.Said();
    }
    for (const API::PDict& d : said) now.Add(Const::Record::Said, Sand::SaidText(d));
    now.Remove(Const::Record::Local, change);
    now.Remove(taking, change);
    RootStep("taken", save);
  };
  std::vector<std::string> cut;
  // Only the sandbox's own changes: a change of a user's is never taken.
  for (const std::string& change : record.All(Const::Record::Local)) {
    if (CommandChange(change, Const::ServiceClient, how.tag, std::string(), how.tagOpens) == Made::Its)
      cut.push_back(change);
    else if (API::Util::Contains(record.All(taking), change) && !LocalSpecExists("change", change))
      // Taken back by a settle that died before its words were kept; one
      // submitted since is still there, and was not taken back.
      taken(change);
  }
  if (!cut.empty()) {
    if (Log::IsDebug(2)) Log::Debug() << "Base::TakeBackCutChanges() " << API::StrOps::Join(" ", cut) << std::endl;
    if (how.before) how.before();
    for (const std::string& change : cut) {
      now.Add(taking, change);
      save();
      how.takeBack(change);
      // A submit of it still running on the local server holds its files:
      // the record stays for the next settle, without the mark.
      LocalChanges()->ClearCache();
      if (IsPendingChange(change)) {
        now.Remove(taking, change);
        save();
        Err::Throw(*how.notTaken, change);
      }
      taken(change);
    }
  }
  if (cut.empty() && record.Has(Const::Record::Making)) DropEmptyServiceChangesSince(record.Get(Const::Record::Making));
  if (how.after) how.after();
}

void Base::TakeBackCutCopies(const Sand::WorkFields& record, const std::string& notePath) {
  Conn::PConnection conn = ServiceConn();
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  ServiceTakeBack how;
  how.tag = kCopyTag;
  how.tagOpens = true;
  how.taken = &MsgBroker::CopyTakenBack;
  how.notTaken = &MsgBroker::CopyNotTakenBack;
  // Wherever the cut pass left the client, its view then holds the
  // change's files; the copy opened them without content.
  how.before = [&] { SwitchClientToAllDepots(Const::ServiceClient); };
  how.takeBack = [&](const std::string& change) {
    conn->Run(1, "revert -k -c", change, "//...");
    LocalChanges()->Delete(change, Const::Flag::Force);
  };
  // The pass's submit may have put files on the have list.
  how.after = [&] { conn->RunEach(Conn::KeepNone, 1, "sync -k //...#none"); };
  TakeBackCutChanges(record, notePath, how);
}

void Base::DropCutCopies() {
  const std::string root = broker->SandboxRoot();
  // Under the settle's lock too when this process may wait for it (it
  // holds no lock of the service client yet); else the service client's
  // lock alone keeps every other settle of the pass's record out.
  SettleLock settling(root, ServiceClientLock::Depth() == 0);
  ServiceClientLock lock(root);
  Sand::WorkNote note(root, Const::Note::Pull, Const::ServiceUser, Const::ServiceClient);
  if (!RecordOlderServiceMark(note, PullMarkPath(), Const::Note::Pull)) return;
  DropCutServiceWork(note, Const::Note::Pull, "pull", [&](const Sand::WorkFields& record) { TakeBackCutCopies(record, note.Path()); });
}

void Base::DropCutServiceWork(Sand::WorkNote& note, const std::string& kind, const std::string& label,
                              const std::function<void(const Sand::WorkFields&)>& takeBack) {
  if (!note.Exists() || !note.Lock(false)) return;
  // One that does not read whole as the settle judges it (cut, or a field
  // its command never writes) is the settle's to name, never taken as
  // settled, nor written over by the command.
  const Sand::RecordRead read = note.Examine();
  if (!RecordReadsWhole(kind, read, SandboxMark()))
    Err::Throw(MsgBroker::RecordLeft, note.Path(), label, Const::ServiceClient);
  for (const std::string& said : read.fields.All(Const::Record::Said))
    if (!Sand::SaidWritten(said)) Err::Throw(MsgBroker::RecordLeft, note.Path(), label, Const::ServiceClient);
  // The scheduler's pass has no one to tell what it took back: that is
  // kept for the next contact, also when a later change of the record
  // cannot be taken back.
  const bool unheard = broker->HasNoClient() && !broker->TellsStart();
  // What the record keeps said (each change taken back), told or kept
  // before it leaves the record: a command cut after that says it again
  // rather than never.
  const auto tell = [&](bool done) {
    Sand::WorkFields now = note.Load();
    const std::vector<std::string> said = now.All(Const::Record::Said);
    if (unheard) {
      if (!said.empty() && !KeepWords(*broker, Const::ServiceUser, Const::ServiceClient, said)) return;
    } else {
      for (const std::string& text : said) broker->Retell(Sand::SaidRecord(text));
    }
    if (done) {
      note.Remove();
    } else if (!said.empty()) {
      now.Remove(Const::Record::Said);
      note.Save(now);
    }
  };
  try {
    takeBack(read.fields);
  } catch (const RecordNotTrue&) {
    Err::Throw(MsgBroker::RecordLeft, note.Path(), label, Const::ServiceClient);
  } catch (...) {
    tell(false);
    throw;
  }
  tell(true);
}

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
  // Before anything else reaches central: another server there, or one
  // restored older, would be copied as the mirror's own history.
  ThrowIfCentralNotItself(LocalDepotAddress(remoteDepot));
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

  // A pull with nothing new on central would otherwise compare every file
  // of the mirror: the mark tells it in one central command.
  const std::string importBranch = ImportBranchName(stream);
  std::vector<std::string> centralPaths;
  const std::string pulled = FetchExtraInfoValue(stream, Const::Extra::PulledCentral);
  int pulledHeld = -1;
  const std::string mark =
      PulledCentralMark(stream, remoteDepot, branch, importBranch, &centralPaths, nullptr, pulled, &pulledHeld);
  VDict r1;
  VDict r2;
  if (mark.empty() || mark != pulled || UsePopulate()) {
    // A mark that moved says something came: the pass copies without a
    // preview first.
    const bool changed = !mark.empty() && !pulled.empty();
    // When central tells what changed since the pulled mark, the passes
    // look at those files alone instead of the whole mirror.
    std::vector<std::string> since;
    const bool named = changed && !UsePopulate() && CentralFilesSince(pulled, mark, centralPaths, since, pulledHeld);
    std::vector<std::string> only;
    if (named) only = TargetsOf(LocalSpec("branch", branch), remoteDepot, since);
    bool setAside = false;
    r1 = IntegCentralToMirrorX(stream, branch, stream, canReportInfo, changed, &setAside,
                               named ? &only : nullptr);
    if (!r1.empty()) SetUsePopulate(false);
    if (!importBranch.empty() && LocalBranches()->Exists(importBranch)) {
      if (named) only = TargetsOf(LocalSpec("branch", importBranch), remoteDepot, since);
      r2 = IntegCentralToMirrorX(stream, importBranch, ImportDepotPath(remoteDepot), canReportInfo, changed,
                                 &setAside, named ? &only : nullptr);
    }
    // Only once both passes are in: a pass that failed or was cut short
    // leaves the old mark, and the next pull compares every file again.
    // Files set aside may fit later (a case twin gone), so they are
    // looked for again at every pull.
    if (!mark.empty()) StoreExtraInfoValue(stream, Const::Extra::PulledCentral, setAside ? "" : mark);
    PullMark held;
    if (PullMark::Parse(mark, held)) NoteCentralChangeSeen(remoteDepot, held.change);
  } else if (Log::IsDebug(3)) {
    Log::Debug() << "Base::IntegCentralToMirrorInner() nothing new on central since " << pulled << std::endl;
  }

  UpdateCentralClient(stream, true);
  if (throwIfNothingToDo && r1.empty() && r2.empty()) Err::Throw(MsgDm::ExINTEGED, stream);
  return Joined(r1, r2);
}

void Base::ThrowIfCentralHides(const std::string& stream, const std::string& branch, const VDict& rows) {
  std::vector<std::string> gone;
  for (const API::PDict& d : rows)
    if (d.Get("action") == "delete") gone.push_back(d.Get("depotFile"));
  if (gone.empty()) return;
  // A listing leaves out what central's protections keep from the central
  // user, so the copy would delete it; asked by name, central refuses it,
  // or lists it live but refuses its content, while a file it deleted
  // still answers with its deleted head.
  const API::MapApiPtr view = API::CreateMapApiFromView(LocalSpec("branch", branch));
  if (!view) return;
  std::vector<std::string> central;
  for (const std::string& file : gone) {
    const std::string to = CentralFileOfMirror(view, file);
    if (!to.empty()) central.push_back(to);
  }
  if (central.empty()) return;
  const std::string port = CentralPortOfStream(stream);
  Conn::PConnection conn = CentralAsServiceUser(port)->Conn();
  Conn::SeverityGuard fatalOnly(conn, 4, true);
  conn->Run(1, "files", central);
  VDict refused = API::Util::WithAnyCode({MsgDm::ExPROTNAME, MsgDm::ExPROTNAME2}, conn->Dicts());
  std::vector<std::string> live;
  for (const API::PDict& d : conn->AllTagged())
    if (!API::StrOps::EndsWith(d.Get("action"), "delete")) live.push_back(d.Get("depotFile"));
  if (!live.empty()) {
    // Only the refusals are kept: the content central does send is not.
    conn->RunEach(Conn::KeepNone, 1, "print -q", live);
    const VDict unread = API::Util::AtLeastSeverity(E_WARN, conn->Dicts());
    refused.insert(refused.end(), unread.begin(), unread.end());
  }
  if (refused.empty()) return;
  if (Log::IsDebug(3)) Log::Debug() << "Base::ThrowIfCentralHides() " << refused.size() << " refused" << std::endl;
  broker->RelayResults(VDict(refused.begin(), refused.begin() + std::min(refused.size(), kRefusalsShown)));
  Err::Throw(MsgBroker::CentralHidesMirrorFiles, port, ServiceUser(), std::to_string(refused.size()), stream);
}

std::string Base::MirrorFileOfCentral(const API::MapApiPtr& branch, const std::string& remoteDepot,
                                      const std::string& centralFile) {
  if (centralFile.compare(0, 2, "//") != 0) return std::string();
  return API::MapTranslate(branch, API::PathOps::MakeDepotPath(remoteDepot, centralFile.substr(2)));
}

std::string Base::CentralFileOfMirror(const API::MapApiPtr& branch, const std::string& mirrorFile) {
  StrBuf to;
  if (!branch->Translate(StrRef(mirrorFile.c_str()), to, MapDirRightToLeft)) return std::string();
  return API::PathOps::DropFirstComponent(to.Text());
}

VDict Base::IntegCentralToMirrorX(const std::string& stream, const std::string& branch,
                                  const std::string& syncBase, bool canReportInfo, bool centralChanged,
                                  bool* setAside, const std::vector<std::string>* only) {
  if (Log::IsDebug(2))
    Log::Debug() << "Base::IntegCentralToMirrorX() branch=" << branch << " syncBase=" << syncBase
                 << " canReportInfo=" << (canReportInfo ? 1 : 0) << " files="
                 << (only ? std::to_string(only->size()) : std::string("all")) << std::endl;
  if (only && only->empty()) return VDict();
  // A record this process did not leave was left by a pass cut short.
  if (PassCutShort()) DropCutCopies();
  ServiceClientLock lock(broker->SandboxRoot());
  Sand::WorkNote note(broker->SandboxRoot(), Const::Note::Pull, Const::ServiceUser, Const::ServiceClient);
  Conn::PConnection conn = ServiceConn();
  const std::string wild = API::PathOps::Wildcard(syncBase);
  // The have list is cleared for the files the pass looks at after it.
  const std::vector<std::string> looked = only ? *only : std::vector<std::string>{wild};
  std::vector<std::string> cleared;
  for (const std::string& path : looked) cleared.push_back(path + "#none");
  RevertKeepFiles(conn);
  SwitchClientToStream(Const::ServiceClient, syncBase);

  const bool populate = UsePopulate();
  int change = 0;
  // Only a change that the pass made is thrown away; fatal results alone
  // stop the clean-up.
  Sand::WorkFields record = ServiceRecord(Const::Note::Pull);
  auto discard = [&] {
    if (change <= 0 && record.Has(Const::Record::Making)) {
      // A populate's own change: in, or left empty by a failure the
      // local server said; one left by a local server gone is the next
      // settle's.
      try {
        if (conn->Client().Dropped()) return;
        Conn::SeverityGuard fatalOnly(conn, 4, true);
        DropEmptyServiceChangesSince(record.Get(Const::Record::Making));
        note.Remove();
      } catch (...) {
      }
      return;
    }
    if (change <= 0) return;
    Conn::SeverityGuard fatalOnly(conn, 4, true);
    RevertAndDeleteChange(LocalChanges(), change, {wild});
    // Only once the change is gone: one left (a local server gone
    // meanwhile) keeps the record for the next settle.
    try {
      LocalChanges()->ClearCache();
      if (!conn->Client().Dropped() && !IsPendingChange(std::to_string(change))) note.Remove();
    } catch (...) {
    }
    change = 0;
  };
  // A record there now is one the pass's settle above could not take (its
  // lock held elsewhere then): kept, never written over.
  const auto beginRecord = [&] {
    if (!note.Lock(true)) Err::Throw(MsgBroker::SandboxDirReadOnly, broker->SandboxRoot(), strerror(errno));
    if (note.Exists()) {
      // Nothing of this pass's is made yet: its clean-up leaves it too.
      record.Remove(Const::Record::Making);
      Err::Throw(MsgBroker::RecordLeft, note.Path(), "pull", Const::ServiceClient);
    }
    if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, broker->SandboxRoot(), strerror(errno));
  };
  const bool unicodeServer = broker->IsSandboxUnicode();
  VDict rows;
  VDict twinsShown;  // the case twins this pass named
  try {
    // A copy with -v opens a file alike whether the client has it at the
    // head or not at all (the same action, the head as its revision), so
    // no pass sets the have list first; the submit puts the files it opens
    // for edit on it, and they are cleared from it below. The whole pass
    // still clears rows a pass cut short left (a revision behind the head
    // would have the copy deliver content), which reads the have rows
    // alone, not the files.
    if (!only) conn->RunEach(Conn::KeepNone, 1, "sync -k //...#none");

    // The preview also spares a pass with nothing new the change it would
    // make, copy into and throw away; when central is known to have
    // changed, the copy's own rows are counted instead. A populate counts
    // the rows of its own preview, which it reads anyway.
    const bool tellCount = canReportInfo && !IsTagged();
    auto reportCount = [&](size_t count) {
      if (count > 0 && tellCount)
        broker->Report(MsgBroker::CopyingFiles, std::to_string(count),
                       SourceDepotWord(LocalSpec("branch", branch)), syncBase);
    };
    const bool preview = !populate && !centralChanged;
    bool nothingNew = false;
    if (preview) {
      size_t count = 0;
      conn->RunEach(Conn::CountFiles(count), 1, "copy -n -b", branch);
      nothingNew = count == 0;
    }
    // Named files are copied one at a time, and a case twin of one already
    // opened fails the whole copy: twins are set aside before it.
    std::vector<std::string> named;
    if (only) {
      VDict wanted;
      for (const std::string& path : *only) {
        API::PDict row(API::PDict::NewDict);
        row.Set("depotFile", path);
        wanted.push_back(row);
      }
      MarkCaseConflicts(wanted);
      const VDict twins = API::Util::MoveIf(wanted, HasDuplicate);
      if (canReportInfo) ReportDepotFiles(MsgBroker::SkippedCaseConflict, CentralNamesOf(LocalSpec("branch", branch), twins));
      if (setAside && !twins.empty()) *setAside = true;
      named = API::Util::ValuesOf(wanted, "depotFile");
      // The preview's word stands: names already in the mirror are no news.
      if (named.empty()) nothingNew = true;
    }
    const std::string desc = API::StrOps::Replace(Const::ChangeDesc::CentralToMirror, "%stream%", stream);

    if (populate) {
      conn->RunEach(Conn::KeepFields(rows, {"depotFile", "type", "headType"}), 1, "populate -on -b", branch);
      const size_t found = rows.size();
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
      if (setAside && rows.size() != found) *setAside = true;
      reportCount(static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const API::PDict& d) {
        return !d.Get("depotFile").empty();
      })));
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
        // The populate makes its own change, which a local server's process
        // killed in it can leave pending, nothing open in it: the record
        // names the newest change before it for the settle.
        record.Set(Const::Record::Making, GetCounter("change"));
        beginRecord();
        // The callers look files up by name only.
        conn->RunEach(Conn::KeepFields(rows, {"depotFile"}), 1, "populate -o -d", desc, "-b", branch);
      }
    } else if (!nothingNew) {
      // From before the change is made until it is in or gone: a broker
      // killed meanwhile leaves the change, which the record names.
      record.Set(Const::Record::Making, GetCounter("change"));
      beginRecord();
      change = conn->NewChange(desc, true);
      record.Remove(Const::Record::Making);
      record.Set(Const::Record::Local, std::to_string(change));
      if (!note.Save(record)) Err::Throw(MsgBroker::SandboxDirReadOnly, broker->SandboxRoot(), strerror(errno));
      conn->Run(1, "copy -v -c", change, "-b", branch, named);
      rows = conn->AllTagged();
      // A named file the copy did not find is not copied: the mark stays
      // before it, and the next pull looks at every file.
      if (only && setAside && API::Util::FindByAnyCode({MsgDm::ExFILE}, conn->Dicts())) *setAside = true;
      ThrowIfCentralHides(stream, branch, rows);
      const size_t found = rows.size();
      MarkCaseConflicts(rows);
      const VDict caseRows = API::Util::MoveIf(rows, HasDuplicate);
      SetAsideFiles(caseRows, false, MsgBroker::SkippedCaseConflict, conn, change);
      VDict twinNames;
      const VDict heldTwins = MoveTwinsOfHeld(rows, LocalSpec("branch", branch), twinNames);
      SetAsideFiles(heldTwins, false, MsgBroker::SkippedCaseConflict, conn, change);
      if (canReportInfo) ReportDepotFiles(MsgBroker::SkippedCaseConflict, CentralNames(Joined(caseRows, heldTwins)));
      twinsShown = Joined(caseRows, twinNames);
      conn->Run(1, "opened -c", change);
      API::Util::MergeByDepotFile(rows, conn->AllTagged());
      MarkBadFileTypes(rows);
      SetAsideFiles(API::Util::MoveIf(rows, HasBadFileType), canReportInfo, MsgBroker::SkippedAppleFile,
                    conn, change);
      if (!unicodeServer)
        SetAsideFiles(API::Util::MoveIf(rows, IsUnicodeFile), canReportInfo,
                      MsgBroker::SkippedUnicodeFile, conn, change);
      if (setAside && rows.size() != found) *setAside = true;
      // What is copied: the files set aside are not.
      reportCount(rows.size());
    }
    // A twin of a file the mirror holds is in no copy's rows: a pass over
    // the whole mirror asks central for it, names it, and has the next
    // pull look again, so that it is named at every pull while central
    // holds it.
    if (!only && !populate && IsCheckingCaseConflicts()) {
      const VDict held =
          TwinsOfHeldOnCentral(LocalSpec("branch", branch), RemoteDepotOfMirror(stream), wild, conn,
                               CentralAsServiceUser(CentralPortOfStream(stream))->Conn(), twinsShown);
      if (canReportInfo) ReportDepotFiles(MsgBroker::SkippedCaseConflict, held);
      if (setAside && !held.empty()) *setAside = true;
    }

    if (rows.empty()) {
      if (Log::IsDebug(3)) Log::Debug() << "Base::IntegCentralToMirrorX() nothing to integ." << std::endl;
      discard();
      // Nothing was submitted, so nothing was put on the have list.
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
  if (populate) {
    discard();
    return rows;
  }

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
  conn->RunEach(Conn::KeepNone, 1, "sync -k", cleared);
  note.Remove();
  // The service client stays on the stream: every later use of it moves it
  // where it needs it first, and the next pass here finds it in place.
  return rows;
}

}  // namespace Cmd
