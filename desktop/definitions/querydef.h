// The saved-query family of definition trees: a named filter query, folders
// and separators, and the list root "QueryDefList" that one file of a
// workspace holds. Ownership and threads as for every definition tree.

#ifndef QX_DESKTOP_DEFINITIONS_QUERYDEF_H
#define QX_DESKTOP_DEFINITIONS_QUERYDEF_H

#include "desktop/core/util/query.h"
#include "desktop/definitions/definitionelement.h"
#include "desktop/definitions/definitionxml.h"

namespace QYNames {
extern const char* const NAME;   // "Name"
extern const char* const QUERY;  // "Query"
}  // namespace QYNames

class QueryElement : public DefinitionSerializable {
 protected:
  QueryElement() = default;
  // Copies carry neither the variable name nor the element read.
  QueryElement(const QueryElement&) : DefinitionSerializable() {}
};

class QueryDef : public QueryElement, public DefinitionElement {
 public:
  QueryDef() = default;
  QueryDef(const QString& queryName, const Query& value) : query(value) { name = queryName; }
  QueryDef(const QueryDef& other) = default;
  QueryDef& operator=(const QueryDef&) = delete;

  static QString Tag() { return QStringLiteral("QueryDef"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  int youAre() const override { return Definition; }
  DefinitionElement* clone() const override { return new QueryDef(*this); }

  Query query;
};

class QueryFolder : public QueryElement, public DefinitionFolder {
 public:
  QueryFolder() = default;
  explicit QueryFolder(const QString& folderName) : DefinitionFolder(folderName) {}
  QueryFolder(const QueryFolder& other) = default;

  static QString Tag() { return QStringLiteral("QueryFolder"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  DefinitionElement* clone() const override { return new QueryFolder(*this); }
};

class QuerySeparator : public QueryElement, public DefinitionElement {
 public:
  QuerySeparator() = default;
  QuerySeparator(const QuerySeparator& other) = default;
  QuerySeparator& operator=(const QuerySeparator&) = delete;

  static QString Tag() { return QLatin1String(DefinitionXML::SEPARATOR); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement&) override {}
  QString tag() const override { return Tag(); }
  int youAre() const override { return Separator; }
  DefinitionElement* clone() const override { return new QuerySeparator(*this); }
};

struct QueryFamily {
  static QString ListTag() { return QStringLiteral("QueryDefList"); }
  static DefinitionElement* MakeEntry(const QString& tag) {
    return DefinitionXML::MakeEntry<QueryDef, QueryFolder, QuerySeparator>(tag);
  }
};

class QueryDefList : public DefinitionListRoot<QueryFamily> {
 public:
  using DefinitionListRoot::DefinitionListRoot;
};

#endif
