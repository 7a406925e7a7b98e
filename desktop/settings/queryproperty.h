// Filter query trees as XML: a query property ("Query") holds one Query and
// writes it as children of its element, and the two static operations write
// or read that form inside any element a caller provides (saved query
// definitions use them too). A QueryExpressionProperty writes one operand;
// it has no factory, since only the query code reads one. Every enumerated
// part is written as a word of a fixed table. Problems go to Qt's warning
// channel; reading yields the null query or expression rather than failing.
// GUI thread only (the word tables fill lazily without a lock).
//
// A value that has no text form is written as Base64 of its data-stream
// bytes ("rawBytes"), and read back so, only for types the program itself
// registered with stream operators; no other type is built from file bytes.

#ifndef QX_DESKTOP_SETTINGS_QUERYPROPERTY_H
#define QX_DESKTOP_SETTINGS_QUERYPROPERTY_H

#include "desktop/core/util/query.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/settings/properties.h"

class QueryProperty : public PropertyValue<Query> {
 public:
  using PropertyValue::PropertyValue;
  static QString Tag() { return QStringLiteral("Query"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }

  // Appends the query's form to host, in host's document.
  static void writeQueryToElement(const Query& query, QDomElement& host);
  // The null query when the element holds no readable query.
  static Query readQueryFromElement(const QDomElement& element);
  static void BuildTables();
};

template <>
struct PropertyFor<Query> {
  typedef QueryProperty type;
};

class QueryExpressionProperty : public PropertyValue<QueryExpression> {
 public:
  using PropertyValue::PropertyValue;
  static QString Tag() { return QStringLiteral("QueryExpression"); }
  // A null element, with a warning, when the value cannot be written.
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }

  static void BuildTables();
  // Whether values of the type may be kept as raw data-stream bytes.
  static bool IsRawBytesType(int typeId);
};

#endif
