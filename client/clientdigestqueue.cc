#include "client/clientdigestqueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "client/client.h"
#include "client/clientfile.h"
#include "client/clientstatcache.h"
#include "net/qxtag.h"
#include "support/error.h"
#include "support/filesys.h"

namespace {

// Workers at most: past a few, the connection's own thread, which reads
// the calls and sends the answers, is what a workspace waits for.
const unsigned kMaxWorkers = 4;
// Files made at once: more wait on each other for their folder.
const unsigned kMaxPlacers = 2;

// The variables of the message being dispatched, as CopyVars copies them.
void CopyCall(Rpc* rpc, std::vector<std::pair<StrBuf, StrBuf>>& out) {
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) {
    if (var == QXTag::v_data || var == QXTag::v_func) continue;
    out.emplace_back(StrBuf(var), StrBuf(val));
  }
}

}  // namespace

ClientDigestQueue::ClientDigestQueue(Client* connection) : client(connection), rpc(connection) {
  doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ClientDigestQueue::~ClientDigestQueue() {
  StopWorkers();
  if (doneFd >= 0) close(doneFd);
}

void ClientDigestQueue::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    jobs.clear();
  }
  wake.notify_all();
  for (std::thread& t : workers) t.join();
  workers.clear();
  stopping = false;
}

void ClientDigestQueue::StartWorkers(unsigned most) {
  unsigned n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  if (n > most) n = most;
  for (unsigned i = 0; i < n; ++i) workers.emplace_back(&ClientDigestQueue::Work, this);
}

void ClientDigestQueue::Work() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (stopping) return;
    std::shared_ptr<Job> job = jobs.front();
    jobs.pop_front();
    lock.unlock();
    bool ok = true;
    if (job->placement) {
      job->work();
      // What it holds goes with the answer, on the connection's thread.
      job->work = nullptr;
    } else {
      Error e;
      job->stated = lstat(job->file->Path()->Text(), &job->before) == 0;
      job->file->Digest(&job->digest, &e);
      ok = !e.Test();
    }
    lock.lock();
    job->ok = ok;
    job->done = true;
    // Only a waiting connection thread is woken.
    if (sending) finished.notify_one();
    if (polling && doneFd >= 0) {
      std::uint64_t one = 1;
      ssize_t w = write(doneFd, &one, sizeof one);
      (void)w;
      polling = false;
    }
  }
}

void ClientDigestQueue::Kick() {
  if (queuedSinceKick) wake.notify_all();
  queuedSinceKick = 0;
}

void ClientDigestQueue::AnswerWithDigest(const std::vector<std::pair<StrBuf, StrBuf>>& vars,
                                         FileSys* file, const StrPtr& digest,
                                         const char* statusSame, const char* statusOther,
                                         const StrPtr& func, ClientStatCache* cache,
                                         int kind) {
  Entry entry;
  entry.cache = cache;
  entry.kind = kind;
  entry.before = vars;
  CopyCall(rpc, entry.copied);
  NoteCall();
  entry.func = func;
  entry.status = statusSame;
  entry.otherwise = statusOther;
  entry.expected = digest;
  entry.job = std::make_shared<Job>();
  entry.job->file.reset(file);
  QueueJob(entry.job, kMaxWorkers);
  Push(entry);
}

void ClientDigestQueue::QueueJob(const std::shared_ptr<Job>& job, unsigned workersAtMost) {
  if (workers.empty()) StartWorkers(workersAtMost);
  std::lock_guard<std::mutex> lock(mutex);
  jobs.push_back(job);
  // Workers are woken for a few jobs at a time, not for each.
  if (++queuedSinceKick >= kJobsPerWake) Kick();
}

void ClientDigestQueue::Place(const StrPtr& path, int held, std::function<void()> work,
                              std::function<void()> after) {
  Entry entry;
  entry.act = std::move(after);
  entry.placed.assign(path.Text(), path.Length());
  entry.held = held;
  entry.job = std::make_shared<Job>();
  entry.job->work = std::move(work);
  entry.job->placement = true;
  pendingPaths.insert(entry.placed);
  heldBytes += held;
  ++placedCount;
  placing = true;
  QueueJob(entry.job, kMaxPlacers);
  Push(entry);
}

void ClientDigestQueue::AnswerInTurn(const StrPtr& func, const StrPtr& decline,
                                     std::function<bool()> declined) {
  Entry entry;
  CopyCall(rpc, entry.copied);
  entry.func = func;
  entry.decline = decline;
  entry.declined = std::move(declined);
  Push(entry);
}

void ClientDigestQueue::InTurn(std::function<void()> act) {
  Entry entry;
  entry.act = std::move(act);
  Push(entry);
}

bool ClientDigestQueue::Pending(const StrPtr& path, bool anyCase) const {
  if (pendingPaths.empty()) return false;
  std::string p(path.Text(), path.Length());
  if (anyCase) {
    for (const std::string& pending : pendingPaths)
      if (clientMayMeet(p, pending)) return true;
    return false;
  }
  for (;;) {
    if (pendingPaths.count(p)) return true;
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    p.resize(slash);
  }
}

void ClientDigestQueue::Answer(const std::vector<std::pair<StrBuf, StrBuf>>& vars,
                               const char* status, const StrPtr& func) {
  Entry entry;
  entry.before = vars;
  CopyCall(rpc, entry.copied);
  NoteCall();
  entry.func = func;
  entry.status = status;
  Push(entry);
}

void ClientDigestQueue::NoteCall() {
  if (StrPtr* f = rpc->GetVar(QXTag::v_func)) answering.Set(*f);
}

bool ClientDigestQueue::MayTake(const StrPtr& func) const {
  if (func != QXTag::c_Message && func != QXTag::c_FstatInfo && func != QXTag::c_OutputInfo)
    return false;
  // Its handler clears the translated variables, which a handler it runs
  // beside may still hold: taken only when nothing is translated.
  return client->GetTranslated() == client && client->GetTransFileNames() == client;
}

void ClientDigestQueue::Take() {
  Entry entry;
  entry.taken.reset(new RpcRecvBuffer);
  entry.taken->GetBuffer()->Set(*rpc->GetRecvBuffer()->GetBuffer());
  Error e;
  entry.taken->Parse(&e);
  Push(entry);
}

void ClientDigestQueue::Push(Entry& entry) {
  entries.push_back(std::move(entry));
  while (static_cast<int>(entries.size()) > kMaxPending || heldBytes > kMaxHeldBytes ||
         placedCount > kMaxPlaced)
    SendFront();
}

void ClientDigestQueue::Send(Entry& entry) {
  const char* status = entry.status;
  if (entry.job) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!entry.job->done) {
      Kick();
      sending = true;
      finished.wait(lock, [&] { return entry.job->done; });
      sending = false;
    }
    if (!entry.job->placement) {
      const StrBuf& got = entry.job->digest;
      if (!entry.job->ok || !got.Same(entry.expected)) status = entry.otherwise;
      if (entry.job->ok && entry.job->stated && entry.cache)
        entry.cache->Record(*entry.job->file->Path(), entry.kind, got, entry.job->before);
    }
  }
  if (entry.taken) {
    rpc->DispatchTaken(entry.taken.get());
    return;
  }
  if (entry.act) {
    entry.act();
    return;
  }
  const StrBuf& func = entry.declined && entry.declined() ? entry.decline : entry.func;
  if (!func.Length()) return;
  for (const auto& v : entry.before) rpc->SetVar(v.first, v.second);
  if (status) rpc->SetVar(QXTag::v_status, StrRef(status));
  for (const auto& v : entry.copied) rpc->SetVar(v.first, v.second);
  rpc->Invoke(func.Text());
}

bool ClientDigestQueue::SendReady() {
  while (!entries.empty()) {
    Entry& front = entries.front();
    if (front.job) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!front.job->done) return false;
    }
    SendFront();
  }
  return true;
}

void ClientDigestQueue::Drain() {
  while (!entries.empty()) SendFront();
}

void ClientDigestQueue::SendFront() {
  // Off the queue first: sending may dispatch again, which may drain.
  Entry entry = std::move(entries.front());
  entries.pop_front();
  // Counted out first: what it runs may throw, and its file is made by
  // the time it runs.
  if (!entry.placed.empty()) {
    pendingPaths.erase(entry.placed);
    heldBytes -= entry.held;
    --placedCount;
  }
  Send(entry);
}

bool ClientDigestQueue::BeforeDispatch(Rpc*, const StrPtr& func) {
  // The acknowledgement of the server's window goes out behind the
  // answers it counts.
  if (func == QXTag::p_flush1 && !entries.empty()) {
    Entry entry;
    CopyCall(rpc, entry.copied);
    entry.func = QXTag::p_flush2;
    Push(entry);
    return true;
  }
  if (func == QXTag::p_flush1 || func == answering) return false;
  // The next file of a sync may go on while the ones before are written:
  // its handlers drain where they must.
  const bool transfer = func == QXTag::c_OpenFile || func == QXTag::c_WriteFile ||
                        func == QXTag::c_CloseFile || func == QXTag::c_Ack;
  if (transfer && placing) return false;
  const bool report = MayTake(func);
  if (report && placing) {
    // Behind the files placed before it; with none, handled now.
    if (entries.empty()) return false;
    Take();
    return true;
  }
  if (!transfer && !report) otherCall = true;
  // Anything else sees the server after every answer; the workers are
  // not kept past the calls they served.
  Drain();
  if (!workers.empty()) StopWorkers();
  answering.Clear();
  placing = false;
  return false;
}

void ClientDigestQueue::BeforeWait(Rpc* r) {
  // Sending an answer may dispatch again: that wait is this one's.
  if (inWait) return;
  inWait = true;
  Wait(r);
  inWait = false;
}

void ClientDigestQueue::Wait(Rpc* r) {
  for (;;) {
    if (SendReady()) return;
    if (r->InputPending()) return;
    int fd = r->GetInputFd();
    if (fd < 0 || doneFd < 0) {
      Drain();
      return;
    }
    // The server may be waiting for these answers: wait for its next
    // message or for the first digest, whichever comes first.
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (entries.front().job && entries.front().job->done) continue;
      Kick();
      polling = true;
    }
    struct pollfd p[2] = {{fd, POLLIN, 0}, {doneFd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Drain();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      polling = false;
    }
    if (p[1].revents & POLLIN) {
      std::uint64_t count;
      ssize_t got = read(doneFd, &count, sizeof count);
      (void)got;
    }
    if (p[0].revents) return;
  }
}
