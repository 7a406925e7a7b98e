// Cmd::Shelve::PostPullSweep: what a pull does with the shelves of a mirror
// stream once central revisions were copied into it; DeleteCorresponding-
// Central: the end of the central twin of a deleted local change. Until the
// broker's shelving commands exist no change has a twin: both leave every
// shelf as it is. One command, one thread.

#ifndef QX_SANDBOX_CMD_SHELVESWEEP_H
#define QX_SANDBOX_CMD_SHELVESWEEP_H

#include <string>

namespace Cmd {

class Base;

namespace Shelve {

void PostPullSweep(Base& base, const std::string& stream, bool canReportInfo);
// The shelved change centralChange of the mirror stream's central server.
void DeleteCorrespondingCentral(Base& base, const std::string& centralChange,
                                const std::string& mirrorStream);

}  // namespace Shelve
}  // namespace Cmd

#endif
