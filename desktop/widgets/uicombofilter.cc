/*
 * Turns typed, dropped, bookmarked and program-set paths into the folder scope that filterChanged
 * announces. Bookmarks and setPath end in handlePathDropped, which puts the path in the combo and
 * calls its handleReturnPressed; the combo's textActivated reaches handleFilterUpdated, which
 * emits unless quiet is set. init has to run before use, since it supplies the workspace and makes
 * the connections. UIFileComboFilter overrides setFilters and matchDefaults to add fixed scopes,
 * and moves its entries between the combo and the workspace's filter store with restoreSettings
 * and saveSettings.
 */
#include "desktop/widgets/uicombofilter.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <algorithm>

#include "desktop/core/util/path.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/definitions/bookmarkdef.h"
#include "desktop/definitions/qxvfilters.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/mostrecentcombo.h"
#include "desktop/widgets/uibookmarkbutton.h"
#include "desktop/widgets/uiclearablecombobox.h"
#include "desktop/widgets/uilineedit.h"

UIComboFilter::UIComboFilter(QWidget* parent, bool clearable, const QString& bookmarkToolTip) : QFrame(parent) {
  setObjectName(QStringLiteral("comboFilter"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  if (clearable) {
    auto* clearableCombo = new UIClearableComboBox(this);
    lineEdit = clearableCombo->editField();
    connect(clearableCombo, &UIClearableComboBox::textCleared, this, &UIComboFilter::clearButtonClicked);
    combo = clearableCombo;
  } else {
    combo = new MostRecentCombo(this);
    lineEdit = new UILineEdit(combo, "text");
    combo->setLineEdit(lineEdit);
  }
  combo->setObjectName(QStringLiteral("uicombofilter"));
  lineEdit->setObjectName(QStringLiteral("text"));
  // The field takes drops itself, so drags from other workspaces are caught before it sees them.
  lineEdit->installEventFilter(this);
  combo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  bookmarkButton = new UIBookmarkButton(this, bookmarkToolTip.isEmpty() ? tr("Select folder to view") : bookmarkToolTip);
  layout->addWidget(combo);
  layout->addWidget(bookmarkButton);
  setAcceptDrops(true);
}

// Call it once: a second call would repeat the connections and run each handler twice.
void UIComboFilter::init(Shell::Workspace* ws, bool dots, unsigned long acceptMask, bool hideBookmark) {
  workspace = ws;
  dotsForFolders = dots;
  filesAllowed = (acceptMask & (UILineEdit::AcceptFile | UILineEdit::AcceptFileRevision)) != 0;
  lineEdit->init(dots, false, acceptMask);
  // Virtual, and in the file filter it reads the workspace, so it runs here and not in the
  // constructor, where the base version would be called.
  setFilters();
  if (hideBookmark) bookmarkButton->hide();
  connect(bookmarkButton, &UIBookmarkButton::gotoBookmark, this, &UIComboFilter::handleFavPathMenu);
  connect(lineEdit, &UILineEdit::lineEditClicked, this, &UIComboFilter::handleLineEditClicked);
  connect(lineEdit, &UILineEdit::pathDropped, this, &UIComboFilter::handlePathDropped);
  connect(combo, &QComboBox::textActivated, this, &UIComboFilter::handleFilterUpdated);
}

void UIComboFilter::connectLinedit() { combo->connectLinedit(); }

QString UIComboFilter::currentText() const { return combo->currentText(); }

void UIComboFilter::setFilters() {
  combo->clear();
  combo->clearFocus();
}

bool UIComboFilter::matchDefaults(const QString&) { return false; }

void UIComboFilter::handleFilterUpdated(const QString& text) {
  bookmarkButton->setDown(false);
  if (!quiet) emit filterChanged(text.trimmed());
}

void UIComboFilter::handlePathDropped(const QString& path) {
  combo->setEditText(path);
  combo->handleReturnPressed();
}

void UIComboFilter::handleFavPathMenu(BookmarkDef* bookmark) {
  if (!bookmark) return;
  QString path = bookmark->bookmark;
  if (bookmark->type == BookmarkDef::DEPOT_DIRECTORY || bookmark->type == BookmarkDef::LOCAL_DIRECTORY) {
    // The slash goes on before the wildcard, so the wildcard stands for what lies in the folder.
    // Bookmarks of other types pass unchanged.
    path = CoreStringUtil::EnsureTrailingSlash(path);
    if (dotsForFolders) path += Core::Wildcard::Recurse();
  }
  handlePathDropped(path);
}

void UIComboFilter::handleLineEditClicked() {
  // The base class has no default texts; in the file filter a click on a fixed scope empties the
  // field for typing.
  if (matchDefaults(currentText())) combo->setEditText(QString());
}

void UIComboFilter::setPath(const Ptr<Obj::FileSpec>& spec, bool beQuiet) {
  if (!spec) return;
  QString path;
  if (spec->objectType() == Obj::DIRECTORY) {
    auto* folder = static_cast<Obj::Directory*>(spec.get());
    path = CoreStringUtil::EnsureTrailingSlash(folder->filePath(dotsForFolders ? Core::Wildcard::Recurse() : QString()));
    lineEdit->objectType = Obj::DIRECTORY;
  } else if (spec->objectType() == Obj::FILE) {
    path = spec->path();
    lineEdit->objectType = Obj::FILE;
  } else {
    return;
  }
  quiet = beQuiet;
  handlePathDropped(path);
  quiet = false;
}

void UIComboFilter::setPath(const QString& path, bool beQuiet, bool isFile) {
  // An empty path is ignored and does not clear the field; clearFilter does that.
  if (path.isEmpty()) return;
  lineEdit->objectType = isFile ? Obj::FILE : Obj::DIRECTORY;
  // quiet holds only for the length of the call, so it covers just what the combo signals while
  // handlePathDropped runs.
  quiet = beQuiet;
  handlePathDropped(isFile ? path : CoreStringUtil::EnsureTrailingSlash(path));
  quiet = false;
}

void UIComboFilter::updateState(bool emitChange) {
  const bool was = quiet;
  quiet = !emitChange;
  combo->updateState(true);
  // Put back and not simply reset, so a call made during a quiet setPath leaves that one quiet.
  quiet = was;
}

bool UIComboFilter::canClearFilter() const { return !combo->currentText().isEmpty(); }

void UIComboFilter::clearFilter() {
  // Called directly, because setEditText sends no textActivated. Listeners run before the text is
  // emptied, so they have to take the signal's argument and not currentText().
  handleFilterUpdated(QString());
  combo->setEditText(QString());
}

bool UIComboFilter::fromOtherWorkspace(const QMimeData* data) const {
  auto* mime = qobject_cast<const Gui::QXVMime*>(data);
  // Data that is no QXVMime counts as not from another workspace, so plain text still reaches the
  // field. An object whose source workspace is null counts as foreign once this filter has a
  // workspace.
  return mime && mime->sourceWorkspace.data() != workspace;
}

bool UIComboFilter::acceptsDrag(const QMimeData* data) const {
  auto* mime = qobject_cast<const Gui::QXVMime*>(data);
  if (!mime || fromOtherWorkspace(data) || !mime->isObject()) return false;
  return mime->isDirectory() || (filesAllowed && mime->isFile());
}

void UIComboFilter::dragEnterEvent(QDragEnterEvent* event) {
  if (acceptsDrag(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void UIComboFilter::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptsDrag(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

bool UIComboFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  // The type test has to come before the cast: these three events derive from QDropEvent, others
  // do not.
  if (watched == lineEdit && (t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::Drop) &&
      fromOtherWorkspace(static_cast<QDropEvent*>(event)->mimeData())) {
    event->ignore();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

// ---- the file filter

namespace {

// The filter store's entries of the folder scopes.
const Obj::ObjectType kStoreType = Obj::FILE;
const int kStoreKind = QXVFilters::PathList;

bool IsDepotPath(const QString& text) { return text.startsWith(Core::Path::DepotRootPath()); }

}  // namespace

UIFileComboFilter::UIFileComboFilter(QWidget* parent, bool clearable)
    : UIComboFilter(parent, clearable, tr("Select folder to search in")) {
  setContentsMargins(0, 0, 0, 0);
}

QString UIFileComboFilter::EntireDepot() { return tr("All Depots"); }

QString UIFileComboFilter::EntireWorkspace() { return tr("Entire Workspace"); }

bool UIFileComboFilter::isDepotString() const {
  const QString text = currentText();
  return text == EntireDepot() || IsDepotPath(text);
}

bool UIFileComboFilter::isWorkspaceString() const {
  const QString text = currentText();
  return text == EntireWorkspace() || !IsDepotPath(text);
}

bool UIFileComboFilter::matchDefaults(const QString& text) { return text == EntireDepot() || text == EntireWorkspace(); }

void UIFileComboFilter::setFilters() {
  restoreSettings();
  combo->clearFocus();
}

bool UIFileComboFilter::online() const {
  Op::Context* c = workspace ? workspace->context() : nullptr;
  return c && c->status() == Op::CS_Normal;
}

void UIFileComboFilter::restoreSettings() {
  const bool normal = online();
  combo->clear();
  if (normal) combo->addItem(EntireDepot());
  combo->addItem(EntireWorkspace());
  // Online the fixed scopes take rows 0 and 1 and the recent entries start at 2; otherwise there
  // is one scope and they start at 1. The limit is set before the entries go in, as QComboBox
  // takes no items beyond it.
  const int fixed = combo->count();
  // The recent places stay as many however often this runs.
  combo->setMaxCount(MostRecentCombo::kRecentCount + fixed);
  combo->setFirstRecentIndex(fixed);
  QXVFilters* store = workspace ? workspace->filterPrefs() : nullptr;
  if (store)
    for (const QString& entry : store->getFilterList(kStoreType, kStoreKind))
      if (normal || !IsDepotPath(entry)) combo->addItem(entry);
  QString last = store ? store->getLastFilter(kStoreType, kStoreKind) : QString();
  // With nothing remembered, the widest scope on offer is used. A depot path remembered from an
  // online session gives way to the workspace scope when not online.
  if (last.isEmpty() || (!normal && IsDepotPath(last))) last = normal ? EntireDepot() : EntireWorkspace();
  combo->setEditText(last);
}

void UIFileComboFilter::saveSettings() {
  QXVFilters* store = workspace ? workspace->filterPrefs() : nullptr;
  if (!store) return;
  const bool normal = online();
  // Not online, the depot entries it hid stay remembered.
  QStringList list = normal ? QStringList() : store->getFilterList(kStoreType, kStoreKind);
  for (int i = combo->firstRecentIndex(); i < combo->count(); ++i) {
    const QString entry = combo->itemText(i);
    // Not online, with D and W1 stored and W1 and W2 in the combo, the list becomes D, W1, W2: D
    // is kept and W1 is not doubled. Online the combo's entries replace the stored list.
    if (normal || !list.contains(entry)) list << entry;
  }
  std::sort(list.begin(), list.end());
  store->setFilterList(kStoreType, kStoreKind, list);
  store->setLastFilter(kStoreType, kStoreKind, combo->currentText());
}
