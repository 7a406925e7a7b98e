// The files behind one RCS archive: the ",v" file, read through a buffered
// reader, and its replacement, a temporary file beside it that Commit
// renames over it once it is complete (and synced unless rcs.nofsync is
// 1). An uncommitted replacement is removed with the object, so a failed
// or interrupted rewrite leaves the archive as it was. RcsVfile owns its
// file objects and reader; RcsFile owns an RcsVfile and the archive parsed
// from it. One thread per object.

#ifndef QX_SERVER_LBR_RCSVFILE_H
#define QX_SERVER_LBR_RCSVFILE_H

#include "server/lbr/rcsarchive.h"

class FileSys;
class ReadFile;

// RcsVfile::Open flags.
enum {
  RcsVfileRead = 1,          // read and parse the file
  RcsVfileWrite = 2,         // write a replacement
  RcsVfileKeepWritable = 4,  // leave the replacement read-write
  RcsVfileRemove = 8,        // Commit removes the file instead
  RcsVfileOnlyNew = 16,      // with write: only when the file does not exist
};

class RcsVfile {
 public:
  RcsVfile();
  ~RcsVfile();
  RcsVfile(const RcsVfile&) = delete;
  RcsVfile& operator=(const RcsVfile&) = delete;

  // name is the archive's name without ",v". Opening a missing file for
  // writing is a new, empty archive: there is then no reader.
  void Open(const StrPtr& name, int flags, int caseFold, Error* e);
  // Puts the replacement in place of the file (or removes the file).
  void Commit(Error* e);

  FileSys* rcsFile;
  FileSys* replacement;
  ReadFile* reader;
  int flags;
  int fellBack;     // read from the name as given, not the lower-cased one
  int held;         // a new archive the durable batch puts in place
  int existed;      // RcsVfileOnlyNew found the file: nothing was opened
  StrBuf given;     // the file's name before lower-casing
};

class RcsFile {
 public:
  // Opens the file and parses it when there is something to read; stop
  // may be null.
  void Open(const StrPtr& name, const StrPtr* stop, int flags, int caseFold, Error* e);

  RcsVfile vfile;
  RcsArchive archive;  // declared last: destroyed before the reader
};

#endif
