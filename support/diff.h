// Diff runs the diff engine over two files and prints the differences to a
// C stdio stream in the normal, context, unified, rcs, html or summary form.
// It owns its sequences and analysis, and the stream when it opened it; the
// flags given to SetInput must outlive the printing. One thread at a time.

#ifndef QX_SUPPORT_DIFF_H
#define QX_SUPPORT_DIFF_H

#include <cstdio>

#include "support/diffanalyze.h"
#include "support/filesys.h"

class Error;

class Diff {
 public:
  Diff();
  ~Diff();
  Diff(const Diff&) = delete;
  Diff& operator=(const Diff&) = delete;

  // Each SetOutput first lets go of an output it opened before.
  void SetOutput(FILE* f);
  void SetOutput(const char* path, Error* e);
  // The file object opened for write, written through its own descriptor
  // (a reserved temporary is never opened again by name); CloseOutput
  // closes it. f must outlive the output.
  void SetOutput(FileSys* f, Error* e);
  void CloseOutput(Error* e);

  void SetInput(FileSys* fa, FileSys* fb, const DiffFlags& flags, Error* e);

  void DiffWithFlags(const DiffFlags& flags);
  void DiffNorm();
  void DiffContext(int c = 0);
  void DiffUnified(int c = 0);
  void DiffRcs();
  void DiffHTML();
  void DiffSummary();

  // A file that no longer exists, as one unified hunk of removed lines;
  // the file is open for read.
  void DiffUnifiedDeleteFile(FileSys* f, Error* e);

  int GetEditCount() const { return editCount; }
  // Memory of the loaded line tables and of the search's arrays.
  long long TableBytes() const {
    return seqA && seqB ? (static_cast<long long>(seqA->Capacity()) + seqB->Capacity()) * Sequence::kLineBytes : 0;
  }
  long long SearchBytes() const { return analysis ? analysis->SearchBytes() : 0; }

  LineType lineType;   // line ends of the inputs, turned into LF on output
  const char* newline; // ends each header line
  int fast;

 private:
  // Lines from..to-1 of s, each after prefix; escape writes html text.
  void Walker(const char* prefix, Sequence* s, int from, int to, bool escape = false);
  // Closes an output this object opened, reporting nothing.
  void DropOutput();

  Sequence* seqA;
  Sequence* seqB;
  FILE* out;
  DiffAnalyze* analysis;
  const DiffFlags* flags;
  int closeOut;
  FileSys* outFile;  // not owned; closed with the output when set
  int editCount;
};

#endif
