// The diff engine: DiffFlags parsed from option letters, Sequence (one file
// as a table of 12-byte line entries, hash and offset, read back through a
// ReadFile only to compare or print), the readers that decide what a line
// is and when two are equal, and DiffAnalyze, which finds the runs of
// matching lines (snakes). A Sequence owns its reader and ReadFile but not
// the FileSys; DiffAnalyze does not own its sequences. One thread at a time.

#ifndef QX_SUPPORT_DIFFANALYZE_H
#define QX_SUPPORT_DIFFANALYZE_H

#include <cstdint>
#include <cstdio>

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

// 12 bytes a line: the memory bound of a loaded file.
struct __attribute__((packed, aligned(4))) DiffLine {
  uint32_t hash;
  int64_t offset;
};
static_assert(sizeof(DiffLine) == 12, "line entries are 12 bytes");

class Sequence {
 public:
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
  uint32_t Hash(int l) const { return lines[l].hash; }
  long long Offset(int l) const { return lines[l].offset; }
  long long Length(int l) const { return lines[l + 1].offset - lines[l].offset; }
  void SeekLine(int l) { file->Seek(lines[l].offset); }
  bool Equal(int lA, Sequence* B, int lB) { return reader->Equal(lA, B, lB); }
  ReadFile* File() { return file; }
  int Growths() const { return growths; }
  int Capacity() const { return capacity; }

 private:
  DiffLine* lines;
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
  ~DiffAnalyze();
  DiffAnalyze(const DiffAnalyze&) = delete;
  DiffAnalyze& operator=(const DiffAnalyze&) = delete;

  Snake* GetSnake() const { return first; }
  int MaxD() const { return maxD; }

 private:
  void LCS(int x, int y, int u, int v);
  void Emit(int i, int j, int s, int t);
  void Append(int x, int u, int y, int v);
  void Bracket();
  void ForwardBias();
  bool Same(int a, int b) { return A->Hash(a) == B->Hash(b) && A->Equal(a, B, b); }

  int maxD;
  Sequence* A;
  Sequence* B;
  Snake* first;
  Snake* last;
  int* fwd;  // indexed -maxD-1 .. maxD+1 through fwdMid
  int* rev;
  int diagSize;
};

#endif
