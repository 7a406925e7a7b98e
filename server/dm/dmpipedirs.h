// DmPipeDirs: the subdirectories of a directory, one row each, from a
// path-ordered input. The mapping translates each path into the new
// directory column, marking with "///" where the subdirectory ends; the
// stage cuts the value there and positions its input past that
// subdirectory. Owns its input; the mapping stays the caller's. One thread.

#ifndef QX_SERVER_DM_DMPIPEDIRS_H
#define QX_SERVER_DM_DMPIPEDIRS_H

#include "server/db/dbpipe.h"
#include "support/maptable.h"

class DmPipeDirs : public DbPipeThru {
 public:
  // Requires: the input is positionable and ordered by the path column;
  // mapping outlives the stage.
  DmPipeDirs(DbPipe* in, MapTable* mapping, const char* pathField, const char* dirField);
  ~DmPipeDirs() override;
  int Fetch(char* record, Error* e) override;

 private:
  const DbField* dirField;
  const DbField* pathField;
  char* positionRecord;
};

#endif
