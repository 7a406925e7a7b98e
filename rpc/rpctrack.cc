// Connection statistics and the server key check of Rpc.

#include "rpc/rpc.h"

#include "net/nettransport.h"
#include "support/debug.h"
#include "support/msgrpc.h"
#include "support/ticket.h"
#include "support/timer.h"
#include "support/tracker.h"

namespace {

// Trust file users: the trusted fingerprint of an address, and a
// replacement accepted ahead of a key change.
const char kTrusted[] = "**++**";
const char kReplacement[] = "++++++";

// Whole units of 2^20 bytes, rounded down, so 3000000 gives 2 and anything under 1048576 gives 0.
// Larger results stop at INT32_MAX.
int Megabytes(std::int64_t bytes) {
  std::int64_t mb = bytes >> 20;
  return mb > INT32_MAX ? INT32_MAX : static_cast<int>(mb);
}

}  // namespace

void Rpc::TrackStart() {
  sendCount = recvCount = 0;
  sendBytes = recvBytes = 0;
  sendTime = recvTime = 0;
}

int Rpc::Trackable(int level) {
  Tracker t(level);
  // Widened before adding, so the sum of the two counts cannot overflow an int; it is then capped
  // for Over.
  long long msgs = static_cast<long long>(recvCount) + sendCount;
  int messages = msgs > INT32_MAX ? INT32_MAX : static_cast<int>(msgs);
  return t.Over(TT_RPC_ERRORS, (se.Test() || re.Test()) ? 1 : 0) ||
         t.Over(TT_RPC_MSGS, messages) || t.Over(TT_RPC_MBYTES, Megabytes(recvBytes + sendBytes));
}

void Rpc::GetTrack(int level, RpcTrack* track) {
  track->trackable = Trackable(level);
  // When the level is not reached only trackable has been written, so callers must test it before
  // reading the other fields.
  if (!track->trackable) return;
  track->sendCount = sendCount;
  track->sendBytes = sendBytes;
  track->recvCount = recvCount;
  track->recvBytes = recvBytes;
  track->hiMark = hiMark;
  track->revHiMark = revHiMark;
  track->sendTime = sendTime;
  track->recvTime = recvTime;
}

void Rpc::TrackReport(int level, StrBuf& out) {
  if (!Trackable(level)) return;
  // Counts and sizes put receive first, but the times put send first.
  out << "--- rpc msgs/size in+out " << recvCount << "+" << sendCount << "/"
      << Megabytes(recvBytes) << "mb+" << Megabytes(sendBytes) << "mb "
      << "himarks " << hiMark << "/" << revHiMark << " snd/rcv " << StrMs(sendTime) << "s/"
      << StrMs(recvTime) << "s\n";
  if (se.Test() || re.Test()) {
    out << "--- rpc ";
    if (se.Test()) out << "send ";
    if (re.Test()) out << "receive ";
    out << "errors, duplexing F/R " << duplexFrecv << "/" << duplexRrecv << "\n";
  }
}

void Rpc::CheckKnownHost(Error* e, const StrRef& trustFile) {
  StrBuf fingerprint;
  GetPeerFingerprint(fingerprint);
  // Without a fingerprint there is nothing to compare, and e stays as it was.
  if (!fingerprint.Length()) return;
  StrBuf address(*GetPeerAddress(NetTransport::AF_PORT));
  if (qxdebug.Level(DT_RPC) >= 1)
    qxdebug.printf("Checking host %s pubkey %s\n", address.Text(), fingerprint.Text());
  StrBuf path(trustFile);
  StrBuf trustedUser(kTrusted), replacementUser(kReplacement);

  const char* trusted;
  bool known;
  {
    Ticket t(&path);
    trusted = t.GetTicket(address, trustedUser);
    // Only known is used after this block, since the text behind trusted may go with the Ticket.
    known = trusted != nullptr;
    if (trusted && fingerprint == trusted) return;
  }
  {
    Ticket t(&path);
    const char* replacement = t.GetTicket(address, replacementUser);
    if (replacement && fingerprint == replacement) {
      Ticket w(&path);
      // The trusted entry is written first and the replacement entry is touched only if that
      // worked. A failed write therefore leaves the replacement in place to match on the next
      // connection.
      w.UpdateTicket(address, trustedUser, fingerprint, 0, e);
      if (e->Test()) return;
      Ticket d(&path);
      d.UpdateTicket(address, replacementUser, fingerprint, 1, e);
      return;
    }
  }
  // Reached when neither entry matches: a mismatch if the address had a trusted fingerprint,
  // unknown if it had none, even where a differing replacement exists.
  e->Set(known ? MsgRpc::HostKeyMismatch : MsgRpc::HostKeyUnknown) << address << fingerprint;
}
