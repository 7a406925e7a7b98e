/*
 * Filters a job list by a job view and a set of file paths. The two editors hold what is being
 * typed, the list filter holds what is applied, and a query with metadata is what gets stored.
 * init loads the stored query into the editors, applyFilter copies the editors to the filter
 * before the base class applies it, and queryToStore builds the stored form from the editors. A
 * new selection in the workspace can change the applied paths through the path variable and
 * reapply the filter.
 */
#include "desktop/widgets/uijoblistwidget.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "desktop/core/util/path.h"
#include "desktop/core/util/queryexpression.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/stash.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/queryjobviewconverter.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/jobviewedit.h"
#include "desktop/widgets/namedfilters.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/speclistfilterwidget.h"

namespace {
// These keys go into the stored query's metadata, so renaming one leaves values saved under the
// old name unread.
const char* const kPreviousJobQueries = "previousJobQueries";
const char* const kIncludeDeepIntegrations = "includeDeepIntegrations";
QString Key(const char* key) { return QLatin1String(key); }
}  // namespace

void Ui::JobListWidget::setupUi(QWidget* container) {
  setParent(container);
  setObjectName(QStringLiteral("JobListWidget"));
  container->resize(400, 300);
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  keywordsLabel = new QLabel(container);
  layout->addWidget(keywordsLabel);
  jobViewEdit = new JobViewEdit(container);
  layout->addWidget(jobViewEdit);
  layout->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
  filesLabel = new QLabel(container);
  layout->addWidget(filesLabel);
  pathQueryEditor = new QueryEditor(container);
  pathQueryEditor->setLayoutStyle(QueryEditor::LayoutStyleSingleBox);
  layout->addWidget(pathQueryEditor);
  // Item 4 is the path editor, counting the label, job view field, spacer and second label as 0 to
  // 3; it takes the spare height. An item inserted above it shifts the index.
  layout->setStretch(4, 1);
  retranslateUi(container);
  QMetaObject::connectSlotsByName(container);
}

void Ui::JobListWidget::retranslateUi(QWidget* container) {
  container->setWindowTitle(QCoreApplication::translate("JobListWidget", "Form"));
  keywordsLabel->setText(QCoreApplication::translate("JobListWidget", "Keywords or search query:"));
  filesLabel->setText(QCoreApplication::translate("JobListWidget", "Files match any of the following file paths:"));
}

UIJobListWidget::UIJobListWidget(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent)
    : UIListWidget(workspace, type, parent, NamedFiltersMenu::CreateNamedFiltersMenu(parent, workspace, type)) {
  form = new Ui::JobListWidget;
  container = new QWidget(this);
  form->setupUi(container);
  form->jobViewEdit->setWorkspace(qobject_cast<Shell::Workspace*>(workspace));
  form->pathQueryEditor->setNestingMode(QueryEditor::NestingModeList);
  form->pathQueryEditor->setDelegate(new SimpleFilesListQueryEditorDelegate(FilterDelegateWorkspace(workspace)));
  filterWidget()->setMainWidget(container);
  connect(filterWidget(), &SpecListFilterWidget::applyFilterButtonClicked, form->pathQueryEditor,
          &QueryEditor::applyFilterButtonClicked);
  connect(form->pathQueryEditor, &QueryEditor::removeRowRequested, filterWidget(),
          &SpecListFilterWidget::onAddOrRemoveRowRequested);
  connect(form->pathQueryEditor, &QueryEditor::childComparisonRowRequested, filterWidget(),
          &SpecListFilterWidget::onAddOrRemoveRowRequested);
  if (Obj::Stash* stash = workspace->stash())
    connect(stash, &Obj::Stash::connectionStatusChanged, this, &UIJobListWidget::onConnectionStatusChanged);
}

// The form is a child of the container, which goes with the widget.
UIJobListWidget::~UIJobListWidget() = default;

QueryEditor* UIJobListWidget::queryEditor() const { return form->pathQueryEditor; }

JobViewEdit* UIJobListWidget::jobViewEdit() const { return form->jobViewEdit; }

// Each editor is filled before its change signal is connected, so loading the stored filter does
// not count as an edit.
void UIJobListWidget::init(const Query& initialQuery) {
  UIListWidget::init(initialQuery);
  if (meta.contains(Key(kPreviousJobQueries)))
    form->jobViewEdit->setPreviousJobQueries(meta.value(Key(kPreviousJobQueries)).toStringList());
  form->jobViewEdit->setJobView(jobView());
  connect(form->jobViewEdit, &JobViewEdit::jobViewChanged, this, &UIJobListWidget::onFilterChanged);
  // The round trip brings the stored query into the editor's shape, a compound with one comparison
  // per path.
  form->pathQueryEditor->setQuery(QueryFromJobFixPaths(JobFixPathsFromQuery(storedQuery(initDefaultQuery()))));
  connect(form->pathQueryEditor, &QueryEditor::queryChanged, this, &UIJobListWidget::onFilterChanged);
  setIncludesIntegratedRevisions(false);
  connect(form->pathQueryEditor, &QueryEditor::applyFilterRequested, this, &UIJobListWidget::applyFilter);
  connect(form->jobViewEdit, &JobViewEdit::returnPressed, this, &UIJobListWidget::applyFilter);
  connect(workspace(), &Gui::Workspace::workspaceChanged, this, &UIJobListWidget::onWorkspaceChanged);
  if (Gui::SelectionManager* selection = workspace()->selectionManager())
    connect(selection, &Gui::SelectionManager::itemSelected, this, &UIJobListWidget::onItemSelected);
  connect(this, &UIJobListWidget::updatePaths, form->pathQueryEditor, &QueryEditor::updatePaths);
  reloadUIFromFilterData();
  // A selection made before the connection above sent no signal here, so the handler is run by
  // hand when a file is selected and the editor still holds the path variable, in either spelling.
  Gui::SelectionManager* selection = workspace()->selectionManager();
  Query paths = form->pathQueryEditor->query();
  if (selection && dynamic_cast<Obj::FileSpec*>(selection->selectedObject().get()) &&
      (paths.containsValue(FilterField::Files(), QStringLiteral("$QXPATH")) ||
       paths.containsValue(FilterField::Files(), QStringLiteral("QXPATH"))))
    onItemSelected();
}

// Writes the editor and the filter together, unlike setJobFixPaths, which sets the filter alone
// and leaves the path editor to its callers.
void UIJobListWidget::setJobView(const QString& view) {
  form->jobViewEdit->setJobView(view);
  if (Obj::FormListFilter* f = filter()) f->setJobView(view);
}

QString UIJobListWidget::jobView() const {
  const Obj::FormListFilter* f = filter();
  return f ? f->jobView() : QString();
}

void UIJobListWidget::setJobFixPaths(const QStringList& paths) {
  if (Obj::FormListFilter* f = filter()) f->setPaths(Op::QXPathList::FromQXEscaped(paths));
}

QStringList UIJobListWidget::jobFixPaths() const {
  const Obj::FormListFilter* f = filter();
  return f ? f->paths().qxEscaped() : QStringList();
}

void UIJobListWidget::setIncludesIntegratedRevisions(bool on) {
  if (Obj::FormListFilter* f = filter()) f->setServerOption(Obj::FormListFilter::ServerOptionFollowsIntegrations, on);
}

bool UIJobListWidget::includesIntegratedRevisions() const {
  const Obj::FormListFilter* f = filter();
  return f && f->testServerOption(Obj::FormListFilter::ServerOptionFollowsIntegrations);
}

// A single path is wrapped in a compound as well, since the readers here walk subQueries and would
// miss a bare comparison. No paths give a null query.
Query UIJobListWidget::QueryFromJobFixPaths(const QStringList& paths) {
  if (paths.isEmpty()) return Query();
  QList<Query> subs;
  for (const QString& p : paths)
    subs.append(Query::ComparisonQuery(FilterField::Files(), Query::ComparisonTypeMatchesFileSyntax, QVariant(p)));
  return Query::CompoundQuery(Query::CompoundTypeOr, subs);
}

// Turns the editor's comparisons into the paths to apply. "//depot/a/" gains the recursive
// wildcard, "//depot/b" listed twice is kept once, an empty value is dropped, and the path
// variable becomes the selected path or, with nothing selected, no path.
QStringList UIJobListWidget::JobFixPathsFromQuery(const Query& query) const {
  const QString selected = selectionPath();
  QStringList out;
  for (const Query& sub : query.subQueries()) {
    if (sub.type() != Query::TypeComparison || sub.propertyName() != FilterField::Files()) continue;
    const QString v = sub.rightExpression().value().toString();
    if (out.contains(v)) continue;
    if (IsQXPathVariable(v)) {
      if (!selected.isEmpty()) out.append(selected);
    } else if (Core::Path::HasTrailingDelimiter(v)) {
      out.append(v + Core::Wildcard::Recurse());
    } else if (!v.isEmpty()) {
      out.append(v);
    }
  }
  // Reads the stored shape, one comparison holding the paths as an aggregate, as
  // queryFilterQueryAndQueryEditorPathQuery builds it. These values are added without the wildcard
  // and selection steps above.
  if (out.isEmpty()) {
    const Query files = query.subQueryForPropertyName(FilterField::Files());
    if (!files.isNull() && files.rightExpression().type() == QueryExpression::TypeAggregate)
      for (const QString& v : PathValues(files))
        if (!out.contains(v)) out.append(v);
  }
  return out;
}

QStringList UIJobListWidget::editorPathValues() const {
  QStringList out;
  for (const Query& sub : form->pathQueryEditor->query().subQueries())
    if (sub.type() == Query::TypeComparison && sub.propertyName() == FilterField::Files())
      out.append(sub.rightExpression().value().toString());
  return out;
}

// Takes the view and paths from the editors, so edits not yet applied are included. Blank path
// rows are left out; with none left, the file comparison stays, holding an empty aggregate.
Query UIJobListWidget::queryFilterQueryAndQueryEditorPathQuery() const {
  QList<QVariant> paths;
  for (const Query& sub : form->pathQueryEditor->query().subQueries()) {
    const QVariant v = sub.rightExpression().value();
    if (!v.toString().isEmpty()) paths.append(v);
  }
  return Query::CompoundQuery(
      Query::CompoundTypeAnd,
      {Query::ComparisonQuery(FilterField::JobView(), Query::ComparisonTypeEqualTo,
                              QVariant(form->jobViewEdit->jobView())),
       Query::ComparisonQuery(FilterField::Files(), Query::ComparisonTypeMatchesFileSyntax,
                              QueryExpression::AggregateWithValues(paths, QueryExpression::TypeConstantValue))});
}

void UIJobListWidget::applyFilter() {
  // The path editor's updatePaths slot runs during this emit, before its query is read below.
  emit updatePaths();
  JobViewEdit* edit = form->jobViewEdit;
  // The remembered queries go into the metadata, and so are stored with the query for init to give
  // back to the field.
  edit->rememberJobQuery(edit->jobView());
  meta.insert(Key(kPreviousJobQueries), edit->previousJobQueries());
  setJobView(edit->jobView());
  setJobFixPaths(JobFixPathsFromQuery(form->pathQueryEditor->query()));
  UIListWidget::applyFilter();
}

// Resets the editors and the filter first, so isFilterCleared holds by the time the base runs. The
// metadata, with its earlier job queries, stays.
void UIJobListWidget::clearFilter() {
  setJobView(QString());
  form->pathQueryEditor->setQuery(Query());
  setJobFixPaths({});
  resetOptionsQueryEditor();
  setIncludesIntegratedRevisions(false);
  UIListWidget::clearFilter();
}

void UIJobListWidget::saveFilter() { UIListWidget::saveFilter(); }

Query UIJobListWidget::queryToStore() const {
  Query q = queryFilterQueryAndQueryEditorPathQuery();
  if (!meta.isEmpty()) q.setMetaData(meta);
  return q;
}

// Loads a named filter into the editors and the metadata and does not write the list filter
// itself; the base call comes last, when both are in place.
void UIJobListWidget::changeQuery(const Query& named) {
  // No form: an empty one would drop every field, the job view among them.
  QString view = Op::QueryJobViewConverter::JobViewFromQuery(named, nullptr);
  // The prefix has 8 characters: "JobView=status=open" becomes "status=open".
  if (view.startsWith(QLatin1String("JobView="))) view = view.mid(8);
  form->jobViewEdit->setJobView(view);
  const Query files = named.subQueryForPropertyName(FilterField::Files());
  if (files.isEmpty()) form->pathQueryEditor->setQuery(Query());
  else if (files.rightExpression().type() == QueryExpression::TypeAggregate)
    form->pathQueryEditor->setQuery(QueryFromJobFixPaths(validatedPath(PathValues(files))));
  // Replaced, not merged: the remembered job queries and the integrations flag now come from the
  // named filter.
  meta = named.metaData();
  UIListWidget::changeQuery(named);
}

// The result is rich text, so views and paths are escaped; a less-than sign in one could otherwise
// start a tag.
QString UIJobListWidget::richTextFilterSummary() const {
  QStringList parts;
  if (!jobView().isEmpty())
    parts.append(tr("<font color=\"gray\">Query is</font> \"%1\"").arg(form->jobViewEdit->jobView().toHtmlEscaped()));
  if (includesIntegratedRevisions()) parts.append(tr("(including integrated revisions)"));
  QStringList paths;
  for (const QString& p : jobFixPaths())
    if (!p.isEmpty()) paths.append(p.toHtmlEscaped());
  // Both arguments go in with one arg call, so a path containing "%2" is not taken for a place to
  // fill.
  if (!paths.isEmpty())
    parts.append(QStringLiteral("<font color=\"gray\">%1</font> \"%2\"")
                     .arg(tr("and File paths are "), paths.join(QStringLiteral(", "))));
  if (parts.isEmpty()) return UIListWidget::richTextFilterSummary();
  return parts.join(QLatin1Char(' '));
}

bool UIJobListWidget::isFilterCleared() const {
  return jobView().isEmpty() && jobFixPaths().isEmpty() && !includesIntegratedRevisions();
}

// Runs the editor's paths through the same conversion as applyFilter; otherwise a typed
// "//depot/a/" would keep differing from its applied form with the wildcard. The order of the
// paths counts.
bool UIJobListWidget::isEditedFilterDirty() const {
  return form->jobViewEdit->jobView() != jobView() ||
         JobFixPathsFromQuery(form->pathQueryEditor->query()) != jobFixPaths();
}

void UIJobListWidget::applyMetadata() {
  if (!meta.contains(Key(kIncludeDeepIntegrations))) meta.insert(Key(kIncludeDeepIntegrations), false);
  setIncludesIntegratedRevisions(meta.value(Key(kIncludeDeepIntegrations)).toBool());
}

void UIJobListWidget::onDeepIntegrationsChanged(bool on) {
  meta.insert(Key(kIncludeDeepIntegrations), on);
  setIncludesIntegratedRevisions(on);
  editedFilterDidChange();
}

void UIJobListWidget::onConnectionStatusChanged(Op::ConnectionStatus status, const Op::Message&) {
  if (status == Op::CS_Normal) refreshList();
}

// The editor takes the validated values, while the filter takes the same values with the variable
// replaced by the selection.
void UIJobListWidget::onItemSelected() {
  const QStringList values = editorPathValues();
  if (values.isEmpty()) return;
  const QStringList validated = validatedPath(values);
  if (validated != values) form->pathQueryEditor->setQuery(QueryFromJobFixPaths(validated));
  QStringList replaced = replacedQXPathAndValidatedPath(values);
  // Nothing selected, or a path outside the view: no path rather than an empty one.
  replaced.removeAll(QString());
  // Reapplies just when the paths differ, so a selection that leaves them equal starts no new
  // query from here.
  if (replaced != jobFixPaths()) {
    setJobFixPaths(replaced);
    applyFilterWithRetry();
  }
}

// The dropped path replaces whatever paths the editor held, and applying also takes up job view
// text not yet applied.
void UIJobListWidget::handlePathDropped(const QString& path) {
  if (path.isEmpty()) return;
  form->pathQueryEditor->setQuery(QueryFromJobFixPaths({path}));
  applyFilter();
}
