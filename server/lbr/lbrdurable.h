// LbrDurable: the archive files one batch writes (a submit's transfer),
// made durable together instead of one synced file at a time. While a
// batch is open, a new archive file is written unsynced to its temporary
// name and held there; Commit syncs the content of each, renames each into
// place and then syncs each directory the batch touched, so that a crash
// leaves every new archive either absent or whole, and once Commit returns
// every file of the batch is on disk. Only the batch's own files are synced:
// a submit never waits on other programs' unwritten data, but the contents
// of a batch of many thousands of files are flushed with their file system
// at once (their names still by their directories' syncs). An archive that
// replaces an existing file is synced by SyncContent before its rename, so
// committed revisions never rest on unsynced data; only its directory sync
// waits for Commit.
//
// One batch per process (a connection is served by one process); the held
// names are the batch's, and temporary files of a batch never committed are
// removed by Abandon or at exit. The batch is used from one thread; a batch
// announced as many thousands of files writes the new archives handed to
// WriteLater on a thread of its own.

#ifndef QX_SERVER_LBR_LBRDURABLE_H
#define QX_SERVER_LBR_LBRDURABLE_H

#include <functional>

#include "support/strbuf.h"

class Error;
class FileSys;

class LbrDurable {
 public:
  // Opens a batch, abandoning one still open. expected is how many files
  // the caller means to write in it, when it knows (0 when not).
  static void Begin(int expected = 0);
  static int Active();
  // Whether a file written now should start its write-back when closed:
  // in a batch that will be flushed whole the flush writes it, and a
  // write-back started file by file only costs the writer.
  static bool StartsWriteBack();
  // Holds the written, closed temporary file temp for target; false (and
  // nothing held) when no batch is open or target already exists. A caller
  // that found target absent when it began writing says so with
  // knownAbsent, and target is not looked up again: the rename at Commit
  // replaces whatever holds the name then, either way.
  static bool Hold(const StrPtr& temp, const StrPtr& target, bool knownAbsent = false);
  // Whether a new archive may be handed to WriteLater: in a batch that will
  // be flushed whole its files are made and written while the caller goes
  // on with the next.
  static bool WritesLater();
  // Makes a temporary file beside target with a file object of type and
  // perms, writes content into it with write (which makes and writes the
  // file as the caller would, its failures in the caller's words), closes
  // it and holds it for target, on the batch's thread; content is taken.
  // onFailure, when set, adds the words of the caller's caller to a
  // failure; name is the archive's, for Settle.
  using Writer = void (*)(FileSys* file, const StrPtr& target, const StrPtr& content, Error* e);
  static void WriteLater(int type, int perms, const StrPtr& target, StrBuf* content, Writer write,
                         std::function<void(Error*)> onFailure, const StrPtr& name);
  // Waits until every file handed to WriteLater is written and calls
  // failed with each one's error and name, in the order they were handed
  // over.
  static void Settle(const std::function<void(Error*, const StrPtr& name)>& failed);
  // file was renamed into place in the batch without its directory sync;
  // Commit makes that durable. Nothing without a batch.
  static void Renamed(const StrPtr& file);
  // fsync of the file at path.
  static void SyncFile(const StrPtr& path, Error* e);
  // The content of the closed file at path reaches the disk (its write-back
  // was started at close); for a replacement about to be renamed in.
  static void SyncContent(const StrPtr& path, Error* e);
  // fsync of the directory holding path, for a rename outside a batch.
  static void SyncDirectoryOf(const StrPtr& path, Error* e);
  // Makes everything the batch wrote durable and renames the held files
  // in; the batch is closed either way. On error, files not yet renamed
  // are removed. A file written later whose failure was not settled is
  // the error.
  static void Commit(Error* e);
  // Removes the held temporary files and closes the batch.
  static void Abandon();

  // For tests: told each durability step, in order, with its path:
  // "fdatasync" of content, "rename" into place, "fsync" of a directory,
  // "syncfs" of the file system holding one.
  using Observer = void (*)(const char* step, const char* path);
  static void Observe(Observer o);
};

#endif
