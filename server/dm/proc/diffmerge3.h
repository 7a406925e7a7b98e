// DiffMerge3: the server's three-way merge of a base and two revisions
// ("leg 1", theirs, and "leg 2", yours), read back as pieces of text each
// flagged with the sides it comes from, whether it is part of the merged
// result and whether it is in conflict. The three pairwise differences are
// walked together one chunk at a time, and the chunks between two runs of
// lines all three agree on are checked as a whole before they are read: a
// change of theirs and one of yours that meet stay as the walk made them
// only where that is a merge the docs promise (adjacent changes taken
// apart, the same change, a change contained in the other's); otherwise
// both become one conflict. Text is copied straight from the files, and
// only the line numbers of one such stretch's chunks are held. The files
// are not owned and must outlive the merge; one thread at a time.

#ifndef QX_SERVER_DM_PROC_DIFFMERGE3_H
#define QX_SERVER_DM_PROC_DIFFMERGE3_H

#include <array>
#include <vector>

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
  // One chunk the walk gave: its type and, by side (base, leg 1, leg 2),
  // the lines from..to-1 it covers.
  struct ChunkLines {
    int type;
    int from[3], to[3];
  };
  // A stretch of one side's lines read as one piece with these flags.
  struct Slice {
    int flags;
    int side;
    int from, to;
  };
  // A run of chunks where one leg changed the base with no base line it
  // kept between: chunks first..last, base lines lo..hi-1 made its lines
  // at..end-1.
  struct Hunk {
    int first, last;
    int lo, hi, at, end;
  };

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
  void Fill();
  bool Contained(const ChunkLines& c, ChunkLines* first, ChunkLines* second) const;
  bool Kept(int leg, int b0, int b1, int l0, int l1) const;
  void Settle();
  void Hunks(int leg, std::vector<Hunk>* out) const;
  bool Sound(const Hunk& h, const Hunk& g) const;
  bool SameLines(Sequence* a, int ai, Sequence* b, int bi, int n) const;
  void Plan(int side, int flags);
  bool SameRange(int a, int b) const;
  int Step();
  int Adjust(int chunkState);
  void Trace(const View& v);

  int mode;
  LineType lineType;
  FileSys* empty;  // the base of a two-way merge (owned)
  Side base, leg1, leg2;
  Run df1, df2, df3;
  // The chunks of the stretch being read, up to and with the next one all
  // agree on (or the end), and the next to read.
  std::vector<ChunkLines> queue;
  size_t queued;
  // The runs of df1 and df2 current when the stretch began: those of its
  // lines are from there on.
  const Snake* stretchRuns[3];
  // Kinds of chunk counted from the queue's start, while it is settled.
  enum Kind { kConflicts, kBoths, kInsertions, kAlone1, kAlone2, kKinds };
  std::vector<std::array<int, kKinds>> tally;
  ChunkLines chunk;  // the chunk being read
  // Lines the flags call equal may differ in bytes: a piece that stands
  // for more than one side is then checked and, where they differ, read
  // as slices that give each side its own bytes.
  bool loose;
  std::vector<Slice> slices;  // the slices of the piece being read
  size_t sliceAt;             // the next slice to read
  int readState;
  int readLine;   // next line of the slice being read
  int readFresh;  // the slice's file is not positioned yet
};

#endif
