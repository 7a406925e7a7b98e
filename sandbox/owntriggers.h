// The names of the triggers the broker writes into its local server's
// table, in the table's order: the one list the table is written from and
// by which a failure of one of them is known for the broker's own (a
// user's trigger of any other name, however alike, is hers).

#ifndef QX_SANDBOX_OWNTRIGGERS_H
#define QX_SANDBOX_OWNTRIGGERS_H

#include <string>
#include <vector>

namespace Sand {

const std::vector<std::string>& OwnTriggerNames();
bool IsOwnTriggerName(const std::string& name);

}  // namespace Sand

#endif
