#include "desktop/op/map.h"

#include <memory>

#include <QDir>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/op/clientview.h"
#include "desktop/op/context.h"
#include "desktop/op/formhandler.h"

namespace Op {

namespace {

QString Quoted(const QString& s) {
  return s.contains(QLatin1Char(' ')) ? QLatin1Char('"') + s + QLatin1Char('"') : s;
}

QString Sign(MapType t) {
  return t == MapTypeExclude ? QStringLiteral("-") : t == MapTypeOverlay ? QStringLiteral("+") : QString("");
}

bool UnicodeOf(Context* context) { return context->serverProtocol().isUnicode(); }

}  // namespace

Map::Map(bool unicode) : unicode(unicode), table(new MapApi) {}

Map::~Map() { delete table; }

QByteArray Map::toBytes(const QString& s) const { return unicode ? s.toUtf8() : s.toLocal8Bit(); }

QString Map::fromBytes(const StrPtr* s) const {
  return unicode ? QString::fromUtf8(s->Text(), s->Length())
                 : QString::fromLocal8Bit(s->Text(), s->Length());
}

void Map::clear() { table->Clear(); }

bool Map::hasOverlays() const {
  for (int i = 0; i < table->Count(); ++i)
    if (table->GetType(i) == MapTypeOverlay) return true;
  return false;
}

void Map::insert(const QString& line) {
  MapType t = MapTypeInclude;
  QString text = line;
  if (text.startsWith(QLatin1Char('-'))) t = MapTypeExclude;
  if (text.startsWith(QLatin1Char('+'))) t = MapTypeOverlay;
  if (t != MapTypeInclude) text.remove(0, 1);
  const QByteArray b = toBytes(text);
  table->Insert(StrRef(b.constData(), b.size()), t);
}

void Map::insert(const QStringList& viewLines) {
  for (const QString& line : viewLines) {
    const QStringList words = FormHandler::SplitWords(line);
    if (words.size() < 2) continue;
    QString l = words[0];
    MapType t = MapTypeInclude;
    if (l.startsWith(QLatin1Char('-'))) t = MapTypeExclude;
    else if (l.startsWith(QLatin1Char('+'))) t = MapTypeOverlay;
    if (t != MapTypeInclude) l.remove(0, 1);
    const QByteArray lb = toBytes(l);
    const QByteArray rb = toBytes(words[1]);
    table->Insert(StrRef(lb.constData(), lb.size()), StrRef(rb.constData(), rb.size()), t);
  }
}

bool Map::translate(QString from, QString& to, MapDir dir) const {
  const QByteArray b = toBytes(from);
  StrBuf out;
  const bool mapped = table->Translate(StrRef(b.constData(), b.size()), out, dir);
  to = mapped ? fromBytes(&out) : QString("");
  return mapped;
}

QStringList Map::left(MapApi* other) const {
  QStringList out;
  for (int i = 0; i < other->Count(); ++i)
    out.append(Sign(other->GetType(i)) + Quoted(fromBytes(other->GetLeft(i))));
  return out;
}

QStringList Map::right(MapApi* other) const {
  QStringList out;
  for (int i = 0; i < other->Count(); ++i) out.append(Quoted(fromBytes(other->GetRight(i))));
  return out;
}

QStringList Map::joined(const Map& other, Exclusions ex, bool* overlays, bool leftOnly) const {
  MapApi* j = MapApi::Join(table, other.table);
  if (overlays) *overlays = false;
  QStringList out;
  for (int i = 0; i < j->Count(); ++i) {
    const MapType t = j->GetType(i);
    if (ex == SkipExclusions && t == MapTypeExclude) continue;
    QString line;
    if (leftOnly) {
      line = fromBytes(j->GetLeft(i));
    } else {
      line = Quoted(Sign(t) + fromBytes(j->GetLeft(i))) + QLatin1Char(' ') +
             Quoted(fromBytes(j->GetRight(i)));
    }
    if (t == MapTypeOverlay) {
      out.prepend(line);
      if (overlays) *overlays = true;
    } else {
      out.append(line);
    }
  }
  delete j;
  return out;
}

QStringList Map::join(const Map& other, Exclusions ex, bool* overlays) const {
  return joined(other, ex, overlays, false);
}

QStringList Map::leftJoin(const Map& other, Exclusions ex, bool* overlays) const {
  return joined(other, ex, overlays, true);
}

int Map::checkMappingDir(const QString& path) const {
  Map one(unicode);
  const QByteArray b = toBytes(path);
  one.table->Insert(StrRef(b.constData(), b.size()), MapTypeInclude);
  int out = 0;
  if (!join(one, IncludeExclusions).isEmpty()) out |= 2;
  if (!one.join(*this, IncludeExclusions).isEmpty()) out |= 1;
  return out;
}

namespace {

// Building the table costs far more than one lookup: each thread keeps the
// last view it mapped through, rebuilt when the lines or the mode change.
const Map& ViewMap(const QStringList& lines, bool unicode) {
  struct Cached {
    QStringList lines;
    bool unicode = false;
    std::unique_ptr<Map> map;
  };
  thread_local Cached cached;
  if (!cached.map || cached.unicode != unicode || cached.lines != lines) {
    cached.map.reset(new Map(unicode));
    cached.map->insert(lines);
    cached.lines = lines;
    cached.unicode = unicode;
  }
  return *cached.map;
}

}  // namespace

QString Map::MapFileDepotToClient(const QString& depotPath, const ClientView& view, bool unicode) {
  const Map& m = ViewMap(view.view(), unicode);
  QString out;
  if (!m.translate(Core::EscapedPath::UnescapedToQXEscaped(depotPath), out, MapDirLeftToRight))
    return QString();
  return Core::EscapedPath::QXEscapedToUnescaped(out);
}

QString Map::MapFileDepotToLocal(const QString& depotPath, const ClientView& view, bool unicode) {
  return view.convertClientToLocalPath(MapFileDepotToClient(depotPath, view, unicode));
}

QStringList Map::MapFileClientToDepot(const QString& clientPath, const ClientView& view,
                                      bool unicode) {
  Map m(unicode);
  m.insert(view.view());
  Map one(unicode);
  one.insert(clientPath);
  QStringList out;
  for (const QString& l : m.leftJoin(one, SkipExclusions))
    out.append(Core::EscapedPath::QXEscapedToUnescaped(l));
  return out;
}

QStringList Map::MapFileLocalToDepot(const QString& localPath, const ClientView& view,
                                     bool unicode) {
  // The view lines are server-escaped, so the path is too.
  const QString client =
      view.convertLocalToClientPath(Core::EscapedPath::UnescapedToQXEscaped(localPath));
  return MapFileClientToDepot(client, view, unicode);
}

QString Map::MapDirectoryDepotToClient(const QString& dir, const ClientView& view, bool unicode) {
  QString d = dir;
  if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
  const QString out = MapFileDepotToClient(d + Core::Wildcard::Recurse(), view, unicode);
  return out.isEmpty() ? QString("") : out.left(out.size() - 4);
}

QString Map::MapDirectoryDepotToLocal(const QString& dir, const ClientView& view, bool unicode) {
  QString d = dir;
  if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
  const QString out = MapFileDepotToLocal(d + Core::Wildcard::Recurse(), view, unicode);
  return out.isEmpty() ? QString("") : out.left(out.size() - 4);
}

namespace {

QStringList Parents(const QStringList& paths) {
  QStringList out;
  for (const QString& p : paths) out.append(p.left(p.lastIndexOf(QLatin1Char('/'))));
  return out;
}

QString StarUnder(const QString& dir) {
  QString d = dir;
  if (!d.endsWith(QDir::separator())) d += QDir::separator();
  return d + Core::Wildcard::Star();
}

}  // namespace

QStringList Map::MapDirectoryClientToDepot(const QString& dir, const ClientView& view,
                                           bool unicode) {
  return Parents(MapFileClientToDepot(StarUnder(dir), view, unicode));
}

QStringList Map::MapDirectoryLocalToDepot(const QString& dir, const ClientView& view,
                                          bool unicode) {
  // The "*" is a wildcard here, not a name: escape the folder alone.
  const QString client = view.convertLocalToClientPath(
      StarUnder(Core::EscapedPath::UnescapedToQXEscaped(dir)));
  return Parents(MapFileClientToDepot(client, view, unicode));
}

bool Map::IsMapped(const QString& path, const ClientView& view, bool unicode) {
  if (!Core::Path::IsLocalPath(path)) {
    Map m(unicode);
    m.insert(view.view());
    return m.checkMappingDir(path) != 0;
  }
  if (path.contains(Core::Wildcard::Recurse())) return true;
  return !MapFileLocalToDepot(path, view, unicode).isEmpty();
}

QString Map::MapFileDepotToClient(const QString& p, Context* c) {
  return MapFileDepotToClient(p, c->clientView(), UnicodeOf(c));
}
QString Map::MapFileDepotToLocal(const QString& p, Context* c) {
  return MapFileDepotToLocal(p, c->clientView(), UnicodeOf(c));
}
QStringList Map::MapFileClientToDepot(const QString& p, Context* c) {
  return MapFileClientToDepot(p, c->clientView(), UnicodeOf(c));
}
QStringList Map::MapFileLocalToDepot(const QString& p, Context* c) {
  return MapFileLocalToDepot(p, c->clientView(), UnicodeOf(c));
}
QString Map::MapDirectoryDepotToClient(const QString& p, Context* c) {
  return MapDirectoryDepotToClient(p, c->clientView(), UnicodeOf(c));
}
QString Map::MapDirectoryDepotToLocal(const QString& p, Context* c) {
  return MapDirectoryDepotToLocal(p, c->clientView(), UnicodeOf(c));
}
QStringList Map::MapDirectoryClientToDepot(const QString& p, Context* c) {
  return MapDirectoryClientToDepot(p, c->clientView(), UnicodeOf(c));
}
QStringList Map::MapDirectoryLocalToDepot(const QString& p, Context* c) {
  return MapDirectoryLocalToDepot(p, c->clientView(), UnicodeOf(c));
}
bool Map::IsMapped(const QString& p, Context* c) { return IsMapped(p, c->clientView(), UnicodeOf(c)); }

QString MapUtil::EnsureDepotSlashes(const QString& depot) {
  QString d = depot;
  if (!d.startsWith(QLatin1String("//"))) d.prepend(QLatin1String("//"));
  if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
  return d;
}

bool MapUtil::LineContainsDepot(const QString& line, const QString& depot, Qt::CaseSensitivity cs) {
  const QString d = EnsureDepotSlashes(depot);
  auto near = [&line](QChar c) {
    return (line.size() > 0 && line[0] == c) || (line.size() > 1 && line[1] == c);
  };
  const int skip = int(near(QLatin1Char('"'))) + int(near(QLatin1Char('+'))) + int(near(QLatin1Char('-')));
  return line.indexOf(d, 0, cs) == skip;
}

int MapUtil::ToMapLineType(const QString& line) {
  const QString t = line.trimmed();
  if (t.size() < 2) return 0;
  if (t[0] == QLatin1Char('+') || t[1] == QLatin1Char('+')) return 1;
  if (t[0] == QLatin1Char('-') || t[1] == QLatin1Char('-')) return 2;
  return 0;
}

}  // namespace Op
