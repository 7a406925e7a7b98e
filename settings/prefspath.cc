/*
 * Turns "file:key" texts into Path values and checks them against a table of known settings files.
 * The factories split a text, fill in an argument and, for workspace texts, put the scope in front
 * of the file; FQ, WS and RP are short forms of them. Building a Path checks nothing. Assigning it
 * to a CheckedPath separates folder from file name and looks up the container, and a Path that
 * fails either step leaves an empty CheckedPath. The conversions to GlobalPrefsKey and PrefsKey
 * then work on the elements of the key.
 */
#include "settings/prefspath.h"

#include <QDebug>
#include <QRegularExpression>

#include "core/util/path.h"
#include "core/util/platform.h"

namespace Prefs {

// Optional hook, null until something sets it. When set, it alone names the file for "%:" texts,
// and it may rewrite the key as well, since it gets pointers to both.
WSKeyMaker sFnWSKeyMaker = nullptr;

namespace {

// Stands in for an argument until the text is split; the texts are ASCII,
// so it cannot occur in them.
const QString& ArgMark() {
  // Both code points lie above 0xFF, so a text read with fromLatin1 cannot produce them, whatever
  // its bytes.
  static const QString mark = QStringLiteral("\uE000arg\uE001");
  return mark;
}

// "file:key[:dropped]", the key without one trailing delimiter.
Path Split(const QString& text, const QString& arg = QString(), bool withArg = false) {
  QString file = text.section(QLatin1Char(':'), 0, 0);
  QString key = text.section(QLatin1Char(':'), 1, 1);
  if (withArg) {
    // The argument goes in only after the split, so a colon inside it cannot shift the boundary
    // between file and key.
    file.replace(ArgMark(), arg);
    key.replace(ArgMark(), arg);
  }
  return Path(file, Core::Path::StripTrailingDelimiter(key));
}

const char kWorkspaceKeyPrefix[] = "%:";

// Handles both workspace forms. arg may be null, and then a place marker in the text stays as it
// is.
Path FromWorkspace(const QString& scope, const char* text, const QString* arg) {
  const QString all = QString::fromLatin1(text);
  if (all.startsWith(QLatin1String(kWorkspaceKeyPrefix))) {
    QString key = all.mid(2);
    if (arg) key = key.arg(*arg);
    QString file;
    // The argument is already in the key when the hook sees it. Without a hook, scope
    // "1234Clients" gives "1234Clients/WorkspaceSettings.xml", and an empty scope falls back to
    // the application's file.
    if (sFnWSKeyMaker)
      sFnWSKeyMaker(scope, &key, &file);
    else if (!scope.isEmpty())
      file = scope + QStringLiteral("/WorkspaceSettings.xml");
    else
      file = QStringLiteral("ApplicationSettings.xml");
    return Path(file, key);
  }
  // "%/file:key": the first character stands for the scope's folder, put in
  // after the split.
  const Path split = Split(all.mid(1));
  // Only the key takes the argument. Scope "1234Clients", text "%/settings.xml:Views/%1" and
  // argument "a:b" give file "1234Clients/settings.xml" and key "Views/a:b".
  return Path(scope + split.filename(), arg ? split.key().arg(*arg) : split.key());
}

// Container names by file name, with the platform they were built for; -1 stands for not built
// yet.
struct ModuleTable {
  QHash<QString, QString> containers;
  int platform = -1;
};

// Keys starting with "%/" are files inside a workspace folder, the others are files outside one.
// The same name may appear in both groups with different containers, as filters and stream graph
// filters show.
const QHash<QString, QString>& Modules() {
  static ModuleTable table;
  // Rebuilt only when a test pretends to run on another platform.
  if (table.containers.isEmpty() || table.platform != Platform::ID()) {
    table.platform = Platform::ID();
    QHash<QString, QString>& t = table.containers;
    t.clear();
    t.insert(QStringLiteral("appsettings.xml"), QStringLiteral("Settings"));
    t.insert(QStringLiteral("applicationState.xml"), QStringLiteral("ApplicationStateSettings"));
    t.insert(QStringLiteral("filters.xml"), QStringLiteral("Filters"));
    t.insert(QStringLiteral("streamGraphFilter.xml"), QStringLiteral("StreamGraphFilters"));
    t.insert(QStringLiteral("settings.xml"), QStringLiteral("WorkspaceSettings"));
    t.insert(QStringLiteral("printformatting.xml"), QStringLiteral("PrintFormattingSettings"));
    t.insert(QStringLiteral("ApplicationSettings.xml"), QStringLiteral("ApplicationSettings"));
    t.insert(QStringLiteral("ConnectionSettings.xml"), QStringLiteral("ConnectionSettings"));
    t.insert(QStringLiteral("ApplicationShortcuts.xml"), QStringLiteral("ApplicationShortcuts"));
    t.insert(QStringLiteral("DoubleClickBehavior.xml"), QStringLiteral("DoubleClickBehavior"));
    if (table.platform == Platform::MacID) {
      // Replaces the "settings.xml" entry made above, because insert overwrites an existing key.
      // This line has to stay after the common entries.
      t.insert(QStringLiteral("settings.xml"), QStringLiteral("MergeSettings"));
      t.insert(QStringLiteral("windows.xml"), QStringLiteral("MergeWindowSettings"));
    } else {
      t.insert(QStringLiteral("../.qxqt/merge_settings.xml"), QStringLiteral("MergeSettings"));
      t.insert(QStringLiteral("../.qxqt/merge_windows.xml"), QStringLiteral("MergeWindowSettings"));
    }
    t.insert(QStringLiteral("%/applicationState.xml"), QStringLiteral("ApplicationStateSettings"));
    t.insert(QStringLiteral("%/filters.xml"), QStringLiteral("Filters"));
    t.insert(QStringLiteral("%/streamGraphFilter.xml"), QStringLiteral("WSStreamGraphFilters"));
    t.insert(QStringLiteral("%/settings.xml"), QStringLiteral("WorkspaceSettings"));
    t.insert(QStringLiteral("%/printformatting.xml"), QStringLiteral("PrintFormattingSettings"));
    t.insert(QStringLiteral("%/WorkspaceSettings.xml"), QStringLiteral("WorkspaceSettings"));
  }
  return table.containers;
}

// Empty elements are dropped, so doubled or leading delimiters do not shift the positions the
// conversions below rely on.
QStringList KeyElements(const QString& key) {
  QStringList elements = Core::Path::DepotPathToElementList(key);
  elements.removeAll(QString());
  return elements;
}

}  // namespace

Path Path::FromFullyQualifiedPath(const char* text) { return Split(QString::fromLatin1(text)); }

// The marker takes the place of "%1" first, and Split then swaps it for the argument in file and
// key alike.
Path Path::FromFullyQualifiedPathWithArg(const char* text, const QString& arg) {
  return Split(QString::fromLatin1(text).arg(ArgMark()), arg, true);
}

Path Path::FromWorkspaceScopeAndPath(const QString& scope, const char* text) {
  return FromWorkspace(scope, text, nullptr);
}

Path Path::FromWorkspaceScopeAndPathWithArg(const QString& scope, const char* text, const QString& arg) {
  return FromWorkspace(scope, text, &arg);
}

// The base's file is kept and one slash is always added, so relativeKey should not begin with one.
Path Path::FromRelative(const Path& base, const QString& relativeKey) {
  return Path(base.filename(), base.key() + QLatin1Char('/') + relativeKey);
}

bool operator==(const Path& a, const Path& b) { return a.filename() == b.filename() && a.key() == b.key(); }

uint qHash(const Path& path, uint seed) { return ::qHash(path.fullyQualifiedPath(), seed); }

Path FQ(const char* text) { return Path::FromFullyQualifiedPath(text); }
Path FQ(const char* text, const QString& arg) { return Path::FromFullyQualifiedPathWithArg(text, arg); }
Path WS(const QString& scope, const char* text) { return Path::FromWorkspaceScopeAndPath(scope, text); }
Path WS(const QString& scope, const char* text, const QString& arg) {
  return Path::FromWorkspaceScopeAndPathWithArg(scope, text, arg);
}
Path RP(const Path& base, const QString& relativeKey) { return Path::FromRelative(base, relativeKey); }
Path RP(const Path& base, const char* relativeKey) {
  return Path::FromRelative(base, QString::fromLatin1(relativeKey));
}

CheckedPath::CheckedPath(const Path& path) { *this = path; }

// Clears the object first, so a rejected path leaves nothing of the earlier value behind.
CheckedPath& CheckedPath::operator=(const Path& path) {
  *this = CheckedPath();
  // The folder is optional and needs exactly four digits. "1234Clients/settings.xml" splits into
  // folder and file, while "12345Clients/settings.xml" matches as one long file name and then
  // fails the lookup.
  static const QRegularExpression pattern(QStringLiteral("\\A(?:([0-9]{4}Clients)/)?(.+\\.xml)\\z"));
  const QRegularExpressionMatch match = pattern.match(path.filename());
  if (!match.hasMatch()) {
    qDebug() << "Bad Prefs::Path filename: " << path.filename();
    return *this;
  }
  const QString container = ContainerNameFor(match.captured(1), match.captured(2));
  if (container.isEmpty()) {
    qDebug() << "Undefined Prefs::Path filename: " << path.filename();
    return *this;
  }
  p = path;
  folder = match.captured(1);
  file = match.captured(2);
  this->container = container;
  return *this;
}

// Gives an empty string for an unknown file, which the assignment above takes as a rejection.
QString CheckedPath::ContainerNameFor(const QString& subdir, const QString& filename) {
  return Modules().value(subdir.isEmpty() ? filename : QStringLiteral("%/") + filename);
}

// Uses the first key element only. An element "a%2Fb" becomes the name "a/b", so a name can hold a
// slash without being split; "%2f" works too.
GlobalPrefsKey CheckedPath::ToGlobalPrefsKey() const {
  const QStringList elements = KeyElements(key());
  if (elements.isEmpty()) return GlobalPrefsKey();
  QString name = elements.first();
  return GlobalPrefsKey(name.replace(QStringLiteral("%2F"), QStringLiteral("/"), Qt::CaseInsensitive));
}

// Leaves out the first element, the part ToGlobalPrefsKey uses, and joins the rest: elements A, B,
// C give "B/C". With fewer than two elements nothing remains, and the key is a default one.
PrefsKey CheckedPath::ToPrefsKey() const {
  const QStringList elements = KeyElements(key());
  if (elements.size() < 2) return PrefsKey();
  return PrefsKey(elements.mid(1).join(QLatin1Char('/')));
}

bool operator==(const CheckedPath& a, const CheckedPath& b) {
  return a.path() == b.path() && a.subdir() == b.subdir() && a.filename() == b.filename() &&
         a.containerName() == b.containerName();
}

// Hashing the path alone agrees with operator==, which requires equal paths.
uint qHash(const CheckedPath& path, uint seed) { return qHash(path.path(), seed); }

}  // namespace Prefs
