// DbPipeSwitch: one logical table spread over several pipes. Each line of
// a mapping selects the pipe of its slot; a position key's path is mapped
// left to right to find the line and the key in that pipe's name space,
// and each row's path is mapped back. Owns its pipes (one may serve
// several lines) and a copy of the mapping. One thread.

#ifndef QX_SERVER_DB_DBPIPESWITCH_H
#define QX_SERVER_DB_DBPIPESWITCH_H

#include <vector>

#include "server/db/dbpipe.h"
#include "support/maptable.h"

class DbPipeSwitch : public DbPipe {
 public:
  // pipes[i] serves the mapping line at index i (highest precedence first);
  // all pipes yield the layout of the first.
  DbPipeSwitch(const std::vector<DbPipe*>& pipes, const char* pathField, const MapTable& map);
  ~DbPipeSwitch() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Release() override;
  int PreFill(Error*) override { return 0; }
  const ErrorId* EmptyReason(int wanted) override;

 private:
  DbPipe* PipeOf(MapItem* line);
  bool SeenBefore(size_t i) const;
  StrBuf* Path(char* record) const;

  std::vector<DbPipe*> pipes;
  MapTable mapping;
  char* scratch2;
  char* scratch;
  MapItem* current;
  DbRecord own;
  const DbField* pathField;
};

#endif
