// ClientDigestQueue: answers to the server that wait on a file's digest,
// taken on worker threads while the connection goes on reading the server's
// next calls, and sent in the order the calls came. An answer that needs no
// digest joins the queue behind the ones that do; a "flush1" is answered in
// its turn too. Owned by its Client, whose dispatch hook it is; it takes the
// files handed to it. While it places the files of a sync, what the server
// says between them (each file's message) is taken and handled in its turn,
// after the files placed before it. The queue itself is used by the
// connection's thread only; the workers see only the files they digest.

#ifndef QX_CLIENT_CLIENTDIGESTQUEUE_H
#define QX_CLIENT_CLIENTDIGESTQUEUE_H

#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcbuffer.h"
#include "support/strbuf.h"

class Client;
class ClientStatCache;
class FileSys;

class ClientDigestQueue : public RpcDispatchHook {
 public:
  explicit ClientDigestQueue(Client* connection);
  ~ClientDigestQueue() override;
  ClientDigestQueue(const ClientDigestQueue&) = delete;
  ClientDigestQueue& operator=(const ClientDigestQueue&) = delete;

  // Answers the message being dispatched later: vars are set first, then
  // "status" (statusSame when the file's digest is digest, statusOther
  // otherwise), then the message's own variables, and func is invoked.
  // Takes the file; the digest is taken on a worker. With a cache, the
  // digest is recorded there under kind when the file kept its state.
  void AnswerWithDigest(const std::vector<std::pair<StrBuf, StrBuf>>& vars, FileSys* file,
                        const StrPtr& digest, const char* statusSame, const char* statusOther,
                        const StrPtr& func, ClientStatCache* cache = nullptr, int kind = -1);
  // The same without a digest: status is known.
  void Answer(const std::vector<std::pair<StrBuf, StrBuf>>& vars, const char* status,
              const StrPtr& func);
  // A new file's writing: work runs on a worker, then after runs on the
  // connection's thread in its turn among the answers. held is the size of
  // the content the work holds; path, the file it makes, is Pending until
  // after has run. While files are placed, the calls of a transfer and its
  // acknowledgement are dispatched without a drain.
  void Place(const StrPtr& path, int held, std::function<void()> work,
             std::function<void()> after);
  // Answers the message being dispatched in its turn with its own
  // variables: func, or decline when declined() says so then (an empty
  // name sends nothing).
  void AnswerInTurn(const StrPtr& func, const StrPtr& decline, std::function<bool()> declined);
  // In its turn among the answers, act runs on the connection's thread.
  void InTurn(std::function<void()> act);
  bool Placing() const { return placing; }
  // Whether a call other than a transfer's, or a message not taken in its
  // turn, came since the last time this was asked: files are then placed
  // one by one, as they come.
  bool TakeOtherCall() {
    const bool was = otherCall;
    otherCall = false;
    return was;
  }
  // Whether a file placed and not yet done is path or one of its folders;
  // with anyCase, also one whose path a folder that folds names may take
  // for path's at some level (clientMayFoldTogether), or that lies in a
  // folder path names.
  bool Pending(const StrPtr& path, bool anyCase = false) const;
  bool Empty() const { return entries.empty(); }
  // Sends every answer, waiting for the digests.
  void Drain();

  bool BeforeDispatch(Rpc* rpc, const StrPtr& func) override;
  void BeforeWait(Rpc* rpc) override;

  // Answers held at most before the oldest is waited for.
  static const int kMaxPending = 512;
  // Jobs queued before the workers are woken (earlier when an answer
  // must wait).
  static const int kJobsPerWake = 8;
  // Content held by placed files, and files placed, at most before the
  // oldest is waited for.
  static const long long kMaxHeldBytes = 16LL << 20;
  static const int kMaxPlaced = 32;

 private:
  struct Job {
    std::function<void()> work;  // run instead of a digest, then dropped
    bool placement = false;
    std::unique_ptr<FileSys> file;
    StrBuf digest;
    struct stat before {};  // the file's state just before it was read
    bool stated = false;
    bool ok = false;
    bool done = false;
  };
  struct Entry {
    std::vector<std::pair<StrBuf, StrBuf>> before;  // set ahead of "status"
    std::vector<std::pair<StrBuf, StrBuf>> copied;  // the call's variables
    StrBuf func;
    const char* status = nullptr;  // known, or the answer for a match
    const char* otherwise = nullptr;
    StrBuf expected;
    std::shared_ptr<Job> job;
    ClientStatCache* cache = nullptr;
    int kind = -1;
    std::function<void()> act;  // run instead of an answer when set
    StrBuf decline;
    std::function<bool()> declined;
    std::string placed;  // the path a placement makes
    int held = 0;
    std::unique_ptr<RpcRecvBuffer> taken;  // a message dispatched in its turn
  };

  void Push(Entry& entry);
  void QueueJob(const std::shared_ptr<Job>& job, unsigned workersAtMost);
  void Send(Entry& entry);
  void SendFront();
  // Sends the answers at the front whose digests are done; true when the
  // queue is then empty.
  bool SendReady();
  void Work();
  void StartWorkers(unsigned most);
  void StopWorkers();
  // Requires: mutex held. Wakes the workers for the jobs queued since.
  void Kick();
  // Remembers the name of the call being answered.
  void NoteCall();
  // Whether the call only tells the user something, and may be taken to
  // be handled in its turn.
  bool MayTake(const StrPtr& func) const;
  void Take();
  void Wait(Rpc* r);

  Client* client;
  Rpc* rpc;
  std::deque<Entry> entries;
  StrBuf answering;  // the call whose answers the queue holds
  bool inWait = false;
  bool placing = false;
  bool otherCall = false;
  std::unordered_set<std::string> pendingPaths;
  long long heldBytes = 0;
  int placedCount = 0;

  std::mutex mutex;
  std::condition_variable wake;  // a job for the workers, or stop
  std::condition_variable finished;
  std::deque<std::shared_ptr<Job>> jobs;
  std::vector<std::thread> workers;
  bool stopping = false;
  int queuedSinceKick = 0;
  bool sending = false;  // the connection's thread waits for a job
  bool polling = false;  // ... or for a job or the server
  // Written by a worker after each job, so that a wait on the server's
  // next message wakes for a finished digest too.
  int doneFd = -1;
};

#endif
