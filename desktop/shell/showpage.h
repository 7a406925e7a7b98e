// ShowPage names one page (tab) of the desktop client: a page type and, for
// applet pages, the applet's name. Its string form is the page's settings
// window name, so the texts never change. A plain value; any thread.

#ifndef QX_DESKTOP_SHELL_SHOWPAGE_H
#define QX_DESKTOP_SHELL_SHOWPAGE_H

#include <QMetaType>
#include <QString>

#include "desktop/obj/objecttype.h"

class ShowPage {
 public:
  // The numbers are stored with the pages; 1 names no page.
  enum PageType {
    DepotsPage = 0,
    FolderDetailsPage = 2,
    RevisionsPage = 3,
    FindFilesPage = 4,
    BranchesPage = 5,
    WorkspacesPage = 6,
    GroupsPage = 7,
    JobsPage = 8,
    LabelsPage = 9,
    PendingChangesPage = 10,
    SubmittedChangesPage = 11,
    UsersPage = 12,
    LogPage = 13,
    DashboardPage = 14,
    AppletPage = 15,
    WhatsNewPage = 16,
    StreamsPage = 17,
    NoPage = 18
  };

  ShowPage() = default;
  ShowPage(PageType type) : pageType(type) {}
  ShowPage(PageType type, const QString& data) : pageType(type), pageData(data) {}
  // An applet page of that name.
  explicit ShowPage(const QString& appletName) : pageType(AppletPage), pageData(appletName) {}

  PageType type() const { return pageType; }
  QString data() const { return pageData; }
  bool empty() const { return pageType == NoPage; }

  void setType(PageType type, const QString& data) {
    pageType = type;
    pageData = data;
  }
  ShowPage& operator=(PageType type) {
    pageType = type;
    pageData.clear();
    return *this;
  }

  // Against a page type only the types count.
  bool operator==(PageType type) const { return pageType == type; }
  bool operator!=(PageType type) const { return pageType != type; }
  bool operator<(PageType type) const { return pageType < type; }

  bool operator==(const ShowPage& other) const { return pageType == other.pageType && pageData == other.pageData; }
  bool operator!=(const ShowPage& other) const { return !(*this == other); }
  bool operator<(const ShowPage& other) const {
    return pageType != other.pageType ? pageType < other.pageType : pageData < other.pageData;
  }

  // Empty for the pages without a settings name (depots, groups, users).
  QString toString() const;
  // NoPage for a text that is no page's string form.
  static ShowPage createFromString(const QString& text);
  // The list page of an object type; NoPage for the others.
  static ShowPage createFromObjectType(Obj::ObjectType type);

 private:
  PageType pageType = NoPage;
  QString pageData;
};

Q_DECLARE_METATYPE(ShowPage)

#endif
