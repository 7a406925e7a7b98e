/*
 * Couples a query editor to the filter of the list model and keeps two versions of the filter
 * apart. The editor holds the query as the user wrote it, with variables such as QXPATH; the
 * model's filter holds it with paths filled in and options added. applyFilter() carries the first
 * over to the second, while queryToStore() reads the editor, so a stored filter keeps its
 * variables. Changes of selection, workspace or connection come in through slots that renew the
 * model's filter or refresh the list. Subclasses supply the delegate and the option queries, and
 * init() must run before the editor can be used.
 */
#include "desktop/widgets/uisimplequerylistwidget.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>

#include "desktop/core/util/path.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/qxpath.h"
#include "desktop/shell/workspace.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"

// Creates the editor without a delegate. createQueryFilterDelegate() is virtual, and a call from
// this constructor would not reach the subclass, so that step waits for init().
UISimpleQueryListWidget::UISimpleQueryListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent,
                                                 QMenu* namedFiltersMenu)
    : UIListWidget(workspace, type, parent, namedFiltersMenu) {
  editor = new QueryEditor(filterWidget());
  filterWidget()->setMainWidget(editor);
  if (Obj::Stash* stash = workspace->stash())
    connect(stash, &Obj::Stash::connectionStatusChanged, this, &UISimpleQueryListWidget::onConnectionStatusChanged);
  connect(this, &UISimpleQueryListWidget::connectionStatusChanged, editor, &QueryEditor::connectionStatusChanged);
}

QueryEditor* UISimpleQueryListWidget::queryEditor() const { return editor; }

// Null before init() and for a type that supplies no delegate; the methods here check for that.
QueryEditorDelegate* UISimpleQueryListWidget::delegate() const { return editor->delegate(); }

void UISimpleQueryListWidget::init(const Query& initialQuery) {
  QueryEditorDelegate* d = createQueryFilterDelegate();
  // A type without a delegate has nothing to edit, so its bar is hidden and the list works without
  // a filter editor.
  filterWidget()->setVisible(d != nullptr);
  if (d) {
    editor->setNestingMode(QueryEditor::NestingMode(queryNestingMode()));
    editor->setDelegate(d);
    if (auto* form = qobject_cast<FormDescQueryEditorDelegate*>(d))
      connect(this, &UISimpleQueryListWidget::connectionStatusChanged, form,
              &FormDescQueryEditorDelegate::connectionStatusChanged);
  }
  // The delegate is set before this call, because overrides such as reloadUIFromFilterData() leave
  // an editor without one untouched.
  UIListWidget::init(initialQuery);
  // matchCase stays null where the delegate does not support case, and every later use tests for
  // that.
  if (d && d->caseSensitiveSupport(workspace()->stash())) {
    matchCase = new QCheckBox(tr("Match case when filtering by name"), this);
    matchCase->setObjectName(QStringLiteral("matchCase"));
    filterWidget()->insertOptionsWidget(matchCase);
    const Query name = filterQuery().subQueryForPropertyName(d->identifierName());
    // Set before the box is connected, so taking over the state of the filter does not apply it
    // again.
    matchCase->setChecked(!name.isNull() && name.caseSensitivity() == Qt::CaseSensitive);
    connect(matchCase, &QCheckBox::toggled, this, &UISimpleQueryListWidget::onCaseSensitivityChanged);
  }
  connect(editor, &QueryEditor::queryChanged, this, &UISimpleQueryListWidget::onQueryChanged);
  connect(workspace(), &Gui::Workspace::workspaceChanged, this, &UISimpleQueryListWidget::onWorkspaceChanged);
  if (Gui::SelectionManager* selection = workspace()->selectionManager())
    connect(selection, &Gui::SelectionManager::itemSelected, this, &UISimpleQueryListWidget::onItemSelected);
  connect(editor, &QueryEditor::applyFilterRequested, this, &UISimpleQueryListWidget::applyFilter);
  connect(this, &UISimpleQueryListWidget::updatePaths, editor, &QueryEditor::updatePaths);
  connect(editor, &QueryEditor::specNameEditorMenuUpdated, this, &UISimpleQueryListWidget::onFilterDataChanged);
  connect(this, &UIListWidget::updateVariableMenuItems, editor, &QueryEditor::updateVariableMenuItems);
  // A query passed by the caller wins; the stored one, or else the type's default, is used only if
  // the caller gave none.
  if (initialQuery.isEmpty() && d) editor->setQuery(storedQuery(initDefaultQuery()));
  Gui::SelectionManager* selection = workspace()->selectionManager();
  // The file may have been selected before the slot was connected, and no signal will come for it.
  // A filter with the path variable is therefore resolved once here.
  if (selection && dynamic_cast<Obj::FileSpec*>(selection->selectedObject().get()) &&
      ContainsPathVariable(queryWithoutOptions()))
    onItemSelected();
}

// An equal query is not set again, which spares the model a change that is none.
void UISimpleQueryListWidget::setQuery(const Query& q) {
  if (q != filterQuery()) setFilterQuery(q);
}

// The variable is recognised with and without the leading dollar sign.
bool UISimpleQueryListWidget::ContainsPathVariable(Query query) {
  return query.containsValue(FilterField::Files(), QStringLiteral("QXPATH")) ||
         query.containsValue(FilterField::Files(), QStringLiteral("$QXPATH"));
}

// Adds the options to the editor's query as one more condition. A single condition is first
// wrapped in an "and", so Name = a becomes Name = a and the option; a null query becomes an "and"
// with the option alone. Without options the editor's query is returned as it is, null included.
Query UISimpleQueryListWidget::editedQuery() const {
  Query q = queryEditorQuery();
  const Query options = editedOptionsQuery();
  if (options.isNull()) return q;
  if (q.type() != Query::TypeCompound)
    q = Query::CompoundQuery(Query::CompoundTypeAnd, q.isNull() ? QList<Query>() : QList<Query>{q});
  q << options;
  return q;
}

// The editor's query does not know the match case box, so the box's state is written into the name
// condition here. Without the box, a delegate or a name, nothing is changed.
Query UISimpleQueryListWidget::queryEditorQuery() const {
  Query q = editor->query();
  if (!matchCase || !delegate()) return q;
  Query name = q.subQueryForPropertyName(delegate()->identifierName());
  if (name.isEmpty()) return q;
  name.setCaseSensitivity(matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
  q.replaceSubQuery(name);
  return q;
}

void UISimpleQueryListWidget::resetOptionsQueryEditor() {
  if (matchCase) matchCase->setChecked(false);
}

void UISimpleQueryListWidget::resetQueryEditors() {
  editor->resetQuery();
  resetOptionsQueryEditor();
}

// The values are kept by workspace scope and type name, so lists of different types do not share
// them.
void UISimpleQueryListWidget::saveEditorValuesToPrefs() const {
  editor->saveEditorValuesToPrefs(workspace()->scopeName(), Obj::Object::ObjectTypeString(type()));
}

// Prepares the paths for the model's filter; the editor is not changed. With "//x/c" selected, the
// list QXPATH, "//x/a/", "//x/b" becomes "//x/c", "//x/a/" plus the recursion wildcard, "//x/b". A
// filter whose "Files" value is not a list passes through.
Query UISimpleQueryListWidget::querySubstitutedPaths(const Query& query) const {
  const Query files = query.subQueryForPropertyName(FilterField::Files());
  if (files.isEmpty() || files.rightExpression().type() != QueryExpression::TypeAggregate) return query;
  const QStringList values = PathValues(files);
  QStringList out;
  bool changed = false;
  bool computed = false;
  QString selected;
  for (QString v : values) {
    if (IsQXPathVariable(v)) {
      // The selection is looked up once at most, however often the variable occurs. A flag records
      // this because an empty path is a valid answer, given when nothing is selected.
      if (!computed) {
        selected = selectionPath();
        computed = true;
      }
      v = selected;
    } else if (Core::Path::HasTrailingDelimiter(v)) {
      v += Core::Wildcard::Recurse();
    }
    out.append(v);
  }
  changed = out != values;
  return changed ? WithFilesList(query, out) : query;
}

void UISimpleQueryListWidget::applyFilter() {
  // Sent first, so that the editor has dealt with its paths before editedQuery() reads it.
  emit updatePaths();
  setQuery(querySubstitutedPaths(editedQuery()));
  // Comes between setting the query and the base's apply, so that options kept in meta are in
  // force when the base applies the filter.
  applyMetadata();
  UIListWidget::applyFilter();
  saveEditorValuesToPrefs();
}

void UISimpleQueryListWidget::clearFilter() {
  setQuery(Query());
  resetOptionsQueryEditor();
  UIListWidget::clearFilter();
}

void UISimpleQueryListWidget::saveFilter() { UIListWidget::saveFilter(); }

// Leaves out the conditions that options add, since these travel as metadata: a workspace list
// with its host box checked stores Owner = QXUSER with "filterByHost" true, not the host
// condition. With case support the name condition carries the state of the box.
Query UISimpleQueryListWidget::queryToStore() const {
  const bool caseSupport = delegate() && delegate()->caseSensitiveSupport(workspace()->stash());
  Query q = caseSupport ? queryEditorQuery() : editor->query();
  if (!meta.isEmpty()) q.setMetaData(meta);
  return q;
}

void UISimpleQueryListWidget::onCaseSensitivityChanged() {
  if (!delegate()) return;
  const Query name = queryEditorQuery().subQueryForPropertyName(delegate()->identifierName());
  // Case matters only for a name condition; without one the result would be the same, so the list
  // is not applied again.
  if (name.isNull() || name.isEmpty()) return;
  editedOptionsDidChange();
  applyFilter();
}

// Marks the edited filter as changed without applying it; the editor asks for that with
// applyFilterRequested.
void UISimpleQueryListWidget::onQueryChanged(const Query&) { editedFilterDidChange(); }

void UISimpleQueryListWidget::onWorkspaceChanged() {
  emit updateVariableMenuItems();
  onItemSelected();
  // Names the base class on purpose: the override in this class would also fill the editor from
  // the model's filter.
  UIListWidget::reloadUIFromFilterData();
  // Pending changelists are applied again on each switch, even if neither the paths nor the query
  // changed.
  if (type() == Obj::PENDING_CHANGE) applyFilter();
}

// Makes two separate comparisons. The paths with the variable replaced are checked against the
// model's filter: if that holds "//x/a" and "//x/b" is now selected, the filter is updated and
// applied. The editor is then given only the validated paths, without that replacement, so that a
// variable in it can follow the next selection.
void UISimpleQueryListWidget::onItemSelected() {
  const Query edited = editor->query();
  const Query files = edited.subQueryForPropertyName(FilterField::Files());
  if (files.isEmpty() || files.rightExpression().type() != QueryExpression::TypeAggregate) return;
  const QStringList values = PathValues(files);
  const QStringList replaced = replacedQXPathAndValidatedPath(values);
  if (replaced != PathValues(filterQuery().subQueryForPropertyName(FilterField::Files()))) {
    setQuery(WithFilesList(filterQuery(), replaced));
    applyFilterWithRetry();
  }
  const QStringList validated = validatedPath(values);
  if (validated != values) editor->setQuery(WithFilesList(edited, validated));
}

// Acts only when the connection is back to normal; the editor and delegate hear of it first, then
// the list is fetched again.
void UISimpleQueryListWidget::onConnectionStatusChanged(Op::ConnectionStatus status, const Op::Message&) {
  if (status != Op::CS_Normal) return;
  emit connectionStatusChanged();
  refreshList();
}

QString UISimpleQueryListWidget::PlainTextCompoundType(Query::CompoundType type) {
  switch (type) {
    case Query::CompoundTypeAnd: return tr("and ");
    case Query::CompoundTypeOr: return tr("or");
    default: return QString();
  }
}

QString UISimpleQueryListWidget::DisplayableSummaryOfQuery(const Query& query, const QueryEditorDelegate* d,
                                                           Qt::TextFormat format) const {
  // Without a context there are no values for the variables, and the summary is made with an empty
  // table.
  Op::Context* context = workspace()->context();
  return SummaryOfQuery(query, d, format,
                        context ? context->querySubstitutionVariables() : QHash<QString, QVariant>());
}

// Works through compound queries recursively and drops parts without text, so no joining word is
// left hanging. A null query, or a delegate that is not a QXQueryEditorDelegate, gives an empty
// string.
QString UISimpleQueryListWidget::SummaryOfQuery(const Query& query, const QueryEditorDelegate* d,
                                                Qt::TextFormat format, const QHash<QString, QVariant>& variables) {
  if (query.isNull()) return QString();
  const bool rich = format == Qt::RichText;
  if (query.type() == Query::TypeCompound) {
    QStringList parts;
    for (const Query& sub : query.subQueries()) {
      const QString s = SummaryOfQuery(sub, d, format, variables);
      if (!s.isEmpty()) parts.append(s);
    }
    const QString word = PlainTextCompoundType(query.compoundType());
    return parts.join(rich ? QStringLiteral(" <font color=\"gray\">%1</font> ").arg(word)
                           : QStringLiteral(" %1 ").arg(word));
  }
  auto* qx = qobject_cast<const QXQueryEditorDelegate*>(d);
  if (!qx) return QString();
  QSet<int> propertyWords;
  QSet<int> valueWords;
  const QStringList words = qx->getSummaryTextForQuery(query, &propertyWords, &valueWords, variables);
  if (!rich) return words.join(QLatin1Char(' '));
  const int n = words.size();
  // For a case-sensitive name the last word is highlighted as well, and the value stands two words
  // before it. Of five words, index 2 is put in quotes and index 4 stands out.
  const bool identifierCase =
      query.caseSensitivity() == Qt::CaseSensitive && query.propertyName() == qx->identifierName();
  QString out;
  bool gray = false;
  for (int i = 0; i < n; ++i) {
    // Consecutive plain words share one gray run. The words Owner, is, ann with index 2 as value
    // give a gray "Owner is", then the tag is closed, and "ann" follows in quotes and normal
    // colour.
    const bool highlighted = valueWords.contains(i) || (identifierCase && i == n - 1);
    if (highlighted && gray) {
      out += QStringLiteral("</font>");
      gray = false;
    }
    if (i > 0) out += QLatin1Char(' ');
    if (!highlighted && !gray) {
      out += QStringLiteral("<font color=\"gray\">");
      gray = true;
    }
    // The summary is rich text: a value must not become markup.
    const QString word = words[i].toHtmlEscaped();
    if ((identifierCase && i == n - 3) || (!identifierCase && i == n - 1)) out += tr("\"%1\"").arg(word);
    else out += word;
  }
  if (gray) out += QStringLiteral("</font>");
  return out;
}

// Describes the filter in the model, not unapplied edits. The query and the options are joined by
// a gray "and" only when both have text; with neither, the base's text for no filter is used.
QString UISimpleQueryListWidget::richTextFilterSummary() const {
  const QString main = DisplayableSummaryOfQuery(queryWithoutOptions(), delegate(), Qt::RichText);
  const QString options = richTextOptionsFilterSummary();
  if (main.isEmpty() && options.isEmpty()) return UIListWidget::richTextFilterSummary();
  if (options.isEmpty()) return main;
  if (main.isEmpty()) return options;
  return QStringLiteral("%1 <font color=\"gray\">and</font> %2").arg(main, options);
}

bool UISimpleQueryListWidget::isFilterCleared() const { return filterQuery().isEmpty(); }

bool UISimpleQueryListWidget::isEditedFilterDirty() const { return filterQuery() != editedQuery(); }

Query UISimpleQueryListWidget::defaultQuery() const { return editor->delegate() ? editor->defaultQuery() : Query(); }

// Fills the editor from the model's filter without the options, which have their own editors.
void UISimpleQueryListWidget::reloadUIFromFilterData() {
  const Query q = queryWithoutOptions();
  if (editor->delegate()) {
    // An editor that holds the path variable is not overwritten by a non-empty filter: the model's
    // filter has the resolved path, and copying it back would lose the variable.
    if (q.isEmpty()) editor->resetQuery();
    else if (!ContainsPathVariable(editor->query())) editor->setQuery(q);
  }
  reloadOptionsEditor();
  UIListWidget::reloadUIFromFilterData();
}

// The match case box follows the given query, not the model's filter, and is unchecked if that has
// no name condition.
void UISimpleQueryListWidget::reloadOptionsEditorWithQuery(const Query& query) {
  reloadOptionsEditor();
  if (!matchCase || !delegate()) return;
  const Query name = query.subQueryForPropertyName(delegate()->identifierName());
  matchCase->setChecked(!name.isEmpty() && name.caseSensitivity() == Qt::CaseSensitive);
}

// Asks the delegate whether its type can filter on files at all. The empty probe editor stands in
// for the real one, so the answer does not depend on what the user has entered.
bool UISimpleQueryListWidget::acceptsFilesDrop() const {
  if (!delegate()) return false;
  QueryEditor probe;
  return delegate()->allowedSentenceKeys(&probe, Query::TypeComparison, {}).contains(FilterField::Files());
}

void UISimpleQueryListWidget::dragEnterEvent(QDragEnterEvent* event) {
  auto* mime = qobject_cast<const Gui::QXVMime*>(event->mimeData());
  // Drags of other kinds go straight to QWidget, past the handler of UIListWidget.
  if (!mime) return QWidget::dragEnterEvent(event);
  if (acceptsFilesDrop() && IsSingleFileSpecDrag(mime)) event->accept();
  else event->ignore();
}

// Uses the same test as the entry, so the answer does not change while the drag moves over the
// list.
void UISimpleQueryListWidget::dragMoveEvent(QDragMoveEvent* event) {
  auto* mime = qobject_cast<const Gui::QXVMime*>(event->mimeData());
  if (!mime) return QWidget::dragMoveEvent(event);
  if (acceptsFilesDrop() && IsSingleFileSpecDrag(mime)) event->accept();
  else event->ignore();
}

// The dropped path becomes the whole "Files" list in place of earlier paths, and the filter is
// applied at once. A single or null query is wrapped in an "and" first, so that the user's other
// condition is kept beside the path.
void UISimpleQueryListWidget::handlePathDropped(const QString& path) {
  if (path.isEmpty() || !acceptsFilesDrop()) return;
  Query q = editor->query();
  if (q.type() != Query::TypeCompound)
    q = Query::CompoundQuery(Query::CompoundTypeAnd, q.isNull() ? QList<Query>() : QList<Query>{q});
  editor->setQuery(WithFilesList(q, {path}));
  applyFilter();
}
