// Rh: the server's request handler, one per client connection. It is the
// connection itself (variables read and built are its own dictionary), reads
// the client's protocol variables, dispatches every message through the
// service's tables and owns the connection's server objects (settings copy,
// data-manager object, server locks), all freed with it. Borrows its
// service. Used by one thread, in the connection's own process.

#ifndef QX_SERVER_RH_RH_H
#define QX_SERVER_RH_RH_H

#include <cstdint>
#include <initializer_list>

#include "server/lbr/dmrpc.h"
#include "server/rh/rhfirstcommand.h"
#include "support/strbuf.h"

class DbKeepAlive;
class DbSchema;
class DmCaller;
class DmCommandEnv;
class DmContext;
class DmFileMapper;
class DmServer;
class Error;
class Lbr;
class MD5;
class MessageTranslator;
class RhCaseTwins;
class RhHeldReports;
class RhMonitor;
class RhService;
class RhStartReuse;
class RplService;
class ServerLocks;
class Timer;
class UsageMeter;
class StrDict;
struct DmrHave;
struct DmrMonitor;
struct DmrResolve;
struct DmrRev;
struct DmrWorking;
struct ErrorId;
struct RhIntegRec;
struct RhMoveRec;
struct RhOpenRec;
struct RhReleaseRec;
struct RhSubmitRec;
struct RhUnshelveRec;

class Rh : public DmRpc {
 public:
  explicit Rh(RhService* service);
  ~Rh() override;

  // The address to report as this server's, or null.
  virtual const StrPtr* ServerAddress();
  // Logs e to the server error log with the connection's details.
  virtual void LogFailure(Error* e);
  // Runs the connection from its first message to its end.
  virtual void Serve();
  virtual bool IsBackground() { return false; }
  // The place the listening process gave the connection among those yet
  // to send a command; given back at its first command or its end.
  void HoldFirstCommandPlace(RhFirstCommandGate* gate, const RhFirstCommandGate::Ticket& ticket) {
    firstCommandGate = gate;
    firstCommandTicket = ticket;
  }
  void GiveBackFirstCommandPlace() {
    if (firstCommandGate) firstCommandGate->GiveBack(firstCommandTicket);
  }

  // Reports e to the client in the form its protocol level reads, logs
  // what must be logged, and clears e. An info (an outcome) is replaced by
  // a journal failure the tables keep that the command has not told yet.
  void ReportError(Error* e);
  // ReportError when e is above info, or of a journal failure the tables
  // keep that the command has not told yet; 1 when it did.
  int ReportIfError(Error* e);
  // Command start and end (rhcommand.cc). Kinds of StartCommand.
  enum { kCmdPlain = 0, kCmdClient = 1, kCmdNoAuth = 2 };
  // The prologue of every command; on failure e holds the message and the
  // handler must return at once. forget: the user's stored credentials
  // are ignored for this command.
  void StartCommand(int kind, int forget, Error* e);
  void StartCommandSteps(int kind, int forget, Error* e);
  // The next StartCommand may keep what the one before it proved for the
  // same caller and kind while nothing it read has changed (RhStartReuse):
  // for requests a server repeats many times on one connection.
  void AllowStartReuse() { reuseNextStart = 1; }
  // The last StartCommand kept what the one before it proved.
  bool StartReused() const { return startReused; }
  // The file mapper of level kept with the prologue, or null; and a new
  // one to keep, owned by the connection from then on when this is true.
  DmFileMapper* ReusedMapper(int level) const;
  bool KeepMapper(DmFileMapper* mapper, int level);
  // The start of a workspace command that writes metadata and archive
  // content (submit, shelve): StartCommand, a replica's forwarding and the
  // free-space check; false when the command goes no further here.
  bool StartContentCommand(Error* e);
  // The prologue of a command a background handler runs (rhbackground.cc):
  // its monitor row and start log, none of the caller's checks.
  void StartBackgroundCommand(Error* e);
  // Long commands call it between units of work: it returns once the
  // command is not marked for pause.
  void WaitWhilePaused(Error* e);
  // The monitor command drops the row of a process that no longer runs.
  void ClearMonitorEntry(const DmrMonitor& row);
  void LogCommandStart(Error* e);
  void LogComputeEnd(Error* e);

  // Client output (rhoutput.cc). Each clears the error it sends.
  // trans: the "trans" of the call ("no": the client takes the bytes as
  // sent), or null.
  void OutputText(const StrPtr& text, const char* trans = nullptr);
  void OutputErrorText(Error* e);
  void ErrorPause(Error* e);
  // Clients above level 53 only: the error as one marshalled variable.
  // Older clients get nothing and the error stays.
  void SetErrorVar(const char* name, Error* e);
  void SetMessageVar(const char* name, const ErrorId& id);

  // "func2": binds the callback the client is to send next to its name,
  // this connection's client level and, when state is not 0, the state
  // and text (sent by the caller as "state" and "user"). The signature
  // is keyed by a secret drawn for this connection, so only this server
  // can make one.
  // The signature also binds the command it was made for, and the values
  // of the variables set with SetSignedVar since the last signature, so
  // that rows the client only echoes cannot be changed or replayed.
  void SetSignedFunc2(const char* name, int state, const StrPtr* text);
  void SetSignedVar(const char* name, const StrPtr& value);
  // The first step of every callback handler.
  void CheckSignedFunc2(const char* name, Error* e);
  // Whether the arriving message's signature covers the variable; only
  // meaningful after CheckSignedFunc2 accepted it.
  bool IsSignedVar(const char* name);
  // The first steps of a callback that acts on rows the client echoes
  // (rhframe.cc): the signature under signedAs, a command running, and
  // each of rowVars that came covered by the signature. False with e set
  // when the callback must do nothing.
  bool CheckCallback(const char* signedAs, std::initializer_list<const char*> rowVars, Error* e);
  // A row a callback acts on belongs to the running command's client and
  // user; false with e set when not.
  bool OwnRow(const DmrWorking& row, Error* e);
  bool OwnHaveRow(const DmrHave& row, Error* e);

  // "client", "cwd", "os", "user", "unicode" and "language" of the
  // current message into the one being built.
  void ResendClientVars();
  void SetServerAddress();

  // The protection checks of the command frame (rhperm.cc): each starts the
  // command, then tests the caller's protections at level (kDmAccess...);
  // false with e set when the command must not go on. An operator-type
  // user with list access passes every level. The Context forms hand the
  // mapper built for the check to the caller, who deletes it (it may be
  // null, or the last one built, after a refusal).
  bool CheckPerm(int level, Error* e);
  bool CheckAdminPerm(Error* e);
  bool CheckPermContext(int level, DmFileMapper** mapper, Error* e);
  bool CheckAdminPermContext(DmFileMapper** mapper, Error* e);
  // Super access without the operator's way through.
  bool CheckStrictAdminPerm(Error* e);
  // The level output forms are chosen by: every form for the command-line
  // client, else its protocol level.
  static constexpr int kOutputLevelQx = 99999;
  int OutputLevel() const;
  // Rows of this command go out tagged ("client-FstatInfo").
  bool TaggedRows() const;

  // What a command needs of a replica to run there (ForwardIfReplica).
  enum {
    kNeedReadMeta = 0x01,
    kNeedWriteMeta = 0x02,
    kNeedReadArchive = 0x10,
    kNeedWriteArchive = 0x20,
    kNeedMayForward = 0x100,  // forwarded even when not every command is
    kNeedBoundHere = 0x200,   // runs here for a workspace bound here
  };

  // The per-file batches (rhbatch.cc). A flush writes its batch in one lock
  // set, mode 1 only trying the locks (a busy table keeps the batch for the
  // next flush), mode 2 waiting for them; nothing when the batch is absent
  // or empty. A command flushes each batch its callbacks fill with mode 2
  // before it ends. Errors of single rows stay in e.
  void FlushOpenBatch(int mode, Error* e);
  void FlushIntegBatch(int mode, Error* e);
  void FlushMoveBatch(int mode, Error* e);
  void FlushSyncBatch(int mode, Error* e);
  void FlushSubmitBatch(int mode, Error* e);
  void FlushUnshelveBatch(int mode, Error* e);
  void FlushReleaseBatch(int mode, Error* e);
  // Appends, flushing as the batch's count asks (RhBatchFlushMode).
  void AddOpenBatch(const RhOpenRec& rec, Error* e);
  void AddIntegBatch(const DmrWorking& work, const DmrResolve& resolve,
                     const DmrResolve* resolve2, Error* e);
  void AddMoveBatch(const RhMoveRec& rec, Error* e);
  void AddSyncBatch(int action, const DmrHave& have, Error* e);
  void AddSubmitBatch(const RhSubmitRec& rec, Error* e);
  void AddUnshelveBatch(const RhUnshelveRec& rec, Error* e);
  void AddReleaseBatch(const RhReleaseRec& rec, Error* e);

  // Archive transfer (rhlbr.cc). Archives returned are the caller's; null
  // with e set on failure. kind: 0 the content as stored, 1 keywords kept
  // compressed, 2 keywords expanded (kRhArchive...); audit: the kAudit...
  // of the access. keywords (taken; may be null) replace the revision's own
  // values when expanding.
  Lbr* OpenRevArchive(const DmrRev& rev, int kind, int audit, Error* e,
                      StrDict* keywords = nullptr);
  Lbr* OpenPackedRevArchive(const char* var, int kind, int audit, Error* e);
  // Removes the revision's archive once the journal holds its removal
  // (action and arg go in the record); e set, the archive kept, when the
  // archive cannot be opened or the journal cannot take the record.
  void RemoveRevArchive(const DmrRev& rev, int kind, int audit, const char* action,
                        const StrPtr& arg, Error* e);
  // What failed after the command's changes were made and journaled: told
  // as a warning that they stand (the command succeeds); e is cleared.
  void ReportFollowUpFailed(Error* e);
  // A temporary archive for the revision packed in var.
  Lbr* OpenMergeTemp(const char* var, int binary, Error* e);
  // The archive of "depotRec" opened for writing under a new transfer
  // handle named by "handle"; a failure marks the handle.
  void OpenTransferArchive(Error* e);
  // Streams the archive to the client: open (may be null) first, then one
  // write per block of lbr.bufsize bytes, then close (may be null) with
  // "commit" unless the command was cancelled or failed. handle (may be
  // null) is set on each call.
  void SendLbrContent(const char* handle, Lbr* archive, const char* open, const char* write,
                      const char* close, Error* e);
  // The archive as text output, blocks cut after their last newline (or a
  // whole UTF-8 character when utf8 is set); trans (may be null) names the
  // translation the client applies.
  void PrintLbrText(const char* trans, Lbr* archive, int utf8, Error* e);
  // The differences of two archives, run here, as text output.
  void DiffArchives(const char* trans, Lbr* a, Lbr* b, const StrPtr& flags, Error* e);
  void LbrDigest(Lbr* archive, StrBuf& digest, Error* e);
  void LbrFileSize(Lbr* archive, StrBuf& size, Error* e);
  // Of the content written under the message's "handle": its digest (empty
  // when the handle failed or keeps none) and the bytes actually written.
  void TransferDigest(StrBuf& digest);
  long long TransferBytes();
  // Whether a write under the message's transfer handle failed (and was
  // reported then).
  bool TransferFailed();
  // Checks in the archive written under the message's "handle", or drops
  // it when the handle or the command failed.
  void CommitTransfer(Error* e);
  // Drops the archive under the handle unchecked.
  void ForsakeTransfer(const StrPtr& handle);

  // A replica's archives fetched from its master when missing
  // (rhfetch.cc). Opens the archive; a replica with a master then fetches
  // a revision it cannot open (when fetch is set), waiting for another
  // process fetching it at most rpl.fetch.timeout seconds, and opens it
  // again. 1 when open; 0 with e set. type: the revision's whole archive
  // type (-1: the archive's storage kind).
  int LbrOpenOrFetch(Lbr* archive, int mode, int fetch, Error* e, int type = -1);
  // The archive of rev, or on a replica with a master a wrapper of it
  // (taking it) whose opens for reading go through LbrOpenOrFetch; remote
  // depots' archives are left alone.
  Lbr* FetchOnDemand(Lbr* archive, const DmrRev& rev);

  // Forwarding to the master (rhforward.cc). 0 when the command runs
  // here; 1 when it was forwarded, or refused with e set.
  int ForwardIfReplica(int commandBits, Error* e);
  // The current message, relayed whole to the master and its answers
  // to the client.
  void ForwardCommand(Error* e);
  // One function with a message built here from vars.
  void ForwardCall(StrDict* vars, const char* func, Error* e);
  // Keeps the replica-to-master service when built for mode.
  void SetupRplService(int mode, Error* e);
  // The next SetupRplService builds the service afresh (rhpull.cc).
  void DropRplService();
  // The end of a command: logger rows, tracking, server locks, the
  // replica's journal position, "release". A no-op once ended.
  void EndCommand(Error* e);
  // 1 when the running command must stop; long commands call it between
  // units of work. checkClient: also ask the transport whether the client
  // is still there.
  int Cancelled(int checkClient);
  void FinishTracking(Error* e);
  void LogCompleted(Error* e);
  int IsTrackable(int level);
  void TrackReport(int level, StrBuf& out);
  static bool OperatorCommandAllowed(const StrPtr& func);
  // The client's answer to a password challenge ("crypto").
  void Crypto(Error* e);
  // Triggers (rhtrigger.cc). An archive of storage kind 8 gets the archive
  // trigger whose path line maps archiveFile (depot syntax), with this
  // connection's trigger variables; other kinds are left alone.
  void SetArchiveTrigger(Lbr* archive, const StrPtr& archiveFile, int type, Error* e);

  // Revisions described to and delivered to the client (rhdeliver.cc). A
  // type of 0xFFFF is no type. force: the file is made writable; override:
  // the client may overwrite a writable file it has.
  void SetPermsVar(int type, int force);
  void SetMergePerms(int type, int force);
  void SetNoClobber(int type, int override);
  void SetTypeVar(int type, int binaryAsText, int deltaBinaryAsText);
  void SetTimeVar(const DmrRev& rev);
  void SetFileSizeVar(const DmrRev& rev);
  // "path", the permission, type, time, clobber and size variables and,
  // when verified on the way out, "digest" of a delivery. clientType: the
  // type of the file the client has.
  void SetDeliveryVars(int override, int force, const StrPtr& path, const DmrRev& rev,
                       int clientType);
  // The revision's content into the client file at path, keywords
  // expanded, under handle.
  void SendFile(int override, int force, const StrPtr& path, const char* handle,
                const DmrRev& rev, int clientType, int audit, Error* e,
                StrDict* keywords = nullptr);
  void SendDeleteFile(int override, const StrPtr& path, const char* handle, int type);
  // On a server that tells case apart, the workspace files a disk that
  // folds names may take for the one at path ("caseTwin0", ...), and
  // "had" when path itself is had: the client's disk tells whether one of
  // them holds the entry path resolves to.
  void SetCaseTwinVars(const StrPtr& path);
  // The messages of a move the client is asked to make, kept by the
  // source's client file until its "dm-MoveFile" says it was made: a
  // move the client refused is not told as made (rhmove.cc).
  void HoldMoveReport(const StrPtr& source, const Error& msg);
  void ReleaseMoveReport(const StrPtr& source);
  void DropMoveReports();
  // "clientRoot" of a message that writes or reads a workspace file, so
  // the client can refuse a write through a link below the root and a
  // read through one leading out of it.
  void SetClientRootVar();
  // Compressed binaries go to newer clients as the archive holds them; the
  // row in memory changes, never the table.
  void TransferType(DmrRev& rev);
  // Whether the revision reaches the client through its proxy's or
  // replica's cache.
  int ProxyCacheable(const DmrRev& rev) const;
  // What a proxy or replica needs to fetch the content itself, and the
  // signature of its "dm-FaultFile".
  void SetFaultFileVars(const DmrRev& rev, Error* e);
  // The structured audit event, and the audit log's line for the kinds it
  // names.
  void AuditFileAccess(const DmrRev& rev, int kind, int proxy = 0);

  // Messages in the language of the request's "language" (rhtranslate.cc):
  // none asked, none found, or no row for a message give the built-in text.
  void SetLanguage();
  void FormatMessage(const ErrorId& id, StrBuf& text);

  // Predicates over the settings and the connection used by commands.
  bool SecurityAtLeast1() const;
  bool SecurityAtLeast2() const;
  bool SecurityAtLeast3() const;
  // Every bit of the command's low 8 bits is among the server's type bits,
  // or the server has none.
  bool ServerTypeAllows(int commandBits) const;
  int ActionNameLevel() const;
  // The options word of the command's client workspace; 0 outside one.
  unsigned ClientOptions() const;
  const StrPtr& ClientAddress() const { return clientAddress; }
  // How the connection last proved its user: 0 not at all, 1 by password,
  // 2 by a ticket for any host, 3 by a ticket bound to the client's address.
  int AuthState() const { return authState; }
  void CountFailedAuth() { ++failedAuthCount; }
  // Commands go on to the master: "rpl.forward.all" or the forwarding
  // service is set, and a master is known.
  bool ForwardsToMaster() const;
  // The client's address as an intermediary proven as a service user
  // reported it, when it differs from the peer's; null otherwise. Logs
  // record it only beside the peer's own address.
  const StrPtr* VerifiedClientAddress() const;

  // The protocol exchange ("protocol"), filled from the client's variables.
  void ReadProtocol(Error* e);
  // The error hooks of the dispatcher.
  void DispatchError(Error* e);
  void UnknownFunction(Error* e);

  RhService* GetRhService() { return rhService; }
  DmServer* GetServer() { return serverState; }
  DmContext* GetDm() { return dm; }
  ServerLocks* GetServerLocks() { return serverLocks; }
  DmCaller* GetCaller() { return caller; }
  DmCommandEnv* GetCommandEnv() { return commandEnv; }
  RhMonitor* GetMonitor() { return monitor; }
  // Removes this process's monitor row and stops keeping one: what asks
  // the listener to stop or restart no longer needs db.monitor, whose
  // lock the listener then holds until this process ends.
  void DropMonitor();
  // Depots changed: the next command start rebuilds the depot map.
  void SetDepotMapStale() { depotMapStale = 1; }
  // The journal, the command environment and the authentication trigger
  // kinds a connection's commands need. What its start could not make (a
  // full disk) each command makes again first, failing with the error
  // while it cannot: the connection stays.
  void PrepareConnection(Error* e);
  // The authentication trigger kinds again when the trigger table changed
  // since they were read.
  void ReadAuthTriggerKinds(Error* e);
  RplService* GetRplService() { return rplService; }

  // The state the protocol exchange and the commands read.
  int ClientLevel() const { return clientLevel; }
  int ApiLevel() const { return apiLevel; }
  int TrackLevel() const { return trackLevel; }
  int ProtocolStreams() const { return protocolStreams; }
  int ProxyMode() const { return proxyMode; }
  int ProxyFileSize() const { return proxyFileSize; }
  int ReplicaLevel() const { return replicaLevel; }
  int IsProxied() const { return proxied; }
  int Wingui() const { return wingui; }
  int SendSpec() const { return sendspec; }
  int SpecString() const { return specstring; }
  int Tag() const { return tagFlag; }
  int TagJnl() const { return tagjnl; }
  const StrPtr* AppName() const { return appName; }
  const StrPtr& PeerAddress() const { return peerAddress; }
  const StrPtr& ReportedServerAddress() const { return serverAddress; }
  const StrPtr& Seed() const { return seed; }
  const StrPtr& ProgramName() const { return programName; }
  int NestingCount() const { return nesting; }
  int UserCommands() const { return userCommands; }
  // Counts of the command afresh: its clock, usage meter, the connection's
  // and the table set's tracking counters.
  void TrackStart();
  // The tracked command's clock and usage meter; null outside one.
  Timer* CommandTimer() { return timer; }
  UsageMeter* CommandUsage() { return usage; }
  int FatalCount() const { return fatalCount; }
  int Ended() const { return ended; }
  // A submit whose change's files are locked for it, until it is made: a
  // failed system call it reports before then ends with where it waits.
  void SubmitWaits(const StrPtr& change) { submitWaits.Set(change); }
  void SubmitMade() { submitWaits.Clear(); }
  int Tagged() const { return tagged; }
  int Streams() const { return streams; }
  int UnicodeClient() const { return unicodeClient; }
  const StrPtr& StartLine() const { return startLine; }
  const StrPtr& ProgramVersion() const { return programVersion; }
  const StrPtr& LastFunction() const { return lastFunction; }
  // The db.rev layout revisions are packed in for this client; null when
  // the schema has no version of the number asked.
  DbSchema* RevisionFormat() const { return revFormat; }

 private:
  // A background handler builds the connection's objects itself.
  friend class BackgroundRh;

  // The password or ticket check at the end of the prologue.
  void CheckAuth(int kind, Error* e);
  // Whether the caller's password and, for a ticket's proof, its ticket
  // still hold.
  bool ProofStands() const;
  // Whether forwarder hop's service user and digest hold (rhcrypto.cc).
  int HopProven(int hop, const StrPtr& prev, MD5& digest, int log);
  // The client's answer checked by the authentication server (rhcrypto.cc).
  void RemoteCrypto(const StrPtr& token, const StrPtr* token2, const StrPtr& chain, int external,
                    const StrPtr& expected, Error* e);
  // "rw" or "ro" for a delivered file.
  const char* Perms(int type, int force) const;
  // Of the caller's ticket: above 0 valid, 0 none, below 0 expired.
  int TicketValidity() const;

  // The HMAC key of "func2", drawn on first use; empty if none could be.
  const StrPtr& Func2Key();

  // Per command (command start and end).
  DmCaller* caller;
  RhStartReuse* startReuse;
  int reuseNextStart;
  bool startReused;
  StrBuf startLine;
  int tagged;
  int streams;

  // The workspace's files by twin key, built at the command's first
  // delivery (SetCaseTwinVars).
  RhCaseTwins* caseTwins = nullptr;
  RhHeldReports* heldMoveReports = nullptr;

  DmContext* dm;
  DmCommandEnv* commandEnv;
  DmServer* serverState;
  MessageTranslator* translator;
  RhMonitor* monitor;
  ServerLocks* serverLocks;

  StrBuf authResponse;
  // The accepted response was a ticket's: it lasts only as long as the ticket.
  bool proofByTicket = false;
  // While a challenge waits for its answer: what proves the user.
  StrBuf expectedResponse;
  // The service user an intermediary proved itself as, or empty.
  StrBuf forwarderUser;
  DbKeepAlive* transportProbe;
  StrBuf peerAddress;  // the transport's: never what the client says
  RhFirstCommandGate* firstCommandGate = nullptr;
  RhFirstCommandGate::Ticket firstCommandTicket;
  StrBuf seed;
  StrBuf serverAddress;
  StrBuf lastFunction;
  int unicodeClient;
  int ended;
  // The running command writes metadata (it asked ForwardIfReplica so).
  bool writesMeta = false;
  // Its start failed with a file fault, before any work of its own.
  bool startFaulted = false;
  StrBuf submitWaits;
  // A failed system call was reported, and whether "none of it took
  // effect" was said with it.
  bool faultReported = false;
  bool nothingDoneSaid = false;
  // Whether the failure in e, of a failed system call, stopped the running
  // command before any of its own text reached the journal (or in its
  // prologue): then none of its changes took effect.
  bool StoppedBeforeItsWork(const Error& e) const;
  int authState;
  int depotMapStale;
  bool connectionUnready = false;
  // The trigger table's generation when the authentication trigger kinds
  // were read (0: unknown).
  uint32_t authKindsGeneration = 0;
  int suppressStartLog;
  int proxied;
  StrBuf programName;
  StrBuf programVersion;
  StrBuf clientAddress;
  Timer* timer;
  UsageMeter* usage;

  int fatalCount;
  int failedAuthCount;
  int nesting;
  int userCommands;

  StrBuf* appName;
  int clientLevel;
  int sendspec;
  int specstring;
  int tagFlag;
  int tagjnl;
  int wingui;
  int proxyMode;
  int proxyFileSize;
  int apiLevel;
  int trackLevel;
  int protocolStreams;
  int replicaLevel;
  DbSchema* revFormat;

  RhService* rhService;
  int restartCount;

  RplService* rplService;
  int rplMode;
  StrBuf func2Key;
  // Variables for the next signature: their names, comma-separated, and
  // their names and values as the digest reads them.
  StrBuf signedNames;
  StrBuf signedValues;
};

// Protocol-level handlers: "protocol", "errorHandler", "funcHandler".
void rhProtocol(Rpc* rpc, Error* e);
void rhErrorHandler(Rpc* rpc, Error* e);
void rhFuncHandler(Rpc* rpc, Error* e);
void rhCrypto(Rpc* rpc, Error* e);

#endif
