#include "desktop/widgets/filterdelegates.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>

#include "desktop/gui/views/qxvmime.h"
#include "desktop/gui/widgetutil.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/context.h"
#include "desktop/op/serverprotocol.h"
#include "desktop/shell/features.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/gui/keypresscountereventfilter.h"
#include "desktop/widgets/qxpathedit.h"
#include "desktop/widgets/specnameedit.h"

namespace {

const QString& IsEmptyKey() {
  static const QString key = QStringLiteral("isEmpty");
  return key;
}

QString NotKey(const QString& key) { return QueryEditorDelegate::NotSentenceKeyPrefix() + key; }
QString EqualKey() { return QueryEditorDelegate::SentenceKeyForComparison(Query::ComparisonTypeEqualTo); }
QString MatchesKey() { return QueryEditorDelegate::SentenceKeyForComparison(Query::ComparisonTypeMatchesFileSyntax); }
QString PathEditKey() { return QStringLiteral("QXPathEdit"); }
QString StreamDirectoryName() { return QStringLiteral("streamDirectoryName"); }

bool HoldsWidget(const QVariant& v) { return v.userType() == qMetaTypeId<QWidget*>(); }
QVariant WidgetValue(QWidget* w) { return QVariant::fromValue(w); }

// Taken before any translation is installed: a summary compares the
// untranslated texts.
const QString kMatchAnyPaths = QStringLiteral("match any of the following file paths:");
const QString kAre = QStringLiteral("are");
const QString kFilePaths = QStringLiteral("File paths");
const QString kFiles = QStringLiteral("Files");

bool ProtocolAbove30(Obj::Stash* stash) {
  Op::Context* context = stash ? stash->context() : nullptr;
  return context && context->serverProtocol().serverVersion() > 30;
}

Query EmptyValueAllowed(const char* field) {
  return Query::ComparisonQuery(QLatin1String(field), Query::ComparisonTypeEqualTo,
                                QueryExpression(QueryExpression::TypeConstantValue, QString(QLatin1String("")), true));
}

QStringList WithoutIdentifier(const Op::FormDesc& desc, QStringList names) {
  const QString id = desc.identiferElement().name();
  if (!id.isEmpty()) names.removeAll(id);
  return names;
}

// A stream picker shows "name (path)"; the filter wants the path.
QString StreamValueText(const QVariant& value) {
  if (!HoldsWidget(value) || !value.value<QWidget*>()) return QString();
  QString text = WidgetUtil::UserProperty(value.value<QWidget*>()).toString();
  if (text.contains(QLatin1Char('('))) text = Obj::Stream::StreamFromDisplayName(text);
  return text;
}

// A comparison on a stream-valued property ("=" only): the negation of the
// sentence's key is kept so that a saved "is not" filter reads back as such.
Query StreamComparison(const QStringList& path, const QList<QVariant>& values) {
  if (values.size() < 3) {
    qWarning("%s:%d - cannot build a query for the sentence '%s' without at least 3 displayableValues.", __FILE__,
             __LINE__, qPrintable(path.join(QLatin1Char('.'))));
    return Query();
  }
  Query query = Query::ComparisonQuery(path[0], Query::ComparisonTypeEqualTo,
                                       CommonQueryEditorDelegate::ExpressionForDisplayableValue(
                                           StreamValueText(values[2])));
  query.setNegatesResult(path[1].startsWith(QueryEditorDelegate::NotSentenceKeyPrefix()));
  return query;
}

bool IsStreamSentence(Query::Type rowType, const QStringList& path, const QString& property) {
  return rowType == Query::TypeComparison && path.size() >= 2 && path[0] == property && path[1] != IsEmptyKey();
}

// The property's key and text, then "isEmpty" or the comparison, then the
// value in the editor made for the third key.
template <class D>
void SentenceWithEditor(const D& d, const QueryEditor* editor, const Query& query, QWidget* (*make)(const D&,
                                                                                                      const QueryEditor*),
                        QStringList& path, QList<QVariant>& values) {
  QStringList keys{query.propertyName()};
  QList<QVariant> shown{d.displayableValue(editor, query.type(), keys)};
  const QueryExpression right = query.rightExpression();
  if (query.negatesResult()) {
    keys.append(NotKey(QueryEditorDelegate::SentenceKeyForComparison(query.comparison())));
  } else if (query.comparison() == Query::ComparisonTypeEqualTo && right.value().toString().isEmpty() &&
             !right.allowEmpty()) {
    keys.append(IsEmptyKey());
    shown.append(d.displayableValue(editor, query.type(), keys));
    path = keys;
    values = shown;
    return;
  } else {
    keys.append(QueryEditorDelegate::SentenceKeyForComparison(query.comparison()));
  }
  shown.append(d.displayableValue(editor, query.type(), keys));
  if (make) {
    keys.append(QStringLiteral("QString"));
    QWidget* w = make(d, editor);
    QVariant value = right.value();
    if (right.type() == QueryExpression::TypeVariableName) value = QStringLiteral("$") + value.toString();
    if (w) WidgetUtil::SetUserProperty(w, value);
    shown.append(WidgetValue(w));
  } else {
    keys.append(right.value().toString());
    shown.append(d.displayableValue(editor, query.type(), keys));
  }
  path = keys;
  values = shown;
}

template <class D>
QWidget* StreamEditor(const D& d, const QueryEditor* editor) {
  return d.createEditorForObjectType(Obj::STREAM, nullptr, editor);
}
template <class D>
QWidget* DepotEditor(const D& d, const QueryEditor* editor) {
  return d.createEditorForObjectType(Obj::DEPOT, nullptr, editor);
}
template <class D>
QWidget* StringEditor(const D&, const QueryEditor*) {
  return QueryEditorDelegate::CreateDefaultEditorForValueType(QMetaType::QString, nullptr, nullptr);
}

// The path editors of a file path sentence, one per path of the aggregate.
QVariantList PathEditorsFor(const QXQueryEditorDelegate& d, const QueryEditor* editor, const QueryExpression& right,
                            bool enableLimit) {
  QVariantList editors;
  for (const QueryExpression& e : right.value<QueryExpressionList>()) {
    QXPathEdit* pathEdit = d.createQXPathEditor(nullptr, d.workspace(), editor, enableLimit);
    QVariant value = e.value();
    if (value.userType() == QMetaType::QString && value.toString() == QLatin1String("QXPATH"))
      value = QStringLiteral("$QXPATH");
    if (e.type() == QueryExpression::TypeVariableName && !value.toString().startsWith(QLatin1Char('$')))
      value = QStringLiteral("$") + value.toString();
    // Loading the path is no request to apply the filter.
    QObject::disconnect(pathEdit->pathLineEdit(), QOverload<int>::of(&QComboBox::currentIndexChanged), pathEdit,
                        &QXPathEdit::onReturnPressed);
    WidgetUtil::SetUserProperty(pathEdit, value);
    QObject::connect(pathEdit->pathLineEdit(), QOverload<int>::of(&QComboBox::currentIndexChanged), pathEdit,
                     &QXPathEdit::onReturnPressed);
    editors.append(WidgetValue(pathEdit));
  }
  return editors;
}

// The file path rows of labels and changes.
bool FilePathKeys(Query::Type rowType, const QStringList& path, QStringList* keys) {
  if (rowType != Query::TypeComparison || path.isEmpty() || path[0] != FilterField::Files()) return false;
  if (path.size() == 1) *keys = QStringList{MatchesKey()};
  else if (path.size() == 2 && path[1] == MatchesKey()) *keys = QStringList{PathEditKey()};
  else return false;
  return true;
}

bool FilePathValue(const QXQueryEditorDelegate& d, const QueryEditor* editor, Query::Type rowType,
                   const QStringList& path, bool enableLimit, QVariant* out) {
  if (rowType != Query::TypeComparison || path.isEmpty()) return false;
  if (path.last() == MatchesKey() && path.size() == 2) {
    *out = QObject::tr("match any of the following file paths:");
    return true;
  }
  if (path.last() == PathEditKey()) {
    *out = QVariantList{WidgetValue(d.createQXPathEditor(nullptr, d.workspace(), editor, enableLimit))};
    return true;
  }
  return false;
}

QString FilePathWord(QString word) {
  if (word == kMatchAnyPaths) return kAre;
  if (word == kFiles) return kFilePaths;
  return word;
}

}  // namespace

Shell::Workspace* FilterDelegateWorkspace(Gui::Workspace* workspace) {
  return qobject_cast<Shell::Workspace*>(workspace);
}

// ---- streams

StreamQueryEditorDelegate::StreamQueryEditorDelegate(Shell::Workspace* workspace)
    : FormDescQueryEditorDelegate(Obj::STREAM, workspace) {}

QStringList StreamQueryEditorDelegate::propertyNames() const {
  return FormDescQueryEditorDelegate::propertyNames() << QStringLiteral("Depot");
}

QSet<QString> StreamQueryEditorDelegate::propertyNameFilter() const {
  return {QStringLiteral("Depot"), QStringLiteral("Parent"), QStringLiteral("Name"), QStringLiteral("Type"),
          QStringLiteral("Owner")};
}

QStringList StreamQueryEditorDelegate::allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                                          const QStringList& path) const {
  QStringList keys = FormDescQueryEditorDelegate::allowedSentenceKeys(editor, rowType, path);
  if (rowType != Query::TypeComparison) return keys;
  if (path.size() == 1) {
    const QString& name = path[0];
    if (name == StreamDirectoryName()) return keys + StringComparisonKeys();
    if (name == QLatin1String("Parent")) return {EqualKey(), IsEmptyKey()};
    if (name == QLatin1String("Type") || name == QLatin1String("Depot") || name == QLatin1String("Owner"))
      return {EqualKey()};
  } else if (path.size() == 2 && path[0] == QLatin1String("Type")) {
    return Obj::StreamTypeList();
  }
  return keys;
}

QVariant StreamQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                     const QStringList& path) const {
  if (rowType == Query::TypeComparison && path.size() == 1) {
    const QString& name = path[0];
    if (name == QLatin1String("Depot"))
      return Obj::ObjectTypeRegistry::instance()->displayName(Obj::DEPOT, QStringLiteral("Depot"));
    if (name == StreamDirectoryName()) return QObject::tr("Directory Name");
    if (name == QLatin1String("Name")) return QObject::tr("Name");
    if (name == QLatin1String("Parent")) return QObject::tr("Parent");
  } else if (rowType == Query::TypeComparison && path.size() == 3) {
    const QString& name = path[0];
    if (name == QLatin1String("Depot")) return WidgetValue(DepotEditor(*this, editor));
    if (name == QLatin1String("Type")) return path[2];
    if (name == QLatin1String("Parent")) return WidgetValue(StreamEditor(*this, editor));
    if (name == QLatin1String("Name")) {
      const QVariant shown = FormDescQueryEditorDelegate::displayableValue(editor, rowType, path);
      if (HoldsWidget(shown))
        if (auto* line = qobject_cast<QLineEdit*>(shown.value<QWidget*>()))
          line->installEventFilter(const_cast<StreamQueryEditorDelegate*>(this));
      return shown;
    }
  }
  return FormDescQueryEditorDelegate::displayableValue(editor, rowType, path);
}

Query StreamQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType,
                                                                      const QStringList& path,
                                                                      const QList<QVariant>& values) const {
  if (path.isEmpty()) {
    qWarning("%s:%d - sentenceKeyPath is empty. Returning NULL Query.", __FILE__, __LINE__);
    return Query();
  }
  if (IsStreamSentence(rowType, path, QStringLiteral("Parent"))) return StreamComparison(path, values);
  return FormDescQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(editor, rowType, path, values);
}

void StreamQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor,
                                                                              const Query& query, QStringList& path,
                                                                              QList<QVariant>& values) const {
  if (query.type() == Query::TypeComparison) {
    const QString name = query.propertyName();
    using D = StreamQueryEditorDelegate;
    if (name == QLatin1String("Depot")) return SentenceWithEditor<D>(*this, editor, query, DepotEditor<D>, path, values);
    if (name == QLatin1String("Parent"))
      return SentenceWithEditor<D>(*this, editor, query, StreamEditor<D>, path, values);
    if (name == QLatin1String("Type")) return SentenceWithEditor<D>(*this, editor, query, nullptr, path, values);
    if (name == StreamDirectoryName())
      return SentenceWithEditor<D>(*this, editor, query, StringEditor<D>, path, values);
  }
  FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(editor, query, path, values);
}

QString StreamQueryEditorDelegate::summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                                 const QHash<QString, QVariant>& variables) const {
  const QString word = FormDescQueryEditorDelegate::summaryWordForDisplayableValue(value, query, variables);
  return word == QLatin1String("Name") ? QStringLiteral("Stream") : word;
}

bool StreamQueryEditorDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::DragEnter) {
    auto* drag = static_cast<QDragEnterEvent*>(event);
    auto* mime = qobject_cast<const Gui::QXVMime*>(drag->mimeData());
    if (!mime) return false;
    const bool stream = !mime->objects.isEmpty() && mime->objects.first() &&
                        mime->objects.first()->objectType() == Obj::STREAM;
    if (stream) drag->accept();
    else drag->ignore();
    return true;
  }
  if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    auto* mime = qobject_cast<const Gui::QXVMime*>(drop->mimeData());
    if (!mime) return false;
    if (!mime->objects.isEmpty() && mime->objects.first() && mime->objects.first()->objectType() == Obj::STREAM) {
      if (auto* line = qobject_cast<QLineEdit*>(watched)) {
        line->setText(static_cast<Obj::Stream*>(mime->objects.first().get())->nickname());
        line->setFocus();
      }
    }
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---- workspaces

ClientQueryEditorDelegate::ClientQueryEditorDelegate(Shell::Workspace* workspace)
    : FormDescQueryEditorDelegate(Obj::CLIENT, workspace) {}

QSet<QString> ClientQueryEditorDelegate::propertyNameFilter() const {
  QSet<QString> names{QStringLiteral("Client"), QStringLiteral("Owner")};
  if (workspace() && workspace()->isFeatureEnabled(Gui::Features::STREAMS)) names.insert(QStringLiteral("Stream"));
  return names;
}

QStringList ClientQueryEditorDelegate::allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                                          const QStringList& path) const {
  if (rowType == Query::TypeComparison && path.size() == 1) {
    if (path[0] == QLatin1String("Owner") || path[0] == QLatin1String("Stream")) return {EqualKey(), IsEmptyKey()};
    if (path[0] == QLatin1String("Client")) return NameFilterComparisonKeys();
  }
  return FormDescQueryEditorDelegate::allowedSentenceKeys(editor, rowType, path);
}

QVariant ClientQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                     const QStringList& path) const {
  if (rowType == Query::TypeComparison && !path.isEmpty()) {
    if (path.last() == QLatin1String("Client")) return QStringLiteral("Name");
    if (path.last() == QLatin1String("Stream")) return QStringLiteral("Stream");
    if (path.size() == 3 && path[0] == QLatin1String("Stream")) return WidgetValue(StreamEditor(*this, editor));
  }
  return FormDescQueryEditorDelegate::displayableValue(editor, rowType, path);
}

Query ClientQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType,
                                                                      const QStringList& path,
                                                                      const QList<QVariant>& values) const {
  if (path.isEmpty()) return Query();
  if (IsStreamSentence(rowType, path, QStringLiteral("Stream"))) return StreamComparison(path, values);
  return FormDescQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(editor, rowType, path, values);
}

void ClientQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor,
                                                                              const Query& query, QStringList& path,
                                                                              QList<QVariant>& values) const {
  if (query.type() == Query::TypeComparison && query.propertyName() == QLatin1String("Stream")) {
    using D = ClientQueryEditorDelegate;
    return SentenceWithEditor<D>(*this, editor, query, StreamEditor<D>, path, values);
  }
  FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(editor, query, path, values);
}

Query ClientQueryEditorDelegate::defaultQuery(const QueryEditor*) const {
  return Query::CompoundQuery(Query::CompoundTypeAnd, {EmptyValueAllowed("Owner")});
}

bool ClientQueryEditorDelegate::caseSensitiveSupport(Obj::Stash* stash) const { return ProtocolAbove30(stash); }

QString ClientQueryEditorDelegate::summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                                 const QHash<QString, QVariant>& variables) const {
  const QString word = FormDescQueryEditorDelegate::summaryWordForDisplayableValue(value, query, variables);
  return word == QLatin1String("Name") ? QStringLiteral("Workspace") : word;
}

// ---- branches

BranchQueryEditorDelegate::BranchQueryEditorDelegate(Shell::Workspace* workspace)
    : FormDescQueryEditorDelegate(Obj::BRANCH, workspace) {}

QSet<QString> BranchQueryEditorDelegate::propertyNameFilter() const {
  return {QStringLiteral("Branch"), QStringLiteral("Owner")};
}

QStringList BranchQueryEditorDelegate::allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                                          const QStringList& path) const {
  if (rowType == Query::TypeComparison && path.size() == 1) {
    if (path[0] == QLatin1String("Owner")) return {EqualKey(), IsEmptyKey()};
    if (path[0] == QLatin1String("Branch")) return NameFilterComparisonKeys();
  }
  return FormDescQueryEditorDelegate::allowedSentenceKeys(editor, rowType, path);
}

QVariant BranchQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                     const QStringList& path) const {
  if (rowType == Query::TypeComparison && !path.isEmpty() && path.last() == QLatin1String("Branch"))
    return QStringLiteral("Name");
  return FormDescQueryEditorDelegate::displayableValue(editor, rowType, path);
}

bool BranchQueryEditorDelegate::caseSensitiveSupport(Obj::Stash* stash) const { return ProtocolAbove30(stash); }

QString BranchQueryEditorDelegate::summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                                 const QHash<QString, QVariant>& variables) const {
  const QString word = FormDescQueryEditorDelegate::summaryWordForDisplayableValue(value, query, variables);
  if (word != QLatin1String("Name")) return word;
  return Obj::ObjectTypeRegistry::instance()->displayName(type, QStringLiteral("Branch"));
}

// ---- labels

LabelQueryEditorDelegate::LabelQueryEditorDelegate(Shell::Workspace* workspace)
    : FormDescQueryEditorDelegate(Obj::LABEL, workspace) {}

QStringList LabelQueryEditorDelegate::propertyNames() const {
  return FormDescQueryEditorDelegate::propertyNames() << FilterField::Files();
}

QSet<QString> LabelQueryEditorDelegate::propertyNameFilter() const {
  return {QStringLiteral("Label"), QStringLiteral("Owner"), FilterField::Files()};
}

QStringList LabelQueryEditorDelegate::allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                                         const QStringList& path) const {
  QStringList keys;
  if (FilePathKeys(rowType, path, &keys)) return keys;
  if (rowType == Query::TypeComparison && path.size() == 1) {
    if (path[0] == QLatin1String("Owner")) return {EqualKey(), IsEmptyKey()};
    if (path[0] == QLatin1String("Label")) return NameFilterComparisonKeys();
  }
  return FormDescQueryEditorDelegate::allowedSentenceKeys(editor, rowType, path);
}

QVariant LabelQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                    const QStringList& path) const {
  QVariant out;
  if (FilePathValue(*this, editor, rowType, path, true, &out)) return out;
  if (rowType == Query::TypeComparison && !path.isEmpty() && path.last() == QLatin1String("Label"))
    return QObject::tr("Name");
  return FormDescQueryEditorDelegate::displayableValue(editor, rowType, path);
}

Query LabelQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType,
                                                                     const QStringList& path,
                                                                     const QList<QVariant>& values) const {
  if (path.isEmpty()) {
    qWarning("%s:%d - sentenceKeyPath is empty. Returning NULL Query.", __FILE__, __LINE__);
    return Query();
  }
  if (rowType != Query::TypeComparison || path[0] != FilterField::Files())
    return FormDescQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(editor, rowType, path, values);
  if (values.size() < 3) {
    qWarning("%s:%d - cannot build a query for the sentence '%s' without at least 3 displayableValues.", __FILE__,
             __LINE__, qPrintable(path.join(QLatin1Char('.'))));
    return Query();
  }
  if (values[2].userType() != QMetaType::QVariantList) {
    qWarning("%s:%d - the displayableValue for '%s' must be a QVariantList containing QWidget*. Instead it is of type "
             "'%s'",
             __FILE__, __LINE__, qPrintable(path.value(2)), values[2].typeName() ? values[2].typeName() : "");
    return Query();
  }
  return Query::ComparisonQuery(FilterField::Files(), Query::ComparisonTypeMatchesFileSyntax,
                                ExpressionForDisplayableValue(values[2]));
}

void LabelQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor,
                                                                             const Query& query, QStringList& path,
                                                                             QList<QVariant>& values) const {
  if (query.type() != Query::TypeComparison || query.propertyName() != FilterField::Files()) {
    FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(editor, query, path, values);
    return;
  }
  QStringList keys{FilterField::Files()};
  QList<QVariant> shown{displayableValue(editor, Query::TypeComparison, keys)};
  keys.append(MatchesKey());
  shown.append(displayableValue(editor, Query::TypeComparison, keys));
  keys.append(PathEditKey());
  const QueryExpression right = query.rightExpression();
  if (right.type() != QueryExpression::TypeAggregate) {
    qWarning("%s:%d - the query should have an aggregate value if the propertyName is '%s' ", __FILE__, __LINE__,
             "Files");
    shown.append(QVariant(QVariantList()));
  } else {
    shown.append(QVariant(PathEditorsFor(*this, editor, right, true)));
  }
  path = keys;
  values = shown;
}

bool LabelQueryEditorDelegate::caseSensitiveSupport(Obj::Stash* stash) const { return ProtocolAbove30(stash); }

QString LabelQueryEditorDelegate::summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                                const QHash<QString, QVariant>& variables) const {
  const QString word = FilePathWord(FormDescQueryEditorDelegate::summaryWordForDisplayableValue(value, query,
                                                                                                variables));
  return word == QLatin1String("Name") ? QStringLiteral("Label") : word;
}

// ---- changes

ChangeQueryEditorDelegate::ChangeQueryEditorDelegate(Shell::Workspace* workspace)
    : FormDescQueryEditorDelegate(Obj::CHANGE, workspace) {}

QStringList ChangeQueryEditorDelegate::propertyNames() const {
  return WithoutIdentifier(desc, FormDescQueryEditorDelegate::propertyNames());
}

QSet<QString> ChangeQueryEditorDelegate::propertyNameFilter() const {
  return {QStringLiteral("Client"), QStringLiteral("User"), FilterField::Files()};
}

QStringList ChangeQueryEditorDelegate::allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                                          const QStringList& path) const {
  QStringList keys;
  if (FilePathKeys(rowType, path, &keys)) return keys;
  if (rowType == Query::TypeComparison && path.size() == 1 &&
      (path[0] == QLatin1String("User") || path[0] == QLatin1String("Client")))
    return {EqualKey()};
  return FormDescQueryEditorDelegate::allowedSentenceKeys(editor, rowType, path);
}

QVariant ChangeQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                     const QStringList& path) const {
  QVariant out;
  if (FilePathValue(*this, editor, rowType, path, true, &out)) return out;
  return FormDescQueryEditorDelegate::displayableValue(editor, rowType, path);
}

Query ChangeQueryEditorDelegate::defaultQuery(const QueryEditor*) const {
  return Query::CompoundQuery(Query::CompoundTypeAnd, {EmptyValueAllowed("User"), EmptyValueAllowed("Client")});
}

QString ChangeQueryEditorDelegate::summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                                 const QHash<QString, QVariant>& variables) const {
  return FilePathWord(FormDescQueryEditorDelegate::summaryWordForDisplayableValue(value, query, variables));
}

QVariant PendingChangeQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                            const QStringList& path) const {
  if (rowType == Query::TypeComparison && path.size() == 3 &&
      (path[0] == QLatin1String("User") || path[0] == QLatin1String("Owner") || path[0] == QLatin1String("Client"))) {
    QWidget* made =
        createEditorForObjectType(path[0] == QLatin1String("Client") ? Obj::CLIENT : Obj::USER, nullptr, editor);
    if (auto* edit = qobject_cast<SpecNameEdit*>(made); edit && editor)
      editorValuesFromPrefs(edit, Obj::Object::ObjectTypeString(Obj::PENDING_CHANGE), path[0]);
    return WidgetValue(made);
  }
  QVariant out;
  if (FilePathValue(*this, editor, rowType, path, false, &out)) return out;
  return ChangeQueryEditorDelegate::displayableValue(editor, rowType, path);
}

// ---- jobs

JobQueryEditorDelegate::JobQueryEditorDelegate(Shell::Workspace* workspace)
    : FormDescQueryEditorDelegate(Obj::JOB, workspace) {
  setAllowsOneUniquePropertyNamePerLevel(false);
  setAllowsAnyField(true);
}

JobQueryEditorDelegate::JobQueryEditorDelegate(const Op::FormDesc& form) : FormDescQueryEditorDelegate(Obj::JOB, form) {
  setAllowsOneUniquePropertyNamePerLevel(false);
  setAllowsAnyField(true);
}

QStringList JobQueryEditorDelegate::propertyNames() const {
  return WithoutIdentifier(desc, FormDescQueryEditorDelegate::propertyNames());
}

QStringList JobQueryEditorDelegate::allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                                       const QStringList& path) const {
  QStringList keys = FormDescQueryEditorDelegate::allowedSentenceKeys(editor, rowType, path);
  if (path.size() == 1 && path[0] == QLatin1String("Description")) {
    for (const QString& k : {IsEmptyKey(), NotKey(IsEmptyKey())})
      if (!keys.contains(k)) keys.append(k);
  }
  return keys;
}

QVariant JobQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                  const QStringList& path) const {
  if (path.size() != 2) return FormDescQueryEditorDelegate::displayableValue(editor, rowType, path);
  const bool any = path[0] == QLatin1String(kQueryExpressionPropertyNameAllProperties);
  const Op::FormDesc::Type fieldType = any ? Op::FormDesc::None : desc.element(path[0]).type();
  QString key = path[1];
  const bool negated = key.startsWith(NotSentenceKeyPrefix());
  if (negated) key.remove(0, NotSentenceKeyPrefix().size());
  bool phrase = false;
  switch (fieldType) {
    case Op::FormDesc::Date:
    case Op::FormDesc::Select:
    case Op::FormDesc::Bulk:
    case Op::FormDesc::None: phrase = any; break;
    case Op::FormDesc::Word:
      if (key == QLatin1String("=")) return negated ? QObject::tr("is not") : QObject::tr("is");
      if (key == QLatin1String("beginsWith"))
        return negated ? QObject::tr("does not start with") : QObject::tr("starts with");
      if (key == QLatin1String("endsWith")) return negated ? QObject::tr("does not end with") : QObject::tr("ends with");
      phrase = true;
      break;
    default: phrase = true;
  }
  if (phrase) {
    QString tail;
    bool known = true;
    if (key == QLatin1String("=")) tail = QObject::tr("the exact word");
    else if (key == QLatin1String("beginsWith")) tail = QObject::tr("word starting with");
    else if (key == QLatin1String("endsWith")) tail = QObject::tr("word ending with");
    else if (key != QLatin1String("contains")) known = false;
    if (known) return (negated ? QObject::tr("does not contain") : QObject::tr("contains")) + QLatin1Char(' ') + tail;
  }
  return FormDescQueryEditorDelegate::displayableValue(editor, rowType, path);
}

void JobQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor,
                                                                           const Query& query, QStringList& path,
                                                                           QList<QVariant>& values) const {
  if (query.type() == Query::TypeComparison && query.propertyName() == QLatin1String("Description") &&
      IsEmptyForm(query)) {
    QStringList keys{query.propertyName()};
    QList<QVariant> shown{displayableValue(editor, Query::TypeComparison, keys)};
    keys.append(query.negatesResult() ? NotKey(IsEmptyKey()) : IsEmptyKey());
    shown.append(displayableValue(editor, Query::TypeComparison, keys));
    path = keys;
    values = shown;
    return;
  }
  FormDescQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(editor, query, path, values);
}

// ---- the factory

QueryEditorDelegate* FormDescQueryEditorDelegate::createQueryEditorDelegate(Obj::ObjectType type,
                                                                            Shell::Workspace* workspace) {
  switch (type) {
    case Obj::BRANCH: return new BranchQueryEditorDelegate(workspace);
    case Obj::CHANGE: return new ChangeQueryEditorDelegate(workspace);
    case Obj::CLIENT: return new ClientQueryEditorDelegate(workspace);
    case Obj::JOB: return new JobQueryEditorDelegate(workspace);
    case Obj::LABEL: return new LabelQueryEditorDelegate(workspace);
    // The pending list filters with the change form.
    case Obj::PENDING_CHANGE: return new PendingChangeQueryEditorDelegate(workspace);
    case Obj::STREAM: return new StreamQueryEditorDelegate(workspace);
    default: return nullptr;
  }
}

// ---- file path lists

SimpleFilesListQueryEditorDelegate::SimpleFilesListQueryEditorDelegate(Shell::Workspace* ws) : workspace(ws) {}

QXPathEdit* SimpleFilesListQueryEditorDelegate::pathEditor(const QueryEditor* editor) const {
  auto* path = new QXPathEdit(nullptr, workspace, true);
  if (editor) {
    auto* target = const_cast<QueryEditor*>(editor);
    path->pathLineEdit()->installEventFilter(editor->keyCounterFilter());
    connect(path, &QXPathEdit::returnPressed, target, &QueryEditor::onApplyFilterRequested);
    connect(target, &QueryEditor::updatePaths, path, &QXPathEdit::onUpdatePath);
    connect(target, &QueryEditor::applyFilterButtonClicked, path, &QXPathEdit::handleReturnPressed);
  }
  return path;
}

QStringList SimpleFilesListQueryEditorDelegate::allowedSentenceKeys(const QueryEditor*, Query::Type rowType,
                                                                   const QStringList& path) const {
  if (!path.isEmpty()) return {};
  if (rowType == Query::TypeCompound) return {OrSentenceKey()};
  return {FilterField::Files()};
}

QVariant SimpleFilesListQueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                              const QStringList& path) const {
  if (path.size() != 1) return QVariant();
  if (rowType == Query::TypeCompound) return StandardDisplayableValue(OrSentenceKey(), QMetaType::QString);
  return WidgetValue(pathEditor(editor));
}

Query SimpleFilesListQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor*,
                                                                               Query::Type rowType,
                                                                               const QStringList&,
                                                                               const QList<QVariant>& values) const {
  if (rowType == Query::TypeCompound) return Query::CompoundQuery(Query::CompoundTypeOr, {});
  auto* edit = values.isEmpty() || !HoldsWidget(values[0]) ? nullptr : qobject_cast<QXPathEdit*>(values[0].value<QWidget*>());
  const QString path = edit ? edit->path() : QString();
  return Query::ComparisonQuery(FilterField::Files(), Query::ComparisonTypeMatchesFileSyntax, QVariant(path));
}

void SimpleFilesListQueryEditorDelegate::getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor,
                                                                                       const Query& query,
                                                                                       QStringList& path,
                                                                                       QList<QVariant>& values) const {
  if (query.type() == Query::TypeCompound) {
    path = QStringList{OrSentenceKey()};
    values = QList<QVariant>{StandardDisplayableValue(OrSentenceKey(), QMetaType::QString)};
    return;
  }
  path.clear();
  values.clear();
  if (query.type() != Query::TypeComparison || query.propertyName() != FilterField::Files() ||
      query.comparison() != Query::ComparisonTypeMatchesFileSyntax)
    return;
  QXPathEdit* edit = pathEditor(editor);
  edit->setPath(query.rightExpression().value().toString());
  path = QStringList{FilterField::Files()};
  values = QList<QVariant>{WidgetValue(edit)};
}
