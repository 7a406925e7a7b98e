/*
 * Gathers the resolves still due for an argument's files and carries the decisions back. The
 * constructor joins each record it keeps with theirs, base and yours under one lock set and
 * chooses a method; Next hands the rows out in order. For a row, ActionPrompt or CompareTraits
 * suggests a choice, and ApplyTraits or MoveTarget prepares what accepting it writes. The rows are
 * a snapshot, so later changes must be fed back through FindRecord, RenameRows, UpdateRecord or
 * Moved. ApplyTraits uses the sets left by the last full CompareTraits, so the two must run on the
 * same record.
 */
#include "server/dm/proc/dmpresolve.h"

#include <map>
#include <memory>
#include <string>

#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/proc/diffmerge3.h"
#include "server/dm/proc/dmpopen.h"
#include "support/filestrptr.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

constexpr int kNoType = 0xffff;
// Set in RSstate when the record is about the path move; it tells that record from the others of
// the same client file.
constexpr int kMoveBit = 0x100;
// The same bit as kContentResolved in dmprelease.cc; the two must agree.
constexpr int kContentDone = 0x2;
// How codes a forced resolve may settle again.
bool Reresolvable(int how) { return how == 0 || how == 4 || how == 6 || how == 12; }
constexpr int kHowIgnoredMoved = 18;

// Revisions with these actions offer no content to work with. Such a revision cannot serve as a
// base, as theirs it selects kResolveTheirsDeleted, and at the head of a move's target it leaves
// the path free.
bool GoneAction(int action) {
  return action == DmtActDelete || action == DmtActPurge || action == DmtActMoveDelete ||
         action == DmtActArchive;
}

bool BinaryClass(int type) { return (type & kFtBinary) != 0; }

// A link holds one line, its target: merged, it would hold markers.
bool Link(int type) { return (type & kFtBaseMask) == kFtSymlink; }

// For a shelved source RSffile holds an encoded change number, not a depot file; the file itself
// is then in RSbfile.
bool Shelved(const DmrResolve& r) { return DmtIsNumericDepotPath(r.RSffile); }

}  // namespace

// Reads and joins all rows; on failure e is set and the rows gathered before it remain. Methods
// are tried in this order: a deleted theirs wins over any automatic mode, then the automatic mode,
// then links as two-way, then text merge, typed merge and, as the last resort, two-way.
DmResolveData::DmResolveData(DmFileMapper* fm, int force, int textMerge, int autoMode,
                             int kindMask, int byChange, int change, Error* e)
    : fm(fm),
      cursor(0),
      theirTraits(DmtTableList()[kDmtTabTraits].schema),
      dropTraits(DmtTableList()[kDmtTabTraits].schema) {
  DmContext* dm = fm->Context();
  DbQuery q(dm->Tables(), fm->Caller());
  std::unique_ptr<DbPipe> scan(DmPipeResolves(&q, fm));
  DbTable* rev = q.GetDb(kDmtTabRev, 1);
  DbTable* working = q.GetDb(kDmtTabWorking, 1);
  DbPipe* shelvedIn = new DbPipeDb(&q, kDmtTabRevsh);
  std::unique_ptr<DbPipe> shelved(new DbPipeProbe(shelvedIn->layout, shelvedIn, "REdfile/REdfile"));
  if (!q.LockAll(e)) return;

  MapTable* access = fm->AccessMap();
  StrBuf prevTarget;
  DmrResolve r;
  while (scan->Fetch(Rec(&r), e)) {
    const bool shelf = Shelved(r);
    const bool sameTarget = prevTarget.Length() && prevTarget == r.RStfile;
    // Kept even for records skipped below, so sameTarget speaks of the previous record scanned,
    // not of the previous row kept.
    prevTarget = r.RStfile;
    const StrBuf& checked = shelf ? r.RSbfile : r.RSffile;
    if (access && !access->Check(LHS, checked)) continue;

    DmResolveRow row;
    row.resolve = r;
    if (!rows.empty() && sameTarget) {
      DmResolveRow& last = rows.back();
      const bool lastMove = (last.resolve.RSstate & kMoveBit) != 0;
      const bool thisMove = (r.RSstate & kMoveBit) != 0;
      if (lastMove != thisMove) {
        if (lastMove) last.otherFrom = r.RSffile;
        else row.otherFrom = last.resolve.RSffile;
      }
    }
    // Force brings back a content resolve already taken, if its how allows it: how 4 with the done
    // bit qualifies, how 5 does not.
    const bool reresolve = force && Reresolvable(r.RShow) && (r.RSstate & kContentDone);
    if (!(r.RSstate & kResolveAllPending) && !reresolve) continue;

    // Theirs.
    bool found = false;
    if (!shelf) {
      row.theirs.REdfile = r.RSffile;
      row.theirs.RErev = r.RSefrev;
      found = rev->Get(Rec(&row.theirs), e);
    } else {
      int shelfChange = 0;
      Error se;
      DmtScanChange(shelfChange, DmtFmtNumAfterPrefix(r.RSffile), &se);
      DmrRev key;
      key.REdfile = r.RSbfile;
      // The probe is keyed by file alone, so shelves of other changes can come back too: for
      // change 120, a row of change 100 is passed over.
      shelved->Probe(Rec(&key));
      DmrRev s;
      while (shelved->Fetch(Rec(&s), e)) {
        if (s.REchange == shelfChange) {
          row.theirs = s;
          found = true;
          break;
        }
      }
      // When theirs is accepted outright, a type with a 0x30 bit takes the change number and date
      // of depot revision RSefrev, while all else stays as shelved. If that revision is not found,
      // the shelf's own values stand.
      if (found && autoMode == 2 && (row.theirs.REtype & 0x30)) {
        DmrRev head;
        head.REdfile = r.RSbfile;
        head.RErev = r.RSefrev;
        if (rev->Get(Rec(&head), e)) {
          row.theirs.REchange = head.REchange;
          row.theirs.REdate = head.REdate;
        }
      }
    }
    if (e->Test()) break;
    if (!found) {
      // A missing source is fatal only when the record has a state bit besides the move bit. A
      // pure move record goes on with an otherwise empty theirs, since its path is enough.
      if (r.RSstate & ~kMoveBit) {
        if (shelf)
          e->Set(MsgDm::ResolveShelveMissing) << r.RSbfile << DmtFmtAtEqualsNum(r.RSffile);
        else
          e->Set(MsgDm::ResolveMissingRev) << r.RSffile;
        break;
      }
      row.theirs = DmrRev();
      row.theirs.REdfile = r.RSffile;
    }

    // Base.
    bool baseFound = false;
    if (r.RSbfile.Length()) {
      row.base.REdfile = r.RSbfile;
      row.base.RErev = r.RSbrev;
      baseFound = rev->Get(Rec(&row.base), e) && !GoneAction(row.base.REaction);
      if (e->Test()) break;
    }
    // RErev 0 is how the rest of the code sees that there is no base. The method tests check
    // baseFound before the type, as kNoType is no real type.
    if (!baseFound) {
      row.base = DmrRev();
      row.base.REdfile = r.RSbfile;
      row.base.RErev = 0;
      row.base.REtype = kNoType;
    }

    // Yours.
    row.yours.WOcfile = r.RStfile;
    if (!working->Get(Rec(&row.yours), e)) {
      if (!e->Test()) e->Set(MsgDm::ResolveMissingWorking) << r.RStfile;
      break;
    }
    if (byChange && row.yours.WOchange != change) continue;

    // Method.
    if (GoneAction(row.theirs.REaction))
      row.method = kResolveTheirsDeleted;
    else if (autoMode == 1)
      row.method = kResolveAcceptYours;
    else if (autoMode == 2)
      row.method = kResolveAcceptTheirs;
    else if (Link(row.theirs.REtype) || Link(row.yours.WOctype))
      row.method = kResolveTwoWay;
    else if ((!baseFound || !BinaryClass(row.base.REtype)) && !BinaryClass(row.theirs.REtype) &&
             !BinaryClass(row.yours.WOctype) &&
             DmtFileTypesCompatible(&row.theirs.REtype, &row.yours.WOctype))
      row.method = kResolveTextMerge;
    else if (textMerge ||
             ((!baseFound || DmtFileTypeDiffsAsText(&row.base.REtype)) &&
              DmtFileTypeDiffsAsText(&row.theirs.REtype) && DmtFileTypeDiffsAsText(&row.yours.WOctype) &&
              DmtFileTypesCompatible(&row.theirs.REtype, &row.yours.WOctype)))
      row.method = kResolveTypedMerge;
    else
      row.method = kResolveTwoWay;

    // A depot revision equal to your file lets the server merge without it.
    if ((row.method == kResolveTypedMerge || row.method == kResolveTextMerge) &&
        row.yours.WOaction == DmtActInteg && !(r.RSstate & kContentDone) && !sameTarget) {
      DmrRev mine;
      mine.REdfile = row.yours.WOdfile;
      mine.RErev = row.yours.WOwrev;
      if (rev->Get(Rec(&mine), e) && DmrRev::SameContent(mine, mine) &&
          !memcmp(mine.REdigest, row.yours.WOdigest, kDmtDigestSize) && mine.REtype == row.yours.WOtype) {
        row.revIndex = static_cast<int>(revs.size());
        revs.push_back(mine);
      }
      if (e->Test()) break;
    }

    for (int k = 0; k < 6; ++k) {
      int bit = DmResolvePending(k);
      if (!(kindMask & bit)) continue;
      // A forced content resolve may have no pending bit left, so its kind is added here.
      if ((r.RSstate & bit) || (k == kResolveContent && reresolve)) row.kinds |= bit;
    }
    if (!row.kinds) continue;

    rows.push_back(row);
    if (rows.size() >= 2 && sameTarget) {
      DmResolveRow& prev = rows[rows.size() - 2];
      DmResolveRow& cur = rows.back();
      const bool prevMove = (prev.resolve.RSstate & kMoveBit) != 0;
      const bool curMove = (cur.resolve.RSstate & kMoveBit) != 0;
      if (prev.resolve.RStfile == cur.resolve.RStfile && (prevMove || curMove)) {
        if (autoMode == 2) {
          // When theirs is accepted throughout, a pending delete on one row turns the other row of
          // the pair to accept yours; otherwise both would be applied as theirs to one file.
          if (cur.kinds & DmResolvePending(kResolveDelete)) prev.method = kResolveAcceptYours;
          if (prev.kinds & DmResolvePending(kResolveDelete)) cur.method = kResolveAcceptYours;
        }
        // Lets the move row sink below the other rows of its client file, one step for each row
        // added: move, A becomes A, move; adding B gives A, move, B and then A, B, move.
        if (!curMove) std::swap(prev, cur);
      }
    }
  }
  if (e->Test()) return;
}

DmResolveData::~DmResolveData() {}

DmResolveRow* DmResolveData::Next() {
  int i = cursor++;
  return i < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(i)] : nullptr;
}

void DmResolveData::CheckResult(const StrPtr* arg, Error* e) {
  // Next advances the cursor even when it returns null, so after a full walk it is the row count
  // plus one: 1 with no rows, 2 with one. Call this only after Next has returned null.
  if (cursor >= 2) return;
  DmtSetEmptyError(e, nullptr, 0, MsgDm::ExTORESOLVE, arg, nullptr);
}

const DmrRev* DmResolveData::WorkingRev(const DmResolveRow& row) const {
  if (row.revIndex < 0 || row.revIndex >= static_cast<int>(revs.size())) return nullptr;
  return &revs[static_cast<size_t>(row.revIndex)];
}

void DmResolveData::ShelvedName(const DmResolveRow& row, StrBuf& out) {
  out = row.resolve.RSbfile;
  out << DmtFmtAtEqualsNum(row.resolve.RSffile);
}

void DmResolveData::RevName(const DmrRev& rev, StrBuf& out) {
  out = rev.REdfile;
  out << DmtFmtRev(&rev.RErev);
}

void DmResolveData::FromName(const DmResolveRow& row, StrBuf& file, StrBuf& rev) {
  if (Shelved(row.resolve)) {
    file = row.resolve.RSbfile;
    rev = DmtFmtAtEqualsNum(row.resolve.RSffile);
  } else {
    file = row.resolve.RSffile;
    rev = DmtFmtRevRange(&row.resolve.RSsfrev, &row.resolve.RSefrev);
  }
}

// A base file name alone is not enough: RErev is 0 when the base revision was not found or was a
// deleted one.
bool DmResolveData::HasBase(const DmResolveRow& row, int showBase) {
  return showBase && row.resolve.RSbfile.Length() && row.base.RErev &&
         row.resolve.RShow != kHowIgnoredMoved;
}

void DmResolveData::ResolveStartMessage(const DmResolveRow& row, const StrPtr& localPath, int kind,
                                        int showBase, Error* e) {
  StrBuf from, fromRev;
  FromName(row, from, fromRev);
  const bool base = HasBase(row, showBase);
  StrBuf baseFile, baseRev;
  if (base) {
    baseFile = row.base.REdfile;
    baseRev = DmtFmtRev(&row.base.RErev);
  }
  const StrPtr* bf = base ? &baseFile : nullptr;
  const StrPtr* br = base ? &baseRev : nullptr;
  if (kind == kResolveMove) {
    e->Set(MsgDm::ResolveActionMove) << localPath << from << bf;
    return;
  }
  if (kind != kResolveContent) {
    StrBuf type(DmtFmtResolveType(&kind));
    e->Set(MsgDm::ResolveAction) << localPath << type << from << fromRev << bf << br;
    return;
  }
  switch (row.method) {
    case kResolveTheirsDeleted:
      if (Shelved(row.resolve))
        e->Set(MsgDm::ResolveShelveDelete) << from << fromRev;
      else
        e->Set(MsgDm::ResolveDelete) << localPath;
      break;
    case kResolveTypedMerge: {
      StrBuf bt(DmtFmtFileType(&row.base.REtype, 0));
      StrBuf ht(DmtFmtFileType(&row.theirs.REtype, 0));
      e->Set(MsgDm::Resolve3WayRaw) << localPath << bt << ht << from << fromRev << bf << br;
      break;
    }
    case kResolveTextMerge:
      if (base)
        e->Set(MsgDm::Resolve3WayTextBase) << localPath << from << fromRev << baseFile << baseRev;
      else
        e->Set(MsgDm::Resolve3WayText) << localPath << from << fromRev;
      break;
    default:
      e->Set(MsgDm::Resolve2WayRaw) << localPath << from << fromRev;
      break;
  }
}

// Three-way merge of depot paths. One-sided changes are settled at once; otherwise directories are
// merged as lines and the file name by itself. Base //d/a/x.c, theirs //d/b/x.c and yours
// //d/a/y.c give //d/b/y.c. Returns 0 on any conflict and then leaves result untouched.
int DmResolveData::ResolveMergePath(const StrPtr& base, const StrPtr& theirs, const StrPtr& yours,
                                    StrBuf& result) {
  if (theirs == yours || base == theirs) {
    result = yours;
    return 1;
  }
  if (base == yours) {
    result = theirs;
    return 1;
  }
  // Each path as lines of components; the last one is merged apart.
  StrBuf lines[3];
  StrBuf names[3];
  const StrPtr* in[3] = {&base, &theirs, &yours};
  for (int i = 0; i < 3; ++i) {
    const char* t = in[i]->Text();
    const char* slash = strrchr(t, '/');
    int dirLen = slash ? static_cast<int>(slash - t) + 1 : 0;
    StrBuf dir;
    dir.Set(t, dirLen);
    names[i].Set(t + dirLen);
    // Puts each component on its own line, so that the text merge works on whole components:
    // //d/a/ becomes the lines /, /, d/ and a/.
    StrOps::Replace(lines[i], dir, StrRef("/"), StrRef("/\n"));
  }
  StrBuf name;
  if (names[1] == names[2] || names[0] == names[1])
    name = names[2];
  else if (names[0] == names[2])
    name = names[1];
  else
    return 0;
  FileStrPtr fb(&lines[0]), ft(&lines[1]), fy(&lines[2]);
  DiffFlags flags;
  Error e;
  DiffMerge3 merge(&fb, &ft, &fy, flags, LineLf, &e);
  if (e.Test()) return 0;
  StrBuf merged;
  char buf[128];
  int len;
  while (int bits = merge.Read(buf, 127, &len)) {
    if (bits & DiffMerge3::kConflict) return 0;
    if (bits & DiffMerge3::kResult) merged.Append(buf, len);
  }
  merged << name;
  StrBuf joined;
  StrOps::Replace(joined, merged, StrRef("/\n"), StrRef("/"));
  Error ce;
  StrBuf checked;
  // A merge of two good paths can still be a bad one. Only the check's error is used; result gets
  // the path as merged.
  DmtCheckEscapedFile(checked, joined, &ce);
  if (ce.Test()) return 0;
  result = joined;
  return 1;
}

// Choice 0 means the merged value, 1 yours, 2 theirs and 3 no suggestion. Content and attribute
// kinds get nothing here but choice 3; CompareTraits handles attributes.
void DmResolveData::ActionPrompt(int kind, const DmResolveRow& row, ResolvePrompt* out) {
  out->choice = 3;
  const bool hasBase = row.base.RErev != 0;
  switch (kind) {
    case kResolveFiletype: {
      out->title.Set(MsgDm::ResolveFiletype);
      StrBuf t(DmtFmtFileType(&row.theirs.REtype, 0));
      StrBuf y(DmtFmtFileType(&row.yours.WOtype, 0));
      out->theirsText.Set(MsgDm::ResolveFiletypeAction) << t;
      out->yoursText.Set(MsgDm::ResolveFiletypeAction) << y;
      int merged = DmtMergeFileTypes3(&row.base.REtype, &row.theirs.REtype, &row.yours.WOtype);
      if (merged == kNoType || !hasBase) out->choice = 3;
      else if (merged == row.theirs.REtype) out->choice = 2;
      else if (merged == row.yours.WOtype) out->choice = 1;
      else {
        out->choice = 0;
        StrBuf m(DmtFmtFileType(&merged, 0));
        out->mergeText.Set(MsgDm::ResolveFiletypeAction) << m;
      }
      break;
    }
    case kResolveBranch:
      out->title.Set(MsgDm::ResolveDoBranch);
      out->theirsText.Set(MsgDm::ResolveDoBranchActionT);
      out->yoursText.Set(MsgDm::ResolveDoBranchActionY);
      out->choice = hasBase ? 2 : 3;
      break;
    case kResolveDelete:
      out->title.Set(MsgDm::ResolveDoDelete);
      out->theirsText.Set(MsgDm::ResolveDoDeleteActionT);
      out->yoursText.Set(MsgDm::ResolveDoDeleteActionY);
      // Without a base there is no suggestion. A base that is the very source revision means
      // theirs has nothing newer, so yours stands; otherwise theirs is suggested.
      if (!hasBase) out->choice = 3;
      else if (row.resolve.RSbfile == row.resolve.RSffile && row.resolve.RSbrev == row.resolve.RSefrev)
        out->choice = 1;
      else
        out->choice = 2;
      break;
    case kResolveMove: {
      out->title.Set(MsgDm::ResolveMove);
      out->theirsText.Set(MsgDm::ResolveMoveAction) << row.theirs.REdfile;
      out->yoursText.Set(MsgDm::ResolveMoveAction) << row.yours.WOdfile;
      StrBuf merged;
      if (!ResolveMergePath(row.base.REdfile, row.theirs.REdfile, row.yours.WOdfile, merged))
        out->choice = 3;
      else if (merged == row.theirs.REdfile)
        out->choice = 2;
      else if (merged == row.yours.WOdfile)
        out->choice = 1;
      else {
        out->choice = 0;
        out->mergeText.Set(MsgDm::ResolveMoveAction) << merged;
      }
      break;
    }
    default:
      break;
  }
}

namespace {

// A set's attributes by name, the count row left out.
std::map<std::string, DmrTraits> TraitsByName(DmContext* dm, int lot, Error* e) {
  std::map<std::string, DmrTraits> out;
  DbArray rows(DmtTableList()[kDmtTabTraits].schema);
  dm->GetTraits(&lot, rows, nullptr, e);
  for (int i = 0; i < rows.Count() && !e->Test(); ++i) {
    const DmrTraits& t = *reinterpret_cast<const DmrTraits*>(rows.Get(i));
    if (t.TTtype != 0) out[t.TTname.Text()] = t;
  }
  return out;
}

constexpr int kTraitPropagating = 2;

}  // namespace

// Compares the attribute sets three ways and leaves in theirTraits and dropTraits what accepting
// the merge would write. A read failure is reported as choice 3, not through e. Theirs a=2, yours
// a=1 b=5 and base a=1, with a propagating, takes a, keeps b and returns 0 with one attribute to
// merge.
int DmResolveData::CompareTraits(const DmResolveRow& row, ResolvePrompt* out, Error* e) {
  (void)e;
  out->title.Set(MsgDm::ResolveTrait);
  const int theirLot = row.theirs.REtraitlot, yourLot = row.yours.WOtraitlot;
  const int baseLot = row.resolve.RSstate & 0x30 ? 0 : row.base.REtraitlot;
  auto texts = [&](int theirCount, int yourCount) {
    out->theirsText.Set(MsgDm::ResolveTraitActionT) << theirCount;
    out->yoursText.Set(MsgDm::ResolveTraitActionY) << yourCount;
  };
  auto done = [&](int choice) {
    out->choice = choice;
    return choice;
  };
  // Set numbers and the missing base settle these cases, in this order. They return before the
  // arrays are cleared and the record is noted, so they prepare nothing for ApplyTraits.
  if (theirLot == yourLot) return texts(0, 0), done(2);
  if (!row.base.RErev) return texts(0, 0), done(3);
  if (theirLot == baseLot) return texts(0, 0), done(1);
  theirTraits.Clear();
  dropTraits.Clear();
  traitsTarget = row.resolve.RStfile;
  traitsSource = row.resolve.RSffile;
  traitsFrom = row.resolve.RSsfrev;

  DmContext* dm = fm->Context();
  Error re;
  auto theirs = TraitsByName(dm, theirLot, &re);
  auto base = TraitsByName(dm, baseLot, &re);
  auto yours = TraitsByName(dm, yourLot, &re);
  if (re.Test()) return texts(0, 0), done(3);

  int theirCount = 0, yourCount = 0, take = 0, keep = 0, clash = 0;
  auto add = [&](DbArray& into, DmrTraits t) {
    t.TTtraitlot = yourLot;
    into.Add(reinterpret_cast<const char*>(&t));
    ++take;
  };
  for (const auto& [name, t] : theirs) {
    ++theirCount;
    auto y = yours.find(name);
    auto b = base.find(name);
    if (y != yours.end()) {
      if (t.TTvalue == y->second.TTvalue) continue;
      // Both have it with different values. Only a propagating attribute can be taken, and the
      // base then shows who changed it: with base 1, theirs 2 and yours 1 takes theirs, theirs 1
      // and yours 3 keeps yours, and theirs 2 and yours 3 clashes.
      if (t.TTtype != kTraitPropagating) ++keep;
      else if (b == base.end()) ++clash;
      else if (b->second.TTvalue == t.TTvalue) ++keep;
      else if (b->second.TTvalue != y->second.TTvalue) ++clash;
      else add(theirTraits, t);
    } else if (t.TTtype != kTraitPropagating) {
      ++keep;
    } else if (b != base.end()) {
      if (b->second.TTvalue == t.TTvalue) ++keep;
      else ++clash;
    } else {
      add(theirTraits, t);
    }
  }
  for (const auto& [name, y] : yours) {
    ++yourCount;
    if (theirs.count(name)) continue;
    // Only yours has it. If the base had it propagating with the same value, theirs removed it,
    // and so does the merge.
    auto b = base.find(name);
    if (b == base.end() || b->second.TTtype != kTraitPropagating) ++keep;
    else if (b->second.TTvalue != y.TTvalue) ++clash;
    else add(dropTraits, y);
  }
  texts(theirCount, yourCount);
  // One clash outweighs all else. Sets with equal contents but different numbers count neither
  // keep nor take and so give 2.
  if (clash) return done(3);
  if (!keep) return done(2);
  if (!take) return done(1);
  out->mergeText.Set(MsgDm::ResolveTraitActionM) << theirTraits.Count() + dropTraits.Count();
  return done(0);
}

void DmResolveData::ApplyTraits(const DmrResolve& r, DmrWorking& w, Error* e) {
  // A set compared for another resolve would be written into the wrong
  // file: refused rather than guessed at.
  if (r.RStfile != traitsTarget || r.RSffile != traitsSource || r.RSsfrev != traitsFrom) {
    e->Set(MsgDm::ResolveTraitsChanged);
    return;
  }
  DmContext* dm = fm->Context();
  if (theirTraits.Count()) {
    dm->SetRevTraits(theirTraits, 1, 0, 0, w.WOcfile, nullptr, e);
    if (e->Test()) return;
    // The set number is read back from the rows after the write, because the drops below must be
    // made on top of that set and not on the earlier one.
    w.WOtraitlot = reinterpret_cast<const DmrTraits*>(theirTraits.Get(0))->TTtraitlot;
  }
  if (dropTraits.Count()) {
    for (int i = 0; i < dropTraits.Count(); ++i)
      reinterpret_cast<DmrTraits*>(dropTraits.Get(i))->TTtraitlot = w.WOtraitlot;
    dm->SetRevTraits(dropTraits, 1, 1, 0, w.WOcfile, nullptr, e);
    if (e->Test()) return;
    w.WOtraitlot = reinterpret_cast<const DmrTraits*>(dropTraits.Get(0))->TTtraitlot;
  }
}

// Turns one opened row into the two halves of a move plus its resolve record, or sets e. Callers
// must check e with IsEmpty, as Test does not see the informational refusals; by then to may
// already have its new client path.
void DmResolveData::PrepareMove(DmrWorking& from, DmrWorking& to, DmrResolve& out, Error* e) {
  MapTable* access = fm->AccessMap();
  if (access && !access->Check(LHS, to.WOdfile)) {
    e->Set(MsgDm::ExPROTECT2) << to.WOdfile;
    return;
  }
  MapTable* client = fm->ClientViewMap();
  StrBuf cfile;
  if (!client || !client->Translate(LHS, to.WOdfile, cfile)) {
    e->Set(MsgDm::ExVIEW) << to.WOdfile;
    return;
  }
  to.WOcfile = cfile;
  if (GoneAction(from.WOaction)) {
    e->Set(MsgDm::ResolveMoveGone) << from.WOcfile << DmtFmtAction(from.WOaction, 9);
    return;
  }

  DmContext* dm = fm->Context();
  {
    // The target must be free in four places: the have list, the depot head, the client's opened
    // files and its lock rows. Each later check runs only while e is still empty.
    DbQuery q(dm->Tables(), fm->Caller());
    DbTable* have = q.GetDb(dm->HaveTable(), 1);
    DbTable* working = q.GetDb(kDmtTabWorking, 1);
    DbTable* locks = q.GetDb(kDmtTabLocks, 1);
    DbTable* rev = q.GetDb(kDmtTabRev, 1);
    if (!q.LockAll(e)) return;
    DmrHave h;
    h.HAcfile = to.WOcfile;
    DmrWorking w;
    w.WOcfile = to.WOcfile;
    DmrRev head;
    DmrLocks l;
    l.LOdfile = to.WOdfile;
    l.LOclient = from.WOclient;
    // The refusals are info messages: any message set ends the move.
    if (have->Get(Rec(&h), e))
      e->Set(MsgDm::MoveExists) << to.WOcfile;
    else if (e->IsEmpty() && DmpHeadRevision(rev, to.WOdfile, head, e) && !GoneAction(head.REaction))
      e->Set(MsgDm::MoveExists) << to.WOdfile;
    else if (e->IsEmpty() && working->Get(Rec(&w), e))
      e->Set(MsgDm::MoveBadAction) << to.WOcfile << DmtFmtAction(w.WOaction, 9);
    else if (e->IsEmpty() && locks->Get(Rec(&l), e))
      e->Set(MsgDm::MoveBadAction) << to.WOdfile << DmtFmtAction(l.LOaction, 9);
    if (!e->IsEmpty()) return;
  }

  from.WOaction = DmtActMoveDelete;
  to.WOaction = DmtActMoveAdd;
  to.WOmfile = from.WOdfile;
  from.WOmfile = to.WOdfile;
  from.WOtraitlot = 0;
  // The move/add half carries the revision that DmpRelease gives back to the moved-from file: from
  // have 3 and working 5 it carries 5, and without a have revision 0.
  to.WOhrev = from.WOhrev ? from.WOwrev : 0;
  out = DmrResolve();
  out.RStfile = to.WOcfile;
  out.RSffile = from.WOdfile;
  out.RSsfrev = 0;
  out.RSefrev = from.WOwrev;
  out.RSstrev = 0;
  out.RSetrev = 0;
  out.RShow = DmtHowMoveFrom;
  out.RSstate = kContentDone;
  out.RSbfile = from.WOdfile;
  out.RSbrev = 1;
}

void DmResolveData::MoveTarget(const DmrWorking& yours, const StrPtr& depotFile, DmrWorking& from,
                               DmrWorking& to, DmrResolve& out, Error* e) {
  from = yours;
  to = yours;
  to.WOdfile = depotFile;
  PrepareMove(from, to, out, e);
}

void DmResolveData::Moved(const StrPtr& oldFile, const DmrWorking& w, const DmrResolve& done) {
  // Rows are renamed first: UpdateRecord matches on RStfile, and a record that names the new
  // client file would otherwise find no row.
  RenameRows(oldFile, w);
  UpdateRecord(done);
}

namespace {

// The run of rows of one client file around the row last returned: its
// first index, or -1.
int RunOf(const std::vector<DmResolveRow>& rows, int cursor, const StrPtr& cfile) {
  // Searches backwards only, from the row last returned: with files a, a, b and cursor 3, asking
  // for a gives 0; with cursor 2, asking for b gives -1. Rows of one file are taken to be
  // adjacent.
  if (rows.empty()) return -1;
  int i = cursor > 0 ? cursor - 1 : 0;
  if (i >= static_cast<int>(rows.size())) i = static_cast<int>(rows.size()) - 1;
  if (rows[static_cast<size_t>(i)].yours.WOcfile != cfile) {
    while (i > 0 && rows[static_cast<size_t>(i)].yours.WOcfile != cfile) --i;
    if (rows[static_cast<size_t>(i)].yours.WOcfile != cfile) return -1;
  }
  while (i > 0 && rows[static_cast<size_t>(i - 1)].yours.WOcfile == cfile) --i;
  return i;
}

}  // namespace

void DmResolveData::FindRecord(const DmrWorking& w) {
  int i = RunOf(rows, cursor, w.WOcfile);
  if (i < 0) return;
  for (size_t j = static_cast<size_t>(i); j < rows.size() && rows[j].yours.WOcfile == w.WOcfile; ++j)
    rows[j].yours = w;
}

void DmResolveData::RenameRows(const StrPtr& oldFile, const DmrWorking& w) {
  // Copied, because oldFile may point into a row that the loop overwrites.
  StrBuf old(oldFile);
  int i = RunOf(rows, cursor, old);
  if (i < 0) return;
  for (size_t j = static_cast<size_t>(i); j < rows.size() && rows[j].yours.WOcfile == old; ++j) {
    rows[j].yours = w;
    rows[j].resolve.RStfile = w.WOcfile;
  }
}

void DmResolveData::UpdateRecord(const DmrResolve& r) {
  auto same = [&r](const DmResolveRow& row) {
    return row.resolve.RStfile == r.RStfile && row.resolve.RSffile == r.RSffile &&
           row.resolve.RSsfrev == r.RSsfrev;
  };
  int last = cursor - 1;
  if (last >= 0 && last < static_cast<int>(rows.size()) && same(rows[static_cast<size_t>(last)])) {
    rows[static_cast<size_t>(last)].resolve = r;
    return;
  }
  for (auto& row : rows)
    if (same(row)) {
      row.resolve = r;
      return;
    }
}

// Chooses the how to record. Result 6 keeps the record's own how, as does result 0 on a record of
// 12; any other result replaces it. So 4 with 6 gives 4, 12 with 0 gives 12, and 4 with 0 gives 0.
// ignoreIsEdit then turns a 6 into 12.
int DmResolveMergeHow(int rowHow, int result, int ignoreIsEdit) {
  constexpr int kMerged = 0, kIgnored = 6, kEdit = 12;
  int how = rowHow;
  if (result == kIgnored) how = rowHow;
  else if (result == kMerged && rowHow == kEdit) how = rowHow;
  else how = result;
  if (ignoreIsEdit && how == kIgnored) how = kEdit;
  return how;
}

// Null or empty letters select every kind. An unknown letter returns false with mask partly
// filled, so mask counts only on true; a repeated letter changes nothing.
bool DmResolveKindMask(const StrPtr* letters, int& mask) {
  mask = 0;
  if (!letters || !letters->Length()) {
    mask = kResolveAllPending;
    return true;
  }
  for (const char* p = letters->Text(); *p; ++p) {
    switch (*p) {
      case 'a': mask |= DmResolvePending(kResolveAttributes); break;
      case 'b': mask |= DmResolvePending(kResolveBranch); break;
      case 'c': mask |= DmResolvePending(kResolveContent); break;
      case 'd': mask |= DmResolvePending(kResolveDelete); break;
      case 'm': mask |= DmResolvePending(kResolveMove); break;
      case 't': mask |= DmResolvePending(kResolveFiletype); break;
      default: return false;
    }
  }
  return true;
}
