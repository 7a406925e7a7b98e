// Matching of the trigger table's path lines against files: the trigger
// rows of every (name, type) group whose lines map at least one of the
// files. Results are new arrays of trigger rows (DmrTrigger), the caller's.
// One thread.

#ifndef QX_SERVER_DM_DMPIPETRIGGERS_H
#define QX_SERVER_DM_DMPIPETRIGGERS_H

class DbArray;
class DmContext;
class Error;

// files: rows whose first column is the file path "INtfile" (integration
// rows); they stay the caller's and need not be sorted: they are sorted
// in place, since a copy would double what a large change holds. Null
// when the trigger table could not be locked.
DbArray* DmPipeTriggersForFiles(DbArray& files, DmContext* dm, Error* e);

#endif
