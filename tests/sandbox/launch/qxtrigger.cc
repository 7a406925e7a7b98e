// A stand-in for the broker program's trigger mode in tests, until the
// program has its command line: "qxtrigger trigger [-c client] [-u user]
// [-l file] [-P port] [-r root] type [words]". Prints what the trigger mode
// prints and exits with its status; a thrown failure prints its text and
// exits 1.

#include <iostream>
#include <string>

#include "sandbox/err.h"
#include "sandbox/launch/launchargs.h"
#include "sandbox/launch/triggers.h"
#include "sandbox/print.h"

int main(int argc, char** argv) {
  Launch::LaunchArgs a;
  a.argv.assign(argv, argv + argc);
  int i = 1;
  if (i < argc && std::string(argv[i]) == "trigger") ++i;
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] && !argv[i][2]; i += 2) {
    std::string value = argv[i + 1];
    switch (argv[i][1]) {
      case 'c': a.centralClient = value; break;
      case 'u': a.centralUser = value; break;
      case 'l': a.listPath = value; break;
      case 'P': a.centralPort = value; break;
      case 'r': a.rootPath = value; break;
      default:
        std::cout << "qxtrigger: unknown option " << argv[i] << std::endl;
        return 2;
    }
  }
  if (i < argc) a.type = argv[i++];
  for (; i < argc; ++i) a.remainder.push_back(argv[i]);
  try {
    int status = Launch::RunTrigger(a, nullptr, std::cout);
    std::cout.flush();
    return status;
  } catch (const PError& e) {
    std::cout << API::Util::ErrorText(*e) << std::endl;
  } catch (...) {
    std::cout << "qxtrigger: failed" << std::endl;
  }
  return 1;
}
