// Cmd::Pull: the broker's "pull" command. It brings mirror streams up to
// date with their central streams: the mirror above the client's stream,
// the mirror above a named stream, or with -a the top of every stream tree
// of the sandbox, each once. A stream with files open is left alone. Run
// nested (by the scheduler or another command) it checks no open files,
// tells the client nothing but that a named child was replaced by its
// mirror, and is recorded under "sand_u". One run, one thread.

#ifndef QX_SANDBOX_CMD_PULL_H
#define QX_SANDBOX_CMD_PULL_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"

namespace Cmd {

struct PullArgs {
  std::vector<std::string> names;
  bool all = false;
};

// Throws the usage message for an unknown flag or more than one name.
PullArgs ParsePullArgs(const std::vector<std::string>& args);

class Pull : public Base {
 public:
  // The entry of "user-pull".
  static void Handle(Sand::Broker& broker);
  static void RunNested(Sand::Broker& broker, const std::vector<std::string>& args);
  // Shares the calling command's connections and caches.
  static void RunNested(const Base& base, const std::vector<std::string>& args);
  // The same for a change central holds that the sandbox must be brought
  // up to date with: what keeps a mirror from its central stream (central
  // gone, say) is thrown, not passed over.
  static void BringDown(const Base& base, const std::string& mirror);

  Pull(Sand::Broker* broker, const std::vector<std::string>& args, bool nested);
  Pull(const Base& base, const std::vector<std::string>& args, bool nested);

  void Run();
  void CheckNoOpenedFiles(const std::string& stream);
  void ReportPulled(const std::string& stream, const VDict& results);
  void ReportUnlessNested(const PError& error);

 private:
  void Construct(const std::vector<std::string>& args);
  std::vector<std::string> StreamsToPull();

  std::vector<std::string> names;
  bool all;
  bool nested;
  bool mustReach = false;
};

}  // namespace Cmd

#endif
