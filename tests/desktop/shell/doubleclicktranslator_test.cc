/*
 * Checks how the stored words for double-click actions are turned into keys and back. A setting is
 * read through storedWord(), which falls back to the word of its default key, and match() then
 * looks for that word among the keys on offer, giving -1 when none fits. The untranslated words
 * are what the settings hold, while the translated ones are readable texts. The last test installs
 * a translator for the whole application and takes it out again, because the lookups go through
 * it.
 */
#include "desktop/shell/doubleclicktranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QTranslator>
#include <cstring>

#include "desktop/settings/prefs.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

using Key = DoubleClickTranslator::Key;

class DoubleClickTest : public GuiTest::PrefsTest {};

// Translates one word of the translator's context.
class OneWord : public QTranslator {
 public:
  // A QTranslator without a loaded catalogue counts as empty, and installTranslator() returns
  // false for such a one, so this class has to say that it has content.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    // A null string means that this translator knows nothing of the word, and Qt then falls back
    // to the source text. An "X" therefore proves that the lookup ran with exactly this context
    // and word.
    if (std::strcmp(context, "DoubleClickTranslator") == 0 && std::strcmp(source, "ExpandCollapseFolder") == 0)
      return QStringLiteral("X");
    return QString();
  }
};

TEST_F(DoubleClickTest, AbsentSettingsReadAsTheirDefaultWords) {
  const struct {
    const char* path;
    const char* word;
  } cases[] = {
      {Gui::DOUBLECLICK_DEPOT_FILE, "Open"},
      {Gui::DOUBLECLICK_WORKSPACE_FILE, "Open"},
      {Gui::DOUBLECLICK_DEPOT_DIRECTORY, "Open"},
      {Gui::DOUBLECLICK_WORKSPACE_DIRECTORY, "Open"},
      {Gui::DOUBLECLICK_PENDING_FILE, "Open"},
      {Gui::DOUBLECLICK_SHELVED_FILE, "Open"},
      {Gui::DOUBLECLICK_REVISION, "Open"},
      {Gui::DOUBLECLICK_PENDING_CHANGE, "SubmitChange"},
      {Gui::DOUBLECLICK_SHELVE_FOLDER, "Unshelve"},
      {Gui::DOUBLECLICK_SUBMITTED_CHANGE, "ViewSubmitted"},
      {Gui::DOUBLECLICK_BRANCH_MAPPING, "ViewBranchmapping"},
      {Gui::DOUBLECLICK_LABEL, "Viewlabel"},
      {Gui::DOUBLECLICK_WORKSPACE, "ViewWorkspace"},
      {Gui::DOUBLECLICK_JOB, "ViewJob"},
      {Gui::DOUBLECLICK_STREAM, "ViewStream"},
  };
  // The table above has fifteen rows, so a setting added without a row here fails at this point.
  ASSERT_EQ(Gui::DoubleClickSettings().size(), 15);
  const DoubleClickTranslator translator;
  for (const auto& c : cases) {
    // The default is passed as a key and comes back as its word, the same form a stored choice
    // has.
    EXPECT_EQ(translator.storedWord(c.path, Gui::DoubleClickDefault(c.path)), QLatin1String(c.word)) << c.path;
    EXPECT_TRUE(QByteArray(c.path).startsWith("DoubleClickBehavior.xml:DoubleClick")) << c.path;
  }
  // A stored choice wins over the default.
  Prefs::SetValue<QString>(Prefs::FQ(Gui::DOUBLECLICK_LABEL), QStringLiteral("SyncLabel"));
  EXPECT_EQ(translator.match(translator.storedWord(Gui::DOUBLECLICK_LABEL, DoubleClickTranslator::Viewlabel),
                             {DoubleClickTranslator::Viewlabel, DoubleClickTranslator::SyncLabel}),
            int(DoubleClickTranslator::SyncLabel));
}

TEST_F(DoubleClickTest, WordsDifferingInCaseMatchNothing) {
  const DoubleClickTranslator translator;
  QList<Key> all;
  QSet<QString> words;
  // The keys run without a gap from 0 to KeyCount - 1. Collecting the words in a set drops
  // duplicates, so two keys with the same word would bring the count below 45.
  for (int key = 0; key < DoubleClickTranslator::KeyCount; ++key) {
    all.append(static_cast<Key>(key));
    words.insert(translator.UntranslatedString(key));
    EXPECT_FALSE(translator.TranslatedString(key).isEmpty()) << key;
  }
  EXPECT_EQ(words.size(), 45);
  // Matching is exact: "ViewLabel" is not "Viewlabel", and the blank after "Open" is not trimmed.
  for (const char* stored : {"open", "viewlabel", "ViewLabel", "", "Open "})
    EXPECT_EQ(translator.match(QLatin1String(stored), all), -1) << stored;
  EXPECT_EQ(translator.match(QStringLiteral("Viewlabel"), all), int(DoubleClickTranslator::Viewlabel));
  // These spellings are the words kept in users' settings. Altering one, even to tidy it, would
  // leave choices already stored without a match.
  EXPECT_EQ(translator.match(QStringLiteral("SynChangelist"), all), int(DoubleClickTranslator::SynChangelist));
  EXPECT_EQ(translator.UntranslatedString(DoubleClickTranslator::ShowFolderHistory), QStringLiteral("ShowFolderHistory"));
  EXPECT_EQ(translator.TranslatedString(DoubleClickTranslator::MergeBranchmapping),
            QStringLiteral("Merge/Integrate using the branch mapping"));
  // The last key is 44, so 45 is the first number past the end. Numbers on either side must give a
  // null string, not read outside the table.
  for (int outside : {45, -1}) {
    EXPECT_TRUE(translator.UntranslatedString(outside).isNull()) << outside;
    EXPECT_TRUE(translator.TranslatedString(outside).isNull()) << outside;
  }
}

TEST_F(DoubleClickTest, TheFolderWordsFollowTheCatalogue) {
  OneWord catalogue;
  ASSERT_TRUE(QCoreApplication::installTranslator(&catalogue));
  const DoubleClickTranslator translator;
  // Despite its name, UntranslatedString() passes this folder word through the catalogue.
  // CheckOutFolder comes back unchanged because the installed translator has no text for it.
  EXPECT_EQ(translator.UntranslatedString(DoubleClickTranslator::ExpandCollapseFolder), QStringLiteral("X"));
  EXPECT_EQ(translator.UntranslatedString(DoubleClickTranslator::CheckOutFolder), QStringLiteral("CheckOutFolder"));
  QCoreApplication::removeTranslator(&catalogue);
  // The same object now gives the source word again, so the word is looked up at the call and not
  // kept from construction.
  EXPECT_EQ(translator.UntranslatedString(DoubleClickTranslator::ExpandCollapseFolder),
            QStringLiteral("ExpandCollapseFolder"));
}

}  // namespace
