// Cmd::Submit: the broker's "submit" and the local server's change-content
// and change-commit callbacks of that submit. The user's submit is
// forwarded unchanged; when it goes into a mirror stream, the content
// callback (another broker process) checks that every file came from the
// mirror's child, copies the change to the central server and leaves a
// note in the submit's record, which the commit callback completes. Once the
// forwarded submit has returned, the user's process reads the note and
// sweeps (records the central change, pulls the mirror, merges it down,
// puts the client back) or cleans up the refused mirror change. One
// command, one thread; the processes of one submit share only the record.

#ifndef QX_SANDBOX_CMD_SUBMIT_H
#define QX_SANDBOX_CMD_SUBMIT_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/stringtable.h"
#include "sandbox/submitfiles.h"
#include "sandbox/viewmap.h"
#include "sandbox/worknote.h"

namespace Cmd {

struct SubmitArgs {
  std::vector<std::string> all;
  std::string change;
  std::string description;
  std::string submitOption;
  bool i = false;
  bool r = false;
  bool s = false;
  bool t = false;
  std::vector<std::string> files;
};

// Throws the submit usage message for options outside "ic:d:f:rts".
SubmitArgs ParseSubmitArgs(const std::vector<std::string>& args);

// What the user's submit has to do once the local submit has returned.
struct SubmitNote {
  static const char* const NoAction;  // "none"
  static const char* const NoChange;  // "-"
  static const char* const Cleanup;   // "cleanup"
  // A cleanup once the copy has sent its central submit.
  static const char* const Submitting;  // "cleanup+submitted"
  // The central word of a copy about to make its central change: one may
  // be made whose number no reply told.
  static const char* const UnknownChange;  // "?"

  SubmitNote();
  SubmitNote(const std::string& action, const std::string& mirr, const std::string& cent)
      : action(action), mirr(mirr), cent(cent) {}

  // An empty word counts as its default.
  bool IsNoneAction() const { return action.empty() || action == NoAction; }
  bool IsNoMirror() const { return mirr.empty() || mirr == NoChange; }
  bool IsNoCentral() const { return cent.empty() || cent == NoChange || IsUnknownCentral(); }
  bool IsUnknownCentral() const { return cent == UnknownChange; }
  bool IsDefault() const { return IsNoneAction() && IsNoMirror() && IsNoCentral(); }

  // "action mirr cent", empty words written as their defaults.
  std::string Stored() const;
  // Fewer than three words give the default note.
  static SubmitNote Parse(const std::string& value);

  std::string action;
  std::string mirr;
  std::string cent;
};

std::ostream& operator<<(std::ostream& out, const SubmitNote& note);

// What the central server is told to do with one file.
enum ActionType {
  ActionAdd = 0,
  ActionDelete = 1,
  ActionEdit = 2,
  ActionIgnore = 3,
  ActionMove = 4,
  ActionMoveDelete = 6,
  ActionMoveAdd = 7,
  ActionBranch = 8,
  ActionIntegrate = 9,
  ActionNone = 10
};

class ActionStringTable : public API::StringTableT<ActionType> {
 public:
  void init() override;
};

// The folded action of an open-action word; ActionNone for an unknown one.
ActionType ActionFromWord(const std::string& word);
std::string ActionToWord(ActionType action);

struct FileAction {
  int action = ActionNone;
  std::string type;
  std::string source;
  std::string target;
};

// The files of a change by action and then by file type (in byte order),
// each a list of (source, target) in the order they were put.
class ActionMap {
 public:
  typedef std::vector<std::pair<std::string, std::string>> PairList;
  typedef std::map<std::string, PairList> TypeMap;
  static const int ActionCount = 5;

  void Put(int action, const std::string& type, const std::string& source, const std::string& target);
  PairList Pairs(int action, const std::string& type) const;
  const TypeMap& OfAction(int action) const { return maps[action]; }
  void SetUncopyable() { uncopyable = 1; }
  bool HasUncopyable() const { return uncopyable != 0; }
  bool IsEmpty() const;

 private:
  TypeMap maps[ActionCount];
  int uncopyable = 0;
};

// Mirror-stream paths to central depot paths through the view of the
// mirror's branch.
class Mapper {
 public:
  // Reads the branch's view.
  Mapper(Base& command, const std::string& mirror, const Conn::PConnection& central);

  std::string Map(const std::string& path, MapDir direction) const;
  std::string MapToCentral(const std::string& path) const;
  const std::string& Mirror() const { return mirror; }
  static std::vector<std::string> MapAll(Base& command, const Conn::PConnection& central,
                                         const std::string& mirror,
                                         const std::vector<std::string>& paths);

 private:
  API::MapApiPtr view;
  Conn::PConnection central;
  Base* command;
  std::string mirror;
};

// What a revision holds as far as a copy between the two servers goes.
struct RevisionState {
  bool deleted = false;
  std::string type;
  std::string digest;
  bool operator==(const RevisionState& o) const {
    return deleted == o.deleted && type == o.type && digest == o.digest;
  }
};
// The files of a tagged "describe -s" of a submitted change as rows of
// depotFile, headAction, headType and digest.
VDict DescribedFiles(const API::PDict& described);
// The state of each file of such rows (or of fstat -Ol's), by the path
// path(depotFile) gives; false when a path is empty (a file it cannot
// place).
bool RevisionStates(const VDict& rows, const std::function<std::string(const std::string&)>& path,
                    std::map<std::string, RevisionState>* out);
// The pull's mark moved from pulled to now by the central change cent
// alone: before (the mark as it was before the newest change) is pulled,
// and the newest change is cent.
bool MarkMovedOnlyBy(const std::string& pulled, const std::string& before, const std::string& now,
                     const std::string& cent);

class Submit : public Base {
 public:
  static void Handle(Sand::Broker& broker);

  explicit Submit(Sand::Broker* broker);
  // Another command's submit copy: its connections and caches, no
  // arguments, nothing logged.
  explicit Submit(const Base& base);

  void Dispatch();
  void RunSubmit();
  void RunTriggerChangeContent();
  void RunTriggerChangeCommit();

  SubmitArgs& Args() { return args; }
  std::string ChangeArg() const { return args.change; }

  // The submit's record in the sandbox root, which the content and commit
  // callbacks and the user's submit tell each other through.
  std::string SubmitNotePath() const;
  // *set, when given, tells whether the record is there at all. An older
  // broker's note, kept in a counter of the local server, is read into the
  // record once and the counter deleted.
  SubmitNote ReadSubmitNote(bool* set = nullptr);
  // The record written whole with the note; throws when it cannot be.
  void WriteSubmitNote(const SubmitNote& note);
  void DeleteSubmitNote();
  // Throws RecordNotTrue, before anything is asked of central or
  // changed, when the record (its fields as read) holds what no submit
  // writes: a note no submit keeps, a stream that is not there or a
  // mirror that is none of a remote depot of the sandbox, a
  // `local` of another workspace or past the change counter, a `sweep`
  // other than its `local`, an answer no settle writes.
  void JudgeRecord(const Sand::WorkFields& record);

  // The opened files of the change (all of "//..." without arguments) that
  // carry an action.
  static VDict FstatChange(const Conn::PConnection& conn, const std::string& change,
                           const std::vector<std::string>& files);

  // Facts about args.change, each read once.
  API::PDict ChangeSpec();
  bool IsSubmittedChange();
  VDict ChangeFiles();
  std::string ToStream();
  std::string FromStream();
  API::PDict ToStreamSpec();
  bool IsSubmitToMirror();
  bool IsFromChildToParent();
  void ClearCaches();

  // File actions.
  FileAction ClassifyFile(const API::PDict& record);
  ActionMap BuildActionMap(const VDict& records);
  ActionMap ChangeActionMap() { return BuildActionMap(ChangeFiles()); }
  static void MarkUncopyable(API::PDict record, const std::string& reason);
  static bool HasUncopyableMark(const API::PDict& record);

  // The copy to the central server.
  int CopyToCentral(const ActionMap& map);
  int CopyToCentral(const ActionMap& map, const std::string& mirror);
  VDict CopyActionsToCentral(const ActionMap& map, const std::string& mirror,
                             const Conn::PConnection& central, const std::string& change);
  static void BackOutCopyToCentral(const std::string& change, const Conn::PConnection& central);
  // Puts each edited, deleted or moved file on the central client's have
  // list: for a submit at the central revision its mirror file was last
  // pulled from, so that the central server refuses a file changed since.
  void KeepCopiedFilesOnClient(const Mapper& mapper, const ActionMap& map, const Conn::PConnection& central);
  // The central change every file of the mirror stands at, from the mark
  // check held just before: empty when the mark is not the central state.
  std::string MirrorInStepAt(const std::string& mirror);
  // Reverts (keeping the workspace) and deletes the pending changes of the
  // central client that hold no shelved files and are no twin of a mirror
  // shelf: copies that never ended. Only while no other copy may run.
  static void DropLeftoverCopies(const Conn::PConnection& central, const std::string& client);
  static bool IsSuccessfulSubmit(const VDict& output);
  const VDict& CentralSubmitResults() const { return centralSubmitResults; }

  void VerifyLocalIsClean();
  Conn::PConnection CentralConnOfStream(const std::string& mirror);

  void PostSubmitSweep(const std::string& mirr, const std::string& cent);
  // The central server holds the copy cent of the mirror change mirr,
  // which the local server did not commit: that change goes, the mirror
  // is pulled and merged down, the client put back, and the user told.
  void FinishTakenCopy(const std::string& mirror, const std::string& mirr, const std::string& cent);
  // When the only central change since the mirror's last whole pull is
  // cent, holding what the mirror change (the command's change) holds,
  // records the mark past it: the sweep's pull then compares no file.
  void AdvancePulledMarkPast(const std::string& mirror, const std::string& cent);
  void PostSubmitCleanup(const std::string& mirr);
  void PostSubmitPull(const std::string& mirr);
  void RecordCentralChange(const std::string& mirr, const std::string& cent);
  void RevertMirror(const std::string& mirror, const std::string& change);
  void IntegMirrorToLocal();
  // A merge into a child cut short (the sandbox killed in it) left its
  // change pending and its files in the service client's folder, where the
  // next merge could not write them: both go, as its record (at notePath)
  // names the change, marked and told as a pass's copy change is
  // (Base::TakeBackCutChanges); throws when the change stays. Under the
  // service client's lock; the record is the caller's to remove.
  void TakeBackCutMerge(const Sand::WorkFields& record, const std::string& notePath);
  // The same before a merge into a child: the older mark made a record,
  // the merge taken back and the record removed.
  void DropCutMerges();

  // A note left by a submit that was interrupted: finishes it or cleans
  // up, and tells the user which (before, with removes, the record goes);
  // false when there is nothing to do. What central holds is recorded in
  // the record before anything is changed.
  bool RecoverInterrupted(const SubmitNote& note, bool removes);
  // The record of another command left in the root that this workspace's
  // settle of its submit would meet on its way (the service client's
  // pull or merge into a child, or, while the workspace is not on local,
  // its switch); "" when none. One whose command still runs (the service
  // client's lock held elsewhere) is waited for there, and not named.
  std::string RecordInTheWay(const std::string& local);
  void NoteAnswer(const std::string& answer);
  // The submitted central change of the copy that opened central change
  // cent for the mirror change, or empty when none was submitted.
  std::string SubmittedCopyOf(const std::string& mirror, const std::string& cent);
  // The submitted central change of that copy; when none was submitted,
  // central change cent is taken back if it is still pending (empty or
  // not) and the result is empty. Throws when the central server cannot
  // tell or the change stays.
  std::string SettleCentralCopy(const std::string& mirror, const std::string& cent);
  // SubmittedCopyOf, once central change cent (or what it became) is found
  // to be a copy of the sandbox's, made in the mirror's central client
  // (conn, client); throws RecordNotTrue when it is not. A change gone is
  // no answer: the caller's checks tell it.
  std::string CheckedCentralCopy(const std::string& mirror, const std::string& cent, const Conn::PConnection& conn,
                                 const std::string& client);
  // Central changes a refused copy left, recorded in the sandbox's root:
  // each is settled, and a submitted one pulled into its mirror; what the
  // central server cannot settle yet stays recorded.
  // local: the stream the change came from, merged down into once central
  // turns out to hold it.
  void RememberLeftCentral(const std::string& mirror, const std::string& cent, const std::string& local);
  // An older broker's sandbox-wide file read once into a record of the
  // service client's, the file then gone.
  void FoldOlderLeftCentral();
  // The rows of the record at path, each checked and, once settled, taken
  // from the record and told; the rows that stay.
  std::vector<Sand::LeftCentralRow> SettleLeftCentral(const std::string& path);
  // One row's check: false when it stays for the next contact. Told
  // apart, once the record no longer holds it.
  bool SettleLeftRow(const Sand::LeftCentralRow& row);
  void TellLeftRow(const Sand::LeftCentralRow& row);
  std::string settledCopy;
  // The leftover copies of the mirror's central client taken back, unless
  // a submit other than the one holding the lock except runs (false then).
  bool DropLeftoversOf(const std::string& mirror, const std::string& except);
  // The settle of this workspace's submit record, left by a submit cut
  // short: finished or cleaned up as its note says, and what copies of cut
  // submits left on central taken back; false while a submit of the
  // workspace runs (the record is its own). Throws when it stays.
  bool SettleRecord();
  // The settle of this workspace's shelve record: the twins cut shelves
  // left in every mirror's central client taken back; false while a
  // shelve or submit of the workspace runs.
  bool SettleShelveRecord();
  // The mirror streams of the sandbox.
  std::vector<std::string> MirrorStreams();

 private:
  // The mirror's central server as the service user in its central client
  // (named client), throwing at failures: where a copy opens its change.
  Conn::PConnection CentralCopyConn(const std::string& mirror, const std::string& client);
  static bool CentralChangePending(const Conn::PConnection& central, const std::string& cent);
  // The local server shows the change's files as pending revisions only
  // while its submit is between transfer and commit.
  bool IsBeingSubmitted();
  bool IsOwnChange();
  // The rows of a submitted args.change's describe, read once.
  VDict SubmittedChangeFiles();

  SubmitArgs args;
  API::PDict changeSpec;
  bool changeSpecKnown = false;
  VDict fileRecords;
  VDict describedFiles;
  bool describedKnown = false;
  std::string fromStream;
  std::string toStream;
  API::PDict toStreamSpec;
  bool toStreamSpecKnown = false;
  Conn::PConnection service;
  Conn::PConnection central;
  VDict centralSubmitResults;
  // The copy is a submit's (not a shelve's), and the central server
  // refused it as out of date.
  bool copyForSubmit = false;
  bool centralAhead = false;
};

// The file under root that one user's submits through one client lock.
using Sand::SubmitLockPath;

// That file locked while the object lives; refused at once with running
// (its arguments the user and client) while another process holds it. It
// is the lock of the workspace's submit record (Sand::WorkNote), and the
// locks of one process nest: the settle holds a workspace's while it
// settles that workspace's record, and what it runs may take it again.
class SubmitLock {
 public:
  SubmitLock(const std::string& root, const std::string& user, const std::string& client,
             const ErrorId& running);
  ~SubmitLock();
  SubmitLock(const SubmitLock&) = delete;
  SubmitLock& operator=(const SubmitLock&) = delete;

 private:
  std::unique_ptr<Sand::WorkNote> note;
};

}  // namespace Cmd

// The user's submit goes on the connection its credentials were checked on
// (a trigger callback shows the trigger secret instead).
template <>
struct Sand::ForwardsAfterCheck<Cmd::Submit> {
  static bool For(Sand::Broker& broker) { return broker.CommandVerb() == API::VerbSubmit; }
};

template <>
struct Sand::ReadsAsService<Cmd::Submit> {
  static constexpr bool value = true;
};

#endif
