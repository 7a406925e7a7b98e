// Launch::LaunchArgs: what the broker's command line gave the launcher, as
// plain values copied by value. The launcher's operations read only these
// fields; the command-line parser fills them. No shared state.

#ifndef QX_SANDBOX_LAUNCH_LAUNCHARGS_H
#define QX_SANDBOX_LAUNCH_LAUNCHARGS_H

#include <string>
#include <vector>

namespace Launch {

struct LaunchArgs {
  std::vector<std::string> argv;  // the broker's own arguments, argument zero first
  std::string rootPath;           // -r: the sandbox root
  std::string qxdPath;            // -D: the local server program
  std::string listPath;           // -l: the sandbox list, or a trigger's change or form file
  std::string centralPort;        // -P
  std::string centralUser;        // -u
  std::string centralClient;      // -c
  std::string type;               // the first word after the options
  std::vector<std::string> remainder;  // the words after the type
};

}  // namespace Launch

#endif
