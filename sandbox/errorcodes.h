// Names of the fields of a message code, for the error texts a person reads:
// one process-wide table per field (severity, generic, subsystem), filled
// before main and only read afterwards, so any thread may look names up.

#ifndef QX_SANDBOX_ERRORCODES_H
#define QX_SANDBOX_ERRORCODES_H

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/errorid.h"

// The part of the system a message code belongs to; the library's own
// messages give theirs as plain numbers.
enum ErrorSubsystem {
  ES_OS = 0,
  ES_SUPP = 1,
  ES_LBR = 2,
  ES_RPC = 3,
  ES_DB = 4,
  ES_DBSUPP = 5,
  ES_DM = 6,
  ES_SERVER = 7,
  ES_CLIENT = 8,
  ES_INFO = 9,
  ES_HELP = 10,
  ES_SPEC = 11,
  ES_FTPD = 12,
  ES_BROKER = 13,
  ES_QXQT = 14
};

namespace API {

template <class Enum>
class Stringifier {
 public:
  Stringifier(std::initializer_list<std::pair<Enum, const char*>> rows) : names(11) {
    for (const auto& row : rows) put(row.first, row.second);
  }

  // Replaces any earlier name of the value.
  void put(Enum value, const char* name) { names[static_cast<int>(value)] = name; }

  // Null when the value has no name.
  const std::string* Name(int value) const {
    auto it = names.find(value);
    return it == names.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<int, std::string> names;
};

extern const Stringifier<ErrorSeverity> SeverityNames;
extern const Stringifier<ErrorGeneric> GenericNames;
extern const Stringifier<ErrorSubsystem> SubsystemNames;

// The code in decimal, then "(subsystem unique severity generic argc)", each
// field by its name where it has one: 822162653 (ES_BROKER 221 E_FAILED
// EV_USAGE 1).
std::string ErrorCodeText(int code);

}  // namespace API

#endif
