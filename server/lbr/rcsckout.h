// RcsCkout: one revision of a parsed RCS archive, produced lazily. The
// edit scripts from the head to the revision are applied to a list of
// pieces, each a run of lines in some stretch of the archive file, and the
// lines are only read when the caller reads; no intermediate text is
// built. A checkout owns its pieces and chunks, must not outlive the
// archive or its readers, and is initialised once (Init, or Start and its
// Steps, or CopyFrom). One thread.

#ifndef QX_SERVER_LBR_RCSCKOUT_H
#define QX_SERVER_LBR_RCSCKOUT_H

#include <unordered_map>
#include <vector>

#include "server/lbr/rcsarchive.h"

// A chunk with a read cursor that only moves forward.
struct RcsCkChunk {
  RcsChunk chunk;
  long long at;         // file offset of the next byte
  long long remaining;  // bytes of the chunk not yet passed
  int line;             // lines passed, from 0
  int pendingAt;        // quoted text: the last byte read began an "@@" pair
  RcsCkChunk* owned;    // the checkout's list of every chunk
  RcsCkChunk* copy;     // its copy, while a CopyFrom makes one
};

struct RcsPiece {
  RcsPiece* next;
  int lineOffset;  // lines of the chunk before the piece
  int count;
  RcsCkChunk* chunk;
};

// What one Step did, for a caller that asked (RcsCkout::LogEdits): its
// commands in order, each at a line of the revision stepped from (a "d"
// from that line, an "a" after it), and the runs of lines the deletions
// took, in order, as pieces of the checkout's chunks (which live as long
// as the checkout).
struct RcsEditLog {
  struct Command {
    int deletes;
    int line;
    int count;
  };
  std::vector<Command> commands;
  std::vector<RcsPiece> deleted;
};

// The lines of chunks by number, each chunk scanned for its line starts
// once. Borrows the chunks' readers.
class RcsChunkLines {
 public:
  // Lines in the chunk, a last one without a line feed counted.
  int Count(const RcsChunk& c);
  // Appends the text of lines first..first+count-1 (each "@@" of quoted
  // text as "@"); false when the chunk holds fewer or cannot be read.
  bool Append(const RcsChunk& c, int first, int count, StrBuf* out);

 private:
  // Each line's offset in the file, and the chunk's end.
  const std::vector<long long>& Starts(const RcsChunk& c);
  std::unordered_map<long long, std::vector<long long>> starts;
};

class RcsCkout {
 public:
  explicit RcsCkout(RcsArchive* a);
  ~RcsCkout();
  RcsCkout(const RcsCkout&) = delete;
  RcsCkout& operator=(const RcsCkout&) = delete;

  // Prepares the revision, the head when number is null.
  void Init(const StrPtr* number, Error* e);
  // Init one edit at a time: Start stands for the head, each Step for the
  // next revision on the way to the one named; Step is false once there
  // (or on failure, e set). A walk is read by a copy of each stage.
  void Start(const StrPtr* number, Error* e);
  bool Step(Error* e);
  // Sends a walk on to another revision further down its way.
  void Retarget(const StrPtr& number) { target.Set(number); }
  // The revision the pieces stand for now; null when Start failed.
  const RcsRev* At() const { return reached; }
  // Pieces held now: what a copy costs.
  long long PieceCount() const { return pieceCount; }
  // Requires: a new checkout of the same archive. The revision o stands
  // for, read from its first line, sharing nothing with o.
  void CopyFrom(const RcsCkout& o);
  // Bytes produced, 0 at the end, -1 on failure.
  int Read(char* buf, int len, Error* e);
  // Each Step from now on writes what it did into log (cleared first);
  // null stops it.
  void LogEdits(RcsEditLog* to) { log = to; }

 private:
  void ApplyEdit(RcsRev* r, Error* e);
  RcsCkChunk* NewChunk(const RcsChunk& c);
  // Lines from the insertion point on are old line cur onwards.
  void Advance(RcsPiece**& at, int& cur, int n);
  bool Delete(RcsPiece**& at, int& cur, int count, Error* e);

  RcsPiece* NewPiece(RcsPiece* next, int lineOffset, int count, RcsCkChunk* chunk);
  void DeletePiece(RcsPiece* p);

  RcsArchive* archive;
  RcsRev* reached;  // the revision the pieces stand for
  long long pieceCount;
  RcsPiece* pieces;
  RcsCkChunk* chunks;
  RcsPiece* current;
  int linesDone;
  StrBuf target;
  RcsEditLog* log = nullptr;
};

#endif
