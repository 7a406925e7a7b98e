// Describes an RCS ",v" file as depot history, for "qxd -m": @-quoted text
// records of one change per revision, the depot revisions, the labels on
// them and the integrations that made each branch, every revision naming
// the RCS file and revision number as its archive, so the archives stay
// where they are. A file's whole revision tree is walked and checked
// before its first record is written: a damaged file leaves no records.
// One object per output; one thread.

#ifndef QX_SERVER_LBR_RCSIMPORT_H
#define QX_SERVER_LBR_RCSIMPORT_H

#include <cstdio>

#include "support/strbuf.h"

class Error;
class FileSys;

class RcsImport {
 public:
  // out is open for writing; branches that no symbol names are reported
  // on notes. Neither is owned.
  RcsImport(FileSys* out, FILE* notes) : out(out), notes(notes) {}

  // Describes the RCS file name (",v" optional): the trunk oldest first,
  // each revision followed by the branches that start at it.
  void Import(const StrPtr& name, Error* e);

  // The running checksum of a log's bytes as stored, which its change
  // record carries as a signed 32-bit number.
  static unsigned LogSum(unsigned sum, const char* p, long long n);

 private:
  FileSys* out;
  FILE* notes;
};

// qxd -m for one argument: its records go to standard output.
void RcsImportFile(const StrPtr& name, Error* e);

#endif
