// An integrate request as the broker classifies it: per side the kind of
// stream, its depot name and its stream name (the first two components of
// its path; in a remote depot the second names a depot of the central
// server), and how the source stream relates to the target. Plain values;
// copy freely. The words come from process-wide tables filled at first use
// by one thread.

#ifndef QX_SANDBOX_CMD_INTEGTYPES_H
#define QX_SANDBOX_CMD_INTEGTYPES_H

#include <ostream>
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

enum FromToRelation {
  FTR_UNKNOWN = 0,
  FTR_PARENT_TO_CHILD = 1,
  FTR_CHILD_TO_PARENT = 2,
  FTR_SAME = 3,
  FTR_UNRELATED = 4
};

struct IntegDirection {
  StreamTypeInfo from;
  StreamTypeInfo to;
  FromToRelation relation = FTR_UNKNOWN;
};

// The value's word; a value outside the table gives its decimal number.
std::string StreamTypeToString(StreamType type);
std::string FromToRelationToString(FromToRelation relation);

// Padded columns: the type's word to 8, " d=" and the depot to 8, " s="
// and the stream to 20.
std::ostream& operator<<(std::ostream& out, const StreamTypeInfo& info);
// Three lines, "from=", "  to=" and " rel=", each ended by a newline.
std::ostream& operator<<(std::ostream& out, const IntegDirection& direction);

}  // namespace Cmd

#endif
