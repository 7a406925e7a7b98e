// Display texts of dates: the system locale's short date and time.

#ifndef QX_DESKTOP_CORE_UTIL_DATEUTIL_H
#define QX_DESKTOP_CORE_UTIL_DATEUTIL_H

#include <QDateTime>
#include <QString>

class DateUtility {
 public:
  static QString FormatDate(const QDateTime& t);
  // Seconds since 1970-01-01 00:00 UTC, shown in local time.
  static QString FormatDate(unsigned long secondsSinceEpoch);
  // Seconds given as decimal text; null when the text is no such number.
  static QString FormatDate(QString secondsText);
};

#endif
