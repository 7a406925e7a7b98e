/*
 * Turns literal path texts into a file name and a key, then checks the file name against a table
 * of known modules. The FQ, WS and RP helpers build a plain Path without any check, so an unknown
 * file name first shows up when a CheckedPath is made from it. That step matches the shape of the
 * file name, looks up its container, and fills its fields once both succeed. The module table is
 * shared static state, built on the first lookup.
 */
#include "desktop/settings/prefspath.h"

#include <QDebug>
#include <QRegularExpression>

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"

namespace Prefs {

WSKeyMaker sFnWSKeyMaker = nullptr;

namespace {

// Stands in for an argument until the text is split; the texts are ASCII,
// so it cannot occur in them.
const QString& ArgMark() {
  static const QString mark = QStringLiteral("\uE000arg\uE001");
  return mark;
}

// "file:key[:dropped]", the key without one trailing delimiter.
Path Split(const QString& text, const QString& arg = QString(), bool withArg = false) {
  QString file = text.section(QLatin1Char(':'), 0, 0);
  QString key = text.section(QLatin1Char(':'), 1, 1);
  // Filling in after the split keeps a colon in the argument from cutting the key:
  // "filters.xml:a/%1" with "x:y" gives the key "a/x:y".
  if (withArg) {
    file.replace(ArgMark(), arg);
    key.replace(ArgMark(), arg);
  }
  return Path(file, Core::Path::StripTrailingDelimiter(key));
}

const char kWorkspaceKeyPrefix[] = "%:";

Path FromWorkspace(const QString& scope, const char* text, const QString* arg) {
  const QString all = QString::fromLatin1(text);
  if (all.startsWith(QLatin1String(kWorkspaceKeyPrefix))) {
    QString key = all.mid(2);
    // The argument goes in before the key maker runs, so the maker gets the finished key. This
    // form is not split, so a colon in the key stays.
    if (arg) key = key.arg(*arg);
    QString file;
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
  // The split file name still has its leading slash, so scope "0123Clients" and
  // "%/filters.xml:a/b" give "0123Clients/filters.xml". An empty scope leaves "/filters.xml",
  // which the module table does not hold.
  return Path(scope + split.filename(), arg ? split.key().arg(*arg) : split.key());
}

// The known modules and their containers; a later row of the same file
// replaces an earlier one.
enum RowPlatform { AnyPlatform, MacOnly, NotMac };
const struct {
  const char* file;
  const char* container;
  RowPlatform platform;
} kModuleRows[] = {
    {"appsettings.xml", "Settings", AnyPlatform},
    {"applicationState.xml", "ApplicationStateSettings", AnyPlatform},
    {"filters.xml", "Filters", AnyPlatform},
    {"streamGraphFilter.xml", "StreamGraphFilters", AnyPlatform},
    {"settings.xml", "WorkspaceSettings", AnyPlatform},
    {"printformatting.xml", "PrintFormattingSettings", AnyPlatform},
    {"ApplicationSettings.xml", "ApplicationSettings", AnyPlatform},
    {"ConnectionSettings.xml", "ConnectionSettings", AnyPlatform},
    {"ApplicationShortcuts.xml", "ApplicationShortcuts", AnyPlatform},
    {"DoubleClickBehavior.xml", "DoubleClickBehavior", AnyPlatform},
    {"settings.xml", "MergeSettings", MacOnly},
    {"windows.xml", "MergeWindowSettings", MacOnly},
    {"../.qxqt/merge_settings.xml", "MergeSettings", NotMac},
    {"../.qxqt/merge_windows.xml", "MergeWindowSettings", NotMac},
    // In a workspace folder.
    {"%/applicationState.xml", "ApplicationStateSettings", AnyPlatform},
    {"%/filters.xml", "Filters", AnyPlatform},
    {"%/streamGraphFilter.xml", "WSStreamGraphFilters", AnyPlatform},
    {"%/settings.xml", "WorkspaceSettings", AnyPlatform},
    {"%/printformatting.xml", "PrintFormattingSettings", AnyPlatform},
    {"%/WorkspaceSettings.xml", "WorkspaceSettings", AnyPlatform},
};

const QHash<QString, QString>& Modules() {
  static QHash<QString, QString> table;
  static int builtFor = -1;
  // Rebuilt only when a test pretends to run on another platform.
  if (table.isEmpty() || builtFor != Platform::ID()) {
    builtFor = Platform::ID();
    const bool mac = builtFor == Platform::MacID;
    table.clear();
    // Row order matters because insert replaces the value of an existing key: on a Mac
    // "settings.xml" ends as MergeSettings, while elsewhere the MacOnly row is skipped and it
    // stays WorkspaceSettings.
    for (const auto& row : kModuleRows)
      if (row.platform == AnyPlatform || (row.platform == MacOnly) == mac)
        table.insert(QString::fromLatin1(row.file), QString::fromLatin1(row.container));
  }
  return table;
}

QStringList KeyElements(const QString& key) {
  QStringList elements = Core::Path::DepotPathToElementList(key);
  elements.removeAll(QString());
  return elements;
}

}  // namespace

Path Path::FromFullyQualifiedPath(const char* text) { return Split(QString::fromLatin1(text)); }

Path Path::FromFullyQualifiedPathWithArg(const char* text, const QString& arg) {
  return Split(QString::fromLatin1(text).arg(ArgMark()), arg, true);
}

Path Path::FromWorkspaceScopeAndPath(const QString& scope, const char* text) {
  return FromWorkspace(scope, text, nullptr);
}

Path Path::FromWorkspaceScopeAndPathWithArg(const QString& scope, const char* text, const QString& arg) {
  return FromWorkspace(scope, text, &arg);
}

// No delimiter is trimmed here, and an empty base key yields a key that starts with a slash.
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

// Resetting first means a rejected path leaves this object empty instead of holding its previous
// value.
CheckedPath& CheckedPath::operator=(const Path& path) {
  *this = CheckedPath();
  // "0123Clients/filters.xml" gives the folder "0123Clients" and the file "filters.xml". With
  // three digits the optional group does not match, the whole text becomes the file, and the table
  // lookup rejects it.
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
  // Set after both checks have passed, so a non-empty file implies a known container; empty()
  // relies on this.
  p = path;
  folder = match.captured(1);
  file = match.captured(2);
  this->container = container;
  return *this;
}

// The folder's own name is left out of the lookup, so all workspace folders share the "%/" rows.
// "ConnectionSettings.xml" has no such row and is therefore refused inside a workspace folder.
QString CheckedPath::ContainerNameFor(const QString& subdir, const QString& filename) {
  return Modules().value(subdir.isEmpty() ? filename : QStringLiteral("%/") + filename);
}

GlobalPrefsKey CheckedPath::ToGlobalPrefsKey() const {
  const QStringList elements = KeyElements(key());
  if (elements.isEmpty()) return GlobalPrefsKey();
  QString name = elements.first();
  // "%2F" is decoded after the key is cut up, so "a%2Fb/c" gives the single name "a/b".
  return GlobalPrefsKey(name.replace(QStringLiteral("%2F"), QStringLiteral("/"), Qt::CaseInsensitive));
}

PrefsKey CheckedPath::ToPrefsKey() const {
  const QStringList elements = KeyElements(key());
  // "a/b/c" gives "b/c"; a key with one element has nothing below its top level and gives a
  // default PrefsKey. "%2F" is not decoded in this part.
  if (elements.size() < 2) return PrefsKey();
  return PrefsKey(elements.mid(1).join(QLatin1Char('/')));
}

bool operator==(const CheckedPath& a, const CheckedPath& b) {
  return a.path() == b.path() && a.subdir() == b.subdir() && a.filename() == b.filename() &&
         a.containerName() == b.containerName();
}

// Agrees with operator==, because equal checked paths have equal paths. Rejected paths are all
// empty and so equal one another.
uint qHash(const CheckedPath& path, uint seed) { return qHash(path.path(), seed); }

}  // namespace Prefs
