// Cmd::Shelve: the broker's "shelve" and the local server's shelve-submit
// callback. Shelving always happens on the local server; a shelf in a
// mirror stream gets a twin on the central server, a pending change of the
// service user in the mirror's central client holding the same files
// shelved. The callback (another broker process) copies the shelf there
// and tells the user's command through the fields of the shelve's record
// (Sand::WorkNote, kind "shelve"), which then links the two changes in the
// local change's description. "shelve -d"
// removes files from the twin first; a deleted local change takes its twin
// along; after a pull the mirror's shelves are swept back in step with
// their twins. A link is acted on only when the twin names the local
// change back, lives in the mirror's central client and is the service
// user's pending change. One command, one thread; the processes of one
// shelve share only the record.

#ifndef QX_SANDBOX_CMD_SHELVE_H
#define QX_SANDBOX_CMD_SHELVE_H

#include <ostream>
#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/worknote.h"

namespace Cmd {

struct ShelveArgs {
  std::vector<std::string> all;
  std::string change;
  bool d = false;
  bool f = false;
  bool i = false;
  bool r = false;
  std::vector<std::string> files;

  // "-c" change (when set), "-d", "-f", "-i", "-r" (each when set), files.
  std::vector<std::string> Argv() const;
  // Throws the shelve usage message for options outside "ic:dfr".
  static ShelveArgs Parse(const std::vector<std::string>& args);
};

// What the user's shelve and its callback tell each other, kept in the
// shelve's record; an older broker kept it in a counter of the local
// server ("qxsandbox_shelve_<user>_<client>").
struct ShelveNote {
  static const char* const ActNone;     // "act_none"
  static const char* const ActCentral;  // "act_cent"
  static const char* const NoValue;     // "-"

  std::string action = ActNone;
  std::string central = NoValue;
  std::string mirror = NoValue;
  ShelveArgs args;
  // Read from a record or a counter that a shelve wrote.
  bool written = false;

  bool HasCentral() const { return !central.empty() && central != NoValue; }
  bool HasMirror() const { return !mirror.empty() && mirror != NoValue; }

  // Action, central change, mirror stream and the words of args.Argv(),
  // each percent-encoded so that a blank or "%" inside a word survives.
  std::string Stored() const;
  // Of an older broker's counter: fewer than three words give the default
  // note.
  static ShelveNote Parse(const std::string& value);

  // Into the record's fields ("action", "mirror", "central PORT N", "args"
  // as Stored's words, "local N" once the change is known), and back; a
  // record without a command gives the default note.
  void Into(Sand::WorkFields* record, const std::string& port) const;
  static ShelveNote Of(const Sand::WorkFields& record);
};

// A word with "%" and white space as "%XX", and back.
std::string EncodeCounterWord(const std::string& word);
std::string DecodeCounterWord(const std::string& word);

class Shelve : public Base {
 public:
  // The entry of "user-shelve" and the three shelve callbacks.
  static void Handle(Sand::Broker& broker);

  explicit Shelve(Sand::Broker* broker);
  // The sweeping command: base's connections and caches, no arguments.
  explicit Shelve(const Base& base);

  void Dispatch();
  void RunShelve();
  void RunShelveDelete();
  void RunTriggerShelveSubmit();

  ShelveArgs& Args() { return args; }

  // The note of this user's and client's shelve, from its record; the
  // default note when there is none.
  ShelveNote ReadShelveNote();
  // The note into the record, written whole; only while the record is
  // there (a settle may have removed it).
  void WriteShelveNote(const ShelveNote& note);
  void RecordShelveLink(const ShelveNote& note);
  // An older broker's shelve counters read once into the records of their
  // workspaces (the settle then takes back what they left), then deleted.
  static void FoldOlderCounters(Base& command);

  // The shelf's file records, read once: the shelved files with "-d",
  // else the change's opened files.
  VDict ShelfRecords();
  // The one mirror stream of the shelf, or ""; throws for two or more.
  std::string MirrorStreamOfShelf();
  void ShelveToCentral(const std::string& mirror);
  void CopyAddToCentral(const std::string& mirror, const VDict& records);
  void CopyDeleteToCentral(const std::string& mirror, const VDict& records);
  // The twin's number, made when there is none.
  std::string CopyChangelistSpec(const API::PDict& localSpec, const std::string& mirror);
  // The twin of the local change, its description rewritten to the local
  // one's free text and the local change number; null when there is none
  // (and none was made).
  API::PDict MirrorToCentralChangelist(const API::PDict& localSpec, const std::string& mirror,
                                       bool createIfMissing);
  // The central change's spec when it is the twin of localChange: pending,
  // the service user's, in the mirror's central client and naming
  // localChange as its "SandboxChangelist"; else null.
  API::PDict CentralChangelist(const std::string& central, const std::string& mirror,
                               const std::string& localChange);
  // Deletes the twin when it is one (and its client a sandbox's).
  void DeleteCentralIfOurs(const std::string& mirror, const std::string& localChange,
                           const std::string& central);

  // The shelves of the mirror brought in step with their twins.
  static void PostPullSweep(Base& command, const std::string& mirror, bool report);
  void PostPullSweepOne(const std::string& localChange, bool report);
  static Shelve SweepCopy(const Base& command);
  // In the mirror's central client (conn works in it), the twins that cut
  // shelves left: one its local change does not name back is taken back
  // (its opened and shelved files and itself, the workspace kept), one it
  // does loses its opened files only. A twin whose local change's client
  // runs a shelve or submit now is left to it.
  void TakeBackCutTwins(const std::string& mirror, const Conn::PConnection& conn, const std::string& client);
  // The record of a shelve of this user and client, written whole before
  // anything is shelved (throws when it cannot be written), and its end.
  void MarkShelve(const ShelveNote& note);
  void UnmarkShelve();
  // The twin of a local change that the local server has just deleted,
  // read from its link before.
  static void DeleteCorrespondingCentral(Base& command, const std::string& localChange,
                                         const std::string& central, const std::string& mirror);

  // Trace printers and the conditional report.
  static std::ostream& FormatShelveArgs(std::ostream& out, const ShelveArgs& args);
  static std::ostream& FormatShelveRecord(std::ostream& out, const ShelveNote& note);
  static void ReportIf(Base& command, bool flag, const ErrorId& message, const std::string& a,
                       const std::string& b);

 private:
  // Only for a pending change of this user's client while a shelve of
  // this user and client runs.
  void ThrowIfNotBeingShelved(const ShelveNote& note);
  // The central connection of the mirror, working in the twin's client.
  Conn::PConnection CentralConnOfMirror(const std::string& mirror);
  VDict Shelved(const Conn::PConnection& conn, const std::string& change);
  Conn::PSpecListAccess CentralChanges(const std::string& mirror);

  ShelveArgs args;
  VDict shelfRecords;
  bool shelfLoaded = false;
  // Files already reported as not copied.
  std::vector<std::string> reported;
};

}  // namespace Cmd

#endif
