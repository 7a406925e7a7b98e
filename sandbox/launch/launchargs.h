// Launch::LaunchArgs: what the broker's command line gave the launcher, as
// plain values copied by value. The launcher's operations read only these
// fields; the command-line parser (sandbox/app) fills them. No shared state.

#ifndef QX_SANDBOX_LAUNCH_LAUNCHARGS_H
#define QX_SANDBOX_LAUNCH_LAUNCHARGS_H

#include <string>
#include <vector>

namespace Launch {

struct LaunchArgs {
  std::vector<std::string> argv;  // the broker's own arguments, argument zero first
  std::string brokerPort = "1666";  // -p
  bool portGiven = false;         // -p was on the command line
  std::string rootPath;           // -r: the sandbox root
  std::string rawPath;            // -r exactly as typed, never joined
  bool rootGiven = false;         // -r was on the command line, even empty
  std::string qxdPath;            // -D: the local server program
  std::vector<std::string> vDebugMode;  // -v, one entry per occurrence
  std::string debugLogPath;       // -L
  std::string listPath;           // -l: the sandbox list, or a trigger's change or form file
  std::string centralPort;        // -P
  std::string centralUser;        // -u
  std::string centralClient;      // -c
  std::string localStreamDPath;   // -w
  std::string qxcharset;          // -C
  std::string qxcmdcharset;       // -Q
  std::string clientRoot;         // -R
  std::string caseSens;           // -I
  std::string daemon = "1";       // -d; "0" with -f
  std::string type;               // the first word after the options
  std::vector<std::string> remainder;  // the words after the type

  bool e = false, i = false, q = false, f = false, b = false, a = false, h = false, V = false;
  bool y = false;
  // start -n: what a start would say of the root, nothing started or written.
  bool n = false;
  bool init = false, start = false, stop = false, list = false, del = false, trigger = false,
       test = false;
};

}  // namespace Launch

#endif
