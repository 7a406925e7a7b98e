// DmCaller: who runs the current command and from where - the user with
// groups and protections, the client workspace with its roots and path
// syntax, the client's address and directory - and the limits of the
// command. It is also the command's keep-alive probe: lock sets and scans
// report progress to it and it stops them at a limit, when the client has
// gone or when the monitor says so. One per command; owns its rows, arrays
// and path syntax object; one thread.

#ifndef QX_SERVER_DM_DMCALLER_H
#define QX_SERVER_DM_DMCALLER_H

#include "server/db/dbquery.h"
#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DbArray;
class DmContext;
class DmRemoteLink;
class DmServer;
class Error;
class PathSys;
struct DmRemoteAuthVerdict;

// Authentication trigger kinds of the server state.
enum : unsigned {
  kDmAuthCheck = 0x01,     // "auth-check"
  kDmAuthCheckSso = 0x02,  // "auth-check-sso"
  kDmServiceCheck = 0x04,  // "service-check"
};

// User types of db.user.
enum : int { kDmUserStandard = 0, kDmUserService = 1, kDmUserOperator = 2 };

// Why a command was stopped.
enum : int {
  kDmKilledNone = 0,
  kDmKilledResults = 1,
  kDmKilledScanRows = 2,
  kDmKilledLockTime = 3,
  kDmKilledMonitor = 4,
  kDmKilledDisconnect = 5,
};

// A client address that an intermediary reported ("ipaddr"). It stands
// only when the intermediary authenticated as a service user; from anyone
// else the connection's own address is used instead.
struct DmForwarder {
  StrBuf peerAddress;  // the intermediary's own address
  StrBuf user;         // the user it authenticated as; empty: not authenticated
};

class DmCaller : public DbKeepAlive {
 public:
  // Limit that is never enforced but makes every report probe the
  // connection and the monitor.
  static constexpr int kProbeEveryCall = 111;
  // Ticket timeout of a user in no group, seconds.
  static constexpr int kDefaultTicketTimeout = 43200;

  DmCaller();
  ~DmCaller() override;
  DmCaller(const DmCaller&) = delete;
  DmCaller& operator=(const DmCaller&) = delete;

  // Opt as DbKeepAlive; false once this call (or the monitor) set e.
  bool IsAlive(Opt opt, int count, Error* e) override;

  // mode 2: the command may create the user and the service-user rule
  // applies; 0 otherwise. serverKey: the key of stored passwords and tickets.
  // forwarder: null unless an intermediary reported the address.
  void Authenticate(DmContext* dm, int mode, DmServer* server, const StrPtr& user,
                    const StrPtr& address, const StrPtr& client, const StrPtr& app,
                    const StrPtr& func, const StrPtr& serverKey, unsigned authKinds,
                    const DmForwarder* forwarder, Error* e);
  // checkMode 2: the command works in the client (lock, host and server
  // checks); 0 otherwise. host and serverId may be null.
  void SetClient(DmContext* dm, int checkMode, const StrPtr& client, const StrPtr& cwd,
                 const StrPtr* host, const StrPtr& os, const StrPtr* serverId, Error* e);
  // The values the client sent (0 when it sent none).
  void SetLimits(int results, int scanRows, int lockTime);
  static int TicketTimeoutOf(DmContext* dm, const StrPtr& user, Error* e);
  // 128 bits from the system's random source as 32 hexadecimal digits: the
  // challenges and tickets no one can predict.
  static bool NewToken(StrBuf& out, Error* e);

  void ChainAnswers(const StrPtr& text);
  void CheckServiceUser(const StrPtr& func, Error* e);

  // The user was authenticated by the authentication server, which alone
  // can check the client's answer to the token.
  bool AuthenticatedRemotely() const { return remote; }
  // Has the authentication server check the answer (response2 may be
  // null) to the token, bound to chain when not empty; once per token,
  // later calls match nothing.
  void CheckRemoteAnswer(const StrPtr& response, const StrPtr* response2, const StrPtr& chain,
                         DmRemoteAuthVerdict& out, Error* e);
  // Closes the connection kept for that check.
  void EndRemoteAuth();
  // What the authentication server said of the user's ticket.
  int RemoteTicketValidity() const { return remoteTicketValid; }

  // Null on failure; the text lives until the next call.
  const StrPtr* ClientPathToLocal(const StrPtr& path, Error* e);
  int LocalPathToClient(const StrPtr& path, StrBuf& result, Error* e);

  void KilledByText(StrBuf& out) const;
  int WasKilled() const { return killedBy; }
  void ClearKilled() { killedBy = kDmKilledNone; }

  // Neither is owned; either may be null. The connection probe answers
  // false once the client has gone.
  void SetMonitor(DbKeepAlive* m) { monitor = m; }
  void SetConnection(DbKeepAlive* c) { connection = c; }

  const StrBuf& ClientAddress() const { return address; }
  const StrBuf& ProtectionHost() const { return protectHost; }
  const StrBuf& Host() const { return host; }
  const StrBuf& Cwd() const { return cwd; }
  DmrDomain& Client() { return client; }
  const DmrDomain& Client() const { return client; }
  // Whether SetClient found the client's row (not one only named).
  bool ClientExists() const { return clientExists; }
  DmrUser& User() { return user; }
  const DmrUser& User() const { return user; }
  DbArray* Groups() { return groups; }
  DbArray* Protections() { return protections; }
  const StrBuf& Token() const { return token; }
  // An authentication trigger checks this user's password: only a ticket
  // of a login through it proves the user, whether a password is stored or
  // not.
  bool ExternalAuth() const { return externalAuth; }
  // 0 password, 1 ticket bound to the address, 2 plain ticket.
  const StrBuf& Answer(int i) const { return answers[i]; }
  const StrBuf& AuthServerAddress() const { return authServerAddress; }
  int TicketLeft() const { return ticketLeft; }
  int PasswordLeft() const { return passwordLeft; }
  // The first second at which the password has expired; 0: it does not.
  int PasswordExpiry() const { return passwordExpiry; }
  const StrBuf& PathPrefix() const { return pathPrefix; }
  PathSys* ClientSyntax() { return syntax; }
  int RootIndex() const { return rootIndex; }
  const StrPtr& Root() const { return client.GetRoot(rootIndex); }
  int MaxResults() const { return maxResults; }
  int MaxScanRows() const { return maxScanRows; }
  int MaxLockTime() const { return maxLockTime; }
  int TicketTimeout() const { return ticketTimeout; }

 private:
  void AuthenticateLocally(DmContext* dm, int mode, const StrPtr& clientName,
                           const StrPtr& func, Error* e);
  void AuthenticateRemotely(DmContext* dm, int mode, DmServer* server,
                            const StrPtr& clientName, const StrPtr& app, const StrPtr& func,
                            Error* e);
  void ComputeAnswers(const StrPtr& serverKey, int external, Error* e);

  StrBuf address;
  StrBuf host;
  StrBuf cwd;
  DmrDomain client;
  bool clientExists = false;
  DmrUser user;
  DbArray* groups;
  DbArray* protections;
  StrBuf protectHost;
  StrBuf token;
  StrBuf answers[3];
  StrBuf authServerAddress;
  int ticketLeft;
  int passwordLeft;
  int passwordExpiry;
  StrBuf pathPrefix;
  PathSys* syntax;
  StrBuf localPath;
  int rootIndex;
  int maxResults;
  int maxScanRows;
  int maxLockTime;
  int ticketTimeout;
  DbKeepAlive* monitor;
  DbKeepAlive* connection;
  int killedBy;
  bool remote;
  bool externalAuth = false;
  DmRemoteLink* authLink;  // owned; open from the token until its answer
  int remoteTicketValid;
};

// Whether the client's stream names a change ("//depot/s@12").
bool DmtStreamSpecHasChange(const DmCaller& caller);

#endif
