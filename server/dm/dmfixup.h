// Repairs of known damage in a server's tables, run by the database
// maintenance mode: the numbered fix-ups, the cross-table consistency
// check that writes its repairs to a journal file for review, and the
// check that every text column holds UTF-8. Each takes the caller's table
// set (the fix-ups: the argument count with the fix-up number first, and
// the arguments) and reports through the Error; progress lines go to the
// debug output. One thread.

#ifndef QX_SERVER_DM_DMFIXUP_H
#define QX_SERVER_DM_DMFIXUP_H

#include <functional>

#include "support/strbuf.h"

class DbTables;
class Error;

// "18362": the action of the first "auth" trigger of each external
// authentication type becomes argv[1].
void DmFixAuthTriggers(DbTables* t, int argc, const char* const* argv, Error* e);
// "12904": clients whose names hold "/" are renamed with "_", with their
// views, have rows, opened files and pending changes.
void DmFixClientSlashes(DbTables* t, int argc, const char* const* argv, Error* e);
// "4164": lazy copies whose archive differs from their source's.
void DmFixLazyCopies(DbTables* t, int argc, const char* const* argv, Error* e);
// "3104": reverse integration rows of changes from argv[1] on.
void DmFixReverseIntegs(DbTables* t, int argc, const char* const* argv, Error* e);
// "925": lock rows made to match the opened files.
void DmFixLockRows(DbTables* t, int argc, const char* const* argv, Error* e);
// "857": "tiny.db" dumped to standard output, or restored from argv[1].
void DmFixTinyDump(int argc, const char* const* argv, Error* e);

// The depot type of a depot path (0 local, 1 remote, 2 spec, ...).
using DmDepotTypeOf = std::function<int(const StrPtr& path)>;

// The journal the cross-table check writes its repairs to.
constexpr const char* kDmFixJournal = "jnl.fix";

struct DmCheckHeader {
  int flags;     // the case and Unicode flags of header records
  StrBuf root;   // the server root
};

// The cross-table check: all check rows (argc 0), those of table A
// (argc 1) or of A and B (argc 2). header null: no header record.
// Returns the number of repairs written.
int DmCheckTables(DbTables* t, const DmDepotTypeOf& depotType, const DmCheckHeader* header,
                  int argc, const char* const* argv, Error* e);

// The rows of db.rev's indexes (db.revcx, db.revhx, db.revdx) that name a
// revision db.rev does not hold (or holds otherwise than they say), as the
// cross-table check's second pass finds them; nothing is written.
int DmCountRevIndexFaults(DbTables* t, const DmDepotTypeOf& depotType, Error* e);

// Every text column of every table: the count of tables holding invalid
// UTF-8 (and the error when there are any).
int DmCheckUtf8(DbTables* t, Error* e);

#endif
