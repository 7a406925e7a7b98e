// The broker program's command line: the table of modes with their option
// strings, the parse into a Launch::LaunchArgs (refusals thrown as PError),
// the start-up that applies it to the process (help, version, the local
// server check, debug levels and logs; it ends the process itself where
// the command line says so), the help texts and the trace form.

#ifndef QX_SANDBOX_APP_ARGS_H
#define QX_SANDBOX_APP_ARGS_H

#include <ostream>
#include <string>

#include "sandbox/launch/launchargs.h"

class Error;

namespace Launch {

// The version record and its date.
extern const char* const kVersionRecord;
extern const char* const kVersionDate;

// The defaults of every field, the list path included.
void SetDefaults(LaunchArgs& args);
// Sets the flag of a mode word; false for any other or an empty word.
bool SetModeFlag(const std::string& word, LaunchArgs& args);
// The pure parse; every refusal is thrown as PError.
LaunchArgs ParseArgv(int argc, char** argv);

// The banner -V prints.
std::string VersionText();

std::ostream& operator<<(std::ostream& out, const LaunchArgs& args);

}  // namespace Launch

// Parses and applies the command line; exits for help, version and every
// refusal. e is left as it is.
Launch::LaunchArgs ParseLaunchArgs(int argc, char** argv, Error* e);
void PrintLauncherHelp(const Launch::LaunchArgs& args);

#endif
