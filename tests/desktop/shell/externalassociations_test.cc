// The diff and merge association lists in a test settings folder and the
// program each picks for a file.

#include "desktop/shell/externalassociations.h"

#include <gtest/gtest.h>

#include <memory>

#include "desktop/definitions/associations.h"
#include "desktop/settings/prefs.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

class ExternalAssociationsTest : public GuiTest::PrefsTest {};

// The program picked, "-" for none.
std::string Diff(const char* file) {
  // The getter hands its caller an object to delete, or null when no program applies. Reading the
  // name before the pointer goes out of scope is enough here.
  std::unique_ptr<AssociationDefinition> picked(Gui::GetExternalDiffAssociation(QString::fromUtf8(file)));
  return picked ? picked->application.toStdString() : "-";
}
std::string Merge(const char* file) {
  std::unique_ptr<AssociationDefinition> picked(Gui::GetExternalMergeAssociation(QString::fromUtf8(file)));
  return picked ? picked->application.toStdString() : "-";
}

void Add(Associations& list, const char* suffix, const char* app) {
  // The definition is passed on to the list, which holds it from then on; the tests do not delete
  // it themselves.
  list.bySuffix.insert(QString::fromUtf8(suffix), new AssociationDefinition(QString::fromUtf8(app), "%1 %2"));
}

TEST_F(ExternalAssociationsTest, NothingStoredPicksNothing) {
  for (const char* file : {"a.txt", "Makefile", "/src/x.c"}) {
    EXPECT_EQ(Diff(file), "-") << file;
    EXPECT_EQ(Merge(file), "-") << file;
  }
  // Even with nothing stored the list comes back as an object, empty and with runExternal off, so
  // a caller need not handle null in this case.
  std::unique_ptr<Associations> diff(Gui::DiffAssociations());
  ASSERT_NE(diff, nullptr);
  EXPECT_FALSE(diff->runExternal);
  EXPECT_EQ(diff->bySuffix.count(), 0);
}

TEST_F(ExternalAssociationsTest, EachListPicksBySuffixThenTheDefault) {
  Associations txtOnly;
  Add(txtOnly, "txt", "txtdiff");
  Add(txtOnly, "gz", "gzdiff");
  Gui::SetDiffAssociations(txtOnly);
  Associations withDefault;
  // With runExternal on, the default serves the files that no suffix covers. The diff list leaves
  // it off, so main.h gets "anymerge" for a merge but nothing for a diff.
  withDefault.runExternal = true;
  withDefault.defaultAssociation = AssociationDefinition("anymerge", "%1");
  Add(withDefault, "c", "cmerge");
  Gui::SetMergeAssociations(withDefault);

  // The text after the last dot decides, so archive.tar.gz is looked up as "gz". Case counts
  // except on Windows: notes.TXT finds the "txt" entry there alone, and main.C misses the "c"
  // entry and falls to the merge default.
  const struct {
    const char* file;
    const char* diff;
    const char* diffWindows;
    const char* merge;
  } cases[] = {
      {"notes.txt", "txtdiff", "txtdiff", "anymerge"},
      {"notes.TXT", "-", "txtdiff", "anymerge"},
      {"archive.tar.gz", "gzdiff", "gzdiff", "anymerge"},
      {"main.c", "-", "-", "cmerge"},
      {"main.h", "-", "-", "anymerge"},
      {"Makefile", "-", "-", "anymerge"},
      {"main.C", "-", "-", "anymerge"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Diff(c.file), c.diff) << c.file;
    EXPECT_EQ(Merge(c.file), c.merge) << c.file;
    // Makes the code take the platform for Windows until the end of this pass. The checks that
    // depend on case have to stand above it, and the next file starts without the override.
    QxTest::ScopedPlatformID windows(2);
    EXPECT_EQ(Diff(c.file), c.diffWindows) << c.file << " on Windows";
  }
}

TEST_F(ExternalAssociationsTest, RunExternalWithoutEntriesGivesEveryFileTheDefault) {
  Associations list;
  list.runExternal = true;
  list.defaultAssociation = AssociationDefinition("tool", "-a %1");
  Gui::SetDiffAssociations(list);
  // A name without a suffix, a common suffix and a leading dot must all reach the default, as the
  // list has no entries to search.
  for (const char* file : {"Makefile", "a.txt", ".profile"}) {
    std::unique_ptr<AssociationDefinition> picked(Gui::GetExternalDiffAssociation(file));
    ASSERT_NE(picked, nullptr) << file;
    EXPECT_EQ(picked->application, "tool");
    EXPECT_EQ(picked->arguments, "-a %1");
    // The merge list is kept separately, so a default set for diffs must not appear there.
    EXPECT_EQ(Merge(file), "-") << file;
  }
}

TEST_F(ExternalAssociationsTest, ChangingACopyLeavesTheStoredListAlone) {
  Associations list;
  Add(list, "txt", "txtdiff");
  Gui::SetDiffAssociations(list);
  // The setter keeps its own copy.
  list.bySuffix.insert("c", new AssociationDefinition("late", "x"));
  EXPECT_EQ(Diff("a.c"), "-");

  std::unique_ptr<AssociationDefinition> picked(Gui::GetExternalDiffAssociation("a.txt"));
  ASSERT_NE(picked, nullptr);
  // What the getters return are copies, both the single definition here and the whole list below.
  // Changes to them reach the settings only through a setter.
  picked->application = "changed";
  std::unique_ptr<Associations> read(Gui::DiffAssociations());
  read->runExternal = true;
  read->bySuffix.insert("h", new AssociationDefinition("h", "x"));
  EXPECT_EQ(Diff("a.txt"), "txtdiff");
  EXPECT_EQ(Diff("a.h"), "-");
  // No suffix entry covers "o", so this would pick something only if the runExternal set on the
  // copy had reached the stored list.
  EXPECT_EQ(Diff("a.o"), "-");
}

TEST_F(ExternalAssociationsTest, AValueOfAnotherTypeReadsAsAnEmptyListAndStays) {
  // Puts a single definition where a list belongs. The reader must notice the wrong type and
  // answer with an empty list instead of failing.
  Prefs::SetXMLSerializable(Prefs::FQ(Gui::DIFF_ASSOCS), AssociationDefinition("stray", "x"));
  std::unique_ptr<Associations> read(Gui::DiffAssociations());
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(read->runExternal);
  EXPECT_EQ(read->bySuffix.count(), 0);
  EXPECT_EQ(Diff("a.txt"), "-");
  // Fetched without going through the list reader, to show that reading did not overwrite the odd
  // value with an empty list. The cast confirms that it still has its own type.
  std::unique_ptr<XMLSerializable> stored(Prefs::CopyXMLSerializable(Prefs::FQ(Gui::DIFF_ASSOCS)));
  auto* kept = dynamic_cast<AssociationDefinition*>(stored.get());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->application, "stray");
}

}  // namespace
