/*
 * Derives filter rows from a server form: the field's type decides which comparisons a row offers,
 * which editor takes the value and how a stored query is loaded into it. The form is held in desc,
 * which may be null until a workspace has a store; refreshFormDesc fills it once and later calls
 * leave it alone. Sentences grow key by key, and allowedSentenceKeys and displayableValue both
 * branch on the path's length, so a change to one usually needs its match in the other. Turning
 * sentences back into queries is inherited.
 */
#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"

#include <QWidget>

#include "desktop/gui/widgetutil.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/filepathbuildereditor.h"
#include "desktop/widgets/formfilters/filtereditorvalues.h"
#include "desktop/widgets/qxpathedit.h"
#include "desktop/widgets/specnameedit.h"

namespace {

const QString& IsEmptyKey() {
  static const QString key = QStringLiteral("isEmpty");
  return key;
}

const QString& AnyField() {
  static const QString key = QString::fromLatin1(kQueryExpressionPropertyNameAllProperties);
  return key;
}

// Each comparison gives two neighbouring keys, the plain one and then its negation. Callers index
// into the result, so this order must hold.
QStringList WithNegations(std::initializer_list<Query::ComparisonType> comparisons) {
  QStringList out;
  for (Query::ComparisonType c : comparisons) {
    const QString key = QueryEditorDelegate::SentenceKeyForComparison(c);
    out << key << QueryEditorDelegate::NotSentenceKeyPrefix() + key;
  }
  return out;
}

QStringList EmptyKeys() { return {IsEmptyKey(), QueryEditorDelegate::NotSentenceKeyPrefix() + IsEmptyKey()}; }

}  // namespace

// A null workspace is tolerated with a warning, but the form then stays null, as refreshFormDesc
// needs a workspace to fetch one.
FormDescQueryEditorDelegate::FormDescQueryEditorDelegate(Obj::ObjectType objectType, Shell::Workspace* workspace)
    : CommonQueryEditorDelegate(workspace), type(objectType) {
  if (workspace) {
    // A workspace not yet opened has no store: the form comes with the
    // connection (connectionStatusChanged).
    if (workspace->stash()) desc = workspace->stash()->formDesc(type);
  } else {
    qWarning("%s:%d - A NULL workspace was passed in as result, this delegate with Op::FormType = %d has no form "
             "descriptor.",
             __FILE__, __LINE__, int(type));
  }
}

// For a form known in advance. With no workspace behind it, the delegate keeps this form and reads
// no stored editor values.
FormDescQueryEditorDelegate::FormDescQueryEditorDelegate(Obj::ObjectType objectType, const Op::FormDesc& form)
    : CommonQueryEditorDelegate(nullptr), type(objectType), desc(form) {}

// Does nothing once a form is present, so repeated calls are harmless and a form given to the
// constructor is not replaced.
void FormDescQueryEditorDelegate::refreshFormDesc() {
  if (desc.isNull() && workspace() && workspace()->stash()) desc = workspace()->stash()->formDesc(type);
}

void FormDescQueryEditorDelegate::connectionStatusChanged() {
  if (desc.isNull()) refreshFormDesc();
}

// The new path is not passed on; listeners receive a default-built Query and learn only that
// something changed.
void FormDescQueryEditorDelegate::pathChangedSlot(QString) { emit pathChangedSignal(Query()); }

QStringList FormDescQueryEditorDelegate::propertyNames() const {
  QStringList names;
  for (const Op::FormDesc::Element& e : desc.elements()) names.append(e.name());
  return names;
}

QString FormDescQueryEditorDelegate::identifierName() const { return desc.identiferElement().name(); }

// The path's length says what is being asked: nothing yet gives property names, one key gives
// comparisons, two give the value's type, and three end the sentence.
QStringList FormDescQueryEditorDelegate::allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                                            const QStringList& path) const {
  if (rowType == Query::TypeCompound) {
    if (path.isEmpty()) return {AndSentenceKey(), OrSentenceKey()};
    if (path.size() == 1) return {SentenceKeyForComparison(Query::ComparisonTypeMatchesFileSyntax)};
    return {};
  }
  if (path.isEmpty()) {
    QStringList names = filteredPropertyNames(editor, propertyNames());
    // The any-field key goes in after filtering, so neither the name filter nor the once-per-level
    // rule removes it. With two names or more the order is "*", separator, names; with one name
    // the separator is dropped, and with none "*" is not offered either.
    if (allowsAnyField()) {
      const int count = names.size();
      if (count >= 2) names.prepend(SeparatorSentenceKey());
      if (count >= 1) names.prepend(AnyField());
    }
    return names;
  }
  const Op::FormDesc::Element field = desc.element(path[0]);
  const bool any = path[0] == AnyField();
  // The any-field key is no element of the form, so it is given the type None and handled in the
  // default branch below.
  const Op::FormDesc::Type fieldType = any ? Op::FormDesc::None : field.type();
  if (path.size() == 1) {
    const QStringList equality = WithNegations({Query::ComparisonTypeEqualTo});
    switch (fieldType) {
      case Op::FormDesc::Date: return equality + DateComparisonKeys();
      case Op::FormDesc::Word:
      case Op::FormDesc::WList:
      case Op::FormDesc::Line:
      case Op::FormDesc::LList:
      case Op::FormDesc::Text: {
        QStringList keys = StringComparisonKeys();
        // Both insertions use index 2, so the negated key goes in first and is pushed back by the
        // plain one: a, b, c becomes a, b, equal, not equal, c. StringComparisonKeys must supply
        // at least two keys for this.
        keys.insert(2, equality[1]);
        keys.insert(2, equality[0]);
        // A required field cannot be empty, so the two emptiness keys are offered for optional
        // fields only.
        if (!field.isRequired()) keys << EmptyKeys();
        return keys;
      }
      default:
        if (any) {
          QStringList keys = StringComparisonKeys();
          keys.insert(2, equality[1]);
          keys.insert(2, equality[0]);
          return keys;
        }
        return field.isRequired() ? equality : equality + EmptyKeys();
    }
  }
  if (path.size() == 2) {
    // An emptiness test has no value, so its sentence ends at two keys.
    if (EmptyKeys().contains(path[1])) return {};
    switch (fieldType) {
      // Here the keys are the choices themselves rather than a type name: a field with the values
      // "open/closed" offers "open" and "closed".
      case Op::FormDesc::Select: return field.values().split(QLatin1Char('/'), Qt::KeepEmptyParts);
      case Op::FormDesc::Date: return {QStringLiteral("QDate")};
      case Op::FormDesc::LList: return {QStringLiteral("QStringList")};
      default: return {QStringLiteral("QString")};
    }
  }
  return {};
}

// One or two keys give a text, three give the value's editor. Each request for an editor makes a
// new one and hands it over inside the variant, so the caller must keep or delete it.
QVariant FormDescQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                       const QStringList& path) const {
  if (path.isEmpty()) return QVariant();
  if (rowType == Query::TypeCompound) {
    if (path.size() == 1) return StandardDisplayableValue(path[0], QMetaType::QString);
    if (path.size() == 2) return QObject::tr("of the following conditions:");
    return QueryEditorDelegate::displayableValue(editor, rowType, path);
  }
  const QString& name = path[0];
  const Op::FormDesc::Element field = desc.element(name);
  if (path.size() == 1) {
    if (name == AnyField()) return QObject::tr("Any Field");
    // Fields without a registered display name appear under their form name.
    const QString display = Obj::ObjectTypeRegistry::instance()->displayName(type, name);
    return display.isEmpty() ? name : display;
  }
  if (path.size() == 2) {
    const QString& key = path[1];
    if (key.startsWith(NotSentenceKeyPrefix()) && key.contains(IsEmptyKey())) return QObject::tr("is not empty");
    if (key == IsEmptyKey()) return QObject::tr("is empty");
    return StandardDisplayableValue(key, field.type() == Op::FormDesc::Date ? QMetaType::QDate : QMetaType::QString);
  }
  if (path.size() > 3) return QueryEditorDelegate::displayableValue(editor, rowType, path);
  // A choice is plain text with no widget. appendValueKey insists on a widget, which is why the
  // sentence builder below handles Select fields itself.
  if (field.type() == Op::FormDesc::Select) return path[2];
  QWidget* made = nullptr;
  // Recognised by its definition, a single word preset to the current user, so a field with any
  // name can get the user editor. This test comes before the ones that go by name.
  if (field.type() == Op::FormDesc::Word && field.words() == 1 && field.preset() == QLatin1String("$user")) {
    made = createEditorForObjectType(Obj::USER, nullptr, editor);
  } else if (name == QLatin1String("User") || name == QLatin1String("Owner") || name == QLatin1String("Client")) {
    made = createEditorForObjectType(name == QLatin1String("Client") ? Obj::CLIENT : Obj::USER, nullptr, editor);
    // Stored values are only worth loading for a row on screen; a summary passes no editor and
    // skips the settings lookup.
    if (auto* edit = qobject_cast<SpecNameEdit*>(made); edit && editor)
      editorValuesFromPrefs(edit, Obj::Object::ObjectTypeString(type), name);
  } else if (name == QLatin1String("Depot")) {
    made = createEditorForObjectType(Obj::DEPOT, nullptr, editor);
  } else if (field.type() == Op::FormDesc::LList) {
    // Wrapped in a list because a list field may hold several editors, and this is the first of
    // them.
    return QVariantList{QueryEditorDelegate::displayableValue(editor, rowType, path)};
  } else {
    return QueryEditorDelegate::displayableValue(editor, rowType, path);
  }
  // made is declared as QWidget*, which gives the variant the exact type that the shared code
  // tests for.
  return QVariant::fromValue(made);
}

// The setting is the shared prefix followed by the field, so Owner is read from a path ending in
// "FilterEditorValues/Owner". Entries the editor already has are not added twice; the match is
// exact, so "Bob" and "bob" both stay.
void FormDescQueryEditorDelegate::editorValuesFromPrefs(SpecNameEdit* edit, const QString& typeName,
                                                        const QString& field) const {
  if (!edit || !workspace()) return;
  const QByteArray key = QByteArray(FILTER_EDITOR_VALUES) + field.toUtf8();
  const QStringList stored =
      Prefs::Variant(Prefs::WS(workspace()->scopeName(), key.constData(), typeName), QStringList()).toStringList();
  for (const QString& text : stored)
    if (edit->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) edit->addItem(text);
}

// Follows the shared version but consults the form, since choices, file paths and lists each need
// a third key of their own. Types other than comparisons go straight to the shared version.
void FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor,
                                                                                const Query& query,
                                                                                QStringList& path,
                                                                                QList<QVariant>& values) const {
  if (query.type() != Query::TypeComparison) {
    CommonQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(editor, query, path, values);
    return;
  }
  QStringList keys;
  QList<QVariant> shown;
  const QString name = query.propertyName();
  const Op::FormDesc::Element field = desc.element(name);
  keys.append(name);
  shown.append(displayableValue(editor, Query::TypeComparison, keys));
  const QString negation = query.negatesResult() ? NotSentenceKeyPrefix() : QString();
  // Stricter than the shared test: a required field with an empty value is shown as a comparison
  // with an editor, leaving the user somewhere to type.
  const bool empty = IsEmptyForm(query) && !field.isRequired();
  if (empty && allowedSentenceKeys(editor, Query::TypeComparison, keys).contains(IsEmptyKey()))
    keys.append(negation + IsEmptyKey());
  else
    keys.append(negation + SentenceKeyForComparison(query.comparison()));
  shown.append(displayableValue(editor, Query::TypeComparison, keys));
  const bool known = !field.name().isEmpty();
  // Without a form the sentence stops at two keys and no warning is given, as the field may simply
  // not be known yet. With a form, an unknown name is reported and also stops there.
  if (!empty && !desc.isNull() && !known && name != AnyField()) {
    qWarning("%s:%d - FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery - No element for "
             "attribute key '%s'. Returning incomplete lists",
             __FILE__, __LINE__, qPrintable(name));
  } else if (!empty && !desc.isNull()) {
    const QueryExpression right = query.rightExpression();
    const Op::FormDesc::Type fieldType = known ? field.type() : Op::FormDesc::None;
    if (fieldType == Op::FormDesc::Select) {
      // The chosen value serves as the key, matching what allowedSentenceKeys offers for the
      // field.
      keys.append(right.value().toString());
      shown.append(displayableValue(editor, Query::TypeComparison, keys));
    } else if (fieldType == Op::FormDesc::LList && name == QLatin1String("Files") &&
               query.comparison() == Query::ComparisonTypeMatchesFileSyntax) {
      QVariantList editors;
      // One path editor per stored path. An empty list gives no editors, but the type key is still
      // appended.
      for (const QueryExpression& e : right.value<QueryExpressionList>()) {
        QXPathEdit* pathEdit = createQXPathEditor(nullptr, workspace(), editor, true);
        QVariant value = e.value();
        if (value.userType() == QMetaType::QString && value.toString() == QLatin1String("QXPATH"))
          value = QStringLiteral("$QXPATH");
        // Loading the path is no request to apply the filter.
        disconnect(pathEdit->pathLineEdit(), QOverload<int>::of(&QComboBox::currentIndexChanged), pathEdit,
                   &QXPathEdit::onReturnPressed);
        // Must stay between the disconnect and the reconnect: setting the path can change the
        // combo box's index, while later choices by the user should reach onReturnPressed again.
        WidgetUtil::SetUserProperty(pathEdit, value);
        connect(pathEdit->pathLineEdit(), QOverload<int>::of(&QComboBox::currentIndexChanged), pathEdit,
                &QXPathEdit::onReturnPressed);
        // The cast matters: wrapped as QXPathEdit*, the editor would not be recognised as a widget
        // and so neither read nor deleted by the shared code.
        editors.append(QVariant::fromValue(static_cast<QWidget*>(pathEdit)));
      }
      keys.append(QStringLiteral("QXPathEdit"));
      shown.append(QVariant(editors));
    } else if (fieldType == Op::FormDesc::LList) {
      keys.append(QStringLiteral("QStringList"));
      if (right.type() != QueryExpression::TypeAggregate)
        qWarning("%s:%d - The expression type must be 'QueryExpression::TypeAggregate' for the element '%s'", __FILE__,
                 __LINE__, qPrintable(name));
      // An aggregate gives a list of editors. Any other expression is reported but still loaded,
      // as a single editor outside a list.
      shown.append(EditorForExpression(right));
    } else {
      // The remaining field types and the any-field key take one value, so the shared helper is
      // enough.
      appendValueKey(editor, query, keys, shown);
    }
  }
  path = keys;
  values = shown;
}
