// Cmd::Stream and Cmd::Status: the stream spec command and the workspace
// status command, both forwarded unchanged to the local server. Status is
// refused with -A in a mirror stream and ends there with a note; after a
// stream command a sandbox that checks case deletes the stream spec written
// last when its path differs only in case from files it already holds. One
// run, one thread.

#ifndef QX_SANDBOX_CMD_STREAMSTATUS_H
#define QX_SANDBOX_CMD_STREAMSTATUS_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"

namespace Cmd {

// Of two "Update" texts, the first is earlier. An unreadable text never
// counts as later than the best so far, and a readable best gives way to
// any record whose text cannot be read.
bool UpdateLessThan(const std::string& best, const std::string& candidate);

class Stream : public Base {
 public:
  // The entry of "user-stream".
  static void Handle(Sand::Broker& broker);
  explicit Stream(Sand::Broker* broker);
  void Run();

  // The local stream spec updated last; "" when there is none.
  std::string MostRecentlyUpdatedStreamName();
  // The first file under the stream whose stream root is spelt otherwise.
  std::string FindCaseConflict(const std::string& stream);
  void DeleteIfCaseConflict(const std::string& stream);
  void PostStreamSweep();

 private:
  // The name as the sandbox tells streams apart: exact, or folded to lower
  // case on a sandbox that folds case.
  std::string AsTheSandboxCompares(const std::string& stream);

  // The streams there were before the command, as the sandbox compares
  // them: on a server that folds case, writing //d/Dev rewrites the stream
  // //d/dev, which the sweep must not delete.
  std::vector<std::string> before;
};

struct StatusArgs {
  bool A = false;
  bool a = false;
  std::string c;
  bool d = false;
  bool e = false;
  bool f = false;
  bool I = false;
  bool n = false;
  std::vector<std::string> arguments;
};

class Status : public Base {
 public:
  // The entry of "user-status".
  static void Handle(Sand::Broker& broker);
  Status(const Base& base, const std::vector<std::string>& args, bool runByCommand);
  void Run();

 private:
  StatusArgs options;
};

}  // namespace Cmd

#endif
