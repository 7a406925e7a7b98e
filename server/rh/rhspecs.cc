// The spec commands ("user-branch", "user-change", "user-client", "user-depot",
// "user-group", "user-job", "user-label", "user-protect", "user-server",
// "user-stream", "user-spec", "user-jobspec", "user-triggers", "user-typemap",
// "user-user" and their other names) and the "dm-Update..." callbacks that
// bring an edited form back. Each handler only reads its flags, picks the
// action, the access level, the callback and the type's inputs, and hands
// the rest to SpecCmd (rhspeccmd.h).

#include <string.h>

#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhspeccmd.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strdict.h"
#include "support/tunable.h"
#include "support/uuid.h"

namespace {

// Argument counts an action accepts.
constexpr int kNone = Options::OPT_NONE;
constexpr int kOne = Options::OPT_ONE;
constexpr int kOpt = Options::OPT_OPT;
constexpr int kAny = Options::OPT_ANY;

// A build server's service bits: all of them set.
constexpr long long kBuildServerA = 0x44;
constexpr long long kBuildServerB = 0x08;

// The form name user-jobspec works on, and the one name user-spec may edit or input without the
// spec.custom setting.
const char kJobType[] = "job";

// The flags and arguments of one spec command.
class SpecArgs {
 public:
  explicit SpecArgs(Rh* rh) : args(rh) {}

  // Parsing lets through any number of arguments, because how many are right depends on the
  // action, which is known only once the flags are read; Count narrows it afterwards.
  bool Parse(const char* flags, const ErrorId& usage, Error* e) {
    args.Parse(opts, flags, kAny, usage, e);
    return !e->Test();
  }
  // The second look at the arguments, once the action is known.
  bool Count(int mask, const ErrorId& usage, Error* e) { return args.Recheck(mask, usage, e); }
  bool Has(char c) { return opts[c] != nullptr; }
  // Null when the flag was not given, so a handler can pass the result straight on as an optional
  // input of SpecCmd::Run.
  StrPtr* Value(char c) { return opts[c]; }
  const StrPtr* Arg(int i) const { return args.Arg(i); }
  int ArgCount() const { return args.Count(); }

 private:
  RhArgs args;
  Options opts;
};

// Usage refusal: false with the message set when bad.
bool Refuse(bool bad, const ErrorId& usage, Error* e) {
  if (bad) e->Set(usage);
  // True means refused. Calls chained with || therefore stop at the first refusal, and its usage
  // message is the one the user sees.
  return bad;
}

// The replica check and the command start, in the order of the command;
// false when the handler must return.
bool Begin(Rh* rh, SpecAction action, int kind, bool startFirst, int extraNeeds, Error* e) {
  // Showing a form needs to read metadata only; the other actions, edit included, also ask for
  // write access, so a replica judges them by the stricter need.
  int needs =
      (action == ActionOutput ? Rh::kNeedReadMeta : Rh::kNeedReadMeta | Rh::kNeedWriteMeta) |
      extraNeeds;
  // A handler chooses the order of the two steps. Started first, a command that fails to start is
  // not forwarded; checked first, a forwarded command is not started here. A forwarded command
  // returns false without an error of its own.
  if (startFirst) {
    rh->StartCommand(kind, 0, e);
    if (e->Test()) return false;
    return !rh->ForwardIfReplica(needs, e);
  }
  if (rh->ForwardIfReplica(needs, e)) return false;
  rh->StartCommand(kind, 0, e);
  return !e->Test();
}

// The action of the first action flag present, of the letters given.
SpecAction Choose(SpecArgs& a, const char* letters) {
  // The order of letters settles which action wins when several flags are present, so conflicts
  // must be refused separately. With "iod", -o together with -d gives ActionOutput, and
  // RefuseMixed then rejects the pair.
  for (const char* p = letters; *p; ++p) {
    if (!a.Has(*p)) continue;
    switch (*p) {
      case 'i': return ActionInput;
      case 'o': return ActionOutput;
      case 'd': return ActionDelete;
      // The letters that get here are -t of the change command and -s of the client command.
      default: return ActionUpdateInPlace;
    }
  }
  return ActionEdit;
}

// The per-action counts and usages of a command.
struct ActionUse {
  // Accepted argument counts, then the usage message for each action. Update in place has no entry
  // of its own and shares the edit one.
  int input, output, del, edit;
  const ErrorId *useInput, *useOutput, *useDelete, *useEdit;
};

bool CheckCount(SpecArgs& a, SpecAction action, const ActionUse& u, Error* e) {
  switch (action) {
    case ActionInput: return a.Count(u.input, *u.useInput, e);
    case ActionOutput: return a.Count(u.output, *u.useOutput, e);
    case ActionDelete: return a.Count(u.del, *u.useDelete, e);
    // Edit and update in place both land here, which is why userClient swaps the edit message when
    // -s is given.
    default: return a.Count(u.edit, *u.useEdit, e);
  }
}

// -o or -d with -i, and -d with -o.
bool RefuseMixed(SpecArgs& a, const ActionUse& u, Error* e) {
  // A mix is reported with the usage of the flag tested first: -i with -d shows the input usage,
  // -o with -d the output usage.
  return Refuse(a.Has('i') && (a.Has('o') || a.Has('d')), *u.useInput, e) ||
         Refuse(a.Has('o') && a.Has('d'), *u.useOutput, e);
}

// The action, the refusals (RefuseMixed's and the command's own), the
// argument count, the replica check and the start, after the flags were
// parsed; false when the handler must return.
template <class Refusals>
bool Prepare(Rh* rh, SpecArgs& a, const char* actions, const ActionUse& u, SpecAction& action,
             Refusals refuse, Error* e) {
  // The action comes first because the refusals and the count depend on it. All argument checks
  // are done before Begin, so a badly formed command is neither forwarded nor started.
  action = Choose(a, actions);
  if (RefuseMixed(a, u, e) || refuse(action) || !CheckCount(a, action, u, e)) return false;
  return Begin(rh, action, Rh::kCmdPlain, false, 0, e);
}

// The refusals of a command that adds none to RefuseMixed.
bool NoMore(SpecAction) { return false; }

// The same with the language and the flags first, for a command with no
// refusals of its own.
bool Start(Rh* rh, SpecArgs& a, const char* flags, const ActionUse& u, SpecAction& action,
           Error* e) {
  rh->SetLanguage();
  return a.Parse(flags, *u.useEdit, e) && Prepare(rh, a, "iod", u, action, NoMore, e);
}

// The access level of most spec commands: admin with -f, list to show,
// else open.
int OpenLevel(SpecArgs& a, SpecAction action) {
  // The force flag is tested first, so -f with -o asks for admin although showing alone needs just
  // list.
  return a.Has('f') ? kDmAccessAdmin : action == ActionOutput ? kDmAccessList : kDmAccessOpen;
}

void RunSpec(Rh* rh, SpecCmdType type, const StrPtr* key, SpecAction action, int force, int level,
             const char* callback, const StrPtr* arg1, const StrPtr* arg2, StrDict* extra,
             int flag, Error* e) {
  // The command object lives for this one call. When a form goes out to be edited, the work goes
  // on in a dm-Update... handler, which builds a SpecCmd of its own.
  SpecCmd cmd(rh, type);
  cmd.Run(key, action, force, level, callback, arg1, arg2, extra, flag, e);
}

// The common shape: flags, action, counts, replica check, start, driver.
struct Simple {
  // One row describes a whole command to RunSimple. The levels and passesForce are separate: -f
  // may raise the access level, reach the driver as force, or both.
  SpecCmdType type;
  const char* command;  // whose flags it parses
  const char* actions;
  ActionUse use;
  int levelForce, levelOutput, levelOther;  // 0: not by that flag
  const char* callback;
  int passesForce;
};

void RunSimple(Rh* rh, const Simple& s, Error* e) {
  rh->SetLanguage();
  SpecArgs a(rh);
  SpecAction action;
  // The action is not known while flags are parsed, so a bad flag is answered with the edit usage.
  if (!a.Parse(ServerCommandFlags(s.command), *s.use.useEdit, e) ||
      !Prepare(rh, a, s.actions, s.use, action, NoMore, e))
    return;
  // Later tests override earlier ones: force beats output, output beats the rest. For "job -o -f"
  // the level goes from open to list to admin. A level of 0 leaves the previous choice standing.
  int level = s.levelOther;
  if (s.levelOutput && action == ActionOutput) level = s.levelOutput;
  if (s.levelForce && a.Has('f')) level = s.levelForce;
  RunSpec(rh, s.type, a.Arg(0), action, s.passesForce && a.Has('f'), level, s.callback, nullptr,
          nullptr, nullptr, 0, e);
}

void Callback(Rh* rh, SpecCmdType type, Error* e) {
  // The callback is a message of its own and starts without the first command's object, so the
  // type given here has to match the one the form was sent out with.
  SpecCmd cmd(rh, type);
  cmd.Update(e);
}

// Each command's argument counts and usage messages by action.
const ActionUse kBranchUse = {kNone, kOne, kOne, kOne, &MsgServer::UseBranchi,
                              &MsgServer::UseBrancho, &MsgServer::UseBranchd,
                              &MsgServer::UseBranch};
const ActionUse kGroupUse = {kNone, kOne, kOne, kOne, &MsgServer::UseGroupi,
                             &MsgServer::UseGroupo, &MsgServer::UseGroupd, &MsgServer::UseGroup};
const ActionUse kLabelUse = {kNone, kOne, kOne, kOne, &MsgServer::UseLabeli,
                             &MsgServer::UseLabelo, &MsgServer::UseLabeld, &MsgServer::UseLabel};
const ActionUse kStreamUse = {kNone, kOne, kOne, kOne, &MsgServer::UseStreami,
                              &MsgServer::UseStreamo, &MsgServer::UseStreamd,
                              &MsgServer::UseStream};
// The argument is optional to show or edit, where userUser falls back on the caller's own name; a
// deletion must name its user.
const ActionUse kUserUse = {kNone, kOpt, kOne, kOpt, &MsgServer::UseUseri,
                            &MsgServer::UseUsero, &MsgServer::UseUserd, &MsgServer::UseUser};

// The commands with nothing of their own.
const Simple kDepot = {SpecDepot,
                       "depot",
                       "iod",
                       {kNone, kOne, kOne, kOne, &MsgServer::UseDepoti, &MsgServer::UseDepoto,
                        &MsgServer::UseDepotd, &MsgServer::UseDepot},
                       0,
                       kDmAccessList,
                       kDmAccessSuper,
                       "dm-UpdateDepotSpec",
                       1};
// Show and edit accept any number of arguments here, but RunSimple passes on the first one alone.
const Simple kJob = {SpecJob,
                     "job",
                     "iod",
                     {kNone, kAny, kOne, kAny, &MsgServer::UseJobi, &MsgServer::UseJobo,
                      &MsgServer::UseJobd, &MsgServer::UseJob},
                     kDmAccessAdmin,
                     kDmAccessList,
                     kDmAccessOpen,
                     "dm-UpdateJobSpec",
                     1};
// The table forms: no arguments, one usage message.
constexpr ActionUse Whole(const ErrorId& u) { return {kNone, kNone, kNone, kNone, &u, &u, &u, &u}; }
// With no output level set, showing the table needs super access just as changing it does.
const Simple kProtect = {SpecProtect,
                         "protect",
                         "io",
                         Whole(MsgServer::UseProtect),
                         0,
                         0,
                         kDmAccessSuper,
                         "dm-UpdateProtectSpec",
                         0};
const Simple kTriggers = {
    SpecTriggers,           "triggers", "io", Whole(MsgServer::UseTriggers), 0, 0, kDmAccessSuper,
    "dm-UpdateTriggerSpec", 0};
// Anyone with list access may see this table, unlike the protect and triggers ones; changing it
// takes admin.
const Simple kTypeMap = {SpecTypeMap,
                         "typemap",
                         "io",
                         Whole(MsgServer::UseTypeMap),
                         0,
                         kDmAccessList,
                         kDmAccessAdmin,
                         "dm-UpdateTypeMapSpec",
                         0};

}  // namespace

void userBranch(Rh* rh, Error* e) {
  rh->SetLanguage();
  SpecArgs a(rh);
  SpecAction action;
  if (!a.Parse(ServerCommandFlags("branch"), MsgServer::UseBranch, e)) return;
  const bool streamed = a.Has('S') || a.Has('F');
  // -P, -S and -F belong to the output action: any of them with another action is refused, and -P
  // with -o needs -S or -F beside it.
  auto refuse = [&](SpecAction act) {
    return Refuse(act == ActionOutput && a.Has('P') && !streamed, MsgServer::UseBrancho, e) ||
           Refuse(act != ActionOutput && (streamed || a.Has('P')), MsgServer::UseBranch, e);
  };
  if (!Prepare(rh, a, "iod", kBranchUse, action, refuse, e)) return;
  int level = OpenLevel(a, action);
  // If both are given, -S supplies the stream while the flag argument below still reports -F.
  const StrPtr* stream = a.Has('S') ? a.Value('S') : a.Value('F');
  RunSpec(rh, SpecBranch, a.Arg(0), action, a.Has('f'), level, "dm-UpdateBranchSpec", a.Value('P'),
          stream, nullptr, a.Has('F'), e);
}

void userChange(Rh* rh, Error* e) {
  rh->SetLanguage();
  SpecArgs a(rh);
  if (!a.Parse(ServerCommandFlags("change"), MsgServer::UseChange, e)) return;
  // -t picks update in place only when -i, -o and -d are absent. Beside one of those it still goes
  // on to the driver as arg1.
  SpecAction action = Choose(a, "iodt");
  // Indexed by SpecAction, as is counts below, so both must keep the order of that enum: -d is
  // ActionDelete, 3, giving UseChanged and kOne. The last entry stands for ActionRearchive, which
  // Choose does not return.
  const ErrorId* useOf[] = {&MsgServer::UseChange, &MsgServer::UseChangei, &MsgServer::UseChangeo,
                            &MsgServer::UseChanged, &MsgServer::UseChanget,
                            &MsgServer::UseChange};
  const ErrorId& use = *useOf[action];
  const int counts[] = {kAny, kNone, kAny, kOne, kOne, kAny};
  // Refusing -O without an argument is what allows arg to be dereferenced further down.
  if (Refuse(a.Has('i') && (a.Has('o') || a.Has('d')), MsgServer::UseChangei, e) ||
      Refuse(a.Has('o') && a.Has('d'), MsgServer::UseChangeo, e) ||
      Refuse(a.Has('f') && a.Has('u'), use, e) ||
      Refuse(a.Has('O') && !a.ArgCount(), MsgServer::UseChange, e) ||
      !a.Count(counts[action], use, e))
    return;

  const StrPtr* arg = a.Arg(0);
  // The actions that work in the caller's client. Deleting a change, or showing one by number,
  // does not, and starts as a plain command.
  const bool inClient = action == ActionInput || action == ActionUpdateInPlace ||
                        action == ActionEdit || (action == ActionOutput && !arg);
  if (!Begin(rh, action, inClient ? Rh::kCmdClient : Rh::kCmdPlain, true, 0, e)) return;

  DmContext* dm = rh->GetDm();
  StrBuf key;
  if (arg) key = *arg;
  // The typed number is looked up, and the number in the row found replaces it, so all that
  // follows works with the row's own number.
  if (a.Has('O')) {
    int number = 0;
    DmtScanChange(number, *arg, e);
    DmrChange row;
    if (e->Test() || !dm->GetChangeChecked(number, row, e)) return;
    key = DmtFmtChange(&row.CHchange);
  }
  // These actions finish or save without an edit round first, so the client is locked before the
  // driver runs. Edit and output take no lock here.
  if (action == ActionInput || action == ActionDelete || action == ActionUpdateInPlace) {
    StrBuf client;
    if (inClient) {
      client = rh->GetCaller()->Client().DOname;
    } else {
      // A deletion locks the client that owns the change, which need not be the caller's, so the
      // change row is read first to learn its name.
      int number = 0;
      DmtScanChange(number, key, e);
      DmrChange row;
      if (e->Test() || !dm->GetChange(number, row, e)) return;
      client = row.CHclient;
    }
    rh->GetServerLocks()->Lock(StrRef("clients"), client, 1, e);
    if (e->Test()) return;
  }

  // These variables travel with the form and return with it. The presence of v_fixStatus is what
  // dmUpdateChangeSpec tests to choose SpecChangeFix again; -u is passed both here and as arg2.
  StrBufDict extra;
  if (a.Has('s')) extra.SetVar(QXTag::v_fixStatus, "");
  if (a.Has('u')) extra.SetVar(QXTag::v_altArg2, "");
  int level = OpenLevel(a, action);
  StrRef updated("");
  RunSpec(rh, a.Has('s') ? SpecChangeFix : SpecChange, arg ? &key : nullptr, action, a.Has('f'),
          level, "dm-UpdateChangeSpec", a.Value('t'), a.Has('u') ? &updated : nullptr, &extra, 0,
          e);
  if (action == ActionUpdateInPlace && !e->Test()) rh->EndCommand(e);
}

void userClient(Rh* rh, Error* e) {
  rh->SetLanguage();
  SpecArgs a(rh);
  if (!a.Parse(ServerCommandFlags("client"), MsgServer::UseClient, e)) return;
  // -s stands before -d, so the two together count as update in place and are then caught by the
  // -s refusal below.
  SpecAction action = Choose(a, "iosd");
  const bool sw = action == ActionUpdateInPlace;
  // -s needs either -t or -S and excludes -i, -o and -d; -t and -S exclude each other whatever the
  // action.
  if (Refuse(a.Has('i') && (a.Has('o') || a.Has('d') || a.Has('s')), MsgServer::UseClienti, e) ||
      Refuse(a.Has('o') && (a.Has('d') || a.Has('s')), MsgServer::UseCliento, e) ||
      Refuse(a.Has('s') && ((!a.Has('t') && !a.Has('S')) || a.Has('d')), MsgServer::UseClientS,
             e) ||
      Refuse(a.Has('t') && a.Has('S'), MsgServer::UseClient, e))
    return;
  const ActionUse use = {kNone,
                         kOpt,
                         kOne,
                         kOpt,
                         &MsgServer::UseClienti,
                         &MsgServer::UseCliento,
                         &MsgServer::UseClientd,
                         sw ? &MsgServer::UseClientS : &MsgServer::UseClient};
  if (!CheckCount(a, action, use, e)) return;

  DmServer* server = rh->GetServer();
  // Each mask must be matched in full, not just touched: services of 0x4C qualify, while 0x48 does
  // not, since 0x48 & 0x44 leaves 0x40.
  const bool build = (server->Services() & kBuildServerA) == kBuildServerA &&
                     (server->Services() & kBuildServerB) == kBuildServerB;
  if (!Begin(rh, action, Rh::kCmdPlain, true, build ? Rh::kNeedBoundHere : 0, e)) return;
  // A build server without a server id cannot have clients bound to it, so the command ends here
  // for every action, showing included.
  if (build && !server->ServerId().Length()) {
    e->Set(MsgServer::BoundClientServerID);
    return;
  }

  // Without an argument the command is about the caller's own client. The cast gives both arms of
  // the conditional one type.
  StrBuf key(a.Arg(0) ? *a.Arg(0) : static_cast<const StrPtr&>(rh->GetCaller()->Client().DOname));
  // One integer with two meanings: for -s it says whether -f was given, for -o it holds the change
  // number of -c. Otherwise it stays 0.
  int flag = 0;
  if (sw) {
    flag = a.Has('f');
  } else if (action == ActionOutput && a.Has('c')) {
    DmtScanChange(flag, *a.Value('c'), e);
    if (e->Test()) return;
  }
  // With -s, -f travels in flag instead, so force stays 0 and list access is enough; "-d -f" sets
  // force and asks for admin.
  const int force = !sw && a.Has('f');
  RunSpec(rh, SpecClient, &key, action, force, force ? kDmAccessAdmin : kDmAccessList,
          "dm-UpdateClientSpec", a.Value('t'), a.Value('S'), nullptr, flag, e);
  if (sw && !e->Test()) rh->EndCommand(e);
}

void userDepot(Rh* rh, Error* e) {
  RunSimple(rh, kDepot, e);
}

void userGroup(Rh* rh, Error* e) {
  SpecArgs a(rh);
  SpecAction action;
  if (!Start(rh, a, ServerCommandFlags("group"), kGroupUse, action, e)) return;
  // Two bits: -a gives 1, -A gives 2, both give 3. A nonzero state goes out with the caller's
  // name, and the callback's signature is bound to the two.
  const int state = (a.Has('a') ? 1 : 0) | (a.Has('A') ? 2 : 0);
  StrBufDict extra;
  if (state) {
    extra.SetVar(QXTag::v_state, DmtFmtInt(state));
    extra.SetVar(QXTag::v_user, rh->GetCaller()->User().USuser);
  }
  int level = kDmAccessSuper;
  // -a is tested before -A, so both together need only list access; with neither, any action but
  // showing needs super.
  if (action == ActionOutput || a.Has('a'))
    level = kDmAccessList;
  else if (a.Has('A'))
    level = kDmAccessAdmin;
  RunSpec(rh, SpecGroup, a.Arg(0), action, 0, level, "dm-UpdateGroupSpec", nullptr, nullptr,
          &extra, 0, e);
}

void userJob(Rh* rh, Error* e) {
  RunSimple(rh, kJob, e);
}

void userLabel(Rh* rh, Error* e) {
  SpecArgs a(rh);
  SpecAction action;
  if (!Start(rh, a, ServerCommandFlags("label"), kLabelUse, action, e)) return;
  int level = OpenLevel(a, action);
  RunSpec(rh, SpecLabel, a.Arg(0), action, a.Has('f'), level, "dm-UpdateLabelSpec", a.Value('t'),
          nullptr, nullptr, 0, e);
}

void userProtect(Rh* rh, Error* e) {
  RunSimple(rh, kProtect, e);
}

void userServer(Rh* rh, Error* e) {
  rh->SetLanguage();
  SpecArgs a(rh);
  if (!a.Parse(ServerCommandFlags("server"), MsgServer::UseServer, e)) return;
  // A new identifier is made here: no argument, whether shown or edited.
  const bool fresh = a.Has('g');
  // -g makes the name itself, so show and edit then take no argument, and a stray one gets the
  // general usage message.
  const ActionUse use = {kNone,
                         fresh ? kNone : kOne,
                         kOne,
                         fresh ? kNone : kOne,
                         &MsgServer::UseServeri,
                         fresh ? &MsgServer::UseServer : &MsgServer::UseServero,
                         &MsgServer::UseServerd,
                         &MsgServer::UseServer};
  // A newly made identifier can have neither a form to read in nor a spec to delete.
  auto refuse = [&](SpecAction) {
    return Refuse(a.Has('i') && fresh, MsgServer::UseServeri, e) ||
           Refuse(a.Has('d') && fresh, MsgServer::UseServerd, e);
  };
  SpecAction action;
  if (!Prepare(rh, a, "iod", use, action, refuse, e)) return;
  StrBuf key;
  if (fresh) {
    Uuid id;
    id.Fmt(&key);
  } else if (a.Arg(0)) {
    key = *a.Arg(0);
  }
  // The key is not null even for -i, which takes no argument: it is passed empty.
  RunSpec(rh, SpecServer, &key, action, 0, action == ActionOutput ? kDmAccessList : kDmAccessSuper,
          "dm-UpdateServerSpec", nullptr, nullptr, nullptr, 0, e);
}

void userStream(Rh* rh, Error* e) {
  SpecArgs a(rh);
  SpecAction action;
  if (!Start(rh, a, ServerCommandFlags("stream"), kStreamUse, action, e)) return;
  // Input and delete skip these checks; a -t given with them is handed on unscanned.
  if (action == ActionOutput || action == ActionEdit) {
    if (const StrPtr* t = a.Value('t')) {
      int type = 0;
      DmtScanStreamType(type, *t, e);
      if (e->Test()) return;
    } else if (action == ActionEdit) {
      // Editing without -t is allowed only for a stream that already exists, since a new one needs
      // its type. The argument count checked in Start guarantees that there is a name to look up.
      DmrStream row;
      if (!rh->GetDm()->GetStream(*a.Arg(0), row, 0, e)) {
        // The lookup's own error is dropped, so the user is told how to create the stream rather
        // than that it was not found.
        e->Clear();
        e->Set(MsgServer::UseStreamc);
        return;
      }
    }
  }
  int level = OpenLevel(a, action);
  RunSpec(rh, SpecStream, a.Arg(0), action, a.Has('f'), level, "dm-UpdateStreamSpec",
          a.Value('P'), a.Value('t'), nullptr, a.Has('v'), e);
}

void userJobspec(Rh* rh, Error* e) {
  rh->SetLanguage();
  // Two commands share this handler, told apart by the function name of the message; anything but
  // "user-spec" is treated as jobspec.
  StrPtr* func = rh->GetVar(QXTag::v_func);
  const bool spec = func && !strcmp(func->Text(), "user-spec");
  const ErrorId& usage = spec ? MsgServer::UseSpec : MsgServer::UseJobSpec;
  SpecArgs a(rh);
  if (!a.Parse(ServerCommandFlags(spec ? "spec" : "jobspec"), usage, e)) return;
  SpecAction action = Choose(a, "iod");
  if (Refuse(a.Has('i') && (a.Has('o') || a.Has('d')), usage, e) ||
      Refuse(a.Has('o') && a.Has('d'), usage, e) || !a.Count(spec ? kOne : kNone, usage, e))
    return;
  if (!Begin(rh, action, Rh::kCmdPlain, false, 0, e)) return;

  StrBuf word(spec ? *a.Arg(0) : static_cast<const StrPtr&>(StrRef(kJobType)));
  // The swap comes before the checks and the key, so without streams the command, and any refusal
  // it prints, works on "clientx".
  if (word == "client" && !rh->Streams()) word = "clientx";
  // Only changing a form other than the job form is gated, and only the level 1 opens it. Showing
  // and deleting pass without it.
  if ((action == ActionInput || action == ActionEdit) && !(word == kJobType) &&
      qxtunable.GetLevel("spec.custom") != 1) {
    e->Set(MsgServer::NoCustomSpec) << word;
    return;
  }
  StrBufDict extra;
  // The callback is not given the form's name as an argument, so it travels out and back with the
  // form.
  extra.SetVar(QXTag::v_altArg, word);
  RunSpec(rh, SpecForm, &word, action, 0, action == ActionOutput ? kDmAccessList : kDmAccessAdmin,
          "dm-UpdateSpecSpec", &word, nullptr, &extra, 0, e);
}

void userTriggers(Rh* rh, Error* e) {
  RunSimple(rh, kTriggers, e);
}

void userTypemap(Rh* rh, Error* e) {
  RunSimple(rh, kTypeMap, e);
}

void userUser(Rh* rh, Error* e) {
  SpecArgs a(rh);
  SpecAction action;
  if (!Start(rh, a, ServerCommandFlags("user"), kUserUse, action, e)) return;
  // With no argument the user edits or shows their own spec, for which list access suffices.
  StrBuf key(a.Arg(0) ? *a.Arg(0) : static_cast<const StrPtr&>(rh->GetCaller()->User().USuser));
  // dmUpdateUserSpec repeats this test to choose the type, so the two must stay alike. Here -f
  // asks for super, where most spec commands ask for admin, and it does so for showing too.
  RunSpec(rh, rh->SecurityAtLeast2() ? SpecUserSecure : SpecUser, &key, action, a.Has('f'),
          a.Has('f') ? kDmAccessSuper : kDmAccessList, "dm-UpdateUserSpec", nullptr, nullptr,
          nullptr, 0, e);
}

void dmUpdateBranchSpec(Rh* rh, Error* e) { Callback(rh, SpecBranch, e); }

void dmUpdateChangeSpec(Rh* rh, Error* e) {
  Callback(rh, rh->GetVar(QXTag::v_fixStatus) ? SpecChangeFix : SpecChange, e);
}

void dmUpdateClientSpec(Rh* rh, Error* e) { Callback(rh, SpecClient, e); }

void dmUpdateDepotSpec(Rh* rh, Error* e) {
  Callback(rh, SpecDepot, e);
  // Done whatever the outcome, so a failed update also marks the depot map stale.
  rh->SetDepotMapStale();
}

void dmUpdateGroupSpec(Rh* rh, Error* e) { Callback(rh, SpecGroup, e); }
void dmUpdateJobSpec(Rh* rh, Error* e) { Callback(rh, SpecJob, e); }
void dmUpdateLabelSpec(Rh* rh, Error* e) { Callback(rh, SpecLabel, e); }
void dmUpdateProtectSpec(Rh* rh, Error* e) { Callback(rh, SpecProtect, e); }
void dmUpdateServerSpec(Rh* rh, Error* e) { Callback(rh, SpecServer, e); }
void dmUpdateSpecSpec(Rh* rh, Error* e) { Callback(rh, SpecForm, e); }
void dmUpdateStreamSpec(Rh* rh, Error* e) { Callback(rh, SpecStream, e); }
void dmUpdateTriggerSpec(Rh* rh, Error* e) { Callback(rh, SpecTriggers, e); }
void dmUpdateTypeMapSpec(Rh* rh, Error* e) { Callback(rh, SpecTypeMap, e); }

void dmUpdateUserSpec(Rh* rh, Error* e) {
  Callback(rh, rh->SecurityAtLeast2() ? SpecUserSecure : SpecUser, e);
}
