#include "sandbox/cmd/shelvesweep.h"

namespace Cmd {
namespace Shelve {

void PostPullSweep(Base&, const std::string&, bool) {}

}  // namespace Shelve
}  // namespace Cmd
