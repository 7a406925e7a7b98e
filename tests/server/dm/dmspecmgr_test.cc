/*
 * Checks the table of spec types and the way a manager picks the form it works with. The first two
 * tests call the lookups by index and by name directly and decode each built-in definition,
 * holding its field codes against the range given in its row. The others build a PlainMgr for a
 * type and read its spec, comment and definition text straight after construction, so rows that
 * should replace a built-in form have to be stored before the manager is built. Errors come back
 * through the Error argument, which the tests examine before they rely on the spec.
 */
#include "server/dm/dmspecmgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/dm/dmrows.h"
#include "server/dm/dmspectemplate.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgspec.h"
#include "support/spec.h"
#include "support/specdata.h"
#include "tests/server/dm/dmspectest.h"

namespace {

// Name and kind are compared separately because changex, clientx and specw are rows of their own
// that share the kind and the heading of change, client and spec.
TEST(SpecTypes, RowsInTheirOrderWithTheirForms) {
  struct Case {
    int index;
    const char* name;
    const char* kind;
    const char* firstLine;
  } cases[] = {
      {kSpecTypeBranch, "branch", "branch", "# A Vostrell Branch Specification."},
      {kSpecTypeChange, "change", "change", "# A Vostrell Change Specification."},
      {kSpecTypeChangeX, "changex", "change", "# A Vostrell Change Specification."},
      {kSpecTypeClient, "client", "client", "# A Vostrell Client Specification."},
      {kSpecTypeClientX, "clientx", "client", "# A Vostrell Client Specification."},
      {kSpecTypeDepot, "depot", "depot", "# A Vostrell Depot Specification."},
      {kSpecTypeGroup, "group", "group", "# A Vostrell Group Specification."},
      {kSpecTypeJob, "job", "job", "# A Vostrell Job Specification."},
      {kSpecTypeLabel, "label", "label", "# A Vostrell Label Specification."},
      {kSpecTypeProtect, "protect", "protect", "# Vostrell Protections Specification."},
      {kSpecTypeServer, "server", "server", "# A Vostrell Server Specification."},
      {kSpecTypeSpec, "spec", "spec", "# A Vostrell Spec Specification."},
      {kSpecTypeSpecW, "specw", "spec", "# A Vostrell Spec Specification."},
      {kSpecTypeStream, "stream", "stream", "# A Vostrell Stream Specification."},
      {kSpecTypeTriggers, "triggers", "triggers",
       "# Vostrell Submit and Form Validating Trigger Specifications."},
      {kSpecTypeTypeMap, "typemap", "typemap", "# Vostrell File Type Mapping Specifications."},
      {kSpecTypeUser, "user", "user", "# A Vostrell User Specification."},
  };
  // Ties the cases to the table: a type added there without a case here stops the test before the
  // loop.
  ASSERT_EQ(sizeof cases / sizeof cases[0], static_cast<size_t>(kSpecTypeCount));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error e;
    const SpecType* t = LookupSpecType(c.index, &e);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, c.name);
    EXPECT_STREQ(t->kind, c.kind);
    // Compares addresses, so the lookup by name must return the same row as the lookup by index,
    // not an equal one.
    EXPECT_EQ(LookupSpecTypeByName(StrRef(c.name), &e), t);
    EXPECT_FALSE(e.Test());

    // The comment heads the form, the definition decodes, and every
    // built-in field lies in the type's range of codes.
    std::string comment = t->comment->fmt;
    EXPECT_EQ(comment.substr(0, comment.find('\n')), c.firstLine);
    // The comment has to end its last line itself, or the first field would continue it.
    EXPECT_EQ(comment.back(), '\n');
    Spec s(t->specDef, nullptr, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // With no fields the loop below would pass without checking anything.
    ASSERT_GT(s.Count(), 0);
    for (int i = 0; i < s.Count(); ++i) {
      // Both ends of the range belong to the type.
      EXPECT_GE(s.Get(i)->code, t->firstCode) << s.Get(i)->tag.Text();
      EXPECT_LE(s.Get(i)->code, t->lastCode) << s.Get(i)->tag.Text();
    }
  }
}

TEST(SpecTypes, UnknownIndexesAndNamesAreRefused) {
  struct Case {
    int index;
    // Null selects the lookup by index; otherwise the index is ignored. The indexes -1 and 17 lie
    // just outside the valid 0 to 16, and the names show that case counts, that a longer word does
    // not match and that an empty name is refused.
    const char* name;
    const char* message;
  } cases[] = {
      {-1, nullptr, "Unknown spec type -1.\n"},
      {kSpecTypeCount, nullptr, "Unknown spec type 17.\n"},
      {0, "Client", "Unknown spec type Client.\n"},
      {0, "", "Unknown spec type .\n"},
      {0, "clients", "Unknown spec type clients.\n"},
  };
  for (const Case& c : cases) {
    Error e;
    const SpecType* t =
        c.name ? LookupSpecTypeByName(StrRef(c.name), &e) : LookupSpecType(c.index, &e);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(e.CheckId(MsgDm::BadSpecType));
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_EQ(Messages(e), c.message);
  }
}

class SpecMgrBase : public SpecTest {
 protected:
  // Writes two rows under one type name that differ in BTattr, one for the definition and one for
  // the comment. Reusing the row keeps the key the same for both.
  void StoreDefinition(const char* type, const char* def, const char* comment) {
    DmrBodText row;
    row.BTkey = type;
    row.BTattr = DmSpecTemplate::AttrDefinition;
    row.BTtext = def;
    PutRow(dm->Tables(), kDmtTabBodtext, row);
    row.BTattr = DmSpecTemplate::AttrComment;
    row.BTtext = comment;
    PutRow(dm->Tables(), kDmtTabBodtext, row);
  }
};

TEST_F(SpecMgrBase, BuiltInFormWithOrWithoutAFormatter) {
  Error e;
  PlainMgr formatted(dm.get(), &caller, &text, kSpecTypeChangeX, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The manager was asked for changex, but its kind is the one shared with change.
  EXPECT_STREQ(formatted.SpecKind().Text(), "change");
  EXPECT_EQ(formatted.Comment(), StrRef(MsgSpec::Change.fmt));
  EXPECT_EQ(formatted.GetSpec()->GetComment(), formatted.Comment());
  EXPECT_STREQ(formatted.SpecDef().Text(), formatted.Type()->specDef);
  EXPECT_NE(formatted.GetSpec()->Find(209), nullptr) << "the changex Jobs field";
  EXPECT_FALSE(formatted.IsCustomSpec());

  // Without a formatter the comment stays empty, while the definition is still decoded.
  PlainMgr bare(dm.get(), &caller, nullptr, kSpecTypeTriggers, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(bare.Comment().Length(), 0);
  EXPECT_NE(bare.GetSpec()->Find(551), nullptr);

  // The trigger comment's "%%" placeholders come out as single percent signs.
  PlainMgr triggers(dm.get(), &caller, &text, kSpecTypeTriggers, &e);
  std::string c = triggers.Comment().Text();
  EXPECT_NE(c.find("\"cmd %changelist%\""), std::string::npos) << c;

  // The constructor can't return a failure: it sets the error and leaves the spec null, so a
  // caller must test the error before touching GetSpec.
  PlainMgr none(dm.get(), &caller, &text, 42, &e);
  EXPECT_TRUE(e.CheckId(MsgDm::BadSpecType));
  EXPECT_EQ(none.GetSpec(), nullptr);
}

TEST_F(SpecMgrBase, StoredDefinitionsReplaceTheBuiltInOnes) {
  StoreDefinition("job", "Job;code:101;rq;len:32;;Severity;code:110;type:select;val:a/b;;",
                  "# Our jobs.\n");
  Error e;
  PlainMgr job(dm.get(), &caller, &text, kSpecTypeJob, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(job.IsCustomSpec());
  EXPECT_STREQ(job.GetSpec()->GetComment().Text(), "# Our jobs.\n");
  ASSERT_NE(job.GetSpec()->Find(110), nullptr);
  // Field 102 is absent from the stored definition. Finding nothing shows that the stored fields
  // replace the built-in ones and are not merged with them.
  EXPECT_EQ(job.GetSpec()->Find(102), nullptr);
  EXPECT_STREQ(job.SpecDef().Text(),
               "Job;code:101;rq;len:32;;Severity;code:110;type:select;val:a/b;;");

  // Other types keep theirs.
  PlainMgr user(dm.get(), &caller, &text, kSpecTypeUser, &e);
  EXPECT_FALSE(user.IsCustomSpec());
}

TEST_F(SpecMgrBase, AnUndecodableStoredDefinitionStopsEveryManagerOfItsType) {
  // The row itself is stored without complaint; the unknown field type shows up when a manager
  // decodes it.
  StoreDefinition("group", "Group;code:401;type:nosuch;;", "# g\n");
  Error e;
  PlainMgr group(dm.get(), &caller, &text, kSpecTypeGroup, &e);
  // Looks for the id among the messages, since the decoding error may be reported along with it.
  // Unlike an unknown type, which is E_FAILED, this is fatal.
  EXPECT_TRUE(e.HasId(MsgDm::BadTemplate)) << Messages(e);
  EXPECT_TRUE(e.IsFatal());
  EXPECT_NE(Messages(e).find("group spec template unusable!"), std::string::npos) << Messages(e);
  EXPECT_EQ(group.GetSpec(), nullptr);
}

}  // namespace
