// Runs the user's editor, diff, merge and pager programs without a shell:
// the user's command text is split into words (single or double quotes keep
// a word together), every other argument stays one word whatever it holds.
// Blocks until the programs end; nothing is shared between calls.

#ifndef QX_CLIENT_CLIENTRUN_H
#define QX_CLIENT_CLIENTRUN_H

class Error;
class StrArray;

// The words of a command text; quotes are removed.
void ClientSplitCommand(const char* command, StrArray* words);

// command with the non-null of the nargs args; with a pager, the command's
// standard output is piped into the pager (also split into words). Only a
// failure to start sets e; the programs' exit status is not looked at.
void ClientRunCommand(const char* command, const char* const* args, int nargs,
                      const char* pager, Error* e);

#endif
