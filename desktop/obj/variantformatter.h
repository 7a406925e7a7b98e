// Display texts of property values: formatting functions for sizes, dates
// and image data, a formatter that fills a text template, one interface
// over both, and a registry of formatters by property name or value type.
// The registry owns its formatters through shared pointers; a formatter is
// freed with the last entry holding it. GUI thread only.

#ifndef QX_DESKTOP_OBJ_VARIANTFORMATTER_H
#define QX_DESKTOP_OBJ_VARIANTFORMATTER_H

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

namespace Obj {
namespace VariantFormatter {

class IVariantFormatter {
 public:
  virtual ~IVariantFormatter() = default;
  virtual QString operator()(const QVariant& value) const = 0;
};

template <class F>
class VariantFormatterT : public IVariantFormatter {
 public:
  explicit VariantFormatterT(F f) : f(f) {}
  QString operator()(const QVariant& value) const override { return f(value); }

 private:
  F f;
};

typedef QString (*FormatFunction)(const QVariant&);

// The template's lowest place marker replaced by the value's text.
class StringArgFormatter {
 public:
  explicit StringArgFormatter(const QString& text) : text(text) {}
  QString operator()(const QVariant& value) const;

 private:
  QString text;
};

QString ByteFormatter(const QVariant& value);
QString DateTimeFormatter(const QVariant& value);
QString ImageFormatFormatter(const QVariant& value);
QString BitDepthFormatter(const QVariant& value);
QString DimensionFormatter(const QVariant& value);
QString DPIFormatter(const QVariant& value);

inline IVariantFormatter* MakeFormatter(FormatFunction f) {
  return new VariantFormatterT<FormatFunction>(f);
}
inline IVariantFormatter* MakeFormatter(const StringArgFormatter& f) {
  return new VariantFormatterT<StringArgFormatter>(f);
}

class List {
 public:
  // Take ownership; a later registration of the same key replaces the
  // earlier one, a null formatter leaves an empty entry.
  void internalSet(QVariant::Type type, IVariantFormatter* formatter);
  void internalSet(const QString& property, IVariantFormatter* formatter);
  // Null when nothing is registered; valid while the list holds it.
  IVariantFormatter* get(const QString& property) const;
  IVariantFormatter* get(QVariant::Type type) const;

 private:
  QHash<QString, QSharedPointer<IVariantFormatter>> byName;
  QHash<int, QSharedPointer<IVariantFormatter>> byType;
};

}  // namespace VariantFormatter
}  // namespace Obj

#endif
