// The diff engine: DiffFlags parsed from option letters, Sequence (one file
// as a table of 12 bytes a line, hash and offset, read back through a
// ReadFile only to compare or print), the readers that decide what a line
// is and when two are equal, and DiffAnalyze, which finds the runs of
// matching lines (snakes). A Sequence owns its reader and ReadFile but not
// the FileSys; DiffAnalyze does not own its sequences. One thread at a time.

#ifndef QX_SUPPORT_DIFFANALYZE_H
#define QX_SUPPORT_DIFFANALYZE_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/filesys.h"
#include "support/readfile.h"

class Error;
class StrPtr;
class Sequence;

struct DiffFlags {
  enum Type { Normal = 0, Context = 1, Unified = 2, Rcs = 3, HTML = 4, Summary = 5 };
  enum Seq { Line = 0, Word = 1, DashL = 2, DashB = 3, DashW = 4, WClass = 5 };

  DiffFlags() : type(0), sequence(0), grid(0), contextCount(0) {}
  void Init(const char* text);
  void Init(const StrPtr* text);

  int type;
  int sequence;
  int grid;
  int contextCount;
};

// Decides what a unit of the file is (Load) and when two units are equal.
class DiffReader {
 public:
  DiffReader(Sequence* s, ReadFile* f) : seq(s), file(f) {}
  virtual ~DiffReader() {}
  virtual bool Equal(int lA, Sequence* B, int lB);
  virtual void Load(Error* e) = 0;

 protected:
  Sequence* seq;
  ReadFile* file;
};

class LineReader : public DiffReader {
 public:
  using DiffReader::DiffReader;
  void Load(Error* e) override;
};

class WordReader : public DiffReader {
 public:
  using DiffReader::DiffReader;
  void Load(Error* e) override;
};

class WClassReader : public DiffReader {
 public:
  using DiffReader::DiffReader;
  void Load(Error* e) override;
};

class DifflReader : public DiffReader {
 public:
  using DiffReader::DiffReader;
  bool Equal(int lA, Sequence* B, int lB) override;
  void Load(Error* e) override;
};

class DiffbReader : public DiffReader {
 public:
  using DiffReader::DiffReader;
  bool Equal(int lA, Sequence* B, int lB) override;
  void Load(Error* e) override;
};

class DiffwReader : public DiffReader {
 public:
  using DiffReader::DiffReader;
  bool Equal(int lA, Sequence* B, int lB) override;
  void Load(Error* e) override;
};

class Sequence {
 public:
  // A hash and an offset a line: the memory bound of a loaded file.
  static const int kLineBytes = sizeof(uint32_t) + sizeof(int64_t);

  Sequence(FileSys* f, const DiffFlags& flags, Error* e);
  ~Sequence();
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  void StoreLine(uint32_t hash, Error* e);
  void GrowLineBuf(Error* e);

  // Copies from the read position up to the start of line end (at most
  // size bytes); line becomes end once that start is reached.
  int CopyLines(int& line, int end, char* buf, int size, LineType lt);
  // Writes lines line..end-1 from the read position; true when the last
  // byte written was LF or nothing was written.
  bool Dump(FILE* out, int line, int end, LineType lt);

  int Lines() const { return count; }
  uint32_t Hash(int l) const { return hashes[l]; }
  // The hashes of all lines in order, and a 0 after the last.
  const uint32_t* Hashes() const { return hashes; }
  long long Offset(int l) const { return offsets[l]; }
  long long Length(int l) const { return offsets[l + 1] - offsets[l]; }
  void SeekLine(int l) { file->Seek(offsets[l]); }
  bool Equal(int lA, Sequence* B, int lB) { return reader->Equal(lA, B, lB); }
  // Whether the two lines hold the same bytes, whatever the flags say.
  bool SameBytes(int lA, Sequence* B, int lB);
  // Whether line l ends with LF (only a file's last line may not).
  bool Terminated(int l);
  ReadFile* File() { return file; }
  int Growths() const { return growths; }
  int Capacity() const { return capacity; }

 private:
  // Apart, so that the search runs through the hashes alone.
  uint32_t* hashes;
  int64_t* offsets;
  int count;
  int capacity;
  int growths;
  DiffReader* reader;
  ReadFile* file;
};

struct Snake {
  Snake* next;
  int x, u;  // lines x..u-1 of A
  int y, v;  // equal lines y..v-1 of B
};

class DiffAnalyze {
 public:
  DiffAnalyze(Sequence* a, Sequence* b, int fast);
  // The same, but the runs of anchors (increasing in both files, lines the
  // caller knows to be equal) are taken as matches, and lines are searched
  // for only between them: no run found crosses an anchor.
  DiffAnalyze(Sequence* a, Sequence* b, int fast, const Snake* anchors);
  ~DiffAnalyze();
  DiffAnalyze(const DiffAnalyze&) = delete;
  DiffAnalyze& operator=(const DiffAnalyze&) = delete;

  Snake* GetSnake() const { return first; }
  int MaxD() const { return maxD; }
  // The most memory the search held: its diagonals and lookup tables.
  long long SearchBytes() const { return searchBytes; }

  // The kinds of vectors the search can step with on this processor,
  // narrowest first; the widest is used unless a test picks another
  // (for analyses made after).
  static int VectorKindCount();
  static void UseVectorKind(int kind);

  struct Run;
  // Steps whole runs of diagonals where they can, for one instruction set.
  struct Kernels {
    int width;  // diagonals a vector
    int (*forward)(const Run& r, int k, int end);
    int (*reverse)(const Run& r, int k, int end);
  };

 private:
  static const Kernels& PickKernels();

  // The furthest point reached on each diagonal k (-maxD-1 .. maxD+1),
  // even and odd diagonals apart: one step of the search reads the
  // diagonals of one parity and writes the other, each run contiguous.
  struct Diagonals {
    int* half[2];
    int& operator[](int k) { return half[k & 1][k >> 1]; }
  };
  // The box of lines searched: x..u-1 of A against y..v-1 of B.
  struct Box {
    int x, y, u, v;
    int N, M, delta;
    bool odd;
  };
  struct Mid {
    int i, j, s, t;
  };
  // One step D of the search from either end; true when it meets the
  // other end's search in the middle snake.
  bool Forward(const Box& r, int D, Mid& mid);
  bool Reverse(const Box& r, int D, Mid& mid);
  void ReverseB();  // makes hbr
  void FindShared();
  void LCS(int x, int y, int u, int v);
  void Emit(int i, int j, int s, int t);
  void Append(int x, int u, int y, int v);
  void Bracket();
  void ForwardBias(const std::vector<bool>& fixed);
  bool Same(int a, int b) { return A->Hash(a) == B->Hash(b) && A->Equal(a, B, b); }

  int maxD;
  long long searchBytes;
  Sequence* A;
  Sequence* B;
  Snake* first;
  Snake* last;
  const uint32_t* ha;  // the line hashes of A and of B
  const uint32_t* hb;
  const uint32_t* hbr;  // B's, last to first, once the search gets long
  // Entry i counts the lines of A before line i whose hash is one of B's;
  // made once the search gets long.
  int* shared;
  Diagonals fwd;
  Diagonals rev;
  const Kernels& kernels;
};

#endif
