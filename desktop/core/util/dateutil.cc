#include "desktop/core/util/dateutil.h"

#include <QLocale>

QString DateUtility::FormatDate(const QDateTime& t) {
  return QLocale::system().toString(t, QLocale::ShortFormat);
}

QString DateUtility::FormatDate(unsigned long secondsSinceEpoch) {
  return FormatDate(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(secondsSinceEpoch)));
}

QString DateUtility::FormatDate(QString secondsText) {
  bool ok = false;
  const uint seconds = secondsText.toUInt(&ok, 10);
  return ok ? FormatDate(static_cast<unsigned long>(seconds)) : QString();
}
