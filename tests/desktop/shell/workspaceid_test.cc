// Workspace ids and their order, the registry of open workspaces, and the
// workspaces it makes for the companion services.

#include "desktop/shell/workspaceid.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <algorithm>
#include <vector>

#include "desktop/shell/workspacemanager.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

namespace {

using ShellTest::Config;
using ShellTest::TestShellWorkspace;
using Shell::WorkspaceId;

TEST(WorkspaceIdTest, TheTextsOfConfigurationsAndReferences) {
  // Config takes client, user and port here, in that order. The text is user@port, with /client
  // added when there is a client. Only when all three are empty is the text empty: a client alone
  // still gives "@/ws". For a reference, the outer spaces of " m1 " are dropped and "my ws"
  // becomes "my_ws".
  const struct {
    WorkspaceId id;
    const char* text;
  } cases[] = {
      {WorkspaceId(Config("ws", "bob", "h:1666")), "bob@h:1666/ws"},
      {WorkspaceId(Config("", "bob", "h:1666")), "bob@h:1666"},
      {WorkspaceId(Config("", "", "")), ""},
      {WorkspaceId(Config("ws", "", "")), "@/ws"},
      {WorkspaceId::FromReferenceParts("bob", "m1"), "bob@m1"},
      {WorkspaceId::FromReferenceParts("bob", "m1", "ws"), "bob@m1/ws"},
      {WorkspaceId::FromReferenceParts("bob", "m1", ""), "bob@m1"},
      {WorkspaceId::FromReferenceParts("bob", " m1 ", "my ws"), "bob@m1/my_ws"},
      {WorkspaceId(Config(QString::fromUtf8("w\xc3\xa9"), "bob", "h:1666")), "bob@h:1666/w\xc3\xa9"},
      {WorkspaceId("bob@x"), "bob@x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id.id(), QByteArray(c.text));
    EXPECT_EQ(static_cast<bool>(c.id), *c.text != 0) << c.text;
  }
  // Ids are compared by text, so a reference and a configuration that spell the same text are the
  // same workspace.
  EXPECT_EQ(WorkspaceId::FromReferenceParts("bob", "h:1666", ""), WorkspaceId(Config("", "bob", "h:1666")));
}

TEST(WorkspaceIdTest, TheOrderIsByteWiseWithAPrefixFirst) {
  // Upper case sorts before lower case, as B is 0x42 and b is 0x62. The entry with 0xc3 comes
  // after the one with a slash (0x2f), which holds only if bytes are compared as unsigned.
  const std::vector<const char*> sorted = {"", "Bob@x", "bob@x", "bob@x/ws", "bob@x\xc3\xa9", "bob@y"};
  // Runs through all pairs, including each entry with itself, so the order is shown to be strict
  // and to agree with equality.
  for (size_t i = 0; i < sorted.size(); ++i)
    for (size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(WorkspaceId(sorted[i]) < WorkspaceId(sorted[j]), i < j) << sorted[i] << " " << sorted[j];
      EXPECT_EQ(WorkspaceId(sorted[i]) == WorkspaceId(sorted[j]), i == j) << sorted[i] << " " << sorted[j];
    }
}

TEST(WorkspaceManagerTest, ARegistryFindsReplacesAndRemovesWithoutDeleting) {
  Shell::WorkspaceManager registry;
  TestShellWorkspace first, second, other;
  registry.insertWorkspace("bob@x/ws", &first);
  // Differs from the first id only in the case of one letter, and is a separate entry.
  registry.insertWorkspace("Bob@x/ws", &other);
  EXPECT_EQ(registry.findWorkspace("bob@x/ws"), &first);
  EXPECT_EQ(registry.findWorkspace("bob@x"), nullptr);
  registry.insertWorkspace("bob@x/ws", &second);
  EXPECT_EQ(registry.findWorkspace("bob@x/ws"), &second);
  // The list comes in id order, not in order of insertion. The replaced workspace is no longer in
  // it, but it has not been deleted.
  EXPECT_EQ(registry.workspaces(), (QList<Shell::Workspace*>{&other, &second}));
  EXPECT_TRUE(registry.removeWorkspace("bob@x/ws"));
  EXPECT_FALSE(registry.removeWorkspace("bob@x/ws"));
  EXPECT_EQ(registry.workspaces(), QList<Shell::Workspace*>{&other});
  // The last entry has to be taken out as well, because the registry deletes what it still holds
  // and these workspaces live on the stack.
  EXPECT_TRUE(registry.removeWorkspace("Bob@x/ws"));
  // first and second are still alive: the fixture's destructors delete them.
  EXPECT_EQ(first.configuration().port(), QString());
}

TEST(WorkspaceManagerTest, WhatIsStillRegisteredGoesWithTheRegistry) {
  // The QPointer turns null when the workspace is deleted, which shows that the registry's
  // destructor did it.
  QPointer<Shell::Workspace> left = new TestShellWorkspace;
  {
    Shell::WorkspaceManager registry;
    registry.insertWorkspace("bob@x", left.data());
  }
  EXPECT_TRUE(left.isNull());
}

// Makes test workspaces whose checks answer one status.
class TestManager : public Shell::WorkspaceManager {
 public:
  Op::CheckConnectionStatus answer = Op::CCS_Ok;
  QPointer<Shell::Workspace> made;

 protected:
  // Remembers the new workspace in a QPointer, so a test can tell whether the manager deleted it
  // even when it gets null back.
  Shell::Workspace* newWorkspace(const Op::Configuration&) override {
    auto* ws = new TestShellWorkspace;
    ws->statuses = {answer};
    made = ws;
    return ws;
  }
};

// Any status but CCS_NoSuchClient still gives a workspace, and its lastCheckStatus() tells the
// caller what went wrong. For an unknown client the workspace already made is deleted before null
// is returned.
TEST(WorkspaceManagerTest, AnInvisibleWorkspaceIsNullOnlyForAnUnknownClient) {
  const struct {
    Op::CheckConnectionStatus status;
    bool returned;
  } cases[] = {{Op::CCS_Ok, true},
               {Op::CCS_NoSuchClient, false},
               {Op::CCS_NeedPassword, true},
               {Op::CCS_ClientLockedHost, true},
               {Op::CCS_GeneralError, true}};
  for (const auto& c : cases) {
    TestManager manager;
    manager.answer = c.status;
    Shell::Workspace* ws = manager.createInvisibleWorkspace(Config());
    EXPECT_EQ(ws != nullptr, c.returned) << c.status;
    EXPECT_EQ(manager.made.isNull(), !c.returned) << c.status;
    EXPECT_TRUE(manager.workspaces().isEmpty()) << "not registered";
    if (ws) {
      EXPECT_EQ(ws->lastCheckStatus(), c.status);
    }
    // The workspace is not registered, so the caller owns it and has to delete it. For the null
    // result this does nothing.
    delete ws;
  }
}

}  // namespace
