// Cut points: a seam through which a test cuts a broker command short at
// one of its own steps. Every request the broker sends to a server (a
// connection's command, a client command forwarded to the local server)
// passes AtCutPoint before it leaves and once its reply is in. Only a
// program that sets a hook (the test build's broker) can stop there or
// have the reply taken as lost; without one nothing happens. One hook per
// process, set before any request; its calls come from the process's one
// command thread.

#ifndef QX_SANDBOX_CUTPOINT_H
#define QX_SANDBOX_CUTPOINT_H

#include <functional>
#include <string>

namespace Sand {

enum class CutPhase { Before, After };

// The connection's name ("cent" for a central server, "sand_p", "sand_u"
// for the local one, "fwd" for a forwarded command) and the command word;
// true (After only) when the reply is to be taken as lost.
using CutHook = std::function<bool(CutPhase phase, const std::string& conn, const std::string& command)>;

void SetCutHook(CutHook hook);
bool AtCutPoint(CutPhase phase, const std::string& conn, const std::string& command);
// This process's requests pass no cut point (those of the processes it
// forks later still do): the scheduler's and the accepting broker's, whose
// timing no command's steps decide.
void ExemptFromCutPoints();

}  // namespace Sand

#endif
