// Cmd::Shelve::PostPullSweep: what a pull does with the shelves of a mirror
// stream once central revisions were copied into it. Until the broker's
// shelving commands exist it leaves every shelf as it is. One command, one
// thread.

#ifndef QX_SANDBOX_CMD_SHELVESWEEP_H
#define QX_SANDBOX_CMD_SHELVESWEEP_H

#include <string>

namespace Cmd {

class Base;

namespace Shelve {

void PostPullSweep(Base& base, const std::string& stream, bool canReportInfo);

}  // namespace Shelve
}  // namespace Cmd

#endif
