// Cache-on-submit: while a forwarding replica relays a client's submit to
// the central server, it writes each file into its own archive too. Each
// callback of the transfer is relayed first; a file is opened only for a
// callback the central server itself asked for (its "func2" was seen going
// down), and checked in only once the central server has accepted the
// whole submit. ProxySubmitFile is one file being written (a handle of the
// connection's table, owning its archive); ProxySubmitCache is one relayed
// conversation's record, owning the files closed and waiting. One thread.

#ifndef QX_SERVER_LBR_PROXYSUBMIT_H
#define QX_SERVER_LBR_PROXYSUBMIT_H

#include <set>
#include <string>
#include <vector>

#include "rpc/rpcdispatch.h"
#include "support/handler.h"

class Error;
class Lbr;
class StrPtr;

class ProxySubmitFile : public LastChance {
 public:
  explicit ProxySubmitFile(Lbr* archive) : archive(archive) {}
  // Deletes the archive unchecked.
  ~ProxySubmitFile() override;
  Lbr* archive;
};

class ProxySubmitCache {
 public:
  ProxySubmitCache() = default;
  // Whatever is still held is discarded, never checked in.
  ~ProxySubmitCache();
  ProxySubmitCache(const ProxySubmitCache&) = delete;
  ProxySubmitCache& operator=(const ProxySubmitCache&) = delete;

  // A signature the central server sent the client with a request.
  void Issued(const StrPtr& func2) { issued.insert(std::string(func2.Text(), func2.Length())); }
  bool WasIssued(const StrPtr* func2) const;
  // A written and closed archive, taken, to check in at Finish.
  void Hold(Lbr* archive) { held.push_back(archive); }
  // The central server reported a failure: nothing of this submit counts.
  void CentralFailed() { failed = 1; }
  // Checks in every held archive when the central server accepted the
  // conversation; discards them otherwise. The first check-in error in e.
  void Finish(int accepted, Error* e);
  int Held() const { return static_cast<int>(held.size()); }

 private:
  std::set<std::string> issued;
  std::vector<Lbr*> held;
  int failed = 0;
};

// "dm-LbrOpen", "lbr-WriteFile", "dm-SubmitFile", "lbr-ForsakeFile" from
// the client, for the forwarder's downstream dispatcher; the connection
// is a DmRpc with forwardTo set.
extern const RpcDispatch proxySubmitTable[];

#endif
