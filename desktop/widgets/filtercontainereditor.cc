/*
 * Manages saved filters by plugging filter-specific dialogs, elements and storage into the general
 * container editor. The constructor loads one model per object type, and the combo decides which
 * of them the tree shows and the overrides work on. Edits pass from a filter dialog into a
 * QueryDef in that model, and saveType() writes a model's whole list back. The field shown
 * remembers the type on display, because the combo has already moved on when a switch is reported.
 */
#include "desktop/widgets/filtercontainereditor.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

#include "desktop/core/util/platform.h"
#include "desktop/definitions/definitionmodel.h"
#include "desktop/definitions/querydef.h"
#include "desktop/definitions/querymodel.h"
#include "desktop/definitions/qxvqueries.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/definitiontree.h"
#include "desktop/widgets/editfiltereditor.h"
#include "desktop/widgets/filterdelegates.h"

namespace {

// ComboText() matches the same number as a literal case, so the two must change together.
const Obj::ObjectType kReconcile = static_cast<Obj::ObjectType>(22);

// The order the models are read in; the combo has its own.
const Obj::ObjectType kReadOrder[] = {Obj::PENDING_CHANGE, Obj::CHANGE, Obj::BRANCH,     Obj::LABEL, Obj::CLIENT,
                                      Obj::JOB,            Obj::STREAM, Obj::FILE, Obj::DIFF_QUERY, kReconcile};
// Must name the same ten types as kReadOrder: a type listed only here could be chosen in the combo
// but would have no model.
const Obj::ObjectType kComboOrder[] = {Obj::BRANCH, Obj::DIFF_QUERY, Obj::CHANGE, Obj::CLIENT, Obj::JOB,
                                       kReconcile,  Obj::LABEL,      Obj::PENDING_CHANGE, Obj::STREAM, Obj::FILE};

}  // namespace

QList<Obj::ObjectType> FilterContainerEditor::Types() {
  return QList<Obj::ObjectType>(std::begin(kComboOrder), std::end(kComboOrder));
}

QString FilterContainerEditor::ComboText(Obj::ObjectType type) {
  switch (static_cast<int>(type)) {
    case Obj::FILE: return tr("File Searches");
    case Obj::DIFF_QUERY: return tr("Folder Diff Filters");
    case 22: return tr("Reconcile Filters");
    default: return tr("%1 Filters").arg(Obj::FormList::Name(type, false));
  }
}

FilterContainerEditor::FilterContainerEditor(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent,
                                             Qt::WindowFlags flags)
    : ContainerEditor(FilterDelegateWorkspace(workspace), tr("Filter..."), parent, flags),
      combo(new QComboBox(this)),
      space(workspace) {
  setAttribute(Qt::WA_DeleteOnClose);
  const QString scope = workspace ? workspace->scopeName() : QString();
  // Scope, type and title must match those in saveType(), or filters would be read from one place
  // and written to another.
  for (Obj::ObjectType t : kReadOrder)
    models.insert(t, QXVQueries(scope, t, EditFilterEditor::FiltersTitle(t)).model(this));
  setObjectName(QStringLiteral("FilterContainerEditor"));
  setCanRemoveRoot(false);
  setWindowTitle(tr("Manage Filters"));
  view->setAllColumnsShowFocus(true);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  combo->setObjectName(QStringLiteral("FilterTypeCombo"));
  for (Obj::ObjectType t : kComboOrder) combo->addItem(ComboText(t), static_cast<int>(t));
  // A type without saved filters would leave the tree without a model.
  combo->setCurrentIndex(qMax(0, combo->findData(static_cast<int>(type))));
  combo->setEditable(false);
  // Connected only after the combo is filled and set. Either step can change the index, and
  // onIndexChanged() would then save by the field shown before it has a value.
  connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FilterContainerEditor::onIndexChanged);
  // Asks the combo, not the parameter of the same name: an unknown type gives findData() -1,
  // qMax() makes that 0, and the first entry, BRANCH, is what is really on display.
  shown = this->type();
  layoutGrid();
  loadModel(typeModel(shown));
}

void FilterContainerEditor::layoutGrid() {
  auto* grid = new QGridLayout(this);
  grid->addWidget(combo, 2, 0);
  grid->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 3, 0);
  // The view covers rows 4 to 11 and columns 0 to 4. The five buttons stand beside it in rows 4 to
  // 8, and row 10 takes the spare height so that they stay together at the top.
  grid->addWidget(view, 4, 0, 8, 5);
  QPushButton* buttons[] = {newButton, editButton, removeButton, upButton, downButton};
  for (int i = 0; i < 5; ++i) grid->addWidget(buttons[i], 4 + i, 5);
  grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 10, 5);
  grid->setRowStretch(10, 1);
}

void FilterContainerEditor::launchFilterContainerEditor(Gui::Workspace* workspace, Obj::ObjectType type,
                                                        QWidget* parent, Qt::WindowFlags flags) {
  auto* manager = new FilterContainerEditor(workspace, type, parent, flags);
  // Modality and window flags are set before show(): modality does not take effect on a visible
  // window, and changing the flags hides one. The flags set below replace those passed in.
  manager->setWindowModality(Qt::ApplicationModal);
  if (Platform::ID() == Platform::MacID)
    manager->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
  else
    manager->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  // Closing the manager does not count as closing the application's last window.
  manager->setAttribute(Qt::WA_QuitOnClose, false);
  manager->show();
}

DefinitionModel* FilterContainerEditor::typeModel(Obj::ObjectType t) const { return models.value(t, nullptr); }

Obj::ObjectType FilterContainerEditor::type() const {
  return static_cast<Obj::ObjectType>(combo->currentData().toInt());
}

DefinitionModel* FilterContainerEditor::model() { return typeModel(type()); }

void FilterContainerEditor::onIndexChanged(int index) {
  // On a switch from BRANCH to LABEL, type() already answers LABEL here while shown is still
  // BRANCH, so the model being left must be saved through shown before it is updated.
  const auto next = static_cast<Obj::ObjectType>(combo->itemData(index).toInt());
  // The tree may hold a rearrangement that no command has written yet.
  saveType(shown);
  shown = next;
  if (DefinitionModel* definitions = typeModel(next)) loadModel(definitions);
}

QDialog* FilterContainerEditor::createEditDlg(const QModelIndex& folder, DefinitionElement* element) {
  // A null element, or one that is not a QueryDef, opens the editor on an empty query.
  auto* definition = dynamic_cast<QueryDef*>(element);
  return new EditFilterEditor(space, type(), definition ? definition->query : Query(),
                              element ? element->name : QString(), model(), folder, this);
}

QDialog* FilterContainerEditor::createAddDlg(const QModelIndex& folder, DefinitionElement*) {
  // A local is enough, because the conditional expressions in createEditDlg() hand the editor
  // copies of its name and query, not references into it.
  QueryDef blank;
  QDialog* dialog = createEditDlg(folder, &blank);
  dialog->setWindowTitle(EditFilterEditor::AddTitle(type()));
  return dialog;
}

QModelIndex FilterContainerEditor::folderIndex(QDialog* dialog) {
  auto* editor = qobject_cast<EditFilterEditor*>(dialog);
  return editor ? editor->folderIndex() : QModelIndex();
}

QString FilterContainerEditor::editDlgShortcut(QDialog*) { return QString(); }

DefinitionElement* FilterContainerEditor::createElementFromDialog(QDialog* dialog) {
  auto* editor = qobject_cast<EditFilterEditor*>(dialog);
  if (!editor) return nullptr;
  // Relies on the combo offering only types that have a model; model() is not checked for null.
  model()->modified = true;
  return new QueryDef(editor->nameEdit()->text(), editor->query());
}

DefinitionElement* FilterContainerEditor::createFolder(const QString& name) { return new QueryFolder(name); }

DefinitionElement* FilterContainerEditor::createSeparator() { return new QuerySeparator; }

DefinitionElement* FilterContainerEditor::updateData(QDialog* dialog, DefinitionElement* element) {
  auto* definition = dynamic_cast<QueryDef*>(element);
  // A QueryDef is changed in place and returned; anything else yields a new object, so the caller
  // has to go on with the returned pointer.
  if (!definition) definition = new QueryDef;
  if (auto* editor = qobject_cast<EditFilterEditor*>(dialog)) {
    definition->name = editor->nameEdit()->text();
    definition->query = editor->query();
  }
  return definition;
}

void FilterContainerEditor::saveType(Obj::ObjectType t) {
  DefinitionModel* definitions = typeModel(t);
  if (!definitions) return;
  // Writes the complete list of top-level children, folders included, without the root element
  // itself. A type without a model is skipped above.
  QXVQueries(space ? space->scopeName() : QString(), t, EditFilterEditor::FiltersTitle(t))
      .saveQueries(definitions->top()->children);
}

// The type on display is enough, since onIndexChanged() saves each other type as it is left.
void FilterContainerEditor::saveAndApplyChanges() { saveType(type()); }

QString FilterContainerEditor::removeDefMsg(DefinitionElement* element) {
  return tr("Are you sure you want to delete the query '%1'?").arg(element ? element->name : QString());
}

QString FilterContainerEditor::deleteFolderMsg(QString name) {
  // An empty name stands for the whole tree, not for a nameless folder.
  if (name.isEmpty()) return tr("Do you want to delete all of the queries?");
  return tr("Do you want to delete the folder '%1' and all of the queries it contains?").arg(name);
}

void FilterContainerEditor::closeEvent(QCloseEvent* event) {
  ContainerEditor::closeEvent(event);
  // Deletion waits for the event loop, so the object outlives this handler. Together with
  // WA_DeleteOnClose it is still deleted only once.
  deleteLater();
}
