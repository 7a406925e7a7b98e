/*
 * Builds a modal dialog around one query and reads the edited query back on request. The
 * constructor picks the built-in job panel, a panel from a registered maker, or a query editor
 * with a delegate, and so sets the fields that query() later branches on. Makers sit in two
 * process-wide tables and must be registered before a dialog of their type is constructed. The
 * folder tree is a proxy over the caller's model, so its indexes are mapped to the source before
 * they reach that model. launchEditFilterEditor() runs the cycle of loading, editing, appending
 * and saving.
 */
#include "desktop/widgets/editfiltereditor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "desktop/core/util/platform.h"
#include "desktop/definitions/definitionmodel.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/definitions/querymodel.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/gui/foldereditor.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/filterdelegates.h"
#include "desktop/widgets/jobviewedit.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditordelegate.h"
#include "desktop/widgets/rule.h"
#include "desktop/widgets/uijoblistwidget.h"

namespace {

const int kMinimumWidth = 520;
const int kMinimumHeight = 410;
// A text of up to 38 characters is shown whole; a longer one keeps 35 and gains the four of "
// ...", so 50 characters become 39.
const int kSummaryLimit = 38;
const int kSummaryKept = 35;

// As a static inside the function, the table is built on first use, so even another file's static
// initialiser can register a maker.
QHash<int, EditFilterEditor::PanelMaker>& Panels() {
  static QHash<int, EditFilterEditor::PanelMaker> makers;
  return makers;
}

QHash<int, EditFilterEditor::DelegateMaker>& Delegates() {
  static QHash<int, EditFilterEditor::DelegateMaker> makers;
  return makers;
}

Qt::WindowFlags DialogFlags() {
  if (Platform::ID() == Platform::MacID) return Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
  return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
}

const char kHostBox[] = "FilterByHostCheck";
const char kCaseBox[] = "CaseSensitivityCheck";
const char kFilterByHost[] = "filterByHost";

}  // namespace

EditFilterPanel::~EditFilterPanel() = default;

// A second maker for the same type replaces the first. An empty std::function tests false and
// removes the entry, so the tables never hold one, which would throw when called.
void EditFilterEditor::RegisterPanel(Obj::ObjectType type, const PanelMaker& maker) {
  if (maker) Panels().insert(type, maker);
  else Panels().remove(type);
}

// Consulted only by setupQueryEditorPanel(), so a delegate maker has no effect for jobs or for a
// type that also has a panel maker.
void EditFilterEditor::RegisterDelegate(Obj::ObjectType type, const DelegateMaker& maker) {
  if (maker) Delegates().insert(type, maker);
  else Delegates().remove(type);
}

QString EditFilterEditor::TypeName(Obj::ObjectType type) {
  switch (static_cast<int>(type)) {
    case Obj::FILE: return tr("File Searches");
    case Obj::DIFF_QUERY: return tr("Folder Diff");
    case 22: return tr("Reconcile");
    default: return Obj::FormList::Name(type, false);
  }
}

QString EditFilterEditor::FiltersTitle(Obj::ObjectType type) { return tr("%1 Filters").arg(TypeName(type)); }

QString EditFilterEditor::AddTitle(Obj::ObjectType type) {
  switch (static_cast<int>(type)) {
    case Obj::FILE: return tr("Add File Searches");
    case Obj::DIFF_QUERY: return tr("Add Filter Files");
    case 22: return tr("Add Reconcile Filter");
    default: return tr("Add %1 Filter").arg(Obj::FormList::Name(type, false));
  }
}

// The order of steps matters: the panel must exist before layoutGrid() places it, and layoutGrid()
// creates the OK button that enableButtons() dereferences. Jobs are tested first, so a panel maker
// registered for Obj::JOB is not called. An invalid folder is accepted and leaves the tree without
// a selection.
EditFilterEditor::EditFilterEditor(Gui::Workspace* workspace, Obj::ObjectType type, const Query& query,
                                   const QString& name, DefinitionModel* model, const QModelIndex& folder,
                                   QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), space(workspace), initialQuery(query), objectType(type) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName(QStringLiteral("editFilterEditor"));
  setModal(true);
  setWindowFlags(DialogFlags());
  setWindowTitle(tr("Edit Filter"));

  placement = new QTreeView(this);
  placement->setObjectName(QStringLiteral("placement"));
  nameField = new QLineEdit(name, this);
  nameField->setObjectName(QStringLiteral("name"));

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("filterPanel"));
  Shell::Workspace* shell = FilterDelegateWorkspace(workspace);
  if (type == Obj::JOB) {
    setupJobPanel(panel);
  } else if (Panels().contains(type)) {
    upperPanel = Panels().value(type)(panel, shell, initialQuery, this);
    // A maker may return null. editor and form then stay null, and query() hands back initialQuery
    // unchanged.
    if (upperPanel) {
      editor = upperPanel->queryEditor();
      form = upperPanel->form();
    }
  } else {
    setupQueryEditorPanel(panel);
  }
  if (editor) editor->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  layoutGrid(panel);
  init(model, folder);
  // Sets the starting state by hand: the field got its name before textChanged was connected, so
  // no signal reports it.
  enableButtons();
  connect(nameField, &QLineEdit::textChanged, this, &EditFilterEditor::enableButtons);
  setSizeGripEnabled(true);
  resize(minimumSizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight)));
}

// The body runs before the base destructor deletes the child widgets, so the panel object goes
// while the dialog's children still exist.
EditFilterEditor::~EditFilterEditor() { delete upperPanel; }

void EditFilterEditor::layoutGrid(QWidget* panel) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(Rule::CreateLabelRule(this, tr("Menu Item: "), Qt::black), 0, 0, 1, -1);
  grid->addWidget(DisplayLabel::Create(this).text(tr("&Name:")).buddy(nameField).objectName("nameLabel"), 1, 1);
  grid->addWidget(nameField, 1, 2);
  grid->addWidget(DisplayLabel::Create(this).text(tr("Place&ment:")).buddy(placement).objectName("placementLabel"),
                  2, 1, Qt::AlignTop);
  placement->header()->hide();
  grid->addWidget(placement, 2, 2);
  auto* newFolder = new QPushButton(tr("N&ew Folder..."), this);
  newFolder->setObjectName(QStringLiteral("newFolder"));
  newFolder->setAutoDefault(false);
  grid->addWidget(newFolder, 3, 2, Qt::AlignTop | Qt::AlignLeft);
  grid->addWidget(Rule::CreateLabelRule(this, tr("Filter: "), Qt::black), 4, 0, 1, -1);
  grid->addWidget(panel, 5, 0, 1, -1);

  auto* box = new DialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  box->setObjectName(QStringLiteral("buttonbox"));
  ObjectNameUtil::ApplyStandardButtonNames(box);
  ok = box->button(QDialogButtonBox::Ok);
  grid->addWidget(box, 7, 2, 1, 2, Qt::AlignRight);
  grid->setRowMinimumHeight(3, 8);
  grid->setRowMinimumHeight(6, 8);
  grid->setColumnMinimumWidth(0, 8);
  grid->setColumnStretch(2, 1);

  connect(newFolder, &QPushButton::clicked, this, &EditFilterEditor::addMenuClicked);
  connect(box, &QDialogButtonBox::accepted, this, &EditFilterEditor::okClicked);
  connect(box, &QDialogButtonBox::rejected, this, &EditFilterEditor::cancelClicked);
}

// Takes apart the same two fields that the job branch of query() puts together, Files and JobView.
// File values that do not convert to a string are skipped, and without a job view condition
// setJobView() is not called.
void EditFilterEditor::setupJobPanel(QWidget* panel) {
  auto* jobs = new Ui::JobListWidget;
  jobs->setupUi(panel);
  form = jobs;
  Shell::Workspace* shell = FilterDelegateWorkspace(space);
  jobs->jobViewEdit->setWorkspace(shell);
  editor = jobs->pathQueryEditor;
  editor->setNestingMode(QueryEditor::NestingModeList);
  editor->setDelegate(new SimpleFilesListQueryEditorDelegate(shell));
  QStringList paths;
  for (const QVariant& value : initialQuery.valuesForPropertyName(FilterField::Files()))
    if (value.canConvert<QString>()) paths.append(value.toString());
  const Query view = initialQuery.subQueryForPropertyName(FilterField::JobView());
  if (!view.isEmpty()) jobs->jobViewEdit->setJobView(view.rightExpression().value().toString());
  editor->setQuery(UIJobListWidget::QueryFromJobFixPaths(paths));
}

// Adds up to two check boxes below the editor. They are collected in boxes and told apart by
// object name when query() reads them.
void EditFilterEditor::setupQueryEditorPanel(QWidget* panel) {
  Shell::Workspace* shell = FilterDelegateWorkspace(space);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  editor = new QueryEditor(panel);
  editor->setObjectName(QStringLiteral("queryEditor"));
  layout->addWidget(editor);
  layout->addSpacing(6);
  // A registered delegate comes first, then the one the factory makes for the type. If that is
  // null the branch delegate stands in, since the code below dereferences it.
  QueryEditorDelegate* delegate = Delegates().contains(objectType)
                                      ? Delegates().value(objectType)(shell)
                                      : FormDescQueryEditorDelegate::createQueryEditorDelegate(objectType, shell);
  if (!delegate) delegate = FormDescQueryEditorDelegate::createQueryEditorDelegate(Obj::BRANCH, shell);
  editor->setDelegate(delegate);
  editor->setQuery(initialQuery);

  if (objectType == Obj::CLIENT) {
    auto* host = new QCheckBox(tr("Show only workspaces available for use on this computer"), panel);
    host->setObjectName(QLatin1String(kHostBox));
    host->setAttribute(Qt::WA_MacSmallSize);
    const QHash<QString, QVariant> meta = initialQuery.metaData();
    const auto found = meta.constFind(QLatin1String(kFilterByHost));
    host->setChecked(found != meta.constEnd() && found->toBool());
    boxes.append(host);
    layout->addWidget(host);
  }
  if (delegate->caseSensitiveSupport(space ? space->stash() : nullptr)) {
    auto* cases = new QCheckBox(tr("Match case when filtering by name"), panel);
    cases->setObjectName(QLatin1String(kCaseBox));
    cases->setAttribute(Qt::WA_MacSmallSize);
    // Case sensitivity belongs to the subquery on the delegate's identifier field, so without that
    // subquery the box starts clear, whatever the other conditions say.
    const Query named = initialQuery.subQueryForPropertyName(delegate->identifierName());
    cases->setChecked(!named.isEmpty() && named.caseSensitivity() == Qt::CaseSensitive);
    boxes.append(cases);
    layout->addWidget(cases);
  }
}

DefinitionModel* EditFilterEditor::definitionModel() const {
  return folders ? static_cast<DefinitionModel*>(folders->sourceModel()) : nullptr;
}

void EditFilterEditor::init(DefinitionModel* model, const QModelIndex& folder) {
  folders = new FolderOnlyModel(this);
  folders->setDynamicSortFilter(true);
  folders->setSourceModel(model);
  placement->setModel(folders);
  placement->expandAll();
  placement->resizeColumnToContents(0);
  nameField->setFocus(Qt::OtherFocusReason);
  // The proxy can map only indexes of its own source model, so a folder from another model is
  // ignored and folderIndex() falls back to the root.
  if (folder.isValid() && folder.model() == model)
    placement->selectionModel()->select(folders->mapFromSource(folder), QItemSelectionModel::Select);
}

void EditFilterEditor::enableButtons() { ok->setEnabled(!nameField->text().isEmpty()); }

void EditFilterEditor::okClicked() { accept(); }

void EditFilterEditor::cancelClicked() { reject(); }

// Cancel gets here through cancelClicked(), Escape and the window's close button through QDialog,
// which calls this virtual method. That is why the clean-up sits here and not in cancelClicked().
void EditFilterEditor::reject() {
  removeCreatedFolders();
  QDialog::reject();
}

// If folder A is made first and B inside it, the list holds B, A, and the child goes before its
// parent. An index whose row has already gone is invalid and is skipped. The list ends up empty,
// so a second call does nothing.
void EditFilterEditor::removeCreatedFolders() {
  DefinitionModel* model = definitionModel();
  while (!createdFolders.isEmpty()) {
    const QPersistentModelIndex folder = createdFolders.takeFirst();
    if (model && folder.isValid()) model->removeRow(folder, true);
  }
}

void EditFilterEditor::addMenuClicked() {
  const QModelIndexList selected = placement->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  const QModelIndex target = folders->mapToSource(selected.first());
  if (!target.isValid()) return;
  FolderEditor editor(this, Platform::ID() == Platform::MacID
                                ? Qt::Sheet
                                : Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  editor.setWindowModality(Qt::WindowModal);
  if (editor.exec() != QDialog::Accepted) return;
  const QString name = editor.nameEdit()->text();
  if (name.isEmpty()) return;
  DefinitionModel* model = definitionModel();
  const QModelIndex made = model->appendRow(target, new QueryFolder(name));
  if (!made.isValid()) return;
  placement->expand(folders->mapFromSource(target));
  // Persistent, because later insertions and removals can shift the row and leave a plain
  // QModelIndex stale. Prepending gives removeCreatedFolders() its newest-first order.
  createdFolders.prepend(QPersistentModelIndex(made));
}

// Returns an index of the source model, not of the tree's proxy, as appendRow() needs.
QModelIndex EditFilterEditor::folderIndex() const {
  const QModelIndexList selected = placement->selectionModel()->selectedRows();
  if (!selected.isEmpty()) return folders->mapToSource(selected.first());
  DefinitionModel* model = definitionModel();
  return model ? model->rootIndex() : QModelIndex();
}

JobViewEdit* EditFilterEditor::jobViewEdit() const {
  auto* jobs = dynamic_cast<Ui::JobListWidget*>(form);
  return jobs ? jobs->jobViewEdit : nullptr;
}

Query EditFilterEditor::query() const {
  if (objectType == Obj::JOB && jobViewEdit()) {
    // With path rows "//a/..." and "" and the job view "open", the result is an And of two
    // comparisons: JobView equal to "open" and Files matching the single value "//a/...". Both are
    // present even when no path is left.
    QList<QVariant> paths;
    for (const Query& sub : editor->query().subQueries()) {
      const QString path = sub.rightExpression().value().toString();
      if (!path.isEmpty()) paths.append(path);
    }
    Query result = Query::CompoundQuery(Query::CompoundTypeAnd, {});
    result << Query::ComparisonQuery(FilterField::JobView(), Query::ComparisonTypeEqualTo,
                                     QVariant(jobViewEdit()->jobView()));
    result << Query::ComparisonQuery(FilterField::Files(), Query::ComparisonTypeMatchesFileSyntax,
                                     QueryExpression::AggregateWithValues(paths, QueryExpression::TypeConstantValue));
    return result;
  }
  if (upperPanel) return upperPanel->query();
  if (!editor) return initialQuery;
  Query result = editor->query();
  for (QCheckBox* box : boxes) {
    // A disabled box counts as off even while it is ticked.
    const bool on = box->isEnabled() && box->isChecked();
    if (box->objectName() == QLatin1String(kHostBox)) {
      result.setMetaData({{QLatin1String(kFilterByHost), on}});
    } else if (box->objectName() == QLatin1String(kCaseBox)) {
      // The case setting needs a condition on the identifier field to sit on; without one the box
      // changes nothing.
      Query named = result.subQueryForPropertyName(editor->delegate()->identifierName());
      if (named.isEmpty()) continue;
      named.setCaseSensitivity(on ? Qt::CaseSensitive : Qt::CaseInsensitive);
      result.replaceSubQuery(named);
    }
  }
  return result;
}

// Recurses through compound queries. Two comparisons described as "main" and "$(QXUSER)" read
// "main, [Current User]" in English. Each level shortens its own text, so a long part is already
// cut when it is joined.
QString EditFilterEditor::summary(const Query& query) const {
  switch (query.type()) {
    case Query::TypeNull: return QStringLiteral("NULL");
    case Query::TypeComparison: return replaceVars(query.rightExpression().description());
    case Query::TypeCompound: {
      QStringList parts;
      for (const Query& sub : query.subQueries()) parts.append(summary(sub));
      return replaceVars(parts.join(QStringLiteral(", ")));
    }
    default: return QString();
  }
}

QString EditFilterEditor::replaceVars(QString text) const {
  const struct {
    const char* variable;
    QString label;
  } labels[] = {{"$(QXUSER)", tr("[Current User]")},
                {"$(QXCLIENT)", tr("[Current Workspace]")},
                {"$(QXHOST)", tr("[Current Host]")},
                {"$(QXPORT)", tr("[Current QXPort]")},
                {"$(QXCHARSET)", tr("[Current Charset]")}};
  // Labels go in before the length is measured, so the limit applies to what the user reads:
  // "$(QXUSER)" has 9 characters, its English label 14. Shortening an already shortened text gives
  // the same text again.
  for (const auto& l : labels) text.replace(QLatin1String(l.variable), l.label, Qt::CaseSensitive);
  if (text.length() > kSummaryLimit) text = text.left(kSummaryKept) + QStringLiteral(" ...");
  return text;
}

// exec() blocks until the user decides. On rejection the model is dropped unsaved; on acceptance
// the name, folder and query are read from the dialog's widgets, so this must happen before it is
// deleted.
void EditFilterEditor::launchEditFilterEditor(Gui::Workspace* workspace, Obj::ObjectType type, const Query& query,
                                              QWidget* parent, Qt::WindowFlags flags) {
  const QString scope = workspace ? workspace->scopeName() : QString();
  DefinitionModel* model = QXVQueries(scope, type, FiltersTitle(type)).model(parent);
  auto* dialog = new EditFilterEditor(workspace, type, query, QString(), model, model->rootIndex(), parent, flags);
  dialog->setWindowTitle(AddTitle(type));
  if (dialog->exec() == QDialog::Accepted) {
    model->modified = true;
    // The new filter must be in the model first, because saveQueries() is given the children of
    // the model's top item.
    model->appendRow(dialog->folderIndex(), new QueryDef(dialog->nameEdit()->text(), dialog->query()));
    QXVQueries(scope, type, FiltersTitle(type)).saveQueries(model->top()->children);
  }
  // Never used again: freed now rather than with the parent.
  delete dialog;
  // Goes after the dialog, whose proxy and persistent indexes still refer to the model.
  delete model;
}
