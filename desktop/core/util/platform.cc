#include "desktop/core/util/platform.h"

#include <QDir>
#include <atomic>

namespace {

constexpr int kNoOverride = -1;
std::atomic<int> overrideID{kNoOverride};

#if defined(Q_OS_WIN)
constexpr int kBuildID = Platform::WindowsID;
#elif defined(Q_OS_MACOS)
constexpr int kBuildID = Platform::MacID;
#else
constexpr int kBuildID = Platform::OtherID;
#endif

}  // namespace

namespace Platform {

int ID() {
  int id = overrideID.load(std::memory_order_relaxed);
  return id == kNoOverride ? kBuildID : id;
}

bool AreLocalFilesCaseSensitive() {
  // Mac OS X and Windows volumes fold case by default.
  return ID() == OtherID;
}

QChar Separator() {
  return ID() == WindowsID ? QChar('\\') : QDir::separator();
}

QString ToNativeSeparators(const QString& path) {
  if (Separator() == QChar('/')) return path;
  QString s = path;
  return s.replace(QChar('/'), Separator());
}

QString FromNativeSeparators(const QString& path) {
  if (Separator() == QChar('/')) return path;
  QString s = path;
  return s.replace(Separator(), QChar('/'));
}

QString ConvertDriveLetter(const QString& path) {
  QString s = path;
  if (ID() == WindowsID && s.length() >= 2 && s[1] == QChar(':') && !s[0].isLower())
    s[0] = s[0].toLower();
  return ToNativeSeparators(s);
}

void SetIDForTesting(int id) { overrideID.store(id, std::memory_order_relaxed); }
void ResetIDForTesting() { overrideID.store(kNoOverride, std::memory_order_relaxed); }

}  // namespace Platform
