// What the QXJsApi object tells a page of its connection and server, and
// which addresses it hands to the desktop.

#include <gtest/gtest.h>

#include <QDesktopServices>

#include "desktop/applets/strongbox.h"
#include "desktop/op/serverprotocol.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

// Nothing connects here: protocol sets what the engine would have learned of the server, and info
// plays back a scripted result. Some facts come from one, some from the other.
class ServerFactsTest : public AppletsTest::Fixture {
 protected:
  void protocol(bool unicode, bool caseSensitive, int version = 31, int security = 2) {
    Op::ServerProtocol p;
    p.setIsUnicode(unicode);
    p.setIsCaseSensitive(caseSensitive);
    p.setServerVersion(version);
    p.setSecurityLevel(security);
    context()->setServerProtocol(p);
  }
  // An info result with the fields.
  void info(const Op::TagDict& fields) {
    // One result with these fields and no errors. The box that runs it is gone afterwards, so
    // other boxes see the fields only through the workspace.
    context()->script("info", FakeContext::Answer{{fields}, {}});
    StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
    box.internalrc("info", QVariant());
  }
};

TEST_F(ServerFactsTest, TheConnectionAndTheServerAsTheEngineKnowsThem) {
  StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
  // Read before any protocol is set: the numbers are 0 and the flags false.
  EXPECT_EQ(box.getServerVersion(), "0");
  EXPECT_EQ(box.getServerSecurityLevel(), "0");
  EXPECT_EQ(box.isServerUnicode(), "false");
  EXPECT_EQ(box.getPort(), AppletsTest::kOwnPort);
  EXPECT_EQ(box.getUser(), "bob");
  EXPECT_EQ(box.getClient(), "ws");

  // The charset is set once, and what the page is told still changes with the protocol: empty at
  // first, utf8 once the server counts as Unicode.
  ws->setCharset("utf8");
  protocol(false, true);
  EXPECT_EQ(box.getCharset(), "") << "not a Unicode server";
  protocol(true, true, 32, 3);
  EXPECT_EQ(box.getCharset(), "utf8");
  EXPECT_EQ(box.getServerVersion(), "32");
  EXPECT_EQ(box.getServerSecurityLevel(), "3");
  EXPECT_EQ(box.isServerUnicode(), "true");
  EXPECT_EQ(box.isServerCaseSensitive(), "true") << "no info, no nocase";
  protocol(true, false);
  EXPECT_EQ(box.isServerCaseSensitive(), "false") << "no info, nocase";

  EXPECT_EQ(box.getServerRootDirectory(), "");
  protocol(true, true);
  // The protocol just set says case sensitive and info says insensitive; info wins. The root comes
  // from info alone and was empty before it.
  info({{"caseHandling", "insensitive"}, {"serverRoot", "/srv/qx"}});
  EXPECT_EQ(box.isServerCaseSensitive(), "false");
  EXPECT_EQ(box.getServerRootDirectory(), "/srv/qx");

  EXPECT_EQ(box.getSubmitChange(), "");
  box.setSubmitChange("12");
  EXPECT_EQ(box.getSubmitChange(), "12");
}

TEST_F(ServerFactsTest, AWorkspaceWithoutConnectionGivesDefaults) {
  // With a null workspace the getters answer with defaults, so a page may call them at any time.
  StrongBox alone(nullptr, StrongBox::APPLET_PANE, nullptr);
  EXPECT_EQ(alone.getPort(), "");
  EXPECT_EQ(alone.getCharset(), "");
  EXPECT_EQ(alone.getServerVersion(), "0");
  EXPECT_EQ(alone.isServerUnicode(), "false");
  EXPECT_EQ(alone.isServerCaseSensitive(), "false");
  EXPECT_EQ(alone.getServerRootDirectory(), "");
}

TEST_F(ServerFactsTest, OnlyWebAndMailAddressesReachTheDesktop) {
  AppletsTest::UrlRecorder recorder;
  const QStringList schemes = {"http", "https", "mailto", "file", "qx", "javascript", "ssh"};
  // The recorder takes over all these schemes, so an address that got through would be recorded
  // instead of opening a program on the machine.
  for (const QString& s : schemes) QDesktopServices::setUrlHandler(s, &recorder, "open");
  StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
  // HTTP in capitals counts as http, so the scheme is compared without regard to case.
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"http://h/x", true},          {"https://h/x", true},        {"mailto:u@h", true},
      {"file:///etc/passwd", false}, {"qx:///files/x", false},     {"javascript:alert(1)", false},
      {"ssh://h", false},            {"HTTP://h/y", true},
  };
  for (const auto& c : cases) {
    recorder.opened.clear();
    EXPECT_EQ(box.openUrlInBrowser(c.url), c.opened) << c.url;
    // Checked next to the return value: a refused address must not have been passed on, whatever
    // the call reports.
    EXPECT_EQ(recorder.opened.size(), c.opened ? 1 : 0) << c.url;
  }
  // The handlers are global to the process and point to a local recorder, so they are taken back
  // before it goes.
  for (const QString& s : schemes) QDesktopServices::unsetUrlHandler(s);
}

}  // namespace
