// Checking a revision into a parsed RCS archive and deleting one from it,
// in memory; the caller writes the archive out and commits the file. A new
// trunk head keeps the full text and the former head becomes a reverse
// delta from it, so only two diffs are run per checkin. Plain functions;
// the texts a checkin makes live in an RcsCkinResult, which must outlive
// the writing of the archive.

#ifndef QX_SERVER_LBR_RCSCKIN_H
#define QX_SERVER_LBR_RCSCKIN_H

#include "server/lbr/rcsarchive.h"

// A text made for a checkin: a diff output in memory or, for large texts,
// in a temporary file removed with the object; or the new text itself.
class RcsDeltaChunk {
 public:
  RcsDeltaChunk() : diffFile(nullptr), file(nullptr), reader(nullptr) {}
  ~RcsDeltaChunk();
  RcsDeltaChunk(const RcsDeltaChunk&) = delete;
  RcsDeltaChunk& operator=(const RcsDeltaChunk&) = delete;

  // The edit script between revision rev and the new text: turning the
  // new text into rev with reverse set, else rev into the new text.
  void MakeDelta(RcsArchive* a, const StrPtr& rev, FileSys* newText, int reverse, Error* e);
  // The new text, whole.
  void MakeFull(FileSys* newText, Error* e);

  RcsChunk chunk;

  // Texts up to this many bytes are diffed in memory; a larger old or new
  // text goes through temporary files, so memory stays bounded.
  static long long memoryLimit;

 private:
  void OpenReader(Error* e);
  void OpenReader(const StrPtr& path, Error* e);

  FileSys* diffFile;  // the temporary diff output, or null
  FileSys* file;      // what the reader reads
  ReadFile* reader;
  StrBuf script;      // the diff output held in memory
};

struct RcsCkinResult {
  RcsDeltaChunk text;       // the new revision's
  RcsDeltaChunk following;  // the new text of the revision after it
};

// Writes the edit script between revision rev and newText to the file
// outName; the number of commands goes to the archive's editCount.
void RcsDiff(RcsArchive* a, const StrPtr& rev, FileSys* newText, const StrPtr& outName, int reverse,
             Error* e);

// Makes newText revision number of the archive, dated time (now when 0).
void RcsCkin(RcsArchive* a, FileSys* newText, const StrPtr& number, const RcsChunk& log,
             const StrPtr& author, const StrPtr& state, long long time, RcsCkinResult* result, Error* e);

// Marks the revision deleted and drops it, with the deleted revisions
// after it, when nothing depends on them. 1 when no live revision is left,
// so the whole file should go.
int RcsDelete(RcsArchive* a, const StrPtr& number, Error* e);

// Revision dates: year.month.day.hour.minute.second in local time, the
// year in two digits before 2000.
void RcsDateFormat(long long t, StrBuf& out);
long long RcsDateTime(const StrPtr& date);

#endif
