/*
 * Moves a page between its home parent and a window of its own by changing the page's parent.
 * floatWidget() creates the window, whose constructor adopts the page; the dock button leads
 * through dockTab() back to dockWidget(), which returns the page before the window is deleted. The
 * floatWindow pointer is what isFloating() reads, so both directions keep it in step. init() has
 * to run first, since it sets the page, the workspace, the layout and the header that the rest
 * uses.
 */
#include "desktop/gui/uitabfloater.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/core/util/platform.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/qxtitleframe.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/formlist.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/windowmanager.h"

namespace {

QString FloaterText(const char* text) { return QCoreApplication::translate("UITabFloater", text); }

}  // namespace

// The parent is remembered as the place to dock to, so it has to outlive a floating page.
UITabFloater::UITabFloater(QWidget* parent) : QWidget(parent), Responder(this), homeParent(parent) {}

UITabFloater::~UITabFloater() = default;

// The short form differs for three pages: "Files", "Pending" and "Submitted" replace longer names.
QString UITabFloater::GetPageLabel(const ShowPage& page, bool shortLabel) {
  switch (page.type()) {
    case ShowPage::DepotsPage: return FloaterText("Depot");
    case ShowPage::FolderDetailsPage: return shortLabel ? FloaterText("Files") : FloaterText("Files in Folder");
    case ShowPage::RevisionsPage: return FloaterText("History");
    case ShowPage::FindFilesPage: return FloaterText("Find File");
    case ShowPage::BranchesPage: return Obj::FormList::Name(Obj::BRANCH, true);
    case ShowPage::WorkspacesPage: return Obj::FormList::Name(Obj::CLIENT, true);
    case ShowPage::GroupsPage: return Obj::FormList::Name(Obj::GROUP, true);
    case ShowPage::JobsPage: return Obj::FormList::Name(Obj::JOB, true);
    case ShowPage::LabelsPage: return Obj::FormList::Name(Obj::LABEL, true);
    case ShowPage::PendingChangesPage:
      return shortLabel ? FloaterText("Pending") : Obj::FormList::Name(Obj::PENDING_CHANGE, true);
    case ShowPage::SubmittedChangesPage:
      return shortLabel ? FloaterText("Submitted") : Obj::FormList::Name(Obj::CHANGE, true);
    case ShowPage::UsersPage: return Obj::FormList::Name(Obj::USER, true);
    case ShowPage::LogPage: return FloaterText("Log");
    case ShowPage::DashboardPage: return FloaterText("Dashboard");
    case ShowPage::AppletPage: return FloaterText("Vostrell Applet");
    case ShowPage::StreamsPage: return Obj::FormList::Name(Obj::STREAM, true);
    default: return QString();
  }
}

// Not the inverse of GetPageLabel: "Depot", for example, gives -1. The table holds fixed English
// words, so "History" is found in any interface language, while the log and dashboard pages are
// matched by their translated labels.
int UITabFloater::GetPageFromLabel(const QString& label) {
  struct Named {
    const char* label;
    int page;
  };
  static const Named kLabels[] = {
      {"history", ShowPage::RevisionsPage},      {"pending", ShowPage::PendingChangesPage},
      {"labels", ShowPage::LabelsPage},          {"submitted", ShowPage::SubmittedChangesPage},
      {"branches", ShowPage::BranchesPage},      {"workspaces", ShowPage::WorkspacesPage},
      {"jobs", ShowPage::JobsPage},              {"files", ShowPage::FolderDetailsPage},
      {"streams", ShowPage::StreamsPage}};
  for (const Named& n : kLabels)
    if (label.compare(QLatin1String(n.label), Qt::CaseInsensitive) == 0) return n.page;
  for (ShowPage::PageType p : {ShowPage::LogPage, ShowPage::DashboardPage})
    if (label.compare(GetPageLabel(p, true), Qt::CaseInsensitive) == 0) return p;
  return -1;
}

QString UITabFloater::label(bool shortLabel) const { return GetPageLabel(page, shortLabel); }

QPixmap UITabFloater::pixmap() const { return pageIcon.pixmap(QSize(18, 18), QIcon::Normal, QIcon::On); }

void UITabFloater::hideHeader() {
  if (header) header->hide();
}

bool UITabFloater::init(const ShowPage& p, Shell::Workspace* workspace, bool tearOff) {
  // Set before createHeader(), which reads the page through label().
  page = p;
  space = workspace;
  tearOffFlag = tearOff;
  mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  setObjectName(page.toString());
  createHeader();
  return true;
}

void UITabFloater::createHeader() {
  header = new QXTitleFrame(this);
  header->setObjectName(QStringLiteral("UITabFloater Header"));
  mainLayout->addWidget(header);
  headerIcon = new QLabel(header);
  headerIcon->setObjectName(QStringLiteral("floatIcon"));
  // The header copies the icon as it is now, so the icon must be set before init() to appear here.
  headerIcon->setPixmap(pixmap());
  header->titleLayout->addWidget(headerIcon);
  headerText = new QLabel(label(false), header);
  headerText->setObjectName(QStringLiteral("floatText"));
  header->titleLayout->addWidget(headerText, 1);
  // Starts hidden; configHeaderDisplay() is the hook through which a subclass can react to
  // floating and docking.
  hideHeader();
}

bool UITabFloater::openFirst(const QVector<Ptr<Obj::Object>>& objects) {
  // An empty list still calls open(), with a null pointer, so implementations must accept one.
  return open(objects.isEmpty() ? Ptr<Obj::Object>() : objects.first());
}

void UITabFloater::floatWidget() {
  if (isFloating()) return;
  // The signal overload, told apart from this slot by its argument. It goes out while the page
  // still sits in its home parent.
  emit floatWidget(page);
  auto* window = new UIFloatWindow(nullptr, this, space);
  window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  // Once a close is accepted the window is deleted, together with the page it holds as a child.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setObjectName(objectName());
  window->setSizeGripEnabled(true);
  // Set before the window is shown, so isFloating() already holds for code that runs during the
  // showing.
  floatWindow = window;
  if (space && space->windowManager()) {
    space->windowManager()->registerAndShowWindow(window, window);
  } else {
    window->show();
  }
  // Applies what the manager restored once the window system has it.
  window->resize(window->size());
  window->move(window->pos());
  // A history page in a workspace captioned "main" gives "History (main)"; without a workspace the
  // brackets stay empty.
  window->setWindowTitle(FloaterText("%1 (%2)").arg(label(false), space ? space->caption() : QString()));
  window->setWindowIcon(pageIcon);
  configHeaderDisplay(true);
}

void UITabFloater::dockWidget() {
  if (!isFloating()) return;
  setParent(homeParent);
  // Both signals go out after the page is home but before floatWindow is cleared, so listeners can
  // still reach the window through floatingWindow().
  emit dockWidget(this);
  emit dockWidget(page);
  floatWindow = nullptr;
  if (mainLayout) mainLayout->setContentsMargins(0, 0, 0, 0);
  configHeaderDisplay(false);
  // Changing the parent hid the page, so it has to be shown again.
  show();
}

void UITabFloater::closeParent() {
  if (floatWindow) floatWindow->close();
}

UIFloatWindow::UIFloatWindow(QWidget* parent, QWidget* page, Shell::Workspace* workspace)
    : QDialog(parent), Responder(this), floated(page), space(workspace) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  dock = new QToolButton(this);
  dock->setObjectName(QStringLiteral("dockButton"));
  const QIcon icon(DockIconPath());
  dock->setIcon(icon);
  const QList<QSize> sizes = icon.availableSizes();
  // Uses a size the picture really has, so the icon is not scaled; a picture that failed to load
  // has none.
  if (!sizes.isEmpty()) dock->setIconSize(sizes.first());
  dock->setAutoRaise(true);
  dock->setToolTip(QCoreApplication::translate("UIFloatWindow", "Dock window"));
  connect(dock, &QToolButton::clicked, this, &UIFloatWindow::dockWindow);
  if (page) {
    // From here the window owns the page. The change of parent also hides it, hence the show() at
    // the end.
    page->setParent(this);
    layout->addWidget(page);
  }
  layout->addWidget(dock, 0, Qt::AlignLeft);
  if (page) page->show();
}

QString UIFloatWindow::DockIconPath() {
  return Platform::ID() == Platform::MacID ? QStringLiteral(":/mac_dock_icon.png")
                                           : QStringLiteral(":/windows_dock_icon.png");
}

// Null once the page is deleted, or when the widget held is not a UITabFloater; the callers test
// for that.
UITabFloater* UIFloatWindow::floatedPage() const { return qobject_cast<UITabFloater*>(floated.data()); }

void UIFloatWindow::dockTab(const QVariant&) {
  UITabFloater* page = floatedPage();
  if (!page) return;
  page->dockWidget();
  // The page has left by now and survives. Deletion is deferred because this may run inside a
  // click of the dock button, a child of this window.
  deleteLater();
}

void UIFloatWindow::dockWindow() { dockTab(QVariant()); }

void UIFloatWindow::closeEvent(QCloseEvent* event) {
  UITabFloater* page = floatedPage();
  if (!page) return;
  // The page decides: if it refuses to close, the window stays open. With no page left the event
  // keeps its default acceptance and the window closes.
  if (page->close())
    event->accept();
  else
    event->ignore();
}

void UIFloatWindow::showFilesAs(const QVariant& data) {
  if (UITabFloater* page = floatedPage()) page->handleCommand(CMD_SHOW_FILES_AS, data);
}

void UIFloatWindow::showStreamsAs(const QVariant& data) {
  if (UITabFloater* page = floatedPage()) page->handleCommand(CMD_SHOW_STREAMS_AS, data);
}

void UIFloatWindow::refreshAll(const QVariant&) {
  // Refreshes the workspace as a whole, not just this page.
  if (floatedPage() && space) space->refreshData();
}

void UIFloatWindow::customizeAction(const StringID& command, QAction* action) {
  UITabFloater* page = floatedPage();
  // Other commands are ignored here, so their actions stay as they are.
  if (page && (command == CMD_SHOW_FILES_AS || command == CMD_SHOW_STREAMS_AS)) page->customizeAction(command, action);
}
