// One row filter of a swoosh view: on or off, must or must not match, a
// wildcard or regular-expression pattern, an action code and whether it
// tests the folder path or the file name. It writes itself as one
// "FolderDiff_Filters" element and owns the matcher the view compiles into
// it; the query editor it came from is not owned. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_SWOOSH_SWOOSHFILTER_H
#define QX_DESKTOP_WINDOWS_SWOOSH_SWOOSHFILTER_H

#include <QRegularExpression>
#include <QString>

#include "desktop/core/util/query.h"
#include "desktop/settings/xmlserializable.h"

class QueryEditor;

class SwooshFilter : public XMLSerializable {
 public:
  enum SWOOSH_FILTER_TYPE : int { FILTER_WILDCARD = 0, FILTER_REGEXP = 1 };
  enum SWOOSH_FILTER_ACTION : int {
    ACTION_CONDITION = 0,
    ACTION_CATCH_ALL = 1,
    ACTION_CLEAR_SELECTION_FIRST = 3,
    ACTION_CLEAR_SELECTION_LAST = 5
  };

  SwooshFilter() = default;
  SwooshFilter(bool enabled, bool match, SWOOSH_FILTER_TYPE filterType, const QString& expression,
               SWOOSH_FILTER_ACTION action, QRegularExpression* regexp, QueryEditor* queryEditor,
               const QString& propertyName);
  ~SwooshFilter() override;
  SwooshFilter(const SwooshFilter&) = delete;
  SwooshFilter& operator=(const SwooshFilter&) = delete;

  static QString Tag() { return QStringLiteral("FolderDiff_Filters"); }
  QDomElement createXMLNode(QDomDocument& document) const override;
  void initFromXMLNode(const QDomElement& element) override;
  QString tag() const override { return Tag(); }
  QString varName() const override { return Tag(); }

  void setFilterProperty(const QString& propertyName);
  // Takes ownership; replaces and deletes any earlier matcher.
  void setRegexp(QRegularExpression* matcher);

  static QString ConvertQueryToString(const Query& query);
  static QString ComparisonOperatorFromComparison(Query::ComparisonType comparison);
  // The regular expression a wildcard stands for; characters that are not
  // wildcards match literally.
  static QString WildcardToRegExp(const QString& wildcard);

  bool enabled = true;
  bool match = true;
  SWOOSH_FILTER_TYPE filterType = FILTER_WILDCARD;
  QString expression;
  QRegularExpression* regexp = nullptr;
  SWOOSH_FILTER_ACTION action = ACTION_CONDITION;
  quint32 folderPathFilter = false;
  QueryEditor* queryEditor = nullptr;
};

#endif
