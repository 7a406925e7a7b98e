/*
 * Exercises editing the definitions behind spec forms: printing one as text, checking an edited
 * version, storing it and deleting it again. A test takes the current text from Form, alters it
 * with JobWith or Replace, passes it to Submit with an EditSpecMgr and compares the messages. The
 * stored result is then observed through a later Form or a PlainMgr built afterwards on the same
 * dm. Definitions persist between managers within a test, so a case that must start from the
 * built-in one needs the earlier one deleted.
 */
#include "server/dm/dmspecedit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/dm/dmspectemplate.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/msgdm.h"
#include "support/spec.h"
#include "support/strdict.h"
#include "tests/server/dm/dmspectest.h"

namespace {

// The job spec form of a fresh server, as "spec -o job" shows it.
const char kJobFields[] =
    "Fields:\n"
    "\t101 Job word 32 required\n"
    "\t102 Status select 10 required\n"
    "\t103 User word 32 required\n"
    "\t104 Date date 20 always\n"
    "\t105 Description text 0 required\n";

class EditSpec : public SpecTest {
 protected:
  // Here target names the spec type whose definition is edited, not an object of that type.
  // Setting wide adds the Required and Readonly sections to the form.
  std::unique_ptr<EditSpecMgr> Mgr(const char* target = "job", int wide = 0) {
    Error e;
    std::unique_ptr<EditSpecMgr> m(new EditSpecMgr(dm.get(), &caller, &text, wide, StrRef(target), &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }
  std::string Form(const char* target = "job", int wide = 0) {
    Error e;
    std::string f = FormOf(*Mgr(target, wide), target, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return f;
  }
  // The job form with one Fields line added after Description.
  std::string JobWith(const std::string& fieldLine, const std::string& more = "") {
    // The new line goes inside the Fields section, but more is appended after the whole form. With
    // "Presets:" in more, the text holds a second Presets section behind the form's own.
    return Replace(Form(), "\t105 Description text 0 required\n",
                   "\t105 Description text 0 required\n\t" + fieldLine + "\n") + more;
  }
};

TEST_F(EditSpec, TheJobSpecOfAFreshServer) {
  std::string f = Form();
  // Searching with rfind from position 0 can match at the very start and nowhere else, so this
  // tests for a prefix.
  EXPECT_EQ(f.rfind("# A Vostrell Spec Specification.\n#\n#  Updating this form can be dangerous!\n", 0), 0u) << f;
  EXPECT_NE(f.find(kJobFields), std::string::npos) << f;
  EXPECT_NE(f.find("Values:\n\tStatus open/suspended/closed\n"), std::string::npos) << f;
  EXPECT_NE(f.find("Presets:\n\tStatus open\n\tUser $user\n\tDate $now\n\tDescription $blank\n"),
            std::string::npos)
      << f;
  EXPECT_NE(f.find("Comments:\n\t# A Vostrell Job Specification.\n"), std::string::npos) << f;
  EXPECT_EQ(f.find("Required:"), std::string::npos) << "only the wide form lists them";

  std::string w = Form("job", 1);
  // The lists follow from the last word of the Fields lines: the four "required" fields appear
  // here, and Date, which is "always", appears under Readonly.
  EXPECT_NE(w.find("Required:\n\tJob\n\tStatus\n\tUser\n\tDescription\n"), std::string::npos) << w;
  EXPECT_NE(w.find("Readonly:\n\tDate\n"), std::string::npos) << w;
}

TEST_F(EditSpec, SavingTheBuiltInFormStoresItOnceAndLeavesItBuiltIn) {
  int ret;
  EXPECT_EQ(Submit(*Mgr(), Form(), &ret), "Spec job saved.\n");
  EXPECT_EQ(ret, 1);
  // Form now prints the stored definition, so this also shows that storing and printing again
  // gives the same text.
  EXPECT_EQ(Submit(*Mgr(), Form(), &ret), "Spec job not changed.\n");
  EXPECT_EQ(ret, 0);
  // The stored rows are the built-in definition in stored form: job forms
  // are not customised by it.
  Error e;
  // Must be built after the saves above, so that it sees the stored rows.
  PlainMgr job(dm.get(), &caller, &text, kSpecTypeJob, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_FALSE(job.IsCustomSpec());
}

TEST_F(EditSpec, EditedDefinitionsAreCheckedAgainstTheBuiltInOne) {
  // The forms are all made from the built-in definition before the first one is submitted. Job
  // codes run from 101 to 199, so 250 is out of range, while 100 is refused with the built-in
  // field message instead. Field names are compared without regard to case: "user" with code 120
  // clashes with "User", code 103, and the message cites the two codes.
  struct Case {
    const char* what;
    std::string form;
    const char* messages;
  } cases[] = {
      {"an always field without a preset", JobWith("110 Severity word 10 always"),
       "Field 'Severity' needs a preset value to be type 'always'.\n"},
      {"the same field optional", JobWith("110 Severity word 10 optional"), "Spec job saved.\n"},
      {"a site field with its preset", JobWith("111 Area word 10 default", "Presets:\n\tArea core\n"),
       "Spec job saved.\n"},
      {"the built-in Job field renamed",
       Replace(Form(), "101 Job word 32", "101 Ticket word 32"),
       "Builtin field 101 cannot be changed.\n"},
      {"the built-in Job field dropped", Replace(Form(), "\t101 Job word 32 required\n", ""),
       "Builtin field 101 cannot be changed.\n"},
      {"a field below the job's last built-in code made optional",
       Replace(Form(), "102 Status select 10 required", "102 Status select 10 optional"),
       "Spec job saved.\n"},
      {"a code beyond the job range", JobWith("250 Late word 10 optional"),
       "Field codes must be between 101-199 for job specs.\n"},
      {"a code below the job range", JobWith("100 Early word 10 optional"),
       "Builtin field 100 cannot be changed.\n"},
      {"codes from 10000 on are unchecked", JobWith("10000 Far word 10 optional"),
       "Spec job saved.\n"},
      {"a preset with a semicolon", Replace(Form(), "\tStatus open\n", "\tStatus open;x\n"),
       "Default for 'Status' can't have ;'s in it.\n"},
      {"a preset for a two-word field",
       JobWith("112 Pair wlist 32 optional", "Words:\n\tPair 2\nPresets:\n\tPair a\n"),
       "Pair can't have a default multi-word value.\n"},
      {"two fields of one code", JobWith("103 Owner word 32 optional"),
       "Fields 'Owner' and 'User' have the same code.\n"},
      {"two fields of one name", JobWith("120 user word 32 optional"),
       "Fields '120' and '103' have the same tag.\n"},
      {"a field named in Words that Fields lacks", Form() + "Words:\n\tNosuch 2\n",
       "Unknown field name 'Nosuch'.\n"},
  };
  for (const Case& c : cases) {
    Error e;
    std::unique_ptr<EditSpecMgr> m = Mgr();
    std::string got = Submit(*m, c.form);
    // The first line is the checker's own; the parser adds where it was.
    EXPECT_EQ(got.substr(0, got.find('\n') + 1), c.messages) << c.what << "\n" << got;
    Error d;
    // Removes what an accepted case stored, so the next one is compared with the built-in
    // definition again. The error is ignored because a rejected case has nothing to delete.
    m->Delete(StrRef("job"), 0, &d);
  }
}

TEST_F(EditSpec, AStoredDefinitionTakesEffectForLaterManagers) {
  // Code 110 is free and within the job range, so this adds a site field and leaves the built-in
  // ones as they were.
  ASSERT_EQ(Submit(*Mgr(), JobWith("110 Severity select 10 optional",
                                   "Values:\n\tSeverity low/high\n")),
            "Spec job saved.\n");
  Error e;
  PlainMgr job(dm.get(), &caller, &text, kSpecTypeJob, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_TRUE(job.IsCustomSpec());
  SpecElem* severity = job.GetSpec()->Find(110);
  // Stops the test here, because the next line dereferences the pointer.
  ASSERT_NE(severity, nullptr);
  EXPECT_STREQ(severity->values.Text(), "low/high");
  EXPECT_NE(Form().find("\t110 Severity select 10 optional\n"), std::string::npos);

  // Deleting restores the built-in definition; a second delete finds none.
  Error d;
  // The result tells the two deletes apart: 1 when stored rows were removed, 0 with a failure
  // message when the definition was already the built-in one.
  EXPECT_EQ(Mgr()->Delete(StrRef("job"), 0, &d), 1);
  EXPECT_EQ(Messages(d), "Spec job deleted.\n");
  EXPECT_NE(Form().find(kJobFields), std::string::npos);
  EXPECT_EQ(Form().find("Severity"), std::string::npos);
  Error again;
  EXPECT_EQ(Mgr()->Delete(StrRef("job"), 0, &again), 0);
  EXPECT_EQ(Messages(again), "Spec job not defined.\n");
  EXPECT_EQ(again.GetSeverity(), E_FAILED);
}

TEST_F(EditSpec, AuxiliaryFieldsCarryValuesAndPresetsButNeverShow) {
  // Fields lines make "Values-" and "Preset-" fields; a form that names
  // them after its Fields lines sets the field they belong to.
  std::string form = JobWith("110 Severity select 10 optional",
                             "Values-Severity:\tlow/high\nPreset-Severity:\tlow\n");
  ASSERT_EQ(Submit(*Mgr(), form), "Spec job saved.\n");
  std::string shown = Form();
  EXPECT_NE(shown.find("\tSeverity low/high\n"), std::string::npos) << shown;
  // The newline matters: without it the search would also match "low/high" in the Values section
  // and prove nothing about the preset.
  EXPECT_NE(shown.find("\tSeverity low\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Values-"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Preset-"), std::string::npos) << shown;
}

TEST_F(EditSpec, OtherTypesAndTheirExtraTags) {
  struct Case {
    const char* target;
    const char* tag;
    const char* type;
  } cases[] = {
      {"user", "passwordChange", "date"}, {"stream", "firmerThanParent", "word"}, {"job", nullptr, nullptr}};
  // A null tag in the table stands for a type without extra tags, for which the dictionary must
  // have no entry at index 0.
  for (const Case& c : cases) {
    StrBufDict tags;
    Mgr(c.target)->ExtraTags(&tags);
    StrPtr* tag = tags.GetVar(StrRef("extraTag"), 0);
    StrPtr* type = tags.GetVar(StrRef("extraTagType"), 0);
    if (!c.tag) {
      EXPECT_EQ(tag, nullptr) << c.target;
      continue;
    }
    ASSERT_NE(tag, nullptr) << c.target;
    ASSERT_NE(type, nullptr) << c.target;
    EXPECT_STREQ(tag->Text(), c.tag);
    EXPECT_STREQ(type->Text(), c.type);
  }

  // A type's site fields are checked against that type's range.
  std::string user = Form("user");
  EXPECT_NE(user.find("\t651 User word 32 key\n"), std::string::npos) << user;
  std::unique_ptr<EditSpecMgr> m = Mgr("user");
  // The user range ends at 699, so 700 is the first code past it. The same code would be out of
  // range for jobs too, but the message names the limits of the user type.
  EXPECT_EQ(Submit(*m, Replace(user, "\t658 Reviews wlist 64 optional\n",
                               "\t658 Reviews wlist 64 optional\n\t700 Extra word 10 optional\n")),
            "Field codes must be between 651-699 for user specs.\n");

  Error e;
  // Built directly and not through Mgr, which expects construction to succeed. The type name has
  // to match exactly: "job" is known, "jobs" is not.
  EditSpecMgr unknown(dm.get(), &caller, &text, 0, StrRef("jobs"), &e);
  EXPECT_EQ(Messages(e), "Unknown spec type jobs.\n");
}

}  // namespace
