// The shared translation of the server object delegates between a Query
// and the sentence a query editor row shows for it (keys: the property, the
// comparison or "isEmpty", the value's type; values: texts and editor
// widgets), in both directions; which property names a row may start with
// (each once per level unless turned off); and the one-line summary words.
// Malformed sentences are reported on Qt's warning output only.

#ifndef QX_DESKTOP_WIDGETS_FORMFILTERS_COMMONQUERYEDITORDELEGATE_H
#define QX_DESKTOP_WIDGETS_FORMFILTERS_COMMONQUERYEDITORDELEGATE_H

#include "desktop/core/util/queryexpression.h"
#include "desktop/widgets/formfilters/qxqueryeditordelegate.h"

class CommonQueryEditorDelegate : public QXQueryEditorDelegate {
 public:
  explicit CommonQueryEditorDelegate(Shell::Workspace* workspace);

  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                      QStringList& path, QList<QVariant>& values) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  QStringList getSummaryTextForQuery(const Query& query, QSet<int>* propertyWords, QSet<int>* valueWords,
                                     const QHash<QString, QVariant>& variables) const override;

  virtual bool allowsOneUniquePropertyNamePerLevel() const { return uniquePerLevel; }
  virtual void setAllowsOneUniquePropertyNamePerLevel(bool allows) { uniquePerLevel = allows; }
  virtual bool allowsAnyField() const { return anyField; }
  virtual void setAllowsAnyField(bool allows) { anyField = allows; }
  virtual QString summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                 const QHash<QString, QVariant>& variables) const;
  // Empty: every name may be offered.
  virtual QSet<QString> propertyNameFilter() const { return {}; }

  QStringList filteredPropertyNames(const QueryEditor* editor, const QStringList& names) const;

  static QueryExpression ExpressionForDisplayableValue(const QVariant& value);
  static QVariant EditorForExpression(const QueryExpression& expression);

 protected:
  // Whether the comparison reads as "is empty": "=" to an empty value that
  // does not allow empty values, on a named property.
  static bool IsEmptyForm(const Query& query);
  // Key 2 and its value for a plain value: the value's type name and the
  // value written into the editor displayableValue gives.
  void appendValueKey(const QueryEditor* editor, const Query& query, QStringList& path,
                      QList<QVariant>& values) const;

 private:
  bool uniquePerLevel = true;
  bool anyField = false;
};

#endif
