/*
 * Carries the life cycle shared by the detail panes and leaves the actual work to hooks. New
 * objects, hiding, un-hiding and a show with mUpdateOnShow set end in handleObjectUpdate, and a
 * new filter ends in handleFilterUpdate; both read the state kept here. init must come first,
 * because it stores the workspace before createUI runs. The applet and change link helpers treat a
 * missing workspace as having nothing to offer.
 */
#include "desktop/gui/panes/revpane.h"

#include <QLabel>
#include <QTabWidget>

#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"

#include "desktop/gui/panes/centralsettingsfile.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/obj/changelist.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/shellworkspace.h"

namespace Gui {

const char* const SHOW_ITEM_COUNTS = "ApplicationSettings.xml:ShowItemCounts";

bool ShowItemCounts() { return Prefs::Value<bool>(Prefs::FQ(SHOW_ITEM_COUNTS), false); }

}  // namespace Gui

// mTabWidget keeps the parent given here and is null when that is not a QTabWidget. The tab widget
// reparents its pages, so parentWidget() cannot replace this pointer later.
RevPane::RevPane(QWidget* parent) : QWidget(parent), mTabWidget(qobject_cast<QTabWidget*>(parent)) {}

RevPane::~RevPane() = default;

QString RevPane::TabObjectName(TabType tab) {
  switch (tab) {
    case FileDetailsTab: return QStringLiteral("fileDetails");
    case RevDetailsTab: return QStringLiteral("revisionDetails");
    case CheckedOutByTab: return QStringLiteral("checkedOutByDetails");
    case FilePreviewTab: return QStringLiteral("previewDetails");
    case RevIntegTab: return QStringLiteral("integDetails");
    case RevLabelsTab: return QStringLiteral("labelDetails");
    case FolderFilesTab: return QStringLiteral("folderFileDetails");
    case DiffLegendTab: return QStringLiteral("folderDiffLegendDetails");
    case FormDetailsTab: return QStringLiteral("formDetails");
    case JobsRevTab: return QStringLiteral("jobDetails");
    case SubmittedDetailsTab: return QStringLiteral("submittedDetails");
    case FolderDetailsTab: return QStringLiteral("folderDetails");
  }
  // Reached by a value that is no single enumerator, for example 3, which is FileDetailsTab and
  // RevDetailsTab together.
  return QString();
}

// Five panes share the title "Details", so a title does not identify a pane; TabObjectName gives a
// different name for each bit.
QString RevPane::TabTitle(TabType tab) {
  switch (tab) {
    case FileDetailsTab:
    case RevDetailsTab:
    case FormDetailsTab:
    case SubmittedDetailsTab:
    case FolderDetailsTab: return tr("Details");
    case CheckedOutByTab: return tr("Checked Out By");
    case FilePreviewTab: return tr("Preview");
    case RevIntegTab: return tr("Integrations");
    case RevLabelsTab: return Obj::FormList::Name(Obj::LABEL, true);
    case FolderFilesTab: return tr("Files");
    case DiffLegendTab: return tr("Legend");
    case JobsRevTab: return Obj::FormList::Name(Obj::JOB, true);
  }
  return QString();
}

void RevPane::init(Shell::Workspace* workspace, Obj::ObjectType type) {
  mWorkspace = workspace;
  mObjectType = type;
  createUI();
}

// Compares pointers, not contents, so an object that changed in place does not reach the hook from
// here. The new object is stored before the hook runs, and null takes the same path.
void RevPane::handleObjectChanged(Obj::Object* object) {
  if (object == mObject.get()) return;
  mObject.reset(object);
  handleObjectUpdate();
}

void RevPane::handleFilterChanged(const QString& filter) {
  if (filter == mFilter) return;
  mFilter = filter;
  handleFilterUpdate();
}

// Has no check for an unchanged value: the hook runs on hiding too, and an override has to ask
// isShowing before it works.
void RevPane::markAsHidden(bool hidden) {
  mHidden = hidden;
  handleObjectUpdate();
}

void RevPane::resizeEvent(QResizeEvent*) {}

void RevPane::showEvent(QShowEvent*) {
  // A tab widget shows a page only when it becomes current: a pane that
  // skipped its work behind another tab does it now.
  if (mUpdateOnShow) handleObjectUpdate();
}

QString RevPane::appletEntryPoint(const QString& name) {
  CentralSettingsFile* settings = mWorkspace ? mWorkspace->centralSettingsFile() : nullptr;
  if (!settings) return QString();
  if (!settings->isLoaded()) {
    // The unique connection keeps repeated calls before the load from queuing several showControls
    // runs. The slot is virtual, so the subclass's version is the one called.
    connect(settings, &CentralSettingsFile::loaded, this, &RevPane::showControls, Qt::UniqueConnection);
    return QString();
  }
  if (!Gui::PaneAppletFactory::Installed()) return QString();
  const QStringList entryPoints = settings->entryPointsAsStrings(name);
  return entryPoints.isEmpty() ? QString() : entryPoints.first();
}

// Escaping also covers double quotes, so the text cannot end the href attribute early. The number
// 12 becomes <a href="12">12</a>.
QString RevPane::ChangeLink(const QString& number) {
  const QString n = number.toHtmlEscaped();
  return QStringLiteral("<a href=\"") + n + QStringLiteral("\">") + n + QStringLiteral("</a>");
}

void RevPane::MakeLinkLabel(QLabel* label) {
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                 Qt::LinksAccessibleByKeyboard);
}

void RevPane::openChange(const QString& number) {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  Ptr<Obj::Form> form = stash ? stash->formForID(Obj::CHANGE, number) : Ptr<Obj::Form>();
  // The cast gives null both for a missing form and for one that is not a Changelist.
  Ptr<Obj::Object> change(qobject_cast<Obj::Changelist*>(form.get()));
  Gui::CommandHandler::Handle(Gui::Command(CMD_OPEN_SPEC, change, 0), mWorkspace, QVariant());
}
