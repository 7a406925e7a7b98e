// View-map builders: view lines of specs ("View0", "View1", ...) turned into
// the support library's MapApi and back into line records and text, aligned
// printing, and three operations on a mapping (translate a path, restrict to
// a path, add exclusions). A MapApiPtr shares one mapping between copies,
// which all see its changes; one thread at a time per mapping.

#ifndef QX_SANDBOX_VIEWMAP_H
#define QX_SANDBOX_VIEWMAP_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sandbox/pdict.h"
#include "support/mapapi.h"

namespace API {

// A handle that shares one MapApi; null means no mapping.
class MapApiPtr {
 public:
  MapApiPtr() = default;
  explicit MapApiPtr(MapApi* map) : map(map) {}
  explicit operator bool() const { return static_cast<bool>(map); }
  MapApi* operator->() const { return map.get(); }
  MapApi& operator*() const { return *map; }
  MapApi* get() const { return map.get(); }

 private:
  std::shared_ptr<MapApi> map;
};

struct MapApiLine {
  MapApiLine() : type(MapTypeInclude) {}
  MapApiLine(int type, std::string left, std::string right)
      : type(type), left(std::move(left)), right(std::move(right)) {}

  // The line as a record; the default (empty sides) unless it is exactly
  // two words. A left word of "-" or "+" alone stays an include line.
  static MapApiLine Parse(const std::string& viewLine);
  // Type prefix and left side, then the right side, each quoted when it
  // holds a blank.
  std::string ToString() const;

  int type;  // MapType: 0 include, 1 exclude, 2 overlay
  std::string left;
  std::string right;
};

bool operator==(const MapApiLine& a, const MapApiLine& b);

// Null for no lines; throws a PError for a line that is not two words.
MapApiPtr CreateMapApi(const std::vector<std::string>& viewLines);
// From "View0", "View1", ... up to the first missing index.
MapApiPtr CreateMapApiFromView(const PDict& spec);

// "-", "+" or "?"; for an include line " " when padded, else "".
std::string MapTypePrefix(int type, bool pad);
// One line per record: type character, left side padded to the longest,
// a blank, the right side. Nothing is quoted.
std::ostream& PrintMapApiLines(std::ostream& out, const std::vector<MapApiLine>& lines);
std::vector<std::string> LeftSidesOf(const std::vector<MapApiLine>& lines, bool withType);
std::vector<MapApiLine> MapApiLines(MapApi& map);
std::ostream& PrintMapApi(std::ostream& out, MapApi& map);
// "NULL" for a null handle.
std::ostream& operator<<(std::ostream& out, const MapApiPtr& map);

// These need a mapping (a non-null handle).
std::vector<std::string> MapApiLineTexts(const MapApiPtr& map);
// The lines with their right sides cut to what lies within path.
std::vector<MapApiLine> MapApiLinesUnder(const MapApiPtr& map, const std::string& path);
// Left to right; "" when the mapping does not map the path.
std::string MapTranslate(const MapApiPtr& map, const std::string& path);
// For each record, its variable's value translated right to left; when it
// maps, an exclusion line (translation, value) is added to the mapping.
void AddExclusions(const MapApiPtr& map, const std::vector<PDict>& records,
                   const std::string& variable);

}  // namespace API

#endif
