// The server command of a reconcile diff of a workspace folder, sent to a
// scripted peer at the server levels on either side of the reconcile
// preview: below it the tagged local diff stands in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/obj/stash.h"
#include "desktop/op/taskwaiter.h"
#include "desktop/windows/diff/difflistener.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

class DiffListenerPeerTest : public PeerContextTest {};

TEST_F(DiffListenerPeerTest, AReconcileDiffSendsTheCommandTheServerLevelKnows) {
  struct Case {
    const char* level;
    const char* command;
    std::vector<std::string> args;
  } cases[] = {
      {"31", "user-diff", {"-f", "-sl", "//depot/b1/..."}},
      {"32", "user-reconcile", {"-n", "-ead", "-f", "//depot/b1/..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ScriptedPeer peer;
    peer.SetProtocol("server2", c.level);
    Connect(peer);
    // The level is known once the link has answered a first command.
    Op::TaskWaiter info(Op::Operation::Create(Op::OP_INFO, QString()), &context);
    ASSERT_TRUE(info.isFinished());
    ASSERT_EQ(context.serverProtocol().serverVersion(), std::stoi(c.level));

    auto* listener = new DiffListener(nullptr, Obj::Diff::LOCAL_SERVER_SAME_PATH, 0, 1, 1);
    listener->appendPath("//depot/b1/...");
    ASSERT_TRUE(listener->run(&context, Obj::Diff::FOLDER, Op::HaveLimit, true));
    Finish();
    peer.Join();
    const auto diffs = peer.Received("user-diff");
    const auto reconciles = peer.Received("user-reconcile");
    const auto& sent = std::string(c.command) == "user-diff" ? diffs : reconciles;
    EXPECT_EQ(diffs.size() + reconciles.size(), 1u) << Str(Commands(peer).join('\n'));
    ASSERT_EQ(sent.size(), 1u) << Str(Commands(peer).join('\n'));
    EXPECT_EQ(sent[0].args, c.args);
    EXPECT_TRUE(sent[0].Has("tag"));
  }
}

}  // namespace
