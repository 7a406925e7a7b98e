// Rh: the server's request handler, one per client connection. It is the
// connection itself (variables read and built are its own dictionary), reads
// the client's protocol variables, dispatches every message through the
// service's tables and owns the connection's server objects (settings copy,
// data-manager object, server locks), all freed with it. Borrows its
// service. Used by one thread, in the connection's own process.

#ifndef QX_SERVER_RH_RH_H
#define QX_SERVER_RH_RH_H

#include "server/lbr/dmrpc.h"
#include "support/strbuf.h"

class DbSchema;
class DmContext;
class DmServer;
class Error;
class RhService;
class ServerLocks;
class Timer;
class UsageMeter;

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

  // Reports e to the client in the form its protocol level reads, logs
  // what must be logged, and clears e.
  void ReportError(Error* e);
  // ReportError when e is above info; 1 when it was.
  int ReportIfError(Error* e);
  // The end of a command: logger rows, server locks, "release".
  void EndCommand(Error* e);

  // Predicates over the settings and the connection used by commands.
  bool SecurityAtLeast1() const;
  bool SecurityAtLeast2() const;
  bool SecurityAtLeast3() const;
  bool SecurityAtLeast2OrExternalAuth() const;
  bool ExternalAuth() const;
  // Every bit of the command's low 8 bits is among the server's type bits,
  // or the server has none.
  bool ServerTypeAllows(int commandBits) const;
  int ActionNameLevel() const;
  const StrPtr& ClientAddress() const { return clientAddress; }

  // The protocol exchange ("protocol"), filled from the client's variables.
  void ReadProtocol(Error* e);
  // The error hooks of the dispatcher.
  void DispatchError(Error* e);
  void UnknownFunction(Error* e);

  RhService* GetRhService() { return rhService; }
  DmServer* GetServer() { return serverState; }
  DmContext* GetDm() { return dm; }
  ServerLocks* GetServerLocks() { return serverLocks; }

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
  // The db.rev layout revisions are packed in for this client; null when
  // the schema has no version of the number asked.
  DbSchema* RevisionFormat() const { return revFormat; }

 private:
  // Per command (command start and end).
  StrBuf startLine;
  int tagged;
  int streams;

  DmContext* dm;
  DmServer* serverState;
  ServerLocks* serverLocks;

  StrBuf authResponse;
  StrBuf peerAddress;
  StrBuf seed;
  StrBuf serverAddress;
  StrBuf lastFunction;
  int unicodeClient;
  int ended;
  int authState;
  int depotMapStale;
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
};

// Protocol-level handlers: "protocol", "errorHandler", "funcHandler".
void rhProtocol(Rpc* rpc, Error* e);
void rhErrorHandler(Rpc* rpc, Error* e);
void rhFuncHandler(Rpc* rpc, Error* e);

#endif
