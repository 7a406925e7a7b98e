// The commands the broker looks at before it forwards them unchanged to the
// local server: change (a deleted change also ends its central twin),
// client (a switch of the client's stream is the broker's switch), list and
// sync (they keep and drop the upstream connection, which holds list's
// temporary label) and reconcile (refused in a mirror stream but for its
// preview). One run, one thread.

#ifndef QX_SANDBOX_CMD_FORWARDS_H
#define QX_SANDBOX_CMD_FORWARDS_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"

namespace Cmd {

struct ChangeArgs {
  bool del = false;
  std::vector<std::string> args;
};

struct ClientArgs {
  bool force = false;
  bool switchStream = false;
  std::string stream;
};

struct ReconcileArgs {
  bool preview = false;
  std::vector<std::string> args;
  std::vector<std::string> given;
};

// Each throws the option parser's message and the command's usage.
ChangeArgs ParseChangeArgs(const std::vector<std::string>& args);
ClientArgs ParseClientArgs(const std::vector<std::string>& args);
ReconcileArgs ParseReconcileArgs(const std::vector<std::string>& args);

class Change {
 public:
  // The entry of "user-change" and "user-changelist".
  static void Handle(Sand::Broker& broker);
};

class Client {
 public:
  static void Handle(Sand::Broker& broker);
};

class List {
 public:
  static void Run(Sand::Broker& broker);
  static void Handle(Sand::Broker& broker) { Run(broker); }
};

class Sync {
 public:
  static void Run(Sand::Broker& broker);
  static void Handle(Sand::Broker& broker) { Run(broker); }
};

class Reconcile : public Base {
 public:
  static void Handle(Sand::Broker& broker);
  Reconcile(Sand::Broker* broker, const std::vector<std::string>& args, bool nested);
  void Run();

 private:
  std::vector<std::string> given;
  ReconcileArgs options;
  bool nested;
};

}  // namespace Cmd

#endif
