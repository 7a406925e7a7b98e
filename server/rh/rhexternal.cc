#include "server/rh/rhexternal.h"

#include "server/dm/dmexternal.h"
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
  DmRemoteLink* NewLink(const StrPtr&, const StrPtr&, int, DmServer*) override { return nullptr; }
  DmRemoteDepotSet* NewDepotSet(int, int, DmServer*) override { return nullptr; }
};

}  // namespace

void RhInstallExternal() {
  static RhExternal external;
  DmSetExternal(&external);
}
