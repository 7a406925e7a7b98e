// Cmd::Switch: the broker's "switch" command. It moves the connected user's
// workspace to another stream of the sandbox, by full or short name and
// optionally at a change, and carries the work in progress across: files
// open on a local stream go into an auto-shelve change that comes back when
// the workspace returns to the same position; files open on a mirror are
// reverted. Without an argument it tells the stream the workspace is on.
// Other commands run it through Base::EnsureCurrentStream or
// SwitchForCommand; then nothing but warnings reaches the client. One run,
// one thread.

#ifndef QX_SANDBOX_CMD_SWITCH_H
#define QX_SANDBOX_CMD_SWITCH_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/worknote.h"

namespace Cmd {

struct SwitchArgs {
  bool force = false;
  std::vector<std::string> arguments;
};

class Switch : public Base {
 public:
  // The entry of "user-switch".
  static void Handle(Sand::Broker& broker);
  // A switch run by the calling command, sharing its connections and caches;
  // the change it shelved the open files into, 0 when it shelved none.
  static int SwitchForCommand(const Base& base, const std::vector<std::string>& args);
  // A switch of the base's workspace cut short, as its record tells: it
  // is finished, or its work put back where it was. The record's file is
  // at notePath ("": not marked before the put back).
  static void Settle(Base& base, const Sand::WorkFields& record, const std::string& notePath);
  // The record a note of an older broker's shape (from, to, shelf) tells.
  static Sand::WorkFields Upgrade(const std::vector<std::string>& lines);

  Switch(Sand::Broker* broker, const std::vector<std::string>& args, bool runByCommand);
  Switch(const Base& base, const std::vector<std::string>& args, bool runByCommand);
  ~Switch();

  void Run();
  // The local stream a name means: itself, else //DEPOT/name in the current
  // stream's depot, then in each local depot in turn; "" when none exists.
  std::string ResolveStreamName(const std::string& name);

 private:
  void Construct(const std::vector<std::string>& args, const char* from);
  // The move, the sync and the auto-unshelve at the new position.
  void MoveAndRestore(const std::string& resolved);
  void ReportCurrentStream();

  SwitchArgs options;
  std::string target;
  std::string targetChange;
  std::string currentStream;
  std::string currentChange;
  bool runByCommand;
  // The change this switch shelved the open files into; 0: none.
  int shelved = 0;
};

}  // namespace Cmd

#endif
