// Sand::WorkNote: the record of one workspace command in flight, kept in
// the sandbox root ("qxsandbox.<kind>.<user>@<client>.note") from before
// the command's first change of state until it has ended, beside the lock
// (".lock") the command holds meanwhile. A record whose lock is free was
// left by a command that died: the settle (sandbox/cmd/cutwork.h) finishes
// or puts back what it names, then removes it. The record is written whole
// (a temporary synced and renamed over it), owner-only and never through a
// link; its fields are "name value" lines (Sand::WorkFields), the first
// naming the command, the last counting the lines before it. The locks of
// one process nest: only the outermost takes and gives back the flock. One
// thread per process.

#ifndef QX_SANDBOX_WORKNOTE_H
#define QX_SANDBOX_WORKNOTE_H

#include <string>
#include <utility>
#include <vector>

#include "sandbox/pdict.h"

namespace Sand {

// A record's fields in the order they were set; a name may hold several
// values (one line each).
class WorkFields {
 public:
  // The first value of the name; "" when there is none.
  std::string Get(const std::string& name) const;
  std::vector<std::string> All(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Every value of the name replaced by this one, in the first one's place.
  WorkFields& Set(const std::string& name, const std::string& value);
  // One value more, unless the name holds it already.
  WorkFields& Add(const std::string& name, const std::string& value);
  void Remove(const std::string& name);
  // Only that value of the name.
  void Remove(const std::string& name, const std::string& value);
  // Marked as written by the sandbox whose mark that is (kSandboxField);
  // left unmarked when the mark is not known ("").
  WorkFields& MarkedBy(const std::string& mark);
  bool Empty() const { return items.empty(); }
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items; }

  // A line each, values encoded ("%", line ends as %XX).
  std::string Text() const;
  // The fields of a text written by Text; false (and nothing) when its
  // first line does not name a command: a record of an older shape. The
  // count line a record ends in (Sand::WorkNote::Save) is no field. The
  // name of the first line Text could not have written (no value, or a
  // "%" that starts no pair) goes to *undecodable, "" when none.
  static bool Parse(const std::vector<std::string>& lines, WorkFields* out, std::string* undecodable = nullptr);

 private:
  std::vector<std::pair<std::string, std::string>> items;
};

// What a record's file holds. A record is written whole, ending in a line
// that counts the lines before it ("end N"), so that one cut short or with
// lines taken out is told from one written so: such a record, and one that
// cannot be read, is damaged, and nothing it names may be settled as if it
// were whole. One without the count line is of the broker before it.
enum class RecordState {
  Missing,
  Whole,
  Older,         // lines with no command: an older broker's shape
  Unreadable,    // the file cannot be read (error: its errno)
  Empty,         // a file with nothing in it
  CutShort,      // its last line has no end
  LinesMissing,  // fewer lines than its count line says (or more)
};
struct RecordRead {
  RecordState state = RecordState::Missing;
  int error = 0;
  WorkFields fields;               // Whole
  std::vector<std::string> lines;  // Older, and every line read
  // Of LinesMissing: the lines its count names.
  size_t counted = 0;
  // It ends in its count line: written by this broker.
  bool hasCount = false;
  // Of Whole: the first field whose line Text could not have written.
  std::string undecodable;
  bool Damaged() const {
    return state != RecordState::Missing && state != RecordState::Whole && state != RecordState::Older;
  }
};
RecordRead ReadRecord(const std::string& path);

class WorkNote {
 public:
  WorkNote(const std::string& root, const std::string& kind, const std::string& user, const std::string& client);
  // The record at a path that ListRecords gave, its lock beside it.
  explicit WorkNote(const std::string& path);
  // Gives the lock back; the note stays.
  ~WorkNote();
  WorkNote(const WorkNote&) = delete;
  WorkNote& operator=(const WorkNote&) = delete;

  // Waits for the lock (wait) or tries it once; false when another process
  // holds it or it cannot be had.
  bool Lock(bool wait);
  // The note whole, one line a value, synced before it replaces the one
  // there; false when it could not be written.
  bool Write(const std::vector<std::string>& lines);
  // The record's fields whole; false when it could not be written.
  bool Save(const WorkFields& fields);
  // The note's lines; none when there is no note.
  std::vector<std::string> Read() const;
  // Its fields; empty when there is none, it has an older shape or it is
  // damaged.
  WorkFields Load() const;
  RecordRead Examine() const { return ReadRecord(note); }
  // Without the lock only a hint.
  bool Exists() const;
  void Remove();
  // The lock's file removed, once the note is gone, while this one holds
  // it; false when it does not or the note is there.
  bool RemoveLock();
  const std::string& Path() const { return note; }

 private:
  std::string note;
  std::string lock;
  int fd = -1;
  bool nested = false;
};

// The field of a record naming the sandbox that wrote it: its mark, the
// one its central clients carry, made once with the sandbox. A record
// without it (an older broker's) is the sandbox's own.
extern const char kSandboxField[];
// Whether a mark is of the shape a sandbox makes (32 hex digits).
bool MarkWritten(const std::string& mark);
// Whether fields name, as their writer, a sandbox other than the one of
// the mark own: a record copied in from another sandbox, which is that
// one's to settle. Not when they name none, or own is not known; a mark
// of no sandbox's shape is damage, no other sandbox's.
bool OfAnotherSandbox(const WorkFields& fields, const std::string& own);

// A record said (a message or a result) as one value of a record's field,
// and back.
std::string SaidText(const API::PDict& said);
API::PDict SaidRecord(const std::string& text);
// Whether text is one SaidText writes of what the broker says: its pairs
// read back to the same text (no pair without "=", no "%" that starts no
// pair), no control character but a tab (and a line end in a message's
// format), and no longer than any message is. A record holding another is
// damaged: what it would print is not what the broker said.
bool SaidWritten(const std::string& text);

// The file at path holds text, owner-only: a temporary beside it written,
// synced and renamed over it (never through a link); false when that
// failed, the file then as it was.
bool WriteWhole(const std::string& path, const std::string& text);

// A record found in a sandbox root: what its file holds, and whose it is,
// by its fields when it is whole, else by the user and client its name
// spells (empty when the name ends in a hash).
struct LeftRecord {
  std::string path;
  std::string kind;
  RecordRead read;
  std::string user;
  std::string client;
  // As the name spells them; empty when it ends in a hash.
  std::string namedUser;
  std::string namedClient;
};
// Every record of one of the kinds in the root, by name.
std::vector<LeftRecord> ListRecords(const std::string& root, const std::vector<std::string>& kinds);
// Every record of a kind that is none of those: a command of another
// broker's.
std::vector<LeftRecord> ListOtherRecords(const std::string& root, const std::vector<std::string>& kinds);
std::vector<LeftRecord> ListRecords(const std::string& root, const std::vector<std::string>& kinds, bool others);
// The temporaries of WriteWhole in the root whose writer has died: a kill
// between writing one and renaming it over its file left it.
void RemoveStaleTemporaries(const std::string& root);
// Whether any such temporary is there, of a writer dead or alive.
bool AnyTemporary(const std::string& root);
// The notes of a kind whose lock's file is in the root without them: a
// command cut between removing its note and its lock left it.
std::vector<std::string> LeftLocks(const std::string& root, const std::string& kind);
// Those locks that no process holds, removed.
void RemoveLeftLocks(const std::string& root, const std::string& kind);
// Whether one of them is there, from the names alone.
bool AnyRecord(const std::string& root, const std::vector<std::string>& kinds);

}  // namespace Sand

#endif
