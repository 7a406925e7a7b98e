// DiffMerge3: the server's three-way merge of a base and two revisions
// ("leg 1", theirs, and "leg 2", yours), read back as pieces of text each
// flagged with the sides it comes from, whether it is part of the merged
// result and whether it is in conflict. The three pairwise differences are
// walked together one chunk at a time; text is copied straight from the
// files, so no merged copy is held. The files are not owned and must
// outlive the merge; one thread at a time.

#ifndef QX_SERVER_DM_PROC_DIFFMERGE3_H
#define QX_SERVER_DM_PROC_DIFFMERGE3_H

#include "support/diffanalyze.h"
#include "support/filesys.h"

class Error;

class DiffMerge3 {
 public:
  // Bits of a piece.
  enum PieceBits { kBase = 1, kLeg1 = 2, kLeg2 = 4, kResult = 8, kConflict = 16 };
  // Chunk types of one step.
  enum Chunk { kEnd = 0, kLeg1Changed = 1, kLeg2Changed = 2, kBothSame = 3, kConflictChunk = 4, kAllAgree = 5 };

  // With the "t" sequence flag the base is ignored: an empty file stands
  // in for it and the merge is two-way. A file that cannot be read leaves
  // its message in e, and the merge must not be read.
  DiffMerge3(FileSys* base, FileSys* leg1, FileSys* leg2, const DiffFlags& flags, LineType lineType,
             Error* e);
  ~DiffMerge3();
  DiffMerge3(const DiffMerge3&) = delete;
  DiffMerge3& operator=(const DiffMerge3&) = delete;

  // The flags of the next piece, with up to size bytes of its text in buf
  // and their count in length; a piece ends with a call of length 0, and
  // 0 is returned at the end. A chunk other than one where all agree
  // opens with flags 15 and length 0.
  int Read(char* buf, int size, int* length);

 private:
  struct Side {
    Sequence* seq;
    int cursor;  // first line not yet consumed
    int start;   // first line of the current chunk
    int Lines() const { return seq->Lines(); }
    bool AtEnd() const { return cursor >= seq->Lines(); }
  };
  struct Run {
    DiffAnalyze* diff;
    Snake* cur;
    Side* a;
    Side* b;
  };
  // The gaps and run ends of the three differences from the cursors.
  struct View {
    int x1, y1, x2, y2, x3, y3;
    int U1, V1, U2, V2, U3, V3;
    bool J, F4, F3, F2, F1, F0;
  };

  void Keep(Run& r);
  View Look();
  bool AllAtEnd() const;
  void Advance(int d, int c, int b);
  int Step();
  int Adjust(int chunkState);
  void Trace(const View& v);

  int mode;
  LineType lineType;
  FileSys* empty;  // the base of a two-way merge (owned)
  Side base, leg1, leg2;
  Run df1, df2, df3;
  int chunkType;
  int readState;
  int readLine;   // next line of the piece being read
  int readFresh;  // the piece's file is not positioned yet
  int pieceFlags;
};

#endif
