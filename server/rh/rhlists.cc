// The spec listings: "user-changes", "user-jobs", "user-clients" (and workspaces, labels, branches),
// "user-depots", "user-users", "user-groups", "user-protects",
// "user-servers", "user-streams", "user-where", "user-cstat", "user-review"
// and "user-reviews"; the word index: "user-index" (with its callback
// "dm-Index") and "user-search". Read-only; each row
// goes out tagged ("client-FstatInfo") or as the procedure's info line.

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmjobmgr.h"
#include "server/dm/dmjobsearch.h"
#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/qryparse.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtservices.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpjobs.h"
#include "server/dm/proc/dmplists.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhtagged.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

// Where a client's output level first reads rows of these kinds.
constexpr int kLevelDepotRows = 57;
// The listings test these levels with a strict comparison, so a value is the last level that does
// not get the rows: with 56 here, a client at level 56 reads group lines as text and one at 57 is
// the first to get tagged rows.
constexpr int kLevelGroupRows = 56;
constexpr int kLevelIsUser = 65;
constexpr int kLevelArchiveDepots = 67;
constexpr int kLevelServerId = 70;
constexpr int kLevelWhereRows = 56;

// The user names the options take: a leading "-" and digits allowed.
constexpr int kNameBits = 79;
// userProtects checks the name given with -g or -u by these bits too, so a change here reaches
// further than client names.
constexpr int kClientNameBits = 77;

// Without -m the answer is 0. userStreams takes that as no limit; the other listings hand the
// number to their procedure as it is.
int MaxOf(Options& opts) {
  StrPtr* m = opts['m'];
  return m ? m->Atoi() : 0;
}

// Starts a read-only listing: replica check, command start and the mapper
// at level. False with e set when the command must stop.
bool StartListing(Rh* rh, DmFileMapper& fm, int kind, int level, Error* e) {
  // A forwarded request also answers false, and need not set an error. Callers therefore return on
  // false without testing e, and send neither rows nor EndCommand.
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return false;
  rh->StartCommand(kind, 0, e);
  if (e->Test()) return false;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), level, e);
  return !e->Test();
}

// A text row travels as an Error object used as a formatted message. Callers declare a new one for
// each row, so nothing of the previous row's text stays in it.
void SendLine(Rh* rh, Error* line) { rh->ReportError(line); }

// Without arguments a listing runs once over the whole name space.
int Passes(const RhArgs& args) { return args.Count() ? args.Count() : 1; }

void SetInt(Rh* rh, const char* var, int n) { rh->SetVar(var, DmtFmtInt(n)); }

}  // namespace

// One handler serves three commands: the name the request came under picks the domain type, and
// with it the usage text, the allowed flags and whether arguments are taken. All options are
// checked before StartListing, so a bad one fails before the command starts.
void userClients(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrBuf func;
  if (StrPtr* f = rh->GetVar("func")) func = *f;
  // A missing or different name falls through to 'c', which is how "user-clients" and its synonyms
  // arrive at the client listing.
  char type = func == "user-branches" ? 'b' : func == "user-labels" ? 'l' : 'c';
  const ErrorId& usage = type == 'b'   ? MsgServer::UseBranches
                         : type == 'l' ? MsgServer::UseLabels
                                       : MsgServer::UseClients;
  RhArgs args(rh);
  Options opts;
  args.Parse(opts,
             ServerCommandFlags(type == 'b'   ? "branches"
                                : type == 'l' ? "labels"
                                              : "clients"),
             type == 'l' ? Options::OPT_ANY | Options::OPT_MAKEONE : Options::OPT_NONE, usage, e);
  if (e->Test()) return;

  StrPtr* ee = opts['e'];
  StrPtr* eE = opts['E'];
  if (ee && eE) {
    e->Set(MsgServer::DomainsEitherE);
    return;
  }
  StrBuf query;
  StrPtr* q = ee ? ee : eE;
  if (q) {
    // Two stars side by side are refused before the translation below, which would turn them into
    // six dots. A single star becomes the mapper's wildcard: "ws*" is matched as "ws...".
    if (strstr(q->Text(), "**")) {
      e->Set(MsgServer::DomainsJuxtaposed) << *q;
      return;
    }
    query = *q;
    StrBuf dots;
    StrOps::Replace(dots, query, StrRef("*"), StrRef("..."));
    query = dots;
    // Only the -E pattern is folded to lower case, while the -e pattern keeps its case. DmpDomains
    // gets the same distinction as a flag, so the two must stay in step.
    if (eE) StrOps::Lower(query);
  }
  StrBuf owner, stream;
  if (StrPtr* u = opts['u']) {
    owner = *u;
    DmtCheckName(owner, kNameBits, e);
    if (e->Test()) return;
  }
  if (StrPtr* s = opts['S']) {
    DmtScanStreamName(stream, StrBuf(*s), e);
    if (e->Test()) return;
  }
  int max = MaxOf(opts);
  int times = opts['t'] != nullptr;

  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, kDmAccessList, e)) return;
  for (int i = 0; i < Passes(args); ++i) {
    // A pass without arguments counts on Arg(0) being null: the null goes to RhMapArg, and "arg !=
    // nullptr" tells the procedure that no file limits the rows.
    const StrPtr* arg = args.Arg(i);
    // An argument that cannot be mapped is skipped and the next one still runs, so one bad path
    // does not end the command.
    if (!RhMapArg(rh, fm, arg, kDmArgAtOrBefore)) continue;
    // The owner, pattern and stream pointers are null when their option was left out, which keeps
    // that case apart from an option given with an empty value. They point at locals declared
    // before the loop, so they outlive each procedure.
    DmpDomains p(&fm, arg != nullptr, type, opts['u'] ? &owner : nullptr, q ? &query : nullptr,
                 eE != nullptr, max, times, opts['S'] ? &stream : nullptr, e);
    if (e->Test()) return;
    while (DmrDomain* d = p.Next()) {
      // Asked before each row, so a long listing stops at the next one. It then returns without
      // EndCommand, as the other listings here do.
      if (rh->Cancelled(0)) return;
      if (d->DOstream.Length() && !rh->Streams()) continue;
      if (!rh->TaggedRows()) {
        Error line;
        p.FormatRow(*d, &line);
        SendLine(rh, &line);
        continue;
      }
      // The type and options are copied into locals of the exact width because the formatters take
      // an address, not a value.
      char t = static_cast<char>(d->DOtype);
      unsigned opt = static_cast<unsigned>(d->DOoptions);
      // The variable's name is itself the formatted type, so a reader finds the name of a client
      // and the name of a label under different tags.
      rh->SetVar(DmtFmtDomainType(&t).Text(), d->DOname);
      SetInt(rh, "Update", d->DOupdate);
      SetInt(rh, "Access", d->DOaccess);
      rh->SetVar("Owner", d->DOowner);
      rh->SetVar("Options", DmtFmtDomainOpts(&opt, t));
      if (t == 'c') {
        rh->SetVar("SubmitOptions", DmtFmtSubmitOptions(&opt));
        rh->SetVar("LineEnd", DmtFmtLineEnd(&opt));
        rh->SetVar("Root", d->GetRoot(0));
        // Root 0 went out as "Root", so the numbering shifts by one: root 1 is "AltRoots0" and
        // root 2 is "AltRoots1". The first root of length zero ends the loop, and roots after a
        // gap would not be sent.
        for (int r = 1; d->RootLength(r); ++r) {
          StrBuf name("AltRoots");
          name << (r - 1);
          rh->SetVar(name.Text(), d->GetRoot(r));
        }
        // DOextra depends on the type: a client keeps its host there, a label its revision, as the
        // branch below shows.
        rh->SetVar("Host", d->DOextra);
        if (d->DOstream.Length()) rh->SetVar("Stream", d->DOstream);
        if (d->DOserverid.Length() && rh->OutputLevel() > kLevelServerId)
          rh->SetVar("ServerID", d->DOserverid);
      } else if (t == 'l' && d->DOextra.Length()) {
        rh->SetVar("Revision", d->DOextra);
      }
      rh->SetVar("Description", d->DOdesc);
      rh->Invoke(QXTag::c_FstatInfo);
    }
  }
  rh->EndCommand(e);
}

// Rows are dropped by what the client can handle before the output form is chosen, so text and
// tagged clients at the same level see the same depots.
void userDepots(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("depots"), Options::OPT_NONE, MsgServer::UseDepots, e);
  if (e->Test()) return;
  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, kDmAccessList, e)) return;
  DmpDepots p(&fm, e);
  if (e->Test()) return;
  // A client that asks for tagged rows but is at level 57 or below still gets text lines; 58 is
  // the first level with tagged depots.
  bool tagged = rh->TaggedRows() && rh->OutputLevel() > kLevelDepotRows;
  while (DmrDepotDomain* r = p.Next()) {
    if (rh->Cancelled(0)) return;
    if (r->depot.DPtype == 3 && !rh->Streams()) continue;
    // Rows of type 4 are left out up to and including level 67 and appear from 68, in text as well
    // as tagged form.
    if (r->depot.DPtype == 4 && rh->OutputLevel() <= kLevelArchiveDepots) continue;
    if (!tagged) {
      Error line;
      DmpDepots::FormatRow(*r, &line);
      SendLine(rh, &line);
      continue;
    }
    rh->SetVar("name", r->domain.DOname);
    SetInt(rh, "time", r->domain.DOupdate);
    rh->SetVar("type", DmtFmtDepotType(&r->depot.DPtype));
    if (r->depot.DPextra.Length()) rh->SetVar("extra", r->depot.DPextra);
    rh->SetVar("map", r->depot.DPmap);
    rh->SetVar("desc", r->domain.DOdesc);
    rh->Invoke(QXTag::c_FstatInfo);
  }
  rh->EndCommand(e);
}

// The command is started by hand instead of through StartListing, because both the kind of start
// and the access level depend on -l.
void userUsers(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("users"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseUsers, e);
  if (e->Test()) return;
  int c = opts['c'] != nullptr, r = opts['r'] != nullptr;
  int longForm = opts['l'] != nullptr;
  int tables = 0;
  // With no server object, or one without replica flags, -c and -r are refused and tables stays 0.
  if (!rh->GetServer() || !rh->GetServer()->ReplicaFlags()) {
    if (c || r) {
      e->Set(MsgServer::UsersCRNotReplica);
      return;
    }
  } else {
    if (c && r) {
      e->Set(MsgServer::UsersCRNotBoth);
      return;
    }
    // On a replica -c gives 0, -r gives 1 and neither gives 2. Both together were refused above,
    // so the order of the tests does not matter.
    tables = c ? 0 : r ? 1 : 2;
  }
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  // The short form starts as kCmdNoAuth and needs only list access. The long form, which can show
  // ticket and password times, takes the plain start and super access; the two choices belong
  // together.
  rh->StartCommand(longForm ? Rh::kCmdPlain : Rh::kCmdNoAuth, 1, e);
  if (e->Test()) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(),
          longForm ? kDmAccessSuper : kDmAccessList, e);
  if (e->Test()) return;
  int type = opts['a'] ? 3 : 0;
  for (int i = 0; i < Passes(args); ++i) {
    const StrPtr* arg = args.Arg(i);
    // A new DmpUsers is built for each argument with the whole -m value, so the limit starts again
    // with every argument. userStreams, by contrast, keeps one count over the whole command.
    DmpUsers p(rh->GetDm(), arg, MaxOf(opts), tables, type, e);
    if (e->Test()) return;
    while (DmrUser* u = p.Next()) {
      if (rh->Cancelled(0)) return;
      if (!rh->TaggedRows()) {
        Error line;
        DmpUsers::FormatRow(*u, longForm, &line);
        SendLine(rh, &line);
        continue;
      }
      rh->SetVar("User", u->USuser);
      SetInt(rh, "Update", u->USupdate);
      SetInt(rh, "Access", u->USaccess);
      rh->SetVar("FullName", u->USfullname);
      rh->SetVar("Email", u->USemail);
      rh->SetVar("Type", DmtFmtUserLevel(&u->UStype));
      // The stored value itself is never sent, only the word "enabled". The six-star text counts
      // as having no password, like an empty one.
      if (u->USpassword.Length() && u->USpassword != "******") rh->SetVar("Password", "enabled");
      if (longForm && u->USticket.Length()) SetInt(rh, "TicketExpiration", u->USenddate);
      if (longForm && u->USpassdate) SetInt(rh, "PasswordChange", u->USpassdate);
      rh->Invoke(QXTag::c_FstatInfo);
    }
    Error empty;
    // Asked after every argument, whether or not rows came out. The procedure decides if there is
    // something to say, and ReportIfError sends nothing when the error was left unset.
    p.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
  }
  rh->EndCommand(e);
}

// The flags are first reduced to a combination DmpGroups can take, then the single optional
// argument is assigned to either the member or the group side.
void userGroups(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("groups"), Options::OPT_OPT, MsgServer::UseGroups, e);
  if (e->Test()) return;
  int g = opts['g'] != nullptr, u = opts['u'] != nullptr, o = opts['o'] != nullptr;
  int i = opts['i'] != nullptr, v = opts['v'] != nullptr;
  if (v && (g || u || o)) {
    e->Set(MsgServer::UseGroups);
    return;
  }
  // Two or more of -g, -u and -o cancel each other. This must come before the -o test below: "-g
  // -o -i" sums to 2, clears all three and keeps -i, while "-o -i" sums to 1, keeps -o and drops
  // -i.
  if (g + u + o >= 2) g = u = o = 0;
  if (o) i = 0;
  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, kDmAccessList, e)) return;

  // The argument names a member, or with -v (and no -i) the group shown.
  const StrPtr* name = args.Count() ? args.Arg(0) : nullptr;
  const StrPtr* user = name;
  const StrPtr* group = nullptr;
  // With -v alone the name moves to the group side and user becomes null. Without an argument both
  // are null and the swap changes nothing.
  if (v && !i) std::swap(user, group);
  // The procedure is told the output form as well, so this value must be settled before DmpGroups
  // is built.
  bool full = rh->TaggedRows() && rh->OutputLevel() > kLevelGroupRows;
  DmpGroups p(rh->GetDm(), user, group, g, u, o, i, v, full, MaxOf(opts), e);
  if (e->Test()) return;
  bool newer = rh->OutputLevel() > kLevelIsUser;
  while (DmrGroup* r = p.Next()) {
    if (rh->Cancelled(0)) return;
    if (!full) {
      Error line;
      p.FormatRow(*r, &line);
      SendLine(rh, &line);
      continue;
    }
    rh->SetVar("user", r->GRuser);
    rh->SetVar("group", r->GRgroup);
    // GRtype is a set of bits and one row can carry several: 5 gives isOwner 1, isUser 1 and
    // isSubGroup 0.
    SetInt(rh, "isSubGroup", (r->GRtype & 2) != 0);
    SetInt(rh, "isOwner", (r->GRtype & 4) != 0);
    if (newer) SetInt(rh, "isUser", (r->GRtype & 1) != 0);
    rh->SetVar("maxResults", DmtFmtGroupLimit(&r->GRmaxr));
    rh->SetVar("maxScanRows", DmtFmtGroupLimit(&r->GRmaxs));
    rh->SetVar("maxLockTime", DmtFmtGroupLimit(&r->GRmaxl));
    rh->SetVar("timeout", DmtFmtGroupLimit(&r->GRtimeout));
    rh->SetVar("passTimeout", DmtFmtGroupLimit(&r->GRpasstimeout));
    if (v) {
      bool sub = (r->GRtype & 2) != 0;
      // Newer clients learn from the variable's name whether a subgroup or a user was checked.
      // Older ones get "isValidUser" for both, with the same answer from IsValid.
      if (newer)
        SetInt(rh, sub ? "isValidGroup" : "isValidUser", p.IsValid(*r, sub));
      else
        SetInt(rh, "isValidUser", p.IsValid(*r, sub));
    }
    rh->Invoke(QXTag::c_FstatInfo);
  }
  rh->EndCommand(e);
}

// Lists the protection lines for the caller, for a named user or group, or with -a for everyone;
// -m replaces the lines with the single highest permission. Lines the client sends along are
// passed to the procedure beside the mapper.
void userProtects(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("protects"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseProtects, e);
  if (e->Test()) return;
  StrBuf name;
  int isGroup = 0;
  StrPtr* gopt = opts['g'];
  StrPtr* uopt = opts['u'];
  int all = opts['a'] != nullptr;
  // Any of these options raises the access needed, even when -u names the caller. Such a request
  // is also exempt from the hiding of unmap lines further down.
  int raised = all || gopt || uopt;
  if (gopt || uopt) {
    // When both are given -g wins, and the -u value is neither checked nor used.
    name = gopt ? *gopt : *uopt;
    isGroup = gopt != nullptr;
    DmtCheckName(name, kClientNameBits, e);
    if (e->Test()) return;
  }
  int level = kDmAccessList;
  if (raised) level = qxtunable.GetLevel("dm.protects.allow.admin") ? kDmAccessAdmin : kDmAccessSuper;
  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, level, e)) return;
  if (!raised) name = rh->GetCaller()->User().USuser;

  // A table the client sends is only listed, never used for a decision.
  std::vector<DmrProtect> extra;
  DbSchema* layout = DmtTableList()[kDmtTabProtect].schema;
  // The variables are numbered from 0 without gaps: after "protect0" and "protect1" the search
  // stops at the first number missing, so a later "protect3" would not be read.
  for (int n = 0;; ++n) {
    StrBuf var("protect");
    var << n;
    StrPtr* packed = rh->GetVar(var.Text());
    if (!packed) break;
    DmrProtect row;
    StrRef in(packed->Text(), packed->Length());
    layout->Get(in, Rec(&row));
    extra.push_back(row);
  }

  const StrPtr* host = opts['h'];
  StrPtr* tag = opts['T'];
  int maxOnly = opts['m'] != nullptr;
  // The caller's own highest access is what its commands get: from the
  // host they are checked for.
  const StrBuf& own = rh->GetCaller()->ProtectionHost();
  if (maxOnly && !host && !raised && own.Length()) host = &own;
  int hide = !raised && qxtunable.GetLevel("dm.protects.hide");
  bool tagged = rh->TaggedRows() || tag;
  for (int i = 0; i < Passes(args); ++i) {
    const StrPtr* arg = args.Arg(i);
    if (!RhMapArg(rh, fm, arg, kDmArgNoRev1)) continue;
    DmpProtects p(&extra, &fm, arg != nullptr, all ? nullptr : &name, isGroup, host, e);
    if (e->Test()) return;
    // With -m the loop ends at once without a call to Next, and the answer is taken from the
    // procedure after it.
    while (DmrProtectLine* r = maxOnly ? nullptr : p.Next()) {
      if (rh->Cancelled(0)) return;
      const DmrProtect& l = r->line;
      // The number sent with a row comes from the procedure, not from a count kept here, so lines
      // after a hidden one keep their own numbers and the client may see a gap.
      if (hide && l.PRmapflag == 1) continue;
      if (!tagged) {
        Error line;
        DmpProtects::FormatRow(l, &line);
        SendLine(rh, &line);
        continue;
      }
      if (tag) rh->SetVar("tag", *tag);
      if (l.PRgroup) rh->SetVar("isgroup", "");
      if (l.PRmapflag == 1) rh->SetVar("unmap", "");
      SetInt(rh, "line", r->number);
      rh->SetVar("perm", DmtFmtPerm(reinterpret_cast<const char*>(&l.PRperm)));
      rh->SetVar("user", l.PRuser);
      rh->SetVar("host", l.PRhost);
      rh->SetVar("depotFile", l.PRdfile);
      rh->Invoke(QXTag::c_FstatInfo);
    }
    if (maxOnly) {
      if (tagged) {
        char perm = static_cast<char>(p.MaxPerm());
        if (tag) rh->SetVar("tag", *tag);
        rh->SetVar("permMax", DmtFmtPerm(&perm));
        rh->Invoke(QXTag::c_FstatInfo);
      } else {
        Error line;
        p.FormatMax(&line);
        SendLine(rh, &line);
      }
    }
  }
  rh->EndCommand(e);
}

void userServers(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("servers"), Options::OPT_NONE, MsgServer::UseServers, e);
  if (e->Test()) return;
  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, kDmAccessList, e)) return;
  DmpServers p(rh->GetDm(), e);
  if (e->Test()) return;
  // The depots' level is reused here and in userReview and userReviews, so changing that constant
  // moves the tagged form of four listings at once.
  bool tagged = rh->TaggedRows() && rh->OutputLevel() > kLevelDepotRows;
  while (DmrServer* s = p.Next()) {
    if (rh->Cancelled(0)) return;
    if (!tagged) {
      Error line;
      DmpServers::FormatRow(*s, &line);
      SendLine(rh, &line);
      continue;
    }
    rh->SetVar("ServerID", s->SVid);
    rh->SetVar("Name", s->SVname);
    rh->SetVar("Address", s->SVaddress);
    rh->SetVar("Type", DmtFmtServerType(&s->SVtype));
    rh->SetVar("Services", DmtFmtServerServices(&s->SVservices));
    rh->SetVar("Description", s->SVdesc);
    rh->Invoke(QXTag::c_FstatInfo);
  }
  rh->EndCommand(e);
}

// The rows pass through RhTagged, which applies the -F filter and the -T field choice. A text
// listing fills it too when there is a filter, since the filter is tested on the tagged fields and
// not on the line.
void userStreams(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("streams"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseStreams, e);
  if (e->Test()) return;
  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, kDmAccessList, e)) return;
  bool tagged = rh->TaggedRows();
  RhTagged out(rh);
  StrPtr* filter = opts['F'];
  if (filter) {
    out.SetFilter(*filter, e);
    if (e->Test()) return;
  }
  if (StrPtr* fields = opts['T']) {
    // Field selection has no meaning for text lines, so -T is ignored there and CheckFields is
    // skipped at the end as well.
    if (tagged) out.SetFields(*fields);
  }
  int max = MaxOf(opts);
  int counted = 0;
  for (int i = 0; i < Passes(args); ++i) {
    const StrPtr* arg = args.Arg(i);
    Error ae;
    StrBuf text;
    if (arg) text = *arg;
    // SetArg is called directly and its failure is kept in a local error: it is reported and ends
    // the argument loop, where RhMapArg's users go on to the next argument. The closing steps
    // after the loop still run.
    fm.SetArg(arg ? &text : nullptr, arg ? kDmArgNoRev1 : kDmArgNoRev, &ae);
    if (rh->ReportIfError(&ae)) break;
    DmpStreams p(&fm, arg != nullptr, e);
    if (e->Test()) return;
    while (DmrStreamDomain* r = p.Next()) {
      // The count runs across arguments. Once it is reached, each later argument still builds its
      // procedure but stops at its first row.
      if (max && counted >= max) break;
      if (rh->Cancelled(0)) return;
      if (tagged || filter) {
        const DmrStream& s = r->stream;
        const DmrDomain& d = r->domain;
        unsigned opt = static_cast<unsigned>(d.DOoptions);
        out.SetVar("Stream", s.STstream);
        out.SetVar("Update", DmtFmtInt(d.DOupdate));
        out.SetVar("Access", DmtFmtInt(d.DOaccess));
        out.SetVar("Owner", d.DOowner);
        out.SetVar("Name", s.STtitle);
        out.SetVar("Parent", s.STparent);
        out.SetVar("Type", DmtFmtStreamType(&s.STtype));
        out.SetVar("desc", d.DOdesc);
        out.SetVar("Options", DmtFmtStreamOptions(&opt));
        out.SetVar("firmerThanParent", DmtFmtFirmerThanParent(&s.STtype));
        out.SetVar("changeFlowsToParent", DmtFmtFlowsToParent(&opt));
        out.SetVar("changeFlowsFromParent", DmtFmtFlowsFromParent(&opt));
      }
      if (tagged) {
        // Only rows that really went out count towards -m. With -m 2 and a filter that accepts
        // rows 1, 4 and 6, the count reaches 2 at row 4 and the loop breaks when row 5 is fetched.
        int before = out.RowsSent();
        out.OutputRow(QXTag::c_FstatInfo);
        if (out.RowsSent() > before) ++counted;
        continue;
      }
      if (!filter || out.Matches()) {
        Error line;
        DmpStreams::FormatRow(*r, &line);
        SendLine(rh, &line);
        ++counted;
      }
      // Nothing was output from the collected fields in this branch, so they are dropped here;
      // otherwise they would still be there when the next row is filled.
      if (filter) out.DiscardRow();
    }
    Error empty;
    p.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
  }
  // Runs after the last row, when the fields that rows can have are known. An error from it keeps
  // EndCommand from being called.
  if (tagged) out.CheckFields(e);
  if (!e->Test()) rh->EndCommand(e);
}

// Shows where each mapped file lies in depot, client and local syntax. The command starts before
// the replica check, the reverse of StartListing, which is why that helper is not used; userCstat
// keeps the same order.
void userWhere(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("where"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseWhere, e);
  if (e->Test()) return;
  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessEverything, e);
  if (e->Test()) return;
  StrPtr* tag = opts['T'];
  bool newer = rh->OutputLevel() > kLevelWhereRows;
  // -T forces tagged rows at any level. Without it the client must ask for them and be at level 57
  // or above.
  bool tagged = tag || (rh->TaggedRows() && newer);
  StrRef dots("...");
  for (int i = 0; i < Passes(args); ++i) {
    const StrPtr* arg = args.Arg(i);
    // Without an argument "..." is mapped instead of null, and the same text is named if the
    // result is empty.
    if (!RhMapArg(rh, fm, arg ? arg : &dots, kDmArgNoRev1)) continue;
    DmpWhere p(&fm, newer, e);
    if (e->Test()) return;
    while (DmWhereRow* r = p.Next()) {
      if (rh->Cancelled(0)) return;
      Error le;
      // A client path that has no local form costs only its own row: the reason is reported and
      // the listing goes on.
      const StrPtr* local = rh->GetCaller()->ClientPathToLocal(r->clientFile, &le);
      if (!local) {
        rh->ReportIfError(&le);
        continue;
      }
      // Copied at once, because the result points to storage this handler does not own.
      StrBuf path(*local);
      if (!tagged) {
        Error line;
        DmpWhere::FormatRow(*r, path, &line);
        SendLine(rh, &line);
        continue;
      }
      if (tag) rh->SetVar("tag", *tag);
      // Flags such as "unmap" and "remap" are sent with an empty value: their presence is the
      // message, so they must not be set for ordinary rows.
      if (r->mapFlag == 1) rh->SetVar("unmap", "");
      if (r->mapFlag == 2) rh->SetVar("remap", "");
      rh->SetVar("depotFile", r->depotFile);
      rh->SetVar("clientFile", r->clientFile);
      rh->SetVar("path", path);
      rh->Invoke(QXTag::c_FstatInfo);
    }
    Error empty;
    p.EmptyResult(arg ? arg : &dots, &empty);
    rh->ReportIfError(&empty);
  }
  rh->EndCommand(e);
}

void userCstat(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("cstat"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseCstat, e);
  if (e->Test()) return;
  rh->StartCommand(Rh::kCmdClient, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (e->Test()) return;
  static const char* const kStates[] = {"have", "need", "partial"};
  for (int i = 0; i < Passes(args); ++i) {
    const StrPtr* arg = args.Arg(i);
    if (!RhMapArg(rh, fm, arg, kDmArgPlain)) continue;
    DmpCstat p(&fm, e);
    if (e->Test()) return;
    while (DmCstatRow* r = p.Next()) {
      if (rh->Cancelled(0)) return;
      rh->SetVar("change", DmtFmtChange(&r->change));
      // The state is used directly as an index, so it must stay within 0 to 2. A new state in the
      // procedure needs its word added to the table in the same position.
      rh->SetVar("status", kStates[r->state]);
      // Rows have only this tagged form, whatever the client asked for. The tagged mode matters
      // just for the empty message below.
      rh->Invoke(QXTag::c_FstatInfo);
    }
    if (!rh->Tagged()) {
      Error empty;
      p.EmptyResult(arg, &empty);
      rh->ReportIfError(&empty);
    }
  }
  rh->EndCommand(e);
}

// The two options make four cases. "-c 120 -t mail" sets the counter mail to 120 and lists
// nothing; "-t mail" alone then lists from 121; "-c 120" alone lists from 120; with neither the
// range starts at 1. The upper end is the counter "change".
void userReview(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("review"), Options::OPT_NONE, MsgServer::UseReview, e);
  if (e->Test()) return;
  StrPtr* copt = opts['c'];
  StrPtr* topt = opts['t'];
  int first = 1;
  if (copt) {
    DmtScanChange(first, *copt, e);
    if (e->Test()) return;
  }
  bool ack = copt && topt;
  // Only the form that sets a counter needs writable metadata and, below, review access. The
  // listing forms need to read, so a replica can treat the two differently.
  if (rh->ForwardIfReplica(ack ? Rh::kNeedReadMeta | Rh::kNeedWriteMeta : Rh::kNeedReadMeta, e))
    return;
  DmFileMapper fm;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(),
          ack ? kDmAccessReview : kDmAccessList, e);
  if (e->Test()) return;
  DmContext* dm = rh->GetDm();
  if (ack) {
    // Unforced: "change", "job" and the other protected counters stay.
    dm->SetCounterInt(*topt, first, 0, 0, e);
    if (!e->Test()) rh->EndCommand(e);
    return;
  }
  if (!copt && topt) {
    // The counter holds the last change already handled, so the listing begins one after it.
    first = dm->GetCounterInt(*topt, 0, e) + 1;
    if (e->Test()) return;
  }
  int last = dm->GetCounterInt(StrRef("change"), 0, e);
  if (e->Test()) return;
  DmpReview p(&fm, first, last, e);
  if (e->Test()) return;
  bool tagged = rh->TaggedRows() && rh->OutputLevel() > kLevelDepotRows;
  while (DmReviewRow* r = p.Next()) {
    if (rh->Cancelled(0)) return;
    if (!tagged) {
      Error line;
      DmpReview::FormatRow(*r, &line);
      SendLine(rh, &line);
      continue;
    }
    rh->SetVar("change", DmtFmtChange(&r->change));
    rh->SetVar("user", r->user);
    rh->SetVar("email", r->email);
    rh->SetVar("name", r->fullName);
    rh->Invoke(QXTag::c_FstatInfo);
  }
  rh->EndCommand(e);
}

void userReviews(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("reviews"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseReviews, e);
  if (e->Test()) return;
  int change = 0;
  StrPtr* copt = opts['c'];
  if (copt) {
    DmtScanChange(change, *copt, e);
    if (e->Test()) return;
  }
  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, kDmAccessList, e)) return;
  bool tagged = rh->TaggedRows() && rh->OutputLevel() > kLevelDepotRows;
  for (int i = 0; i < Passes(args); ++i) {
    const StrPtr* arg = args.Arg(i);
    if (!RhMapArg(rh, fm, arg, kDmArgNoRev1)) continue;
    // Whether -c was given is passed apart from the number, so that the 0 left in change when it
    // is absent is not taken for a request.
    DmpReviews p(&fm, copt != nullptr, change, e);
    if (e->Test()) return;
    while (DmrUser* u = p.Next()) {
      if (rh->Cancelled(0)) return;
      if (!tagged) {
        Error line;
        DmpReviews::FormatRow(*u, &line);
        SendLine(rh, &line);
        continue;
      }
      rh->SetVar("user", u->USuser);
      rh->SetVar("email", u->USemail);
      rh->SetVar("name", u->USfullname);
      rh->Invoke(QXTag::c_FstatInfo);
    }
  }
  rh->EndCommand(e);
}

// The first half of a two-step command: it checks access, signs what was asked for and has the
// client send the text. There is no EndCommand here, because dmIndex finishes the command when the
// answer arrives.
void userIndex(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("index"), Options::OPT_ONE, MsgServer::UseIndex, e);
  if (e->Test()) return;
  // Must come before StartListing, which asks only for readable metadata, while the callback will
  // write the index.
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, kDmAccessOpen, e)) return;
  // What the answer acts on is signed, so the client only supplies text.
  if (opts['d']) rh->SetSignedVar("delete", StrRef(""));
  if (StrPtr* a = opts['a']) rh->SetSignedVar("attrib", *a);
  // Arg(0) can be dereferenced without a test because OPT_ONE made the parse fail unless there was
  // exactly one argument.
  rh->SetSignedVar("value", *args.Arg(0));
  rh->SetSignedFunc2("dm-Index", 0, nullptr);
  rh->SetVar("confirm", "dm-Index");
  rh->Invoke(QXTag::c_InputData);
}

// The second half of userIndex. "value" is named to CheckCallback, while "data" is the client's
// own text and is only tested for being present.
void dmIndex(Rh* rh, Error* e) {
  if (!rh->CheckCallback("dm-Index", {"value"}, e)) return;
  StrPtr* value = rh->GetVar("value");
  StrPtr* data = rh->GetVar("data");
  if (!value || !data) {
    e->Set(MsgServer::UseIndex);
    return;
  }
  // The optional variables count only when signed. An unsigned "attrib" is treated as missing,
  // which gives attribute 0, and an unsigned "delete" leaves the call adding words.
  StrPtr* attrib = rh->IsSignedVar("attrib") ? rh->GetVar("attrib") : nullptr;
  int remove = rh->GetVar("delete") && rh->IsSignedVar("delete");
  StrBuf text(*data);
  // The same text goes in as either the words to add or the words to remove, with null for the
  // other side, so one call never does both.
  int n = rh->GetDm()->UpdateWordIndex(remove ? nullptr : &text, remove ? &text : nullptr,
                                       attrib ? attrib->Atoi() : 0, *value, e);
  if (e->Test()) return;
  Error done;
  done.Set(MsgServer::IndexOutput) << n;
  rh->ReportError(&done);
  rh->EndCommand(e);
}

void userSearch(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("search"), Options::OPT_SOME, MsgServer::UseSearch, e);
  if (e->Test()) return;
  DmFileMapper fm;
  if (!StartListing(rh, fm, Rh::kCmdPlain, kDmAccessList, e)) return;
  StrBuf query;
  // The arguments are joined with single blanks into one query, so "disk" and "full" given apart
  // are parsed like the one argument "disk full".
  for (int i = 0; i < args.Count(); ++i) {
    if (i) query << " ";
    if (const StrPtr* a = args.Arg(i)) query << *a;
  }
  QryParser parser;
  std::unique_ptr<QryParse> tree(parser.Parse(query.Text(), e, 1));
  if (e->Test()) return;
  JobSearch search(rh->GetDm(), nullptr);
  // The parser can answer null without an error. Then no search runs, names stays null and the
  // command ends normally with no rows.
  std::unique_ptr<DbArray> names(tree ? search.Run(tree.get(), e) : nullptr);
  if (e->Test()) return;
  for (int i = 0; names && i < names->Count(); ++i) {
    if (rh->Cancelled(0)) return;
    Error line;
    line.Set(MsgServer::SearchResult) << reinterpret_cast<const DmrJob*>(names->Get(i))->JOjob;
    SendLine(rh, &line);
  }
  rh->EndCommand(e);
}

// The options are gathered once in a DmpChangesOptions that every argument's procedure shares. It
// holds pointers to client and user, which are declared at the top so that they live as long as it
// does.
void userChangelists(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("changes"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseChanges, e);
  if (e->Test()) return;
  StrBuf client, user;
  if (StrPtr* c = opts['c']) {
    client = *c;
    DmtCheckName(client, kClientNameBits, e);
    if (e->Test()) return;
  }
  if (StrPtr* u = opts['u']) {
    user = *u;
    DmtCheckName(user, kNameBits, e);
    if (e->Test()) return;
  }
  DmpChangesOptions o;
  if (StrPtr* s = opts['s']) {
    // A separate flag marks the filter as given, so a status whose scanned value is 0 can still be
    // asked for.
    o.hasStatus = 1;
    DmtScanStatus(o.status, *s, e);
    if (e->Test()) return;
  }
  o.all = opts['f'] != nullptr;
  o.longDesc = opts['l'] != nullptr;
  o.times = opts['t'] != nullptr;
  o.shortDesc = opts['L'] != nullptr;
  o.integrations = opts['i'] != nullptr;
  o.max = MaxOf(opts);
  o.client = opts['c'] ? &client : nullptr;
  o.user = opts['u'] ? &user : nullptr;
  DmFileMapper fm;
  // -f also raises the access needed from list to admin, so the option and the level must be
  // changed together.
  if (!StartListing(rh, fm, Rh::kCmdPlain, o.all ? kDmAccessAdmin : kDmAccessList, e)) return;
  rh->LogComputeEnd(e);
  if (e->Test()) return;
  for (int i = 0; i < Passes(args); ++i) {
    const StrPtr* arg = args.Arg(i);
    if (!RhMapArg(rh, fm, arg, kDmArgAtOrBefore)) continue;
    DmpChanges p(&fm, arg != nullptr, o, e);
    if (e->Test()) return;
    while (DmrChange* c = p.Next()) {
      if (rh->Cancelled(0)) return;
      if (!rh->TaggedRows()) {
        Error line;
        p.FormatRow(*c, &line);
        SendLine(rh, &line);
        continue;
      }
      const char* st = reinterpret_cast<const char*>(&c->CHstatus);
      rh->SetVar("change", DmtFmtChange(&c->CHchange));
      SetInt(rh, "time", c->CHdate);
      rh->SetVar("user", c->CHuser);
      rh->SetVar("client", c->CHclient);
      rh->SetVar("status", DmtFmtStatus(st));
      rh->SetVar("changeType", DmtFmtStatusType(st));
      // CHstatus is tested by bits: 1 allows the path, 2 marks shelved files. A status of 3 with a
      // root sends both; with an empty root it sends only "shelved".
      if ((c->CHstatus & 1) && c->CHroot.Length()) rh->SetVar("path", c->CHroot);
      if (c->CHstatus & 2) rh->SetVar("shelved", "");
      // Sent only when the change's key and number differ: key 105 with number 110 gives
      // "oldChange" 105, while equal values give no variable.
      if (c->CHkey != c->CHchange) SetInt(rh, "oldChange", c->CHkey);
      rh->SetVar("desc", p.Description(*c));
      rh->Invoke(QXTag::c_FstatInfo);
    }
  }
  rh->EndCommand(e);
}

// Lists jobs by query and file arguments, or with -R rebuilds the index entry of each job the
// listing finds. One JobMgr serves the whole command, both for the procedures and for reading or
// upgrading single jobs.
void userJobs(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("jobs"), Options::OPT_ANY | Options::OPT_MAKEONE,
             MsgServer::UseJobs, e);
  if (e->Test()) return;
  StrBuf query;
  if (StrPtr* s = opts['s']) {
    if (opts['e']) {
      e->Set(MsgServer::JobsDashS) << *s << *s;
      return;
    }
    // -s is shorthand for a query on one field: "-s open" becomes "status=open". It cannot be
    // combined with -e, since there is only one query to fill.
    query << "status=" << *s;
  } else if (StrPtr* q = opts['e']) {
    query = *q;
  }
  int rebuild = opts['R'] != nullptr;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  DmFileMapper* mapper = nullptr;
  bool ok = rh->CheckPermContext(rebuild ? kDmAccessSuper : kDmAccessList, &mapper, e);
  // Takes ownership before the result is tested, so that a mapper handed back by a failed check is
  // freed as well.
  std::unique_ptr<DmFileMapper> owned(mapper);
  if (!ok) return;
  DmContext* dm = rh->GetDm();
  JobMgr jobs(dm, rh->GetCaller(), nullptr, e);
  if (e->Test()) return;
  const int max = MaxOf(opts);
  int specSent = 0;
  for (int i = 0; i < Passes(args); ++i) {
    const StrPtr* arg = args.Arg(i);
    // Without an argument the mapping step is skipped altogether, and DmpJobs learns from its flag
    // that no files limit the jobs.
    if (arg && !RhMapArg(rh, *mapper, arg, kDmArgAtOrBefore)) continue;
    DmpJobs p(mapper, arg != nullptr, &query, opts['i'] != nullptr, opts['r'] != nullptr, max,
              &jobs, e);
    if (e->Test()) return;
    while (DmrJob* row = p.Next()) {
      if (rh->Cancelled(0)) return;
      const StrPtr& name = row->JOjob;
      if (rebuild) {
        // Jobs are upgraded one at a time while the listing runs. A failure stops the command
        // there, after the earlier jobs were already upgraded and reported.
        jobs.UpgradeJob(name, e);
        if (e->Test()) return;
        Error line;
        line.Set(MsgServer::JobReindexed) << name;
        SendLine(rh, &line);
        continue;
      }
      if (rh->TaggedRows()) {
        // The form's definition goes once, with the first row.
        if (!specSent && rh->SpecString()) rh->SetVar(QXTag::v_specdef, jobs.SpecDef());
        // The mark is kept outside the argument loop, so a second argument does not send the
        // definition again.
        specSent = 1;
        // The job's fields are written straight into the outgoing message, with rh as the
        // dictionary, so a failure must return before Invoke sends a partly filled row.
        jobs.JobToDict(name, rh, e);
        if (e->Test()) return;
        rh->Invoke(QXTag::c_FstatInfo);
        continue;
      }
      Error line;
      p.FormatRow(*row, opts['l'] != nullptr, &line);
      SendLine(rh, &line);
    }
  }
  rh->EndCommand(e);
}
