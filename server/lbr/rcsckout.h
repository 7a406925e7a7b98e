// RcsCkout: one revision of a parsed RCS archive, produced lazily. The
// edit scripts from the head to the revision are applied to a list of
// pieces, each a run of lines in some stretch of the archive file, and the
// lines are only read when the caller reads; no intermediate text is
// built. A checkout owns its pieces and chunks, must not outlive the
// archive or its readers, and is initialised once. One thread.

#ifndef QX_SERVER_LBR_RCSCKOUT_H
#define QX_SERVER_LBR_RCSCKOUT_H

#include "server/lbr/rcsarchive.h"

// A chunk with a read cursor that only moves forward.
struct RcsCkChunk {
  RcsChunk chunk;
  long long at;         // file offset of the next byte
  long long remaining;  // bytes of the chunk not yet passed
  int line;             // lines passed, from 0
  int pendingAt;        // quoted text: the last byte read began an "@@" pair
  RcsCkChunk* owned;    // the checkout's list of every chunk
};

struct RcsPiece {
  RcsPiece* next;
  int lineOffset;  // lines of the chunk before the piece
  int count;
  RcsCkChunk* chunk;
};

class RcsCkout {
 public:
  explicit RcsCkout(RcsArchive* a);
  ~RcsCkout();
  RcsCkout(const RcsCkout&) = delete;
  RcsCkout& operator=(const RcsCkout&) = delete;

  // Prepares the revision, the head when number is null.
  void Init(const StrPtr* number, Error* e);
  // Bytes produced, 0 at the end, -1 on failure.
  int Read(char* buf, int len, Error* e);

 private:
  void ApplyEdit(RcsRev* r, Error* e);
  RcsCkChunk* NewChunk(const RcsChunk& c);
  // Lines from the insertion point on are old line cur onwards.
  void Advance(RcsPiece**& at, int& cur, int n);
  bool Delete(RcsPiece**& at, int& cur, int count, Error* e);

  RcsArchive* archive;
  RcsPiece* pieces;
  RcsCkChunk* chunks;
  RcsPiece* current;
  int linesDone;
  StrBuf target;
};

#endif
