// "user-fstat": one tagged row per file the arguments select, for
// programs: the head revision, the client's have and open state, other
// clients' opens and locks, pending resolves, and on request sizes and
// digests, attributes, archive details, lazy copies and the content. Rows
// pass through the field selection (-T) and filter (-F).

#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "net/qxtag.h"
#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpdirs.h"
#include "server/dm/proc/dmpfstat.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhtagged.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

// The first client level told the moved-from revision of a move/add and
// the newer names of integration actions.
constexpr int kLevelMoves = 64;
// Attribute values compared by a key-list sort are cut to this length.
constexpr int kSortValueLength = 256;
// Attributes of this type get an extra empty "Prop-" variable beside their value.
constexpr int kAttrTypeProp = 2;

// Holds the letters of -O (o) and of -R (r). userFstat also adds the letters of the older single
// options, so later code asks one place for a setting.
struct Letters {
  std::string o, r;
  bool O(char c) const { return o.find(c) != std::string::npos; }
  bool R(char c) const { return r.find(c) != std::string::npos; }
};

// Every value of a flag that may be given several times, run together.
std::string AllValues(Options& opts, char flag) {
  // -Oa -Ol gives "al", the same as -Oal.
  std::string s;
  for (int i = 0; StrPtr* v = opts.GetValue(flag, 0, i); ++i) s.append(v->Text(), v->Length());
  return s;
}

// The key spec of a one-letter -S (with -r for reverse); empty for none.
const char* TableSort(char letter, bool reverse) {
  // Apart from the plain file sort, each list ends in REdfile or is made of it, so that equal rows
  // come out in path order: t gives "NEtype,REdfile". An unknown letter gives an empty spec, which
  // userFstat takes as no sort.
  switch (letter) {
    case 't': return reverse ? "NEtype=d,REdfile" : "NEtype,REdfile";
    case 'd': return reverse ? "REdate=d,REdfile" : "REdate,REdfile";
    case 'r': return reverse ? "RErev=a,REdfile" : "RErev,REdfile";
    case 'h': return reverse ? "NEhrev=d,REdfile" : "NEhrev,REdfile";
    case 's': return reverse ? "REsize=d,REdfile" : "REsize,REdfile";
    case 'f': return reverse ? "REdfile=d" : "";
    default: return "";
  }
}

// The two attribute names a key list sorts by, and whether each is the
// open file's.
struct SortAttrs {
  // The index ties the parts together: name[k] and open[k] describe the value that the sort
  // callback puts in row.attr[k].
  StrBuf name[2];
  int open[2] = {0, 0};
  int count = 0;
};

// For "attr-foo=d,REdate,openattr-bar" the result is foo (not open) and bar (open). REdate is
// passed over, the part from "=" on is cut off, and parsing stops once two attributes are found.
void SortAttrsOf(const StrPtr& keys, SortAttrs& out) {
  std::string s(keys.Text(), static_cast<size_t>(keys.Length()));
  size_t at = 0;
  while (at < s.size() && out.count < 2) {
    size_t comma = s.find(',', at);
    std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? s.size() : comma + 1;
    item = item.substr(0, item.find('='));
    // "openattr-" has to be tried first because it contains "attr-"; otherwise an open file's
    // attribute would be taken for the head revision's. The 9 and 5 below are the lengths of these
    // prefixes.
    size_t p = item.find("openattr-");
    int open = p != std::string::npos;
    if (!open) p = item.find("attr-");
    if (p == std::string::npos) continue;
    out.open[out.count] = open;
    out.name[out.count++] = item.substr(p + (open ? 9 : 5)).c_str();
  }
}

// Matches whole names bounded by a comma, a space or an end of the list. "otherOpen" is found in
// "depotFile,otherOpen" but not in "otherOpen0"; after such a partial hit the search goes on
// behind it.
bool HasField(const StrPtr& list, const char* name) {
  const char* p = list.Text();
  size_t n = strlen(name);
  while ((p = strstr(p, name))) {
    char after = p[n];
    // The test for the list's start comes first, so p[-1] is not read before the buffer.
    bool startOk = p == list.Text() || p[-1] == ',' || p[-1] == ' ';
    if (startOk && (after == 0 || after == ',' || after == ' ')) return true;
    p += n;
  }
  return false;
}

bool Deleted(const DmrRev& r) { return DmtIsDeleting(r.REaction); }

// A remote depot's revisions carry the other server's attribute sets,
// which mean nothing here.
bool InRemoteDepot(Rh* rh, const StrPtr& dfile) {
  // Without a command environment the path counts as local.
  DmCommandEnv* env = rh->GetCommandEnv();
  return env && env->DepotTypeOf(dfile) == kDmDepotRemote;
}

// Attribute rows of a trait set with prefix "attr" or "openattr".
void Attributes(Rh* rh, RhTagged& out, const Letters& l, MapTable* names, int lot,
                const char* prefix, Error* e) {
  // The array must have the traits table's schema, since its rows are read below through a cast to
  // DmrTraits.
  DbArray traits(DmtTableList()[kDmtTabTraits].schema);
  rh->GetDm()->GetTraits(&lot, traits, names, e);
  if (e->Test()) return;
  for (int i = 0; i < traits.Count(); ++i) {
    const DmrTraits* t = reinterpret_cast<const DmrTraits*>(traits.Get(i));
    // Rows of type 0 are left out unless -Oi asks for them.
    if (!t->TTtype && !l.O('i')) continue;
    // Builds the name from its parts. For attribute foo in set 7 with type 2, -Oi gives
    // "attrProp7-foo"; -Od alone gives "attrDigest-foo". The set number keeps equal names from
    // different sets apart.
    StrBuf name(prefix);
    if (l.O('d')) name << "Digest";
    if (l.O('i')) {
      if (t->TTtype == kAttrTypeProp) name << "Prop";
      name << t->TTtraitlot;
    }
    name << "-" << t->TTname;
    StrBuf value;
    // -Od wins over -Oe when both are given: the value is then the MD5 digest, not the hex form of
    // the bytes.
    if (l.O('d')) {
      MD5 md;
      md.Update(t->TTvalue.Text(), t->TTvalue.Length());
      StrBuf hex;
      md.Final(hex);
      value = hex;
    } else if (l.O('e')) {
      StrOps::OtoX(reinterpret_cast<const unsigned char*>(t->TTvalue.Text()), t->TTvalue.Length(),
                   value);
    } else {
      value = t->TTvalue;
    }
    out.SetVar(name, value);
    if (t->TTtype == kAttrTypeProp) {
      StrBuf prop(prefix);
      prop << "Prop-" << t->TTname;
      out.SetVar(prop, StrRef(""));
    }
  }
}

// The first kSortValueLength bytes of the named attribute of a trait set.
void SortValue(Rh* rh, int lot, const StrPtr& name, StrBuf& out, Error* e) {
  out.Clear();
  // With no trait set the value stays empty, so the file still takes part in the sort.
  if (!lot) return;
  MapTable names;
  names.Insert(name, name);
  DbArray traits(DmtTableList()[kDmtTabTraits].schema);
  rh->GetDm()->GetTraits(&lot, traits, &names, e);
  for (int i = 0; i < traits.Count(); ++i) {
    const DmrTraits* t = reinterpret_cast<const DmrTraits*>(traits.Get(i));
    if (t->TTname != name) continue;
    // A value of 300 bytes is compared by its first 256, so two values that differ after that
    // point sort as equal on this key.
    int n = t->TTvalue.Length() < kSortValueLength ? t->TTvalue.Length() : kSortValueLength;
    out.Set(t->TTvalue.Text(), n);
  }
}

// "headContent": the head revision's content, or "<too big>" past the limit.
void HeadContent(Rh* rh, DmrRev& rev, int hex, Error* e) {
  std::unique_ptr<Lbr> a(rh->OpenRevArchive(rev, kRhArchiveExpanded, kAuditPrint, e));
  if (!a) return;
  long long size = rev.REsize;
  // A negative REsize means that the size is not stored, so it is measured from the archive.
  if (size < 0) {
    size = Lbr::FileSize(a.get(), e);
    if (e->Test()) {
      e->Set(MsgServer::LbrFileSize) << rev.REafile;
      return;
    }
  }
  // Hex output takes two characters a byte, so the size doubles before the limit is tested: 600
  // bytes count as 1200. The test also has to come before the casts to int below.
  if (hex) size *= 2;
  if (size > qxtunable.Get(TUN_DM_FSTAT_MAXCONTENT)) {
    rh->SetVar("headContent", "<too big>");
    return;
  }
  StrBuf content;
  content.Alloc(static_cast<int>(size));
  int n = Lbr::ReadContent(a.get(), content.Text(), static_cast<int>(size), hex, e);
  if (e->Test()) return;
  // The length is what was read, which may differ from the expected size.
  content.SetLength(n);
  rh->SetVar("headContent", content);
}

// Keeps the choices that RowVars and the row loop need beyond DmpFstatSwitches. limit is the -m
// value as given, whereas the switches' max is 0 when a filter is in use.
struct Settings {
  Letters l;
  int pathOption = 0, noPath = 0;
  int limit = 0;
  bool tableSort = false;
};

// The variables of one row, in their order; false when the row is skipped.
bool RowVars(Rh* rh, RhTagged& t, DmpFstat& p, DmpFstatRow& row, const Settings& s,
             MapTable* attrNames, int first, Error* e) {
  // Returning false has two meanings, told apart by e: if e is clear, this row alone is dropped;
  // if e is set, the listing stops.
  const Letters& l = s.l;
  DmrRev& rev = row.rev;
  int mapped = row.isMapped;
  // An open or synced file shows its client path even if the view no longer maps it. The isMapped
  // variable below still follows row.isMapped.
  if (!l.R('s') && (row.isOpen || row.hasHave)) mapped = 1;
  t.SetVar("depotFile", rev.REdfile);
  if (row.isOpen && row.movedFile.Length()) t.SetVar("movedFile", row.movedFile);
  if (mapped && row.clientFile.Length()) {
    // By default clientFile holds the local path. With -Op, clientFile holds the client path and
    // path the local one; -Os leaves the local path out of either form.
    if (s.pathOption) t.SetVar("clientFile", row.clientFile);
    if (!s.noPath) {
      Error le;
      const StrPtr* lp = rh->GetCaller()->ClientPathToLocal(row.clientFile, &le);
      if (!lp) {
        rh->ReportError(&le);
        return false;
      }
      t.SetVar(s.pathOption ? "path" : "clientFile", *lp);
    }
  }
  if (l.R('s')) t.SetVar("shelved", "");
  if (row.hasRev) {
    if (row.isMapped) t.SetVar("isMapped", "");
    t.SetVar("headAction", DmtFmtAction(rev.REaction, rh->ActionNameLevel()));
    t.SetVar("headType", DmtFmtFileType(&rev.REtype, 0));
    t.SetVar("headTime", DmtFmtInt(rev.REdate));
    t.SetVar("headRev", DmtFmtIntOrNone(&rev.RErev));
    t.SetVar("headChange", DmtFmtChange(&rev.REchange));
    t.SetVar("headModTime", DmtFmtInt(rev.REmodtime));
    if (l.O('g') && !Deleted(rev)) {
      HeadContent(rh, rev, l.O('e'), e);
      if (e->Test()) return false;
      // HeadContent sets its variable on rh and not through t, so t has to be told that the field
      // was sent.
      t.Sent("headContent");
    }
  }
  bool moveAdd = row.isOpen && row.openAction == DmtActMoveAdd;
  // Clients above level 64 get movedRev and haveRev for a move/add. isMapped is set here just when
  // the head block above was skipped, so it is not sent twice.
  if (rh->ClientLevel() > kLevelMoves && moveAdd) {
    if (!row.hasRev && row.isMapped) t.SetVar("isMapped", "");
    t.SetVar("movedRev", DmtFmtInt(row.movedRev));
    t.SetVar("haveRev", DmtFmtIntOrNone(&row.haveRev));
  }
  bool addLike = row.openAction == DmtActAdd || row.openAction == DmtActBranch ||
                 row.openAction == DmtActImport || row.openAction == DmtActMoveAdd;
  // The first test leaves out the move/add rows that already got haveRev above. The other add-like
  // opens show it just when there is a have row.
  if (!(rh->ClientLevel() > kLevelMoves && moveAdd) &&
      ((row.isOpen && !addLike) || row.hasHave))
    t.SetVar("haveRev", DmtFmtIntOrNone(&row.haveRev));
  if (row.isOpen) {
    t.SetVar("action", DmtFmtAction(row.openAction, rh->ActionNameLevel()));
    t.SetVar("change", DmtFmtChange(&row.openChange));
    t.SetVar("type", DmtFmtFileType(&row.openType, 0));
    t.SetVar("actionOwner", row.openUser);
    if (l.R('s')) t.SetVar("revtime", DmtFmtInt(row.openModtime));
  }
  if (row.unresolved) t.SetVar("unresolved", "");
  if (row.resolved) t.SetVar("resolved", "");
  if (row.reresolvable) t.SetVar("reresolvable", "");
  int n = 0;
  while (DmrResolve* r = p.NextResolve()) {
    // Bit 1 means unresolved, and it wins if bit 2 is set too; rows with neither are skipped. n
    // grows for reported rows alone, so states 1, 0, 2 give indexes 0 and 1 with no gap.
    if (!(r->RSstate & 3)) continue;
    if (r->RSstate & 1)
      t.SetVar("resolveAction", n, StrRef("unresolved"));
    else
      t.SetVar("resolveAction", n, DmtFmtIntegHow(r->RShow, rh->ClientLevel() > kLevelMoves));
    t.SetVar("resolveBaseFile", n, r->RSbfile);
    t.SetVar("resolveBaseRev", n, DmtFmtInt(r->RSbrev));
    t.SetVar("resolveFromFile", n, r->RSffile);
    // The stored start is the revision before the first one taken, hence the 1: a stored range of
    // 3 to 5 is shown as 4 to 5.
    t.SetVar("resolveStartFromRev", n, DmtFmtInt(r->RSsfrev + 1));
    t.SetVar("resolveEndFromRev", n, DmtFmtInt(r->RSefrev));
    ++n;
  }
  n = 0;
  while (DmrLocks* o = p.NextLock()) {
    StrBuf who;
    who << o->LOuser << "@" << o->LOclient;
    t.SetVar("otherOpen", n, who);
    t.SetVar("otherAction", n, DmtFmtAction(o->LOaction, rh->ActionNameLevel()));
    t.SetVar("otherChange", n, DmtFmtChange(&o->LOchange));
    if (o->LOislocked) t.SetVar("otherLock", n, who);
    ++n;
  }
  // The same name without an index carries the count: two other opens give otherOpen entries 0 and
  // 1, then otherOpen itself as 2. With none, no count is sent.
  if (n) t.SetVar("otherOpen", DmtFmtInt(n));
  if (row.lockState == 1) t.SetVar("ourLock", "");
  if (row.lockState == 2) t.SetVar("otherLock", "");
  // Plain deletes report nothing here. Purged, move/deleted and archived revisions can still
  // report a stored size and digest, but their archive is not opened.
  if (l.O('l') && row.hasRev && rev.REaction != DmtActDelete) {
    bool content = rev.REaction != DmtActPurge && rev.REaction != DmtActMoveDelete &&
                   rev.REaction != DmtActArchive;
    StrBuf size, digest;
    static const unsigned char kNoDigest[kDmtDigestSize] = {};
    // A digest of all zero bytes counts as not stored. A size of 0, by contrast, is a real size
    // and is sent, since just negative values mean unknown.
    bool stored = memcmp(rev.REdigest, kNoDigest, kDmtDigestSize) != 0;
    if (rev.REsize >= 0) size << rev.REsize;
    if (stored) DmtFmtDigest(rev.REdigest, digest);
    // A replica without archive content reports only what is stored.
    if (content && rh->ServerTypeAllows(Rh::kNeedReadArchive) && (rev.REsize < 0 || !stored)) {
      // Archive failures go to ae and not e, so the row still goes out without the value that
      // could not be found. If measuring the size fails, the digest is not tried.
      Error ae;
      std::unique_ptr<Lbr> a(rh->OpenRevArchive(rev, kRhArchiveAsStored, kAuditDigest, &ae));
      if (a && rev.REsize < 0) rh->LbrFileSize(a.get(), size, &ae);
      if (a && !stored && !ae.Test()) rh->LbrDigest(a.get(), digest, &ae);
      rh->ReportIfError(&ae);
    }
    if (size.Length()) t.SetVar("fileSize", size);
    if (digest.Length()) t.SetVar("digest", digest);
  }
  if (l.O('a') || l.O('d') || l.O('e') || l.O('i')) {
    // Set 0 means no attributes. The head's set is used if there is a head revision or -Oh is
    // given, and is left out for remote depots; the open file's set is handled on its own below.
    int lot = (row.hasRev || l.O('h')) && !InRemoteDepot(rh, rev.REdfile) ? rev.REtraitlot : 0;
    if (lot) Attributes(rh, t, l, attrNames, lot, "attr", e);
    if (!e->Test() && row.isOpen && row.openTraitlot)
      Attributes(rh, t, l, attrNames, row.openTraitlot, "openattr", e);
    if (e->Test()) return false;
  }
  // Archive details and lazy copies are for revisions that are not deleted. userFstat raises the
  // access level to admin when either letter is given.
  if (row.hasRev && !Deleted(rev)) {
    if (l.O('c')) {
      t.SetVar("lbrFile", rev.REafile);
      t.SetVar("lbrRev", rev.REarev);
      t.SetVar("lbrType", DmtFmtFileType(&rev.REatype, 0));
      t.SetVar("lbrIsLazy", DmtFmtInt(rev.REalazy));
    }
    if (l.O('z')) {
      n = 0;
      while (DmrRev* z = p.NextLazyCopy()) {
        t.SetVar("lazyCopyFile", n, z->REdfile);
        t.SetVar("lazyCopyRev", n, DmtFmtRev(&z->RErev));
        ++n;
      }
    }
  }
  // Sent with one row per argument, and just when -m goes with a one-letter sort. A key-list sort
  // leaves tableSort false and so gets no total.
  if (first && s.limit && s.tableSort) t.SetVar("totalFileCount", DmtFmtInt(p.Count()));
  return true;
}

// -D: after the file rows, the directories directly below each argument,
// with the dirs letters c (client-mapped), d (deleted too), h (synced).
void FstatDirs(Rh* rh, int level, const RhArgs& args, const std::string& letters, Error* e) {
  // Two mappers are needed because each gets its own pattern from the same argument: "/..." for
  // dirs and "///..." for marks. dirs is opened at the command's access level, marks at list
  // level.
  DmFileMapper dirs, marks;
  dirs.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), level, e);
  if (!e->Test()) marks.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;
  auto has = [&](char c) { return letters.find(c) != std::string::npos; };
  for (int i = 0; i < args.Count(); ++i) {
    Error ae;
    RhSetDirPath(dirs, *args.Arg(i), "/...", &ae);
    if (!ae.Test()) RhSetDirPath(marks, *args.Arg(i), "///...", &ae);
    // A bad argument is reported and skipped; an error in e ends the whole directory listing.
    if (rh->ReportIfError(&ae)) continue;
    DmpDirs found(&dirs, &marks, has('c'), has('d'), has('h'), nullptr, e);
    if (e->Test()) return;
    while (const StrBuf* dir = found.Next()) {
      if (rh->Cancelled(0)) return;
      // These rows go straight to rh, so the -T field selection and -F filter do not touch them.
      rh->SetVar("dir", *dir);
      rh->Invoke(QXTag::c_FstatInfo);
    }
  }
}

}  // namespace

void userFstat(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("fstat"), Options::OPT_SOME, MsgServer::UseFstat, e);
  if (e->Test()) return;
  Settings st;
  Letters& l = st.l;
  l.o = AllValues(opts, 'O');
  l.r = AllValues(opts, 'R');
  if (opts['P']) l.o += 'p';
  if (opts['l']) l.o += 'l';
  if (opts['s']) l.o += 's';
  if (opts['C']) l.r += 'c';
  if (opts['H']) l.r += 'h';
  if (opts['W']) l.r += 'o';
  // Shelved files are looked up by change, so the s letter is dropped unless -e names one. This
  // has to come before any test of R('s').
  if (!opts['e']) l.r.erase(std::remove(l.r.begin(), l.r.end(), 's'), l.r.end());

  DmpFstatSwitches s;
  bool reverse = opts['r'] != nullptr;
  StrPtr* sortOpt = opts['S'];
  bool keyList = sortOpt && (strstr(sortOpt->Text(), "attr-") || strstr(sortOpt->Text(), "RE"));
  if (keyList) {
    // A key list comes from the user, so it is checked before it becomes the sort spec; the
    // one-letter sorts use the fixed specs of TableSort.
    DmpFstatCheckSortKeys(*sortOpt, e);
    if (e->Test()) return;
    s.sort = *sortOpt;
  } else if (sortOpt || reverse) {
    // -r without -S sorts by file, giving "REdfile=d". -Sf without -r gives an empty spec, so
    // there is no sort and tableSort stays false.
    s.sort = TableSort(sortOpt && sortOpt->Length() ? sortOpt->Text()[0] : 'f', reverse);
    st.tableSort = s.sort.Length() > 0;
  }
  // Both options fill s.change, with different meanings: -c sets changesFrom, -e sets changeExact.
  // Together they are a usage error.
  if (opts['c'] && opts['e']) {
    e->Set(MsgServer::UseFstat);
    return;
  }
  if (StrPtr* c = opts['c']) {
    DmtScanChange(s.change, *c, e);
    s.changesFrom = 1;
  } else if (StrPtr* c2 = opts['e']) {
    DmtScanChange(s.change, *c2, e);
    s.changeExact = 1;
  }
  if (e->Test()) return;
  s.clientMapped = l.R('c');
  s.haveOnly = l.R('h');
  s.notAtHead = l.R('n');
  s.resolvedOnly = l.R('r');
  s.unresolvedOnly = l.R('u');
  // The letters n, r and u each imply opened files, so -Ru needs no -Ro beside it.
  s.openedOnly = l.R('o') || s.notAtHead || s.resolvedOnly || s.unresolvedOnly;
  s.shelved = l.R('s');
  s.keepResolves = l.O('r');
  s.lazyCopies = l.O('z');
  s.allRevisions = l.O('f');
  s.haveDetails = l.O('h');
  st.limit = opts['m'] ? opts['m']->Atoi() : 0;
  // With a filter, rows dropped by it must not use up -m, so DmpFstat runs without a maximum and
  // the row loop counts the rows sent instead.
  s.max = opts['F'] ? 0 : st.limit;
  st.pathOption = l.O('p');
  st.noPath = l.O('s');

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  // The most demanding letter decides: c or z needs admin access, g needs read access, and the
  // rest need list access. The mapper is then opened at that level for the whole command.
  int level = l.O('c') || l.O('z') ? kDmAccessAdmin : l.O('g') ? kDmAccessRead : kDmAccessList;
  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), level, e);
  if (e->Test()) return;

  RhTagged tagged(rh);
  if (StrPtr* f = opts['F']) {
    tagged.SetFilter(*f, e);
    if (e->Test()) return;
  }
  if (StrPtr* fields = opts['T']) {
    if (tagged.SetFields(*fields)) {
      e->Set(MsgServer::LogFieldsEmpty);
      return;
    }
    // If -T names none of the fields fed by locks, DmpFstat is told to leave lock work out. A new
    // lock field has to be added to this test, or selecting it alone would find no locks.
    s.noLocks = !HasField(*fields, "otherOpen") && !HasField(*fields, "otherChange") &&
                !HasField(*fields, "otherLock") && !HasField(*fields, "otherAction") &&
                !HasField(*fields, "ourLock");
  }
  std::unique_ptr<MapTable> attrNames;
  if (StrPtr* a = opts['A']) {
    attrNames.reset(new MapTable);
    attrNames->Insert(*a, *a);
  }
  SortAttrs sortAttrs;
  if (keyList) SortAttrsOf(s.sort, sortAttrs);

  // -L: the file#revision arguments are resolved together, in one pass.
  int lazyList = opts['L'] != nullptr;
  if (lazyList) {
    int argc = args.Count();
    const StrPtr* argv = args.Arg(0);
    fm.ListLazyCopies(argc, argv, e);
    if (e->Test()) {
      rh->EndCommand(e);
      return;
    }
  }
  // With -L the arguments were already handed to the mapper, so one pass with a null argument
  // covers them all.
  for (int i = 0; i < (lazyList ? 1 : args.Count()); ++i) {
    const StrPtr* arg = lazyList ? nullptr : args.Arg(i);
    int kind = lazyList ? kDmArgLazy : s.allRevisions ? kDmArgPendingAtOrBefore : kDmArgPending;
    if (!RhMapArg(rh, fm, arg, kind)) continue;
    DmpFstat p(&fm, s, e);
    if (e->Test()) break;
    if (s.sort.Length()) {
      // fill stays empty when the key list names no attribute. Otherwise it loads up to two values
      // per row, from the open file's set or the head's; a remote depot's head uses set 0 and thus
      // an empty value.
      std::function<void(DmpFstatRow&, Error*)> fill;
      if (keyList && sortAttrs.count)
        fill = [&](DmpFstatRow& row, Error* fe) {
          for (int k = 0; k < sortAttrs.count && !fe->Test(); ++k)
            SortValue(rh,
                      sortAttrs.open[k]                        ? row.openTraitlot
                      : InRemoteDepot(rh, row.rev.REdfile) ? 0
                                                               : row.rev.REtraitlot,
                      sortAttrs.name[k], row.attr[k], fe);
        };
      p.Sort(s.sort, fill, e);
      if (e->Test()) break;
    }
    // Cleared once RowVars accepts a row, so a row that was dropped there does not take the total
    // with it.
    int first = 1;
    while (!rh->Cancelled(0)) {
      // tagged lives across the arguments, so with -F the limit holds for the whole command.
      // Without -F, each argument's DmpFstat gets the full maximum.
      if (opts['F'] && st.limit && tagged.RowsSent() >= st.limit) break;
      DmpFstatRow* row = p.Next(e);
      if (!row) break;
      if (!RowVars(rh, tagged, p, *row, st, attrNames.get(), first, e)) {
        // RowVars may have set some variables before it gave up; they must not leak into the next
        // row.
        tagged.DiscardRow();
        if (e->Test()) break;
        continue;
      }
      first = 0;
      tagged.OutputRow(QXTag::c_FstatInfo);
    }
    if (e->Test()) break;
    // The default change has no description to report.
    StrBuf desc;
    bool described = false;
    Error de;
    // The description follows the file rows, and just if some were handed out. It is marked as
    // sent before CheckFields, so that desc in -T counts as a known field, but it is output after
    // that check has passed.
    if (opts['e'] && p.Handed() && s.change) {
      DmrChange c;
      described = p.ChangeDescription(c, desc, &de);
      if (described) tagged.Sent("desc");
    }
    if (opts['T']) {
      tagged.CheckFields(e);
      if (e->Test()) break;
    }
    if (described) {
      rh->SetVar("desc", desc);
      rh->Invoke(QXTag::c_FstatInfo);
    }
    rh->ReportIfError(&de);
    Error empty;
    p.EmptyResult(arg, &empty);
    rh->ReportIfError(&empty);
    if (rh->Cancelled(0)) break;
  }
  // Directories come last and are left out after an error or a cancel. A problem reported for a
  // single argument does not prevent them.
  if (opts['D'] && !e->Test() && !rh->Cancelled(0))
    FstatDirs(rh, level, args, AllValues(opts, 'D'), e);
  rh->EndCommand(e);
}
