// "user-opened": the files opened on this client, another client, by a
// user, in a change or anywhere; tagged rows, info lines, or for a client
// that reads journal records ("tagjnl") the change's opened state as
// db.have, db.working, db.locks and db.resolve records.

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbjournal.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpopened.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

constexpr int kNameBits = kDmtNameAllowDashAndNumber | kDmtNameAllowNumber;

// Journal lines that go to the client as text output.
class OpenedJournal : public DbJournalBuf {
 public:
  explicit OpenedJournal(Rh* rh) : rh(rh) {}
  const char* Name() override { return "qx opened command"; }
  // PutRecord and Flush learn of a lost client only through e. When the connection's own errors
  // are both empty, CommandCancelled stands in, so a cancelled command always leaves e set and the
  // row loop stops.
  void Write(const StrPtr& text, Error* e) override {
    rh->SetVar("data", text);
    rh->Invoke(QXTag::c_OutputText);
    if (!rh->Cancelled(0)) return;
    Error* why = rh->GetSendError()->Test() ? rh->GetSendError() : rh->GetDispatchError();
    *e = *why;
    if (!e->Test()) e->Set(MsgServer::CommandCancelled);
  }
  int Read(StrBuf*, Error*) override { return 0; }
  void Rewind() override {}

 private:
  Rh* rh;
};

// The table number picks both the name and the schema, so row must be a record of that same
// table's layout.
void Put(OpenedJournal& j, int table, const void* row, Error* e) {
  const DbTableInfo& t = DmtTableList()[table];
  j.PutRecord(t.name, t.schema, DbJnlPv, static_cast<const char*>(row), e);
}

}  // namespace

void userOpened(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("opened"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseOpened, e);
  if (e->Test()) return;
  // all, change and max keep 0 when their option is absent. DmpOpened is therefore told separately
  // whether -c was given.
  int all = opts['a'] != nullptr;
  int change = 0;
  if (StrPtr* c = opts['c']) {
    DmtScanChange(change, *c, e);
    if (e->Test()) return;
  }
  StrBuf client, user;
  if (StrPtr* c = opts['C']) client = *c;
  if (StrPtr* u = opts['u']) {
    user = *u;
    DmtCheckName(user, kNameBits, e);
    if (e->Test()) return;
  }
  int max = opts['m'] ? opts['m']->Atoi() : 0;
  // A -c alone still counts as the caller's own client: only -a, -C or -u starts the command as
  // kCmdPlain.
  int own = !all && !opts['C'] && !opts['u'];
  rh->StartCommand(own ? Rh::kCmdClient : Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  // Whether rows go out tagged is known once the command has started.
  int journal = rh->TagJnl() && !rh->TaggedRows() && opts['c'];
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  // From here a non-null jnl is what selects journal output. One buffer serves all arguments.
  std::unique_ptr<OpenedJournal> jnl(journal ? new OpenedJournal(rh) : nullptr);
  int haveTable = rh->GetDm()->HaveTable();

  // Without arguments the body still runs once, and arg may then be null. With three arguments it
  // runs three times, each with its own DmpOpened that is given the full max.
  for (int i = 0; i < (args.Count() ? args.Count() : 1); ++i) {
    const StrPtr* arg = args.Arg(i);
    // An argument that does not map is skipped and the remaining ones are still listed.
    if (!RhMapArg(rh, fm, arg, kDmArgNoRev1)) continue;
    // No argument and the all-files path both give 0, so neither counts as narrowing the listing.
    int restricts = arg && *arg != DmtAllFilesPath();
    DmpOpened p(&fm, all, restricts, opts['C'] ? &client : nullptr, opts['u'] != nullptr, user,
                opts['c'] != nullptr, change, max, journal, e);
    if (e->Test()) break;
    while (DmpOpenedRow* row = p.Next(e)) {
      // This leaves only the row loop; the same test after it ends the argument loop.
      if (rh->Cancelled(0)) break;
      DmrWorking& w = row->work;
      if (jnl) {
        while (DmrHave* h = p.NextHave()) Put(*jnl, haveTable, h, e);
        // The flag is cleared in a copy, so the working record never claims a lock. The lock
        // travels as its own db.locks record, written only when the row's lock names a client.
        DmrWorking cleared = w;
        cleared.WOislocked = 0;
        Put(*jnl, kDmtTabWorking, &cleared, e);
        if (row->lock.LOclient.Length()) Put(*jnl, kDmtTabLocks, &row->lock, e);
        while (DmrResolve* r = p.NextResolve()) Put(*jnl, kDmtTabResolve, r, e);
        if (e->Test()) break;
      } else if (rh->TaggedRows()) {
        rh->SetVar("depotFile", w.WOdfile);
        rh->SetVar("clientFile", w.WOcfile);
        if ((w.WOaction == DmtActMoveAdd || w.WOaction == DmtActMoveDelete) && w.WOmfile.Length())
          rh->SetVar("movedFile", w.WOmfile);
        rh->SetVar("rev", DmtFmtIntOrNone(&w.WOwrev));
        rh->SetVar("haveRev", DmtFmtIntOrNone(&w.WOhrev));
        rh->SetVar("action", DmtFmtAction(w.WOaction, rh->ActionNameLevel()));
        rh->SetVar("change", DmtFmtChange(&w.WOchange));
        rh->SetVar("type", DmtFmtFileType(&w.WOtype, 0));
        rh->SetVar("user", w.WOuser);
        rh->SetVar("client", w.WOclient);
        // The variable's presence is the signal and its value stays empty.
        if (row->lock.LOislocked) rh->SetVar("ourLock", "");
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error line;
        p.FormatRow(*row, rh->ActionNameLevel(), &line);
        rh->ReportError(&line);
      }
    }
    // Reached after listed rows too: ReportIfError sends nothing for an Error left unset. Tagged
    // and journal clients get no such message.
    if (!rh->TaggedRows() && !jnl && !e->Test()) {
      Error empty;
      p.EmptyResult(arg, &empty);
      rh->ReportIfError(&empty);
    }
    if (e->Test() || rh->Cancelled(0)) break;
  }
  // Text still held in the buffer has to go out before EndCommand. After an error it is not
  // flushed.
  if (jnl && !e->Test()) jnl->Flush(e);
  rh->EndCommand(e);
}
