/*
 * Turns rows of revisions into integration candidates, one for each fetch. The branch stage maps
 * source paths to targets and folds neighbouring rows with the same target into one candidate,
 * reading one row ahead to see where the group ends. The copy stage full-joins the mapped source
 * rows with the target rows and lets the side that matched decide between branch, copy and delete.
 * The open stage has no input and builds its row from the opened file last given to Set. The join
 * works on path order, so a mapping that might disturb that order costs a sort.
 */
#include "server/dm/proc/integ/dmintegsource.h"

#include <string.h>

#include <string>

#include "server/db/dbpipejoin.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/maptable.h"

namespace {

// The mapping stages add one path column after the revision's columns.
struct RevWithPath {
  // Fetched rows are cast to this struct, so rev has to come first and path right after it.
  // CheckSize compares only the total size and would not notice swapped members.
  DmrRev rev;
  StrBuf path;
};

// Add, branch, import, purge and move/add begin a line of revisions.
bool StartsLife(int action) {
  return action == DmtActAdd || action == DmtActBranch || action == DmtActImport ||
         action == DmtActPurge || action == DmtActMoveAdd;
}

// Index of the first *, ... or %% in s, or its length when it has none: "//a/b/..." gives 6.
size_t FirstWildcard(const StrPtr& s) {
  const char* t = s.Text();
  for (const char* c = t; *c; ++c)
    if (*c == '*' || !strncmp(c, "...", 3) || !strncmp(c, "%%", 2))
      return static_cast<size_t>(c - t);
  return static_cast<size_t>(s.Length());
}

// Whether every line of map that maps swaps one leading part P of a path
// for Q, the same two for every line, and keeps the rest: then a path
// P+x becomes Q+x, and paths in order stay in order under any case rule
// (the comparison of Q+x and Q+y is that of P+x and P+y).
bool KeepsOrder(MapTable* map) {
  std::string from, to;
  bool first = true;
  for (int i = 0; i < map->Count(); ++i) {
    MapItem* m = map->Get(i);
    const MapFlag flag = MapTable::GetFlag(m);
    // An unmap line only takes paths away, which cannot reorder the ones that remain.
    if (flag == MapFlagUnmap) continue;
    if (flag != MapFlagMap) return false;
    const StrBuf& l = MapTable::GetStr(m, LHS)->Text();
    const StrBuf& r = MapTable::GetStr(m, RHS)->Text();
    const size_t wl = FirstWildcard(l), wr = FirstWildcard(r);
    // From the first wildcard on both sides must read the same. A map of "%%1/%%2" to "%%2/%%1"
    // swaps parts of the path and so could change the order.
    if (strcmp(l.Text() + wl, r.Text() + wr)) return false;
    // Peels off the tail that both fixed parts share. "//a/x/..." to "//b/x/..." leaves "//a" and
    // "//b", and so does "//a/y/..." to "//b/y/...", so the two lines agree and no sort is needed.
    size_t common = 0;
    while (common < wl && common < wr && l.Text()[wl - 1 - common] == r.Text()[wr - 1 - common])
      ++common;
    std::string p(l.Text(), wl - common), q(r.Text(), wr - common);
    if (first) {
      from.swap(p);
      to.swap(q);
      first = false;
    } else if (p != from || q != to) {
      return false;
    }
  }
  return true;
}

// Source revisions by their mapped target path, paired with the target's.
// They come in path order; a map that keeps it spares sorting every
// source (a stream's or branch's copy of a whole depot).
DbPipeJoin* CopyJoin(DbPipe* sourceRevs, DbPipe* targetRevs, MapTable* map) {
  DbPipe* mapped = new DbPipeMapTrans(sourceRevs, "REdfile", map, LHS, "D2file");
  mapped->layout->CheckSize(static_cast<int>(sizeof(RevWithPath)), "DmIntegCopy");
  DbPipe* sorted = KeepsOrder(map) ? mapped : new DbPipeSort(mapped, "D2file");
  return new DbPipeJoin(sorted, targetRevs, "D2file/REdfile", DbPipeJoin::Full);
}

}  // namespace

// --- DmIntegBranch ---

DmIntegBranch::DmIntegBranch(DbPipe* revisions, MapTable* integMap, int rangeGiven,
                             int throughDeletes, int* highChange)
    : DbPipeThru(new DbPipeMapTrans(revisions, "REdfile", integMap, LHS, "tfile")),
      rangeGiven(rangeGiven),
      throughDeletes(throughDeletes),
      highChange(highChange),
      state(0),
      current(nullptr),
      targetField(nullptr) {
  input->layout->CheckSize(static_cast<int>(sizeof(RevWithPath)), "DmIntegBranch");
  current = input->layout->New();
  input->layout->Reset(current);
  targetField = input->layout->Field("tfile");
  layout = DmIntegBranchLayout();
}

DmIntegBranch::~DmIntegBranch() { input->layout->Free(current); }

int DmIntegBranch::Read(Error* e) {
  RevWithPath* r = reinterpret_cast<RevWithPath*>(current);
  while (input->Fetch(current, e)) {
    // A file mapped onto itself has nothing to integrate.
    if (r->path.SCompare(r->rev.REdfile)) return 1;
  }
  return 0;
}

// Gathers one group of rows with the same target. In state 1 current already holds the group's
// first row, left there when the group before it ended.
int DmIntegBranch::Fetch(char* row, Error* e) {
  if (state == 3) return 0;
  if (state == 0) {
    if (!Read(e)) {
      state = 3;
      return 0;
    }
    state = 1;
  }
  RevWithPath* in = reinterpret_cast<RevWithPath*>(current);
  DmpBranchOut* out = reinterpret_cast<DmpBranchOut*>(row);
  DmrResolve& res = out->res;
  res.RStfile = in->path;
  res.RSffile = in->rev.REdfile;
  res.RSsfrev = in->rev.RErev - 1;
  // Rows come newest first, so the first one fixes the end of the range and later ones only lower
  // its start. The start is exclusive: revision 5 alone is the range 4 to 5.
  res.RSefrev = in->rev.RErev;
  res.RSstrev = 0;
  res.RSetrev = 0;
  res.RShow = DmtHowIgnored;
  res.RSstate = 1;
  res.RSbfile = res.RSffile;
  res.RSbrev = 0;
  out->rev = in->rev;
  out->baselessRev = 0;
  out->baselessAction = DmtActDelete;
  if (highChange && in->rev.REchange > *highChange) *highChange = in->rev.REchange;
  state = 2;

  int last = 0;
  for (;;) {
    // Take revisions 5 edit, 4 add, 3 delete, 2 edit, 1 add. Normally the range stops at the add
    // of 4: start 3, end 5, RSbrev 4, and the older rows are read but dropped. With throughDeletes
    // it goes on to start 0 and RSbrev 1, while baselessRev stays 4, the newest start of a life.
    if (!out->baselessRev || throughDeletes) {
      int rev = in->rev.RErev;
      res.RSsfrev = rev - 1;
      res.RSbrev = rev - 1;
      if (StartsLife(in->rev.REaction)) {
        res.RSbrev = rev;
        if (!out->baselessRev) {
          out->baselessRev = rev;
          out->baselessAction = in->rev.REaction;
        }
      }
      last = rev;
    }
    // This overwrites the row that in points to, so what the group needs from it must already be
    // in row.
    if (!Read(e)) {
      state = 3;
      break;
    }
    if (in->path.SCompare(res.RStfile)) {
      state = 1;
      break;
    }
  }
  // The rows held no start of a life and no range limited them, so the oldest one stands in: edits
  // 5, 4 and 3 give baselessRev 3 and RSbrev 3, with baselessAction left at delete.
  if (!rangeGiven && !out->baselessRev) {
    out->baselessRev = last;
    res.RSbrev = last;
  }
  ++rows;
  return 1;
}

// --- DmIntegCopy ---

DmIntegCopy::DmIntegCopy(DbPipe* sourceRevs, DbPipe* targetRevs, MapTable* map, int force)
    : DbPipeThru(CopyJoin(sourceRevs, targetRevs, map)),
      join(static_cast<DbPipeJoin*>(input)),
      integMap(map),
      force(force),
      targetOffset(0),
      joined(nullptr) {
  // The target's columns follow the source's and its mapped path.
  int first = join->layout->Count() - targetRevs->layout->Count();
  targetOffset = join->layout->GetField(first).offset;
  joined = join->layout->New();
  join->layout->Reset(joined);
  layout = DmIntegBranchLayout();
  layout->CheckSize(static_cast<int>(sizeof(DmpBranchOut)), "DmpBranchOut");
}

DmIntegCopy::~DmIntegCopy() { join->layout->Free(joined); }

int DmIntegCopy::Fetch(char* row, Error* e) {
  RevWithPath* source = reinterpret_cast<RevWithPath*>(joined);
  DmrRev* tgt = reinterpret_cast<DmrRev*>(joined + targetOffset);
  DmpBranchOut* out = reinterpret_cast<DmpBranchOut*>(row);
  while (join->Fetch(joined, e)) {
    // The join reports 1 for a source alone, 2 for a target alone and 3 for a pair.
    int which = join->LastWhich();
    layout->Reset(row);
    if (which == 2) {
      if (DmtIsDeleting(tgt->REaction) && !force) continue;
      StrBuf from;
      // The source path is found by mapping backwards; a target outside the map's right side is no
      // candidate.
      if (!integMap->Translate(RHS, tgt->REdfile, from)) continue;
      out->res.RStfile = tgt->REdfile;
      target = *tgt;
      out->res.RSffile = from;
      out->res.RSefrev = 0;
      out->rev.REdfile = from;
      // Revision 0 with a delete action stands for the missing source, and the type comes from the
      // target.
      out->rev.RErev = 0;
      out->rev.REaction = DmtActDelete;
      out->rev.REtype = tgt->REtype;
      out->rev.REtraitlot = 0;
    } else if (which == 3) {
      if (DmrRev::SameContent(source->rev, *tgt) && !force) continue;
      out->res.RStfile = tgt->REdfile;
      target = *tgt;
      out->res.RSffile = source->rev.REdfile;
      out->res.RSefrev = source->rev.RErev;
      out->rev = source->rev;
    } else {
      if (DmtIsDeleting(source->rev.REaction) && !force) continue;
      out->res.RStfile = source->path;
      // Clears what the previous candidate left, so that CurrentTarget shows an empty depot file.
      target = DmrRev();
      out->res.RSffile = source->rev.REdfile;
      out->res.RSefrev = source->rev.RErev;
      out->rev = source->rev;
    }
    out->res.RSsfrev = 0;
    out->res.RSstrev = 0;
    out->res.RSetrev = 0;
    out->res.RShow = DmtHowCopyFrom;
    out->res.RSstate = 2;
    out->res.RSbfile = out->res.RSffile;
    out->baselessRev = 0;
    out->baselessAction = 0;
    ++rows;
    return 1;
  }
  return 0;
}

// --- DmIntegOpen ---

DmIntegOpen::DmIntegOpen() : working(nullptr), startRev(0), endRev(0) {
  layout = DmtTableList()[kDmtTabResolve].schema;
}

void DmIntegOpen::Set(const DmrWorking* w, int start, int end) {
  working = w;
  // For a move/add the caller's start is ignored and WOhrev used; Fetch then also takes the source
  // from WOmfile instead of WOdfile.
  startRev = w->WOaction == DmtActMoveAdd ? w->WOhrev : start;
  endRev = end;
}

int DmIntegOpen::Fetch(char* row, Error*) {
  if (!working) return 0;
  DmrResolve* res = reinterpret_cast<DmrResolve*>(row);
  bool moved = working->WOaction == DmtActMoveAdd;
  res->RStfile = working->WOcfile;
  res->RSffile = moved ? working->WOmfile : working->WOdfile;
  res->RSsfrev = startRev;
  res->RSefrev = endRev;
  res->RSstrev = 0;
  res->RSetrev = 0;
  res->RShow = DmtHowIgnored;
  res->RSstate = DmtIsDeleting(working->WOaction) ? 2 : 1;
  res->RSbfile = res->RSffile;
  res->RSbrev = startRev;
  // Disarms the stage: the next Fetch returns 0 until Set is called again.
  working = nullptr;
  return 1;
}
