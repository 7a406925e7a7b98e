#include "desktop/shell/showpage.h"

#include <gtest/gtest.h>

namespace {

TEST(ShowPageTest, EveryPageWithAStringFormComesBackFromIt) {
  int named = 0;
  for (int type = ShowPage::DepotsPage; type <= ShowPage::NoPage; ++type) {
    const ShowPage page(static_cast<ShowPage::PageType>(type), type == ShowPage::AppletPage ? QStringLiteral("Kanban") : QString());
    const QString name = page.toString();
    if (name.isEmpty()) continue;
    ++named;
    EXPECT_EQ(ShowPage::createFromString(name), page) << name.toStdString();
  }
  EXPECT_EQ(named, 14);
  EXPECT_EQ(ShowPage(ShowPage::AppletPage, QStringLiteral("Kanban")).toString(), QStringLiteral("AppletWindow::Kanban"));
  EXPECT_EQ(ShowPage(ShowPage::DashboardPage).toString(), QStringLiteral("DashboardWndw"));
}

TEST(ShowPageTest, TextsThatNameNoPage) {
  const ShowPage applet = ShowPage::createFromString(QStringLiteral("AppletWindow::"));
  EXPECT_EQ(applet.type(), ShowPage::AppletPage);
  EXPECT_TRUE(applet.data().isEmpty());
  for (const char* text : {"appletwindow::x", "UserWindow", "AppletWindow", "AppletWindow:x", "", "jobwindow"})
    EXPECT_TRUE(ShowPage::createFromString(QLatin1String(text)).empty()) << text;
  EXPECT_TRUE(ShowPage(ShowPage::UsersPage).toString().isEmpty());
  EXPECT_TRUE(ShowPage(ShowPage::GroupsPage).toString().isEmpty());
  EXPECT_TRUE(ShowPage(ShowPage::DepotsPage).toString().isEmpty());
}

TEST(ShowPageTest, ComparisonsAndAssignment) {
  EXPECT_TRUE(ShowPage(ShowPage::StreamsPage, QStringLiteral("any")) == ShowPage::StreamsPage);
  EXPECT_FALSE(ShowPage(ShowPage::StreamsPage, QStringLiteral("any")) != ShowPage::StreamsPage);
  const ShowPage a(QStringLiteral("a"));
  const ShowPage b(QStringLiteral("b"));
  EXPECT_EQ(a.type(), ShowPage::AppletPage);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(ShowPage(ShowPage::JobsPage, QStringLiteral("z")) < a);
  EXPECT_NE(ShowPage(ShowPage::LogPage, QStringLiteral("x")), ShowPage(ShowPage::LogPage));
  ShowPage page(QStringLiteral("kept"));
  page = ShowPage::LogPage;
  EXPECT_EQ(page, ShowPage(ShowPage::LogPage));
  EXPECT_TRUE(ShowPage().empty());
}

TEST(ShowPageTest, ObjectTypesAndTheirPages) {
  const struct {
    Obj::ObjectType type;
    ShowPage::PageType page;
  } cases[] = {
      {Obj::DIRECTORY, ShowPage::NoPage},       {Obj::FILE_REVISION, ShowPage::NoPage},
      {Obj::GROUP, ShowPage::NoPage},           {Obj::STREAM, ShowPage::StreamsPage},
      {Obj::FILE, ShowPage::FindFilesPage},     {Obj::BRANCH, ShowPage::BranchesPage},
      {Obj::CLIENT, ShowPage::WorkspacesPage},  {Obj::JOB, ShowPage::JobsPage},
      {Obj::LABEL, ShowPage::LabelsPage},       {Obj::PENDING_CHANGE, ShowPage::PendingChangesPage},
      {Obj::CHANGE, ShowPage::SubmittedChangesPage}, {Obj::USER, ShowPage::UsersPage},
      {Obj::DEPOT, ShowPage::NoPage},           {Obj::UNKNOWN, ShowPage::NoPage},
  };
  for (const auto& c : cases) {
    const ShowPage page = ShowPage::createFromObjectType(c.type);
    EXPECT_EQ(page.type(), c.page) << c.type;
    EXPECT_TRUE(page.data().isEmpty());
  }
}

}  // namespace
