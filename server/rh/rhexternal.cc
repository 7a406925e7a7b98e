#include "server/rh/rhexternal.h"

#include "server/dm/dmexternal.h"
#include "server/lbr/dmremote.h"
#include "server/lbr/dmremotedepots.h"
#include "server/lbr/lbr.h"

namespace {

class RhExternal : public DmExternal {
 public:
  Lbr* NewLbr(int kind, const StrPtr& depotFile, const StrPtr& file, const StrPtr& rev,
              int caseFold, Error* e) override {
    Lbr* a = Lbr::Create(kind, depotFile, file, rev, e);
    if (a) a->caseFold = caseFold;
    return a;
  }
  DmRemoteLink* NewLink(const StrPtr& label, const StrPtr& address, int unicode,
                        DmServer* server) override {
    return new DmRemoteServer(label, address, unicode, server);
  }
  DmRemoteDepotSet* NewDepotSet(int capacity, int unicode, DmServer* server) override {
    return new DmRemoteDepots(capacity, unicode, server);
  }
};

}  // namespace

void RhInstallExternal() {
  static RhExternal external;
  DmSetExternal(&external);
}
