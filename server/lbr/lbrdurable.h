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
// removed by Abandon or at exit. Called from one thread; the batch's own
// helper threads end before Commit or Abandon returns.

#ifndef QX_SERVER_LBR_LBRDURABLE_H
#define QX_SERVER_LBR_LBRDURABLE_H

#include <functional>
#include <string>

#include "support/strbuf.h"

class Error;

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
  // The folder of the new archive file was missing when the batch first
  // wrote there, and the batch made it. Every archive name in it is then
  // free unless the batch used it: callers that hold each name's lock need
  // not look each one up.
  static bool FolderMissing(const StrPtr& file);
  static void FolderMade(const StrPtr& file);
  static bool InFolderMade(const StrPtr& file);
  // file was renamed into place in the batch without its directory sync;
  // Commit makes that durable. Nothing without a batch.
  static void Renamed(const StrPtr& file);
  // Closes fd: while a batch is open on a helper thread, which the batch
  // waits for when it ends; at once otherwise. For the last descriptor of
  // a file just replaced, whose blocks are freed when it closes.
  static void CloseLater(int fd);
  // fsync of the file at path.
  static void SyncFile(const StrPtr& path, Error* e);
  // The content of the closed file at path reaches the disk (its write-back
  // was started at close); for a replacement about to be renamed in.
  static void SyncContent(const StrPtr& path, Error* e);
  // fsync of the directory holding path, for a rename outside a batch.
  static void SyncDirectoryOf(const StrPtr& path, Error* e);
  // Makes everything the batch wrote durable and renames the held files
  // in; the batch is closed either way. On error, files not yet renamed
  // are removed.
  static void Commit(Error* e);
  // Removes the held temporary files and closes the batch.
  static void Abandon();

  // Replacements held back until the records naming their content stand
  // (a shelve -f over shelved copies): from HoldReplacements until Put or
  // Drop, an archive file written over one that exists is renamed beside
  // it, to ReplacementName, instead of over it; a new archive file goes in
  // at once as outside. PutReplacements renames each over its archive (the
  // first failure reported, the rest still tried), DropReplacements removes
  // each. One process left, dead, between its records and its renames is
  // settled by the next one's recovery (Lbr::SettleReplacement).
  static void HoldReplacements();
  // Takes the closed temporary temp for target when replacements are held
  // and target exists, renamed to its replacement name (e set when that
  // fails); false when not taken.
  static bool HoldReplacement(const StrPtr& temp, const StrPtr& target, Error* e);
  static void PutReplacements(Error* e);
  static void DropReplacements();
  // A replacement kept elsewhere than in a file beside its archive (a row
  // of tiny.db under its replacement name): settle(true) puts it in at
  // Put, settle(false) removes it at Drop.
  using Settle = std::function<void(bool put, Error* e)>;
  static bool HoldsReplacements();
  static void HoldElsewhere(Settle settle);
  // target itself, or, when target",new."pid could pass its folder's name
  // limit, target with its name cut short and ended by "~" and a digest of
  // the whole name: what a replacement of target is named after.
  static std::string ReplacementKey(const std::string& target);
  // ReplacementKey(target)",new."pid: where the process of that id holds a
  // replacement of target.
  static std::string ReplacementName(const std::string& target, long pid);
  // The key (ReplacementKey) of the archive file a replacement name stands
  // for, and its process id; false for any other name.
  static bool ReplacementOf(const std::string& name, std::string* key, long* pid);

  // For tests: told each durability step, in order, with its path:
  // "fdatasync" of content, "rename" into place, "fsync" of a directory,
  // "syncfs" of the file system holding one.
  using Observer = void (*)(const char* step, const char* path);
  static void Observe(Observer o);
};

#endif
