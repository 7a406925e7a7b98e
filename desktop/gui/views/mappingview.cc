/*
 * Shows the lines of a view as a tree and turns edits made in that tree back into lines. readView
 * fills the model and formatView reads the result out again, so the model holds the mapping and
 * the widget keeps only its restricted flag. init creates the model and has to come first; until
 * then most methods do nothing or answer empty. The view works on proxy rows while the model's
 * edit calls take source rows, so indexes are mapped on the way in. Changes are announced through
 * viewChanged.
 */
#include "desktop/gui/views/mappingview.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>

#include "desktop/agents/mappingmodel.h"
#include "desktop/core/util/path.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/specialedit.h"
#include "desktop/gui/views/defaultproxymodel.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/objecttreeitem.h"

namespace Gui {

namespace {
// Null when the row's item is of another class, so callers test the result before using it.
Gui::ViewEntry* EntryItem(const QModelIndex& index) { return dynamic_cast<Gui::ViewEntry*>(TreeItemOf(index)); }

const StringID* const kCommands[] = {&CMD_REFRESH_ITEM,    &CMD_INCLUDE_ENTRY,  &CMD_INCLUDE_TREE,
                                     &CMD_EXCLUDE_ENTRY,   &CMD_EXCLUDE_TREE,   &CMD_INCLUDE_FILES,
                                     &CMD_EXCLUDE_FILES,   &CMD_INCLUDE_SPECIAL, &CMD_EXCLUDE_SPECIAL,
                                     &CMD_REMOVE_ENTRY};
}  // namespace

MappingView::MappingView(QWidget* parent) : DefaultTreeView(parent) {}

void MappingView::init(Obj::Stash* stash, Obj::ObjectType type) {
  mModel = new Obj::MappingModel(stash, Obj::ShowDirs, this);
  mModel->setSpecType(type);
  mModel->setRootItem(new Gui::ViewEntry(stash));
  DefaultTreeView::init(nullptr);
  initUpdatingMessage();
  setModel(createProxy(mModel));
  setIgnoreDoubleClick();
  setHeaderData(0, tr("Depot Tree"));
  header()->setSortIndicator(0, Qt::AscendingOrder);
  if (type == Obj::CLIENT) {
    setHeaderData(1, tr("Client Expression"));
    header()->show();
    header()->setSortIndicatorShown(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    setEditTriggers(QAbstractItemView::SelectedClicked);
  } else {
    header()->hide();
  }
  connect(this, &QTreeView::expanded, this, &MappingView::itemExpanded);
  connect(this, &QTreeView::collapsed, this, &MappingView::itemCollapsed);
  connect(this, &QAbstractItemView::doubleClicked, this, &MappingView::handleDoubleClicked);
}

// Replaces the whole mapping but keeps the folders the user had open. They are remembered as
// paths, taken before the model is read again, because indexes from before the reread can't be
// relied on after it.
void MappingView::readView(const QStringList& lines) {
  if (!mModel) return;
  QStringList open = model() ? rCalcOpenDirPathList(model()->index(0, 0)) : QStringList();
  mModel->readView(lines);
  const QModelIndex top = model()->index(0, 0);
  // The top row becomes the invisible root, so its children form the first level.
  setRootIndex(top);
  expand(top);
  // The top row has just been expanded, so its path needs no second pass.
  open.removeAll(Core::Path::DepotRootPath());
  for (const QString& path : open) {
    const QModelIndex row = mapFromSource(mModel->dirEntry(path));
    // A remembered path that has no row after the reread is skipped.
    if (row.isValid()) expand(row);
  }
  // With two columns the first gets at least half the width: in a 600 pixel view a 200 pixel
  // column grows to 300, while one of 400 stays.
  if (mModel->columnCount() == 2 && header()->sectionSize(0) < width() / 2) header()->resizeSection(0, width() / 2);
}

QStringList MappingView::formatView() const { return mModel ? mModel->formatView() : QStringList(); }

void MappingView::setClientName(const QString& name) {
  if (mModel) mModel->setClientName(name);
}

void MappingView::setRestrictType(Obj::DirsRestrictType type, const QString& path) {
  if (mModel) mModel->setRestrictType(type, path);
  // Only the stream restriction sets this flag, which contextMenuEvent and handleDoubleClicked
  // read; any other type clears it again.
  mRestricted = type == Obj::DirsRestrict_Stream;
}

bool MappingView::isClientView() const { return mModel && mModel->specType() == Obj::CLIENT; }

void MappingView::ignoreMappingChangesFromNowOn() {
  if (mModel) mModel->ignoreAgentFromNowOn();
}

void MappingView::clear() {
  if (mModel) mModel->clear();
}

QString MappingView::dirPath(const QModelIndex& index) const {
  Gui::ViewEntry* item = EntryItem(index);
  if (!item || !item->isDirEntry()) return QString();
  auto* entry = qobject_cast<Obj::ViewEntry*>(item->rawObject());
  return entry ? entry->depotBasePath() : QString();
}

// Looks at direct children only, not at deeper levels.
bool MappingView::findStarEntry(const QModelIndex& index) const {
  Gui::ViewEntry* item = EntryItem(index);
  if (!item) return false;
  for (Obj::ObjectTreeItem* child : item->children) {
    auto* entry = qobject_cast<Obj::ViewEntry*>(child ? child->rawObject() : nullptr);
    if (entry && entry->mEntryType == Obj::ViewEntry::AllFilesType) return true;
  }
  return false;
}

void MappingView::contextMenuEvent(QContextMenuEvent* event) {
  if (mRestricted) {
    // Accepting the event keeps it from going on to the parent widget, which could otherwise open
    // its own menu.
    event->accept();
    return;
  }
  DefaultTreeView::contextMenuEvent(event);
}

void MappingView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles) {
  // Covers changes that reach the model without a command, such as a cell edited in place.
  emit viewChanged();
  DefaultTreeView::dataChanged(topLeft, bottomRight, roles);
}

QModelIndex MappingView::sourceCurrent() const { return mapToSource(currentIndex()); }

bool MappingView::recognizesCommand(const StringID& command) {
  for (const StringID* id : kCommands)
    if (command == *id) return true;
  return false;
}

// Takes a source index. The return value tells whether there was an entry to edit, and accepted
// whether the user confirmed it; a cancelled editor thus gives true with accepted false. The entry
// joins the model only after confirmation.
bool MappingView::specialEntry(const QModelIndex& index, Obj::ViewEntry::State state, bool* accepted) {
  *accepted = false;
  if (!mModel) return false;
  Ptr<Obj::ViewEntry> entry = mModel->specialAction(index, state);
  if (!entry) return false;
  SpecialEdit editor(window());
  editor.setModal(true);
  editor.init(entry, isClientView());
  if (editor.exec() == QDialog::Accepted) {
    mModel->addEntry(entry);
    *accepted = true;
  }
  return true;
}

// Branches that fall through to the end emit viewChanged, including commands the base class
// handled. Refresh returns early because it is no edit, and a command nobody handled returns false
// without a signal.
bool MappingView::handleCommand(const StringID& command, const QVariant& data) {
  QModelIndex index = sourceCurrent();
  if (mModel && command == CMD_REFRESH_ITEM) {
    mModel->refreshItem(index);
    return true;
  }
  if (mModel && (command == CMD_INCLUDE_ENTRY || command == CMD_INCLUDE_TREE)) {
    mModel->includeItem(index);
  } else if (mModel && (command == CMD_EXCLUDE_ENTRY || command == CMD_EXCLUDE_TREE)) {
    mModel->excludeItem(index);
  } else if (mModel && command == CMD_INCLUDE_FILES) {
    mModel->fileAction(index, Obj::ViewEntry::Included);
  } else if (mModel && command == CMD_EXCLUDE_FILES) {
    mModel->fileAction(index, Obj::ViewEntry::Excluded);
  } else if (command == CMD_INCLUDE_SPECIAL || command == CMD_EXCLUDE_SPECIAL) {
    bool accepted = false;
    // A cancelled editor still announces a change on this path.
    if (!specialEntry(index, command == CMD_INCLUDE_SPECIAL ? Obj::ViewEntry::Included : Obj::ViewEntry::Excluded,
                      &accepted))
      return true;
  } else if (mModel && command == CMD_REMOVE_ENTRY) {
    mModel->removeEntry(index);
  } else {
    if (!DefaultTreeView::handleCommand(command, data)) return false;
  }
  emit viewChanged();
  return true;
}

void MappingView::customizeAction(const StringID& command, QAction* action) {
  if (command == CMD_REFRESH_ITEM) {
    CommandHandler::CustomizeAction(Command(command, currentSelections(), 0), nullptr, action);
    return;
  }
  // A folder that already has an AllFilesType child gets these two actions disabled here.
  if (command == CMD_INCLUDE_FILES || command == CMD_EXCLUDE_FILES)
    action->setEnabled(!findStarEntry(currentIndex()));
  DefaultTreeView::customizeAction(command, action);
}

void MappingView::itemExpanded(const QModelIndex& index) {
  // Also reached from the expand calls in readView, so reopening a folder there refreshes it too.
  if (mModel && EntryItem(index)) mModel->refreshItem(mapToSource(index));
}

void MappingView::itemCollapsed(const QModelIndex&) {}

void MappingView::handleDoubleClicked(const QModelIndex& index) {
  if (!index.isValid() || mRestricted) return;
  bool accepted = false;
  specialEntry(mapToSource(index), Obj::ViewEntry::Included, &accepted);
  // Here, unlike in handleCommand, a cancelled editor stays silent.
  if (accepted) emit viewChanged();
}

}  // namespace Gui
