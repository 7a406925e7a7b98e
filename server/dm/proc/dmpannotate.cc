/*
 * Loads all that annotate will need in the constructor; the other methods only walk it in memory.
 * Heads and the revisions the argument allows come from two pipes and are grouped by file, and
 * sources are looked up in the integration table while the same query holds its locks. NextFile
 * opens a file with its first list, NextArray moves to a further list, PrevRev steps through the
 * current one from its back, and NextCredit keeps a cursor of its own that NextFile resets. An
 * error during the load leaves no files, so the walkers then return null at once.
 */
#include "server/dm/proc/dmpannotate.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/dmphistory.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

// How codes through which a file's content came from another file: merge,
// branch, copy, delete, edit, add and moved from.
bool ContentFrom(int how) {
  switch (how) {
    case 0: case 2: case 4: case 8: case 12: case 13: case 14: return true;
    default: return false;
  }
}

// A source whose whole history up to the record counts: branch, copy, add
// and moved from.
bool WholeSource(int how) { return how == 2 || how == 4 || how == 13 || how == 14; }

// With one of these actions as its oldest row, a list may be continued in a source file; a list
// that ends in an edit, say, is not followed further.
bool StartsLine(int action) {
  return action == DmtActAdd || action == DmtActBranch || action == DmtActImport ||
         action == DmtActMoveAdd;
}

// The key owns its bytes, so map and set entries stay valid when the row they came from is
// overwritten by the next fetch.
std::string Key(const StrPtr& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

// Without a map every file passes. With one, only the fact that the name translates from the left
// side counts, and the translated name is dropped.
bool Passes(MapTable* map, const StrPtr& file) {
  StrBuf unused;
  return !map || map->Translate(LHS, file, unused) != nullptr;
}

}  // namespace

// The tables of one constructor run, locked together.
class DmpDeltasCredit::Query {
 public:
  Query(DmContext* dm, DbKeepAlive* k) : q(dm->Tables(), k) {}

  // The file's revisions from rev downwards, regardless of any limit.
  template <class F>
  void History(const StrPtr& file, int from, Error* e, F each) {
    DmpRevisionsDown(rev, file, from, e, each);
  }

  // The integration records whose target is the file.
  std::vector<DmrInteged> Sources(const StrPtr& file, Error* e) {
    return DmpIntegedInto(integed, file, e);
  }

  DbQuery q;
  DbTable* rev = nullptr;
  // Stays null unless branches or integrations are followed, so Sources may be called only in
  // those two modes.
  DbTable* integed = nullptr;
};

DmpDeltasCredit::DmpDeltasCredit(DmFileMapper* fm, int followBranches, int followAll,
                                 const StrPtr*, Error* e)
    : file(-1), array(-1), rev(-1), credit(0), fileCount(0) {
  // The two ways of following exclude each other and followAll wins, so the branch loop below is
  // skipped when each source gets a list of its own.
  if (followAll) followBranches = 0;
  long long limit = qxtunable.Get(TUN_DM_ANNOTATE_MAXSIZE);
  DmContext* dm = fm->Context();
  Query qs(dm, fm->Caller());
  MapTable* map = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  std::unique_ptr<DbPipe> heads(DmPipeRevisions(&qs.q, fm, fm, map, 0, kDmHeadWithDeleted));
  std::unique_ptr<DbPipe> history(DmPipeRevisions(&qs.q, fm, fm, map, 0, kDmHeadAll));
  qs.rev = qs.q.GetDb(kDmtTabRev, 1);
  if (followBranches || followAll) qs.integed = qs.q.GetDb(kDmtTabInteged, 1);
  // A source may lie outside the argument, so when sources are followed they are tested against
  // the access map rather than the argument's map.
  MapTable* sourceMap = followBranches || followAll ? fm->AccessMap() : map;
  if (!qs.q.LockAll(e)) return;

  std::vector<DmrRev> headRows;
  std::map<std::string, std::vector<DmrRev>> limited;
  DmrRev r;
  while (!e->Test() && heads->Fetch(Rec(&r), e)) headRows.push_back(r);
  while (!e->Test() && history->Fetch(Rec(&r), e)) limited[Key(r.REdfile)].push_back(r);
  if (e->Test()) return;

  // Appends one revision to the list being built; false once the size
  // limit stopped everything.
  auto take = [&](std::vector<DmrRev>& list, const DmrRev& row) {
    // A limit of 0 turns the check off, and a size equal to the limit passes: with 1000, a
    // revision of 1000 is kept and one of 1001 sets the error.
    if (limit && row.REsize > limit) {
      e->Set(MsgDm::AnnotateTooBig) << limit;
      return false;
    }
    list.push_back(row);
    return true;
  };

  // The branch a revision starts from: the source file and revision.
  auto branchedFrom = [&](const DmrRev& row, StrBuf& source, int& sourceRev) {
    for (const DmrInteged& i : qs.Sources(row.REdfile, e)) {
      // The record must end exactly at the row's revision: for a file branched at revision 1, a
      // later merge into revision 3 is passed over. The first record that fits is taken.
      if (!ContentFrom(i.INhow) || i.INetrev != row.RErev || !Passes(sourceMap, i.INffile))
        continue;
      source = i.INffile;
      sourceRev = i.INefrev;
      return true;
    }
    return false;
  };

  for (const DmrRev& head : headRows) {
    if (e->Test()) break;
    files.emplace_back();
    File& f = files.back();
    f.arrays.emplace_back();

    // A head without allowed revisions gets an empty list here; last then stays null and no branch
    // is followed.
    std::vector<DmrRev>* own = &limited[Key(head.REdfile)];
    std::sort(own->begin(), own->end(),
              [](const DmrRev& a, const DmrRev& b) { return a.RErev > b.RErev; });
    bool going = true;
    const DmrRev* last = nullptr;
    for (const DmrRev& row : *own) {
      // Rows newer than the head are left out: with a head of 5, rows 7 and 6 are skipped and 5
      // opens the list.
      if (row.RErev > head.RErev) continue;
      if (!(going = take(f.arrays.back(), row))) break;
      last = &row;
    }
    // Below the branch point the source's older revisions continue the
    // list; each file once, so a history that loops back ends.
    std::set<std::string> followed = {Key(head.REdfile)};
    while (going && followBranches && last && StartsLine(last->REaction)) {
      StrBuf source;
      int sourceRev = 0;
      DmrRev from = *last;
      if (!branchedFrom(from, source, sourceRev) || e->Test()) break;
      if (!followed.insert(Key(source)).second) break;
      // If the source has no revision at or below sourceRev, last remains null and ends the loop.
      last = nullptr;
      qs.History(source, sourceRev, e, [&](const DmrRev& row) {
        if (!(going = take(f.arrays.back(), row))) return false;
        // Taken anew after each append, because push_back may move the rows and leave an earlier
        // pointer dangling.
        last = &f.arrays.back().back();
        return true;
      });
      if (e->Test()) going = false;
    }
    if (!going || !followAll) continue;

    // Every source of the integration history, each file visited once,
    // from the highest revision any record names.
    std::map<std::string, std::pair<StrBuf, int>> toVisit;
    std::set<std::string> visited = {Key(head.REdfile)};
    StrBuf current(head.REdfile);
    int currentRev = head.RErev;
    for (;;) {
      for (const DmrInteged& i : qs.Sources(current, e)) {
        // A source the caller may not read is neither read nor credited.
        if (!ContentFrom(i.INhow) || i.INetrev > currentRev || !Passes(sourceMap, i.INffile))
          continue;
        DmpCredit c;
        c.fromFile = i.INffile;
        // For other records INsfrev itself is excluded: with INsfrev 3 and INefrev 5 the credit
        // covers revisions 4 to 5, while a branch ending at 5 covers 1 to 5.
        c.startRev = WholeSource(i.INhow) ? 1 : i.INsfrev + 1;
        c.endRev = i.INefrev;
        c.toFile = i.INtfile;
        c.toRev = i.INetrev;
        f.credits.push_back(c);
        auto& v = toVisit[Key(i.INffile)];
        // An empty name marks an entry the lookup has just created. After records ending at 4 and
        // 7, the entry holds 7.
        if (!v.first.Length() || v.second < i.INefrev) v = {StrBuf(i.INffile), i.INefrev};
      }
      if (e->Test()) break;
      // Entries stay in toVisit and visited filters them, so each pass takes one new file, in name
      // order, and the loop ends when none is left.
      auto next = std::find_if(toVisit.begin(), toVisit.end(),
                               [&](const auto& v) { return !visited.count(v.first); });
      if (next == toVisit.end()) break;
      visited.insert(next->first);
      current = next->second.first;
      currentRev = next->second.second;
      f.arrays.emplace_back();
      qs.History(current, currentRev, e, [&](const DmrRev& row) {
        return going = take(f.arrays.back(), row);
      });
      if (!going || e->Test()) break;
    }
  }
  // Counted before an error clears the list: EmptyResult then still sees that files matched and
  // leaves the error in e alone.
  fileCount = static_cast<int>(files.size());
  if (e->Test()) files.clear();
}

DmpDeltasCredit::~DmpDeltasCredit() {}

DmrRev* DmpDeltasCredit::NextFile() {
  if (++file >= static_cast<int>(files.size())) return nullptr;
  array = -1;
  credit = 0;
  return NextArray();
}

DmrRev* DmpDeltasCredit::NextArray() {
  if (file < 0 || file >= static_cast<int>(files.size())) return nullptr;
  File& f = files[static_cast<size_t>(file)];
  if (++array >= static_cast<int>(f.arrays.size())) return nullptr;
  std::vector<DmrRev>& a = f.arrays[static_cast<size_t>(array)];
  // One past the oldest row, because PrevRev decrements before it reads: three rows come back as
  // indexes 2, 1 and 0.
  rev = static_cast<int>(a.size());
  return a.empty() ? nullptr : &a.front();
}

DmrRev* DmpDeltasCredit::PrevRev() {
  if (file < 0 || file >= static_cast<int>(files.size())) return nullptr;
  File& f = files[static_cast<size_t>(file)];
  if (array < 0 || array >= static_cast<int>(f.arrays.size()) || rev <= 0) return nullptr;
  return &f.arrays[static_cast<size_t>(array)][static_cast<size_t>(--rev)];
}

DmpCredit* DmpDeltasCredit::NextCredit() {
  if (file < 0 || file >= static_cast<int>(files.size())) return nullptr;
  File& f = files[static_cast<size_t>(file)];
  if (credit >= static_cast<int>(f.credits.size())) return nullptr;
  return &f.credits[static_cast<size_t>(credit++)];
}

void DmpDeltasCredit::FormatRow(const DmrRev& r, int actionLevel, Error* e) {
  e->Set(MsgDm::FilesData) << r.REdfile << DmtFmtRev(&r.RErev)
                           << DmtFmtAction(r.REaction, actionLevel)
                           << DmtFmtChangeLower(&r.REchange) << DmtFmtFileType(&r.REtype, 0);
}

void DmpDeltasCredit::EmptyResult(const StrPtr* arg, Error* e) {
  if (fileCount) return;
  DmtSetEmptyError(e, nullptr, 0, MsgDm::ExFILE, arg, nullptr);
}
