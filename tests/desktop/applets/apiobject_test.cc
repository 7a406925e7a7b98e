// The QXJsApi object: what it answers, what it owns, and what a page's
// calls of QObject's own slots leave of it.

#include "desktop/applets/strongbox.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebSettings>

#include "desktop/applets/qxwebpage.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;
using AppletsTest::SetHtml;

class ApiObjectTest : public AppletsTest::Fixture {};

Op::Configuration Other(const QString& port) {
  Op::Configuration c = ShellTest::Config();
  c.setPort(port);
  return c;
}

TEST_F(ApiObjectTest, TheApiVersionIsOneTwoUnderEveryFlavour) {
  for (int f = StrongBox::CENTRAL_SETTINGS; f <= StrongBox::OTHER_SERVER; ++f) {
    StrongBox box(ws.get(), StrongBox::flavorsOfSandBoxes(f), nullptr);
    EXPECT_EQ(box.getApiVersion(), "1.2") << f;
  }
  QXWebPage page;
  auto* box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  AppletsTest::OfferJsApi(&page, box);
  ASSERT_TRUE(SetHtml(&page, "<html><body>x</body></html>"));
  EXPECT_EQ(Eval(&page, "QXJsApi.getApiVersion()").toString(), "1.2");
}

TEST_F(ApiObjectTest, TheCentralSettingsKeyIsWhatTheHostSet) {
  QXWebPage page;
  auto* box = new StrongBox(ws.get(), StrongBox::CENTRAL_SETTINGS, &page);
  AppletsTest::OfferJsApi(&page, box);
  ASSERT_TRUE(SetHtml(&page, "<html><body>x</body></html>"));
  EXPECT_EQ(Eval(&page, "QXJsApi.centralSettingsKey()").toString(), "");
  box->settingsKey = "k";
  EXPECT_EQ(Eval(&page, "QXJsApi.centralSettingsKey()").toString(), "k");
}

TEST_F(ApiObjectTest, DeveloperExtrasChangeOnlyTheObjectsOwnPage) {
  StrongBox alone(ws.get(), StrongBox::APPLET_PANE, nullptr);
  EXPECT_FALSE(alone.setWebKitDeveloperExtrasEnabled(true));

  QXWebPage page, other;
  auto* box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  EXPECT_EQ(box->parent(), &page);
  EXPECT_TRUE(box->setWebKitDeveloperExtrasEnabled(true));
  EXPECT_TRUE(page.settings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
  EXPECT_FALSE(other.settings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
  EXPECT_FALSE(QWebSettings::globalSettings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
  EXPECT_TRUE(box->setWebKitDeveloperExtrasEnabled(false));
  EXPECT_FALSE(page.settings()->testAttribute(QWebSettings::DeveloperExtrasEnabled));
}

TEST_F(ApiObjectTest, TheErrorDialogSwitchAndRefreshAnswerAsAsked) {
  StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
  EXPECT_TRUE(box.errorDialogEnabled());
  EXPECT_FALSE(box.setQXVErrorDialogEnabled(false));
  EXPECT_FALSE(box.errorDialogEnabled());
  EXPECT_TRUE(box.setQXVErrorDialogEnabled(true));
  EXPECT_TRUE(box.errorDialogEnabled());

  QSignalSpy refreshes(ws->timer(), &Shell::RefreshTimer::refresh);
  EXPECT_TRUE(box.refreshAll());
  EXPECT_EQ(refreshes.count(), 1);
}

TEST_F(ApiObjectTest, TheOwnConfigurationGetsTheWorkspacesContextAndEachOtherOneItsOwn) {
  auto* page = new QXWebPage;
  QPointer<StrongBox> box(new StrongBox(ws.get(), StrongBox::APPLET_PANE, page));
  Op::Context* own = ws->stash()->context();
  EXPECT_EQ(box->getContext(ws->configuration()), own);
  EXPECT_EQ(box->getContext(own->configuration()), own);
  EXPECT_TRUE(page->findChildren<Op::Context*>().isEmpty()) << "nothing made for the own configuration";

  QPointer<Op::Context> b(box->getContext(Other("b:1666")));
  ASSERT_TRUE(b);
  EXPECT_NE(b.data(), own);
  EXPECT_EQ(b->parent(), page);
  EXPECT_EQ(box->getContext(Other("b:1666")), b.data());
  QPointer<Op::Context> c(box->getContext(Other("c:1666")));
  ASSERT_TRUE(c);
  EXPECT_NE(c.data(), b.data());
  EXPECT_EQ(page->findChildren<Op::Context*>().size(), 2);

  delete page;
  EXPECT_TRUE(box.isNull());
  EXPECT_TRUE(b.isNull());
  EXPECT_TRUE(c.isNull());
}

TEST_F(ApiObjectTest, ForeignContextsAreFewTheLeastRecentlyUsedClosedFirst) {
  auto* page = new QXWebPage;
  auto* box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, page);
  QList<QPointer<Op::Context>> made;
  for (int i = 0; i < 4; ++i) made << box->getContext(Other(QStringLiteral("h%1:1666").arg(i)));
  // h0 used again: h1 is now the least recently used.
  EXPECT_EQ(box->getContext(Other("h0:1666")), made.at(0).data());
  made << box->getContext(Other("h4:1666"));
  EXPECT_TRUE(made.at(1).isNull());
  for (int i : {0, 2, 3, 4}) EXPECT_FALSE(made.at(i).isNull()) << i;
  for (int i = 5; i < 300; ++i) box->getContext(Other(QStringLiteral("h%1:1666").arg(i)));
  EXPECT_EQ(page->findChildren<Op::Context*>().size(), 4);
  EXPECT_EQ(box->getContext(ws->configuration()), ws->stash()->context()) << "the own one is never counted";
  delete page;
}

// A kept context that was shut down refuses work for good, and one another
// owner deleted is no more: either is dropped with its entry, and the next
// run on its configuration gets a fresh one.
TEST_F(ApiObjectTest, AContextShutDownOrGoneIsDroppedWithItsEntry) {
  auto* page = new QXWebPage;
  auto* box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, page);
  QPointer<Op::Context> shut(box->getContext(Other("a:1666")));
  ASSERT_TRUE(shut);
  shut->shutdown(1000);
  Op::Context* fresh = box->getContext(Other("a:1666"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->isShutdown());
  EXPECT_TRUE(shut.isNull()) << "the closed one goes";

  delete box->getContext(Other("b:1666"));
  Op::Context* again = box->getContext(Other("b:1666"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->configuration().port(), "b:1666");
  EXPECT_FALSE(again->isShutdown());
  // The gone ones take no room from the few kept.
  for (int i = 0; i < 2; ++i) box->getContext(Other(QStringLiteral("h%1:1666").arg(i)));
  EXPECT_EQ(page->findChildren<Op::Context*>().size(), 4);
  for (Op::Context* c : page->findChildren<Op::Context*>()) EXPECT_FALSE(c->isShutdown());
  EXPECT_EQ(box->getContext(Other("a:1666")), fresh);
  delete page;
}

TEST_F(ApiObjectTest, AContextOfAnObjectWithoutPageGoesWithTheObject) {
  auto box = std::make_unique<StrongBox>(ws.get(), StrongBox::CENTRAL_SETTINGS, nullptr);
  QPointer<Op::Context> b(box->getContext(Other("b:1666")));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->parent(), nullptr);
  box.reset();
  EXPECT_TRUE(b.isNull());
}

TEST_F(ApiObjectTest, APageCannotDeleteTheObjectAndMayEmitAccepted) {
  QXWebPage page;
  QPointer<StrongBox> box(new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page));
  AppletsTest::OfferJsApi(&page, box);
  ASSERT_TRUE(SetHtml(&page, "<html><body>x</body></html>"));
  QSignalSpy accepted(box.data(), &StrongBox::accepted);
  Eval(&page, "QXJsApi.deleteLater(); QXJsApi.destroyed(); QXJsApi.destroyed(null);");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  ASSERT_FALSE(box.isNull());
  EXPECT_EQ(Eval(&page, "typeof QXJsApi.getApiVersion").toString(), "function");
  EXPECT_EQ(accepted.count(), 0);
  Eval(&page, "QXJsApi.accepted();");
  EXPECT_EQ(accepted.count(), 1);
}

}  // namespace
