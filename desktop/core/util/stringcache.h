// One shared instance of each repeated string, strings stored under keys,
// and the decimal texts of small numbers, so that the object model does not
// allocate the same text many times. No lock: one thread (the GUI thread)
// uses a cache. Nothing is ever evicted.

#ifndef QX_DESKTOP_CORE_UTIL_STRINGCACHE_H
#define QX_DESKTOP_CORE_UTIL_STRINGCACHE_H

#include <QMap>
#include <QString>
#include <QVector>

class StringCache {
 public:
  // The stored instance equal to s, storing s first when there is none.
  QString getCachedString(const QString& s) const;
  void setIndexedString(const QString& key, QString value) { indexedStrings.insert(key, value); }
  // Null when nothing is stored under key.
  QString indexedString(const QString& key) const { return indexedStrings.value(key); }
  // Keeps the texts of 0 to n-1 ready.
  void setNumberCacheSize(unsigned long n);
  QString getNumberString(unsigned long n) const;

 private:
  mutable QMap<QString, bool> cachedStrings;
  QMap<QString, QString> indexedStrings;
  QVector<QString> numberStrings;
};

#endif
