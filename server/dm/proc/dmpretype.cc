/*
 * Works out, without writing anything, which stored revisions a retype would change and pairs each
 * old row with its new one. The file-type variant compares types row by row as the pipe yields
 * them. The librarian variant loads the argument's revisions, sorts them by archive and builds one
 * group of rows for each archive that changes; it then reads four tables to withdraw the delete of
 * archives that others still read. Tables are named in the query before LockAll, and reading comes
 * after it. Once the constructor returns, Next walks the finished rows in memory.
 */
#include "server/dm/proc/dmpretype.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipelazy.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtnum.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

// The bits a librarian retype takes from the merged type; the rest stay.
constexpr int kLibrarianBits = static_cast<int>(0xfe80f00fu);

// One archive revision as one storage kind reads it.
std::string ArchiveKey(const DmrRev& r) {
  std::string k(r.REafile.Text(), static_cast<size_t>(r.REafile.Length()));
  k += '\n';
  k.append(r.REarev.Text(), static_cast<size_t>(r.REarev.Length()));
  k += '\n';
  // The storage kind belongs in the key because a retype may keep the path and revision and change
  // only these bits. A reader of the new kind must not count as a reader of the old archive.
  k += std::to_string(r.REatype & kFtStorageMask);
  return k;
}

bool SameArchive(const DmrRev& a, const DmrRev& b) {
  return a.REafile == b.REafile && a.REarev == b.REarev;
}

bool IsSpec(DmCommandEnv* env, const StrPtr& file) {
  return env && env->DepotTypeOf(file) == kDmDepotSpec;
}

}  // namespace

int DmpRetype::LibrarianType(int old, int type) {
  int merged = old;
  DmtMergeFileType(merged, &type, 1);
  // Bit 0x2 lies inside the mask, so it follows the merged type. Bit 0x20 lies outside, so it
  // stays as old has it even when the merge changed it.
  return (merged & kLibrarianBits) | (old & ~kLibrarianBits);
}

// Finds the third slash, expects one of four kinds right after it and puts a bucket directory
// before the name. "//spec/client/ab" with 10 buckets sums 97 + 98 = 195, and 195 % 10 = 5, so the
// result is "//spec/client/5,d/ab". With no buckets the path is copied unhashed and the result is
// still true. On false, out is left untouched.
bool DmpRetype::SpecArchivePath(const StrPtr& file, int buckets, StrBuf& out) {
  const char* p = file.Text();
  const char* end = p + file.Length();
  int slashes = 0;
  const char* rest = p;
  while (rest < end && slashes < 3)
    if (*rest++ == '/') ++slashes;
  if (slashes < 3) return false;
  static const char* const kinds[] = {"job/", "label/", "client/", "branch/"};
  for (const char* kind : kinds) {
    size_t n = strlen(kind);
    if (static_cast<size_t>(end - rest) < n || strncmp(rest, kind, n)) continue;
    const char* name = rest + n;
    if (buckets <= 0) {
      out.Set(file);
      return true;
    }
    int sum = 0;
    // The cast fixes the sign on platforms where plain char is unsigned. Byte 0xE9 counts as -23,
    // not 233, and another sum would name another directory.
    for (const char* c = name; c < end; ++c) sum += static_cast<signed char>(*c);
    out.Set(p, static_cast<int>(name - p));
    out << sum % buckets << ",d/";
    out.Append(name, static_cast<int>(end - name));
    return true;
  }
  return false;
}

// The query is local, so its locks end with the constructor, while the pipe is kept because
// EmptyResult still asks it why nothing was found.
DmpRetype::DmpRetype(DmFileMapper* fm, int type, int librarian, Error* e) : pipe(nullptr) {
  DmContext* dm = fm->Context();
  DmCommandEnv* env = fm->Env();
  DbQuery q(dm->Tables(), fm->Caller());
  MapTable* map = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  pipe = DmPipeRevisions(&q, fm, fm, map, kDmRevNoRemote, kDmHeadAll);
  if (!librarian) {
    if (!q.LockAll(e)) return;
    DmrRev r;
    while (pipe->Fetch(Rec(&r), e)) {
      int now = r.REtype;
      DmtMergeFileType(now, &type, 1);
      if (now == r.REtype) continue;
      DmRetypeRow row;
      row.old = r;
      row.now = r;
      row.now.REtype = now;
      row.spec = IsSpec(env, r.REdfile);
      // Each file-type row is a group of its own, numbered from 1, since no archive is touched.
      row.group = static_cast<int>(rows.size()) + 1;
      rows.push_back(std::move(row));
    }
    return;
  }

  // Only submitted revisions are rewritten; the other readers are counted
  // below.
  std::unique_ptr<DmPipeLazy> lazy(new DmPipeLazy(&q, dm, e, kDmLazyRev));
  if (e->Test()) return;
  // Every revision that may read an archive: submitted ones the archive
  // map fails to relate, shelved and spec ones.
  std::unique_ptr<DbPipe> readerTables[] = {
      std::make_unique<DbPipeDb>(&q, kDmtTabRev), std::make_unique<DbPipeDb>(&q, kDmtTabRevsh),
      std::make_unique<DbPipeDb>(&q, kDmtTabRevbx), std::make_unique<DbPipeDb>(&q, kDmtTabRevsx)};
  if (!q.LockAll(e)) return;

  std::vector<DmrRev> revs;
  DmrRev r;
  while (pipe->Fetch(Rec(&r), e)) revs.push_back(r);
  if (e->Test()) return;
  // Sorting puts revisions that share an archive side by side. That lets one comparison with last
  // skip an archive already handled, and lets the scan for unlisted readers stop at the first
  // different archive.
  std::stable_sort(revs.begin(), revs.end(), [](const DmrRev& a, const DmrRev& b) {
    int c = a.REafile.SCompare(b.REafile);
    return c ? c < 0 : strcmp(a.REarev.Text(), b.REarev.Text()) < 0;
  });

  const int buckets = qxtunable.Get(TUN_SPEC_HASHBUCKETS);
  int group = 0;
  const DmrRev* last = nullptr;
  for (size_t i = 0; i < revs.size(); ++i) {
    const DmrRev& rev = revs[i];
    // A deleting revision starts no group here and is not counted as a reader in KeepReadArchives
    // either.
    if (DmtIsDeleting(rev.REaction)) continue;
    const int atype = LibrarianType(rev.REatype, type);
    const bool spec = IsSpec(env, rev.REdfile);
    StrBuf path;
    // A spec archive already at its hashed path is not moved, so a second retype to the same type
    // finds nothing to do.
    const bool moved = spec && SpecArchivePath(rev.REdfile, buckets, path) && path != rev.REafile;
    if (atype == rev.REatype && !moved) continue;
    if (last && SameArchive(*last, rev)) continue;
    // The pointer stays good because revs no longer grows. It is set only for archives that get a
    // group.
    last = &rev;
    ++group;

    // Storage bits alone may change: the archive stays where it is, and
    // copying it onto itself and deleting it would lose it.
    const bool newArchive = moved || (atype & kFtStorageMask) != (rev.REatype & kFtStorageMask);
    const size_t start = rows.size();
    auto add = [&](const DmrRev& old) {
      DmRetypeRow row;
      row.old = old;
      row.now = old;
      row.now.REatype = atype;
      if (moved) row.now.REafile = path;
      // The first row added to a group carries the copy, and its last row later gets the delete.
      // For three revisions on one archive copyArchive reads 1, 0, 0 and deleteOld 0, 0, 1; a
      // group of one row has both.
      row.copyArchive = newArchive && rows.size() == start;
      row.spec = spec;
      row.group = group;
      rows.push_back(std::move(row));
    };
    if (spec) {
      add(rev);
    } else {
      lazy->Position(CRec(&rev));
      while (lazy->Fetch(Rec(&r), e)) add(r);
      if (e->Test()) return;
      // Revisions of the argument the archive map does not relate to the
      // archive file still read it.
      for (size_t j = i; j < revs.size() && SameArchive(revs[j], rev); ++j) {
        bool listed = false;
        for (size_t k = start; k < rows.size() && !listed; ++k)
          listed = !rows[k].old.REdfile.SCompare(revs[j].REdfile) && rows[k].old.RErev == revs[j].RErev;
        if (!listed && !DmtIsDeleting(revs[j].REaction)) add(revs[j]);
      }
    }
    if (rows.size() > start) rows.back().deleteOld = newArchive;
  }
  KeepReadArchives(readerTables, e);
}

void DmpRetype::KeepReadArchives(std::unique_ptr<DbPipe>* tables, Error* e) {
  // Readers of each archive to be deleted, less those its group rewrites.
  std::map<std::string, int> readers;
  for (const DmRetypeRow& row : rows)
    if (row.deleteOld) readers[ArchiveKey(row.old)] = 0;
  if (readers.empty()) return;
  for (const DmRetypeRow& row : rows) {
    auto it = readers.find(ArchiveKey(row.old));
    // Group rows count down and table rows count up, so what remains are the readers outside the
    // group. If two rows are rewritten and the tables show three readers, the count ends at -2 + 3
    // = 1 and the delete is cleared.
    if (it != readers.end()) --it->second;
  }
  DmrRev r;
  for (int t = 0; t < kReaderTables; ++t) {
    // Tables are read from end to end because any row may name the archive, whatever depot file it
    // belongs to.
    while (tables[t]->Fetch(Rec(&r), e)) {
      if (DmtIsDeleting(r.REaction)) continue;
      auto it = readers.find(ArchiveKey(r));
      if (it != readers.end()) ++it->second;
    }
    if (e->Test()) return;
  }
  for (DmRetypeRow& row : rows)
    if (row.deleteOld && readers[ArchiveKey(row.old)] > 0) row.deleteOld = 0;
}

DmpRetype::~DmpRetype() { delete pipe; }

void DmpRetype::FormatRow(const DmRetypeRow& row, Error* e) {
  const bool sameType = row.old.REtype == row.now.REtype;
  const int* oldType = sameType ? &row.old.REatype : &row.old.REtype;
  const int* newType = sameType ? &row.now.REatype : &row.now.REtype;
  StrBuf before(DmtFmtFileType(oldType, 0));
  e->Set(MsgDm::RetypeData) << row.now.REdfile << DmtFmtRev(&row.now.RErev) << before
                            << DmtFmtFileType(newType, 0);
}

void DmpRetype::EmptyResult(const StrPtr* arg, Error* e) {
  if (!rows.empty()) return;
  DmtSetEmptyError(e, pipe, 0, MsgDm::ExTORETYPE, arg, nullptr);
}
