#include "server/dm/dmvtype.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "support/strdict.h"

namespace {

std::string Export(const DbvType* t, const void* v) {
  StrBufDict d;
  t->Export2Var(static_cast<const char*>(v), &d, "x");
  StrPtr* got = d.GetVar("x");
  return got ? std::string(got->Text(), got->Length()) : "(unset)";
}

TEST(DmvType, Exports) {
  int i;
  char b;
  struct IntCase {
    const DbvType* type;
    int value;
    const char* shown;
  } ints[] = {
      {DmvTypeChange::Instance(), 0, "default"},
      {DmvTypeChange::Instance(), 42, "42"},
      {DmvTypeRev::Instance(), 0, "#none"},
      {DmvTypeRevNone::Instance(), 3, "#3"},
      {DmvTypeGroupLimit::Instance(), -1, "unlimited"},
      {DmvTypeGroupLimit::Instance(), 0, "unset"},
      {DmvTypeTimeout::Instance(), 0, "unset"},
      {DmvTypeMaxResult::Instance(), 50, "50"},
      {DmvTypeUserLevel::Instance(), 1, "service"},
      {DmvTypeTrigger::Instance(), 8, "auth-check"},
      {DmvTypeStreamType::Instance(), 2, "development"},
      {DmvTypeStreamPathType::Instance(), 1, "isolate"},
      {DmvTypeServerType::Instance(), 1, "proxy"},
      {DmvTypeRunState::Instance(), 2, "P"},
      {DmvTypePartition::Instance(), 1, "private"},
      {DmvTypeMapFlag::Instance(), 1, "-"},
      {DmvTypeDepotType::Instance(), 2, "spec"},
      {DmvTypeChangeType::Instance(), 1, "restricted"},
      {DmvTypeFileType::Instance(), 0x0020000, "xtext"},
      {DmvTypeFileType::Instance(), 0x0000381, "text+FS4"},
      {DmvTypeLocked::Instance(), 7, "7"},
      {DmvTypeDomainOpts::Instance(), 0x10, "16"},
  };
  for (const IntCase& c : ints) {
    i = c.value;
    EXPECT_EQ(Export(c.type, &i), c.shown) << c.type->DmName() << " " << c.value;
  }
  struct ByteCase {
    const DbvType* type;
    int value;
    const char* shown;
  } bytes[] = {
      {DmvTypeAction::Instance(), 7, "move/delete"}, {DmvTypeAction::Instance(), 9, "archive"},
      {DmvTypeIntegHow::Instance(), 14, "moved from"}, {DmvTypeStatus::Instance(), 2, "pending"},
      {DmvTypeReviewer::Instance(), 0, "review"},     {DmvTypePerm::Instance(), 0xFF, "super"},
      {DmvTypeJobStat::Instance(), 1, "closed"},      {DmvTypeDomainType::Instance(), 's', "stream"},
  };
  for (const ByteCase& c : bytes) {
    b = static_cast<char>(c.value);
    EXPECT_EQ(Export(c.type, &b), c.shown) << c.type->DmName() << " " << c.value;
  }

  long long services = 0x203, size = 123456789012LL;
  EXPECT_EQ(Export(DmvTypeServerServices::Instance(), &services), "QXAUTH");
  EXPECT_EQ(Export(DmvTypeFileSize::Instance(), &size), "123456789012");

  unsigned char digest[16];
  for (int k = 0; k < 16; ++k) digest[k] = static_cast<unsigned char>(k * 17);
  EXPECT_EQ(Export(DmvTypeDigest::Instance(), digest), "00112233445566778899AABBCCDDEEFF");

  StrBuf pw("0A1B2C");
  EXPECT_EQ(Export(DmvTypePassword::Instance(), &pw), "0A1B2C") << "stored text, unchanged";
  StrBuf user("bruno");
  EXPECT_EQ(Export(DmvTypeUser::Instance(), &user), "bruno");
}

TEST(DmvType, NamesAndKinds) {
  struct Case {
    const DbvType* type;
    const char* dmName;
    const char* fmtKind;
    const char* storage;
  } cases[] = {
      {DmvTypeTimeout::Instance(), "timeout", "string", "int"},
      {DmvTypeMaxResult::Instance(), "maxresult", "string", "int"},
      {DmvTypeErrorValue::Instance(), "errorvalue", "string", "octets"},
      {DmvTypeFileSize::Instance(), "filesize", "integer", "int64"},
      {DmvTypeTraitValue::Instance(), "trait", "hex", "octets"},
      {DmvTypeDigest::Instance(), "digest", "hex", "octet"},
      {DmvTypeUserWild::Instance(), "userwild", "string", "key"},
      {DmvTypeMapping::Instance(), "mapping", "string", "key"},
      {DmvTypeDomainCIDR::Instance(), "domainCIDR", "string", "key"},
      {DmvTypeServerID::Instance(), "serverID", "string", "text"},
      {DmvTypeChangeType::Instance(), "changeType", "string", "int"},
      {DmvTypeLbrRev::Instance(), "lbrrev", "string", "RCS"},
      {DmvTypeStatus::Instance(), "status", "string", "int8"},
      {DmvTypeInt::Instance(), "int", "integer", "int"},
      {DmvTypeOctet::Instance(), "octet", "hex", "octet"},
      {DmvTypeKey::Instance(), "key", "string", "key"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.type->DmName(), c.dmName);
    EXPECT_STREQ(c.type->FmtKind(), c.fmtKind) << c.dmName;
    EXPECT_STREQ(c.type->Name(), c.storage) << c.dmName;
  }
  EXPECT_EQ(DmvTypeRev::Instance(), DmvTypeRev::Instance()) << "one shared instance";
}

TEST(DmvType, StorageBehaviourKept) {
  // Packing and order come from the storage base unchanged.
  const DbvType* change = DmvTypeChange::Instance();
  const DbvType* storage = DbvTypeInt::Instance();
  EXPECT_EQ(change->width, storage->width);
  int a = 5, b = 9;
  StrBuf pa, pb;
  change->Pack(reinterpret_cast<const char*>(&a), pa);
  storage->Pack(reinterpret_cast<const char*>(&a), pb);
  EXPECT_EQ(std::string(pa.Text(), pa.Length()), std::string(pb.Text(), pb.Length()));
  EXPECT_LT(change->Compare(reinterpret_cast<const char*>(&a), reinterpret_cast<const char*>(&b)), 0);
  EXPECT_TRUE(DmvTypeFile::Instance()->IsString());
  EXPECT_FALSE(DmvTypeAction::Instance()->IsString());
}

TEST(DmvType, Resolve) {
  EXPECT_EQ(DmvTypeResolve("DmvTypeFile", DbvTypeKey::Instance()), DmvTypeFile::Instance());
  EXPECT_EQ(DmvTypeResolve("DmvTypeInt", DbvTypeInt::Instance()), DmvTypeInt::Instance());
  EXPECT_EQ(DmvTypeResolve("DmvTypeFile", DbvTypeInt::Instance()), nullptr)
      << "a kind never changes a column's storage";
  EXPECT_EQ(DmvTypeResolve("DmvTypeInt", DbvTypeIntR::Instance()), nullptr);
  EXPECT_EQ(DmvTypeResolve("DmvTypeNoSuch", DbvTypeInt::Instance()), nullptr);
}

// Runs in a fresh process, before anything built the catalogue.
void CatalogueWithKinds() {
  if (!DmvInstallTypes()) std::exit(2);
  const DbTableInfo* tables = DmtTableList();
  int kinds = 0;
  for (int t = 0; tables[t].name; ++t) {
    for (DbSchema* s = tables[t].schema; s; s = s->Older()) {
      for (int f = 0; f < s->Count(); ++f) {
        const DbvType* type = s->GetField(f).type;
        if (std::strcmp(type->DmName(), type->Name())) ++kinds;
      }
    }
  }
  DbSchema* rev = tables[DbTableIndex("db.rev")].schema;
  bool ok = kinds > 0 && rev->Field("REdfile")->type == DmvTypeFile::Instance() &&
            rev->Field("REaction")->type == DmvTypeAction::Instance() &&
            rev->Field("REtype")->type == DmvTypeFileType::Instance() &&
            !DmvInstallTypes();
  std::exit(ok ? 0 : 1);
}

using DmvTypeDeathTest = ::testing::Test;

TEST_F(DmvTypeDeathTest, CatalogueTakesTheKinds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CatalogueWithKinds(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
