// Cmd::Remote and Cmd::Remotes: the broker's "remote" and "remotes"
// commands. "remote -p port [-u user] [-B depot]" checks a central server
// and gives the sandbox a remote depot pointing at it, hidden from the
// sandbox's human user; "remote -d -B depot" deletes an unused one;
// "remote -d -a -y" deletes the central clients the broker made for the
// mirror streams. "remotes" lists each remote depot of the broker with the
// mirror branches that use it. One run, one thread.

#ifndef QX_SANDBOX_CMD_REMOTE_H
#define QX_SANDBOX_CMD_REMOTE_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"

namespace Cmd {

struct RemoteArgs {
  std::string B;
  bool d = false;
  std::string p;
  bool purge = false;
  std::string u;
};

struct RemoteTarget {
  std::string remoteDepotName;
  std::string centralUser;
  std::string centralQXPort;
  // The depot is there without its central user (an older broker's remote
  // cut short): only the user and the hiding line are written.
  bool finishing = false;
};

// Whether a branch spec maps files out of the depot; lines that only
// bring files into the sandbox's import depot do not count.
class ViewIncludesDepotX {
 public:
  explicit ViewIncludesDepotX(const std::string& depot) : depot(depot) {}
  bool operator()(const API::PDict& branch) const;

 private:
  std::string depot;
};

class Remote : public Base {
 public:
  // The entry of "user-remote".
  static void Handle(Sand::Broker& broker);

  explicit Remote(Sand::Broker* broker);

  // Throws on bad use.
  static RemoteArgs ParseArgs(const std::vector<std::string>& args);
  RemoteTarget PreflightCheck();
  // The create form again for a remote depot there: to its address, for
  // the sandbox's own central server answering with a new server id (taken,
  // nothing made); to another address, the depot moved there once the
  // server there is its central server (another is refused). False when
  // neither applies: the create form goes on (and finds the depot).
  bool FollowsCentral();
  void CreateDepot(const RemoteTarget& target);
  void DeleteDepot(const std::string& depot);
  void PurgeCentralClients();

 private:
  RemoteArgs options;
};

class Remotes : public Base {
 public:
  // The entry of "user-remotes".
  static void Handle(Sand::Broker& broker);

  explicit Remotes(Sand::Broker* broker);

  VDict Collect();
  void AddServiceUser(const API::PDict& depot);
  void Output(const VDict& rows);
};

}  // namespace Cmd

#endif
