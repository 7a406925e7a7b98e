// The short runs of the server program that the launcher waits for: an
// argument vector run directly (no shell), empty input, standard output and
// error read together. Exit status and run errors are not looked at here:
// callers read what the program printed. One thread.

#ifndef QX_SANDBOX_LAUNCH_RUNPROGRAM_H
#define QX_SANDBOX_LAUNCH_RUNPROGRAM_H

#include <string>
#include <vector>

class RunArgv;

namespace Launch {

void FillRunArgv(RunArgv& run, const std::vector<std::string>& argv);
std::string RunAndRead(const std::vector<std::string>& argv);

}  // namespace Launch

#endif
