// A replica's archive revisions fetched from its master when a command
// needs one it does not have yet: scheduled in the transfer queue, fetched
// by whichever process claims it first, waited for by the others.

#include <unistd.h>

#include <cstring>
#include <memory>

#include "server/dm/dmcommandenv.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtfiletype.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrstatus.h"
#include "server/rh/rh.h"
#include "server/rh/rplservice.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msglbr.h"
#include "support/strops.h"
#include "support/timer.h"

namespace {

constexpr int kPollMs = 1000;

// Opens for reading fetch what is missing; everything else passes through.
class FetchingLbr : public Lbr {
 public:
  FetchingLbr(Rh* r, Lbr* i, int t) : rh(r), inner(i), type(t) {
    lbrType = inner->lbrType;
    file = inner->file;
    depotFile = inner->depotFile;
    lbrRev = inner->lbrRev;
    caseFold = inner->caseFold;
  }
  ~FetchingLbr() override { delete inner; }

  void Open(int mode, Error* e) override {
    if (mode == LbrRead) rh->LbrOpenOrFetch(inner, mode, 1, e, type);
    else inner->Open(mode, e);
  }
  void Write(const char* buf, int len, Error* e) override { inner->Write(buf, len, e); }
  int Read(char* buf, int len, Error* e) override { return inner->Read(buf, len, e); }
  void Close(Error* e) override { inner->Close(e); }
  void ModTime(long long t) override { inner->ModTime(t); }
  void Checkin(Error* e) override { inner->Checkin(e); }
  long long ModTime(Error* e) override { return inner->ModTime(e); }
  void Delete(Error* e) override { inner->Delete(e); }
  void CheckWhole() override { inner->CheckWhole(); }
  void SetTrigger(const StrPtr& a, const StrPtr& b, StrDict* v) override {
    inner->SetTrigger(a, b, v);
  }

 private:
  Rh* rh;
  Lbr* inner;
  int type;
};

bool HasMaster(DmServer* s) { return std::strchr(s->Target().Text(), ':') != nullptr; }

bool AnyDigest(const DmrLbr& row) {
  for (unsigned char b : row.LSdigest)
    if (b) return true;
  return false;
}

}  // namespace

Lbr* Rh::FetchOnDemand(Lbr* archive, const DmrRev& rev) {
  if (!archive || !HasMaster(serverState)) return archive;
  if (commandEnv && commandEnv->DepotTypeOf(rev.REdfile) == kDmDepotRemote) return archive;
  int type = rev.REatype;
  int kind = type & 0xf;
  // Purged revisions have no content; trigger-kept ones are the trigger's.
  if (kind == LbrKindPurged || kind == LbrKindScript) return archive;
  return new FetchingLbr(this, archive, type);
}

int Rh::LbrOpenOrFetch(Lbr* a, int mode, int fetch, Error* e, int type) {
  a->Open(mode, e);
  if (!e->Test()) return 1;
  if (!HasMaster(serverState) || !fetch) return 0;
  e->Clear();

  DmrLbr row;
  LbrStatus::Fresh(row);
  Lbr::Describe(a, row);
  if (type >= 0) row.LStype = type;
  {
    LbrStatus scheduler;
    if (!scheduler.TransferPending(row, e) && !e->Test()) scheduler.Do(LbrStatus::New, row, e);
  }
  StrBuf typeBuf(DmtFmtFileType(&row.LStype, 0));
  const char* typeText = typeBuf.Text();
  if (qxdebug.Level(DT_RPL) > 0)
    qxdebug.printf("Replica initiating On-demand fetch %s %s#%s\n", typeText, row.LSfile.Text(),
                   row.LSrev.Text());
  if (qxdebug.Level(DT_RPL) > 4) {
    qxdebug.printf("lbrstat.db contents prior to fetch:\n");
    LbrStatus lister;
    DmrLbr r;
    Error ignored;
    while (lister.Scan(r, &ignored) != LbrStatus::Done)
      qxdebug.printf("%s %s %s\n", r.LSfile.Text(), r.LSrev.Text(),
                     DmtFmtFileType(&r.LStype, 0).Text());
  }

  LbrStatus queue;
  Timer waited;
  waited.Start();
  int limit = serverState->FetchTimeout();
  while (!e->Test()) {
    if (!queue.TransferPending(row, e)) break;
    int claim = queue.BecomeOwner(row, e);
    if (claim < 0) break;
    if (claim == 1) {
      StrBuf digest, typeNumber;
      if (AnyDigest(row)) StrOps::OtoX(row.LSdigest, sizeof row.LSdigest, digest);
      typeNumber << row.LStype;
      Error fetched;
      // A connection of its own: the handler's may be relaying a command.
      RplService service(this, rhService, 0);
      service.SetEndpoint(serverState->Target().Text(), &fetched);
      if (!fetched.Test())
        service.FetchArchive(row.LSfile, row.LSrev, typeNumber, digest, &fetched);
      queue.Do(LbrStatus::Done, row, &fetched);
      if (fetched.Test()) *e = fetched;
      break;
    }
    if (qxdebug.Level(DT_RPL) > 2)
      qxdebug.printf("Await completion of fetch %s %s#%s\n", typeText, row.LSfile.Text(),
                     row.LSrev.Text());
    // An owner that hangs without dying holds its waiters only so long.
    if (waited.Time() >= limit * 1000) {
      e->Set(MsgLbr::FetchWaitTimeout) << row.LSfile << row.LSrev << limit;
      break;
    }
    usleep(kPollMs * 1000);
  }

  if (e->Test()) return 0;
  a->Open(mode, e);
  return e->Test() ? 0 : 1;
}
