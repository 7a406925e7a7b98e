/*
 * Routes each request to one of several pipes through a mapping whose line slots index the pipe
 * list. Position translates the key's path, remembers the matching line and positions that line's
 * pipe; Fetch reads from it and translates each path back. The pipes must share the first one's
 * layout.
 */
#include "server/db/dbpipeswitch.h"

#include "server/db/dbvtype.h"
#include "support/error.h"

DbPipeSwitch::DbPipeSwitch(const std::vector<DbPipe*>& p, const char* path, const MapTable& m)
    : pipes(p), mapping(m), scratch2(nullptr), scratch(nullptr), current(nullptr) {
  own.CopyFields(*pipes.at(0)->layout);
  layout = &own;
  pathField = own.Field(path);
  scratch2 = own.New();
  scratch = own.New();
  current = mapping.Get(0);
}

DbPipeSwitch::~DbPipeSwitch() {
  own.Free(scratch2);
  own.Free(scratch);
  // One pipe may serve several lines, so it is deleted at its first occurrence only.
  for (size_t i = 0; i < pipes.size(); ++i)
    if (!SeenBefore(i)) delete pipes[i];
}

bool DbPipeSwitch::SeenBefore(size_t i) const {
  for (size_t j = 0; j < i; ++j)
    if (pipes[j] == pipes[i]) return true;
  return false;
}

StrBuf* DbPipeSwitch::Path(char* r) const { return pathField->type->GetStr(r + pathField->offset); }

DbPipe* DbPipeSwitch::PipeOf(MapItem* line) {
  if (!line) return nullptr;
  int slot = mapping.GetSlot(line);
  // A mapping with more lines than pipes leaves the extra lines empty.
  return slot >= 0 && static_cast<size_t>(slot) < pipes.size() ? pipes[slot] : nullptr;
}

void DbPipeSwitch::Position(const char* key) {
  own.Copy(scratch, key);
  // The translation is written over the path in scratch, so its source has to be a separate copy.
  StrBuf from(*Path(scratch));
  current = mapping.Translate(LHS, from, *Path(scratch));
  DbPipe* p = PipeOf(current);
  if (p) p->Position(scratch);
}

int DbPipeSwitch::Fetch(char* r, Error* e) {
  DbPipe* p = PipeOf(current);
  if (!p || !p->Fetch(r, e)) return 0;
  StrBuf* path = Path(r);
  // Translate writes into the row's own path, so the pipe's path is set aside first.
  Path(scratch2)->Set(*path);
  // The first row outside the line's range ends the stream.
  if (!mapping.Translate(current, RHS, *Path(scratch2), *path)) return 0;
  ++rows;
  return 1;
}

void DbPipeSwitch::Release() {
  for (size_t i = 0; i < pipes.size(); ++i)
    if (!SeenBefore(i)) pipes[i]->Release();
}

const ErrorId* DbPipeSwitch::EmptyReason(int wanted) {
  for (DbPipe* p : pipes) {
    const ErrorId* r = p->EmptyReason(wanted);
    if (r) return r;
  }
  return nullptr;
}
