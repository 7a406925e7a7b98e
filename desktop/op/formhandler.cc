/*
 * Moves a form's field values from the server's tagged record into storage and out again as form
 * text. updateForm() sorts the record's tags into values, rawValues or extraTags by the
 * descriptor's field types. formatted() then hands values and rawValues to a FormData, whose
 * GetLine() supplies the library's Spec with the lines it writes; a raw text takes precedence over
 * the value of the same field. Dates pass NormalizeDate() on the way in and FormatDate() on the
 * way out.
 */
#include "desktop/op/formhandler.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <limits>

#include "desktop/op/context.h"
#include "desktop/op/formdesc.h"
#include "support/error.h"
#include "support/spec.h"

namespace Op {

namespace {

const int kMaxWords = 10;

// What the context says of the server's time zone; nothing without one.
int OffsetOf(const Context* c) { return c ? c->serverTimeZoneOffset() : 0; }
bool ServerZoneOf(const Context* c) { return c && c->isServerTimeZone(); }
bool UnicodeOf(const Context* c) { return c && c->serverProtocol().isUnicode(); }

}  // namespace

QVariant FormHandler::value(const QString& name) const {
  const auto it = values.constFind(name);
  // A null value must not hide an extra tag of the same name; it is returned only when there is no
  // such tag.
  if (it != values.constEnd() && !it.value().isNull()) return it.value();
  const auto extra = extraTags.constFind(name);
  if (extra != extraTags.constEnd()) return QVariant(extra.value());
  return it != values.constEnd() ? it.value() : QVariant();
}

void FormHandler::updateForm(const TagDict& record, const FormDesc& desc, const Context* context) {
  QSet<QString> used;
  for (const FormDesc::Element& el : desc.elements()) {
    const QString name = el.name();
    switch (el.type()) {
      case FormDesc::Select: {
        used.insert(name);
        const auto it = record.constFind(name);
        // A required field missing from the record keeps its earlier value; an optional one loses
        // it.
        if (it != record.constEnd())
          values.insert(name, it.value());
        else if (!el.isRequired())
          values.remove(name);
        break;
      }
      case FormDesc::WList:
      case FormDesc::LList: {
        QStringList items;
        for (int i = 0;; ++i) {
          // Items come as numbered tags: with View0 and View1 present, the absent View2 ends the
          // loop. An empty text ends it too, so a View3 after it would become an extra tag.
          const QString tag = name + QString::number(i);
          used.insert(tag);
          const QString text = record.value(tag);
          if (text.isEmpty()) break;
          items.append(text);
        }
        values.insert(name, items);
        break;
      }
      case FormDesc::Date: {
        used.insert(name);
        const QString text = record.value(name);
        values.insert(name, NormalizeDate(text, OffsetOf(context), ServerZoneOf(context)));
        // Must follow the insert above, since value() has to return the normalized date. With
        // offset 0 and no server time zone, 86400 normalizes to itself and needs no raw copy,
        // while 1970-01-02T00:00:00Z becomes 86400 and is kept raw.
        if (el.option() == FormDesc::Once) {
          if (QVariant(text) == value(name))
            rawValues.remove(name);
          else
            rawValues.insert(name, text);
        }
        break;
      }
      default:
        // A tag the record lacks stores an empty text here, replacing the earlier value.
        used.insert(name);
        values.insert(name, record.value(name));
        break;
    }
  }
  for (auto it = record.constBegin(); it != record.constEnd(); ++it)
    if (!used.contains(it.key())) extraTags.insert(it.key(), it.value());
}

QString FormHandler::formatted(const QHash<QString, QVariant>& vals, const FormDesc& desc,
                               const Context* context) const {
  const StringTranslator tr(UnicodeOf(context));
  if (desc.isNull()) return QString();
  const QByteArray def = tr.fromQString(desc.spec().trimmed());
  Error e;
  Spec spec(def.constData(), "", &e);
  if (e.GetSeverity() >= E_WARN) return QString();
  FormData data(vals, rawValues, tr, OffsetOf(context));
  StrBuf out;
  spec.Format(&data, &out);
  if (!out.Length()) return QString();
  return tr.toQString(out.Text(), out.Length());
}

QList<QByteArray> FormHandler::propertyNames(const FormDesc& desc) const {
  QList<QByteArray> names;
  for (const FormDesc::Element& el : desc.elements()) names.append(el.name().toUtf8());
  return names;
}

QVariant FormHandler::readQueryProperty(const char* name, const FormDesc& desc) const {
  const QString key = QString::fromUtf8(name);
  const QVariant v = value(key);
  if (desc.element(key).type() != FormDesc::Date) return v;
  return QDateTime::fromSecsSinceEpoch(v.toString().toUInt());
}

QString FormHandler::NormalizeDate(const QString& text, int offset, bool serverTimeZone) {
  if (text.isEmpty()) return QString();
  bool ok = false;
  quint32 n = text.toUInt(&ok);
  if (!ok) n = static_cast<quint32>(text.toInt(&ok));
  // The sum wraps modulo 2^32, so a negative offset subtracts: 100000 with offset -3600 gives
  // 96400. The shift makes a local display of the result show the server's clock.
  if (ok) return QString::number(serverTimeZone ? n + static_cast<quint32>(offset) : n);

  const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
  const qint64 secs = when.isValid() ? when.toSecsSinceEpoch() : 0;
  if (when.isValid() && secs >= std::numeric_limits<qint32>::min() &&
      secs <= std::numeric_limits<qint32>::max()) {
    // A text without a zone is read as local time, so it already shows the server's clock. The
    // true moment needs the offset taken off: 12:00 on a server one hour ahead (offset 3600) is
    // 11:00 local.
    const qint64 shifted = serverTimeZone ? secs : secs - offset;
    return QString::number(static_cast<quint32>(shifted));
  }
  // Outside the signed 32-bit range the seconds go out in full width and without the offset.
  if (when.isValid()) return QString::number(static_cast<quint64>(secs));
  return text;
}

QStringList FormHandler::SplitLines(const QString& text) {
  // CR LF is matched as a pair first, so it counts as one break and adds no empty line.
  static const QRegularExpression lineEnd(QStringLiteral("\r\n?|\n"));
  return text.split(lineEnd);
}

QStringList FormHandler::SplitWords(const QString& line) {
  static const QRegularExpression nonSpace(QStringLiteral("\\S"));
  static const QRegularExpression wordEnd(QStringLiteral("[\\s\n]"));
  QStringList words;
  int pos = 0;
  while (words.size() < kMaxWords) {
    const int at = line.indexOf(nonSpace, pos);
    if (at < 0) break;
    // A quote counts only at the start of a word: a "b c" gives a and b c, but a"b c" splits into
    // a"b and c".
    if (line[at] == QLatin1Char('"')) {
      const int close = line.indexOf(QLatin1Char('"'), at + 1);
      if (close < 0) break;
      words.append(line.mid(at + 1, close - at - 1));
      pos = close + 1;
    } else {
      int end = line.indexOf(wordEnd, at);
      if (end < 0) end = line.size();
      words.append(line.mid(at, end - at));
      pos = end;
    }
    if (pos >= line.size()) break;
  }
  return words;
}

FormData::FormData(const QHash<QString, QVariant>& values, const TagDict& rawValues,
                   const StringTranslator& translator, int timeZoneOffset)
    : StringTranslator(translator),
      values(values),
      rawValues(rawValues),
      timeZoneOffset(timeZoneOffset) {}

const QByteArray& FormData::getCString(const QString& text) {
  auto it = cStrings.find(text);
  // The cache owns the bytes that currentLine points at; a temporary would be gone before the
  // formatter reads them.
  if (it == cStrings.end()) it = cStrings.insert(text, fromQString(text));
  return it.value();
}

// Gives line x of a field, or null when there is none. The result is the one currentLine object,
// so the next line found changes what an earlier pointer shows.
StrPtr* FormData::GetLine(SpecElem* sd, int x, const char**) {
  const QString tag = toQString(sd->tag.Text(), sd->tag.Length());
  QString line;
  const auto raw = rawValues.constFind(tag);
  if (raw != rawValues.constEnd()) {
    // The server's own text is one line, whatever the field has become.
    if (x > 0 && sd->IsList()) return nullptr;
    line = raw.value();
  } else {
    const auto it = values.constFind(tag);
    if (it == values.constEnd()) return nullptr;
    const QStringList items = it.value().type() == QVariant::StringList
                                  ? it.value().toStringList()
                                  : QStringList(it.value().toString());
    if (items.isEmpty()) return nullptr;
    if (sd->IsList()) {
      if (x >= items.size()) return nullptr;
      line = items[x];
    } else {
      line = items.first();
      if (sd->type == SDT_DATE && !line.isEmpty()) line = FormatDate(line, timeZoneOffset);
    }
  }
  const QByteArray& bytes = getCString(line);
  currentLine.Set(bytes.constData(), bytes.size());
  return &currentLine;
}

QString FormData::FormatDate(const QString& text, int offset) {
  bool ok = false;
  const quint32 n = text.toUInt(&ok);
  if (ok) return QString::number(n);
  const QDateTime when = QDateTime::fromString(text.simplified(), Qt::TextDate);
  if (when.isValid()) return QString::number(when.toSecsSinceEpoch() - offset);
  return text;
}

}  // namespace Op
