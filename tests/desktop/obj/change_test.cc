// Changes: the changelist types, reading a "describe" row (types, dates,
// the file limit for revision objects, the end of the file list), changes
// the server does not know, the per-server and filtered change lists, and
// the objects and common folder of a submitted change.

#include "desktop/obj/change.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/job.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

struct ChangeStore : FormStore {
  explicit ChangeStore(int level = 31) : FormStore(true, level, false) {
    context.script("spec -o job", Spec({"Job 101 word", "Status 102 select"}));
  }
  Ptr<Obj::ChangeFormList> list(Obj::ObjectType type) {
    return Ptr<Obj::ChangeFormList>(qobject_cast<Obj::ChangeFormList*>(stash->formListForType(type).get()));
  }
  Ptr<Obj::Change> change(const QString& number) { return list(Obj::CHANGE)->changeForID(number); }
  // The change refreshed with the row as the "describe -s" answer.
  Ptr<Obj::Change> described(const QString& number, const Op::TagDict& row,
                             const QList<Op::Message>& messages = {}) {
    context.script("describe -s " + number, FakeContext::Answer{{row}, messages});
    Ptr<Obj::Change> c = change(number);
    c->validate(stash.get(), 0, true);
    context.deliver();
    return c;
  }
  // A description row of change with n files "//depot/<dir>/f<i>.c" at
  // revision i + 1.
  static Op::TagDict Files(const QString& change, const QString& dir, int n) {
    Op::TagDict row = Row({{"Change", change}, {"Status", "submitted"}, {"User", "bob"}, {"Date", "1700000000"}});
    for (int i = 0; i < n; ++i) {
      row.insert(QStringLiteral("depotFile%1").arg(i), QStringLiteral("//depot/%1/f%2.c").arg(dir).arg(i));
      row.insert(QStringLiteral("rev%1").arg(i), QString::number(i + 1));
      row.insert(QStringLiteral("action%1").arg(i), "edit");
    }
    return row;
  }
};

Op::Message Msg(const ErrorId& id, const char* arg) {
  Error e;
  e.Set(id) << arg;
  return Op::Message(&e, StringTranslator());
}

TEST(ChangeTest, ChangelistTypesAndTheirTexts) {
  struct Case {
    const char* text;
    Obj::ChangelistType type;
  } cases[] = {{"restricted", Obj::ChangelistTypeRestricted},
               {"Restricted", Obj::ChangelistTypePublic},
               {"public", Obj::ChangelistTypePublic},
               {"anything", Obj::ChangelistTypePublic},
               {"", Obj::ChangelistTypeNone}};
  for (const Case& c : cases) EXPECT_EQ(Obj::Changelist::ChangeTypeFromString(c.text), c.type) << c.text;
  EXPECT_EQ(Obj::Changelist::ChangeTypeToString(Obj::ChangelistTypeNone), QString());
  EXPECT_EQ(Obj::Changelist::ChangeTypeToString(Obj::ChangelistTypeRestricted), "restricted");
  EXPECT_EQ(Obj::Changelist::ChangeTypeToString(Obj::ChangelistTypePublic), "public");
}

TEST(ChangeTest, TheChangeTypeOfTheRowWinsOverItsType) {
  struct Case {
    QList<std::pair<const char*, QString>> tags;
    const char* type;
  } cases[] = {{{{"Type", "restricted"}}, "restricted"},
               {{{"Type", "public"}, {"changeType", "restricted"}}, "restricted"},
               {{}, ""}};
  int number = 40;
  for (const Case& c : cases) {
    ChangeStore store;
    const QString n = QString::number(++number);
    Op::TagDict row = FormStore::Row({{"Change", n}, {"Status", "submitted"}, {"Description", "d"}});
    for (const auto& t : c.tags) row.insert(QLatin1String(t.first), t.second);
    Ptr<Obj::Change> change = store.described(n, row);
    EXPECT_EQ(change->value("Type").toString(), c.type) << n.toStdString();
  }
}

TEST(ChangeTest, RevisionObjectsOnlyUpToTheFileLimit) {
  struct Case {
    int limit;
    int files;
    int revisions;
    bool showFiles;
  } cases[] = {{3, 3, 3, true}, {3, 4, 0, false}, {0, 2, 0, false}, {3, 0, 0, true}};
  int number = 100;
  for (const Case& c : cases) {
    ChangeStore store;
    store.stash->setMaxChangelistFileCount(c.limit);
    const QString n = QString::number(++number);
    Ptr<Obj::Change> change = store.described(n, ChangeStore::Files(n, "d" + n, c.files));
    ASSERT_TRUE(change->isValid());
    int made = 0;
    for (int i = 0; i < c.files; ++i)
      if (store.stash->findFileRevision(QStringLiteral("//depot/d%1/f%2.c").arg(n).arg(i), QString::number(i + 1)))
        ++made;
    EXPECT_EQ(made, c.revisions) << n.toStdString();
    EXPECT_EQ(change->fileCount(), c.files) << n.toStdString();
    EXPECT_EQ(change->showFiles(), c.showFiles) << n.toStdString();
  }
}

TEST(ChangeTest, ARevisionHasTheChangesBasicData) {
  ChangeStore store;
  Op::TagDict row = ChangeStore::Files("60", "r", 1);
  row.insert("Description", "first line\nmore");
  row.insert("Client", "ws9");
  store.described("60", row);
  Ptr<Obj::FileRevision> r = store.stash->findFileRevision("//depot/r/f0.c", "1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->change(), 60u);
  EXPECT_EQ(r->user(), "bob");
  EXPECT_EQ(r->client(), "ws9");
  EXPECT_EQ(r->shortDescription(), "first line");
  EXPECT_EQ(r->date(), 1700000000u);
  EXPECT_TRUE(r->isValid());
}

TEST(ChangeTest, AnEmptyPathEndsTheFileList) {
  ChangeStore store;
  Op::TagDict row = ChangeStore::Files("61", "e", 3);
  row.remove("depotFile1");
  Ptr<Obj::Change> change = store.described("61", row);
  EXPECT_EQ(change->fileList(), QStringList{"//depot/e/f0.c#1"});
  EXPECT_EQ(change->value("Files").toStringList(), QStringList{"//depot/e/f0.c#1"});
}

TEST(ChangeTest, FilesAndJobsAreStoredSortedAndUnescaped) {
  ChangeStore store;
  Op::TagDict row = FormStore::Row({{"Change", "62"}, {"Status", "submitted"}, {"depotFile0", "//depot/z%40.c"},
                                    {"rev0", "2"}, {"depotFile1", "//depot/a.c"}, {"rev1", "1"},
                                    {"job0", "job2"}, {"job1", "job1"}});
  Ptr<Obj::Change> change = store.described("62", row);
  EXPECT_EQ(change->value("Files").toStringList(), (QStringList{"//depot/a.c#1", "//depot/z@.c#2"}));
  EXPECT_EQ(change->value("Jobs").toStringList(), (QStringList{"job1", "job2"}));
  EXPECT_TRUE(change->fetchedLists());
}

TEST(ChangeTest, AChangeTheServerDoesNotKnowIsValidAndGone) {
  struct Case {
    const char* what;
    Op::TagDict row;
    QList<Op::Message> messages;
  } cases[] = {
      {"no such change", Op::TagDict(), {Msg(MsgDm::ExCHANGE, "70")}},
      {"bad number", Op::TagDict(), {Msg(MsgDm::BadChange, "70")}},
      {"pending", FormStore::Row({{"Change", "70"}, {"Status", "pending"}, {"depotFile0", "//depot/a.c"}}), {}},
  };
  for (const Case& c : cases) {
    ChangeStore store;
    Ptr<Obj::Change> change = store.described("70", c.row, c.messages);
    EXPECT_TRUE(change->isValid()) << c.what;
    EXPECT_FALSE(change->exists()) << c.what;
    EXPECT_FALSE(change->value("Files").isValid()) << c.what;
    EXPECT_FALSE(change->value("Jobs").isValid()) << c.what;
  }
}

TEST(ChangeTest, ARowOfAnotherChangeChangesNothing) {
  ChangeStore store;
  Ptr<Obj::Change> change = store.described("71", ChangeStore::Files("72", "x", 2));
  EXPECT_EQ(change->fileCount(), 0);
  EXPECT_FALSE(store.stash->findFileRevision("//depot/x/f0.c", "1"));
}

TEST(ChangeTest, TheFilteredSubmittedListSendsItsFiltersInOrder) {
  ChangeStore store;
  Ptr<Obj::FormList> list = store.stash->filterFormListForType(Obj::CHANGE);
  ASSERT_TRUE(qobject_cast<Obj::ChangePathFormList*>(list.get()));
  list->filter()->setValue("User", "u");
  list->filter()->setClient("ws");
  list->filter()->setServerOption(Obj::FormListFilter::ServerOptionFollowsIntegrations, true);
  list->filter()->setPaths(Op::QXPathList::FromUnescaped({"//depot/p1/...", "//", "//depot/p2/..."}));
  list->validate(store.stash.get(), -1, true);
  store.context.deliver();
  EXPECT_EQ(store.commands("changes"),
            QStringList{"changes -s submitted -l -m 100 -u u -c ws -i //depot/p1/... //depot/p2/..."});
  EXPECT_FALSE(static_cast<Obj::ChangePathFormList*>(list.get())->changeForID("abc"));
}

TEST(ChangeTest, ThePendingListListsPendingOrShelvedChangesWhole) {
  struct Case {
    int level;
    bool shelvedOnly;
    Obj::ObjectType type;
    const char* command;
  } cases[] = {{31, false, Obj::PENDING_CHANGE, "changes -s pending -l"},
               {28, true, Obj::PENDING_CHANGE, "changes -s shelved -l"},
               {27, true, Obj::PENDING_CHANGE, "changes -s pending -l"},
               {31, true, Obj::CHANGE, "changes -s submitted -l -m 100"}};
  for (const Case& c : cases) {
    ChangeStore store(c.level);
    Ptr<Obj::ChangeFormList> list = store.list(c.type);
    if (c.shelvedOnly) list->setShelvedChangesOnly();
    list->dirty(store.stash.get());
    store.context.deliver();
    EXPECT_EQ(store.commands("changes"), QStringList{c.command}) << c.level << " " << c.type;
  }
}

TEST(ChangeTest, TheFilteredPendingListFollowsTheLevelForShelvedChanges) {
  for (int level : {27, 28}) {
    ChangeStore store(level);
    Obj::ChangePathFormList list(Obj::PENDING_CHANGE, store.stash.get());
    list.setShelvedChangesOnly();
    list.validate(store.stash.get(), -1, true);
    store.context.deliver();
    EXPECT_EQ(store.commands("changes"),
              QStringList{level == 28 ? "changes -s shelved -l" : "changes -s pending -l"});
  }
}

TEST(ChangeTest, DefaultIsTheStoresOwnPendingChange) {
  ChangeStore store;
  Ptr<Obj::ChangeFormList> pending = store.list(Obj::PENDING_CHANGE);
  Ptr<Obj::ChangeFormList> submitted = store.list(Obj::CHANGE);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(submitted);
  EXPECT_NE(Ptr<Obj::FormList>(pending), Ptr<Obj::FormList>(submitted));
  EXPECT_TRUE(pending->inListCache("default"));
  EXPECT_TRUE(pending->isValid());
  EXPECT_EQ(pending->pendingChangeForID("default"), store.stash->defaultChange());
  EXPECT_FALSE(submitted->formForID("default"));
  EXPECT_FALSE(submitted->inListCache("default"));
  EXPECT_TRUE(qobject_cast<Obj::Change*>(submitted->formForID("12").get()));
  EXPECT_TRUE(qobject_cast<Obj::PendingChange*>(pending->formForID("12").get()));
  EXPECT_TRUE(store.commands("changes").isEmpty());
}

TEST(ChangeTest, ObjectsAreTheJobsWhenThereAreNoFiles) {
  ChangeStore store;
  Ptr<Obj::Change> change = store.change("80");
  change->setJobList({"job1", "job2"});
  const Obj::ObjectHash objects = change->objectList(store.stash.get());
  QStringList names;
  for (const Ptr<Obj::Object>& o : objects) {
    EXPECT_EQ(o->objectType(), Obj::JOB);
    names << o->name();
  }
  names.sort();
  EXPECT_EQ(names, (QStringList{"job1", "job2"}));
  EXPECT_TRUE(change->revisionList(store.stash.get()).isEmpty());
  store.context.deliver();
  EXPECT_TRUE(store.commands("describe").isEmpty());
}

TEST(ChangeTest, AnUnknownRevisionGivesNothingAndARefresh) {
  ChangeStore store;
  Ptr<Obj::Change> change = store.change("81");
  for (const char* f : {"//depot/a.c#1", "//depot/b.c#2", "//depot/c.c#3"}) change->addFileUnescaped(f);
  store.stash->createFileRevision("//depot/a.c", "1");
  store.stash->createFileRevision("//depot/b.c", "2");
  EXPECT_TRUE(change->objectList(store.stash.get()).isEmpty());
  store.context.deliver();
  EXPECT_EQ(store.commands("describe"), QStringList{"describe -s 81"});
  store.stash->createFileRevision("//depot/c.c", "3");
  EXPECT_EQ(change->revisionList(store.stash.get()).size(), 3);
}

TEST(ChangeTest, TheCommonDirectoryOfTheFiles) {
  struct Case {
    QStringList files;
    const char* directory;
  } cases[] = {{{}, "//"},
               {{"//depot/a/x.c#1", "//depot/a/b/y.c#2"}, "//depot/a"},
               {{"//depot/a/x.c#1", "//other/y.c#1"}, "//"}};
  for (const Case& c : cases) {
    ChangeStore store;
    Ptr<Obj::Change> change = store.change("90");
    change->setValue("Files", c.files);
    Ptr<Obj::Directory> d = change->commonDirectory();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->path(), c.directory) << c.files.join(' ').toStdString();
  }
}

TEST(ChangeTest, DescriptionsAndNumbers) {
  ChangeStore store;
  Ptr<Obj::Change> change = store.change("91");
  change->setValue("Description", QString(200, QLatin1Char('x')));
  EXPECT_EQ(change->shortDescription(), QString(80, QLatin1Char('x')));
  EXPECT_EQ(change->changeNum(), 91);
  EXPECT_TRUE(change->addJob("j"));
  EXPECT_FALSE(change->addJob("j"));
  EXPECT_FALSE(change->removeJob("absent"));
  EXPECT_EQ(change->jobList(), QStringList{"j"});
  Ptr<Obj::PendingChange> odd = store.list(Obj::PENDING_CHANGE)->pendingChangeForID("abc");
  EXPECT_EQ(odd->changeNum(), 0);
}

}  // namespace
