// DmPipeResolveAct: one row per resolve type a resolve row records in its
// state word: the resolve row's columns followed by RSAtype (0 content,
// 1 filetype, 2 branch, 3 delete, 4 move, 5 attributes) and RSAres (1 when
// that type is resolved). Owns its input and layout. One thread.

#ifndef QX_SERVER_DM_DMPIPERESOLVEACT_H
#define QX_SERVER_DM_DMPIPERESOLVEACT_H

#include "server/db/dbpipe.h"

class DmPipeResolveAct : public DbPipeThru {
 public:
  // Requires: the input yields resolve rows (db.resolve's layout).
  explicit DmPipeResolveAct(DbPipe* in);
  ~DmPipeResolveAct() override;
  int Fetch(char* record, Error* e) override;

 private:
  DbRecord own;
  char* inputRow;
  int typeIndex;
  const DbField* stateField;
  const DbField* typeField;
  const DbField* resField;
};

#endif
