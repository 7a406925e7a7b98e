/*
 * Builds file histories in memory and hands them out through nested cursors. The constructor picks
 * the starting revisions, walks each file downwards and, where an integration record says so, goes
 * on in the source file. Files, revisions and records lie in three flat vectors, in which a file
 * holds an index range of revisions and a revision an index range of records. The caller loops
 * over Next, within it Rev, and within that Item, since each call sets the range of the one below.
 * The formatting methods turn the results into messages.
 */
#include "server/dm/proc/dmpfilelog.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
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
#include "server/dm/proc/dmphistory.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

// Integration how codes a history follows or leaves out.
enum {
  kHowBranchFrom = 2,
  kHowCopyFrom = 4,
  kHowAddFrom = 13,
  kHowMovedFrom = 14,
};

// Records seen from the source's side: merge, branch, copy, ignore, delete,
// edit and add into, moved into, and the later ignored-by codes.
bool IntoDirection(int how) {
  switch (how) {
    case 1: case 3: case 5: case 7: case 9: case 10: case 11: case 15: case 17: case 19:
      return true;
    default:
      return false;
  }
}

// Characters of the short description in untagged lines.
constexpr int kShortDesc = 32;

// Only the revisions of one change.
class InChange : public DbPipeSelector {
 public:
  explicit InChange(int change) : change(change) {}
  int Select(const char* record) override {
    return reinterpret_cast<const DmrRev*>(record)->REchange == change;
  }

 private:
  int change;
};

}  // namespace

DmpFilelog::DmpFilelog(DmFileMapper* fm, const DmpFilelogSwitches& sw, Error* e)
    : dm(fm->Context()), s(sw) {
  DbQuery q(dm->Tables(), fm->Caller());
  MapTable* limit = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  std::unique_ptr<DbPipe> source;
  if (s.changeGiven)
    source.reset(new DbPipeSelect(DmPipeRevisions(&q, fm, fm, limit, 0, kDmHeadAll),
                                  new InChange(s.change)));
  else
    source.reset(DmPipeRevisions(&q, fm, fm, limit, 0, kDmHeadWithDeleted));
  // A workspace argument names the files the client has.
  std::unique_ptr<DbPipe> have;
  // With a change given, the change alone selects the revisions and the have list is not
  // consulted.
  if (fm->ClientSyntax() && !s.changeGiven) have.reset(DmPipeHave(&q, fm, 0));
  DbTable* revTable = q.GetDb(kDmtTabRev, 1);
  DbTable* integed = q.GetDb(kDmtTabInteged, 1);
  DbTable* changes = q.GetDb(kDmtTabChange, 1);
  DbTable* descs = s.truncatedDesc ? q.GetDb(kDmtTabDesc, 1) : nullptr;
  if (!q.LockAll(e)) return;

  MapTable* access = fm->AccessMap();
  DmCommandEnv* env = fm->Env();
  std::set<std::string> had;
  DmrHave h;
  while (have && have->Fetch(Rec(&h), e)) had.insert(h.HAdfile.Text());
  DmrRev start;
  while (!e->Test() && source->Fetch(Rec(&start), e)) {
    // The have list only decides whether a file is shown; its history still starts at the revision
    // the source pipe found.
    if (have && !had.count(start.REdfile.Text())) continue;
    StrBuf file(start.REdfile);
    int from = start.RErev;
    // Histories that lead back into themselves end where they began.
    std::set<std::pair<std::string, int>> visited;
    // The pair, not the file, must be new. A chain A#5, B#3, A#2 is listed in full, while coming
    // back to A#5 would end it. The set is fresh for each starting revision.
    while (!e->Test() && visited.insert({file.Text(), from}).second) {
      DmpFilelogFile listed;
      listed.rev.REdfile = file;
      listed.rev.RErev = from;
      // Indexes rather than pointers, because revs may move its rows as it grows.
      listed.firstRev = static_cast<int>(revs.size());
      const DmrDepot* depot = env ? env->FindDepot(file) : nullptr;
      const int remote = depot && depot->DPtype == kDmDepotRemote;

      // The file's integration records, by target revision downwards.
      std::vector<DmrInteged> records = DmpIntegedInto(integed, file, e);
      // Sorted before follow points into the vector. The order is also the one in which Item
      // returns the records of a revision.
      std::stable_sort(records.begin(), records.end(),
                       [](const DmrInteged& a, const DmrInteged& b) {
                         if (a.INetrev != b.INetrev) return a.INetrev > b.INetrev;
                         int c = a.INffile.SCompare(b.INffile);
                         if (c) return c < 0;
                         return a.INsfrev > b.INsfrev;
                       });

      // The record that leads to the next file, or null when the history ends with this one.
      const DmrInteged* follow = nullptr;
      int count = 0;
      bool first = true;
      // Calls the function for revisions from the given one downwards until it returns false.
      DmpRevisionsDown(revTable, file, from, e, [&](const DmrRev& rev) {
        if (first) listed.rev = rev;
        first = false;
        DmpFilelogRev row;
        row.rev = rev;
        row.remote = remote;
        // Revisions in a remote depot get a placeholder user and client, and no change row is
        // looked up for them.
        if (remote) {
          row.change.CHuser = "remote";
          row.change.CHclient = "remote";
        } else if (rev.REchange) {
          row.change.CHchange = rev.REchange;
          if (!changes->Get(Rec(&row.change), e)) {
            if (!e->Test()) e->Set(MsgDm::CantFindChange) << DmtFmtChangeLower(&rev.REchange);
            return false;
          }
          if (descs) {
            DmrDesc d;
            d.DEkey = row.change.CHkey;
            // A missing description leaves the text empty; only a real error stops the walk. The
            // text is copied now, under the constructor's locks, so Rev need not fetch it.
            if (descs->Get(Rec(&d), e)) StrOps::CharCopy(d.DEdesc, row.text, kTruncatedDesc);
            if (e->Test()) return false;
          }
        }
        row.firstInteg = static_cast<int>(integs.size());
        for (const DmrInteged& r : records) {
          if (r.INetrev != rev.RErev) continue;
          if (s.shortForm && IntoDirection(r.INhow)) continue;
          // Sources outside the caller's protections stay unnamed.
          if (access && !access->Check(LHS, r.INffile)) continue;
          integs.push_back(r);
          // Records of a file into itself are listed, but they lead elsewhere only in a content
          // history.
          if (!s.contentHistory && r.INffile == r.INtfile) continue;
          // A branch or add is followed only if nothing has been chosen yet, while a copy or a
          // move replaces an earlier choice. When #1 has both a branch and a move record, the move
          // therefore wins whichever comes first in the sort.
          if ((!follow && s.followBranches && (r.INhow == kHowBranchFrom || r.INhow == kHowAddFrom)) ||
              (s.contentHistory && r.INhow == kHowCopyFrom) ||
              (!s.noMoves && r.INhow == kHowMovedFrom))
            follow = &r;
        }
        row.endInteg = static_cast<int>(integs.size());
        revs.push_back(std::move(row));
        ++count;
        // The count starts anew for each file of the chain. For a newer client reaching the limit
        // ends the whole history; for an older one it goes on in the followed file with a full
        // allowance.
        if (s.maxRevs && count >= s.maxRevs) {
          if (s.newerClient) follow = nullptr;
          return false;
        }
        // A content history leaves the file at the revision whose content came from elsewhere, so
        // older revisions are not listed. Otherwise the walk goes on to the file's oldest revision
        // before the source is followed.
        return !(s.contentHistory && follow);
      });
      if (e->Test()) break;
      listed.endRev = static_cast<int>(revs.size());
      files.push_back(listed);
      if (!follow || (access && !access->Check(LHS, follow->INffile))) break;
      file = follow->INffile;
      // The source continues at the end of the integrated range: with INefrev 4 its history is
      // listed from #4 downwards.
      from = follow->INefrev;
    }
  }
  // Asked for now, because both pipes end with the constructor. An empty have list explains the
  // result better than the revision pipe does.
  if (files.empty()) reason = (have && had.empty() ? have.get() : source.get())->EmptyReason(0);
}

const DmpFilelogFile* DmpFilelog::Next() {
  if (fileCursor >= files.size()) return nullptr;
  const DmpFilelogFile& f = files[fileCursor++];
  // Revisions of the previous file that were not read are skipped.
  revCursor = f.firstRev;
  revEnd = f.endRev;
  return &f;
}

// Null means either the end of the file's revisions or a failed description lookup, which e tells
// apart. For a long or short description the text goes into desc, which the next call may
// overwrite, so a revision has to be formatted before the next is asked for.
const DmpFilelogRev* DmpFilelog::Rev(Error* e) {
  if (revCursor >= revEnd) return nullptr;
  const DmpFilelogRev& r = revs[revCursor++];
  integCursor = r.firstInteg;
  integEnd = r.endInteg;
  if (s.truncatedDesc) return &r;
  // The change row's own description serves the short form. Remote revisions and those without a
  // change have no full description to fetch.
  if (!s.longDesc || r.remote || !r.rev.REchange) {
    desc = r.change.CHdesc;
    return &r;
  }
  DmrDesc d;
  d.DEkey = r.change.CHkey;
  // Runs after the constructor's locks are gone, so long descriptions are read one at a time as
  // the caller advances.
  if (!dm->GetDesc(d, e)) return nullptr;
  desc = d.DEdesc;
  return &r;
}

const DmrInteged* DmpFilelog::Item() {
  return integCursor < integEnd ? &integs[integCursor++] : nullptr;
}

void DmpFilelog::EmptyResult(const StrPtr* arg, Error* e) {
  if (!files.empty()) return;
  e->Set(reason ? *reason : MsgDm::ExFILE) << (arg ? *arg : StrRef());
}

void DmpFilelog::FormatRow(const DmpFilelogFile& f, Error* e) {
  e->Set(MsgDm::FilelogData) << f.rev.REdfile;
}

void DmpFilelog::FormatRev(const DmpFilelogRev& r, int actionLevel, Error* e) const {
  const DmrRev& rev = r.rev;
  const StrPtr& date = s.times ? DmtFmtDate(&rev.REdate) : DmtFmtDay(&rev.REdate);
  StrBuf dateText(date);
  // Without a change there is no user, client or description to show, so a shorter message is
  // used.
  if (!rev.REchange) {
    e->Set(MsgDm::FilelogRevDefault) << DmtFmtRev(&rev.RErev) << DmtFmtChangeLower(&rev.REchange)
                                     << DmtFmtAction(rev.REaction, actionLevel) << dateText;
    return;
  }
  StrBuf description;
  if (r.remote) {
  } else if (s.longDesc || s.truncatedDesc) {
    description << "\n\n";
    // Truncated text comes from the row itself, long text from desc as the last Rev call left it.
    StrOps::Indent(description, s.truncatedDesc ? r.text : desc);
  } else {
    description << " '" << DmtFmtDescShort(desc, kShortDesc) << "'";
  }
  e->Set(MsgDm::FilelogRevMessage) << DmtFmtRev(&rev.RErev) << DmtFmtChangeLower(&rev.REchange)
                                   << DmtFmtAction(rev.REaction, actionLevel) << dateText
                                   << r.change.CHuser << r.change.CHclient
                                   << DmtFmtFileType(&rev.REtype, 0) << description;
}

void DmpFilelog::FormatItem(const DmrInteged& i, int newerClient, Error* e) {
  e->Set(MsgDm::FilelogInteg) << DmtFmtIntegHow(i.INhow, newerClient) << i.INffile
                              << DmtFmtRevRange(&i.INsfrev, &i.INefrev);
}
