#include "sandbox/owntriggers.h"

#include <algorithm>

#include "sandbox/const.h"

namespace Sand {

const std::vector<std::string>& OwnTriggerNames() {
  // One for each line: change-content, change-commit, shelve-submit and
  // the client form's.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (int n = 0; n < 4; ++n) all.push_back(Const::Trigger::CommandPrefix + "0" + std::to_string(n));
    return all;
  }();
  return names;
}

bool IsOwnTriggerName(const std::string& name) {
  const std::vector<std::string>& names = OwnTriggerNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace Sand
