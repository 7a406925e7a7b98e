#include "sandbox/cmd/shelvesweep.h"

namespace Cmd {
namespace Shelve {

void PostPullSweep(Base&, const std::string&, bool) {}

void DeleteCorrespondingCentral(Base&, const std::string&, const std::string&) {}

}  // namespace Shelve
}  // namespace Cmd
