/*
 * Runs the buttons and the New menu over a tree whose model, dialogs and storage come from virtual
 * methods. A typical handler takes the view's current index, changes the model, puts the selection
 * on the resulting row through setSelection and then calls saveAndApplyChanges. That selection
 * change comes back through selectionChanged, which is how the buttons learn what the new row
 * allows. Indexes go stale as rows move, so definition editing and folder removal hold persistent
 * ones across their steps. loadModel has to run before the handlers have anything to work on.
 */
#include "desktop/widgets/containereditor.h"

#include <QAbstractProxyModel>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "desktop/core/util/platform.h"
#include "desktop/definitions/definitionmodel.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/foldereditor.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/settings/platform.h"
#include "desktop/widgets/definitiontree.h"

namespace {

const int kMinimumWidth = 430;
const int kMinimumHeight = 350;

// Null counts as Undefined, so callers can compare or switch on the kind without a null test of
// their own.
int KindOf(const DefinitionElement* element) {
  return element ? element->youAre() : DefinitionElement::Undefined;
}

// The folder name dialogs are sheets on the Mac.
Qt::WindowFlags FolderEditorFlags() {
  if (Platform::ID() == Platform::MacID) return Qt::Sheet;
  return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
}

}  // namespace

ContainerEditor::ContainerEditor(Shell::Workspace* workspace, const QString& label, QWidget* parent,
                                 Qt::WindowFlags flags)
    : QDialog(parent, flags), workspace(workspace) {
  view = new DefinitionTree(this);
  view->setObjectName(QStringLiteral("view"));
  view->header()->hide();
  newButton = new QPushButton(this);
  newButton->setObjectName(QStringLiteral("new"));
  editButton = new QPushButton(this);
  editButton->setObjectName(QStringLiteral("edit"));
  removeButton = new QPushButton(this);
  removeButton->setObjectName(QStringLiteral("remove"));
  upButton = new QPushButton(this);
  upButton->setObjectName(QStringLiteral("up"));
  downButton = new QPushButton(this);
  downButton->setObjectName(QStringLiteral("down"));

  setModal(false);
  // Closing deletes the object, so an editor has to be created with new, and pointers to it end
  // with the close.
  setAttribute(Qt::WA_DeleteOnClose);
  setSizeGripEnabled(true);
  // No layout exists yet at this point, so minimumSizeHint() is (-1, -1) and expandedTo gives 430
  // by 350.
  resize(minimumSizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight)));
  setupButtons(label);
  setupTabOrder();
}

void ContainerEditor::setupButtons(const QString& label) {
  const struct {
    QPushButton* button;
    const char* text;
    const char* shortcut;
  } buttons[] = {{newButton, "&New", "Alt+N"},
                 {editButton, "&Edit...", "Alt+E"},
                 {removeButton, "Dele&te", "Alt+T"},
                 {upButton, "Move &Up", "Alt+U"},
                 {downButton, "Move &Down", "Alt+D"}};
  for (const auto& b : buttons) {
    // The text has to come before the shortcut: setText derives a shortcut from the "&" and
    // overwrites the one already set.
    b.button->setText(tr(b.text));
    b.button->setShortcut(QKeySequence(QLatin1String(b.shortcut)));
    // Keeps Return in the dialog from pressing whichever of these buttons has the focus.
    b.button->setAutoDefault(false);
  }
  setupActions(label);
  connectButtons();
}

void ContainerEditor::setupActions(const QString& label) {
  auto* menu = new QMenu(newButton);
  menu->setObjectName(QStringLiteral("newMenu"));
  if (!label.isEmpty()) connect(menu->addAction(label), &QAction::triggered, this, &ContainerEditor::addClicked);
  connect(menu->addAction(tr("Folder...")), &QAction::triggered, this, &ContainerEditor::addFolderClicked);
  connect(menu->addAction(tr("Separator")), &QAction::triggered, this, &ContainerEditor::addSeparatorClicked);
  // With a menu set, pressing the button opens it. That is why connectButtons has no entry for
  // newButton: its work starts from the menu's actions.
  newButton->setMenu(menu);
  // The help key works inside the editor too.
  if (CmdAction* help = ActionStore::Global()->findAction(CMD_HELP)) addAction(help);
}

void ContainerEditor::connectButtons() {
  connect(editButton, &QPushButton::clicked, this, &ContainerEditor::editClicked);
  connect(removeButton, &QPushButton::clicked, this, &ContainerEditor::removeClicked);
  connect(upButton, &QPushButton::clicked, this, &ContainerEditor::upClicked);
  connect(downButton, &QPushButton::clicked, this, &ContainerEditor::downClicked);
}

// Links each widget to the next one in the array. The seven entries give six pairs, the last
// leading from downButton back to view, so a new button belongs before that closing entry.
void ContainerEditor::setupTabOrder() {
  QWidget* order[] = {view, newButton, editButton, removeButton, upButton, downButton, view};
  for (size_t i = 0; i + 1 < sizeof(order) / sizeof(order[0]); ++i) setTabOrder(order[i], order[i + 1]);
}

// Shows the model and puts the top folder under the cursor; definitions must not be null. setModel
// comes first because it gives the view a new selection model, and the connect has to reach that
// one. The top folder becomes current before the connect, so its selection is not reported and the
// buttons are set by hand at the end.
void ContainerEditor::loadModel(DefinitionModel* definitions) {
  view->setModel(definitions);
  view->expandToDepth(1);
  view->resizeColumnToContents(0);
  view->setFocus();
  view->setCurrentIndex(definitions->rootIndex());
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ContainerEditor::selectionChanged);
  enableDisableBtns(definitions->rootIndex());
}

void ContainerEditor::selectionChanged(const QItemSelection& selected, const QItemSelection&) {
  const QModelIndexList indexes = selected.indexes();
  // A change that only deselects, such as the clearSelection in setSelection, leaves the buttons
  // as they are until a new row is selected.
  if (indexes.isEmpty()) return;
  enableDisableBtns(indexes.first());
}

// Sets the buttons for the given row, or for the current one when index is invalid; with neither,
// or without a model, all five are off. The top folder cannot be edited, and it can be removed
// only if canRemoveRoot says so.
void ContainerEditor::enableDisableBtns(const QModelIndex& index) {
  const QModelIndex at = index.isValid() ? index : view->currentIndex();
  if (!at.isValid() || !view->model()) {
    for (QPushButton* b : {newButton, editButton, removeButton, upButton, downButton}) b->setEnabled(false);
    return;
  }
  const int kind = KindOf(getElement(at));
  const bool top = !at.parent().isValid();
  newButton->setEnabled(true);
  removeButton->setEnabled(top ? canRemoveRoot : true);
  editButton->setEnabled(!top && kind != DefinitionElement::Separator);
  // Rows count among siblings only. Of three children, row 0 can only go down (0 + 1 < 3) and row
  // 2 only up (2 + 1 is not below 3); an only child can do neither.
  upButton->setEnabled(at.row() != 0);
  downButton->setEnabled(at.row() + 1 < view->model()->rowCount(at.parent()));
}

DefinitionElement* ContainerEditor::getElement(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  return index.data(DefinitionModel::DefinitionRole).value<definitionStruct>().element;
}

DefinitionElement* ContainerEditor::currentElement() const {
  const QModelIndex current = view->currentIndex();
  if (!current.isValid()) return nullptr;
  // getElement is virtual and not const, so the cast is needed to keep this method const while
  // still using a subclass's override.
  return const_cast<ContainerEditor*>(this)->getElement(current);
}

void ContainerEditor::setSelection(const QModelIndex& index) {
  // Clearing first makes even an already selected index count as newly selected. Otherwise moving
  // or replacing a row could leave selectionChanged silent and the Up and Down buttons set for the
  // old position.
  view->selectionModel()->clearSelection();
  view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::SelectCurrent);
  if (index.isValid()) view->scrollTo(index);
}

// Maps an index down through any stack of proxies until it belongs to model(). The result is
// invalid when the index was invalid, or when the chain ends in some other model.
QModelIndex ContainerEditor::inModel(const QModelIndex& index) {
  // A dialog's folder list may be a proxy (the folders only) over the model.
  QModelIndex at = index;
  while (at.isValid() && at.model() != model()) {
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(at.model());
    if (!proxy) return QModelIndex();
    at = proxy->mapToSource(at);
  }
  return at;
}

void ContainerEditor::insertNewItem(QModelIndex index, DefinitionElement* element) {
  if (!element) return;
  DefinitionModel* definitions = model();
  index = inModel(index);
  // A folder takes the element itself; for anything else its parent does. With a definition
  // current inside folder F, the new element goes to the end of F, not right behind that
  // definition.
  QModelIndex folder = KindOf(getElement(index)) == DefinitionElement::Folder ? index : definitions->parent(index);
  // Without a folder the element would have no place and be lost.
  if (!folder.isValid()) folder = definitions->rootIndex();
  setSelection(definitions->appendRow(folder, element));
  saveAndApplyChanges();
}

void ContainerEditor::addClicked() {
  view->ensureCurrentIndex();
  const QModelIndex current = view->currentIndex();
  const QModelIndex target =
      !current.isValid() || KindOf(getElement(current)) == DefinitionElement::Folder ? current : model()->parent(current);
  // The target is only a proposal for the dialog; where the element really goes is read back from
  // folderIndex once the dialog is accepted.
  QDialog* dialog = createAddDlg(target, nullptr);
  if (!dialog || dialog->exec() != QDialog::Accepted) return;
  // C++ does not fix which of the two arguments is evaluated first, so folderIndex and
  // createElementFromDialog must not depend on each other. A null element ends in insertNewItem
  // without a change or a save.
  insertNewItem(folderIndex(dialog), createElementFromDialog(dialog));
}

void ContainerEditor::addFolderClicked() {
  view->ensureCurrentIndex();
  FolderEditor editor(this, FolderEditorFlags());
  editor.setWindowModality(Qt::WindowModal);
  if (editor.exec() != QDialog::Accepted) return;
  const QString name = editor.nameEdit()->text();
  if (name.isEmpty()) return;
  // The current index is read after the dialog has closed, not before, so it is fresh when the
  // folder goes in.
  insertNewItem(view->currentIndex(), createFolder(name));
}

void ContainerEditor::addSeparatorClicked() {
  view->ensureCurrentIndex();
  insertNewItem(view->currentIndex(), createSeparator());
}

void ContainerEditor::editClicked() {
  DefinitionElement* element = currentElement();
  // The same rule as for the Edit button: the top folder, which has no parent, is not edited.
  if (!element || !view->currentIndex().parent().isValid()) return;
  switch (element->youAre()) {
    case DefinitionElement::Definition:
      editDlg(element);
      break;
    case DefinitionElement::Folder:
      editFolder(static_cast<DefinitionFolder*>(element));
      break;
    default:
      break;
  }
}

// Tells the views to redraw the row. Writing to an element directly, as the edit methods do, does
// not announce itself.
void ContainerEditor::elementChanged(const QModelIndex& index) {
  if (index.isValid()) emit model()->dataChanged(index, index);
}

// Edits a definition in place, or, when the dialog names another folder, replaces it by a new
// element at the end of that folder. The persistent indexes follow their rows while the dialog
// runs and the model changes.
void ContainerEditor::editDlg(DefinitionElement* element) {
  DefinitionModel* definitions = model();
  const QPersistentModelIndex current(view->currentIndex());
  const QPersistentModelIndex folder(definitions->parent(current));
  QDialog* dialog = createEditDlg(folder, element);
  if (!dialog || dialog->exec() != QDialog::Accepted) return;
  const QString shortcut = editDlgShortcut(dialog);
  definitions->modified = true;
  // A shortcut belongs to one definition at most.
  definitions->clearShortcut(shortcut, nullptr);
  const QPersistentModelIndex chosen(inModel(folderIndex(dialog)));
  DefinitionElement* result = nullptr;
  QModelIndex at = current;
  if (chosen.isValid() && chosen != folder) {
    // The dialog may read the old element until the new one is made.
    result = updateData(dialog, nullptr);
    if (!result) return;
    // Passing true frees the old element, so it must not be touched from here on; current turns
    // invalid with its row, and at takes over.
    definitions->removeRow(current, true);
    at = definitions->appendRow(chosen, result);
    setSelection(at);
  } else {
    result = updateData(dialog, element);
    if (!result) return;
  }
  // Set only after clearShortcut has run; the other way round, the clearing could take the
  // shortcut from this element as well.
  result->shortcut = shortcut;
  elementChanged(at);
  saveAndApplyChanges();
}

void ContainerEditor::editFolder(DefinitionFolder* folder) {
  FolderEditor editor(window(), FolderEditorFlags());
  editor.setObjectName(QStringLiteral("folderEditor"));
  editor.setWindowTitle(tr("Edit Folder"));
  editor.prompt()->setText(tr("Enter a new name for the folder:"));
  editor.nameEdit()->setText(folder->name);
  if (editor.exec() != QDialog::Accepted) return;
  const QString name = editor.nameEdit()->text();
  // An empty name keeps the old one and does not mark the model as modified, though the save below
  // still runs.
  if (!name.isEmpty()) {
    model()->modified = true;
    folder->name = name;
    elementChanged(view->currentIndex());
  }
  saveAndApplyChanges();
}

void ContainerEditor::removeClicked() {
  const QModelIndex current = view->currentIndex();
  // Without a current row the press only makes the top folder current and deletes nothing.
  if (!current.isValid()) {
    view->ensureCurrentIndex();
    return;
  }
  DefinitionElement* element = getElement(current);
  const bool top = !current.parent().isValid();
  if (top && !canRemoveRoot) return;
  switch (KindOf(element)) {
    case DefinitionElement::Folder:
      switch (removeFolderPrompt(element)) {
        case 1:
          deleteFolderRecursive();
          break;
        case 2:
          deleteFolder();
          break;
        default:
          // A cancelled question leaves before the save at the end, as does a No for a definition.
          // Separators go without a question.
          return;
      }
      break;
    case DefinitionElement::Separator:
      setSelection(model()->removeRow(current, true));
      break;
    case DefinitionElement::Definition: {
      DialogUtil::PBAlert alert(Platform::ApplicationName(), removeDefMsg(element), QString(), tr("&Yes"), tr("&No"),
                                QString());
      alert.icon = QMessageBox::Question;
      alert.widen = false;
      if (DialogUtil::Exec(alert, nullptr, this) != DialogUtil::AnswerYes) return;
      setSelection(model()->removeRow(current, true));
      break;
    }
    default:
      return;
  }
  view->ensureCurrentIndex();
  saveAndApplyChanges();
}

int ContainerEditor::removeFolderPrompt(DefinitionElement* element) {
  const bool top = !view->currentIndex().parent().isValid();
  PMessageBox box;
  box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  box.setWindowTitle(tr("Delete Folder"));
  box.setIcon(QMessageBox::Question);
  box.setText(deleteFolderMsg(top || !element ? QString() : element->name));
  QPushButton* all = box.addButton(tr("&Delete All"), QMessageBox::YesRole);
  box.setDefaultButton(all);
  // The top folder's children have no parent to move up to, so "Delete Folder Only" is not offered
  // there and the pointer stays null.
  QPushButton* only = top ? nullptr : box.addButton(tr("Delete &Folder Only"), QMessageBox::NoRole);
  box.addButton(QMessageBox::Cancel);
  ObjectNameUtil::ApplyStandardButtonNames(box.findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox")));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked == all) return 1;
  // The test of clicked matters for the top folder: with no button clicked, null would equal the
  // null only and the answer would be 2 instead of 0.
  if (clicked && clicked == only) return 2;
  return 0;
}

// Removes one row with everything under it and returns the index to select next. The top folder,
// or a row without an element, is left alone and its own index comes back.
QModelIndex ContainerEditor::removeWithChildren(const QModelIndex& index) {
  DefinitionElement* element = getElement(index);
  if (!element || !index.parent().isValid()) return index;
  // The model frees a folder alone; its tree goes once the row is out.
  QList<DefinitionElement*> below;
  // The list is copied before the removal, because removeRow frees the folder that holds it.
  if (element->youAre() == DefinitionElement::Folder) below = static_cast<DefinitionFolder*>(element)->children;
  const QModelIndex next = model()->removeRow(index, true);
  DefinitionUtil::deleteAll(below);
  return next;
}

void ContainerEditor::deleteFolderRecursive() {
  const QModelIndex current = view->currentIndex();
  if (current.parent().isValid()) {
    setSelection(removeWithChildren(current));
    return;
  }
  // The top folder stays; it is emptied.
  const QPersistentModelIndex top(current);
  while (model()->rowCount(top) > 0) setSelection(removeWithChildren(model()->index(0, 0, top)));
}

// Moves the children to the end of the parent's list, then deletes the empty folder. With A, F(x,
// y), B in the parent, the list becomes A, F, B, x, y and finally A, B, x, y.
void ContainerEditor::deleteFolder() {
  DefinitionModel* definitions = model();
  const QPersistentModelIndex folder(view->currentIndex());
  const QPersistentModelIndex parent(definitions->parent(folder));
  // The top folder's children would have nowhere to go.
  if (!parent.isValid()) return;
  // Taken now because the folder's index is gone after its removal. In the example F was row 1, so
  // B, which moves up to row 1, is selected.
  const int row = folder.row();
  while (definitions->rowCount(folder) > 0) {
    // Row 0 each time: removing a child moves the next one up.
    const QModelIndex child = definitions->index(0, 0, folder);
    DefinitionElement* element = getElement(child);
    // False keeps the element alive, since it goes straight back in under the parent.
    definitions->removeRow(child, false);
    definitions->appendRow(parent, element);
  }
  definitions->removeRow(folder, true);
  const QModelIndex standing = definitions->index(row, 0, parent);
  // An empty folder in last place leaves nothing at its row, so the parent is selected instead.
  setSelection(standing.isValid() ? standing : QModelIndex(parent));
}

void ContainerEditor::upClicked() {
  const QModelIndex current = view->currentIndex();
  if (!current.isValid() || current.row() == 0) return;
  // Read before the move, while current still names the row, and put back on the index the model
  // returns.
  const bool expanded = view->isExpanded(current);
  const QModelIndex moved = model()->moveRowUp(current);
  if (expanded) view->setExpanded(moved, true);
  setSelection(moved);
  saveAndApplyChanges();
}

void ContainerEditor::downClicked() {
  const QModelIndex current = view->currentIndex();
  // The last row stays put: with three siblings, row 2 gives 2 + 1 >= 3.
  if (!current.isValid() || current.row() + 1 >= model()->rowCount(current.parent())) return;
  const bool expanded = view->isExpanded(current);
  const QModelIndex moved = model()->moveRowDown(current);
  if (expanded) view->setExpanded(moved, true);
  setSelection(moved);
  saveAndApplyChanges();
}

void ContainerEditor::closeEvent(QCloseEvent* event) {
  saveAndApplyChanges();
  QDialog::done(QDialog::Accepted);
  // Inside a close, done() cannot close again: it is the accepted event
  // that lets the dialog delete itself.
  event->accept();
}

// Going through close() brings Escape to closeEvent, and so to the save and the deletion;
// QDialog's own reject() would only hide the dialog.
void ContainerEditor::reject() { close(); }
