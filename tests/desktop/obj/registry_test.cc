// The type registry: the rows of the model's classes, labels, the keys of
// classes and forms with what lists leave out and add, and replacement.

#include <gtest/gtest.h>

#include "desktop/obj/branch.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/form.h"
#include "desktop/obj/group.h"
#include "desktop/obj/label.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttyperegistry.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/user.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"


namespace {

using Obj::ObjectTypeRegistry;
using Obj::Testing::PropertyObject;

// Puts a type's row back as it was when the test ends.
class RowGuard {
 public:
  // The record is read before the test registers anything, so a guard has to be declared ahead of
  // the registration it undoes. The members are filled from the constructor's argument.
  explicit RowGuard(Obj::ObjectType type)
      : type(type), before(ObjectTypeRegistry::instance()->lookupObjectType(type)) {}
  ~RowGuard() {
    ObjectTypeRegistry* r = ObjectTypeRegistry::instance();
    // A type that has no row looks up as a record whose own type is Obj::UNKNOWN, so the
    // comparison fails for it and nothing is registered back. Only a record that names the guarded
    // type is written again.
    if (before.type == type) r->registerObjectType(before);
  }

 private:
  Obj::ObjectType type;
  // Held by value, so registering another row for the type during the test does not change what
  // the destructor writes back.
  ObjectTypeRegistry::ObjectTypeRecord before;
};

// Serves as the filter argument of registerObjectType. The names it returns are taken out of the
// keys for lists, while propertyKeys still gives them.
QStringList NoOwner(Obj::Stash*) { return {"owner"}; }
// Serves as the adding argument of registerObjectType. Its names come after the class's own
// properties, and in the keys for lists only.
QStringList Extra(Obj::Stash*) { return {"extra"}; }
// Returns another name than Extra does, so that a replaced row can be told from one that was
// merged with its predecessor.
QStringList OtherExtra(Obj::Stash*) { return {"other"}; }

// The test takes only the addresses of the static meta-objects and creates no object of these
// classes, so the rows can't have come from a constructor. The meta-objects are compared by
// pointer, not by class name.
TEST(TypeRegistryTest, TheModelsRowsAreThereBeforeAnyClassIsUsed) {
  const ObjectTypeRegistry* r = ObjectTypeRegistry::instance();
  const struct {
    Obj::ObjectType type;
    const QMetaObject* meta;
  } rows[] = {{Obj::BRANCH, &Obj::Branch::staticMetaObject},
              {Obj::GROUP, &Obj::Group::staticMetaObject},
              {Obj::LABEL, &Obj::Label::staticMetaObject},
              {Obj::CLIENT, &Obj::Client::staticMetaObject},
              {Obj::STREAM, &Obj::Stream::staticMetaObject},
              {Obj::USER, &Obj::User::staticMetaObject},
              {Obj::DIRECTORY, &Obj::Directory::staticMetaObject},
              {Obj::FILE, &Obj::File::staticMetaObject},
              {Obj::FILE_REVISION, &Obj::FileRevision::staticMetaObject},
              {Obj::SHELVED_FILE, &Obj::ShelvedFile::staticMetaObject}};
  for (const auto& row : rows) {
    EXPECT_EQ(r->lookupObjectType(row.type).type, row.type);
    EXPECT_EQ(r->lookupObjectType(row.type).metaObject, row.meta) << row.type;
  }
  // A lookup that finds no row still gives a record back. Its type is UNKNOWN rather than the type
  // asked for, and its meta-object is null, so callers can tell a missing row by either field.
  for (Obj::ObjectType t : {Obj::TRIGGERS, Obj::TYPEMAP, Obj::DIFF_QUERY, Obj::TEXT, Obj::ALIEN,
                            Obj::SERVER, Obj::UNKNOWN}) {
    EXPECT_EQ(r->lookupObjectType(t).type, Obj::UNKNOWN) << t;
    EXPECT_EQ(r->lookupObjectType(t).metaObject, nullptr) << t;
  }
}

// A label depends on the type as well as on the key: "Name" gives "Stream" for a stream and
// nothing for TRIGGERS. An unknown field of a registered type and any key of a type without a row
// both give the empty string, not the key itself.
TEST(TypeRegistryTest, LabelsComeFromTheFormBaseAndUnregisteredTypesHaveNone) {
  const ObjectTypeRegistry* r = ObjectTypeRegistry::instance();
  const struct {
    Obj::ObjectType type;
    const char* key;
    const char* label;
  } cases[] = {{Obj::STREAM, "Name", "Stream"},
               {Obj::CLIENT, "Client", "Workspace"},
               {Obj::CHANGE, "SubmittedChange", "Submitted Changelist"},
               {Obj::USER, "passwordChange", "Password changed"},
               {Obj::STREAM, "NoSuchField", ""},
               {Obj::ALIEN, "x", ""},
               {Obj::TRIGGERS, "Name", ""}};
  for (const auto& c : cases) EXPECT_EQ(r->displayName(c.type, c.key), c.label) << c.type << c.key;
  // The type names are the words shown to users, which is why CLIENT reads "Workspace".
  EXPECT_EQ(Obj::Object::ObjectTypeString(Obj::STREAM), "Stream");
  EXPECT_EQ(Obj::Object::ObjectTypeString(Obj::CLIENT), "Workspace");
}

TEST(TypeRegistryTest, AClassesKeysAreItsPropertiesAndListsDropTheFiltersNames) {
  RowGuard guard(Obj::ALIEN);
  ObjectTypeRegistry* r = ObjectTypeRegistry::instance();
  // The properties are name, size and owner. For lists the filter removes owner and then "extra"
  // is appended, which gives name, size, extra. No stash is needed, since these keys come from the
  // meta-object.
  r->registerObjectType(Obj::ALIEN, &PropertyObject::staticMetaObject, &NoOwner, &Extra);
  EXPECT_EQ(r->propertyKeys(nullptr, Obj::ALIEN), QStringList({"name", "size", "owner"}));
  EXPECT_EQ(r->propertyKeysForLists(nullptr, Obj::ALIEN), QStringList({"name", "size", "extra"}));
  EXPECT_EQ(r->displayName(Obj::ALIEN, "owner"), "Owned by");
  // The second registration replaces the first whole.
  r->registerObjectType(Obj::ALIEN, &PropertyObject::staticMetaObject, nullptr,
                        &OtherExtra);
  // With a null filter owner is back, and "extra" is gone because nothing of the earlier row is
  // merged in.
  EXPECT_EQ(r->propertyKeysForLists(nullptr, Obj::ALIEN),
            QStringList({"name", "size", "owner", "other"}));
}

TEST(TypeRegistryTest, TheFileRowsLeaveTheirNamesOutOfLists) {
  const ObjectTypeRegistry* r = ObjectTypeRegistry::instance();
  // The whole list is compared, so adding, renaming or reordering a property of Obj::Directory
  // shows up here.
  EXPECT_EQ(r->propertyKeys(nullptr, Obj::DIRECTORY),
            QStringList({"name", "isRootDir", "path", "depotPath", "localPath", "isLocal", "isSymLink", "isHidden",
                         "isTopDepot"}));
  const QStringList revisionKeys = r->propertyKeys(nullptr, Obj::FILE_REVISION);
  EXPECT_TRUE(revisionKeys.contains("size") && revisionKeys.contains("shortDescription"));
  // Lists show "fileSize" in place of "size", so a revision or a file does not get two size
  // columns.
  const QStringList revisionColumns = r->propertyKeysForLists(nullptr, Obj::FILE_REVISION);
  EXPECT_FALSE(revisionColumns.contains("size") || revisionColumns.contains("shortDescription"));
  EXPECT_TRUE(revisionColumns.contains("fileSize"));
  const QStringList fileKeys = r->propertyKeys(nullptr, Obj::FILE);
  // Only the first six keys are pinned; properties declared later may change without touching this
  // check.
  EXPECT_EQ(fileKeys.mid(0, 6), QStringList({"name", "directoryPath", "localPath", "depotPath", "haveHeadRevision",
                                             "headRevision"}));
  // The key list does not fold duplicates. The filter therefore has to remove both occurrences of
  // "headRevision", which the contains check on the list keys below proves.
  EXPECT_EQ(fileKeys.count("headRevision"), 2);
  EXPECT_TRUE(fileKeys.contains("size"));
  const QStringList listed = r->propertyKeysForLists(nullptr, Obj::FILE);
  for (const char* gone : {"haveRevision", "headRevision", "size"}) EXPECT_FALSE(listed.contains(gone)) << gone;
  EXPECT_TRUE(listed.contains("fileSize"));
  EXPECT_EQ(r->displayName(Obj::FILE, "lockedByUser"), "Locked By");
}

TEST(TypeRegistryTest, AFormWithAnEmptyDefinitionGivesOnlyTheAddedKeys) {
  FakeContext context;
  context.setUser("alice");
  // The user form of a super user on a new server adds its key.
  context.scriptServer(QString(), QString(), "super");
  context.script("spec -o user", FakeContext::Answer{{{{"Fields0", "651 User word 32 key"},
                                                       {"Fields1", "656 JobView line 64 optional"},
                                                       {"Fields2", "657 Password line 32 optional"},
                                                       {"Fields3", "658 Reviews wlist 64 optional"}}},
                                                     {}});
  Op::ServerProtocol p;
  // Server version 30 is the lowest at which these tests expect "passwordChange"; the next test
  // shows that 29 does not add it.
  p.setServerVersion(30);
  context.setServerProtocol(p);
  Obj::Stash stash(QString(), &context);
  // The permission and the protocol are known only after a connection check. Both are asserted, so
  // that a failed setup is not mistaken for wrong keys.
  ASSERT_EQ(stash.checkConnection(), Op::CCS_Ok);
  ASSERT_EQ(context.maximumPermission(), Op::MaxPermSuper);
  ObjectTypeRegistry* r = ObjectTypeRegistry::instance();
  // For a form the keys are the field names of the server's definition, in its order, and not the
  // properties of the C++ class.
  EXPECT_EQ(r->propertyKeys(&stash, Obj::USER), QStringList({"User", "JobView", "Password", "Reviews"}));
  // Of the four fields JobView and Reviews are dropped, Password stays because the user is super,
  // and "passwordChange" is added at the end.
  EXPECT_EQ(r->propertyKeysForLists(&stash, Obj::USER), QStringList({"User", "Password", "passwordChange"}));

  // A form type whose definition is still empty.
  RowGuard guard(Obj::TYPEMAP);
  r->registerFormType(Obj::TYPEMAP, &Obj::Form::staticMetaObject, nullptr, &Extra);
  // No definition is scripted for this type, so the form has no fields. The added names do not
  // depend on the definition and are all that is left for lists.
  EXPECT_EQ(r->propertyKeys(&stash, Obj::TYPEMAP), QStringList());
  EXPECT_EQ(r->propertyKeysForLists(&stash, Obj::TYPEMAP), QStringList({"extra"}));
}

// Runs all four pairs of permission and version. An admin gets User alone at 29 and at 30; a super
// user gets User and Password at 29, and "passwordChange" as well at 30.
TEST(TypeRegistryTest, AUserBelowSuperListsNeitherJobViewNorPassword) {
  for (const char* perm : {"admin", "super"}) {
    for (int version : {29, 30}) {
      // A fresh context and stash for each pair keep the permission and the protocol of the
      // previous round from being carried over.
      FakeContext context;
      context.setUser("alice");
      context.scriptServer(QString(), QString(), perm);
      context.script("spec -o user",
                     FakeContext::Answer{{{{"Fields0", "651 User word 32 key"},
                                           {"Fields1", "656 JobView line 64 optional"},
                                           {"Fields2", "657 Password line 32 optional"}}},
                                         {}});
      Op::ServerProtocol p;
      p.setServerVersion(version);
      context.setServerProtocol(p);
      Obj::Stash stash(QString(), &context);
      ASSERT_EQ(stash.checkConnection(), Op::CCS_Ok);
      const bool super = QByteArray(perm) == "super";
      QStringList expected = {"User"};
      if (super) expected << "Password";
      if (super && version >= 30) expected << "passwordChange";
      EXPECT_EQ(ObjectTypeRegistry::instance()->propertyKeysForLists(&stash, Obj::USER), expected)
          << perm << version;
    }
  }
}

TEST(TypeRegistryTest, FormTypesAreZeroToTwelve) {
  const struct {
    int type;
    bool form;
  } cases[] = {{0, true}, {12, true}, {13, false}, {23, false}, {-1, false}};
  // The type is passed as a plain int so that values outside the enumeration, such as -1, can be
  // asked about. Both ends of the range and their neighbours are covered.
  for (const auto& c : cases) EXPECT_EQ(Obj::Object::IsFormType(c.type), c.form) << c.type;
}

}  // namespace
