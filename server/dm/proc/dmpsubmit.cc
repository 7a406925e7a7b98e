/*
 * A submit's opened files are judged under one lock set in the constructor, which builds a row for
 * each: whether it is out of date, who holds its lock, what it integrates, which old revisions it
 * retires and what its new revision looks like. Rows are kept packed in a spill list in depot-path
 * order, while their resolves, pending resolves and purged revisions sit in shared vectors that a
 * row refers to by index range. Next unpacks one row at a time and writes the previous one back,
 * so callers edit rows in place. Move pairs are found by binary search over that order, and read
 * errors are held until Failed reports them.
 */
#include "server/dm/proc/dmpsubmit.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmpresolves.h"
#include "server/dm/proc/integ/dminteg.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "support/msgdm.h"

namespace {

constexpr int kStoredRevs = 0x80;
constexpr int kResolvedContent = 0x2;
constexpr int kEditClass = 0x30;

// Both tests compare under the same mask, so they exclude each other: 0x80000 passes the first and
// 0x1080000 only the second, because the bit 0x1000000 is part of the mask.
bool Unicode(int type) { return (type & 0x10d0000) == 0x80000; }
bool Utf16(int type) { return (type & 0x10d0000) == 0x1080000; }
bool AnyUnicode(int type) { return Unicode(type) || Utf16(type); }
bool TempKind(int atype) { return (atype & 0xf) == 4 || (atype & 0xf) == 6; }
bool Purgeable(const DmrRev& r) { return (r.REtype & kStoredRevs) && ((r.REatype & kStoredRevs) || TempKind(r.REatype)); }

bool StartsWith(const StrPtr& s, const StrPtr& prefix) {
  return s.Length() >= prefix.Length() && !strncmp(s.Text(), prefix.Text(), static_cast<size_t>(prefix.Length()));
}

// A revision of a remote depot, asked of its server: the local tables
// hold none.
bool RemoteRevision(DbQuery* q, DmFileMapper* fm, const StrPtr& dfile, int rev, DmrRev& out,
                    Error* e) {
  // A map of this one file onto itself narrows the pipe to it; the loop then picks out the wanted
  // revision number.
  MapTable only;
  only.Insert(dfile, dfile);
  std::unique_ptr<DbPipe> revs(
      DmPipeRevisionsOf(q, fm, nullptr, &only, nullptr, kDmRevNoAccess | kDmRevNoFinalCheck, kDmHeadRaw));
  DmrRev row;
  while (revs->Fetch(Rec(&row), e) && !e->Test()) {
    if (row.REdfile == dfile && row.RErev == rev) {
      out = row;
      return true;
    }
  }
  // An empty REdfile is the sign of "not found" that Build tests, here as in Head and Revision.
  out.REdfile.Clear();
  return false;
}


// The packed form of a submit row: every field in a fixed order, integers
// as variable-length numbers, digests as a flag and 16 bytes when set, and
// texts as a tag: the row's depot file, the common client or user, or a
// length and the bytes.
static_assert(sizeof(DmrWorking) == 152 && sizeof(DmrRev) == 112 && sizeof(DmrLocks) == 64 &&
                  sizeof(DmSubmitRow) == 504,
              "a field added to a submit row must be packed too");

// A text of n bytes is tagged 4 + n, so three bytes give tag 7 and the values 0 to 3 stay free for
// the short forms.
enum : unsigned { kTextEmpty = 0, kTextDepotFile = 1, kTextClient = 2, kTextUser = 3, kTextBytes = 4 };

// Writes into a buffer of at least Bound(row) bytes.
class RowWriter {
 public:
  RowWriter(char* at, const StrPtr& client, const StrPtr& user)
      : start(at), at(at), client(client), user(user) {}
  // Seven bits go into each byte, lowest first, with the top bit set while more follow: 300
  // becomes 0xAC 0x02. A 64-bit value takes at most ten bytes.
  void Number(unsigned long long v) {
    while (v >= 0x80) {
      *at++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *at++ = static_cast<char>(v);
  }
  // The sign moves to the lowest bit so that small negative numbers stay short: -1 is written as
  // 1, 1 as 2 and -2 as 3. The size -1 that Build often sets therefore costs one byte.
  void Int(long long v) {
    Number((static_cast<unsigned long long>(v) << 1) ^ static_cast<unsigned long long>(v >> 63));
  }
  void Digest(const unsigned char* d) {
    bool set = false;
    for (int i = 0; i < kDmtDigestSize && !set; ++i) set = d[i] != 0;
    *at++ = set ? 1 : 0;
    if (set) Raw(reinterpret_cast<const char*>(d), kDmtDigestSize);
  }
  void Raw(const char* bytes, size_t n) {
    memcpy(at, bytes, n);
    at += n;
  }
  // The depot-file form is available only once dfile is set, and the reader must have set its own
  // dfile by the same point. If client and user have the same name, the client tag stands for both
  // and still reads back correctly.
  void Text(const StrPtr& t) {
    if (!t.Length()) Number(kTextEmpty);
    else if (dfile && t == *dfile) Number(kTextDepotFile);
    else if (t == client) Number(kTextClient);
    else if (t == user) Number(kTextUser);
    else {
      Number(kTextBytes + static_cast<unsigned>(t.Length()));
      Raw(t.Text(), static_cast<size_t>(t.Length()));
    }
  }
  size_t Length() const { return static_cast<size_t>(at - start); }
  const StrPtr* dfile = nullptr;

 private:
  char* start;
  char* at;
  const StrPtr& client;
  const StrPtr& user;
};

// At most 10 bytes a number, 17 a digest, the texts with a tag each.
size_t Bound(const DmSubmitRow& row) {
  // The 1024 bytes cover the fixed part: 50 integers at 10 bytes and 3 digests at 17 come to 551.
  // New integers or digests in Pack use up this margin, and a new text has to be added to the list
  // below.
  size_t n = 1024;
  for (const StrBuf* t : {&row.opened.WOcfile, &row.opened.WOdfile, &row.opened.WOclient,
                          &row.opened.WOuser, &row.opened.WOmfile, &row.rev.REdfile,
                          &row.rev.REafile, &row.rev.REarev, &row.head.REdfile, &row.head.REafile,
                          &row.head.REarev, &row.lock.LOdfile, &row.lock.LOclient, &row.lock.LOuser})
    n += static_cast<size_t>(t->Length()) + 10;
  return n;
}

// Nothing in the bytes tells one field from the next, so calls here must repeat the writer's calls
// in kind and order. The string being read has to outlive the reader, which points into it.
class RowReader {
 public:
  RowReader(const std::string& in, const StrPtr& client, const StrPtr& user)
      : at(in.data()), client(client), user(user) {}
  unsigned long long Number() {
    unsigned long long v = 0;
    for (int shift = 0;; shift += 7) {
      unsigned char c = static_cast<unsigned char>(*at++);
      v |= static_cast<unsigned long long>(c & 0x7f) << shift;
      if (!(c & 0x80)) return v;
    }
  }
  long long Int() {
    unsigned long long v = Number();
    // Undoes the writer's sign folding: 1 gives 0 ^ -1 = -1, and 2 gives 1 ^ 0 = 1.
    return static_cast<long long>(v >> 1) ^ -static_cast<long long>(v & 1);
  }
  template <class T>
  void Int(T& v) {
    v = static_cast<T>(Int());
  }
  void Digest(unsigned char* d) {
    if (*at++) {
      memcpy(d, at, kDmtDigestSize);
      at += kDmtDigestSize;
    } else {
      memset(d, 0, kDmtDigestSize);
    }
  }
  // Reads a plain length and its bytes, with no tag. Only the leading depot file is stored this
  // way, since a tag could not refer to the name before it has been read.
  void Bytes(StrBuf& t) {
    int n = static_cast<int>(Number());
    t.Set(at, n);
    at += n;
  }
  void Text(StrBuf& t) {
    unsigned long long tag = Number();
    switch (tag) {
      case kTextEmpty: t.Clear(); break;
      case kTextDepotFile: t = *dfile; break;
      case kTextClient: t = client; break;
      case kTextUser: t = user; break;
      default:
        t.Set(at, static_cast<int>(tag - kTextBytes));
        at += tag - kTextBytes;
        break;
    }
  }
  const StrPtr* dfile = nullptr;

 private:
  const char* at;
  const StrPtr& client;
  const StrPtr& user;
};

// The depot file of a packed row: its first field, never a tag of its own.
StrRef PackedDepotFile(const std::string& in) {
  const char* at = in.data();
  unsigned long long n = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char c = static_cast<unsigned char>(*at++);
    n |= static_cast<unsigned long long>(c & 0x7f) << shift;
    if (!(c & 0x80)) break;
  }
  // The result points into the packed string and is good only until that string changes; callers
  // that keep the name copy it into a StrBuf.
  return StrRef(at, static_cast<int>(n));
}

// GetRev reads these 14 fields back in the same order, so the two functions have to change
// together.
void PutRev(RowWriter& w, const DmrRev& r) {
  w.Text(r.REdfile);
  w.Int(r.RErev);
  w.Int(r.REtype);
  w.Int(r.REaction);
  w.Int(r.REchange);
  w.Int(r.REdate);
  w.Int(r.REmodtime);
  w.Digest(r.REdigest);
  w.Int(r.REsize);
  w.Int(r.REtraitlot);
  w.Int(r.REalazy);
  w.Text(r.REafile);
  w.Text(r.REarev);
  w.Int(r.REatype);
}

void GetRev(RowReader& g, DmrRev& r) {
  g.Text(r.REdfile);
  g.Int(r.RErev);
  g.Int(r.REtype);
  g.Int(r.REaction);
  g.Int(r.REchange);
  g.Int(r.REdate);
  g.Int(r.REmodtime);
  g.Digest(r.REdigest);
  g.Int(r.REsize);
  g.Int(r.REtraitlot);
  g.Int(r.REalazy);
  g.Text(r.REafile);
  g.Text(r.REarev);
  g.Int(r.REatype);
}

}  // namespace

// The tables of one constructor run, under its lock set.
class SubmitQuery {
 public:
  SubmitQuery(DmContext* dm, DbKeepAlive* k) : q(dm->Tables(), k) {}

  // The second table is tried only when the first has no row and no error occurred. A false result
  // can mean either an absent file or a failed read, so callers test e afterwards.
  bool Head(const StrPtr& dfile, DmrRev& out, Error* e) {
    out.REdfile = dfile;
    if (revhx->Get(Rec(&out), e)) return true;
    out.REdfile = dfile;
    if (!e->Test() && revdx->Get(Rec(&out), e)) return true;
    out.REdfile.Clear();
    return false;
  }
  // A revision number of 0 or less is never looked up and counts as not found.
  bool Revision(const StrPtr& dfile, int rev, DmrRev& out, Error* e) {
    out.REdfile = dfile;
    out.RErev = rev;
    if (rev > 0 && this->rev->Get(Rec(&out), e)) return true;
    out.REdfile.Clear();
    return false;
  }
  // Newest first.
  std::vector<DmrRev> AllRevisions(const StrPtr& dfile, Error* e) {
    std::vector<DmrRev> out;
    DmrRev r;
    r.REdfile = dfile;
    r.RErev = 0x7fffffff;
    DbCursor c(rev);
    c.Pos(CRec(&r));
    while (c.Scan(Rec(&r), e) && r.REdfile == dfile) out.push_back(r);
    // Key order may be oldest first; keep newest first either way.
    std::sort(out.begin(), out.end(), [](const DmrRev& a, const DmrRev& b) { return a.RErev > b.RErev; });
    return out;
  }
  std::vector<DmrResolve> Resolves(const StrPtr& cfile, Error* e) {
    std::vector<DmrResolve> out;
    DmrResolve r;
    r.RStfile = cfile;
    DbCursor c(resolve);
    c.Pos(CRec(&r));
    while (c.Scan(Rec(&r), e) && r.RStfile == cfile) out.push_back(r);
    return out;
  }

  // The query comes first among the members so that it is destroyed last, after the resolver that
  // was built on it.
  DbQuery q;
  DbTable* rev = nullptr;
  DbTable* revhx = nullptr;
  DbTable* revdx = nullptr;
  DbTable* locks = nullptr;
  DbTable* resolve = nullptr;
  std::unique_ptr<DmpPendingResolves> resolver;
};

bool DmpSubmit::IsAddLike(int a) {
  return a == DmtActAdd || a == DmtActBranch || a == DmtActImport || a == DmtActMoveAdd;
}

bool DmpSubmit::Unshareable(int type, int atype) { return (type & kStoredRevs) || (atype & kStoredRevs) || TempKind(atype); }

DmpSubmit::DmpSubmit(DmFileMapper* fm, const StrPtr& stream, const StrPtr& baseStream, int change,
                     int reopen, int unicodeServer, int newClientTypes, int extendedResolve,
                     Error* e)
    : fm(fm),
      stream(stream),
      baseStream(baseStream),
      change(change),
      reopen(reopen),
      unicodeServer(unicodeServer),
      newClientTypes(newClientTypes),
      extendedResolve(extendedResolve),
      rows("submit-rows.spill"),
      cursor(0),
      itemCursor(0),
      itemEnd(0),
      pendCursor(0),
      pendEnd(0),
      purgeCursor(0),
      purgeEnd(0),
      integCount(0),
      moveCount(0) {
  DmContext* dm = fm->Context();
  SubmitQuery qs(dm, fm->Caller());
  DbQuery* q = &qs.q;
  std::unique_ptr<DbPipe> working(DmPipeWorking(q, fm, 1));
  qs.rev = q->GetDb(kDmtTabRev, 1);
  qs.revhx = q->GetDb(kDmtTabRevhx, 1);
  qs.revdx = q->GetDb(kDmtTabRevdx, 1);
  qs.locks = q->GetDb(kDmtTabLocks, 1);
  qs.resolve = q->GetDb(kDmtTabResolve, 1);

  // The integration engine works out what an out-of-date file still needs.
  qs.resolver.reset(new DmpPendingResolves(q));

  // The tables are requested and the resolver is built before this call, so that one lock set
  // covers them; the resolver's PreFill reads and has to wait until the locks are held.
  if (!q->LockAll(e)) return;
  qs.resolver->PreFill(e);

  const DmCaller* caller = fm->Caller();
  client = caller->Client().DOname;
  user = caller->User().USuser;
  // The opened files wait packed, as rows of nothing else yet, and are
  // built in depot-path order.
  DbSpillList opened("submit-opened.spill");
  bool sorted = true;
  StrBuf last;
  DmrWorking w;
  while (!e->Test() && working->Fetch(Rec(&w), e)) {
    if (!(w.WOclient == client && w.WOuser == user && w.WOchange == change)) continue;
    // One name that sorts below its predecessor is enough to require the sort; equal neighbours
    // are not.
    if (opened.Size() && w.WOdfile.SCompare(last) < 0) sorted = false;
    last = w.WOdfile;
    DmSubmitRow only;
    only.opened = w;
    Pack(only, packed);
    opened.Append(packed);
  }
  // The working rows come in client-path order, which is depot-path order
  // under most views; under one that reorders them their names are held
  // for the sort.
  std::vector<size_t> order;
  if (!sorted && !e->Test()) {
    std::vector<std::pair<StrBuf, size_t>> names;
    names.reserve(opened.Size());
    for (size_t i = 0; i < opened.Size() && opened.Get(i, packed, e); ++i)
      names.emplace_back(StrBuf(PackedDepotFile(packed)), i);
    // Only names and positions are sorted, not the packed rows: files arriving as b, a, c give the
    // order 1, 0, 2.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
      return a.first.SCompare(b.first) < 0;
    });
    for (const auto& n : names) order.push_back(n.second);
  }

  MD5 md5;
  for (size_t k = 0; k < opened.Size(); ++k) {
    // The error test must come first: after a failed read above, order may be shorter than the
    // list, and order[k] must not be reached.
    if (e->Test() || !opened.Get(sorted ? k : order[k], packed, e)) break;
    DmSubmitRow row;
    Unpack(packed, row);
    Build(row, qs, e);
    if (e->Test()) break;
    // The checksum runs over each file's depot name and the archive chosen for it, then the row
    // count. It depends on the row order settled above and on Build having filled in rev.
    md5.Update(row.rev.REdfile);
    md5.Update(row.rev.REafile);
    Pack(row, packed);
    rows.Append(packed);
  }
  // An index equal to the size means that no row is current, which turns Store into a no-op until
  // Next loads one.
  currentIndex = rows.Size();
  StrBuf count;
  count << static_cast<int>(rows.Size());
  md5.Update(count);
  md5.Final(checksum);
}

// Fills in one row from its opened file. The steps build on each other: the state decides the
// pending resolves, the resolves decide the content, and the content decides the archive fields of
// the new revision. An error returns early, and the constructor then drops the row and stops.
void DmpSubmit::Build(DmSubmitRow& row, SubmitQuery& qs, Error* e) {
  DmrWorking& w = row.opened;
  DmrRev& head = row.head;
  DmrRev& rev = row.rev;
  const int action = w.WOaction;
  bool hasHead = qs.Head(w.WOdfile, head, e);
  if (e->Test()) return;

  // Out of date.
  int state = kSubmitUpToDate;
  DmrRev moveSource;
  bool haveMoveSource = false;
  // A move is measured against the file it comes from: with WOhrev 4 and the source's head at 5,
  // it must be resolved. A live file already at the new name outweighs that and gives
  // kSubmitWasAdd.
  if (action == DmtActMoveAdd) {
    haveMoveSource = qs.Head(w.WOmfile, moveSource, e);
    if (e->Test()) return;
    if (haveMoveSource) {
      if (w.WOhrev && w.WOhrev != moveSource.RErev)
        state = DmtIsDeleting(moveSource.REaction) ? kSubmitWasDelete : kSubmitMustResolve;
      if (hasHead && !DmtIsDeleting(head.REaction)) state = kSubmitWasAdd;
    } else {
      row.lockState = kSubmitNeedsPartner;
    }
  } else if (hasHead) {
    // The add test precedes the comparison of revisions, so an add over a head that was itself
    // added is refused even when WOwrev equals the head. An edit opened at revision 3 with the
    // head at 5 must be resolved, or reports kSubmitWasDelete if revision 5 is a deletion.
    bool addLikeOpen = action == DmtActAdd || action == DmtActBranch || action == DmtActImport;
    if (addLikeOpen && IsAddLike(head.REaction)) state = kSubmitWasAdd;
    else if (w.WOwrev == head.RErev) state = kSubmitUpToDate;
    else if (addLikeOpen) state = kSubmitWasAdd;
    else if (!DmtIsDeleting(action)) state = DmtIsDeleting(head.REaction) ? kSubmitWasDelete : kSubmitMustResolve;
    // A delete opened before another change's revision would drop that
    // revision from the head unseen: it is resolved first, as an edit is.
    else state = kSubmitMustResolve;
  }

  // Locks and what may be submitted from here.
  int& lock = row.lockState;
  // Later tests overwrite earlier ones, so their order is their precedence, and missing
  // permission, tested last, wins over the rest. Reordering them changes which message the user
  // sees.
  if (Utf16(w.WOtype) && !newClientTypes) lock = kSubmitUtf16Client;
  if (Unicode(w.WOtype) && !unicodeServer) lock = kSubmitUnicodeServer;
  DmCommandEnv* env = fm->Env();
  if (baseStream.Length()) {
    StrBuf prefix(baseStream);
    // The slash keeps a stream named //s/main from claiming the files of //s/main2.
    prefix << "/";
    if (!StartsWith(w.WOdfile, prefix)) lock = kSubmitWrongStream;
  } else if (env && env->DepotTypeOf(w.WOdfile) == 3) {
    lock = kSubmitWrongStream;
  }
  if (stream.Length()) {
    StrBuf cf;
    MapTable* cm = fm->ClientMap();
    // A missing client map counts as not mapping the file.
    if (!cm || !cm->Translate(LHS, w.WOdfile, cf)) lock = kSubmitNotInStream;
  }
  // Every workspace's row of the file counts, wherever its name sorts and
  // however another workspace spells it (in the server's case mode); a
  // lock held elsewhere wins over this workspace's own.
  auto mine = [&](const DmrLocks& x) {
    return !x.LOclient.SCompare(w.WOclient) && !x.LOuser.SCompare(w.WOuser);
  };
  DmrLocks l;
  l.LOdfile = w.WOdfile;
  DbCursor lc(qs.locks);
  lc.Pos(CRec(&l));
  row.lock = DmrLocks();
  while (lc.Scan(Rec(&l), e) && !l.LOdfile.SCompare(w.WOdfile)) {
    // Rows whose LOislocked is not 1 are passed over. An own lock is remembered while the scan
    // goes on, and the first foreign one replaces it and ends the scan.
    if (l.LOislocked != 1) continue;
    row.lock = l;
    if (!mine(l)) break;
  }
  if (e->Test()) return;
  // Who holds the lock matters only if no earlier test has refused the file; a state set above is
  // kept.
  if (row.lock.LOdfile.Length() && lock == kSubmitLockable)
    lock = mine(row.lock) ? kSubmitLockedHere : kSubmitLockedElsewhere;
  if (MapTable* access = fm->AccessMap()) {
    StrBuf out;
    if (!access->Translate(LHS, w.WOdfile, out)) lock = kSubmitNoPermission;
  }

  // Pending resolves of an out-of-date file.
  row.pendFirst = static_cast<int>(pending.size());
  if (state == kSubmitMustResolve) {
    int to = action == DmtActMoveAdd ? moveSource.RErev : head.RErev;
    // Collect adds to the shared vector, so the row's share is what lies from pendFirst up to, but
    // not including, pendLast. If nothing was added, there is nothing to resolve and the file
    // counts as up to date.
    qs.resolver->Collect(&w, w.WOwrev, to, pending, e);
    if (e->Test()) return;
    if (static_cast<int>(pending.size()) == row.pendFirst) {
      state = kSubmitUpToDate;
    } else {
      if (extendedResolve) DmIntegExtraResolves(pending.back(), w, action == DmtActMoveAdd ? moveSource : head);
      // The row's copy of the opened file moves on to the revision its pending resolves lead to:
      // with WOwrev 3 and the head at 5, it becomes 5. A move tracks its source in WOhrev instead.
      if (action == DmtActMoveAdd) w.WOhrev = to;
      else w.WOwrev = to;
    }
  }
  row.pendLast = static_cast<int>(pending.size());
  row.resolveState = state;

  // Content integrations.
  int counter = action == DmtActBranch || action == DmtActImport || action == DmtActInteg ? 0 : 1;
  // The counter tallies contributions to the content other than a plain copy. An ordinary edit
  // starts at 1 for the workspace's own text, while a branch, import or integ starts at 0; such a
  // move does so too.
  if (action == DmtActMoveAdd && (w.WOtampered || w.WOvirtual)) counter = 0;
  int branchDeletes = 0;
  int source = -1;
  bool shareable = false, unicodeMismatch = false;
  row.resFirst = static_cast<int>(items.size());
  for (const DmrResolve& r : qs.Resolves(w.WOcfile, e)) {
    if (e->Test()) return;
    DmSubmitResolve item;
    item.resolve = r;
    bool numbered = DmtIsNumericDepotPath(r.RSffile);
    if (!numbered) qs.Revision(r.RSffile, r.RSefrev, item.source, e);
    // A source missing from the local tables is asked for again when its depot is remote; a
    // revision number of 0 or less is not asked for.
    if (!numbered && !e->Test() && !item.source.REdfile.Length() && r.RSefrev > 0 && fm->Env() &&
        fm->Env()->DepotTypeOf(r.RSffile) == kDmDepotRemote)
      RemoteRevision(&qs.q, fm, r.RSffile, r.RSefrev, item.source, e);
    if (e->Test()) return;
    // The item is stored before the tests below, so resolves that do not touch content still
    // belong to the row and reach the caller through Item.
    items.push_back(item);
    if ((r.RSffile != w.WOdfile && !numbered) || r.RShow == DmtHowMergeAndEdit) ++integCount;
    // A merge from a shelf leaves the file an edit of the workspace's own:
    // the shelf is neither a revision to look up nor a source to share.
    if (!(r.RSstate & kResolvedContent) || numbered) continue;
    if (!item.source.REdfile.Length()) {
      // This leaves the loop over the resolves, not just this one, so any after it are not added
      // to the row.
      if (r.RShow == DmtHowMoveFrom) break;
      e->Set(MsgDm::SubmitMissingRev) << r.RSffile;
      return;
    }
    switch (r.RShow) {
      case DmtHowMergeFrom:
      case DmtHowEditFrom:
      case DmtHowMergeAndEdit:
        ++counter;
        break;
      case DmtHowBranchFrom:
      case DmtHowCopyFrom: {
        if (r.RShow == DmtHowBranchFrom) ++branchDeletes;
        // Kept as an index because a later push_back may move the items in memory. If several
        // copies are recorded, the last one is the source.
        source = static_cast<int>(items.size()) - 1;
        const DmrRev& s = item.source;
        int depotType = fm->Env() ? fm->Env()->DepotTypeOf(s.REdfile) : 0;
        // An archive can be lent only if neither side limits its stored revisions and the source's
        // archive is not of a temporary kind; otherwise the borrower could lose content when the
        // owner's old revisions are retired. Without an environment the depot is taken as type 0.
        shareable = !(w.WOtype & kStoredRevs) && (depotType == 0 || depotType == 3) &&
                    !(s.REatype & kStoredRevs) && !TempKind(s.REatype);
        unicodeMismatch = AnyUnicode(w.WOtype) != AnyUnicode(s.REtype);
        break;
      }
      case 8:  // delete from
        ++branchDeletes;
        break;
      default:
        break;
    }
  }
  if (e->Test()) return;
  row.resLast = static_cast<int>(items.size());
  // One branch or delete source is the most a file may have, since two would each claim to
  // determine the result.
  if (branchDeletes > 1) {
    e->Set(MsgDm::SubmitMultiBranch) << w.WOdfile;
    return;
  }
  // A branch with one copied source gives 0 + 1 = 1 and may take its archive. An edit with a
  // copied source gives 1 + 1 = 2, so its content has to come from the client.
  row.integs = counter + (source >= 0 ? 1 : 0);
  row.resultKind = std::min(row.integs, 2);

  // Older revisions a stored-revision limit retires.
  row.purgeFirst = static_cast<int>(purges.size());
  if ((action == DmtActEdit || action == DmtActInteg) && hasHead && (w.WOtype & kStoredRevs) &&
      Purgeable(head)) {
    // The walk is newest first and the revision being submitted takes one of the places. With a
    // limit of 3 and revisions 7, 6, 5 and 4, it passes over 7 and 6 and then lists 5 and 4. A
    // revision that is not purgeable ends the walk, as does an add while still counting or a
    // deletion once listing.
    int keep = DmtFileTypeStoredRevs(&w.WOtype);
    for (const DmrRev& r : qs.AllRevisions(w.WOdfile, e)) {
      if (!Purgeable(r)) break;
      if (keep <= 1) {
        if (DmtIsDeleting(r.REaction)) break;
        purges.push_back(r);
        --keep;
      } else {
        if (IsAddLike(r.REaction)) break;
        --keep;
      }
    }
    if (e->Test()) return;
  }
  row.purgeLast = static_cast<int>(purges.size());

  // The new revision.
  if (hasHead) {
    // Starting from the head carries its digest, size and archive into the new revision; the steps
    // below reset what does not apply to the action.
    rev = head;
  } else {
    rev = DmrRev();
    rev.REdfile = w.WOdfile;
    rev.RErev = 0;
    rev.REaction = DmtActDelete;
    rev.REtraitlot = 0;
  }
  if (IsAddLike(action) || !hasHead) {
    rev.REdfile = w.WOdfile;
    row.oldType = w.WOtype;
  } else {
    row.oldType = head.REtype;
  }
  // An edit keeps the head's digest and loses its size and time. A move delete keeps them all,
  // because CheckMovePairs passes them on to the added half of the move.
  if (action == DmtActEdit) {
    rev.REsize = -1;
    rev.REmodtime = 0;
  } else if (action != DmtActMoveDelete) {
    memset(rev.REdigest, 0, sizeof rev.REdigest);
    rev.REsize = -1;
    rev.REmodtime = 0;
  }
  // A head at revision 5 gives 6, and a file without a head starts at 1.
  rev.RErev = (hasHead ? head.RErev : 0) + 1;
  rev.REaction = static_cast<unsigned char>(action);
  rev.REtype = w.WOtype;
  rev.REchange = 0;
  rev.REdate = 0;

  int& content = row.content;
  if (DmtIsDeleting(action)) content = kSubmitNoContent;
  else if (row.integs > 1 || source < 0 || unicodeMismatch) content = kSubmitFromClient;
  else content = shareable ? kSubmitLazyCopy : kSubmitCopyArchive;
  const DmrRev* src = source >= 0 ? &items[static_cast<size_t>(source)].source : nullptr;
  if (content == kSubmitLazyCopy) {
    rev.REalazy = 1;
    // The source's own archive fields are taken, not its name, so a lazy copy of a lazy copy
    // refers straight to the archive that holds the content.
    rev.REafile = src->REafile;
    rev.REarev = src->REarev;
    rev.REatype = src->REatype;
  } else if (action != DmtActMoveDelete) {
    rev.REalazy = 0;
    rev.REafile = w.WOdfile;
    DmtFmtRcsRev(rev.REarev, &change);
    rev.REatype = w.WOtype;
  }
  row.reopen = reopen && !DmtIsDeleting(action) && !w.WOvirtual;
  if (content == kSubmitLazyCopy || content == kSubmitCopyArchive) {
    rev.REmodtime = src->REmodtime;
    // The source's digest and size carry over only for a shared archive with the same kEditClass
    // bits. In other cases they are cleared, to be determined from the content actually stored.
    if (((w.WOtype ^ src->REtype) & kEditClass) || content == kSubmitCopyArchive) {
      memset(rev.REdigest, 0, sizeof rev.REdigest);
      rev.REsize = -1;
    } else {
      memcpy(rev.REdigest, src->REdigest, sizeof rev.REdigest);
      rev.REsize = src->REsize;
      // WOtampered guards the digest in the opened row: one already marked there is kept, and one
      // filled in here is marked.
      if (!w.WOtampered) {
        memcpy(w.WOdigest, src->REdigest, sizeof w.WOdigest);
        w.WOtampered = 1;
      }
    }
  } else if (content == kSubmitFromClient && row.integs == 0 && action == DmtActInteg &&
             !w.WOtampered) {
    memcpy(w.WOdigest, rev.REdigest, sizeof w.WOdigest);
    w.WOtampered = 1;
  }
  if (action == DmtActMoveAdd || action == DmtActMoveDelete) ++moveCount;
  if (qxdebug.Level(DT_DMC) > 2)
    qxdebug.printf("Submit %s: %d/%d/%d\n", w.WOcfile.Text(), row.lockState, row.resolveState,
                   row.content);
}

// Writes the fields in a fixed order that Unpack repeats. The buffer is grown to the row's bound
// first, because the writer does not check for room.
void DmpSubmit::Pack(const DmSubmitRow& row, std::string& out) const {
  scratch.resize(Bound(row));
  RowWriter w(&scratch[0], client, user);
  const DmrWorking& o = row.opened;
  // The depot file first, as itself: the lookup of a move's partner reads it
  // without unpacking the row.
  w.Number(static_cast<unsigned>(o.WOdfile.Length()));
  w.Raw(o.WOdfile.Text(), static_cast<size_t>(o.WOdfile.Length()));
  // Set only after the name has been written, so that the reader knows it before it meets the
  // first tag that refers to it.
  w.dfile = &o.WOdfile;
  w.Text(o.WOcfile);
  w.Text(o.WOclient);
  w.Text(o.WOuser);
  w.Int(o.WOhrev);
  w.Int(o.WOwrev);
  w.Int(o.WOvirtual);
  w.Int(o.WOtype);
  w.Int(o.WOaction);
  w.Int(o.WOchange);
  w.Int(o.WOmodtime);
  w.Int(o.WOislocked);
  w.Digest(o.WOdigest);
  w.Int(o.WOsize);
  w.Int(o.WOtraitlot);
  w.Int(o.WOtampered);
  w.Int(o.WOctype);
  w.Text(o.WOmfile);
  PutRev(w, row.rev);
  PutRev(w, row.head);
  const DmrLocks& l = row.lock;
  w.Text(l.LOdfile);
  w.Text(l.LOclient);
  w.Text(l.LOuser);
  w.Int(l.LOaction);
  w.Int(l.LOislocked);
  w.Int(l.LOchange);
  // This list and the one in Unpack must name the same fields in the same order; a swap would
  // compile and exchange two values.
  for (int v : {row.oldType, row.lockState, row.resolveState, row.content, row.integs,
                row.resFirst, row.resLast, row.pendFirst, row.pendLast, row.purgeFirst,
                row.purgeLast, row.reopen, row.skip, row.fixDigest, row.resultKind})
    w.Int(v);
  out.assign(scratch.data(), w.Length());
}

void DmpSubmit::Unpack(const std::string& in, DmSubmitRow& row) const {
  RowReader g(in, client, user);
  DmrWorking& o = row.opened;
  g.Bytes(o.WOdfile);
  // The reader now points at the name inside the row being filled, so that name must not change
  // until the remaining texts have been read.
  g.dfile = &o.WOdfile;
  g.Text(o.WOcfile);
  g.Text(o.WOclient);
  g.Text(o.WOuser);
  g.Int(o.WOhrev);
  g.Int(o.WOwrev);
  g.Int(o.WOvirtual);
  g.Int(o.WOtype);
  g.Int(o.WOaction);
  g.Int(o.WOchange);
  g.Int(o.WOmodtime);
  g.Int(o.WOislocked);
  g.Digest(o.WOdigest);
  g.Int(o.WOsize);
  g.Int(o.WOtraitlot);
  g.Int(o.WOtampered);
  g.Int(o.WOctype);
  g.Text(o.WOmfile);
  GetRev(g, row.rev);
  GetRev(g, row.head);
  DmrLocks& l = row.lock;
  g.Text(l.LOdfile);
  g.Text(l.LOclient);
  g.Text(l.LOuser);
  g.Int(l.LOaction);
  g.Int(l.LOislocked);
  g.Int(l.LOchange);
  for (int* v : {&row.oldType, &row.lockState, &row.resolveState, &row.content, &row.integs,
                 &row.resFirst, &row.resLast, &row.pendFirst, &row.pendLast, &row.purgeFirst,
                 &row.purgeLast, &row.reopen, &row.skip, &row.fixDigest, &row.resultKind})
    g.Int(*v);
}

// Callers get only false on a failed read. The first failure is remembered, and Failed reports it
// later.
bool DmpSubmit::Load(size_t i, DmSubmitRow& row) const {
  Error e;
  if (!rows.Get(i, packed, &e)) {
    if (!readFailure.Test()) readFailure = e;
    return false;
  }
  Unpack(packed, row);
  return true;
}

void DmpSubmit::Save(size_t i, const DmSubmitRow& row) {
  // The old bytes need a string of their own, since the packed member holds the new ones.
  std::string old;
  Error e;
  Pack(row, packed);
  // Most passes change nothing in a row: its bytes stay where they are.
  if (rows.Get(i, old, &e) && old == packed) return;
  rows.Set(i, packed);
}

// True also when e already holds an error, which is left as it is. Because Next returns null at
// the end of the list and on a failed read alike, this is how a caller tells them apart.
bool DmpSubmit::Failed(Error* e) const {
  if (!readFailure.Test()) return false;
  if (!e->Test()) *e = readFailure;
  return true;
}

// Writes the current row back and then marks none as current, so a repeated call does nothing.
void DmpSubmit::Store() {
  if (currentIndex >= rows.Size()) return;
  Save(currentIndex, current);
  currentIndex = rows.Size();
}

void DmpSubmit::Reset() {
  Store();
  cursor = 0;
}

// The caller gets a separate copy; Store saves only the current row, so changes made to this one
// do not reach the list through it.
DmSubmitRow* DmpSubmit::Row(int i) {
  Store();
  copies.emplace_back();
  if (!Load(static_cast<size_t>(i), copies.back())) return nullptr;
  return &copies.back();
}

DmSubmitRow* DmpSubmit::Next() {
  // The caller's changes to the previous row are saved before the same object is overwritten. A
  // pointer from an earlier call therefore shows the new row from here on.
  Store();
  if (cursor >= rows.Size() || !Load(cursor, current)) return nullptr;
  currentIndex = cursor++;
  DmSubmitRow* r = &current;
  // The three cursors are set to this row's ranges, so Item, Rev and NextResolve walk the lists of
  // the row that Next returned last.
  itemCursor = r->resFirst;
  itemEnd = r->resLast;
  pendCursor = r->pendFirst;
  pendEnd = r->pendLast;
  purgeCursor = r->purgeFirst;
  purgeEnd = r->purgeLast;
  return r;
}

DmSubmitResolve* DmpSubmit::Item() {
  return itemCursor < itemEnd ? &items[static_cast<size_t>(itemCursor++)] : nullptr;
}

DmrRev* DmpSubmit::Rev() {
  return purgeCursor < purgeEnd ? &purges[static_cast<size_t>(purgeCursor++)] : nullptr;
}

DmrResolve* DmpSubmit::NextResolve() {
  return pendCursor < pendEnd ? &pending[static_cast<size_t>(pendCursor++)] : nullptr;
}

// Finds the row whose depot file is r's WOmfile, or gives -1 if there is none, it can't be read or
// the two are not a pair. Among a, b, d, a search for b narrows 0..3 to 0..1 and then to 1. It
// reads stored rows, so unsaved changes to the current row are not seen.
int DmpSubmit::Partner(const DmSubmitRow& r) const {
  // The rows are in depot-path order. The packed name is not terminated:
  // compare a copy.
  size_t lo = 0, hi = rows.Size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    Error e;
    if (!rows.Get(mid, packed, &e)) {
      if (!readFailure.Test()) readFailure = e;
      return -1;
    }
    if (StrBuf(PackedDepotFile(packed)).SCompare(r.opened.WOmfile) < 0) lo = mid + 1;
    else hi = mid;
  }
  DmSubmitRow other;
  if (lo == rows.Size() || !Load(lo, other) || other.opened.WOdfile != r.opened.WOmfile) return -1;
  return DmrWorking::IsMovePair(r.opened, other.opened) ? static_cast<int>(lo) : -1;
}

// The added half of a move can take over the archive of the deleted half on the same terms as
// other sharing: no limit on stored revisions and no temporary kind on either side.
bool DmpSubmit::SharesMoveSource(const DmSubmitRow& r, const DmSubmitRow& partner) {
  return r.opened.WOaction == DmtActMoveAdd && r.content != kSubmitLazyCopy &&
         !(r.opened.WOtype & kStoredRevs) && !(partner.rev.REatype & kStoredRevs) &&
         !TempKind(r.opened.WOtype) && !TempKind(partner.rev.REatype);
}

bool DmpSubmit::MaySkipTransfer(const DmSubmitRow& r) {
  const int at = Partner(r);
  if (at < 0) return false;
  // If the partner is the current row, its version in memory is used, since the stored one may
  // lack the caller's latest changes.
  if (static_cast<size_t>(at) == currentIndex) return SharesMoveSource(r, current);
  DmSubmitRow partner;
  return Load(static_cast<size_t>(at), partner) && SharesMoveSource(r, partner);
}

// Returns how many move rows have no partner, so two unmatched halves count as two. The rows are
// changed in the list itself, which is why the current row is stored first and is no longer
// current afterwards.
int DmpSubmit::CheckMovePairs(int lazy) {
  if (!moveCount) return 0;
  Store();
  int broken = 0;
  DmSubmitRow r, other;
  for (size_t i = 0; i < rows.Size(); ++i) {
    if (!Load(i, r)) break;
    int a = r.opened.WOaction;
    if (a != DmtActMoveAdd && a != DmtActMoveDelete) continue;
    const int at = Partner(r);
    if (at < 0) {
      r.lockState = kSubmitNeedsPartner;
      Save(i, r);
      ++broken;
      continue;
    }
    // A complete pair is handled once, from its added half.
    if (a != DmtActMoveAdd) continue;
    // A row that is its own partner must be one object here; two copies would overwrite each
    // other's changes when saved.
    DmSubmitRow* partner = static_cast<size_t>(at) == i ? &r : &other;
    if (partner == &other && !Load(static_cast<size_t>(at), other)) break;
    // The digest of the old head, left on the deleted half by Build, passes to the added half
    // before it is cleared below.
    if (r.content != kSubmitLazyCopy)
      memcpy(r.rev.REdigest, partner->rev.REdigest, sizeof r.rev.REdigest);
    memset(partner->rev.REdigest, 0, sizeof partner->rev.REdigest);
    if (lazy && r.content != kSubmitLazyCopy) {
      // Equal digests mean that the move did not change the content, so the new file can refer to
      // the old archive and needs no transfer.
      if (!memcmp(r.opened.WOdigest, r.rev.REdigest, sizeof r.rev.REdigest) &&
          SharesMoveSource(r, *partner)) {
        r.content = kSubmitLazyCopy;
        r.rev.REalazy = 1;
        r.rev.REafile = partner->rev.REafile;
        r.rev.REarev = partner->rev.REarev;
        r.rev.REatype = partner->rev.REatype;
        r.rev.REmodtime = partner->rev.REmodtime;
        r.rev.REsize = partner->rev.REsize;
      }
      // Cleared only now, because the lines above may still have copied the size and time to the
      // added half.
      partner->rev.REsize = -1;
      partner->rev.REmodtime = 0;
    }
    Save(i, r);
    if (partner != &r) Save(static_cast<size_t>(at), *partner);
  }
  return broken;
}

// Returns true when the row's lock state stops the submit and a message was set; an unlocked file
// or one locked by this workspace gives false.
bool DmpSubmit::LockMessage(const DmSubmitRow& row, Error* e) const {
  const StrPtr& f = row.opened.WOdfile;
  switch (row.lockState) {
    case kSubmitLockedElsewhere:
      e->Set(MsgDm::LockAlreadyOther) << f << row.lock.LOuser << row.lock.LOclient;
      return true;
    case kSubmitNoPermission:
      e->Set(MsgDm::LockNoPermission) << f;
      return true;
    case kSubmitNeedsPartner:
      MoveMessage(row, e);
      return true;
    case kSubmitUnicodeServer:
      e->Set(MsgDm::LockBadUnicode) << f;
      return true;
    case kSubmitUtf16Client:
      e->Set(MsgDm::LockUtf16NotSupp) << f;
      return true;
    case kSubmitWrongStream:
      if (stream.Length()) e->Set(MsgDm::OpenWarnOpenNotStream) << f << stream;
      else e->Set(MsgDm::OpenWarnOpenStream) << f;
      return true;
    case kSubmitNotInStream:
      e->Set(MsgDm::OpenWarnFileNotMapped) << f << stream;
      return true;
    default:
      return false;
  }
}

// Returns false for an up-to-date file and leaves e alone. The wording that offers a re-add is
// used only for edits and integs, and only when above66 is set.
bool DmpSubmit::ResolveStateMessage(const DmSubmitRow& row, int actionLevel, int above66, Error* e) {
  const DmrWorking& w = row.opened;
  const StrPtr& action = DmtFmtAction(w.WOaction, actionLevel);
  switch (row.resolveState) {
    case kSubmitWasAdd:
      e->Set(MsgDm::SubmitWasAdd) << w.WOdfile << action;
      return true;
    case kSubmitWasDelete:
      if (above66 && (w.WOaction == DmtActEdit || w.WOaction == DmtActInteg))
        e->Set(MsgDm::SubmitWasDeleteCanReadd) << w.WOdfile << action;
      else
        e->Set(MsgDm::SubmitWasDelete) << w.WOdfile << action;
      return true;
    case kSubmitMustResolve:
      e->Set(MsgDm::SubmitMustResolve) << w.WOdfile;
      return true;
    default:
      return false;
  }
}

namespace {
// A source and its revisions as the resolve names them: a shelf by the
// shelved file's depot path and "@=" its change.
void SourceArgs(const DmrResolve& r, Error* e) {
  if (DmtIsNumericDepotPath(r.RSffile))
    *e << r.RSbfile << DmtFmtAtEqualsNum(r.RSffile);
  else
    *e << r.RSffile << DmtFmtRevRange(&r.RSsfrev, &r.RSefrev);
}
}  // namespace

void DmpSubmit::PendingMessage(const DmrResolve& r, Error* e) {
  // The message has to be set first, since SourceArgs appends its arguments to whatever e holds.
  e->Set(MsgDm::SubmitNewResolve);
  SourceArgs(r, e);
}

void DmpSubmit::ItemMessage(const DmSubmitResolve& item, Error* e) {
  const DmrResolve& r = item.resolve;
  e->Set(MsgDm::SubmitResolve) << r.RStfile;
  SourceArgs(r, e);
}

void DmpSubmit::MoveMessage(const DmSubmitRow& row, Error* e) {
  const DmrWorking& w = row.opened;
  e->Set(MsgDm::MoveNoMatch) << w.WOdfile << (w.WOaction == DmtActMoveAdd ? "from" : "to")
                             << w.WOmfile;
}

DmpSubmitChanges::DmpSubmitChanges(DmFileMapper* fm, Error* e) : cursor(0) {
  DbQuery q(fm->Context()->Tables(), fm->Caller());
  std::unique_ptr<DbPipe> working(DmPipeWorking(&q, fm, 1));
  if (!q.LockAll(e)) return;
  const StrPtr& user = fm->Caller()->User().USuser;
  DmrWorking w;
  while (!e->Test() && working->Fetch(Rec(&w), e))
    if (w.WOuser == user && w.WOchange) changes.push_back(w.WOchange);
  // Sorting comes first because unique drops only neighbouring duplicates: 12, 7, 12 becomes 7,
  // 12. Files in change 0 were left out above.
  std::sort(changes.begin(), changes.end());
  changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
}

const int* DmpSubmitChanges::Next() { return cursor < changes.size() ? &changes[cursor++] : nullptr; }

DmpSubmitFixes::DmpSubmitFixes(DmContext* dm, int change, Error* e) : cursor(0) {
  DbQuery q(dm->Tables());
  DbTable* fix = q.GetDb(kDmtTabFix, 1);
  DbTable* fixrev = q.GetDb(kDmtTabFixrev, 1);
  DbTable* job = q.GetDb(kDmtTabJob, 1);
  (void)fix;
  if (!q.LockAll(e)) return;
  DmrFix f;
  f.FXchange = change;
  DbCursor c(fixrev);
  // The key has only the change filled in, so the scan starts at that change's first fix and ends
  // at the first row of another.
  c.Pos(CRec(&f));
  while (c.Scan(Rec(&f), e) && f.FXchange == change) {
    DmSubmitFix row;
    row.fix = f;
    row.job.JOjob = f.FXjob;
    // A fix whose job has no row is still listed, with an empty job in place of the half-filled
    // key.
    if (!job->Get(Rec(&row.job), e)) row.job = DmrJob();
    if (e->Test()) break;
    fixes.push_back(row);
  }
}

DmSubmitFix* DmpSubmitFixes::Next() { return cursor < fixes.size() ? &fixes[cursor++] : nullptr; }
