// A shell workspace for unit tests: its store sits on a fake context, its
// connection check answers from a script and records what it was asked,
// and its error explanations ask nobody. With a settings folder and a
// preferences manager per test.

#ifndef QX_TESTS_DESKTOP_SHELL_TESTUTIL_SHELLWORKSPACE_H
#define QX_TESTS_DESKTOP_SHELL_TESTUTIL_SHELLWORKSPACE_H

#include <QTimer>
#include <deque>
#include <memory>
#include <vector>

#include "desktop/obj/stash.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/refreshtimer.h"
#include "desktop/shell/shellworkspace.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/fakecontext.h"

namespace ShellTest {

inline Op::Configuration Config(const QString& client = QStringLiteral("ws"), const QString& user = QStringLiteral("bob"),
                                const QString& port = QStringLiteral("h:1666")) {
  Op::Configuration c;
  c.setPort(port);
  c.setUser(user);
  c.setClient(client);
  return c;
}

const char kScope[] = "0001Clients";

class TestShellWorkspace : public Shell::Workspace {
 public:
  TestShellWorkspace() : Workspace(Shell::WorkspaceScopeName(QByteArray(kScope)), nullptr) {}
  ~TestShellWorkspace() override { setStash(nullptr); }

  FakeContext* fake() const { return contexts.empty() ? nullptr : contexts.back().get(); }
  Shell::RefreshTimer* timer() const { return findChild<Shell::RefreshTimer*>(); }
  QTimer* refreshTimer() const { return timer()->findChild<QTimer*>(QStringLiteral("refresh")); }
  QTimer* idleTimer() const { return timer()->findChild<QTimer*>(QStringLiteral("idle")); }

  std::deque<Op::CheckConnectionStatus> statuses;
  int checks = 0;
  // The check leaves the server unreachable.
  bool unreachable = false;

 protected:
  Obj::Stash* createStash() override {
    contexts.emplace_back(new FakeContext);
    return new Obj::Stash(scopeName(), contexts.back().get());
  }
  Op::CheckConnectionStatus checkConnection() override {
    ++checks;
    if (unreachable) fake()->scheduler()->setStatus(Op::CS_Unavailable, Op::Message());
    if (statuses.empty()) return Op::CCS_Ok;
    const Op::CheckConnectionStatus s = statuses.front();
    statuses.pop_front();
    return s;
  }
  bool showError(Op::CheckConnectionStatus) override { return false; }

 private:
  std::vector<std::unique_ptr<FakeContext>> contexts;
};

// Minutes, in the test workspace's scope.
inline void SetRate(int minutes) { Prefs::SetValue<int>(Prefs::WS(kScope, Gui::REFRESH_RATE), minutes); }

}  // namespace ShellTest

#endif
