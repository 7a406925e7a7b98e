/*
 * Turns the view lines of a spec into a MapApi and reads a MapApi back as line records for
 * printing and listing. CreateMapApi splits each line into two words, takes a leading sign off the
 * left one as the map type and inserts the pair in view order; MapApiLines goes the other way.
 * Copies of a MapApiPtr share one MapApi, so an exclusion that AddExclusions puts in shows through
 * each of them.
 */
#include "sandbox/viewmap.h"

#include <algorithm>

#include "sandbox/const.h"
#include "sandbox/debuglog.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pathops.h"
#include "sandbox/strops.h"
#include "sandbox/textref.h"

namespace API {

MapApiLine MapApiLine::Parse(const std::string& viewLine) {
  std::vector<std::string> words = PathOps::ViewMapLineToLR(viewLine);
  if (words.size() != 2) return MapApiLine();
  MapApiLine line(MapTypeInclude, words[0], words[1]);
  // The sign is cut off only when something follows it: "-//depot/x/..." becomes an exclude line
  // with the left side "//depot/x/...".
  if (line.left.size() >= 2 && (line.left[0] == '+' || line.left[0] == '-')) {
    line.type = line.left[0] == '+' ? MapTypeOverlay : MapTypeExclude;
    line.left.erase(0, 1);
  }
  return line;
}

std::string MapApiLine::ToString() const {
  return PathOps::ViewLine(MapTypePrefix(type, false) + left, right);
}

bool operator==(const MapApiLine& a, const MapApiLine& b) {
  return a.type == b.type && a.left == b.left && a.right == b.right;
}

MapApiPtr CreateMapApi(const std::vector<std::string>& viewLines) {
  if (Log::IsDebug(2)) Log::Debug() << "CreateMapApi() v.sz=" << viewLines.size() << std::endl;
  if (viewLines.empty()) return MapApiPtr();
  // Held by the handle before the first insert, so that the throw below frees the half-built
  // mapping.
  MapApiPtr map(new MapApi);
  for (const std::string& viewLine : viewLines) {
    std::vector<std::string> words = PathOps::ViewMapLineToLR(viewLine);
    if (words.size() != 2) {
      if (Log::IsDebug(3))
        Log::Debug() << "API::CreateMapApi(): PathOps::ViewMapLineToLR()" << " line=\"" << viewLine
                     << "\" returned sz=" << words.size() << " " << StrOps::Join(", ", words)
                     << std::endl;
      // One bad line refuses the whole view, as a mapping without it could cover other files than
      // the view describes.
      Err::ThrowId(MsgBroker::BadClientView);
    }
    std::string left = words[0];
    MapType type = MapTypeInclude;
    if (!left.empty() && (left[0] == '+' || left[0] == '-')) {
      type = left[0] == '+' ? MapTypeOverlay : MapTypeExclude;
      left.erase(0, 1);
    }
    // Inserted in the view's order, which decides the line that wins where two overlap.
    map->Insert(RefOf(left), RefOf(words[1]), type);
  }
  return map;
}

MapApiPtr CreateMapApiFromView(const PDict& spec) {
  if (Log::IsDebug(2)) Log::Debug() << "CreateMapApiFromView()" << std::endl;
  return CreateMapApi(PDict::ListValuesStr(spec, Const::Field::View));
}

std::string MapTypePrefix(int type, bool pad) {
  switch (type) {
    case MapTypeInclude: return pad ? " " : "";
    case MapTypeExclude: return "-";
    case MapTypeOverlay: return "+";
    default: return "?";
  }
}

std::ostream& PrintMapApiLines(std::ostream& out, const std::vector<MapApiLine>& lines) {
  // The width is the longest left side in bytes, so the padding length below cannot wrap under
  // zero.
  size_t width = 1;
  for (const MapApiLine& line : lines) width = std::max(width, line.left.size());
  for (const MapApiLine& line : lines)
    out << MapTypePrefix(line.type, true) << line.left << std::string(width - line.left.size(), ' ')
        << ' ' << line.right << '\n';
  return out;
}

std::vector<std::string> LeftSidesOf(const std::vector<MapApiLine>& lines, bool withType) {
  std::vector<std::string> sides;
  for (const MapApiLine& line : lines)
    sides.push_back(withType ? MapTypePrefix(line.type, false) + line.left : line.left);
  return sides;
}

// Copies the text out, so the records stay valid when the mapping changes or goes away.
std::vector<MapApiLine> MapApiLines(MapApi& map) {
  std::vector<MapApiLine> lines;
  int count = map.Count();
  for (int i = 0; i < count; ++i)
    lines.emplace_back(map.GetType(i), TextOf(map.GetLeft(i)), TextOf(map.GetRight(i)));
  return lines;
}

std::ostream& PrintMapApi(std::ostream& out, MapApi& map) {
  return PrintMapApiLines(out, MapApiLines(map));
}

std::ostream& operator<<(std::ostream& out, const MapApiPtr& map) {
  if (!map) return out << Const::Msg::Null;
  return PrintMapApi(out, *map);
}

std::vector<std::string> MapApiLineTexts(const MapApiPtr& map) {
  std::vector<std::string> texts;
  for (const MapApiLine& line : MapApiLines(*map)) texts.push_back(line.ToString());
  return texts;
}

std::vector<MapApiLine> MapApiLinesUnder(const MapApiPtr& map, const std::string& path) {
  // Holds just path. Joined behind map, it keeps what map's right sides share with path; the
  // handle owns the joined mapping and frees it on return, after its lines are copied.
  MapApi under;
  under.Insert(RefOf(path), MapTypeInclude);
  MapApiPtr joined(MapApi::Join(map.get(), MapDirLeftToRight, &under, MapDirLeftToRight));
  return MapApiLines(*joined);
}

std::string MapTranslate(const MapApiPtr& map, const std::string& path) {
  StrBuf to;
  if (!map->Translate(RefOf(path), to, MapDirLeftToRight)) return std::string();
  return TextOf(to);
}

void AddExclusions(const MapApiPtr& map, const std::vector<PDict>& records,
                   const std::string& variable) {
  for (const PDict& record : records) {
    std::string value = record.Get(variable.c_str());
    StrBuf left;
    // Each value is translated by the mapping as the earlier records left it, their exclusions
    // included. A value that does not map adds no line.
    if (map->Translate(RefOf(value), left, MapDirRightToLeft)) map->Insert(left, RefOf(value), MapTypeExclude);
  }
}

}  // namespace API
