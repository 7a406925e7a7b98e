// The broker program's entry: the chosen mode's work, and after init or the
// start of one sandbox the accept loop, one Sand::Broker per connection,
// served by a child process (inline in single mode).

#ifndef QX_SANDBOX_APP_BROKERMAIN_H
#define QX_SANDBOX_APP_BROKERMAIN_H

#include <functional>

class Error;

namespace Sand {

// The exit status of the whole program.
int BrokerMain(int argc, char** argv);

// For tests of the loop: when set, asked before each accept; a true answer
// makes that accept fail as a broken one would.
void SetAcceptFailureHook(std::function<bool()> hook);

}  // namespace Sand

#endif
