#include "desktop/core/util/debuglog.h"

#include <QRegularExpression>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <vector>

#include "desktop/core/util/debuglogstate.h"
#include "desktop/core/util/fileutil.h"
#include "desktop/core/util/platform.h"

namespace DebugLog {

namespace Internal {

namespace {

// Never deleted at exit: categories are used until the very end, and the
// file watcher must not outlive the application object's thread data.
State* state = nullptr;

}  // namespace

State::State()
    : lineEnd(Platform::ID() == Platform::WindowsID ? QByteArrayLiteral("\r\n")
                                                    : QByteArrayLiteral("\n")) {}

QMutex& Mutex() {
  // Function-local: categories are registered from static initialisers of
  // other files, in no fixed order.
  static QMutex mutex;
  return mutex;
}

State& TheState() {
  if (!state) state = new State;
  return *state;
}

std::unique_ptr<State> TakeState() {
  std::unique_ptr<State> old(state);
  state = nullptr;
  return old;
}

std::unique_ptr<QFile> OpenOutput(const QString& path) {
  std::unique_ptr<QFile> file(new QFile);
  bool opened;
  if (path.isEmpty() || path == QLatin1String("-")) {
    // Not in append mode: Qt 5 then seeks to the end, which fails on the
    // terminals and pipes that standard output mostly is.
    opened = file->open(stdout, QIODevice::WriteOnly);
  } else {
    file->setFileName(path);
    opened = file->open(QIODevice::WriteOnly | QIODevice::Append);
  }
  if (!opened) throw file->error();
  return file;
}

void InstallOutput(State& s, std::unique_ptr<QFile>& file) {
  swap(s.output, file);
  if (file) file->flush();
  file.reset();
}

namespace {

// Whether format is "%", flags and width digits, and one of conversions.
// The length cap keeps a width from asking for absurd lines.
bool IsFormatOf(const QString& format, const char* conversions) {
  constexpr int kLongest = 8;
  const int n = format.length();
  if (n < 2 || n > kLongest || format[0] != QChar('%')) return false;
  for (int i = 1; i < n - 1; ++i) {
    const QChar c = format[i];
    if (c != QChar('-') && !(c >= QChar('0') && c <= QChar('9'))) return false;
  }
  const char last = format[n - 1].toLatin1();
  return last != 0 && std::strchr(conversions, last) != nullptr;
}

}  // namespace

void ApplyPrefixFormat(State& s, const QString& format) {
  if (format.isEmpty()) {
    s.formats = Formats{QString(), QString(), QString(), QString(), QString()};
    return;
  }
  const Formats defaults;
  QString work = format;
  QString* formats[] = {&s.formats.time, &s.formats.thread, &s.formats.level, &s.formats.category};
  const char* tokens[] = {"time", "thread", "level", "category"};
  for (int i = 0; i < 4; ++i) {
    const QString token = QLatin1Char('%') + QLatin1String(tokens[i]);
    const QRegularExpression re(QRegularExpression::escape(token) + QStringLiteral("\\(([^\\)]+)\\)"));
    const QRegularExpressionMatch m = re.match(work);
    if (m.hasMatch()) {
      *formats[i] = m.captured(1);
      work.replace(m.capturedStart(), m.capturedLength(), token);
    } else {
      formats[i]->clear();
    }
  }
  // These three go to printf: only the shapes it is given here pass.
  if (!s.formats.thread.isEmpty() && !IsFormatOf(s.formats.thread, "duxX"))
    s.formats.thread = defaults.thread;
  if (!s.formats.level.isEmpty() && !IsFormatOf(s.formats.level, "duxX"))
    s.formats.level = defaults.level;
  if (!s.formats.category.isEmpty() && !IsFormatOf(s.formats.category, "s"))
    s.formats.category = defaults.category;
  s.formats.prefix = work;
}

}  // namespace Internal

using namespace Internal;

namespace {

std::atomic<bool> enabledSwitch{false};
std::atomic<int> indentDepth{0};
std::atomic<Clock> clock{nullptr};

// Registered by the log itself; no message uses it.
[[maybe_unused]] Category* const startupCategory = GetCategory("startup");

QDateTime Now() {
  const Clock c = clock.load(std::memory_order_relaxed);
  return c ? c() : QDateTime::currentDateTime();
}

QByteArray IndentBytes(int depth) {
  // The depths below this share strings built once.
  constexpr int kPrebuilt = 50;
  static const std::vector<QByteArray> prebuilt = [] {
    std::vector<QByteArray> v;
    for (int d = 0; d < kPrebuilt; ++d) v.emplace_back(2 * d, ' ');
    return v;
  }();
  if (depth <= 0) return QByteArray();
  return depth < kPrebuilt ? prebuilt[depth] : QByteArray(2 * depth, ' ');
}

// An integer through a checked "%[-0-9]*[duxX]" format, at 64 bits.
QString FormatInteger(const QString& format, quint64 value) {
  const QByteArray f = format.toLocal8Bit();
  const char conversion = f[f.size() - 1];
  const QByteArray c = f.left(f.size() - 1) + "ll" + conversion;
  if (conversion == 'd') return QString::asprintf(c.constData(), static_cast<long long>(value));
  return QString::asprintf(c.constData(), static_cast<unsigned long long>(value));
}

QString PrefixString(const Formats& f, const QDateTime& when, const QThread* thread, int level,
                     const char* category) {
  if (f.prefix.isEmpty()) return QString();
  QString s = f.prefix;
  if (!f.time.isEmpty()) s.replace(QLatin1String("%time"), when.toString(f.time));
  if (!f.thread.isEmpty())
    s.replace(QLatin1String("%thread"), FormatInteger(f.thread, reinterpret_cast<quintptr>(thread)));
  if (!f.category.isEmpty()) {
    const QString name =
        category ? QString::asprintf(f.category.toLocal8Bit().constData(), category) : QString();
    s.replace(QLatin1String("%category"), name);
  }
  if (!f.level.isEmpty())
    s.replace(QLatin1String("%level"), FormatInteger(f.level, static_cast<quint64>(static_cast<qint64>(level))));
  return s;
}

}  // namespace

Category::Category() : enabled(&enabledSwitch) {}

Indent::Indent() { indentDepth.fetch_add(1, std::memory_order_relaxed); }
Indent::~Indent() { indentDepth.fetch_sub(1, std::memory_order_relaxed); }

Category* GetCategory(const char* name) {
  QMutexLocker lock(&Mutex());
  State& s = TheState();
  const QString key = QString::fromLatin1(name);
  auto it = s.categories.find(key);
  if (it == s.categories.end()) it = s.categories.insert(key, Ptr<Category>(new Category));
  return it.value().get();
}

void Enable(bool on) { enabledSwitch.store(on, std::memory_order_relaxed); }

bool IsEnabled() { return enabledSwitch.load(std::memory_order_relaxed); }

void SetOutputFile(const QString& path) {
  std::unique_ptr<QFile> file = OpenOutput(path);
  QMutexLocker lock(&Mutex());
  InstallOutput(TheState(), file);
}

void SetOutputFileMaxFileSize(qint64 bytes) {
  QMutexLocker lock(&Mutex());
  TheState().cap = bytes;
}

void SetPrefixFormat(const QString& format) {
  QMutexLocker lock(&Mutex());
  ApplyPrefixFormat(TheState(), format);
}

QString CreatePrefixString(const QDateTime& when, const QThread* thread, int level,
                           const char* category) {
  QMutexLocker lock(&Mutex());
  return PrefixString(TheState().formats, when, thread, level, category);
}

void Write(int level, const char* category, const QString& text) {
  QByteArray warning;
  {
    QMutexLocker lock(&Mutex());
    State& s = TheState();
    // A log whose reopening failed stays closed; writing to it would only
    // raise Qt warnings, which a message handler may route back here.
    if (!s.output || !s.output->isOpen()) return;

    // Standard output has no size to cut back.
    if (s.cap != 0 && !s.output->fileName().isEmpty() && s.output->size() >= s.cap) {
      const qint64 keep = s.cap / 2;
      const int error = keep != 0 ? CoreFileUtil::TruncateLog(*s.output, keep) : QFile::NoError;
      if (error != QFile::NoError) {
        s.cap = 0;
        warning = QStringLiteral("debug log: %1 could not be cut back to its size limit "
                                 "(file error %2); the limit is off and a line was dropped\n")
                      .arg(s.output->fileName())
                      .arg(error)
                      .toLocal8Bit();
      }
    }

    if (warning.isEmpty()) {
      const QDateTime now = Now();
      QByteArray line;
      const int hour = now.time().hour();
      if (hour != s.lastHour) {
        line += "# " + now.toString(QStringLiteral("yyyy/MM/dd:hh:00:00")).toUtf8() + s.lineEnd;
        s.lastHour = hour;
      }
      line += PrefixString(s.formats, now, QThread::currentThread(), level, category).toUtf8();
      line += IndentBytes(indentDepth.load(std::memory_order_relaxed));
      line += text.toUtf8();
      line += s.lineEnd;
      s.output->write(line);
      s.output->flush();
    }
  }
  // Outside the lock: a message handler may route this back into the log.
  if (!warning.isEmpty()) {
    std::fputs(warning.constData(), stderr);
    std::fflush(stderr);
  }
}

void Reset() {
  std::unique_ptr<State> old;
  {
    QMutexLocker lock(&Mutex());
    old = TakeState();
  }
  if (old) {
    old->listener.reset();
    old->watcher.reset();
    old->output.reset();
  }
}

void SetClock(Clock c) { clock.store(c, std::memory_order_relaxed); }

}  // namespace DebugLog
