// DmServer: what the server knows about itself - its paths, identity,
// replication role, thresholds and structured logs - gathered from the
// built-in defaults, the environment, its server spec, db.config rows and
// the command line. Built by main and copied per connection; owns its
// error logs, debug configuration and server logs. One thread.

#ifndef QX_SERVER_DM_DMSERVER_H
#define QX_SERVER_DM_DMSERVER_H

#include "support/strbuf.h"

class DbArray;
class DmContext;
class DmLoggable;
class Enviro;
class Error;
class ErrorLog;
class Options;
class QXDebugConfig;
class Rpc;
class ServerLog;
struct DbTableInfo;

// Free-space minimums, in the order of their settings.
enum { kFsRoot, kFsJournal, kFsLog, kFsTemp, kFsDepot, kFsCount };

class DmServer {
 public:
  // Replica flags.
  enum {
    ReplicaMetadata = 0x01,
    ReplicaUpdate = 0x02,
    ReplicaArchive = 0x10,
    ReplicaTarget = 0x40,
  };
  static constexpr int kMaxServerLogs = 500;

  DmServer();
  ~DmServer();
  DmServer(const DmServer&) = delete;
  DmServer& operator=(const DmServer&) = delete;

  // global: the process-wide state (this object for main's own); conn:
  // the connection whose protocol variables to set, or null.
  void Configure(DmServer* global, Rpc* conn, DbTableInfo* tables, Enviro* env,
                 Options* opts, Error* e);
  void SetConfigurable(const StrPtr& name, const StrPtr& value, Error* e);
  // "name=value,name=value..."
  void ApplySettingList(const StrPtr& list, Error* e);

  void ReadServerId(Error* e);
  void WriteServerId(const StrPtr& id, Error* e);
  void LoadServerSpec(DmContext* dm, Error* e);
  // Every db.config row; the caller owns the array; null when the lock fails.
  DbArray* ReadConfigRows(DmContext* dm, Error* e);

  // "10M", "1G", "5%" (stored as -5); empty leaves the target.
  static void ParseSize(const StrPtr& text, long long& target);
  // security.scramblekey's value: eight hexadecimal digits, one 4-bit
  // key value each, into key; false, key untouched, for any other text.
  static bool ScanServerKey(const StrPtr& text, StrBuf& key);
  // serverlog.PROPERTY.N
  void SetServerLogProperty(const StrPtr& name, const StrPtr& value);
  void OpenLogs();
  void LogEvent(DmLoggable& event);
  // which: a log's name or file, or null for every enabled log.
  void RotateLogs(const StrPtr* which, Error* e);
  void LogFileName(const StrPtr& which, StrBuf& file);
  long long LogSize(const StrPtr* which);

  const StrBuf& Journal() const { return journal; }
  const StrBuf& Target() const { return target; }
  const StrBuf& Port() const { return port; }
  const StrBuf& Root() const { return root; }
  const StrBuf& AuthServer() const { return authServer; }
  const StrBuf& ChangeServer() const { return changeServer; }
  const StrBuf& Log() const { return log; }
  const StrBuf& Tickets() const { return tickets; }
  const StrBuf& StateFile() const { return stateFile; }
  // Seconds a forwarded command waits for the replica to replay it; 0:
  // the built-in bound.
  int JournalWaitTimeout() const { return journalWaitTimeout; }
  const StrBuf& JournalPrefix() const { return journalPrefix; }
  const StrBuf& ServerId() const { return serverId; }
  const StrBuf& ServiceUser() const { return serviceUser; }
  const StrBuf& ServerName() const { return serverName; }
  const StrBuf& Description() const { return description; }
  const StrBuf& MinClientMessage() const { return minClientMessage; }
  const StrBuf& LockDir() const { return lockDir; }
  // The key of the scrambled passwords and tickets in user rows: 8 bytes,
  // each a 4-bit value, from the 8 hexadecimal digits of its setting.
  const StrBuf& ServerKey() const { return serverKey; }
  const StrBuf& AuditPath() const { return auditPath; }
  ErrorLog* GetErrorLog() { return errorLog; }
  ErrorLog* GetAuditLog() { return auditLog; }
  int AuditOn() const { return auditOn; }
  int Monitor() const { return monitor; }
  int Security() const { return security; }
  int MimCheck() const { return mimCheck; }
  int RoleChecks() const { return roleChecks; }
  int Unicode() const { return unicode; }
  unsigned AuthTriggerKinds() const { return authTriggerKinds; }
  void SetAuthTriggerKinds(unsigned k) { authTriggerKinds = k; }
  // The root keeps its archives under escaped names (the counter
  // archiveNames, read once at the start: a command reads no counter to
  // name an archive, so no lock another holds can stop it).
  bool EscapesArchiveNames() const { return escapeArchiveNames; }
  void SetEscapesArchiveNames(bool on) { escapeArchiveNames = on; }
  // How the root's disk folds names (DmDiskFolding bits), learned at the
  // start; 0 for one that tells every name apart.
  unsigned RootFolding() const { return rootFolding; }
  void SetRootFolding(unsigned folding) { rootFolding = folding; }
  int TrackingLevel() const { return trackingLevel; }
  void SetTrackingLevel(int l) { trackingLevel = l; }
  int ZeroConf() const { return zeroConf; }
  unsigned ReplicaFlags() const { return replicaFlags; }
  int MetadataReplication() const { return metadataReplication; }
  int ArchiveReplication() const { return archiveReplication; }
  int ThreadingMode() const { return threadingMode; }
  int MinClient() const { return minClient; }
  // Seconds a trigger program may run before it is stopped.
  int TriggerTimeout() const { return triggerTimeout; }
  // Seconds a command waits for an archive another process is fetching.
  int FetchTimeout() const { return fetchTimeout; }
  // Seconds a new connection has to send its first command.
  int FirstCommandTimeout() const { return firstCommandTimeout; }
  // How many connections that have sent no command yet are admitted from
  // one peer address, and in all.
  int FirstCommandMaxPerPeer() const { return firstCommandMaxPerPeer; }
  int FirstCommandMax() const { return firstCommandMax; }
  long long FreeSpaceMin(int which) const { return freeSpace[which]; }
  // Percentage minimums are turned into bytes once the sizes are known.
  void SetFreeSpaceMin(int which, long long bytes) { freeSpace[which] = bytes; }
  int ServerType() const { return serverType; }
  long long Services() const { return services; }
  int ServerLogCount() const { return serverLogCount; }
  ServerLog* GetServerLog(int i) { return i >= 0 && i < serverLogCount ? serverLogs[i] : nullptr; }

 private:
  // The first enabled log that which names (any when null).
  ServerLog* FindLog(const StrPtr* which);

  StrBuf journal, target, port, root, authServer, changeServer, log, tickets;
  StrBuf stateFile, journalPrefix, serverId;
  ErrorLog* errorLog;
  ErrorLog* auditLog;
  QXDebugConfig* debugConfig;
  StrBuf serviceUser, serverName, description;
  int auditOn;
  int monitor;
  int security;
  int mimCheck;
  int roleChecks;
  int unicode;
  bool escapeArchiveNames = false;
  unsigned rootFolding = 0;
  unsigned authTriggerKinds;
  int trackingLevel;
  int zeroConf;
  unsigned replicaFlags;
  int journalWaitTimeout = 0;
  int metadataReplication;
  int archiveReplication;
  int threadingMode;
  int minClient;
  int triggerTimeout;
  int fetchTimeout;
  int firstCommandTimeout;
  int firstCommandMaxPerPeer;
  int firstCommandMax;
  StrBuf minClientMessage;
  long long freeSpace[kFsCount];
  StrBuf lockDir;
  StrBuf serverKey;
  ServerLog** serverLogs;
  int serverType;
  long long services;
  StrBuf auditPath;
  int serverLogCount;
};

#endif
