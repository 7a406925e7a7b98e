#include "server/rh/rhfirstcommand.h"

#include <sys/mman.h>
#include <time.h>

#include <cstring>
#include <new>

namespace {

// Longer than any address text of a peer (an IPv6 one with its scope).
constexpr int kPeerBytes = 64;

long long NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

}  // namespace

struct RhFirstCommandGate::Place {
  std::atomic<long long> since;  // the holder's token, when it was taken (ms); 0 when free
  std::atomic<long long> until;  // when it lapses
  long long last;                // the last token given, the listening process's alone
  char peer[kPeerBytes];
};

static_assert(std::atomic<long long>::is_always_lock_free, "places are shared between processes");

RhFirstCommandGate::RhFirstCommandGate(int perPeer, int inAll, int seconds, int graceMs)
    : perPeer(perPeer), graceMs(graceMs), lapseMs(seconds * 1000 + graceMs) {
  void* m = mmap(nullptr, sizeof(Place) * static_cast<size_t>(inAll), PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  // Without the mapping nothing is counted: the first-command time still
  // bounds each connection.
  if (m == MAP_FAILED) return;
  places = static_cast<Place*>(m);
  count = inAll;
  for (int i = 0; i < count; ++i) new (&places[i]) Place{{0}, {0}, 0, {0}};
}

RhFirstCommandGate::~RhFirstCommandGate() {
  if (places) munmap(places, sizeof(Place) * static_cast<size_t>(count));
}

RhFirstCommandGate::Verdict RhFirstCommandGate::Admit(const StrPtr& peer, Ticket& ticket,
                                                      int& waiting) {
  ticket = Ticket();
  waiting = 0;
  if (!places) return kAdmitted;
  const long long now = NowMs();
  int free = -1, fromPeer = 0, inAll = 0;
  for (int i = 0; i < count; ++i) {
    Place& p = places[i];
    long long since = p.since.load(std::memory_order_acquire);
    if (since && now >= p.until.load(std::memory_order_acquire) &&
        p.since.compare_exchange_strong(since, 0))
      since = 0;
    if (!since) {
      if (free < 0) free = i;
      continue;
    }
    ++inAll;
    if (!std::strncmp(p.peer, peer.Text(), kPeerBytes - 1)) ++fromPeer;
  }
  if (fromPeer >= perPeer) {
    waiting = fromPeer;
    return kPeerFull;
  }
  if (free < 0) {
    waiting = inAll;
    return kAllFull;
  }
  Place& p = places[free];
  std::strncpy(p.peer, peer.Text(), kPeerBytes - 1);
  p.peer[kPeerBytes - 1] = 0;
  p.until.store(now + lapseMs, std::memory_order_release);
  // A place taken again within the same millisecond still gets a token
  // of its own.
  long long token = now > p.last ? now : p.last + 1;
  p.last = token;
  p.since.store(token, std::memory_order_release);
  ticket.place = free;
  ticket.token = token;
  return kAdmitted;
}

void RhFirstCommandGate::Extend(const Ticket& ticket, int seconds) {
  if (!places || ticket.place < 0 || ticket.place >= count) return;
  Place& p = places[ticket.place];
  if (p.since.load(std::memory_order_acquire) == ticket.token)
    p.until.store(ticket.token + seconds * 1000LL + graceMs, std::memory_order_release);
}

void RhFirstCommandGate::GiveBack(Ticket& ticket) {
  if (places && ticket.place >= 0 && ticket.place < count) {
    long long token = ticket.token;
    places[ticket.place].since.compare_exchange_strong(token, 0);
  }
  ticket = Ticket();
}
