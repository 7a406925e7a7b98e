#include "server/dm/proc/dmpfstat.h"

#include <string.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "server/db/btcache.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipelazy.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/proc/dmpscan.h"
#include "server/dm/proc/dmppacked.h"
#include "server/dm/proc/dmpspillrows.h"
#include "support/strops.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace {

constexpr int kResolvedBits = 0xaaa;
constexpr int kPendingBits = 0x555;
constexpr int kContentResolved = 2;
constexpr int kMostSortAttributes = 2;

std::string Key(const StrPtr& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

// Depot files compared as the tables compare them, in the server's case
// mode: where it folds, two spellings of one file are one file, whichever
// spelling a revision, an open or a have row carries.
struct ByCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return StrPtr::SCompare(a.c_str(), b.c_str()) < 0;
  }
};
template <class V>
using ByFile = std::map<std::string, V, ByCase>;

bool Allowed(MapTable* map, const StrPtr& path) { return map && map->Check(LHS, path); }

// The newest revision of file, or false.
bool HeadOf(DbTable* revs, const StrPtr& file, DmrRev& out, Error* e) {
  bool found = false;
  DmpEachRev(revs, file, kDmpNewestRev, e, [&](const DmrRev& r) {
    out = r;
    found = true;
    return false;
  });
  return found;
}

// The client's have or opened rows in file order, for one pass beside the
// revisions. Their tables give them in client-file order, which is file
// order under a view that keeps the depot's order (as most do): then they
// wait packed in a spill list and are read back one at a time; else they
// are sorted in memory. Of two rows of one file the later stays.
template <class Row, StrBuf Row::*kFile>
class FileOrderRows {
 public:
  FileOrderRows(int table, const char* what) : spilled(table, what) {}
  void Add(const Row& r) {
    std::string k = Key(r.*kFile);
    if (inOrder && spilled.Count() && !ByCase()(last, k)) inOrder = false;
    last.swap(k);
    spilled.Put(r);
  }
  // All are in: the first row is current.
  void Seal(Error* e) {
    if (!inOrder) {
      while (const Row* r = spilled.Next(e)) sorted[Key(r->*kFile)] = *r;
      if (e->Test()) return;
      spilled.Clear();
      at = sorted.begin();
    }
    Load(e);
  }
  // Rows held in memory, not in the spill file.
  size_t InMemory() const { return inOrder ? spilled.InMemory() : sorted.size(); }
  // The current row and its file, or null past the last.
  const std::string* File() const { return has ? &file : nullptr; }
  const Row& Current() const { return row; }
  void Advance(Error* e) {
    if (!inOrder && at != sorted.end()) ++at;
    Load(e);
  }

 private:
  void Load(Error* e) {
    has = false;
    if (inOrder) {
      const Row* r = spilled.Next(e);
      if (!r) return;
      row = *r;
      file = Key(row.*kFile);
    } else {
      if (at == sorted.end()) return;
      file = at->first;
      row = at->second;
    }
    has = true;
  }

  bool inOrder = true;
  std::string last;
  DmpSpillRows<Row> spilled;
  ByFile<Row> sorted;
  typename ByFile<Row>::iterator at;
  bool has = false;
  std::string file;
  Row row;
};
using HaveRows = FileOrderRows<DmrHave, &DmrHave::HAdfile>;
using OpenedRows = FileOrderRows<DmrWorking, &DmrWorking::WOdfile>;

bool ReResolvable(const DmrResolve& r) {
  return (r.RSstate & kContentResolved) &&
         (r.RShow == 0 || r.RShow == 4 || r.RShow == 6 || r.RShow == 12);
}

// One key of a sort spec: the column, whether it descends.
struct SortKey {
  enum Column { File, Rev, Size, Date, HaveRev, Type, Attr0, Attr1 } column = File;
  bool descending = false;
};

// Every key of spec; false with e set for a name fstat does not sort by.
bool ParseKeys(const StrPtr& spec, std::vector<SortKey>& keys, Error* e) {
  std::string s = Key(spec);
  int attrs = 0;
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? s.size() + 1 : comma + 1;
    item.erase(0, item.find_first_not_of(' '));
    if (item.empty()) continue;
    std::string name = item, flags;
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      name = item.substr(0, eq);
      flags = item.substr(eq + 1);
    }
    SortKey k;
    if (name.find("attr-") != std::string::npos) {
      if (attrs == kMostSortAttributes) {
        e->Set(MsgServer::TooManySortTraits);
        return false;
      }
      k.column = attrs++ ? SortKey::Attr1 : SortKey::Attr0;
    } else if (name == "REdfile") {
      k.column = SortKey::File;
    } else if (name == "RErev") {
      // Revisions keep their table order, newest first, unless "=a".
      k.column = SortKey::Rev;
      k.descending = true;
    } else if (name == "REsize") {
      k.column = SortKey::Size;
    } else if (name == "REdate") {
      k.column = SortKey::Date;
    } else if (name == "NEhrev") {
      k.column = SortKey::HaveRev;
    } else if (name == "NEtype") {
      k.column = SortKey::Type;
    } else {
      e->Set(MsgServer::BadSortOption) << name.c_str();
      return false;
    }
    if (flags.find('d') != std::string::npos) k.descending = true;
    if (flags.find('a') != std::string::npos) k.descending = false;
    keys.push_back(k);
  }
  return true;
}

// The columns a sort compares, kept with each row as it is placed.
struct SortView {
  long long rev = 0, size = 0, date = 0, haveRev = 0;
  StrBuf file, type, attr[2];
};

void ViewOf(const DmpFstatRow& r, SortView& v) {
  v.rev = r.rev.RErev;
  v.size = r.rev.REsize;
  v.date = r.rev.REdate;
  v.haveRev = r.haveRev;
  v.file = r.rev.REdfile;
  v.type = r.typeName;
  v.attr[0] = r.attr[0];
  v.attr[1] = r.attr[1];
}

void PackView(const SortView& v, StrBuf& out) {
  for (long long n : {v.rev, v.size, v.date, v.haveRev}) StrOps::PackInt64(out, n);
  for (const StrBuf* t : {&v.file, &v.type, &v.attr[0], &v.attr[1]}) StrOps::PackString(out, *t);
}

void UnpackView(StrRef& in, SortView& v) {
  for (long long* n : {&v.rev, &v.size, &v.date, &v.haveRev}) *n = StrOps::UnpackInt64(in);
  for (StrBuf* t : {&v.file, &v.type, &v.attr[0], &v.attr[1]}) StrOps::UnpackString(in, *t);
}

int CompareOn(const SortKey& k, const SortView& a, const SortView& b) {
  auto num = [](long long x, long long y) { return x < y ? -1 : x > y ? 1 : 0; };
  switch (k.column) {
    case SortKey::File: return a.file.SCompare(b.file);
    case SortKey::Rev: return num(a.rev, b.rev);
    case SortKey::Size: return num(a.size, b.size);
    case SortKey::Date: return num(a.date, b.date);
    case SortKey::HaveRev: return num(a.haveRev, b.haveRev);
    case SortKey::Type: return a.type.SCompare(b.type);
    case SortKey::Attr0: return a.attr[0].SCompare(b.attr[0]);
    case SortKey::Attr1: return a.attr[1].SCompare(b.attr[1]);
  }
  return 0;
}

// Runs merged at once: each reads ahead a share of the bound.
constexpr size_t kFanIn = 8;

}  // namespace

void DmpFstatCheckSortKeys(const StrPtr& keys, Error* e) {
  std::vector<SortKey> parsed;
  ParseKeys(keys, parsed, e);
}

// The rows of a sort, each entry its sort columns and then its packed row,
// in runs each in order: made of consecutive rows of the listing, then
// merged kFanIn at a time into longer runs, the last kFanIn or fewer read
// in one merge as the rows are handed out. Ties keep the listing's order.
class DmpFstat::Merge {
 public:
  explicit Merge(std::vector<SortKey> keys) : keys(std::move(keys)) {}

  // The runs from..to of list are read next.
  void Open(size_t from, size_t to) {
    readers.clear();
    readers.resize(to - from);
    for (size_t r = from; r < to; ++r) {
      readers[r - from].next = runs[r].first;
      readers[r - from].end = runs[r].second;
    }
  }
  // The least entry of the open runs into out; false at their end or with
  // e set.
  bool Pop(std::string& out, Error* e) {
    Reader* least = nullptr;
    for (Reader& r : readers) {
      if (!r.primed && !Advance(r, e)) return false;
      if (r.has && (!least || Less(r.view, least->view))) least = &r;
    }
    if (!least) return false;
    out.swap(least->head);
    least->primed = false;
    return true;
  }
  bool Less(const SortView& a, const SortView& b) const {
    for (const SortKey& k : keys) {
      const int c = CompareOn(k, a, b);
      if (c) return k.descending ? c > 0 : c < 0;
    }
    return false;
  }
  // Entries read ahead, at most: a share of the bound each run.
  void Note(size_t held) { peak = std::max(peak, held); }

  std::vector<SortKey> keys;
  DmpPackedRows list{"fstat-sort.spill"};
  std::vector<std::pair<size_t, size_t>> runs;  // each run's first entry and its end
  size_t share = 0;  // bytes a reader holds ahead
  size_t peak = 0;   // the most entries held in memory at once

 private:
  struct Reader {
    size_t next = 0, end = 0;
    std::deque<std::string> ahead;
    std::string head;
    SortView view;
    bool has = false;
    bool primed = false;
  };
  // The reader's next entry as its head: entries of a run lie together in
  // the list's file, so a share of them is read at once.
  bool Advance(Reader& r, Error* e) {
    r.primed = true;
    if (r.ahead.empty()) {
      size_t bytes = 0;
      while (r.next < r.end && (r.ahead.empty() || bytes < share)) {
        const StrRef got = list.Get(r.next++);
        if (list.Lost(e)) return false;
        r.ahead.emplace_back(got.Text(), static_cast<size_t>(got.Length()));
        bytes += r.ahead.back().size();
      }
      size_t held = 0;
      for (const Reader& o : readers) held += o.ahead.size() + 1;
      Note(held);
    }
    r.has = !r.ahead.empty();
    if (!r.has) return true;
    r.head.swap(r.ahead.front());
    r.ahead.pop_front();
    StrRef in(r.head.data(), static_cast<int>(r.head.size()));
    UnpackView(in, r.view);
    return true;
  }

  std::vector<Reader> readers;
};

DmpFstat::~DmpFstat() = default;

DmpFstat::DmpFstat(DmFileMapper* fm, const DmpFstatSwitches& s, Error* e)
    : fm(fm), change(s.change), max(s.max) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  MapTable* argMap = s.clientMapped || fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  MapTable* access = fm->AccessMap();
  MapTable* view = fm->ClientViewMap();
  const StrPtr& me = fm->Caller()->Client().DOname;
  const bool fromChange = s.changesFrom || (s.changeExact && !s.openedOnly && !s.shelved);
  const bool sorting = s.sort.Length() > 0;
  sorted = 0;

  DbTable* revT = q.GetDb(kDmtTabRev, 1);
  DbTable* revcx = fromChange ? q.GetDb(kDmtTabRevcx, 1) : nullptr;
  DbTable* lockT = q.GetDb(kDmtTabLocks, 1);
  DbTable* resolveT = q.GetDb(s.shelved ? kDmtTabResolvex : kDmtTabResolve, 1);
  DbTable* workx = s.shelved ? q.GetDb(kDmtTabWorkingx, 1) : nullptr;
  std::unique_ptr<DbPipe> revPipe, havePipe, workPipe;
  if (!fromChange && !s.openedOnly && !s.shelved)
    revPipe.reset(DmPipeRevisions(&q, fm, fm, argMap, 0,
                                  s.allRevisions ? kDmHeadAll : kDmHeadWithDeleted));
  if (!s.openedOnly && !s.shelved) havePipe.reset(DmPipeHave(&q, fm, 0));
  if (!s.shelved) workPipe.reset(DmPipeWorking(&q, fm, 0));
  std::unique_ptr<DmPipeLazy> lazy;
  if (s.lazyCopies) {
    lazy.reset(new DmPipeLazy(&q, dm, e, kDmLazyRev));
    if (e->Test()) return;
  }
  if (!q.LockAll(e)) return;
  reason = revPipe ? revPipe->EmptyReason(0) : nullptr;

  // The opened files by depot file.
  OpenedRows opened(kDmtTabWorking, "fstat-opened.spill");
  const bool oneChange = s.changeExact && (s.openedOnly || s.shelved);
  if (workPipe) {
    DmrWorking w;
    while (workPipe->Fetch(Rec(&w), e)) {
      if (!oneChange || w.WOchange == s.change) opened.Add(w);
      w = DmrWorking();
    }
  } else {
    StrBuf prefix;
    prefix << "//" << s.change << "/";
    DmpEachWorking(workx, prefix, e, [&](const DmrWorking& w) {
      if (Allowed(argMap, w.WOdfile) && Allowed(access, w.WOdfile) &&
          (!oneChange || w.WOchange == s.change))
        opened.Add(w);
      return true;
    });
  }
  if (e->Test()) return;
  opened.Seal(e);
  if (e->Test()) return;

  HaveRows have(dm->HaveTable(), "fstat-have.spill");
  if (havePipe) {
    DmrHave h;
    while (havePipe->Fetch(Rec(&h), e)) {
      have.Add(h);
      h = DmrHave();
    }
    if (e->Test()) return;
  }
  have.Seal(e);
  inputsInMemory = have.InMemory() + opened.InMemory();
  if (e->Test()) return;

  // Rows without a revision come from the other inputs only when no
  // revision or change selects the files.
  const bool full = !s.changesFrom && (s.openedOnly || !s.changeExact || s.shelved) &&
                    fm->Limits().Count() == 0 && !fm->LazyCopies();
  int made = 0;

  // The rows of one file: one per revision of list, or one without a
  // revision when list is null, with its have and opened rows or null;
  // false once max rows are made or e is set.
  auto fileRows = [&](const std::string& key, const std::vector<DmrRev>* revList,
                      const DmrHave* h, const DmrWorking* w) -> bool {
    std::vector<DmrRev> none(1);
    const std::vector<DmrRev>& list = revList ? *revList : none;
    const bool hasRev = revList != nullptr;
    for (const DmrRev& rev : list) {
      if (!sorting && max > 0 && made >= max) return false;
      // A row carries its own lock, resolve and lazy rows.
      locks.clear();
      resolves.clear();
      lazies.clear();
      if (qxdebug.Level(DT_DMC) > 2)
        qxdebug.printf("fstat %d: %s#%d\n", (hasRev ? 1 : 0) | (h ? 2 : 0) | (w ? 4 : 0),
                       key.c_str(), hasRev ? rev.RErev : 0);
      if (s.haveOnly && !h) continue;
      if (s.openedOnly && !w) continue;
      if (s.notAtHead && (!hasRev || (w && rev.RErev == w->WOhrev))) continue;
      DmpFstatRow row;
      row.hasRev = hasRev;
      row.hasHave = h != nullptr;
      row.isOpen = w != nullptr;
      StrBuf client;
      if (hasRev) {
        row.rev = rev;
        if (sorting) row.typeName = DmtFmtFileType(&rev.REtype, 0);
        if (view && view->Translate(LHS, rev.REdfile, client)) {
          row.isMapped = 1;
          row.clientFile = client;
        }
      } else if (sorting) {
        row.rev.REsize = -1;
      }
      const bool addLike = w && (w->WOaction == DmtActAdd || w->WOaction == DmtActBranch ||
                                 w->WOaction == DmtActImport);
      // A move/add's have revision is its moved-from file's: beside a
      // revision of its own name it would claim one the workspace never had.
      const bool movedOntoRev = w && w->WOaction == DmtActMoveAdd && hasRev;
      row.haveRev = w && !addLike && !movedOntoRev ? w->WOhrev : h ? h->HArev : 0;
      if (w) {
        row.openAction = w->WOaction;
        row.openChange = w->WOchange;
        row.openType = w->WOtype;
        row.openUser = w->WOuser;
        row.openTraitlot = w->WOtraitlot;
        row.openModtime = w->WOmodtime;
        row.rev.REdfile = w->WOdfile;
        row.movedFile = w->WOmfile;
        if (!s.shelved) row.clientFile = w->WOcfile;
        if (!hasRev && (w->WOaction == DmtActMoveAdd || s.shelved)) {
          client.Clear();
          if (view && view->Translate(LHS, w->WOdfile, client)) {
            row.isMapped = 1;
            row.clientFile = client;
          }
        }
        if (!hasRev && sorting) {
          row.rev.REtype = w->WOtype;
          row.typeName = DmtFmtFileType(&w->WOtype, 0);
        }
      } else if (h) {
        row.rev.REdfile = h->HAdfile;
        row.clientFile = h->HAcfile;
      }

      if ((hasRev || w) && !s.allRevisions && !s.noLocks) {
        row.firstLock = static_cast<int>(locks.size());
        DbCursor c(lockT);
        DmrLocks l;
        l.LOdfile = row.rev.REdfile;
        c.Pos(Rec(&l));
        while (c.Scan(Rec(&l), e) && !l.LOdfile.SCompare(row.rev.REdfile)) {
          if (l.LOclient != me) {
            locks.push_back(l);
            if (l.LOislocked) row.lockState = 2;
          } else if (l.LOislocked) {
            row.lockState = 1;
          }
          l = DmrLocks();
        }
        row.endLock = static_cast<int>(locks.size());
      }
      if (w && w->WOaction == DmtActMoveAdd && w->WOmfile.Length()) {
        DmrRev from;
        if (HeadOf(revT, w->WOmfile, from, e)) row.movedRev = from.RErev;
      }
      if (w && !s.allRevisions) {
        StrBuf target;
        if (s.shelved)
          target << "//" << s.change << (w->WOdfile.Text() + 1);
        else
          target = w->WOcfile;
        row.firstResolve = static_cast<int>(resolves.size());
        DbCursor c(resolveT);
        DmrResolve r;
        r.RStfile = target;
        c.Pos(Rec(&r));
        while (c.Scan(Rec(&r), e) && r.RStfile == target) {
          if (r.RSefrev) {
            row.resolved += (r.RSstate & kResolvedBits) != 0;
            row.unresolved += (r.RSstate & kPendingBits) != 0;
            row.reresolvable += ReResolvable(r);
            if (s.keepResolves) resolves.push_back(r);
          }
          r = DmrResolve();
        }
        row.endResolve = static_cast<int>(resolves.size());
      }
      if (s.haveDetails && h && (!hasRev || rev.RErev != h->HArev)) {
        DmrRev had;
        had.REdfile = h->HAdfile;
        had.RErev = h->HArev;
        if (revT->Get(Rec(&had), e)) {
          std::copy(had.REdigest, had.REdigest + kDmtDigestSize, row.rev.REdigest);
          row.rev.REsize = had.REsize;
          row.rev.REtraitlot = had.REtraitlot;
        }
      }
      if (lazy && hasRev && rev.REalazy == 0) {
        row.firstLazy = static_cast<int>(lazies.size());
        lazy->Position(CRec(&rev));
        DmrRev l;
        while (lazy->Fetch(Rec(&l), e)) {
          if (l.REdfile != rev.REdfile && l.REafile == rev.REafile && l.REarev == rev.REarev)
            lazies.push_back(l);
          l = DmrRev();
        }
        row.endLazy = static_cast<int>(lazies.size());
      }
      if (e->Test()) return false;
      if (s.resolvedOnly && !row.resolved) continue;
      if (s.unresolvedOnly && !row.unresolved) continue;
      Keep(row);
      ++made;
    }
    return true;
  };

  // The files come in file order, those with revisions from the revision
  // source one at a time, merged with those only the have or opened rows
  // name: no input is held whole but the client's own rows.
  const ByCase less;
  auto same = [&](const std::string& a, const std::string& b) {
    return !less(a, b) && !less(b, a);
  };
  // The have and opened rows of file, taken from their inputs.
  DmrHave hadRow;
  DmrWorking openRow;
  auto take = [&](const std::string& file, const DmrHave*& h, const DmrWorking*& w) {
    h = nullptr;
    w = nullptr;
    while (have.File() && same(*have.File(), file)) {
      hadRow = have.Current();
      h = &hadRow;
      have.Advance(e);
    }
    while (opened.File() && same(*opened.File(), file)) {
      openRow = opened.Current();
      w = &openRow;
      opened.Advance(e);
    }
    return !e->Test();
  };
  // The files before key (every one left, when null) without a revision.
  auto withoutRevs = [&](const std::string* key) -> bool {
    for (;;) {
      const std::string* next = have.File();
      if (opened.File() && (!next || less(*opened.File(), *next))) next = opened.File();
      if (!next || (key && !less(*next, *key))) return true;
      const std::string file = *next;
      const DmrHave* h;
      const DmrWorking* w;
      if (!take(file, h, w)) return false;
      if (full && !fileRows(file, nullptr, h, w)) return false;
    }
  };
  auto withRevs = [&](const std::string& key, const std::vector<DmrRev>& list) -> bool {
    if (!withoutRevs(&key)) return false;
    const DmrHave* h;
    const DmrWorking* w;
    return take(key, h, w) && fileRows(key, &list, h, w);
  };

  // The revisions of each file, newest first.
  std::vector<DmrRev> group;
  if (revPipe) {
    // The source runs in file order: a file's revisions follow each other.
    std::string file;
    DmrRev r;
    while (revPipe->Fetch(Rec(&r), e)) {
      std::string k = Key(r.REdfile);
      if (!group.empty() && !same(k, file)) {
        if (!withRevs(file, group)) return;
        group.clear();
      }
      if (group.empty()) file = k;
      group.push_back(r);
      r = DmrRev();
    }
    if (e->Test()) return;
    if (!group.empty() && !withRevs(file, group)) return;
  } else if (fromChange) {
    // Changes run newest first: -c reads from the newest down to N, -e
    // only N's rows.
    DbCursor c(revcx);
    DmrRevCx x;
    if (s.changeExact && !s.changesFrom) {
      x.RXchange = s.change;
      c.Pos(Rec(&x));
    }
    ByFile<int> newest;
    while (c.Scan(Rec(&x), e)) {
      if (x.RXchange < s.change || (!s.changesFrom && x.RXchange != s.change)) break;
      if (!Allowed(argMap, x.RXdfile) || !Allowed(access, x.RXdfile)) continue;
      int& n = newest[Key(x.RXdfile)];
      n = std::max(n, x.RXrev);
    }
    if (e->Test()) return;
    for (auto& f : newest) {
      group.assign(1, DmrRev());
      group[0].REdfile = f.first.c_str();
      group[0].RErev = f.second;
      bool found = revT->Get(Rec(&group[0]), e);
      if (e->Test()) return;
      if (found && !withRevs(f.first, group)) return;
    }
  } else {
    // The opened files are the only input: each makes its rows in turn.
    while (const std::string* f = opened.File()) {
      const std::string file = *f;
      const StrBuf dfile(opened.Current().WOdfile);
      group.clear();
      if (s.allRevisions) {
        DmpEachRev(revT, dfile, kDmpNewestRev, e, [&](const DmrRev& r) {
          group.push_back(r);
          return true;
        });
      } else {
        DmrRev r;
        if (HeadOf(revT, dfile, r, e)) group.push_back(r);
      }
      if (e->Test()) return;
      const DmrHave* h;
      const DmrWorking* w;
      if (!take(file, h, w)) return;
      if (!group.empty() ? !fileRows(file, &group, h, w) : full && !fileRows(file, nullptr, h, w))
        return;
    }
  }
  withoutRevs(nullptr);
}

void DmpFstat::Keep(DmpFstatRow& row) {
  StrBuf& packed = spilled.Begin();
  DmpPackedRows::PutRecord(kDmtTabRev, &row.rev, packed);
  for (int v : {row.hasRev, row.hasHave, row.isOpen, row.isMapped, row.movedRev, row.haveRev,
                static_cast<int>(row.openAction), row.openChange, row.openType, row.openTraitlot,
                row.openModtime, row.resolved, row.unresolved, row.reresolvable, row.lockState})
    StrOps::PackInt(packed, v);
  for (const StrBuf* t : {&row.clientFile, &row.movedFile, &row.openUser, &row.typeName})
    StrOps::PackString(packed, *t);
  DmpPackedRows::PutRecords(kDmtTabLocks, locks, packed);
  DmpPackedRows::PutRecords(kDmtTabResolve, resolves, packed);
  DmpPackedRows::PutRecords(kDmtTabRev, lazies, packed);
  spilled.End();
  ++kept;
}

// The row Keep packed, its own lock, resolve and lazy rows with it.
void DmpFstat::Unpack(StrRef in) {
  current = DmpFstatRow();
  locks.clear();
  resolves.clear();
  lazies.clear();
  DmpPackedRows::GetRecord(kDmtTabRev, in, &current.rev);
  int action = 0;
  for (int* v : {&current.hasRev, &current.hasHave, &current.isOpen, &current.isMapped,
                 &current.movedRev, &current.haveRev, &action, &current.openChange,
                 &current.openType, &current.openTraitlot, &current.openModtime, &current.resolved,
                 &current.unresolved, &current.reresolvable, &current.lockState})
    *v = StrOps::UnpackInt(in);
  current.openAction = static_cast<unsigned char>(action);
  for (StrBuf* t : {&current.clientFile, &current.movedFile, &current.openUser, &current.typeName})
    StrOps::UnpackString(in, *t);
  DmpPackedRows::GetRecords(kDmtTabLocks, in, locks);
  current.endLock = static_cast<int>(locks.size());
  DmpPackedRows::GetRecords(kDmtTabResolve, in, resolves);
  current.endResolve = static_cast<int>(resolves.size());
  DmpPackedRows::GetRecords(kDmtTabRev, in, lazies);
  current.endLazy = static_cast<int>(lazies.size());
}

DmpFstatRow* DmpFstat::Next(Error* e) {
  if (merge) {
    if (sorted && max > 0 && handed >= max) return nullptr;
    if (!merge->Pop(bytes, e)) return nullptr;
    // The entry's sort columns lead its row.
    StrRef in(bytes.data(), static_cast<int>(bytes.size()));
    SortView skipped;
    UnpackView(in, skipped);
    Unpack(in);
  } else {
    if (cursor >= spilled.Count()) return nullptr;
    const StrRef in = spilled.Get(cursor++);
    if (spilled.Lost(e)) return nullptr;
    Unpack(in);
  }
  ++handed;
  lockAt = current.firstLock;
  lockEnd = current.endLock;
  resolveAt = current.firstResolve;
  resolveEnd = current.endResolve;
  lazyAt = current.firstLazy;
  lazyEnd = current.endLazy;
  return &current;
}

size_t DmpFstat::RowsInMemory() const {
  size_t n = spilled.InMemory() + inputsInMemory;
  if (merge) n += merge->peak + merge->list.InMemory();
  return n;
}

DmrLocks* DmpFstat::NextLock() {
  return lockAt < lockEnd ? &locks[static_cast<size_t>(lockAt++)] : nullptr;
}

DmrResolve* DmpFstat::NextResolve() {
  return resolveAt < resolveEnd ? &resolves[static_cast<size_t>(resolveAt++)] : nullptr;
}

DmrRev* DmpFstat::NextLazyCopy() {
  return lazyAt < lazyEnd ? &lazies[static_cast<size_t>(lazyAt++)] : nullptr;
}

void DmpFstat::Sort(const StrPtr& spec, const std::function<void(DmpFstatRow&, Error*)>& fill,
                    Error* e) {
  std::vector<SortKey> keys;
  Error ignored;
  if (!ParseKeys(spec, keys, &ignored)) return;
  merge.reset(new Merge(keys));
  Merge& m = *merge;
  // A run and the entries read ahead each take at most a spill list's
  // memory bound, and never less than a row.
  const size_t bound = static_cast<size_t>(BTCache::MemoryBound() / 8);
  m.share = bound / kFanIn;
  struct Entry {
    SortView view;
    std::string row;
  };
  std::vector<Entry> run;
  size_t runBytes = 0;
  auto endRun = [&] {
    if (run.empty()) return;
    std::vector<size_t> order(run.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return m.Less(run[a].view, run[b].view); });
    const size_t first = m.list.Count();
    for (size_t i : order) {
      StrBuf& entry = m.list.Begin();
      PackView(run[i].view, entry);
      entry.Append(run[i].row.data(), static_cast<int>(run[i].row.size()));
      m.list.End();
    }
    m.runs.emplace_back(first, m.list.Count());
    m.Note(run.size());
    run.clear();
    runBytes = 0;
  };
  for (size_t i = 0; i < spilled.Count(); ++i) {
    const StrRef got = spilled.Get(i);
    if (spilled.Lost(e)) return;
    Unpack(got);
    if (fill) {
      fill(current, e);
      if (e->Test()) return;
    }
    run.emplace_back();
    ViewOf(current, run.back().view);
    run.back().row.assign(got.Text(), static_cast<size_t>(got.Length()));
    runBytes += run.back().row.size() + sizeof(Entry);
    if (runBytes >= bound) endRun();
  }
  endRun();
  spilled.Clear();
  // Longer runs, kFanIn merged into one, until one merge is left.
  std::string moved;
  while (m.runs.size() > kFanIn) {
    DmpPackedRows into("fstat-sort.spill");
    std::vector<std::pair<size_t, size_t>> longer;
    for (size_t r = 0; r < m.runs.size(); r += kFanIn) {
      m.Open(r, std::min(m.runs.size(), r + kFanIn));
      const size_t first = into.Count();
      while (m.Pop(moved, e)) {
        into.Begin().Append(moved.data(), static_cast<int>(moved.size()));
        into.End();
      }
      if (e->Test()) return;
      longer.emplace_back(first, into.Count());
    }
    m.list.Swap(into);
    m.runs.swap(longer);
  }
  m.Open(0, m.runs.size());
  sorted = 1;
  cursor = 0;
  handed = 0;
}

void DmpFstat::EmptyResult(const StrPtr* arg, Error* e) const {
  if (handed) return;
  StrRef none("");
  e->Set(reason ? *reason : MsgDm::ExFILE) << (arg ? *arg : none);
}

int DmpFstat::ChangeDescription(DmrChange& c, StrBuf& desc, Error* e) {
  if (!handed) return 0;
  DmContext* dm = fm->Context();
  if (!dm->GetChange(change, c, e)) return 0;
  DmrDesc d;
  d.DEkey = c.CHkey;
  if (!dm->GetDesc(d, e)) return 0;
  desc = d.DEdesc;
  return 1;
}
