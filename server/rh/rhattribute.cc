// "user-attribute" (also "user-attrib" and "user-trait") and its callback
// "dm-Attribute": named attributes set on or cleared from the client's
// opened files or, with -f, submitted revisions. With -i the one value is
// the client's standard input, which comes back in the callback; what the
// callback acts on (argument, flags, name) travels signed, so the client
// only supplies the value.

#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmptraits.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strops.h"

namespace {

constexpr char kCallback[] = "dm-Attribute";
// Bits of the state number the -i form sends through the client.
constexpr int kStateHex = 1;
constexpr int kStateOpened = 2;
constexpr int kStatePropagate = 4;
// Attribute kinds of db.traits.
constexpr int kTraitPlain = 1;
constexpr int kTraitPropagating = 2;
// Tagged rows go to clients above this API level.
constexpr int kApiTagged = 57;

struct AttrMode {
  int opened = 1;
  int hex = 0;
  int propagate = 0;
};

AttrMode ModeOf(int state) {
  AttrMode m;
  m.opened = (state & kStateOpened) != 0;
  m.hex = (state & kStateHex) != 0;
  m.propagate = (state & kStatePropagate) != 0;
  return m;
}

int StateOf(const AttrMode& m) {
  return (m.opened ? kStateOpened : 0) | (m.hex ? kStateHex : 0) |
         (m.propagate ? kStatePropagate : 0);
}

DmrTraits& TraitAt(DbArray& a, int i) { return *reinterpret_cast<DmrTraits*>(a.Get(i)); }

// One attribute into the list; a bad name stops the command.
void AddTrait(DbArray& list, const AttrMode& m, const StrPtr& name, const StrPtr* value,
              Error* e) {
  DmrTraits t;
  t.TTname = name;
  DmtCheckName(t.TTname, kDmtNameBlanksToUnderscore, e);
  if (e->Test()) return;
  t.TTtype = m.propagate ? kTraitPropagating : kTraitPlain;
  if (value) {
    if (m.hex)
      StrOps::XtoO(*value, t.TTvalue);
    else
      t.TTvalue = *value;
  }
  list.Add(reinterpret_cast<char*>(&t));
}

// The attribute step: the list applied to the files of each argument.
// Requires: the command is started.
void Apply(Rh* rh, const AttrMode& m, DbArray& list, int clear, const StrPtr* const* args,
           int argc, Error* e) {
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(),
          m.opened ? kDmAccessRead : kDmAccessAdmin, e);
  if (e->Test()) return;
  const bool tagged = rh->TaggedRows() && rh->ApiLevel() > kApiTagged;
  for (int i = 0; i < argc; ++i) {
    const StrPtr* arg = args[i];
    Error ae;
    fm.SetArg(arg, m.opened ? kDmArgNoRev : kDmArgPlain, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpTraits proc(&fm, m.opened, m.propagate, e);
    if (e->Test()) return;
    while (!rh->Cancelled(0)) {
      const DmpTraitsRow* row = proc.Next();
      if (!row) break;
      for (int k = 0; k < list.Count(); ++k) TraitAt(list, k).TTtraitlot = row->traitlot;
      const int specDepot =
          !m.opened && rh->GetCommandEnv()->DepotTypeOf(row->file) == kDmDepotSpec;
      const int changed = rh->GetDm()->SetRevTraits(list, m.opened, clear, specDepot, row->file,
                                                    &row->rev, e);
      if (e->Test()) return;
      for (int k = 0; k < list.Count(); ++k) {
        const DmrTraits& t = TraitAt(list, k);
        if (changed && tagged) {
          rh->SetVar("depotFile", row->file);
          rh->SetVar("rev", DmtFmtIntOrNone(&row->rev));
          rh->SetVar("attr", t.TTname);
          rh->SetVar("status", clear ? "cleared" : "set");
          rh->Invoke(QXTag::c_FstatInfo);
          continue;
        }
        Error msg;
        DmpTraits::FormatRow(*row, t, changed, clear, &msg);
        rh->ReportError(&msg);
      }
    }
    if (!e->Test() && !proc.Count()) {
      Error msg;
      proc.EmptyResult(arg, &msg);
      rh->ReportError(&msg);
    }
    if (e->Test() || rh->Cancelled(0)) return;
  }
}

DbArray* NewTraitList() { return new DbArray(DmtTableList()[kDmtTabTraits].schema); }

}  // namespace

void userAttribute(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("attribute"), Options::OPT_SOME, MsgServer::UseTrait, e);
  if (e->Test()) return;
  if (!opts['n']) {
    e->Set(MsgServer::UseTrait);
    return;
  }
  AttrMode m;
  m.opened = !opts['f'];
  m.hex = opts['e'] != nullptr;
  m.propagate = opts['p'] != nullptr;

  if (opts['i']) {
    if (opts['v'] || args.Count() > 1) {
      e->Set(MsgServer::UseTraiti);
      return;
    }
    std::unique_ptr<DbArray> check(NewTraitList());
    AddTrait(*check, m, *opts['n'], nullptr, e);
    if (e->Test()) return;
    if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
    // The callback continues this command, so the frame starts here.
    rh->StartCommand(Rh::kCmdPlain, 0, e);
    if (e->Test()) return;
    rh->ResendClientVars();
    rh->SetSignedVar("arg", *args.Arg(0));
    rh->SetSignedVar("data2", *opts['n']);
    // The signature covers "state" itself; a state of 0 is one the
    // signature's form cannot carry, so it is the one sent as no state.
    const int state = StateOf(m);
    if (state) rh->SetVar("state", DmtFmtInt(state));
    rh->SetSignedFunc2(kCallback, state, rh->GetVar("user"));
    rh->SetVar("confirm", kCallback);
    rh->Invoke(QXTag::c_InputData);
    return;
  }

  std::unique_ptr<DbArray> list(NewTraitList());
  int clear = 0;
  for (int i = 0;; ++i) {
    StrPtr* name = opts.GetValue('n', 0, i);
    if (!name) break;
    StrPtr* value = opts.GetValue('v', 0, i);
    if (i == 0) clear = !value;
    // Clear mode ignores values of later names; set mode needs them all.
    if (clear) value = nullptr;
    else if (!value) {
      e->Set(MsgServer::UseTrait);
      return;
    }
    AddTrait(*list, m, *name, value, e);
    if (e->Test()) return;
  }

  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  std::vector<const StrPtr*> argv;
  for (int i = 0; i < args.Count(); ++i) argv.push_back(args.Arg(i));
  Apply(rh, m, *list, clear, argv.data(), static_cast<int>(argv.size()), e);
  if (e->Test()) return;
  rh->EndCommand(e);
}

void dmAttribute(Rh* rh, Error* e) {
  if (!rh->CheckCallback(kCallback, {"arg", "data2"}, e)) return;
  StrPtr* state = rh->GetVar("state");
  StrPtr* arg = rh->GetVar("arg", e);
  StrPtr* name = rh->GetVar("data2", e);
  StrPtr* data = rh->GetVar("data", e);
  if (e->Test()) return;
  AttrMode m = ModeOf(state ? state->Atoi() : 0);
  std::unique_ptr<DbArray> list(NewTraitList());
  AddTrait(*list, m, *name, data, e);
  if (e->Test()) return;
  StrBuf file(*arg);
  const StrPtr* argv[] = {&file};
  Apply(rh, m, *list, 0, argv, 1, e);
  if (e->Test()) return;
  rh->EndCommand(e);
}
