// The journal as other servers read it: StreamJournal sends a journal from
// an offset in chunks of whole lines, one table's rows or one marker line
// each, with a digest per chunk and the position after every point where
// no transaction is open, so a reader never records a position inside a
// transaction another process is still writing. One request, one thread.

#ifndef QX_SERVER_RH_RHJOURNAL_H
#define QX_SERVER_RH_RHJOURNAL_H

class Error;
class FileSys;
class Rh;
class StrBufDict;
class StrBuf;
class StrPtr;

// Most tables "tableexcludelist" names.
constexpr int kRhMaxExcludedTables = 40;

// The file of journal number: the live journal for the counter "journal"'s
// value, else the rotated one under prefix (a client's, already checked),
// else under the journalPrefix setting, else "journal.N".
void RhJournalPath(Rh* rh, int number, int current, const StrPtr* prefix, StrBuf& path);

// A replica's position number/offset is past the end of journal (size
// bytes), the last this server has.
void RhSayReplicaAhead(Error* e, int number, long long offset, int journal, long long size);

// How many times a journal is opened again when rotations keep moving the
// counter while it opens.
constexpr int kRhJournalOpenAttempts = 3;

// What RhOpenJournal opened: the journal's number, the counter "journal"
// once it was open, and whether it is a rotated journal that a rotation
// with -z compressed (read through gzip, its offsets those of its text).
struct RhJournalOpened {
  int number = 0;
  int current = 0;
  bool compressed = false;
};

// Opens journal number for reading (0 the current one when zeroIsCurrent),
// or null with the error. Caller owns the file.
FileSys* RhOpenJournal(Rh* rh, int number, bool zeroIsCurrent, const StrPtr* prefix,
                       RhJournalOpened* opened, Error* e);
// Its size in bytes of text (a compressed one is read through).
long long RhJournalSize(FileSys* file, const RhJournalOpened& opened, Error* e);

// Streams journal number from offset to func: token, prefix, filter and
// excluded may each be null. Ends at the journal's size when opened; a
// finished journal older than the current one (nothing reached it while it
// was read) ends with a rotation notice ("counter" = number + 1).
void StreamJournal(Rh* rh, const char* func, int number, long long offset, const StrPtr* token,
                   const StrPtr* prefix, const StrPtr* filter, StrBufDict* excluded, Error* e);

#endif
