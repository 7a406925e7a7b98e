// The sandbox root's files for one user's submits through one client: the
// lock that a submit through the broker holds, and the submit's record,
// through which its change-content and change-commit callbacks and the
// user's submit tell each other what is left to do (the note). The content
// callback writes it whole before it copies anything and the user's submit
// (or the settle) removes it once the note is done, so the commit trigger
// of a submit that left none need not ask anybody. Once the note is the
// sweep of a change that the local server may commit under its own number,
// the record names that number: the commit trigger of that change has
// nothing to renumber and asks nobody either. Each name carries the user
// and the client encoded, and ends in a hash where it would grow past a
// file system's name limit.

#ifndef QX_SANDBOX_SUBMITFILES_H
#define QX_SANDBOX_SUBMITFILES_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Sand {

// "<root>/qxsandbox.<kind>.<user>@<client><suffix>", the names encoded.
std::string WorkspaceFilePath(const std::string& root, const std::string& kind, const std::string& user,
                              const std::string& client, const char* suffix);
// The user and client of the "<user>@<client>" part of such a name; false
// for one that ends in a hash, or is none.
bool DecodeWorkspaceName(const std::string& name, std::string* user, std::string* client);
std::string SubmitLockPath(const std::string& root, const std::string& user, const std::string& client);
std::string SubmitNoteMarkPath(const std::string& root, const std::string& user, const std::string& client);
// The record is a Sand::WorkNote of the kind "submit", written whole: it
// names its user and client, the note's action in the field "note", the
// mirror change ("local") and the central one ("central PORT N") and,
// once the note is the sweep of a change, that change in the field
// "sweep". Whether it names exactly this change there (or, an older
// broker's mark, holds exactly the number and a line end); false for a
// missing, empty or unreadable record and for a link.
extern const char* const SubmitRecordKind;
extern const char* const SubmitNoteField;
extern const char* const SubmitSweepField;
// Written with the first note: the mirror stream the change goes to and
// the stream it came from, so that a settle knows where the workspace
// belongs whatever became of the change. Once a settle has learnt what
// central holds, before it changes anything: "answer", one of
// "committed" (the local server committed the mirror change), "central N"
// (central holds the copy N, the local server did not commit it) or
// "none" (nothing reached central).
extern const char* const SubmitMirrorField;
extern const char* const SubmitStreamField;
extern const char* const SubmitAnswerField;
bool SubmitNoteMarkNames(const std::string& mark, const std::string& change);
// Whether the record may hold a note: false when it is missing or holds
// none; true for an older broker's mark, whose note its counter held.
bool SubmitRecordHoldsNote(const std::string& mark);

// The record that a shelve through the broker may have left work on the
// central server (a twin made, opened or shelved and not yet linked): a
// Sand::WorkNote of the kind "shelve", made before the shelve's counter is
// written, taken away once the shelve has ended with nothing left; it
// names the user and the client, so that a settle anywhere in the sandbox
// knows whose shelve it was. An older broker marked the same with the file
// ShelveMarkPath names, holding the user and the client a line each.
extern const char* const ShelveRecordKind;
std::string ShelveMarkPath(const std::string& root, const std::string& user, const std::string& client);
struct ShelveMark {
  std::string path;
  std::string user;
  std::string client;
};
// Every shelve record in the root, and every older mark that is no link:
// one cut short while it was written names whose it was by its file name.
std::vector<ShelveMark> ReadShelveMarks(const std::string& root);
// Some user's submit has left its record.
bool AnySubmitNoteMark(const std::string& root);
// A submit note mark, a shelve record or an older shelve mark exists: one
// look at the root.
bool AnySubmitOrShelveMark(const std::string& root);
// Some submit or shelve other than the one holding the lock except (a path,
// or empty) holds its lock now.
bool OtherSubmitRunning(const std::string& root, const std::string& except);

// Held (flock) while a process settles what interrupted commands left, so
// that two contacts do not take the same work back at once.
std::string SettleLockPath(const std::string& root);

// The sandbox's record of central changes that a refused copy could not
// take back (the central server was gone): one "mirror change local" a
// line, local the stream the change came from ("-" when not known; a line
// of two words reads so). Each update reads and rewrites it under its
// flock; an empty record leaves no file. False when the file cannot be
// made or locked.
std::string LeftCentralPath(const std::string& root);
struct LeftCentralRow {
  std::string mirror;
  std::string change;
  std::string local;
  bool operator==(const LeftCentralRow& o) const { return mirror == o.mirror && change == o.change; }
};
using LeftCentral = std::vector<LeftCentralRow>;
bool UpdateLeftCentral(const std::string& root, const std::function<void(LeftCentral&)>& update);
LeftCentral ReadLeftCentral(const std::string& root);

}  // namespace Sand

#endif
