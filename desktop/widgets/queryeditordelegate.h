// The base of every query editor delegate: what a filter row may say. A row
// reads as a sentence of sentence keys (a field, a comparison, a value);
// the keys chosen so far form its path. The delegate tells which keys may
// follow a path, how each is shown, and how a finished path with its values
// becomes a Query and back. The base holds the shared vocabulary ("and",
// "or", the ten comparison keys, the "!" negation, the "---" separator),
// their standard words, the default value editor of a type and the default
// query; its answers to the per-path questions are the neutral ones.
// Made without a parent and deleted by the editor that owns it; GUI thread
// only. Widgets it hands out belong to the caller.

#ifndef QX_DESKTOP_WIDGETS_QUERYEDITORDELEGATE_H
#define QX_DESKTOP_WIDGETS_QUERYEDITORDELEGATE_H

#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "desktop/core/util/query.h"

class QueryEditor;
class QWidget;
namespace Obj {
class Stash;
}

class QueryEditorDelegate : public QObject {
  Q_OBJECT
 public:
  QueryEditorDelegate() = default;

  // Keys that may follow path; an empty list ends the sentence.
  virtual QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                          const QStringList& path) const;
  // What the last key of path shows: a string, an editor widget (a
  // QWidget*), or a list of editor widgets.
  virtual QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const;
  // values are aligned with path.
  virtual Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType,
                                                     const QStringList& path, const QList<QVariant>& values) const;
  virtual void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                              QStringList& path, QList<QVariant>& values) const;
  virtual Query defaultQuery(const QueryEditor* editor) const;
  // The meta-type named by the path's last key; 0 when none is.
  virtual QMetaType::Type valueTypeForSentenceKeyPath(Query::Type rowType, const QStringList& path) const;
  // The property that names one object of the delegate's kind.
  virtual QString identifierName() const;
  // Whether name comparisons can be case-sensitive on the stash's server.
  virtual bool caseSensitiveSupport(Obj::Stash* stash) const;

  // The row built from the first allowed key at every step.
  Query defaultQueryRow(const QueryEditor* editor, Query::Type rowType) const;

  static QString NotSentenceKeyPrefix();
  static const QString& SeparatorSentenceKey();
  static QString AndSentenceKey();
  static QString OrSentenceKey();
  // Null for a type that is neither "and" nor "or".
  static QString SentenceKeyForCompoundType(int compoundType);
  static int CompoundTypeForSentenceKey(const QString& key);
  // In Query::ComparisonType order.
  static const QStringList& ComparisonKeys();
  static QString SentenceKeyForComparison(int comparisonType);
  // -1, with a warning, for anything but a comparison key.
  static int ComparisonForKey(const QString& key);
  // The words of a compound or (negated) comparison key for a value type; a
  // null variant, with a warning, for any other key.
  static QVariant StandardDisplayableValue(const QString& key, int valueType);
  // A new editor of the type (a date for a date-time), or null.
  static QWidget* CreateDefaultEditorForValueType(int valueType, QWidget* parent, const QueryEditor* editor);
};

#endif
