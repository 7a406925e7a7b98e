// The QXJsApi object's view-mapping functions: each builds its mappings
// afresh from the lines a page gives and asks one question.

#include "desktop/applets/strongbox.h"
#include "desktop/op/context.h"
#include "desktop/op/map.h"
#include "support/mapapi.h"

// The flag each map in these functions is built with, so that paths are read as the server's mode
// requires; false without a connection.
bool StrongBox::unicodePaths() const {
  const Op::Context* c = ownContext();
  return c && c->serverProtocol().isUnicode();
}

// The order of the arguments matters: the join is asked of map1's mapping, with map2's as its
// operand.
QStringList StrongBox::mapapiJoin(const QStringList& map1, const QStringList& map2) const {
  Op::Map first(unicodePaths());
  first.insert(map1);
  Op::Map second(unicodePaths());
  second.insert(map2);
  return first.join(second, Op::Map::IncludeExclusions);
}

// A path that does not translate gives a null string, whatever translate left in out.
QString StrongBox::mapapiTranslate(const QStringList& lr, const QString& path, bool reverse) const {
  Op::Map map(unicodePaths());
  map.insert(lr);
  QString out;
  if (!map.translate(path, out, reverse ? MapDirRightToLeft : MapDirLeftToRight)) return QString();
  return out;
}

// The lines are read back from the map, not copied from the input. Left and right sides are paired
// by index, and the shorter list bounds the loop.
QStringList StrongBox::mapapiDisambiguate(const QStringList& lines) const {
  Op::Map map(unicodePaths());
  map.insert(lines);
  const QStringList left = map.left();
  const QStringList right = map.right();
  QStringList out;
  for (int i = 0; i < left.size() && i < right.size(); ++i) out << left.at(i) + QLatin1Char(' ') + right.at(i);
  return out;
}

// Any nonzero answer counts as included.
bool StrongBox::mapapiIncludes(const QStringList& lr, const QString& path) const {
  Op::Map map(unicodePaths());
  map.insert(lr);
  return map.checkMappingDir(path) != 0;
}

QStringList StrongBox::mapapiLeft(const QStringList& map1) const {
  Op::Map map(unicodePaths());
  map.insert(map1);
  return map.left();
}

QStringList StrongBox::mapapiRight(const QStringList& map1) const {
  Op::Map map(unicodePaths());
  map.insert(map1);
  return map.right();
}
