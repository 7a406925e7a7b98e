// The server as a client of another server: DmRemoteServer opens its own
// connection (DmRemoteRpc) to one remote address on the first request and
// runs the "rmt-" requests there, the remote answering each with a "dmr-"
// callback. Owns its service and connection, borrows the server settings
// and every result slot a request fills. One command, one thread.

#ifndef QX_SERVER_LBR_DMREMOTE_H
#define QX_SERVER_LBR_DMREMOTE_H

#include <deque>

#include "rpc/rpc.h"
#include "server/dm/dmexternal.h"
#include "support/error.h"
#include "support/strbuf.h"

class DbArray;
class DbRecord;
class DbSchema;
class DmServer;
class FileSys;
class MapTable;
class RpcService;
struct DbTableInfo;

// Present (empty) in a row query of a server that takes the remote's
// refusal (a warning that the user may read none of the rows asked for)
// as the answer's empty reason; a server that does not name it gets rows
// alone, as it always did.
constexpr char kDmRemoteRefusalVar[] = "remoteRefusal";

// The answer to a server's challenge ("client-Crypto") on a connection
// this server made: the service user's ticket for the address it dialled
// (never for an address the peer names), bound to the peer's address;
// an empty token without a ticket. Invokes the challenge's "confirm".
void DmAnswerCrypto(Rpc* rpc, const StrPtr& user, const StrPtr& ticketFile,
                    const StrPtr& dialled, Error* e);

// Where a fetched revision's content goes: memory up to a limit, past it a
// temporary file of its own, so that a small revision costs no file.
class DmFetchSink {
 public:
  DmFetchSink() = default;
  ~DmFetchSink();
  DmFetchSink(const DmFetchSink&) = delete;
  DmFetchSink& operator=(const DmFetchSink&) = delete;

  void Write(const char* data, int length, Error* e);
  // After the last Write: the content is read back from its start.
  void Finish(Error* e);
  int Read(char* buf, int length, Error* e);
  // Drops the content (and the temporary file).
  void Clear();
  bool InMemory() const { return !spill; }

  // Past this many bytes a revision goes to a temporary file.
  static int memoryLimit;

 private:
  StrBuf memory;
  int readAt = 0;
  FileSys* spill = nullptr;
};

class DmRemoteRpc : public Rpc {
 public:
  DmRemoteRpc(RpcService* service, DmServer* settings);

  // Result slots of the request in progress; not owned.
  DbArray* result = nullptr;
  DbSchema* rowLayout = nullptr;
  const DbTableInfo* table = nullptr;
  FileSys* file = nullptr;
  DmFetchSink* sink = nullptr;
  DbArray* groups = nullptr;
  DbArray* protects = nullptr;
  DmRemoteAuthAnswer* auth = nullptr;
  DmRemoteAuthVerdict* verdict = nullptr;
  StrBuf* counter = nullptr;

  DmServer* settings;
  // The address dialled: the ticket of a challenge is the one for it.
  StrBuf dialled;

  int elapsed = 0;  // milliseconds of the requests
  int rows = 0;
  int probes = 0;  // queries that returned rows
  int answers = 0;  // messages of the remote other than its protocol
  int challenged = 0;  // "client-Crypto" calls of the request in progress

  Error remoteError;  // what the remote reported
  int minLevel = 1;
  int remoteLevel = 0;
  int remoteNoCase = 0;
};

class DmRemoteServer : public DmRemoteLink {
 public:
  DmRemoteServer(const StrPtr& depot, const StrPtr& address, int unicode, DmServer* settings);
  ~DmRemoteServer() override;
  DmRemoteServer(const DmRemoteServer&) = delete;
  DmRemoteServer& operator=(const DmRemoteServer&) = delete;

  void Connect(Error* e);

  void Sequence(const StrPtr& counter, int value, StrBuf& out, Error* e) override;
  void Auth(const StrPtr& user, const StrPtr& peer, const StrPtr& client, int create,
            const StrPtr& app, DmRemoteAuthAnswer& out, DbArray& groups, DbArray& protects,
            Error* e) override;
  void AuthCheck(const StrPtr& response, const StrPtr* response2, const StrPtr& chain,
                 DmRemoteAuthVerdict& out, Error* e) override;
  // The archive revision's content written to local, opened here for
  // writing and closed after.
  void FileFetch(const StrPtr& file, const StrPtr& rev, const StrPtr& type, FileSys* local,
                 Error* e);
  // The same into sink, which is finished for reading back.
  void FileFetch(const StrPtr& file, const StrPtr& rev, const StrPtr& type, DmFetchSink* sink,
                 Error* e);
  // A revision FileFetch will be asked for soon, in the order it will be:
  // its request goes out ahead, a window at a time, so that the remote
  // answers one while the next is already on its way instead of waiting
  // for each round trip. The requests are the ones FileFetch sends. A
  // FileFetch of a revision not first in line reads and drops the answers
  // ahead of it. Nothing goes ahead until one fetch on the connection was
  // answered without a challenge, since a remote that challenges reads its
  // next message as the answer.
  void Prefetch(const StrPtr& file, const StrPtr& rev, const StrPtr& type);
  // Requests sent and not yet answered.
  int InFlight() const { return inFlight; }
  // Requests sent ahead at most; more go once half of them were answered.
  static constexpr int kWindow = 32;
  // Rows of the remote's table from startKey (null: from the start) into
  // result, of the table's newest layout; the number of rows (0 on error).
  int DbPipe(const DbTableInfo* table, int range, int dirs, MapTable* map,
             const char* startKey, DbArray* result, Error* e);
  int DbPipe(const StrPtr& table, DbArray& rows, Error* e) override;
  // Why the last row query came back empty as the remote put it: the
  // user may read none of the rows asked for; null when it said nothing.
  const ErrorId* Refusal() const { return refusal; }

  void ResetStats();
  int IsSlow(int level);
  void TrackReport(int level, StrBuf& out);

  // The remote answers every key prefix at once (its level is above 7).
  int NewRemote() const { return newRemote; }
  int RemoteNoCase() const { return rpc ? rpc->remoteNoCase : 0; }
  const StrPtr& Address() const { return address; }
  DmRemoteRpc* GetRpc() { return rpc; }

 private:
  // Sets "user": the service user for remotes of level 30 and up.
  void SetUser();
  // The variables of both "rmt-Auth" requests: the user asked about, and
  // the service user this server proves itself as.
  void SetAuthVars();
  // Invokes func and dispatches until the remote releases; the error of
  // the request by preference, with msg added when it failed.
  void Run(const char* func, Error* e);
  // Dispatches until the remote releases the request at the head of the
  // line; its error as Run gives it.
  void Receive(Error* e);
  struct Ahead {
    StrBuf file, rev, type;
    bool sent;
  };
  void SendFetch(const Ahead& a);
  // Sends queued requests until the window is full.
  void TopUp();
  // Reads and drops the answers of every request sent; forgets the queue.
  void Drain();
  void Fetch(const StrPtr& file, const StrPtr& rev, const StrPtr& type, Error* e);
  void Fail(Error* e, const ErrorId& msg, const StrPtr* arg);

  StrBuf depot;
  StrBuf address;
  RpcService* service;
  DmRemoteRpc* rpc;
  int newRemote;
  int unicode;
  DmServer* settings;
  // What the last Auth asked about, for its AuthCheck.
  StrBuf authUser, authPeer, authClient, authApp;
  int authCreate = 0;
  std::deque<Ahead> ahead;
  int inFlight = 0;
  // One fetch was answered without a challenge: requests may go ahead.
  bool pipelined = false;
  const ErrorId* refusal = nullptr;
};

#endif
