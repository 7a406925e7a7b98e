// Cmd::Base: what every command the broker runs itself is built on. It
// holds who asked for what (workspace, user, working directory, command and
// verb), refuses a client whose unicode mode differs from the local
// server's, opens on first use its two connections to the local server
// ("sand_u" as the client's user, "sand_p" as the service user, whose
// workspace it creates when missing), forwards the command unchanged when
// the command leaves it to the local server, and reads counters, specs
// (through a cache of the local server's specs) and the configured central
// service user, and keeps a connection and spec cache per central server
// and user, with the checks and records central work needs. Borrows the
// broker; a copy shares the connections and caches. One command, one
// thread.

#ifndef QX_SANDBOX_CMD_BASE_H
#define QX_SANDBOX_CMD_BASE_H

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "sandbox/broker/broker.h"
#include "sandbox/cmd/integtypes.h"
#include "sandbox/conn/connection.h"
#include "sandbox/conn/specs.h"
#include "sandbox/pdict.h"
#include "sandbox/viewmap.h"
#include "sandbox/worknote.h"

namespace Cmd {

// Thrown by the settle of a record that is not true of what is there (a
// change it names that its command did not make, a workspace in no state
// its command could leave): nothing is touched, and the record is kept
// and named with what is wrong, the message's one argument.
struct RecordNotTrue {
  const ErrorId* damage;
  std::string arg;
};

// The process-wide character sets for a scope, no connection touched.
class CharsetGuard {
 public:
  CharsetGuard(const void* owner, const std::string& charset, const std::string& commandCharset,
               bool enabled);
  ~CharsetGuard();
  CharsetGuard(const CharsetGuard&) = delete;
  CharsetGuard& operator=(const CharsetGuard&) = delete;

  int SavedCharset() const { return savedCharset; }
  int SavedCommandCharset() const { return savedCommandCharset; }

 private:
  int savedCharset;
  int savedCommandCharset;
  bool enabled;
};

// The pull's mark of a mirror ("PulledCentral"): the central address, the
// newest submitted central change under the mirror's paths with its time,
// and a digest of the branches' views, as one text.
struct PullMark {
  std::string address;
  std::string change;
  std::string time;
  std::string digest;
  std::string Text() const { return address + " " + change + "@" + time + " " + digest; }
  // False for a text not of that form.
  static bool Parse(const std::string& text, PullMark& out);
};

class Base {
 public:
  static const int MaxClientNameLength = 1024;

  // checkUnicode is false only for help and info.
  Base(Sand::Broker* broker, bool checkUnicode);
  ~Base();
  Base(const Base&) = default;
  Base& operator=(const Base&) = default;

  Sand::Broker* Broker() const { return broker; }
  API::Verb Verb() const { return verb; }
  const std::string& CommandName() const { return commandName; }
  const std::string& UserName() const { return userName; }
  const std::string& ClientName() const { return clientName; }
  const std::string& Cwd() const { return cwd; }
  bool IsTagged() const { return broker->IsClientTagged(); }
  const Log::PAuditLog& AuditLog() const { return broker->AuditLog(); }
  void SetUsePopulate(bool on) { usePopulate = on; }
  bool UsePopulate() const { return usePopulate; }

  Conn::PConnection UserConn();
  // The user's connection for a command that sends no file: it has no
  // root, so it sends none, and needs no read of the client's Root first.
  Conn::PConnection UserConnNoSends();
  Conn::PConnection ServiceConn();
  // A further "sand_p" on every call.
  Conn::PConnection OpenServiceConn();

  void LetSandboxHandleIt(bool release);
  // The service connection (and client), then the forward.
  void PassThrough();
  void ThrowOnFailures();

  std::string GetCounter(const std::string& name);
  void SetCounter(const std::string& name, const std::string& value);
  void DeleteCounter(const std::string& name);
  // any#serviceUser, read once per command.
  std::string ServiceUser();
  // Writes any#serviceUser, which ServiceUser then gives.
  void SetServiceUser(const std::string& user);

  // The local server's specs: branch, client, depot and stream specs are
  // kept once read, labels and users by existence, changes not at all.
  Conn::PSpecs LocalSpecs();
  Conn::PSpecListAccess LocalBranches() { return LocalSpecs()->Branches(); }
  Conn::PSpecListAccess LocalChanges() { return LocalSpecs()->Changes(); }
  Conn::PSpecListAccess LocalClients() { return LocalSpecs()->Clients(); }
  Conn::PSpecListAccess LocalDepots() { return LocalSpecs()->Depots(); }
  Conn::PSpecListAccess LocalLabels() { return LocalSpecs()->Labels(); }
  Conn::PSpecListAccess LocalStreams() { return LocalSpecs()->Streams(); }
  Conn::PSpecListAccess LocalUsers() { return LocalSpecs()->Users(); }
  API::PDict LocalSpec(const std::string& type, const std::string& id);
  bool LocalSpecExists(const std::string& type, const std::string& id);
  API::PDict LocalSpecIfExists(const std::string& type, const std::string& id);
  bool LocalBranchExists(const std::string& id) { return LocalSpecExists("branch", id); }
  bool LocalDepotExists(const std::string& id) { return LocalSpecExists("depot", id); }
  bool LocalStreamExists(const std::string& id) { return LocalSpecExists("stream", id); }
  API::PDict LocalStreamSpec(const std::string& stream) { return LocalSpecIfExists("stream", stream); }
  std::string LocalDepotAddress(const std::string& depot);
  // "" for a stream without one, whose Parent is "none" or itself, or that
  // does not exist.
  std::string StreamParent(const std::string& stream);

  void WriteLocalStreamSpec(const std::string& stream);
  void DeleteLocalStream(const std::string& stream);
  void UseServiceConnFor(const Conn::PSpecListAccess& list);
  void SwitchClientToStream(const std::string& client, const std::string& stream);

  // The client as its user sees it, read anew each time.
  API::PDict CurrentClientSpec();
  std::string CurrentStreamName();
  std::string AtChange();
  std::string CurrentStreamAtChange();
  std::string ClientRoot();

  // 3 a local path, 2 a path in the client's syntax, 1 a depot path.
  int ClassifyPath(const std::string& arg) const;
  bool HasLocalOrClientPath(const std::vector<std::string>& args) const;

  // The user's sync; each sees its rows as they arrive (by default none
  // is kept). The records kept, warnings and errors among them.
  VDict SyncAsUser(const std::vector<std::string>& args,
                   const Conn::ClientUser::RowHandler& each = Conn::KeepNone);

  // The user's whole sync for a command that moved the workspace for its
  // own use: a file the workspace cannot take is named with a warning
  // (ReportNotWritten, each failure's text) and the command goes on; any
  // other failure throws as the sync's.
  void SyncForCommand();
  void ReportNotWritten(const VDict& failures);

  // One message per file record, its one argument the "depotFile".
  void ReportDepotFiles(const ErrorId& message, const VDict& files);

  // The auto-shelve change: a pending change of the client whose
  // description starts with the header of the position it left ("Shelved
  // files from stream //d/s@12.", or "... from client ws." off a stream),
  // then a blank line and the opened-files text.
  std::string AutoShelveDescription();
  // Null when the client is on no stream or has no such change.
  API::PDict FindAutoShelveChange();
  // The one of a position, wherever the client is now.
  API::PDict FindAutoShelveChange(const std::string& position);
  bool IsPendingChange(const std::string& change);
  // The auto-shelve header of position (or of the client, for none).
  std::string AutoShelveDescription(const std::string& position);
  // Whether the change a record names is the one its command made: a
  // change of the client whose description starts with the command's tag
  // (the tag, then its end or a line end; anything, with tagIsPrefix; no
  // tag, for a command whose change keeps the user's own description),
  // numbered past the newest
  // change before the command began (after, when the record kept it). Its
  // is pending; Gone is submitted, or no longer there and numbered no
  // further than the change counter; else it throws RecordNotTrue.
  enum class Made { Its, Gone };
  Made CommandChange(const std::string& change, const std::string& client, const std::string& tag,
                     const std::string& after, bool tagIsPrefix = false);
  // One write of the branch, the lines after its view.
  void AppendBranchMapping(const std::string& branch, const std::vector<std::string>& lines);

  // Moves the command's client to stream@change (the stream's head for an
  // empty change): the records of the move. SwitchCurrClientToStream also
  // syncs it, each seeing the sync's rows: the records of both, in order.
  VDict MoveCurrClientToStream(const std::string& stream, const std::string& change);
  VDict SwitchCurrClientToStream(const std::string& stream, const std::string& change,
                                 const Conn::ClientUser::RowHandler& each = Conn::KeepNone);
  bool CurrentStreamIsMirror();
  bool ClientHasAllWrite();
  bool ClientViewIsEmpty();
  VDict SyncAllAsUser() { return SyncAsUser({}); }
  // "//D/... //client/D/...", each side quoted when it holds a blank.
  static std::string AllDepotsViewLine(const std::string& client, const std::string& depot);
  // Every local depot in the server's order, no stream.
  void SwitchClientToAllDepots(const std::string& client);
  void AddDepotToSandboxClient(const std::string& depot);
  bool ClientMapsDepot(const std::string& client, const std::string& depot);
  void DetachClientFromStream(const std::vector<std::string>& clients);
  // Populates the stream from its parent through the service client, which
  // ends on all depots with an empty have list.
  void PopulateStream(const std::string& stream);
  // Fixes, opened files, shelved files, then the change; every step runs
  // whatever the one before it left, only a fatal result stops it. With
  // keepFiles the opened files are reverted leaving the client's files as
  // they are: a central client's root is the user's workspace, which only
  // the local server writes.
  static void DeletePendingChange(const Conn::PConnection& conn, const std::string& change,
                                  const std::string& option, bool keepFiles = false);
  // Puts the files of the auto-shelve change of the client's position back
  // into the changes they came from. Throws when files are open, unless
  // resuming what a cut left: then a file open in the shelf's change goes
  // back to its own, one open elsewhere is back already, and the shelf's
  // copy of a file goes over what the cut left in the workspace.
  void AutoUnshelve(bool relay, bool resume = false);
  // The same for the auto-shelve change given; false, with a warning, when
  // the shelf is kept as something did not come back. Resuming, every file
  // whose workspace copy is the depot's (or missing) is put back from the
  // shelf, one the user changed since is left (and the shelf kept), and
  // the shelf goes only once each file is back; putBack hears how many
  // files the shelf's copy was written to.
  bool RestoreAutoShelf(const API::PDict& shelf, bool relay, bool resume, int* putBack = nullptr);
  // Each shelved file of the change (its action into actions) with what
  // the workspace holds of it: a ShelfCopy of switching.cc.
  std::map<std::string, int> ShelfCopies(const std::string& change, std::map<std::string, std::string>* actions);
  // The files of the auto-shelve change not back in the workspace: open
  // in that change still, or shelved and not open elsewhere with the
  // shelved content; all hears how many files it holds.
  std::vector<std::string> FilesNotBack(const std::string& change, size_t* all);
  // "[change]" and the depot files of its records, one a line, changes in
  // byte order.
  static std::string OpenedFilesText(const std::unordered_map<std::string, VDict>& groups);
  static std::map<std::string, std::vector<std::string>> ParseOpenedFilesText(const std::string& text);
  // A switch from position from to position to, whose auto-shelve change
  // the note names (0: none being made, -1: being made), cut short: at
  // from, its work goes
  // back into its changes; at to, with finish, the switch is finished.
  // Only the shelf the switch made (numbered past after, when the record
  // kept that) is unshelved; a record not true of the workspace throws
  // RecordNotTrue. Before the work is put back, markPuttingBack (when
  // given) writes that into the record; puttingBack says an earlier settle
  // had, so a shelf found gone was put back by it, and told now.
  void SettleCutSwitch(const std::string& from, const std::string& to, int shelf, bool finish,
                       const std::string& after = std::string(), bool puttingBack = false,
                       const std::function<void()>& markPuttingBack = {});
  // The client written at the position ("stream" or "stream@change") with
  // its view built anew from the stream.
  void RebuildClientView(const std::string& position);
  // A copy of a local stream into its mirror cut short, as its record
  // tells: the workspace left on the mirror goes back to the source (what
  // the copy opened there with it), or is left and told when it had work
  // of its own there. The record (at notePath) is marked before the
  // workspace goes back, so that a settle cut after that still tells it.
  void SettleCutCopy(const Sand::WorkFields& record, const std::string& notePath);
  // The field of a copy's record its copy could not have written, or "".
  std::string UntrueCopyField(const Sand::WorkFields& record);
  // The record a copy's note of an older broker's shape tells.
  static Sand::WorkFields UpgradeCopyNote(const std::vector<std::string>& lines);
  // Whether an auto-shelve change holds a file, shelved or open.
  bool ShelfHoldsFiles(const std::string& change);
  // A command cut while it made a change of this workspace, whose record
  // names the newest change number before (before) but not the change:
  // the workspace's pending changes numbered past it that hold nothing,
  // open or shelved, and whose description starts with the command's tag,
  // are deleted. Nothing is put in such a change before its number is
  // recorded.
  void DropEmptyChangesSince(const std::string& before, const std::string& tag);
  // Switches the command's client to target (stream, "@" and a change
  // optionally) unless it is there: the change that switch shelved the
  // open files into, 0 when it shelved none.
  int EnsureCurrentStream(const std::string& target);

  // Before the client leaves a local stream: its opened files into one new
  // auto-shelve change, shelved, then reverted, added files removed from
  // the workspace. Files that could not be shelved stay open in it. made
  // hears -1 just before the new change is made, then its number. A
  // shelf of this position left by an earlier switch refuses it: the way
  // back would find only one of the two.
  void AutoShelveOpenedFiles(bool report, const std::function<void(int)>& made = nullptr);
  // Refuses while a shelf of the client's position is left from an earlier
  // switch; an empty one is deleted.
  void ThrowIfShelfLeft();
  // The results of the single-file shelves that went through; the depot
  // files that could not be transferred go to skipped.
  VDict ShelveFilesOneByOne(const Conn::PConnection& conn, int change,
                            std::vector<std::string>* skipped = nullptr);
  // Removes the workspace files of the rows opened for add.
  void RemoveRevertedAdds(const VDict& rows);

  // The broker's structure on the local server, written with its fixed
  // field values; each writer throws the first failure of its write.
  void CreateStreamMirror(const std::string& stream, const std::vector<std::string>& paths,
                          const std::vector<std::string>& ignored,
                          const std::vector<std::string>& remapped);
  // The spec of a mirror stream with its fixed fields; an empty list is
  // left out, or with blankEmpty written as one blank entry.
  API::PDict MirrorStreamSpec(const std::string& stream, const std::vector<std::string>& paths,
                              const std::vector<std::string>& ignored,
                              const std::vector<std::string>& remapped, bool blankEmpty);
  void CreateShareStreamMirror(const std::string& stream);
  void CreateDevelopmentStream(const std::string& stream, const std::string& parent,
                               const std::string& path);
  void CreateDepotImport(const std::string& depot);
  void CreateLocalDepot(const std::string& depot);
  // An empty view is written as one blank line.
  void WriteMirrorBranch(const std::string& branch, const std::vector<std::string>& view);
  void WriteMirrorBranchLine(const std::string& branch, const std::string& depotSide,
                             const std::string& mirrorSide);
  // The lines, and the local server's root relative to the client root
  // when it lies inside it: a workspace never holds the server's files.
  std::vector<std::string> AddRootIgnore(const std::vector<std::string>& lines);
  // And recognised again; "" or false when nothing is found.
  std::string MirrorStreamOfDomain(const std::string& domain);
  // The topmost ancestor (the stream itself without parent); the ancestors,
  // nearest first, are appended to the list.
  std::string RootStreamOf(const std::string& stream, std::vector<std::string>& ancestors);
  bool HasLiveFiles(const std::string& path, bool liveOnly);
  // Whether the central server has nothing to copy into the mirror.
  bool IsCentralToMirrorClean(const std::string& mirror);
  // The one user of the local server but the service user.
  std::string HumanUserName();

  // Case conflicts: paths that differ only in case from a name already in
  // the sandbox, or from another path of the same operation, at the file or
  // a directory level. Checked when exactly one of the two servers tells
  // case apart (or a counter forces it).
  bool IsCheckingCaseConflicts();
  // Marks the rows that collide ("CaseConflict" 1, "duplicate" the prefix
  // that collided): against the local server and the workspace's opened
  // files, or against the server of conn. How many rows collided.
  int MarkCaseConflicts(const VDict& rows);
  int MarkCaseConflicts(const VDict& rows, const Conn::PConnection& conn);
  static int MarkCaseConflictsX(const std::vector<std::string>& dirs, const VDict& known,
                                const VDict& rows, bool conflictsAreError);
  static std::vector<std::string> ParentDirs(const std::vector<std::string>& paths);
  // Deleted directories included.
  static std::vector<std::string> SubDirs(const std::vector<std::string>& dirs,
                                          const Conn::PConnection& conn);
  std::vector<std::string> ServiceSubDirs(const std::vector<std::string>& dirs) {
    return SubDirs(dirs, ServiceConn());
  }
  // One warning per marked row, then "Case conflicts - cannot continue.".
  void ThrowIfCaseConflicts(const VDict& rows);
  // Reports (when asked) and reverts the rows' files out of the change.
  void SetAsideFiles(const VDict& rows, bool report, const ErrorId& message,
                     const Conn::PConnection& conn, int change);

  // Central servers: one spec cache, on its own connection "cent", per
  // port and user, opened on first use and kept while the command lives.
  // An empty port (a stream that is no mirror here) throws, as does an
  // opening when the server cannot be reached; the next call tries again.
  Conn::PSpecs Central(const std::string& port, const std::string& user);
  Conn::PSpecs CentralAsServiceUser(const std::string& port);

  // Central's identity as the sandbox recorded it for a remote depot
  // (following its Address): its server id, the oldest of its first
  // changes and the newest change the sandbox took from it or sent there,
  // each change by number, time and a digest of who made it and why.
  // Checked once per command and address, for each remote depot there,
  // before anything is copied: another server there, or this one restored
  // to a state older than what the sandbox saw, is refused and named. A
  // depot with no record yet takes central as it is at that contact.
  void ThrowIfCentralNotItself(const std::string& port);
  // True when central answered the check whole.
  bool ThrowIfCentralNotItself(const std::string& depot, const std::string& port);
  // For an address no remote depot of the sandbox names yet (the remote
  // command's): an earlier record is not checked, and the depot's record
  // is made anew.
  void SkipCentralIdentityCheck(const std::string& port);
  // id: the server id central's info gave the caller, if it asked.
  void RecordCentralIdentity(const std::string& depot, const std::string& port, const std::string* id = nullptr);
  // The same central server (the changes of the depot's record there as
  // the sandbox saw them) answering with another server id: the record
  // takes it, which is said. False, and nothing written, otherwise.
  bool TakeNewCentralId(const std::string& depot, const std::string& port);
  // Whether the server at the address is the central server of the
  // depot's record (throws the refusal when it is another, and when
  // nothing answers there or the check is cut short); false when the depot
  // has no record or the server could not be asked.
  bool CentralAtIsTheDepots(const std::string& depot, const std::string& port);
  // The remote depots of the sandbox that name the address.
  std::vector<std::string> RemoteDepotsAt(const std::string& port);
  bool RemoteDepotAt(const std::string& port);
  // The newest central change the sandbox now holds through the depot
  // (pulled, or its own submit), once it holds it.
  void NoteCentralChangeSeen(const std::string& depot, const std::string& change);
  // Whether a shared error is one of the refusals above.
  static bool IsCentralIdentityRefusal(const PError& e);
  // Whether a failure, or a command's results, say a central server fell
  // silent past the broker's bound.
  static bool IsCentralSilence(const PError& e);
  static bool IsCentralSilence(const VDict& results);
  Conn::PConnection CentralConn(const std::string& port, const std::string& user);

  // The character sets of the process and of a central connection for a
  // scope; restored when it ends. A disabled guard touches nothing.
  class CentralCharsetGuard {
   public:
    CentralCharsetGuard(Base& command, const std::string& port, const std::string& user,
                        const std::string& charset, const std::string& commandCharset,
                        bool enabled);
    ~CentralCharsetGuard();
    CentralCharsetGuard(const CentralCharsetGuard&) = delete;
    CentralCharsetGuard& operator=(const CentralCharsetGuard&) = delete;

   private:
    Base& command;
    std::string port;
    std::string user;
    // Restores the process's sets, also when opening the connection throws.
    CharsetGuard process;
    bool enabled;
  };

  // Names derived from a mirror stream's path //depot/name: the domain
  // word depot_name (the name empty when a wildcard), the import branch
  // domain_import, and the mirror branch, "" until it exists locally.
  static std::string DomainName(const std::string& path);
  static std::string ImportBranchName(const std::string& path);
  std::string DomainBranchName(const std::string& path);
  // The host of the service connection's client.
  std::string ServiceHostName();
  // qxsandbox-USER-HOST made fit for a spec name.
  std::string DefaultClientName(const std::string& user);
  // Throws the history less its connection-failure messages, then the
  // message that the remote depot's central server is not accessible.
  [[noreturn]] void ThrowCentralNotAvailableRDepot(const std::string& remoteDepot,
                                                   const VDict& history);

  // The record of a mirror stream: "key:value" lines after "[qxsandbox]"
  // in the Description of its mirror branch. Fetching from a path without
  // a branch gives an empty record.
  API::PDict FetchExtraInfo(const std::string& path);
  void StoreExtraInfo(const std::string& path, const API::PDict& record);
  std::string FetchExtraInfoValue(const std::string& path, const std::string& key);
  void StoreExtraInfoValue(const std::string& path, const std::string& key, const std::string& value);
  std::string FetchRemoteDepotName(const std::string& path);
  std::string FetchCentralStreamName(const std::string& path);
  std::string FetchCentralClientName(const std::string& path);
  void StoreRemoteDepotName(const std::string& path, const std::string& value);
  void StoreCentralStreamName(const std::string& path, const std::string& value);
  void StoreCentralClientName(const std::string& path, const std::string& value);
  bool HasCentralStreamName(const std::string& path);
  // The recorded remote depot, else the depot of the first view line of
  // the mirror branch (or, without view, of the import branch); or "".
  std::string RemoteDepotOfMirror(const std::string& stream);

  // Checks before central work. They run as the configured central
  // service user and throw the central-not-available list; a stream or
  // remote depot without a central address passes unchecked.
  std::string CentralPortOfStream(const std::string& stream);
  // Opening the connection may throw its own error instead.
  void ThrowIfCentralUnreachable(const std::string& stream);
  void ThrowIfCentralNotLoggedIn(const std::string& remoteDepot);
  [[noreturn]] void ThrowCentralNotAvailable(const std::string& stream, const VDict& history);
  bool IsCentralDepotStreams(const StreamTypeInfo& info);
  // The default client name, numbered past the names the central server
  // already has, at most MaxClientNameLength long.
  std::string CalcNewCentralServerClientName(const std::string& port, const std::string& user);
  std::string CalcNewCentralClientName(const std::string& port);
  // Exact type words; throw "not found" or "type must be".
  void ThrowIfDepotNotOfType(const std::string& depot, const std::string& requiredType);
  void ThrowIfStreamNotOfType(const std::string& stream, const std::string& requiredType);

  // The client on the central server through which a mirror stream works:
  // owned by the central service user, with the sandbox workspace's Root,
  // Options and LineEnd, on the recorded central stream or else with the
  // mirror branch's view moved under the client. Its name is recorded in
  // the mirror's sandbox record; a refusal throws the list of why. Given
  // read, the client of the name as the caller has just read it (a null
  // spec: none there), it is not read again.
  void WriteCentralClient(const std::string& stream, const std::string& name, bool emptyView,
                          bool forceDescChange, const API::PDict* read = nullptr);
  void CreateCentralClient(const std::string& stream, bool emptyView);
  // Each central client made is noted before it is written. A noted
  // client that no stream records, and whose maker has ended or is this
  // process, is what a failed first mirror left: it is removed from its
  // central server. The note keeps what could not be removed: those whose
  // server could not be reached or refused are returned.
  struct LeftCentralClient {
    // Why it stays: central unreached (its connection failed or went
    // silent), it holds shelved changes, it holds opened files or pending
    // changes, or central refused for another cause (a right, say).
    enum Why { Unreached, Shelved, Opened, Refused, Anothers };
    Why why = Unreached;
    std::string address;
    std::string name;
    std::string detail;  // the change numbers that keep it, or central's words
  };
  std::vector<LeftCentralClient> RemoveLeftCentralClients();
  // Deletes a central client as its service user (with the flag, "-f" or
  // none); false with why it stays in left. What holds work (a shelf,
  // opened files, pending changes) is never forced away: a forced delete
  // refused for it is told so, never as a server out of reach.
  bool DeleteCentralClient(const std::string& address, const std::string& name, const std::string& flag,
                           LeftCentralClient* left);
  // Tells the user why a central client stays and, only where following
  // it loses nothing, how to remove it; stream is its mirror, or empty for
  // one a failed first mirror or probe made.
  void ReportLeftCentralClient(const LeftCentralClient& left, const std::string& stream);
  // The sandbox's own mark (the broker's), which each central client it
  // writes carries in its description and each record it writes carries;
  // and whether a central client carries another sandbox's (one that took
  // or rewrote the name).
  std::string SandboxMark();
  bool IsAnotherSandboxsClient(const API::PDict& central);
  // The note of one central client this process is about to make.
  void NoteCentralClientMade(const std::string& address, const std::string& name);
  // Makes sure the recorded client exists and has the workspace's Root and
  // Options; the central connection then works in it.
  void UpdateCentralClient(const std::string& stream, bool forceDesc);

  // Puts the command's client back on a stream (or stream@change) when the
  // scope ends, also by an exception, unless dismissed; an empty target
  // restores nothing. Borrows the command.
  class StreamRestorer {
   public:
    StreamRestorer(Base* command, const std::string& target);
    // Swallows what the switch back throws: it never replaces the failure
    // that ended the scope.
    ~StreamRestorer();
    StreamRestorer(const StreamRestorer&) = delete;
    StreamRestorer& operator=(const StreamRestorer&) = delete;

    void Dismiss() { target.clear(); }
    // At most once: the target is taken before the switch.
    void Restore();

   private:
    Base* command;
    std::string target;
  };

  // A mirror of a central stream made or brought up to date through the
  // central stream plan. A central server that cannot be reached leaves
  // the local specs as they are, without error.
  void CreateMirrorFromCentral(const std::string& remoteDepot, const std::string& centralStream,
                               const std::string& mirrorStream);
  void UpdateMirrorFromCentral(const std::string& mirrorStream);

  // Copies the central revisions a mirror stream lacks into it and into
  // its import stream through their branches, as the service user in the
  // service client, and submits them on the local server; the rows of what
  // was copied. canReportInfo lets messages reach the client and makes
  // central login failures throw instead of being returned.
  VDict IntegCentralToMirror(const std::string& stream, bool canReportInfo, bool throwIfNothingToDo);
  // Whether a pull's pass cut short left its record (or an older mark).
  bool PassCutShort() const;
  // The copy change of the service client that a pull's pass cut short
  // left pending, its files open in a mirror, as the pass's record names
  // it: taken back and told; throws when one stays. Under the service
  // client's lock; the record (at notePath) is the caller's to remove.
  // Each change is marked in the record before it is taken back, and
  // leaves it in the write that keeps what is said of it ("said"), which
  // the caller tells: one the mark names that is gone is told as taken back.
  void TakeBackCutCopies(const Sand::WorkFields& record, const std::string& notePath);
  // How a cut command of the service client's is taken back: the
  // description its change opens with (or is), what is said of a change
  // taken back and of one that stays, and its steps: once before the
  // first change goes, for each change, once after all are gone.
  struct ServiceTakeBack {
    std::string tag;
    bool tagOpens = false;
    const ErrorId* taken = nullptr;
    const ErrorId* notTaken = nullptr;
    std::function<void()> before;
    std::function<void(const std::string&)> takeBack;
    std::function<void()> after;
  };
  // Each change of the service client the record (at notePath) names that
  // its command made, taken back as how says: marked ("takingback") in the
  // record before, and dropped from it in the write that keeps what is
  // said of it; one the mark names that is gone is told as taken back.
  void TakeBackCutChanges(const Sand::WorkFields& record, const std::string& notePath, const ServiceTakeBack& how);
  // A command's own taking back of the service client's record in note
  // (its lock free), before it runs: a record that does not read whole is
  // refused (the settle names it); what takeBack says is told, or kept for
  // the next contact when no one hears, and the record goes once all is
  // taken back.
  void DropCutServiceWork(Sand::WorkNote& note, const std::string& kind, const std::string& label,
                          const std::function<void(const Sand::WorkFields&)>& takeBack);
  // The same before a pass or a pull's look at what is open: the older
  // mark made a record, the copy taken back and the record removed.
  void DropCutCopies();
  // The mark of an older broker's pass, which named no change.
  std::string PullMarkPath() const;
  // An older broker's mark of a service client's command of the kind
  // (a pass, a merge into a child), when there is one, made the note's
  // record once: the change it names is the one made after the mark.
  // False when the record could not be written (the mark then stays).
  bool RecordOlderServiceMark(Sand::WorkNote& note, const std::string& mark, const std::string& kind);
  // A change of the service client a command was making when cut, as its
  // record names the newest change number before it: one numbered past it
  // that holds nothing open is deleted.
  void DropEmptyServiceChangesSince(const std::string& before);
  // The record of a command of the service client (a pass, a merge into a
  // child): its fields so far.
  Sand::WorkFields ServiceRecord(const std::string& kind);
  VDict IntegCentralToMirrorQuietly(const std::string& stream) {
    return IntegCentralToMirror(stream, false, false);
  }
  VDict IntegCentralToMirrorInner(const std::string& stream, bool canReportInfo,
                                  bool throwIfNothingToDo);
  // Throws, after central's own refusals, when a copy through the branch
  // would delete files of the stream that central has but will not let
  // the central user read (rows: the copy's, with depotFile and action).
  void ThrowIfCentralHides(const std::string& stream, const std::string& branch, const VDict& rows);
  // A central file's path in the mirror a branch of the remote depot maps
  // it into, and a mirror file's path on central; "" where the branch does
  // not map it.
  static std::string MirrorFileOfCentral(const API::MapApiPtr& branch, const std::string& remoteDepot,
                                         const std::string& centralFile);
  static std::string CentralFileOfMirror(const API::MapApiPtr& branch, const std::string& mirrorFile);
  // One pass through one branch into the stream syncBase; centralChanged
  // (central has something new) spares it the preview, and setAside is set
  // when files were left out. With only, the pass looks at those target
  // files alone (none: it does nothing); without, at the whole target.
  VDict IntegCentralToMirrorX(const std::string& stream, const std::string& branch,
                              const std::string& syncBase, bool canReportInfo, bool centralChanged = false,
                              bool* setAside = nullptr, const std::vector<std::string>* only = nullptr);
  // The central state that a pull of the stream copies whole; empty when
  // it cannot be told. centralPaths gets the central paths it covers,
  // before the state before the newest change. With pulledHeld, pulled is
  // the mark recorded before: pulledHeld says whether central still holds
  // its change as it was (1 or 0), -1 when that was not read.
  std::string PulledCentralMark(const std::string& stream, const std::string& remoteDepot,
                                const std::string& branch, const std::string& importBranch,
                                std::vector<std::string>* centralPaths = nullptr,
                                std::string* before = nullptr, const std::string& pulled = std::string(),
                                int* pulledHeld = nullptr);
  // The central files under centralPaths changed since the state pulled
  // was marked, when the two marks tell it: both of the same server and
  // views, the pulled change still there as it was, and not too many
  // files. False when they do not: the whole target is compared then.
  // pulledHeld as PulledCentralMark gave it; -1 reads it here.
  bool CentralFilesSince(const std::string& pulled, const std::string& mark,
                         const std::vector<std::string>& centralPaths, std::vector<std::string>& files,
                         int pulledHeld = -1);
  // The recorded mark of the mirror is the central state now: nothing came
  // since its last whole pull.
  bool IsPulledMarkCurrent(const std::string& mirror);
  // While one lives, a mark's read of the central changes is kept for the
  // next read of the same server and paths, which takes it instead of
  // asking again: a sweep's look at the mark just before its pull, with
  // nothing sent to central in between. The command's copies share it.
  // For a pull the read asks for as many changes as the pull's mark does.
  class CentralChangesHold {
   public:
    CentralChangesHold(Base& command, bool forPull);
    ~CentralChangesHold();
    CentralChangesHold(const CentralChangesHold&) = delete;
    CentralChangesHold& operator=(const CentralChangesHold&) = delete;

   private:
    Base& command;
  };
  // A hold keeps a read the next mark may take.
  bool HasHeldCentralChanges() const { return heldChanges && heldChanges->count > 0; }

  // Points a list at a fresh service connection while it lives and again
  // when it ends.
  class ServiceSpecsGuard {
   public:
    ServiceSpecsGuard(Base& command, const Conn::PSpecListAccess& list, bool enabled);
    ~ServiceSpecsGuard();
    ServiceSpecsGuard(const ServiceSpecsGuard&) = delete;
    ServiceSpecsGuard& operator=(const ServiceSpecsGuard&) = delete;

   private:
    Base& command;
    Conn::PSpecListAccess list;
    bool enabled;
  };

 private:
  // Makes the sandbox's service client when it is missing.
  void EnsureServiceClient(const Conn::PConnection& conn);

  Sand::Broker* broker;
  Conn::PConnection userConn;
  Conn::PConnection userConnNoSends;
  Conn::PConnection serviceConn;
  Conn::PSpecs localSpecs;
  std::unordered_map<std::string, Conn::PSpecs> centralSpecs;
  // The central addresses whose identity this command has checked, and
  // those among them whose every check central answered as the service
  // user (its login is then proven: no probe of its own).
  std::vector<std::string> centralChecked;
  std::vector<std::string> centralAnswered;
  // This sandbox's mark once read or made (it never changes after).
  std::string selfMark;
  struct HeldChanges {
    std::string key;
    int count = 0;
    VDict rows;
    int least = 1;
  };
  std::shared_ptr<HeldChanges> heldChanges;
  std::string serviceUser;
  bool serviceUserKnown;
  std::string clientName;
  std::string userName;
  std::string commandName;
  API::Verb verb;
  std::string cwd;
  bool usePopulate;
};

// //import/NAME: where paths imported through a remote depot live.
std::string ImportDepotPath(const std::string& name);

bool ClientExists(const Conn::PConnection& conn, const std::string& name);
void CreateServiceClient(const Conn::PConnection& conn, const std::string& serverRoot);
void WriteClientSpec(const Conn::PConnection& conn, const std::string& name, const API::PDict& spec);
// The user's own workspace of a new sandbox, the whole stream under "z"
// of the root; the root directory is made when missing.
void CreateSandboxClient(const Conn::PConnection& conn, const std::string& root,
                         const std::string& owner, const std::string& stream,
                         const std::string& client, const std::string& options);
// Type "mainline" owned by the service user: a stream the broker made.
bool IsServiceMainline(const API::PDict& stream);
// Reverts every opened file of the connection's client, keeping the files.
void RevertKeepFiles(const Conn::PConnection& conn);
// Whether a command that ended in failure failed only on files the
// workspace could not take (a twin its disk folds onto another name, a
// text its character set lacks, a file it could not write): each such
// failure is the client's own, and the server did the rest. A connection
// lost, or any refusal of the server, is not.
bool OnlyWorkspaceFilesFailed(const VDict& records, bool lost);
// The workspace paths those failures name, as the client wrote them.
std::vector<std::string> WorkspaceFilesFailed(const VDict& records);
// Reverts the change's files on the list's connection, then deletes the
// change (forced).
void RevertAndDeleteChange(const Conn::PSpecListAccess& list, int change,
                           const std::vector<std::string>& files);

void AddFlag(std::vector<std::string>& args, const std::string& flag, bool condition);
void AddFlagValue(std::vector<std::string>& args, const std::string& flag, const std::string& value);
void AddFlagValues(std::vector<std::string>& args, const std::string& flag,
                   const std::vector<std::string>& values);
// A folded path prefix to the spelling entered first and, once another
// spelling met it, that one in "CaseConflict".
typedef std::unordered_map<std::string, API::PDict> CaseIndex;
// The deepest prefix of the path that collided, or ""; enters the path.
std::string MarkCasePrefixes(const std::string& path, CaseIndex& index);
bool HasDuplicate(const API::PDict& row);
bool HasBadFileType(const API::PDict& row);
// The type before its first "+" is exactly "unicode".
bool IsUnicodeFile(const API::PDict& row);

// The "who" word of an audit line: "sand_u" or "user".
std::string AuditSourceName(bool fromSandbox);

// The sandbox's mark as a broker's process reads it at its start, given to
// the broker: made once, where a sandbox is made (Launch::Init, by
// NewSandboxMark) or, for one an older broker made, by the first start
// that finds none, before any record is written; never made again.
// Throws when the local server cannot tell or keep it.
std::string SandboxMarkAtStart(Sand::Broker& broker);
std::string NewSandboxMark();

}  // namespace Cmd

#endif
