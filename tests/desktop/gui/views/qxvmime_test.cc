// The drag payload of model objects: the kind queries and getters over mixed
// payloads, file specs, the stream queries through the source workspace's
// depot list (and without a workspace), and the announced format.

#include "desktop/gui/views/qxvmime.h"

#include <gtest/gtest.h>

#include <memory>

#include "desktop/obj/change.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/label.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stream.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;

// A store whose depot list has the stream depot "streams" and the local
// depot "depot", inside a workspace that a payload can point at.
struct MimeStore {
  MimeStore() {
    store.stash->setSpecListFetchMode(0);
    FakeContext::Answer depots;
    // The stream queries below tell the two depots apart by these rows: a path under //streams
    // counts towards a stream, one under //depot does not.
    depots.rows << FormStore::Row({{"Depot", "streams"}, {"Type", "stream"}, {"Date", "1"}})
                << FormStore::Row({{"Depot", "depot"}, {"Type", "local"}, {"Date", "1"}});
    // The answer is scripted before validate() asks for the list, so that deliver() has rows to
    // hand over.
    store.context.script("depots", depots);
    Ptr<Obj::DepotFormList> list = store.stash->depotList();
    list->validate(store.stash.get(), -1, true);
    store.context.deliver();
    // The raw pointer is taken before release() empties store.stash. From then on tests must reach
    // the stash through stash(), as store.stash no longer holds it.
    stashOfStore = store.stash.get();
    workspace.reset(new Gui::Workspace(QStringLiteral("views"), nullptr));
    workspace->setStash(store.stash.release());
  }
  Obj::Stash* stash() { return stashOfStore; }

  Obj::Stash* stashOfStore;

  // Declared before workspace, so destroyed after it: the store's context is still there while the
  // workspace goes.
  FormStore store{true, 31, false};
  std::unique_ptr<Gui::Workspace> workspace;
};

TEST(QXVMimeTest, KindQueriesCountAndGettersTakeTheFirstObject) {
  MimeStore s;
  Ptr<Obj::File> file = s.stash()->createFile("//depot/a.c");
  Ptr<Obj::Change> change(new Obj::Change(s.stash(), "12"));
  Gui::QXVMime mixed;
  mixed.objects << Ptr<Obj::Object>(file) << Ptr<Obj::Object>(change);
  // The singular queries count objects of their own kind, not the payload. One file plus one
  // change makes both isFile() and isChange() true, while isObject() is false because there are
  // two objects.
  EXPECT_TRUE(mixed.isFile());
  EXPECT_TRUE(mixed.isChange());
  EXPECT_FALSE(mixed.isObject());
  EXPECT_FALSE(mixed.isHomogenous());
  EXPECT_EQ(mixed.getFile(), file);
  // getChange() looks at the first object, here the file, and so comes back null although
  // isChange() is true. getChanges() gathers from the whole payload.
  EXPECT_FALSE(mixed.getChange());
  EXPECT_EQ(mixed.getChanges(), QVector<Ptr<Obj::Change>>({change}));
  EXPECT_FALSE(mixed.hasLabels());

  Ptr<Obj::File> second = s.stash()->createFile("//depot/b.c");
  Gui::QXVMime files;
  files.objects << Ptr<Obj::Object>(file) << Ptr<Obj::Object>(second);
  EXPECT_TRUE(files.hasFiles());
  EXPECT_FALSE(files.isFile());
  EXPECT_TRUE(files.isHomogenous());
  EXPECT_EQ(files.getFiles(), QVector<Ptr<Obj::File>>({file, second}));

  Gui::QXVMime pending;
  // A pending change is a kind of its own: it makes a single, homogenous object but counts for
  // none of the change queries.
  pending.objects << Ptr<Obj::Object>(Obj::PendingChange::Create(s.stash(), "13"));
  EXPECT_TRUE(pending.isObject());
  EXPECT_TRUE(pending.isHomogenous());
  EXPECT_FALSE(pending.hasChanges());
  EXPECT_FALSE(pending.isChange());
  EXPECT_FALSE(pending.getChange());
  EXPECT_TRUE(pending.getChanges().isEmpty());
}

TEST(QXVMimeTest, FileSpecsAreFilesFoldersAndShelvedFiles) {
  MimeStore s;
  Ptr<Obj::File> file = s.stash()->createFile("//depot/a.c");
  Ptr<Obj::ShelvedFile> shelved(new Obj::ShelvedFile(s.stash(), "//depot/s.c", "14"));
  Gui::QXVMime mime;
  mime.objects << Ptr<Obj::Object>(file) << Ptr<Obj::Object>(shelved)
               << Ptr<Obj::Object>(new Obj::Label(s.stash(), "l1"));
  const QVector<Ptr<Obj::FileSpec>> specs = mime.fileSpecs();
  // The label is dropped and the other two keep their payload order. ASSERT guards the indexing
  // that follows.
  ASSERT_EQ(specs.size(), 2);
  EXPECT_EQ(specs[0].get(), file.get());
  EXPECT_EQ(specs[1].get(), shelved.get());
  EXPECT_TRUE(mime.isShelvedFile());
  EXPECT_TRUE(mime.isLabel());
  // Null for the same reason as getChange() above: the first object is a plain file.
  EXPECT_FALSE(mime.shelvedFile());
  EXPECT_EQ(mime.shelvedFiles(), QVector<Ptr<Obj::ShelvedFile>>({shelved}));
}

TEST(QXVMimeTest, StreamQueriesAskTheSourceWorkspace) {
  MimeStore s;
  Ptr<Obj::Object> top(s.stash()->createDirectory("//streams"));
  Ptr<Obj::Object> streamFolder(s.stash()->createDirectory("//streams/main"));
  Ptr<Obj::Object> stream(new Obj::Stream(s.stash(), "//streams/main"));
  Ptr<Obj::Object> streamFile(s.stash()->createFile("//streams/main/a.c"));
  Ptr<Obj::Object> plainFolder(s.stash()->createDirectory("//depot/main"));
  // The flags follow from separate counts. {stream, streamFolder} holds two streams, so isStream
  // is false, but one folder or file in the stream depot, so isStreamDepot is true. {top,
  // streamFile} turns that round: the depot's root is no stream, which leaves one stream, but both
  // paths lie in the depot.
  const struct {
    QVector<Ptr<Obj::Object>> objects;
    bool isStream, hasStreams, isStreamDepot;
  } cases[] = {
      {{top}, false, false, true},
      {{stream}, true, true, false},
      {{streamFile}, true, true, true},
      {{streamFolder}, true, true, true},
      {{plainFolder}, false, false, false},
      {{stream, streamFolder}, false, true, true},
      {{top, streamFile}, true, true, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    Gui::QXVMime mime;
    mime.objects = c.objects;
    // Without a source workspace even an actual stream object answers false.
    EXPECT_FALSE(mime.isStream());
    EXPECT_FALSE(mime.isStreamDepot());
    mime.sourceWorkspace = s.workspace.get();
    EXPECT_EQ(mime.isStream(), c.isStream);
    EXPECT_EQ(mime.hasStreams(), c.hasStreams);
    EXPECT_EQ(mime.isStreamDepot(), c.isStreamDepot);
  }
  Gui::QXVMime mime;
  mime.objects << stream;
  // Unlike the queries, streams() finds the stream object with no workspace set.
  EXPECT_EQ(mime.streams().size(), 1);
  // A workspace that goes first leaves the queries false.
  auto* other = new Gui::Workspace(QStringLiteral("other"), nullptr);
  // This workspace is given no stash, yet a stream object needs no depot lookup to count as a
  // stream.
  mime.sourceWorkspace = other;
  ASSERT_TRUE(mime.isStream());
  // The payload is not told of the deletion, so the queries must notice by themselves that the
  // workspace is gone.
  delete other;
  EXPECT_FALSE(mime.isStream());
  EXPECT_FALSE(mime.hasStreams());
}

TEST(QXVMimeTest, AnEmptyPayloadAnnouncesItsFormatAndHoldsNothing) {
  Gui::QXVMime mime;
  EXPECT_EQ(mime.formats(), QStringList({"qxvobject/plain"}));
  EXPECT_TRUE(mime.hasFormat("qxvobject/plain"));
  // The format is announced but carries no bytes here.
  EXPECT_TRUE(mime.data("qxvobject/plain").isEmpty());
  EXPECT_FALSE(mime.hasFormat("text/plain"));
  EXPECT_FALSE(mime.isObject());
  EXPECT_FALSE(mime.isHomogenous());
  EXPECT_FALSE(mime.getFile());
  EXPECT_FALSE(mime.getBranch());
  EXPECT_FALSE(mime.getUser());
  EXPECT_FALSE(mime.shelvedFile());
  EXPECT_TRUE(mime.getFiles().isEmpty());
  EXPECT_FALSE(mime.hasStreams());
  EXPECT_FALSE(mime.isStreamDepot());
  // A null entry counts for nothing and is no object of any class.
  mime.objects << Ptr<Obj::Object>();
  EXPECT_FALSE(mime.getFile());
  // The payload now has one entry, yet a lone null does not make it homogenous.
  EXPECT_FALSE(mime.isHomogenous());
  EXPECT_FALSE(mime.hasFiles());
}

}  // namespace
