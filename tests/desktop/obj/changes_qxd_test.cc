// Changes and pending changes against the built qxd: a pending change with
// files and a fixed job, a submitted change's revisions, a shelf, the
// pending changes of a workspace, and another user's default change.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <memory>

#include "desktop/obj/change.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/pendingchangefilterlist.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_stashqxd.h"
#include "tests/e2e/e2etest.h"

namespace {

class ChangesAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    Workspace("alice", "ws1");
    Workspace("bob", "ws2");
    WriteFile("ws1/a.c", "a\n");
    WriteFile("ws1/b.c", "b\n");
    WriteFile("ws1/c.c", "c\n");
    Ok(In("alice", "ws1"), {"add", "a.c", "b.c", "c.c"});
    submitted = Number(Ok(In("alice", "ws1"), {"submit", "-d", "three files"}));
    QxOptions job = In("alice", "ws1");
    job.input = "Job: job000001\nStatus: open\nUser: alice\nDescription:\n\tbroken\n";
    Ok(job, {"job", "-i"});
    pending = NewChange("two files");
    Ok(In("alice", "ws1"), {"edit", "-c", pending, "a.c", "b.c"});
    Ok(In("alice", "ws1"), {"fix", "-c", pending, "job000001"});
    shelf = NewChange("shelved");
    WriteFile("ws1/d.c", "d\n");
    Ok(In("alice", "ws1"), {"add", "-c", shelf, "d.c"});
    Ok(In("alice", "ws1"), {"edit", "-c", shelf, "c.c"});
    Ok(In("alice", "ws1"), {"shelve", "-c", shelf});
    Ok(In("bob", "ws2"), {"sync"});
    Ok(In("bob", "ws2"), {"edit", "a.c"});

    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  static QxOptions In(const std::string& user, const std::string& client) {
    QxOptions o;
    o.user = user;
    o.client = client;
    o.dir = client;
    return o;
  }
  void Workspace(const std::string& user, const std::string& client) {
    QxOptions o = In(user, client);
    o.input = "Client: " + client + "\nOwner: " + user + "\nRoot: " + Path(client) + "\nView:\n\t//depot/... //" +
              client + "/...\n";
    Ok(o, {"client", "-i"});
  }
  std::string Ok(const QxOptions& o, const std::vector<std::string>& command) {
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
    return r.out;
  }
  // The first number in the text.
  static std::string Number(const std::string& text) {
    const size_t at = text.find_first_of("0123456789");
    if (at == std::string::npos) return std::string();
    return text.substr(at, text.find_first_not_of("0123456789", at) - at);
  }
  std::string NewChange(const std::string& description) {
    QxOptions o = In("alice", "ws1");
    o.input = "Change: new\nClient: ws1\nUser: alice\nDescription:\n\t" + description + "\n";
    return Number(Ok(o, {"change", "-i"}));
  }
  template <class T>
  Ptr<T> Form(Obj::ObjectType type, const std::string& name) {
    return Ptr<T>(qobject_cast<T*>(stash->formForID(type, QString::fromStdString(name)).get()));
  }
  void Refresh(const Ptr<Obj::Object>& o) {
    o->validate(stash.get(), 0, true);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return o->isValid(); }, 20000));
  }

  std::string submitted, pending, shelf;
};

TEST_F(ChangesAgainstQxdTest, APendingChangeHoldsItsFilesAndJobs) {
  Ptr<Obj::PendingChange> change = Form<Obj::PendingChange>(Obj::PENDING_CHANGE, pending);
  ASSERT_TRUE(change);
  Refresh(change);
  EXPECT_TRUE(change->exists());
  EXPECT_EQ(change->value("Files").toStringList(), (QStringList{"//depot/a.c", "//depot/b.c"}));
  EXPECT_EQ(change->value("Jobs").toStringList(), QStringList{"job000001"});
  EXPECT_EQ(change->description().trimmed(), "two files");
}

TEST_F(ChangesAgainstQxdTest, ASubmittedChangeGivesItsRevisions) {
  Ptr<Obj::Change> change = Form<Obj::Change>(Obj::CHANGE, submitted);
  ASSERT_TRUE(change);
  Refresh(change);
  const QHash<QString, Ptr<Obj::FileRevision>> revisions = change->revisionList(stash.get());
  ASSERT_EQ(revisions.size(), 3);
  QStringList paths;
  for (const Ptr<Obj::FileRevision>& r : revisions) {
    paths << r->path();
    EXPECT_EQ(r->change(), QString::fromStdString(submitted).toULong());
    EXPECT_EQ(r->user(), "alice");
    EXPECT_EQ(QString::number(r->date()), change->date());
    EXPECT_GT(r->date(), 0u);
  }
  paths.sort();
  EXPECT_EQ(paths, (QStringList{"//depot/a.c#1", "//depot/b.c#1", "//depot/c.c#1"}));
  EXPECT_EQ(change->commonDirectory()->path(), "//depot");
}

TEST_F(ChangesAgainstQxdTest, AShelfListsItsFiles) {
  Ptr<Obj::PendingChange> change = Form<Obj::PendingChange>(Obj::PENDING_CHANGE, shelf);
  ASSERT_TRUE(change);
  Refresh(change);
  QSignalSpy shelved(change.get(), SIGNAL(shelvedFilesDone()));
  change->fstatPendingChange(stash.get(), Obj::PendingChange::FstatShelvedFiles);
  ASSERT_TRUE(shelved.wait(20000));
  EXPECT_TRUE(change->hasShelvedFiles());
  EXPECT_EQ(change->shelvedFilesList(), (QStringList{"//depot/c.c", "//depot/d.c"}));
  // With the shelf known, a refresh reads it from the description.
  change->dirty(stash.get());
  ASSERT_TRUE(shelved.wait(20000));
  EXPECT_TRUE(sent.contains("describe -S " + QString::fromStdString(shelf)));
  EXPECT_EQ(change->shelvedFilesList(), (QStringList{"//depot/c.c", "//depot/d.c"}));
  EXPECT_EQ(change->shelveFileHash().size(), 2);
}

TEST_F(ChangesAgainstQxdTest, TheWorkspacesPendingChanges) {
  Ptr<Obj::FormList> l = stash->filterFormListForType(Obj::PENDING_CHANGE);
  auto* list = qobject_cast<Obj::PendingChangeFilterFormList*>(l.get());
  ASSERT_TRUE(list);
  list->filter()->setValue("User", "alice");
  list->filter()->setClient("ws1");
  Refresh(l);
  QStringList names;
  for (const Ptr<Obj::PendingChange>& p : list->currentPendingChangeList()) names << p->name();
  const QString first = QString::fromStdString(pending), second = QString::fromStdString(shelf);
  EXPECT_EQ(names, (QStringList{"default", second, first}));
}

TEST_F(ChangesAgainstQxdTest, AnotherUsersDefaultChange) {
  Ptr<Obj::FormList> l = stash->filterFormListForType(Obj::PENDING_CHANGE);
  auto* list = qobject_cast<Obj::PendingChangeFilterFormList*>(l.get());
  ASSERT_TRUE(list);
  list->filter()->setValue("User", "bob");
  Refresh(l);
  Ptr<Obj::PendingChange> other = list->pendingChangeForID("default - bob@ws2");
  ASSERT_TRUE(other);
  QStringList names;
  for (const Ptr<Obj::PendingChange>& p : list->currentPendingChangeList()) names << p->name();
  EXPECT_EQ(names, QStringList{"default - bob@ws2"});
  Refresh(other);
  EXPECT_TRUE(sent.contains("opened -C ws2 -c default -u bob"));
  EXPECT_EQ(other->fileList(), QStringList{"//depot/a.c"});
}

}  // namespace
