// File revisions: names, filelog records (with their integration records),
// fstat rows that fill only what is unknown, and the depot kind.

#include <gtest/gtest.h>

#include "desktop/obj/filerevision.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/obj/testutil_obj.h"

using Obj::Testing::FormStore;

namespace {

Op::TagDict Record(std::initializer_list<std::pair<const char*, QString>> tags) { return FormStore::Row(tags); }

// The 0 at the end of each name is the index of the record within a filelog answer, and the tests
// pass the same 0 to update(). The size is larger than a signed 32-bit number can hold, whose
// limit is 2147483647.
Op::TagDict FullRecord(const char* action) {
  return Record({{"rev0", "3"},
                 {"change0", "42"},
                 {"action0", action},
                 {"time0", "1700000000"},
                 {"user0", "u1"},
                 {"client0", "ws1"},
                 {"desc0", "first line\nsecond line"},
                 {"type0", "text"},
                 {"digest0", "ABCDEF"},
                 {"fileSize0", "3000000000"}});
}

TEST(FileRevisionTest, ANameGivesPathRevisionNameAndFolder) {
  FormStore store;
  // The part after "#" becomes the revision and is left out of the path and the name. A path
  // without it is accepted and gives revision 0.
  Obj::FileRevision r(store.stash.get(), "//depot/a.c#3");
  EXPECT_EQ(r.depotPath(), "//depot/a.c");
  EXPECT_EQ(r.revision(), 3u);
  EXPECT_EQ(r.nameRevision(), "//depot/a.c#3");
  EXPECT_EQ(r.name(), "a.c");
  EXPECT_EQ(r.directoryPath(), "//depot");
  Obj::FileRevision bare(store.stash.get(), "//depot/b.c");
  EXPECT_EQ(bare.revision(), 0u);
  EXPECT_EQ(bare.depotPath(), "//depot/b.c");
}

TEST(FileRevisionTest, AFilelogRecordFillsTheRevision) {
  FormStore store;
  Ptr<Obj::FileRevision> r(new Obj::FileRevision(store.stash.get(), "//depot/a.c#3"));
  r->update(FullRecord("edit"), 0);
  EXPECT_TRUE(r->isValid());
  EXPECT_EQ(r->change(), 42u);
  EXPECT_EQ(r->revAction(), Op::FileAction_Edit);
  EXPECT_EQ(r->date(), 1700000000u);
  EXPECT_EQ(r->user(), "u1");
  EXPECT_TRUE(r->userFetched());
  EXPECT_EQ(r->client(), "ws1");
  EXPECT_EQ(r->description(), "first line\nsecond line");
  // The short description ends at the first line break.
  EXPECT_EQ(r->shortDescription(), "first line");
  EXPECT_EQ(r->vostrellFiletype().type(), Op::VostrellFiletype::Text);
  EXPECT_EQ(r->digest(), "ABCDEF");
  // 64-bit sizes are kept exactly.
  EXPECT_EQ(r->size(), 3000000000LL);

  Ptr<Obj::FileRevision> deleted(new Obj::FileRevision(store.stash.get(), "//depot/a.c#4"));
  deleted->update(FullRecord("delete"), 0);
  // A deleted revision has no content, so its size is -1 even though this record carries a
  // fileSize tag.
  EXPECT_EQ(deleted->size(), -1);

  Ptr<Obj::FileRevision> partial(new Obj::FileRevision(store.stash.get(), "//depot/a.c#5"));
  Op::TagDict noChange = FullRecord("edit");
  // Without a change number the revision doesn't become valid, but the other tags are still
  // stored, as the digest shows. The missing user leaves userFetched() false, which tells a user
  // not yet fetched from one that is really empty.
  noChange.remove("change0");
  noChange.remove("user0");
  partial->update(noChange, 0);
  EXPECT_FALSE(partial->isValid());
  EXPECT_EQ(partial->digest(), "ABCDEF");
  EXPECT_FALSE(partial->userFetched());
  EXPECT_EQ(partial->user(), "");
}

// In "how0,1" the first number is the revision's record and the second the integration within it.
// "#none" becomes revision 0 and "#2" becomes 2.
TEST(FileRevisionTest, IntegrationRecordsAndTheirSummary) {
  FormStore store;
  Ptr<Obj::FileRevision> r(new Obj::FileRevision(store.stash.get(), "//depot/a.c#3"));
  Op::TagDict rec = Record({{"rev0", "3"},
                            {"change0", "9"},
                            {"how0,0", "copy from"},
                            {"file0,0", "//depot/b.c"},
                            {"srev0,0", "#none"},
                            {"erev0,0", "#2"},
                            {"how0,1", "ignored"},
                            {"file0,1", "//depot/c%40.c"},
                            {"srev0,1", "#1"},
                            {"erev0,1", "#4"}});
  r->update(rec, 0);
  const QList<Ptr<Obj::BranchRecord>> records = r->branchRecords();
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0]->index, 0);
  EXPECT_EQ(records[1]->index, 1);
  EXPECT_EQ(records[0]->direction(), 0);
  EXPECT_EQ(records[1]->direction(), 0);
  EXPECT_EQ(records[0]->startRevision, 0u);
  EXPECT_EQ(records[0]->endRevision, 2u);
  // The action is the word before the direction, so "copy from" gives "copy".
  EXPECT_EQ(records[0]->action(), "copy");
  EXPECT_EQ(records[1]->file, "//depot/c@.c");
  // The summary keeps the path in its escaped form, "c%40.c", while the record's own file field
  // holds the decoded "c@.c".
  EXPECT_EQ(r->branchInfo(), "copy from //depot/b.c#none,#2\nignored //depot/c%40.c#1,#4");
  // A later filelog without integration keeps them.
  r->update(Record({{"rev0", "3"}, {"change0", "9"}}), 0);
  EXPECT_EQ(r->branchRecords().size(), 2);
  const struct {
    const char* how;
    int direction;
  } hows[] = {{"merge into", 1}, {"ignored by", 1}, {"edit from", 0}, {"moved", 2}};
  // The direction is read from the wording: "into" and "by" give 1, "from" gives 0, and a text
  // with none of these, such as "moved", gives 2. The bare "ignored" checked above counts as 0.
  for (const auto& h : hows) EXPECT_EQ(Obj::BranchRecord("//d/x", h.how, 1, 2, 0).direction(), h.direction) << h.how;
}

TEST(FileRevisionTest, AnFstatRowFillsOnlyWhatIsUnknownButTheAction) {
  FormStore store;
  Ptr<Obj::FileRevision> r(new Obj::FileRevision(store.stash.get(), "//depot/a.c#3"));
  // The filelog record has to come first. The fstat row then meets values already known and must
  // leave change 42, the date and the size alone, while the action changes from edit to integrate.
  r->update(FullRecord("edit"), 0);
  Op::Fstat row;
  row.headChange = 77;
  row.headTime = 5;
  row.headAction = Op::FileAction_Integrate;
  row.depotSize = 10;
  r->update(row);
  EXPECT_EQ(r->change(), 42u);
  EXPECT_EQ(r->date(), 1700000000u);
  EXPECT_EQ(r->revAction(), Op::FileAction_Integrate);
  EXPECT_EQ(r->size(), 3000000000LL);
  // A known digest stays here as well; the new one is not taken over.
  r->setSizeAndDigest(1, "OTHER");
  EXPECT_EQ(r->digest(), "ABCDEF");
}

// The first number decides before the user does: 3 gives the local kind. With 0 the user settles
// it, "remote" for the remote kind and anyone else for the spec kind. One object goes through all
// three, so each call works the kind out anew.
TEST(FileRevisionTest, ARemoteUsersRevisionIsOfTheRemoteKind) {
  FormStore store;
  QString user = "remote", client = "", desc = "", shortDesc = "";
  Obj::FileRevision r(store.stash.get(), "//depot/a.c#1");
  r.setBasicInfo(0, "1", user, client, desc, shortDesc);
  EXPECT_EQ(r.depotType(), Obj::DEPOT_TYPE_REMOTE);
  user = "u1";
  r.setBasicInfo(0, "1", user, client, desc, shortDesc);
  EXPECT_EQ(r.depotType(), Obj::DEPOT_TYPE_SPEC);
  r.setBasicInfo(3, "1", user, client, desc, shortDesc);
  EXPECT_EQ(r.depotType(), Obj::DEPOT_TYPE_LOCAL);
}

}  // namespace
