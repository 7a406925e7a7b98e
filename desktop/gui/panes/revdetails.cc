/*
 * Builds the requested detail panes from one table and passes selection, filter and visibility on
 * to them. The table fixes the tab order and ties each tab bit to a class name, by which a pane is
 * found again among the pages, so no separate list of panes is kept. A new object is remembered
 * first and reaches the panes only while the area is not marked hidden; a resize that opens the
 * area replays it. Connection changes switch tabs off and on, moving the user to a details tab
 * first where needed.
 */
#include "desktop/gui/panes/revdetails.h"

#include <QResizeEvent>
#include <QTabBar>

#include "desktop/gui/panes/checkedoutbypane.h"
#include "desktop/gui/panes/difflegendpane.h"
#include "desktop/gui/panes/filedetailspane.h"
#include "desktop/gui/panes/filepreviewpane.h"
#include "desktop/gui/panes/folderdetailspane.h"
#include "desktop/gui/panes/folderfilespane.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/gui/panes/jobsrevpane.h"
#include "desktop/gui/panes/revdetailspane.h"
#include "desktop/gui/panes/revintegpane.h"
#include "desktop/gui/panes/revlabelspane.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/shellworkspace.h"

namespace Gui {
const char* const SHOW_DETAIL_PANES = "%:MainWindow/ShowDetailPanes";
}  // namespace Gui

namespace {

// At or under this height the area counts as collapsed.
const int kCollapsedHeight = 15;

// The class name has to match what the pane's meta object reports, since pane() finds the page by
// that string. With a mismatch pane() would return null, and a repeated init() would add the same
// tab again.
struct PaneKind {
  TabType tab;
  const char* className;
  RevPane* (*make)(QWidget* parent);
};

// Wraps a constructor in a plain function, because C++ gives no pointer to a constructor and the
// table needs one entry of the same type for each pane class.
template <class P>
RevPane* Make(QWidget* parent) {
  return new P(parent);
}

// The tab order.
const PaneKind kPanes[] = {
    {FormDetailsTab, "FormDetailsPane", &Make<FormDetailsPane>},
    {SubmittedDetailsTab, "SubmittedDetailsPane", &Make<SubmittedDetailsPane>},
    {RevDetailsTab, "RevDetailsPane", &Make<RevDetailsPane>},
    {FolderDetailsTab, "FolderDetailsPane", &Make<FolderDetailsPane>},
    {RevIntegTab, "RevIntegPane", &Make<RevIntegPane>},
    {RevLabelsTab, "RevLabelsPane", &Make<RevLabelsPane>},
    {FolderFilesTab, "FolderFilesPane", &Make<FolderFilesPane>},
    {FileDetailsTab, "FileDetailsPane", &Make<FileDetailsPane>},
    {CheckedOutByTab, "CheckedOutByPane", &Make<CheckedOutByPane>},
    {FilePreviewTab, "FilePreviewPane", &Make<FilePreviewPane>},
    {DiffLegendTab, "DiffLegendPane", &Make<DiffLegendPane>},
    {JobsRevTab, "JobsRevPane", &Make<JobsRevPane>},
};

}  // namespace

RevDetails::RevDetails(QWidget* parent) : QTabWidget(parent) { setObjectName(QStringLiteral("RevDetails")); }

RevDetails::~RevDetails() { Prefs::RemoveListener(this); }

bool RevDetails::init(Shell::Workspace* workspace, TabType tabs, Obj::ObjectType type) {
  if (!workspace) return false;
  mWorkspace = workspace;
  // The bits add up over calls, and pane() finds pages that exist already, so a repeated init
  // makes no second page for the same tab.
  mTabs |= tabs;
  for (const PaneKind& kind : kPanes) {
    if (!(mTabs & kind.tab) || pane(kind.tab)) continue;
    initPane(kind.make(this), RevPane::TabTitle(kind.tab), type, RevPane::TabObjectName(kind.tab).toLatin1().constData());
  }
  // With a single page there is nothing to switch between, so the tab bar goes.
  if (count() <= 1) {
    if (Platform::ID() == Platform::MacID) setDocumentMode(true);
    tabBar()->hide();
  }
  if (Obj::Stash* stash = workspace->stash())
    connect(stash, SIGNAL(connectionStatusChanged(Op::ConnectionStatus, const Op::Message&)), this,
            SLOT(connectionStatusChanged(Op::ConnectionStatus)), Qt::UniqueConnection);
  // The old registration goes first, so that a repeated init does not leave this object listening
  // twice.
  Prefs::RemoveListener(this);
  Prefs::AddListener(Prefs::WS(workspace->scopeName(), Gui::SHOW_DETAIL_PANES), this, SLOT(visibilityChanged()));
  // Applies the present value at once instead of waiting for the setting to change.
  visibilityChanged();
  return true;
}

void RevDetails::initPane(RevPane* pane, const QString& title, Obj::ObjectType type, const char* name) {
  // The workspace and type are handed over before the pane becomes a page, since pane code such as
  // RevIntegPane::createUI reads the workspace.
  pane->init(mWorkspace, type);
  pane->setObjectName(QString::fromLatin1(name));
  addTab(pane, title);
  connect(pane, SIGNAL(selectionChanged(TabType, const QModelIndex&)), this,
          SLOT(handleSelectionChange(TabType, const QModelIndex&)));
}

void RevDetails::handleSelectionChange(TabType tab, const QModelIndex& index) { emit selectionChanged(tab, index); }

QWidget* RevDetails::findWidget(const char* className) const {
  for (int i = 0; i < count(); ++i) {
    QWidget* page = widget(i);
    // Compares the exact class name, so a page of a derived class is not found under its base's
    // name.
    if (page && qstrcmp(page->metaObject()->className(), className) == 0) return page;
  }
  return nullptr;
}

RevPane* RevDetails::pane(quint32 tab) const {
  for (const PaneKind& kind : kPanes)
    if (kind.tab == tab) return static_cast<RevPane*>(findWidget(kind.className));
  return nullptr;
}

QList<RevPane*> RevDetails::panes() const {
  QList<RevPane*> out;
  for (int i = 0; i < count(); ++i)
    if (auto* p = qobject_cast<RevPane*>(widget(i))) out << p;
  return out;
}

void RevDetails::objectChanged(Obj::Object* object) {
  // Stored before the hidden test, so that a selection made while collapsed is there for
  // resizeEvent to replay.
  mLastObject.reset(object);
  if (mHidden) return;
  for (RevPane* p : panes()) p->handleObjectChanged(object);
}

void RevDetails::filterChanged(const QString& filter) {
  // The filter is not stored here, so it goes to the panes even while they are hidden; held back,
  // it would be lost to them.
  for (RevPane* p : panes()) p->handleFilterChanged(filter);
}

void RevDetails::clear() {
  for (RevPane* p : panes()) {
    p->handleObjectChanged(nullptr);
    p->handleFilterChanged(QString());
  }
}

void RevDetails::markAsHidden(bool hidden) {
  mHidden = hidden;
  for (RevPane* p : panes()) p->markAsHidden(hidden);
}

void RevDetails::resizeEvent(QResizeEvent* event) {
  const int height = event->size().height();
  // Acts only when the limit is crossed: going from 16 to 15 pixels hides the panes, further
  // resizing below that does nothing, and 16 opens them again.
  if (height <= kCollapsedHeight && !mHidden) {
    markAsHidden(true);
  } else if (height > kCollapsedHeight && mHidden) {
    // The flag has to be cleared first, as objectChanged() returns early while it is set.
    markAsHidden(false);
    objectChanged(mLastObject.get());
  }
  QTabWidget::resizeEvent(event);
}

void RevDetails::visibilityChanged() {
  if (!mWorkspace) return;
  const bool show = Prefs::Value<bool>(Prefs::WS(mWorkspace->scopeName(), Gui::SHOW_DETAIL_PANES), true);
  setVisible(show);
  markAsHidden(!show);
}

void RevDetails::switchTo(QWidget* page) {
  if (page && indexOf(page) >= 0) setCurrentWidget(page);
}

void RevDetails::enableTab(QWidget* page, bool enabled) {
  // A pane that was not made arrives here as null and gives -1, so callers can pass on the result
  // of pane() unchecked. The same holds for switchTo().
  const int i = page ? indexOf(page) : -1;
  if (i >= 0) setTabEnabled(i, enabled);
}

void RevDetails::connectionStatusChanged(Op::ConnectionStatus status) {
  const bool enabled = status == Op::CS_Normal;
  QWidget* current = currentWidget();
  if (isSet(CheckedOutByTab)) {
    RevPane* checkedOut = pane(CheckedOutByTab);
    // The user is moved before the tab is disabled; otherwise Qt itself would pick the next
    // current tab. When the connection is normal again the tab is enabled, but the user is not
    // moved back.
    if (!enabled && current && current == checkedOut) switchTo(pane(FileDetailsTab));
    enableTab(checkedOut, enabled);
  } else if (isSet(RevLabelsTab)) {
    RevPane* labels = pane(RevLabelsTab);
    RevPane* preview = pane(FilePreviewTab);
    if (!enabled && current && (current == labels || current == preview)) switchTo(pane(RevDetailsTab));
    enableTab(labels, enabled);
    enableTab(preview, enabled);
  }
  if (isSet(FolderFilesTab)) {
    RevPane* files = pane(FolderFilesTab);
    // Asks for the current page afresh, because the branch above may have switched it.
    if (!enabled && currentWidget() == files) switchTo(pane(FolderDetailsTab));
    enableTab(files, enabled);
  }
}
