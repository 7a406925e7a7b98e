// The sandbox root's files for one user's submits through one client: the
// lock that a submit through the broker holds, and the mark that the user's
// submit counter may hold a note, which the broker makes before it writes a
// note and takes away once the counter is deleted, so the commit trigger of
// a submit that left none need not ask the local server. Once the note is
// the sweep of a change that the local server may commit under its own
// number, the mark holds that number: the commit trigger of that change has
// nothing to renumber and asks nobody either. Each name carries
// the user and the client encoded, and ends in a hash where it would grow
// past a file system's name limit.

#ifndef QX_SANDBOX_SUBMITFILES_H
#define QX_SANDBOX_SUBMITFILES_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Sand {

// "<root>/qxsandbox.<kind>.<user>@<client><suffix>", the names encoded.
std::string WorkspaceFilePath(const std::string& root, const std::string& kind, const std::string& user,
                              const std::string& client, const char* suffix);
std::string SubmitLockPath(const std::string& root, const std::string& user, const std::string& client);
std::string SubmitNoteMarkPath(const std::string& root, const std::string& user, const std::string& client);
// The mark holds exactly this change number and a line end; false for a
// missing, empty or unreadable mark and for a link.
bool SubmitNoteMarkNames(const std::string& mark, const std::string& change);

// The sandbox's record of central changes that a refused copy could not
// take back (the central server was gone): one "mirror change" a line.
// Each update reads and rewrites it under its flock; an empty record
// leaves no file. False when the file cannot be made or locked.
std::string LeftCentralPath(const std::string& root);
using LeftCentral = std::vector<std::pair<std::string, std::string>>;
bool UpdateLeftCentral(const std::string& root, const std::function<void(LeftCentral&)>& update);
LeftCentral ReadLeftCentral(const std::string& root);

}  // namespace Sand

#endif
