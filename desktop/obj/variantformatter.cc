#include "desktop/obj/variantformatter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include "desktop/core/util/dateutil.h"
#include "desktop/core/util/streamutil.h"
#include "desktop/obj/imageinfo.h"

namespace Obj {
namespace VariantFormatter {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("Obj::Object", text); }

}  // namespace

QString StringArgFormatter::operator()(const QVariant& value) const {
  if (text.isEmpty()) return QString();
  return text.arg(value.toString(), 0, QLatin1Char(' '));
}

QString ByteFormatter(const QVariant& value) {
  if (value.type() == QVariant::String) return value.toString();
  bool ok = false;
  const quint64 n = value.toULongLong(&ok);
  if (!ok || n == ~quint64(0)) return QString();
  return ToByteCountString(n);
}

QString DateTimeFormatter(const QVariant& value) {
  const QDateTime t = value.toDateTime();
  if (t.toSecsSinceEpoch() == 0) return QString();
  return DateUtility::FormatDate(t);
}

QString ImageFormatFormatter(const QVariant& value) {
  const int format = value.toInt();
  if (format <= 0) return QString();
  return ImageUtil::FormatToName(static_cast<QImage::Format>(format));
}

QString BitDepthFormatter(const QVariant& value) {
  bool ok = false;
  const int depth = value.toInt(&ok);
  if (!ok || depth <= 0) return QString();
  return Tr("%1-bit").arg(depth);
}

QString DimensionFormatter(const QVariant& value) {
  if (value.type() != QVariant::Size && value.type() != QVariant::SizeF) return QString();
  const QSize size = value.toSize();
  if (size.width() < 0 || size.height() < 0) return QString();
  return Tr("%1w x %2h").arg(size.width()).arg(size.height());
}

QString DPIFormatter(const QVariant& value) {
  if (value.type() == QVariant::Size || value.type() == QVariant::SizeF) {
    const QSize size = value.toSize();
    if (size.width() >= 0 && size.height() >= 0) {
      if (size.width() == size.height()) return Tr("%1 dpi").arg(size.width());
      return Tr("%1 x %2 dpi").arg(size.width()).arg(size.height());
    }
  }
  bool ok = false;
  const int dpi = value.toInt(&ok);
  if (!ok || dpi <= 0) return QString();
  return Tr("%1 dpi").arg(dpi);
}

void List::internalSet(QVariant::Type type, IVariantFormatter* formatter) {
  byType.insert(type, QSharedPointer<IVariantFormatter>(formatter));
}

void List::internalSet(const QString& property, IVariantFormatter* formatter) {
  byName.insert(property, QSharedPointer<IVariantFormatter>(formatter));
}

IVariantFormatter* List::get(const QString& property) const { return byName.value(property).data(); }

IVariantFormatter* List::get(QVariant::Type type) const { return byType.value(type).data(); }

}  // namespace VariantFormatter
}  // namespace Obj
