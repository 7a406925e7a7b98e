// Sand::WorkNote: what a command of one workspace has in flight, noted in
// the sandbox root ("qxsandbox.<kind>.<user>@<client>.note") while the
// command runs, beside the lock (".lock") the command holds meanwhile. A
// note whose lock is free was left by a command that died: the next
// contact of that workspace finishes or undoes what it says. The note is
// written whole (a temporary renamed over it), owner-only and never through
// a link. The locks of one process nest: only the outermost takes and gives
// back the flock. One thread per process.

#ifndef QX_SANDBOX_WORKNOTE_H
#define QX_SANDBOX_WORKNOTE_H

#include <string>
#include <vector>

namespace Sand {

class WorkNote {
 public:
  WorkNote(const std::string& root, const std::string& kind, const std::string& user, const std::string& client);
  // Gives the lock back; the note stays.
  ~WorkNote();
  WorkNote(const WorkNote&) = delete;
  WorkNote& operator=(const WorkNote&) = delete;

  // Waits for the lock (wait) or tries it once; false when another process
  // holds it or it cannot be had.
  bool Lock(bool wait);
  // The note whole, one line a value; false when it could not be written.
  bool Write(const std::vector<std::string>& lines);
  // The note's lines; none when there is no note.
  std::vector<std::string> Read() const;
  // Without the lock only a hint.
  bool Exists() const;
  void Remove();
  const std::string& Path() const { return note; }

 private:
  std::string note;
  std::string lock;
  int fd = -1;
  bool nested = false;
};

}  // namespace Sand

#endif
