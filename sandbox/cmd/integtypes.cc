/*
 * Gives stream kinds and relations their words and prints a classified request. Each enum has a
 * table of its own, looked up through WordOf; printing a direction prints both sides with the
 * side's operator, then the relation's word.
 */
#include "sandbox/cmd/integtypes.h"

#include <iomanip>

#include "sandbox/stringtable.h"

namespace Cmd {

namespace {

class StreamTypeTable : public API::StringTableT<StreamType> {
 public:
  void init() override {
    Put(ST_UNKNOWN, "unknown");
    Put(ST_CENTRAL, "central");
    Put(ST_MIRROR, "mirror");
    Put(ST_LOCAL, "local");
    Put(ST_NONEXIST, "nonExist");
    Put(ST_EMPTY, "empty");
  }
};

class RelationTable : public API::StringTableT<FromToRelation> {
 public:
  void init() override {
    Put(FTR_UNKNOWN, "unknown");
    Put(FTR_PARENT_TO_CHILD, "parentToChild");
    Put(FTR_CHILD_TO_PARENT, "childToParent");
    Put(FTR_SAME, "same");
    Put(FTR_UNRELATED, "unrelated");
  }
};

std::string WordOf(API::StringTable& table, int value) {
  std::string word;
  return table.Find(value, word) ? word : std::to_string(value);
}

// Left-aligned columns without leaving the stream's flags changed.
void Column(std::ostream& out, const std::string& text, int width) {
  // setw lasts for one insertion, but std::left stays set, so only the flags need restoring.
  const std::ios::fmtflags saved = out.flags();
  out << std::left << std::setw(width) << text;
  out.flags(saved);
}

}  // namespace

std::string StreamTypeToString(StreamType type) {
  static StreamTypeTable table;
  return WordOf(table, type);
}

std::string FromToRelationToString(FromToRelation relation) {
  static RelationTable table;
  return WordOf(table, relation);
}

std::ostream& operator<<(std::ostream& out, const StreamTypeInfo& info) {
  // Text is padded, not cut: "nonExist" fills its 8 columns exactly, and a longer depot name
  // pushes the rest right.
  Column(out, StreamTypeToString(info.type), 8);
  out << " d=";
  Column(out, info.depot, 8);
  out << " s=";
  Column(out, info.stream, 20);
  return out;
}

std::ostream& operator<<(std::ostream& out, const IntegDirection& direction) {
  // The labels are five characters each so the values line up; a side ends without a newline, so
  // it is added here.
  return out << "from=" << direction.from << "\n"
             << "  to=" << direction.to << "\n"
             << " rel=" << FromToRelationToString(direction.relation) << "\n";
}

}  // namespace Cmd
