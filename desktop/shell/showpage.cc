/*
 * Turns page values into settings text and back, and picks the list page for an object type. One
 * table of type and name pairs serves both directions, so a row edited there changes what is
 * written and what is recognized together. Applet pages stay out of the table and carry their name
 * behind a fixed prefix.
 */
#include "desktop/shell/showpage.h"

namespace {

const char kAppletPrefix[] = "AppletWindow";
const char kAppletSeparator[] = "::";

struct Named {
  ShowPage::PageType type;
  const char* name;
};

// In the order createFromString tries them.
const Named kNames[] = {
    {ShowPage::SubmittedChangesPage, "SubmittedChangelist"},
    {ShowPage::PendingChangesPage, "PendingChangelist"},
    {ShowPage::WorkspacesPage, "ClientWindow"},
    {ShowPage::BranchesPage, "BranchWindow"},
    {ShowPage::LabelsPage, "LabelWindow"},
    {ShowPage::JobsPage, "JobWindow"},
    {ShowPage::FolderDetailsPage, "FolderDetails"},
    {ShowPage::RevisionsPage, "Revisions"},
    {ShowPage::FindFilesPage, "FindFiles"},
    {ShowPage::WhatsNewPage, "WhatsNewWindow"},
    {ShowPage::LogPage, "LogWindow"},
    {ShowPage::DashboardPage, "DashboardWndw"},
    {ShowPage::StreamsPage, "StreamWindow"},
};

}  // namespace

QString ShowPage::toString() const {
  if (pageType == AppletPage)
    return QLatin1String(kAppletPrefix) + QLatin1String(kAppletSeparator) + pageData;
  for (const Named& n : kNames)
    if (n.type == pageType) return QLatin1String(n.name);
  // A users page from createFromObjectType ends here too, and reading the empty text back gives
  // NoPage, so such a page does not survive the round trip.
  return QString();
}

ShowPage ShowPage::createFromString(const QString& text) {
  for (const Named& n : kNames)
    if (text == QLatin1String(n.name)) return ShowPage(n.type);
  const QString prefix = QLatin1String(kAppletPrefix) + QLatin1String(kAppletSeparator);
  // The prefix is 14 characters long, so "AppletWindow::Notes" yields the data "Notes";
  // "AppletWindow::" alone still yields an applet page, with empty data.
  if (text.startsWith(prefix, Qt::CaseSensitive)) return ShowPage(AppletPage, text.mid(prefix.size()));
  return ShowPage();
}

ShowPage ShowPage::createFromObjectType(Obj::ObjectType type) {
  switch (type) {
    case Obj::FILE:
      return ShowPage(FindFilesPage);
    case Obj::BRANCH:
      return ShowPage(BranchesPage);
    case Obj::CLIENT:
      return ShowPage(WorkspacesPage);
    case Obj::JOB:
      return ShowPage(JobsPage);
    case Obj::LABEL:
      return ShowPage(LabelsPage);
    case Obj::PENDING_CHANGE:
      return ShowPage(PendingChangesPage);
    case Obj::CHANGE:
      return ShowPage(SubmittedChangesPage);
    case Obj::USER:
      return ShowPage(UsersPage);
    case Obj::STREAM:
      return ShowPage(StreamsPage);
    default:
      return ShowPage();
  }
}
