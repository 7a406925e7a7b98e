// The root picker and the client view built with it, against folders of a
// temporary directory; Windows rules with the platform pretended.

#include "desktop/op/clientview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>

#include "desktop/core/util/path.h"
#include "desktop/op/rootpicker.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

// Supplies two existing folders, ws and other, so a case can tell which of two real candidates was
// picked. Each test gets a fresh fixture, and the temporary directory is deleted with it.
class RootPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    ws = tmp.path() + "/ws";
    other = tmp.path() + "/other";
    ASSERT_TRUE(QDir().mkpath(ws));
    ASSERT_TRUE(QDir().mkpath(other));
  }
  QTemporaryDir tmp;
  QString ws, other;
};

// The picker prefers existence over order: the first folder that exists wins, even over an
// absolute root listed earlier. If none exists, the first path that could exist on this platform
// is taken. A relative path is never a candidate, and with no candidate the root is empty. The
// chosen path loses its trailing separator, except for / itself.
TEST_F(RootPickerTest, TheFirstExistingRootElseTheFirstPlausibleOne) {
  struct Case {
    const char* what;
    QString root;
    QStringList alt;
    QString selected;
    bool isAlt, exists;
  } cases[] = {
      {"existing root", ws, {"/Volumes/ws"}, ws, false, true},
      {"Windows root, existing alternative", "C:\\ws", {ws}, ws, true, true},
      {"neither exists", "/nowhere/ws", {"/other/ws"}, "/nowhere/ws", false, false},
      {"an existing alternative wins over a plausible root", "/nowhere/ws", {"/other/ws", other},
       other, true, true},
      {"relative root", "ws", {}, "", false, false},
      {"relative root, plausible alternative", "ws", {"/other/ws"}, "/other/ws", true, false},
      {"trailing separator", "/home/u/ws/", {}, "/home/u/ws", false, false},
      {"trailing separator of an existing root", ws + "/", {}, ws, false, true},
      {"the root folder", "/", {}, "/", false, true},
      {"nothing", "", {}, "", false, false},
  };
  for (const Case& c : cases) {
    const RootPicker p(c.root, c.alt);
    EXPECT_EQ(p.root(), c.selected) << c.what;
    EXPECT_EQ(p.isAltRoot(), c.isAlt) << c.what;
    EXPECT_EQ(p.rootExists(), c.exists) << c.what;
  }
}

TEST_F(RootPickerTest, WindowsRules) {
  // Lives until the end of the test, so the loop and the static checks below both run under the
  // pretended platform.
  QxTest::ScopedPlatformID windows(2);
  // The word null stands for the null root only when there are no alternatives; it then selects a
  // single backslash, which counts as existing. C++ doubles each backslash, so the share below
  // reads \\server\share\ws.
  struct Case {
    const char* what;
    QString root;
    QStringList alt;
    QString selected;
    bool exists;
  } cases[] = {
      {"null root", "null", {}, "\\", true},
      {"null root with an alternative is relative", "null", {"d:\\x"}, "", false},
      {"POSIX paths are skipped", "/home/u/ws", {}, "", false},
      {"network share", "\\\\server\\share\\ws", {}, "\\\\server\\share\\ws", false},
  };
  for (const Case& c : cases) {
    const RootPicker p(c.root, c.alt);
    EXPECT_EQ(p.root(), c.selected) << c.what;
    EXPECT_EQ(p.rootExists(), c.exists) << c.what;
  }
  // A network path is exactly two backslashes followed by another character: two alone are too
  // short, and a third one is refused.
  EXPECT_TRUE(RootPicker::IsWindowsNetworkPath("\\\\srv"));
  EXPECT_FALSE(RootPicker::IsWindowsNetworkPath("\\\\"));
  EXPECT_FALSE(RootPicker::IsWindowsNetworkPath("\\\\\\srv"));
}

TEST_F(RootPickerTest, EachDecisionIsLogged) {
  DebugCapture debug({{"Op.RootUtil", 1}});
  // The choice is made in the constructor, so a temporary is enough to produce the log. The
  // capture has to exist before it.
  RootPicker("/nowhere/ws", {ws});
  QStringList lines = debug.lines();
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith('#'); }),
              lines.end());  // the hourly marker
  // The missing root is only selected tentatively, and the search goes on; the existing
  // alternative then replaces it. The candidates are listed first, in the order they are tried.
  EXPECT_EQ(lines, QStringList({"pickRoot from: ", "\t/nowhere/ws", "\t" + ws,
                                        "  root doesn't exist: /nowhere/ws",
                                        "  root doesn't exist but could, tentatively selected: /nowhere/ws",
                                        "  root exists, selected: " + ws,
                                        "  final selection, cleaned up: " + ws}));
}

TEST_F(RootPickerTest, AClientViewWithoutANameOrRootIsNull) {
  const QStringList lines = {"//depot/... //ws/..."};
  // Default-made, without a name, without a root, and with a root the picker rejects as relative.
  for (const ClientView& v : {ClientView(), ClientView("", ws, {}, lines), ClientView("ws", "", {}, lines),
                              ClientView("ws", "relative", {}, lines)}) {
    EXPECT_TRUE(v.isNull());
    // A null view treats the two directions differently: a local path comes back unchanged, while
    // a client path gives a null string.
    EXPECT_EQ(v.convertLocalToClientPath(ws + "/a.c"), ws + "/a.c");
    EXPECT_TRUE(v.convertClientToLocalPath("//ws/a.c").isNull());
  }
  // The view lines passed in are not kept either.
  EXPECT_TRUE(ClientView("", ws, {}, lines).view().isEmpty());
  EXPECT_TRUE(ClientView("ws", "", {}, lines).view().isEmpty());
}

TEST_F(RootPickerTest, AClientViewConvertsPathsUnderItsRoot) {
  const QStringList lines = {"//depot/... //ws/...", "-//depot/x/... //ws/x/..."};
  const ClientView v("ws", ws, {"/nowhere"}, lines);
  ASSERT_FALSE(v.isNull());
  EXPECT_FALSE(v.rootDirectoryIsAltRoot());
  EXPECT_EQ(v.view(), lines);
  // The root folder is exchanged for // and the client name. A path outside the root, as in the
  // next check, is returned as it came.
  EXPECT_EQ(v.convertLocalToClientPath(ws + "/dir/a.c"), "//ws/dir/a.c");
  EXPECT_EQ(v.convertLocalToClientPath(other + "/a.c"), other + "/a.c");
  EXPECT_EQ(v.convertClientToLocalPath("//ws/dir/a.c"), ws + "/dir/a.c");
  EXPECT_TRUE(v.convertClientToLocalPath("").isNull());
  EXPECT_FALSE(v.rootDirectoryIsWinNullRoot());

  // The main root does not exist, so the picker falls to the alternative and the view remembers
  // that it did.
  EXPECT_TRUE(ClientView("ws", "/nowhere", {ws}, lines).rootDirectoryIsAltRoot());

  // A copy, so v stays loaded for the comparison below. Unloading makes the view behave as null
  // although its name and root are still set.
  ClientView unloaded = v;
  unloaded.setIsUnloaded(true);
  EXPECT_TRUE(unloaded.isNull());
  EXPECT_EQ(unloaded.convertLocalToClientPath(ws + "/a.c"), ws + "/a.c");
  EXPECT_TRUE(unloaded.convertClientToLocalPath("//ws/a.c").isNull());
  // The unloaded flag is not compared; the alternative-root flag is.
  EXPECT_TRUE(unloaded == v);
  // Both sides end up with the same folder, name and lines; only the way the root was found
  // differs.
  EXPECT_FALSE(ClientView("ws", ws, {}, lines) == ClientView("ws", "/nowhere", {ws}, lines));
  EXPECT_FALSE(ClientView("ws", ws, {}, lines) == ClientView("ws", ws, {}, {"//depot/... //ws/..."}));
}

}  // namespace
