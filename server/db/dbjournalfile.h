// Text journals over files: DbJournalFile writes blocks to, or reads from, a
// file of a given type (plain text, gzip-compressed, or the append-only
// journal file shared by every server process); DbJournalFileLimited reads
// one only up to an end offset. Each owns its file object; the optional
// digest is the caller's and is fed every block written.

#ifndef QX_SERVER_DB_DBJOURNALFILE_H
#define QX_SERVER_DB_DBJOURNALFILE_H

#include "server/db/dbjournal.h"
#include "support/filesys.h"

class MD5;

class DbJournalFile : public DbJournalBuf {
 public:
  DbJournalFile(const StrPtr& path, FileSysType type);
  ~DbJournalFile() override;

  const char* Name() override;
  void Write(const StrPtr& text, Error* e) override;
  // One append of the live journal, whole or not at all.
  void WriteFrom(FileAppendSource* text, Error* e) override;
  bool CanSpill() const override { return live; }
  int Read(StrBuf* buf, Error* e) override;
  void Rewind() override {}
  virtual void Open(FileOpenMode mode, Error* e);
  void Close(Error* e);
  // Makes what was written so far durable; nothing for a stream that
  // cannot be synced (standard output into a pipe).
  void Sync(Error* e);
  // While on, each append of the live journal is synced before the
  // journal's lock is given back, and one whose sync fails is cut off
  // again like a failed write: no later writer completes a change its
  // writer was told had failed.
  void SyncAppends(bool on) { syncAppends = on; }
  // A file written whole (a checkpoint, a dump): created owner-only and
  // exclusively beside the path, then renamed onto it by ClosePrivate when
  // everything was written, so the path never holds a partial or readable
  // file and a link there is replaced, not written through. A failure
  // removes the temporary file. "-" is standard output.
  // readOnly: the file is left read-only once whole (a checkpoint).
  void OpenPrivate(Error* e);
  void ClosePrivate(Error* e, bool readOnly = false);

  // The live journal cuts off a torn last record before its next append
  // and reports it, on the error log and standard error: no table took any
  // of it (a table is completed from whole blocks only), unless the file
  // was damaged.
  // For the completion of a dead writer's group, whose text the journal
  // holds a part of from offset on: the next write replaces that part.
  void ReplaceTailFrom(long long offset);

  // Whether a journal line ends a block of records (a transaction marker,
  // "@ex@ ..." or "@mx@ ...": inside a value an "@" is always doubled, so
  // no value's line begins so).
  static bool IsBlockEnd(const char* line, int length);

  // Read line by line instead of in blocks of dbjournal.wordsize bytes.
  void SetLineMode(int on) { lineMode = on; }
  void SetDigest(MD5* d) { digest = d; }
  // Whether text of the command reached the file (or stands in a redo
  // file that completes it there: MadeAside).
  int Written() const { return written; }
  void ClearWritten() { written = 0; }
  // A group whose redo file stands though the journal refused it: made,
  // its text to be completed into the journal by the next writer.
  void MadeAside() { written = 1; }
  // Once after an append that stands though it failed: its block is in the
  // journal whole, but its sync failed and it could not be cut back off
  // again; why, for its owner to tell.
  bool TakeUnsynced(Error* why);
  FileSys* File() { return file; }

 protected:
  // Reads at most max bytes (0 or less: nothing); the count read, or -1.
  int ReadSome(StrBuf* buf, int max, Error* e, long long* consumed);

  FileSys* file;
  StrBuf target;  // while written through OpenPrivate: the path to rename onto
  int lineMode;
  MD5* digest;
  int written;
  Error* unsynced = nullptr;  // owned; set while TakeUnsynced has a block to tell
  bool live = false;  // the journal that every server process appends to

 private:
  void ReportTornCut();
  bool syncAppends = false;
};

class DbJournalFileLimited : public DbJournalFile {
 public:
  DbJournalFileLimited(const StrPtr& path, FileSysType type)
      : DbJournalFile(path, type), end(0), pos(0) {}

  // Reads from start on and never yields a byte at or past end.
  void SetRange(long long start, long long endOffset, Error* e);
  int Read(StrBuf* buf, Error* e) override;
  // The offset of the first byte not yet parsed.
  long long Position() const { return pos - (readEnd - readPos); }

 private:
  long long end;
  long long pos;
};

#endif
