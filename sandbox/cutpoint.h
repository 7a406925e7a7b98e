// Cut points: a seam through which a test cuts a broker command short at
// one of its own steps. Every request the broker sends to a server (a
// connection's command, a client command forwarded to the local server)
// passes AtCutPoint before it leaves and once its reply is in, and every
// connection to a server passes it (Connect) just before it is made; every file
// of the user's workspace the broker's own client changes for a request
// (a transfer put in place, a file removed or moved, a resolve's result),
// and every one the broker removes itself, passes AtFileCutPoint just
// before and just after. Only a program that sets a hook (the test build's
// broker) can stop there or have a reply taken as lost; without one
// nothing happens. One hook per process, set before any request; its calls
// come from the process's one command thread.

#ifndef QX_SANDBOX_CUTPOINT_H
#define QX_SANDBOX_CUTPOINT_H

#include <functional>
#include <string>

namespace Sand {

// Connect: a connection to the server is about to be made, before its
// first request (the command that request is, when known, else "").
enum class CutPhase { Before, After, FileBefore, FileAfter, Connect };

// The connection's name ("cent" for a central server, "sand_p", "sand_u"
// for the local one, "fwd" for a forwarded command) and the command word;
// for a file phase those of the process's last request, with the file's
// path; true (After only) when the reply is to be taken as lost.
using CutHook = std::function<bool(CutPhase phase, const std::string& conn, const std::string& command,
                                   const std::string& file)>;

void SetCutHook(CutHook hook);
bool AtCutPoint(CutPhase phase, const std::string& conn, const std::string& command);
// done: the file's change has been made (or failed).
void AtFileCutPoint(bool done, const char* path);
// This process's requests pass no cut point (those of the processes it
// forks later still do): the scheduler's and the accepting broker's, whose
// timing no command's steps decide.
void ExemptFromCutPoints();

}  // namespace Sand

#endif
