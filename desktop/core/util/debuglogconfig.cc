// The configuration file of the debug log: "key : value" lines, "#" starts a
// comment; "log_output" and "log_prefix" set the output and the prefix, any
// other key is a category whose level is the value.

#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <QtGlobal>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/debuglogstate.h"

namespace DebugLog {

using namespace Internal;

namespace {

const QLatin1String kOutputKey("log_output");
const QLatin1String kPrefixKey("log_prefix");

struct Parsed {
  bool outputSeen = false;
  bool prefixSeen = false;
  QString output;
  QString prefix;
  QHash<QString, Ptr<Category>> categories;
};

bool IsBlankOrTab(QChar c) { return c == QChar(' ') || c == QChar('\t'); }

Parsed Parse(const QString& text) {
  Parsed p;
  for (QString line : text.split(QChar('\n'))) {
    if (line.endsWith(QChar('\r'))) line.chop(1);
    const int hash = line.indexOf(QChar('#'));
    if (hash >= 0) line.truncate(hash);

    // A key of at least one character before the first ":".
    const int colon = line.indexOf(QChar(':'));
    if (colon <= 0) continue;
    const QString key = line.left(colon).trimmed();
    if (key.isEmpty()) continue;
    int from = colon + 1;
    while (from < line.length() && IsBlankOrTab(line[from])) ++from;
    int to = line.length();
    while (to > from && line[to - 1].isSpace()) --to;
    QString value = line.mid(from, to - from);
    if (value.length() >= 2 && value.startsWith(QChar('"')) && value.endsWith(QChar('"')))
      value = value.mid(1, value.length() - 2);

    if (key == kOutputKey) {
      p.outputSeen = true;
      p.output = value;
    } else if (key == kPrefixKey) {
      p.prefixSeen = true;
      p.prefix = value;
    } else {
      bool ok = false;
      const int level = value.toInt(&ok, 10);
      Ptr<Category> category(new Category);
      category->setLevel(ok ? level : 0);
      p.categories.insert(key, category);
    }
  }
  return p;
}

// The prefix format with each token's format back in parentheses.
QString PrefixNotation(const Formats& f) {
  QString s = f.prefix;
  const std::pair<const char*, const QString*> tokens[] = {
      {"%time", &f.time}, {"%thread", &f.thread}, {"%level", &f.level}, {"%category", &f.category}};
  for (const auto& t : tokens)
    s.replace(QLatin1String(t.first), QLatin1String(t.first) + QLatin1Char('(') + *t.second + QLatin1Char(')'));
  return s;
}

}  // namespace

Config Configure(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw file.error();
  const QByteArray bytes = file.readAll();
  file.close();
  const Parsed parsed = Parse(QString::fromUtf8(bytes));

  // The output is opened before anything is applied, so a file that names
  // an output that cannot be opened changes nothing.
  std::unique_ptr<QFile> output;
  if (parsed.outputSeen) output = OpenOutput(parsed.output);

  QMutexLocker lock(&Mutex());
  State& s = TheState();
  Config config;
  if (parsed.outputSeen) config.outputFile = parsed.output;
  if (parsed.prefixSeen) config.prefixFormat = parsed.prefix;
  config.fileCategories = parsed.categories;
  config.registeredCategories = s.categories;

  for (const Ptr<Category>& c : s.categories) c->setLevel(0);
  for (auto it = parsed.categories.constBegin(); it != parsed.categories.constEnd(); ++it) {
    auto known = s.categories.constFind(it.key());
    if (known != s.categories.constEnd()) known.value()->setLevel(it.value()->level());
    else s.categories.insert(it.key(), it.value());
  }
  if (parsed.prefixSeen) ApplyPrefixFormat(s, parsed.prefix);
  if (parsed.outputSeen) InstallOutput(s, output);
  return config;
}

void WriteConfigFile(const QString& path) {
  QString notation;
  QByteArray lineEnd;
  QStringList names;
  QHash<QString, int> levels;
  {
    QMutexLocker lock(&Mutex());
    const State& s = TheState();
    notation = PrefixNotation(s.formats);
    lineEnd = s.lineEnd;
    for (auto it = s.categories.constBegin(); it != s.categories.constEnd(); ++it) {
      names << it.key();
      levels.insert(it.key(), it.value()->level());
    }
  }
  names.sort();
  int longest = 0;
  for (const QString& n : names) longest = qMax(longest, n.length());

  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw file.error();
  QTextStream out(&file);
  // The reader decodes UTF-8, so the writer must not follow the locale.
  out.setCodec("UTF-8");
  const QString le = QString::fromLatin1(lineEnd);
  out << "# Prefix format" << le;
  out << "log_prefix : \"" << notation << "\"" << le;
  out << le;
  for (const QString& n : names) out << n.leftJustified(longest, QChar(' ')) << " : " << levels.value(n) << le;
}

void ConfigureAndMonitor(const QString& path) {
  const Config config = Configure(path);
  if (config.fileCategories.size() != config.registeredCategories.size()) WriteConfigFile(path);
  if (!QFileInfo::exists(path)) {
    StopMonitoring();
    return;
  }
  std::unique_ptr<QFileSystemWatcher> watcher(new QFileSystemWatcher);
  watcher->addPath(path);
  std::unique_ptr<FileListener> listener(new FileListener(watcher.get()));
  {
    QMutexLocker lock(&Mutex());
    State& s = TheState();
    s.listener.swap(listener);
    s.watcher.swap(watcher);
  }
  // The replaced pair goes outside the lock, the listener before its watcher.
  listener.reset();
  watcher.reset();
}

void StopMonitoring() {
  std::unique_ptr<QFileSystemWatcher> watcher;
  std::unique_ptr<FileListener> listener;
  {
    QMutexLocker lock(&Mutex());
    State& s = TheState();
    listener.swap(s.listener);
    watcher.swap(s.watcher);
  }
  listener.reset();
  watcher.reset();
}

FileListener::FileListener(QFileSystemWatcher* watcher) {
  connect(watcher, &QFileSystemWatcher::fileChanged, this, &FileListener::fileChanged);
}

void FileListener::fileChanged(const QString& file_path) {
  // An exception must not leave a slot of the event loop: a file that cannot
  // be read now (an editor between removing and writing it) keeps what is
  // in force.
  try {
    Configure(file_path);
  } catch (QFile::FileError error) {
    qWarning("debug log: could not reload config file %s (file error %d); the settings stay as they were",
             qPrintable(file_path), static_cast<int>(error));
    return;
  }
  // An editor that saves by replacing the file ends the watch; take it up again.
  auto* watcher = qobject_cast<QFileSystemWatcher*>(sender());
  if (watcher && !watcher->files().contains(file_path) && QFileInfo::exists(file_path))
    watcher->addPath(file_path);
  Write(0, "Log", QStringLiteral("Reloaded config file ") + file_path);
}

}  // namespace DebugLog
