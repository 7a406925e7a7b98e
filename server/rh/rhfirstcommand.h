// The connections that have not yet completed a first command, counted
// across the server's processes, so that a peer holding connections
// silent cannot take a process for each: the listening process admits a
// new connection only while those of its peer address, and those in all,
// stay under their caps; the connection's own process gives its place
// back when its first command comes or it ends. A place whose process
// died unseen lapses once that connection's first-command time is over,
// as the server has closed such a connection by then.
// The places are a shared mapping made before the first connection's
// process, claimed by the listening process alone and given back by any:
// each field is one atomic.

#ifndef QX_SERVER_RH_RHFIRSTCOMMAND_H
#define QX_SERVER_RH_RHFIRSTCOMMAND_H

#include <atomic>

#include "support/strbuf.h"

class RhFirstCommandGate {
 public:
  enum Verdict { kAdmitted, kPeerFull, kAllFull };

  // perPeer, inAll: the caps; seconds: the first-command time; graceMs:
  // how long past it a connection's process may take to close it.
  RhFirstCommandGate(int perPeer, int inAll, int seconds, int graceMs = 5000);
  ~RhFirstCommandGate();
  RhFirstCommandGate(const RhFirstCommandGate&) = delete;
  RhFirstCommandGate& operator=(const RhFirstCommandGate&) = delete;

  // A connection's place; its token tells it from a later holder's.
  struct Ticket {
    int place = -1;
    long long token = 0;
  };

  // In the listening process: a place for a new connection from peer, or
  // the cap it meets, with the connections counted against it in waiting.
  Verdict Admit(const StrPtr& peer, Ticket& ticket, int& waiting);
  // In the connection's process, once it knows its own first-command
  // time (a configure set may have changed it since the server started).
  void Extend(const Ticket& ticket, int seconds);
  // In any process; a place given back twice, lapsed or never taken is
  // no matter.
  void GiveBack(Ticket& ticket);

 private:
  struct Place;
  Place* places = nullptr;
  int count = 0;
  int perPeer;
  int graceMs;
  int lapseMs;
};

#endif
