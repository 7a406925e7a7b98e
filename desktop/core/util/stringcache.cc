#include "desktop/core/util/stringcache.h"

QString StringCache::getCachedString(const QString& s) const {
  auto it = cachedStrings.constFind(s);
  if (it != cachedStrings.constEnd()) return it.key();
  return cachedStrings.insert(s, true).key();
}

void StringCache::setNumberCacheSize(unsigned long n) {
  numberStrings.resize(static_cast<int>(n));
  for (unsigned long i = 0; i < n; ++i) numberStrings[static_cast<int>(i)] = QString::number(i);
}

QString StringCache::getNumberString(unsigned long n) const {
  if (n < static_cast<unsigned long>(numberStrings.size())) return numberStrings[static_cast<int>(n)];
  return QString::number(n);
}
