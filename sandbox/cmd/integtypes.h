// One side of an integrate request as the broker classifies it: the kind of
// stream, its depot name and its stream name (the first two components of
// its path; in a remote depot the second names a depot of the central
// server). A plain value; copy freely.

#ifndef QX_SANDBOX_CMD_INTEGTYPES_H
#define QX_SANDBOX_CMD_INTEGTYPES_H

#include <string>

namespace Cmd {

enum StreamType {
  ST_UNKNOWN = 0,
  ST_CENTRAL = 1,
  ST_MIRROR = 2,
  ST_LOCAL = 3,
  ST_NONEXIST = 4,
  ST_EMPTY = 5
};

struct StreamTypeInfo {
  StreamType type = ST_UNKNOWN;
  std::string depot;
  std::string stream;

  // "" unless both names are set.
  std::string StreamPath() const {
    return depot.empty() || stream.empty() ? std::string() : "//" + depot + "/" + stream;
  }
  bool operator==(const StreamTypeInfo& o) const {
    return type == o.type && depot == o.depot && stream == o.stream;
  }
  bool operator!=(const StreamTypeInfo& o) const { return !(*this == o); }
};

}  // namespace Cmd

#endif
