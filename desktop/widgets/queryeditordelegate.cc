/*
 * Supplies the neutral answers and the shared wording that subclasses build on. A default query
 * comes from walking allowedSentenceKeys with a growing path, taking the first key at each step,
 * and handing path and shown values to queryForSentenceKeysAndDisplayValues; widgets made on the
 * way are temporary. A key's place in ComparisonKeys is its Query::ComparisonType and also its row
 * in the word tables, so these lists must keep one order. Nothing but constant strings is kept
 * between calls.
 */
#include "desktop/widgets/queryeditordelegate.h"

#include <QDate>
#include <QDateEdit>
#include <QItemEditorFactory>
#include <QLineEdit>

#include "desktop/gui/keypresscountereventfilter.h"
#include "desktop/widgets/queryeditor.h"

namespace {

const char kFile[] = "desktop/widgets/queryeditordelegate.cc";

// Date and time words of the comparisons 0 to 4, plain and negated ("=" has
// a negated word of its own; the others show their complement).
const char* const kDateWords[] = {QT_TRANSLATE_NOOP("QueryEditorDelegate", "is on"),
                                  QT_TRANSLATE_NOOP("QueryEditorDelegate", "is before"),
                                  QT_TRANSLATE_NOOP("QueryEditorDelegate", "is on or before"),
                                  QT_TRANSLATE_NOOP("QueryEditorDelegate", "is after"),
                                  QT_TRANSLATE_NOOP("QueryEditorDelegate", "is on or after")};
const char kDateNotEqual[] = QT_TRANSLATE_NOOP("QueryEditorDelegate", "is not on");
const char* const kTimeWords[] = {QT_TRANSLATE_NOOP("QueryEditorDelegate", "is at"),
                                  QT_TRANSLATE_NOOP("QueryEditorDelegate", "is before"),
                                  QT_TRANSLATE_NOOP("QueryEditorDelegate", "is before or at"),
                                  QT_TRANSLATE_NOOP("QueryEditorDelegate", "is after"),
                                  QT_TRANSLATE_NOOP("QueryEditorDelegate", "is at or after")};
const char kTimeNotEqual[] = QT_TRANSLATE_NOOP("QueryEditorDelegate", "is not at");
// Indexed by comparison type, from 0 for "=" to 9 for "matches". The null entries are never read,
// because ComparisonWords first turns a negated ordering into its plain complement.
const struct {
  const char* plain;
  const char* negated;  // null: the complement's words
} kComparisonWords[] = {
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "is"), QT_TRANSLATE_NOOP("QueryEditorDelegate", "is not")},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "is less than"), nullptr},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "is less than or equal to"), nullptr},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "is greater than"), nullptr},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "is greater than or equal to"), nullptr},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "between"), QT_TRANSLATE_NOOP("QueryEditorDelegate", "between")},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "starts with"),
     QT_TRANSLATE_NOOP("QueryEditorDelegate", "does not start with")},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "ends with"),
     QT_TRANSLATE_NOOP("QueryEditorDelegate", "does not end with")},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "contains"),
     QT_TRANSLATE_NOOP("QueryEditorDelegate", "does not contain")},
    {QT_TRANSLATE_NOOP("QueryEditorDelegate", "matches"), QT_TRANSLATE_NOOP("QueryEditorDelegate", "does not match")},
};

// The tables hold source texts that are only marked for translation; the lookup happens here on
// each call. The marks must name the context QueryEditorDelegate, or tr() would not find the text.
QString Words(const char* text) { return QueryEditorDelegate::tr(text); }

// The ordering comparison that a negated one reads as: not "<" is ">=".
int Complement(int comparison) { return Query::ComparisonTypeGreaterThanOrEqualTo + 1 - comparison; }

// Expects a comparison from 0 to 9, since it indexes the tables unchecked. For a negated "<" on a
// date, 1 becomes 4 + 1 - 1 = 4, negated is cleared, and the words are "is on or after".
QString ComparisonWords(int comparison, bool negated, int valueType) {
  const bool ordering = comparison >= Query::ComparisonTypeEqualTo &&
                        comparison <= Query::ComparisonTypeGreaterThanOrEqualTo;
  // "=" stays out because its complement would come to 5, which is "<=>". After this block an
  // ordering that is still negated can only be "=".
  if (negated && ordering && comparison != Query::ComparisonTypeEqualTo) {
    comparison = Complement(comparison);
    negated = false;
  }
  if (ordering && valueType == QMetaType::QDate)
    return Words(negated ? kDateNotEqual : kDateWords[comparison]);
  if (ordering && (valueType == QMetaType::QTime || valueType == QMetaType::QDateTime))
    return Words(negated ? kTimeNotEqual : kTimeWords[comparison]);
  const auto& words = kComparisonWords[comparison];
  return Words(negated ? words.negated : words.plain);
}

void DeleteEditors(const QVariant& value) {
  if (value.userType() == qMetaTypeId<QWidget*>()) {
    delete value.value<QWidget*>();
  } else if (value.type() == QVariant::List) {
    for (const QVariant& item : value.toList()) DeleteEditors(item);
  }
}

}  // namespace

QStringList QueryEditorDelegate::allowedSentenceKeys(const QueryEditor*, Query::Type, const QStringList&) const {
  return QStringList();
}

// Asks the virtual valueTypeForSentenceKeyPath, so a subclass can change the type alone and keep
// this editor creation. The widget is made without a parent and has to be adopted or deleted by
// the receiver.
QVariant QueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                               const QStringList& path) const {
  const int type = valueTypeForSentenceKeyPath(rowType, path);
  if (type == 0) return QVariant();
  return QVariant::fromValue<QWidget*>(CreateDefaultEditorForValueType(type, nullptr, editor));
}

Query QueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor*, Query::Type, const QStringList&,
                                                                const QList<QVariant>&) const {
  return Query();
}

// Leaves path and values as they came, so a row configured through this version falls back to the
// first allowed key at each step.
void QueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor*, const Query&,
                                                                         QStringList&, QList<QVariant>&) const {}

Query QueryEditorDelegate::defaultQuery(const QueryEditor* editor) const {
  const Query comparison = defaultQueryRow(editor, Query::TypeComparison);
  Query compound = defaultQueryRow(editor, Query::TypeCompound);
  compound << comparison;
  return compound;
}

// QMetaType::type gives 0 for a name it does not know, so a last key such as "contains" counts as
// no type, while "QString" gives the string type.
QMetaType::Type QueryEditorDelegate::valueTypeForSentenceKeyPath(Query::Type, const QStringList& path) const {
  if (path.isEmpty()) return QMetaType::Type(0);
  return QMetaType::Type(QMetaType::type(path.last().toUtf8().constData()));
}

QString QueryEditorDelegate::identifierName() const { return QString(); }

bool QueryEditorDelegate::caseSensitiveSupport(Obj::Stash*) const { return false; }

// The loop ends only when allowedSentenceKeys returns an empty list, so an override must bring the
// path of first keys to an end. path and values grow together, one entry per step.
Query QueryEditorDelegate::defaultQueryRow(const QueryEditor* editor, Query::Type rowType) const {
  QStringList path;
  QList<QVariant> values;
  for (QStringList keys = allowedSentenceKeys(editor, rowType, path); !keys.isEmpty();
       keys = allowedSentenceKeys(editor, rowType, path)) {
    path.append(keys.first());
    values.append(displayableValue(editor, rowType, path));
  }
  // The delegate may read the live widgets in values, so they are deleted only after the query is
  // built.
  const Query query = queryForSentenceKeysAndDisplayValues(editor, rowType, path, values);
  for (const QVariant& value : values) DeleteEditors(value);
  return query;
}

QString QueryEditorDelegate::NotSentenceKeyPrefix() { return QStringLiteral("!"); }

const QString& QueryEditorDelegate::SeparatorSentenceKey() {
  static const QString separator = QStringLiteral("---");
  return separator;
}

QString QueryEditorDelegate::AndSentenceKey() { return QStringLiteral("and"); }

QString QueryEditorDelegate::OrSentenceKey() { return QStringLiteral("or"); }

QString QueryEditorDelegate::SentenceKeyForCompoundType(int compoundType) {
  switch (compoundType) {
    case Query::CompoundTypeAnd: return AndSentenceKey();
    case Query::CompoundTypeOr: return OrSentenceKey();
    default: return QString();
  }
}

// Takes the bare key: "!and" gives -1, so a caller strips the prefix first. An unknown key raises
// no warning here, unlike in ComparisonForKey.
int QueryEditorDelegate::CompoundTypeForSentenceKey(const QString& key) {
  if (key == AndSentenceKey()) return Query::CompoundTypeAnd;
  if (key == OrSentenceKey()) return Query::CompoundTypeOr;
  return -1;
}

// Position carries the meaning: "<" stands at 1 and "<=>" at 5. A new key needs the same index
// here, in Query::ComparisonType and in kComparisonWords.
const QStringList& QueryEditorDelegate::ComparisonKeys() {
  static const QStringList keys = {
      QStringLiteral("="),          QStringLiteral("<"),        QStringLiteral("<="),       QStringLiteral(">"),
      QStringLiteral(">="),         QStringLiteral("<=>"),      QStringLiteral("beginsWith"),
      QStringLiteral("endsWith"),   QStringLiteral("contains"), QStringLiteral("matches")};
  return keys;
}

QString QueryEditorDelegate::SentenceKeyForComparison(int comparisonType) {
  const QStringList& keys = ComparisonKeys();
  return comparisonType >= 0 && comparisonType < keys.size() ? keys[comparisonType] : QString();
}

// Matches whole keys only, so "!=" is unknown here until its "!" is removed.
int QueryEditorDelegate::ComparisonForKey(const QString& key) {
  const int index = ComparisonKeys().indexOf(key);
  if (index < 0)
    qWarning("%s:%d - Unknown comparisonKey '%s'", kFile, __LINE__, key.isNull() ? "NULL" : qUtf8Printable(key));
  return index;
}

// Strips one leading "!" and words the rest. "!and" reads "Any do not", since not all hold once
// one fails, and "!contains" finds index 8 and reads "does not contain".
QVariant QueryEditorDelegate::StandardDisplayableValue(const QString& passedKey, int valueType) {
  QString key = passedKey;
  const bool negated = key.startsWith(NotSentenceKeyPrefix());
  if (negated) key = key.mid(NotSentenceKeyPrefix().size());
  if (key == AndSentenceKey()) return negated ? tr("Any do not") : tr("All");
  if (key == OrSentenceKey()) return negated ? tr("None") : tr("Any");
  const int comparison = ComparisonForKey(key);
  if (comparison < 0) {
    qWarning("%s:%d - No standard translation for sentence key '%s'. Returning null QVariant.", kFile, __LINE__,
             qUtf8Printable(passedKey));
    return QVariant();
  }
  return ComparisonWords(comparison, negated, valueType);
}

QWidget* QueryEditorDelegate::CreateDefaultEditorForValueType(int valueType, QWidget* parent,
                                                              const QueryEditor* editor) {
  // From here on a date-time is a plain date, so it gets the QDateEdit set up below and the user
  // picks a day without a time.
  if (valueType == QMetaType::QDateTime) valueType = QMetaType::QDate;
  QWidget* widget = QItemEditorFactory::defaultFactory()->createEditor(valueType, parent);
  if (!widget) return nullptr;
  // Pauses in typing apply the filter.
  if (editor) widget->installEventFilter(editor->keyCounterFilter());
  // Return and textEdited are wired for line edits only; other editors get just the event filter.
  // With editor as the receiver, the connections end when either object dies.
  if (QLineEdit* line = qobject_cast<QLineEdit*>(widget)) {
    if (editor) {
      QObject::connect(line, &QLineEdit::returnPressed, editor, &QueryEditor::onApplyFilterRequested);
      QObject::connect(line, &QLineEdit::textEdited, editor, &QueryEditor::textEdited);
    }
    // The factory's field grows with its text; here it keeps its width.
    QObject::disconnect(line, SIGNAL(textChanged(QString)), line, SLOT(resizeToContents()));
  }
  // Qt starts a QDateEdit at 1 January 2000. Today's date replaces that, also for a default query
  // that reads this widget.
  if (QDateEdit* date = qobject_cast<QDateEdit*>(widget)) {
    date->setCalendarPopup(true);
    date->setDate(QDate::currentDate());
  }
  return widget;
}
