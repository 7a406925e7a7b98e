/*
 * Streams file paths, from the client's have rows or from depot revisions, through a pipe that
 * cuts each one to its directory by the relation of the two mappers. The constructor does all the
 * reading and leaves the names in listed, which Next then walks. The pipe stays alive with the
 * object, because EmptyResult still passes it on to explain an empty list.
 */
#include "server/dm/proc/dmpdirs.h"

#include <memory>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipedirs.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmrows.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

// Revisions from the per-depot sources, each checked against the mapping
// and the access map as the file listing checks it: a directory is named
// only for a file the user may list there.
constexpr int kDirsRevFlags = kDmRevRemoteRange;

constexpr size_t kLoopEvery = 100;
constexpr size_t kLoopLookBack = 10;
constexpr size_t kLoopFullEvery = 10000;

}  // namespace

int UndeletedRev::Select(const char* record) {
  return !DmtIsDeleting(reinterpret_cast<const DmrRev*>(record)->REaction);
}

bool DmpDirs::Repeats(const std::vector<StrBuf>& seen, const StrPtr& dir) {
  const size_t n = seen.size();
  size_t from = n;
  // 9999 also leaves 99 when divided by 100, so the full comparison has to be tested first. With
  // 99 names seen, dir is compared with seen[89] to seen[98]; with 50 seen, from stays 50 and the
  // loop does not run.
  if (n % kLoopFullEvery == kLoopFullEvery - 1)
    from = 0;
  else if (n % kLoopEvery == kLoopEvery - 1)
    from = n - kLoopLookBack;
  for (size_t i = from; i < n; ++i)
    if (!seen[i].SCompare(dir)) return true;
  return false;
}

DmpDirs::DmpDirs(DmFileMapper* fm, DmFileMapper* marks, int clientMapped, int includeDeleted,
                 int haveOnly, const StrPtr* stream, Error* e)
    : pipe(nullptr), joined(nullptr), relation(nullptr), cursor(0) {
  DmContext* dm = fm->Context();
  MapTable* argMap =
      clientMapped || fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  if (stream) {
    int changed = 0;
    std::unique_ptr<MapTable> view(dm->GenerateClientView(*stream, *stream, nullptr, 0, changed, e));
    if (e->Test() || !view) return;
    // Held in a member because the revision pipe is handed this map by plain pointer, while view
    // ends with the block.
    joined = view->Join(LHS, fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap(), LHS);
    argMap = joined;
  }

  DbQuery q(dm->Tables(), fm->Caller());
  relation = fm->RelateMap(*marks, 0, haveOnly ? 1 : 0, e);
  if (!relation) return;

  if (haveOnly) {
    pipe = new DmPipeDirs(DmPipeHave(&q, fm, 0), relation, "HAcfile", "DIdir");
  } else {
    DbPipe* revs;
    if (includeDeleted) {
      revs = DmPipeRevisions(&q, fm, fm, argMap, kDirsRevFlags, kDmHeadWithDeleted);
    } else {
      revs = new DbPipeSelect(DmPipeRevisions(&q, fm, fm, argMap, kDirsRevFlags, kDmHeadExisting),
                              new UndeletedRev);
    }
    pipe = new DmPipeDirs(revs, relation, "REdfile", "DIdir");
  }
  if (!q.LockAll(e)) return;

  const DbField* dirField = pipe->layout->Field("DIdir");
  char* row = pipe->layout->New();
  while (pipe->Fetch(row, e)) {
    // dir refers into the row buffer that the next Fetch fills again; listed takes a copy.
    const StrBuf& dir = *dirField->type->GetStr(row + dirField->offset);
    if (Repeats(listed, dir)) {
      // The names found so far stay in listed. Leaving by break still frees the row buffer.
      e->Set(MsgDm::TwistedMap);
      break;
    }
    listed.push_back(dir);
  }
  pipe->layout->Free(row);
}

DmpDirs::~DmpDirs() {
  // The pipe goes first, since it was given both maps.
  delete pipe;
  delete relation;
  delete joined;
}

void DmpDirs::EmptyResult(const StrPtr* arg, Error* e) {
  if (!listed.empty()) return;
  DmtSetEmptyError(e, pipe, 0, MsgDm::ExFILE, arg, nullptr);
}

void DmpDirs::FormatRow(const StrPtr& dir, Error* e) { e->Set(MsgDm::DirsData) << dir; }
