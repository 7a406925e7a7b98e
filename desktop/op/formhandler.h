// The values of one spec form by field name, filled from the server's
// tagged output of the form as its descriptor says and written back as the
// form text the spec commands read. Dates are kept as seconds; the server's
// own text of a "once" date is kept apart while it differs, and goes back
// unchanged. Tags that belong to no field are kept as extra tags. Also the
// text rules of forms: server dates, lines and words. GUI thread.

#ifndef QX_DESKTOP_OP_FORMHANDLER_H
#define QX_DESKTOP_OP_FORMHANDLER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/op/stringtranslator.h"
#include "desktop/op/tagdict.h"
#include "support/specdata.h"

namespace Op {

class Context;
class FormDesc;

class FormHandler {
 public:
  FormHandler() = default;

  void setValue(const QString& name, const QVariant& value) { values.insert(name, value); }
  // The stored value; when it is missing or null, an extra tag's text.
  QVariant value(const QString& name) const;
  void removeValue(const QString& name) { values.remove(name); }
  bool isExtraTag(const QString& tag) const { return extraTags.contains(tag); }

  // Nothing is emptied first: what the record does not overwrite stays.
  // The context (may be null) gives the server's time zone.
  void updateForm(const TagDict& record, const FormDesc& desc, const Context* context);
  // The form text, or a null text when there is nothing to send.
  QString formatted(const QHash<QString, QVariant>& values, const FormDesc& desc,
                    const Context* context) const;
  QString formatted(const FormDesc& desc, const Context* context) const {
    return formatted(values, desc, context);
  }

  // The fields as query properties, in element order.
  QList<QByteArray> propertyNames(const FormDesc& desc) const;
  // A date field's value as a date-time.
  QVariant readQueryProperty(const char* name, const FormDesc& desc) const;

  // A server date (seconds or an ISO 8601 date-time) as seconds in decimal;
  // offset is the server's offset from UTC minus the local one.
  static QString NormalizeDate(const QString& text, int offset, bool serverTimeZone);
  // Split at CR LF, CR or LF; empty lines stay.
  static QStringList SplitLines(const QString& text);
  // At most 10 words separated by white space; a double-quoted word keeps
  // its spaces and loses its quotes, an unclosed quote ends the list.
  static QStringList SplitWords(const QString& line);

 private:
  QHash<QString, QVariant> values;
  TagDict rawValues;
  QHash<QString, QString> extraTags;
};

// The lines of a form's values for the library's spec formatter; it only
// reads. Keeps references to both maps and hands out pointers into its own
// converted texts, so all of them must outlive the formatting.
class FormData : public SpecData, public StringTranslator {
 public:
  FormData(const QHash<QString, QVariant>& values, const TagDict& rawValues,
           const StringTranslator& translator, int timeZoneOffset);

  StrPtr* GetLine(SpecElem* sd, int x, const char** cmt) override;
  void SetLine(SpecElem*, int, const StrPtr*, Error*) override {}

  // The text's bytes, valid while the form data lives.
  const QByteArray& getCString(const QString& text);

  // A date for the server: a plain number as it is, a text date as
  // seconds minus the offset, anything else unchanged.
  static QString FormatDate(const QString& text, int timeZoneOffset);

 private:
  using SpecData::Get;
  using SpecData::Set;

  const QHash<QString, QVariant>& values;
  const TagDict& rawValues;
  StrRef currentLine;
  QHash<QString, QByteArray> cStrings;
  qint32 timeZoneOffset;
};

}  // namespace Op

#endif
