// Storage kind 0: text revisions kept as deltas in the RCS file file",v".
// Reading checks the revision out of the parsed file; writing collects the
// new text in memory (in a temporary file once it outgrows the limit of
// RcsDeltaChunk::memoryLimit), and Checkin rewrites the whole RCS file
// into a replacement beside it that is renamed into place. The object
// holds either the new text (from a write until it is destroyed) or an
// opened archive and its checkout (from a read until Close). The first
// revision of an archive not there yet needs no rewrite: its text goes
// straight into the replacement, after the head the revision's date (the
// time of Open unless ModTime came first) belongs to. One thread.

#ifndef QX_SERVER_LBR_LBRRCS_H
#define QX_SERVER_LBR_LBRRCS_H

#include <memory>
#include <vector>

#include "server/lbr/lbr.h"
#include "support/strbuf.h"

class RcsCkout;
class RcsFile;
struct RcsArchive;
struct Snake;

// While one is alive, reads of this kind on its thread that ask for many
// revisions of one archive file parse that file once and walk its deltas
// down from the head once, the walk resumed for each revision further
// down: revisions passed are kept (as their pieces; each one while the
// scope's bound allows, then every other one, and so on) for the reads
// after them, and a revision not kept is walked to from the nearest kept
// above it, so that asking oldest first costs one walk and any order at
// most a few steps a read past the bound. A file that does not parse
// whole, and a revision it lacks, are read as without the scope, failures
// told as they always are (those a parse of its own would meet, from the
// scope's parse). A few files are held at once, the last used.
// Scopes nest; one thread each.
class LbrRcsReads {
 public:
  LbrRcsReads();
  ~LbrRcsReads();
  LbrRcsReads(const LbrRcsReads&) = delete;
  LbrRcsReads& operator=(const LbrRcsReads&) = delete;

  struct Archive;
  // The scope of this thread, or null.
  static LbrRcsReads* Current();
  // The file parsed whole and held, or null when it does not parse.
  std::shared_ptr<Archive> Find(const StrPtr& file, int caseFold);

  // How revision newer of an archive is made of older, the revision its
  // deltas make from it in one step (the one below it on the walk from
  // the head), told by the deltas alone: the runs of lines both hold,
  // from the start of both to their ends, as a diff gives them (older's
  // lines x..u are newer's y..v), and the text of newer's other lines in
  // order. False, nothing told, unless both are plain reads of one RCS
  // archive the scope holds and one step apart.
  bool Edits(Lbr* older, Lbr* newer, std::vector<Snake>* same, StrBuf* added);

  // The walks from an archive's head scopes of this process have begun,
  // and the steps every walk took: what a command's reads cost is told by
  // them, not by time.
  static long long Walks();
  static long long Steps();

  // Pieces the kept revisions of a scope's files may hold together (some
  // 40 bytes each).
  static long long keptLimit;

 private:
  friend class LbrRcs;
  // The file as held, parsed or not.
  std::shared_ptr<Archive> Held(const StrPtr& file, int caseFold);
  std::vector<std::shared_ptr<Archive>> held;
  long long pieces = 0;  // what the held files' kept revisions hold
  LbrRcsReads* outer;
};

class LbrRcs : public Lbr {
 public:
  LbrRcs(const StrPtr& file, const StrPtr& lbrRev);
  ~LbrRcs() override;

  void Open(int mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error* e) override;
  void ModTime(long long t) override { modTime = t; }
  void Checkin(Error* e) override;
  // Requires: Open for reading. The revision's date.
  long long ModTime(Error* e) override;
  void Delete(Error* e) override;
  void CheckWhole() override { wholeParse = 1; }
  void ReplaceWhole() override { replaceWhole = 1; }

  // The name checked-in revisions carry as their author.
  static const StrRef author;

 private:
  void CloseRead();
  // A read of the revision from the scope's archive, or its failure in e;
  // false, nothing done, when the scope has neither for it.
  bool OpenShared(LbrRcsReads* reads, Error* e);
  // Starts the replacement of a new archive; false, with nothing started,
  // when the archive exists.
  bool OpenDirect(Error* e);

  // Moves the new text from memory into a temporary file.
  void Spill(Error* e);

  FileSys* content;    // the new text, a temporary file, or null
  StrBuf text;         // the new text while it is held in memory
  int inMemory;        // the new text is in text
  RcsFile* direct;     // a new archive written as the text comes
  int directEnded;     // its text's closing "@" written
  long long modTime;   // for Checkin; 0 is now
  RcsCkout* ckout;
  RcsFile* rcs;
  std::shared_ptr<LbrRcsReads::Archive> shared;  // what ckout reads, when not rcs
  RcsArchive* readArchive;                       // rcs's or shared's
  int wholeParse;      // reads parse past the revision to the archive's end
  int replaceWhole = 0;  // a write replaces the archive, whatever it holds
};

#endif
