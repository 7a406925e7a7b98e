// The in-memory form of an RCS ",v" file. Parsing is lazy about content:
// the description, logs and texts stay in the file and are only located as
// chunks, so a checkout reads just the lines it needs and a rewrite copies
// unchanged texts byte for byte. An RcsArchive owns its lists and
// revisions; chunks point at readers the archive does not own, which must
// outlive it. One thread per archive.

#ifndef QX_SERVER_LBR_RCSARCHIVE_H
#define QX_SERVER_LBR_RCSARCHIVE_H

#include "support/strbuf.h"

class Error;
class FileSys;
class ReadFile;

// How a chunk's bytes relate to the text they stand for.
enum RcsChunkKind : int {
  RcsChunkRaw = 0,     // stored verbatim, no "@" to double
  RcsChunkText = 1,    // plain text, quoted when written
  RcsChunkQuoted = 2,  // the inside of an @-string holding "@@" pairs
};

// A stretch of bytes in some file; no reader is the empty string.
struct RcsChunk {
  RcsChunk() : reader(nullptr), offset(0), length(0), kind(RcsChunkRaw) {}
  void Set(ReadFile* r, long long o, long long l, int k) {
    reader = r;
    offset = o;
    length = l;
    kind = k;
  }

  ReadFile* reader;
  long long offset;
  long long length;
  int kind;
};

struct RcsListItem {
  RcsListItem* next;
  StrBuf name;
  StrBuf revision;
};

// A singly linked list that appends in constant time: access (names),
// symbols and locks (name and revision), branches (revisions).
class RcsList {
 public:
  RcsList() : head(nullptr), last(nullptr) {}
  ~RcsList() { Clear(); }
  RcsList(const RcsList&) = delete;
  RcsList& operator=(const RcsList&) = delete;

  RcsListItem* Append();
  void Clear();
  RcsListItem* First() const { return head; }
  // Whether an element names a revision: a cleared branch link does not.
  bool HasRevision() const;

 private:
  RcsListItem* head;
  RcsListItem* last;
};

struct RcsRev {
  RcsRev() : next(nullptr), removed(0), hash(0) {}

  RcsRev* next;  // in the archive's list (file order)
  int removed;   // the writer omits a revision whose count is not 0
  unsigned hash;
  StrBuf number;
  StrBuf date;
  StrBuf author;
  StrBuf state;
  RcsList branches;
  StrBuf nextRev;  // the revision derived from this one; may be empty
  RcsChunk log;
  RcsChunk text;
};

struct RcsArchive {
  RcsArchive();
  ~RcsArchive();
  RcsArchive(const RcsArchive&) = delete;
  RcsArchive& operator=(const RcsArchive&) = delete;

  // A new revision placed after 'after', or first when after is null.
  RcsRev* Insert(RcsRev* after, const StrPtr& number);

  StrBuf head;
  StrBuf branch;
  RcsList access;
  RcsList symbols;
  RcsList locks;
  int strict;
  RcsChunk comment;
  RcsChunk expand;
  int hasExpand;
  RcsChunk desc;
  RcsRev* revs;
  RcsRev* lastParsed;
  RcsRev* cache;  // the revision found last
  int editCount;  // commands of the last diff made for a checkin
};

// The hash a revision number is found by.
unsigned RcsHash(const StrPtr& number);

// The revision of that number, or null with "RCS no such revision" set.
RcsRev* RcsRevFind(RcsArchive* a, const StrPtr& number, Error* e);

// Parses the file the reader is open on into a. With a stop revision on the
// trunk at or below the head, the parse ends after that revision's texts.
// On failure the archive is partly filled and should be discarded.
void RcsParse(RcsArchive* a, ReadFile* reader, const StrPtr* stop, Error* e);
// The admin section and every revision's header alone (their logs and
// texts left unread): what the revisions are, where they link, the head,
// symbols and locks. Not counted among the parses below.
void RcsParseHeaders(RcsArchive* a, ReadFile* reader, Error* e);
// The parses this process has begun: what a command's reads of archives
// cost is told by it, not by time.
long long RcsParseCount();

// Writes the archive in the fixed layout to an open file, texts copied
// from their chunks. With textOpen the last revision's text is left open
// after its "@": the caller writes it, each "@" doubled, and ends it with
// "@\n".
void RcsWriter(RcsArchive* a, FileSys* out, Error* e, int textOpen = 0);

#endif
