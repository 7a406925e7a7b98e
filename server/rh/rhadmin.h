// What the admin handlers share among their sources and with their tests.
// Stateless.

#ifndef QX_SERVER_RH_RHADMIN_H
#define QX_SERVER_RH_RHADMIN_H

#include "server/rh/rhspeccmd.h"

class Error;
class Rh;
class StrPtr;

// A spec type the spec depot update archives: the table that lists its
// specs, its type letter there, and the spec driver's type.
struct RhSpecDepotType {
  const char* word;  // null ends the list
  int table;
  char letter;
  SpecCmdType type;
};

// The types in the order "admin updatespecdepot -a" archives them.
extern const RhSpecDepotType kRhSpecDepotTypes[];
// The type the word names, exactly; null when none does.
const RhSpecDepotType* RhFindSpecDepotType(const StrPtr& word);

// The records an import commits at a time: the client's "line" when it is
// a positive number, else 5000.
int AdminImportBatchSize(const StrPtr* line);

// A file's size as a tagged row ("file", "type", "fileSize") or the line
// "name size bytes".
void RhSendFileSize(Rh* rh, const char* name, const char* type, long long size);
// The size of the file at path; 0 when it cannot be opened (e set).
long long RhFileSize(const StrPtr& path, Error* e);
// A long transfer to the client stops when the command must: e gets the
// connection's error (or the cancellation) and 1 is returned.
int RhStopIfCancelled(Rh* rh, Error* e);

#endif
