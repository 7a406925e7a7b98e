// What the library needs of the Mac desktop: a window-server check, running
// a command line in a new terminal window, and the executable inside an
// application bundle. This build has no Mac desktop: the check is false and
// a terminal window cannot be opened; bundles are read from their layout on
// disk. Plain functions with C linkage; safe from any thread.

#ifndef QX_SUPPORT_MACDESKTOP_H
#define QX_SUPPORT_MACDESKTOP_H

#include "support/strbuf.h"

extern "C" {

// True when a desktop session is reachable; never here.
bool WindowServicesAvailable();

// Runs the command line in a new terminal window; false when that cannot
// be done, which is always the case here.
bool RunCommandInNewTerminal(const char* command);

// For the path of an application bundle, the full path of its main
// executable, allocated with malloc (the caller frees it); null when the
// path is no bundle or names no executable that exists.
char* CreateFullPathToApplicationBundle(const char* path);
}

// The script that runs a command in the terminal application: in a new
// window when the application was already running, else in the window it
// opens at launch. The command enters as a string literal with every
// backslash and double quote escaped.
void TerminalScriptSource(const char* command, StrBuf& out);

#endif
