/*
 * Tests two selection widgets, the charset combo and the language chooser. The charset tests
 * compare the offered items and follow the current index as charsets are selected and the None
 * entry comes and goes. The language tests run against a temporary program directory, where
 * translation files are created before a widget is constructed to list them. The final test covers
 * the stored language preference and its fallback to the locale.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>

#include "desktop/gui/charsetcombo.h"
#include "desktop/gui/languagewidget.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

// Writes an item as "text=data", so one without data ends in "=", as in "English=".
QStringList Items(const QComboBox& combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i) + '=' + combo.itemData(i).toString();
  return items;
}

TEST(CharsetComboTest, TheOfferedSetsWithTheServerNamesAsData) {
  CharsetCombo combo;
  const QStringList items = Items(combo);
  ASSERT_EQ(items.size(), 22);
  const QStringList expected = {
      "Unicode (UTF-8)=utf8",
      "Unicode (UTF-8, BOM)=utf8-bom",
      "Unicode (UTF-16)=utf16le-bom",
      "Unicode (UTF-16, no BOM)=utf16le",
      "Unicode (UTF-16, Big-Endian)=utf16be-bom",
      "Unicode (UTF-16, Big-Endian, no BOM)=utf16be",
      "Unicode (UTF-32)=utf32le-bom",
      "Unicode (UTF-32, no BOM)=utf32le",
      "Unicode (UTF-32, Big-Endian)=utf32be-bom",
      "Unicode (UTF-32, Big-Endian, no BOM)=utf32be",
      "Western European (ISO 8859-1)=iso8859-1",
      "Western European (WinAnsi 1252)=winansi",
      "Western European (Mac OS Roman)=macosroman",
      "Western European (ISO 8859-15)=iso8859-15",
      "Japanese (Shift-JIS)=shiftjis",
      "Japanese (EUC-JP)=eucjp",
      "Cyrillic (ISO 8859-5)=iso8859-5",
      "Cyrillic (KOI8-R)=koi8-r",
      "Cyrillic (WinAnsi 1251)=cp1251",
      "Korean (CP949)=cp949",
      "Chinese (CP936 GBK)=cp936",
      "Chinese (CP950 Big5)=cp950",
  };
  EXPECT_EQ(items, expected);
  EXPECT_EQ(combo.currentCharset(), QStringLiteral("utf8"));
  // The "%2" inside the first argument must come out unchanged and not be taken for a place
  // marker.
  EXPECT_EQ(CharsetCombo::ToString(QStringLiteral("100%2"), QStringLiteral("x")), QStringLiteral("100%2 (x)"));
}

TEST(CharsetComboTest, SelectingByExactServerName) {
  CharsetCombo combo;
  combo.setCharset(QStringLiteral("utf16be-bom"));
  EXPECT_EQ(combo.currentIndex(), 4);
  // Wrong case, an unknown name and an empty one all leave the selection at index 4.
  for (const char* unknown : {"UTF16BE-BOM", "nope", ""}) {
    combo.setCharset(QLatin1String(unknown));
    EXPECT_EQ(combo.currentIndex(), 4) << unknown;
  }
  combo.clear();
  // With no items the charset is a null string, unlike the None entry, whose charset is empty but
  // not null.
  EXPECT_TRUE(combo.currentCharset().isNull());
}

TEST(CharsetComboTest, TheNoneOption) {
  CharsetCombo combo;
  combo.addNoneOption();
  EXPECT_EQ(combo.count(), 23);
  EXPECT_EQ(combo.currentIndex(), 0);
  EXPECT_EQ(combo.itemText(0), QStringLiteral("None"));
  EXPECT_TRUE(combo.currentCharset().isEmpty());
  EXPECT_FALSE(combo.currentCharset().isNull());
  // Adding None twice keeps one entry, and removing it twice takes away no charset.
  combo.addNoneOption();
  EXPECT_EQ(combo.count(), 23);
  combo.removeNoneOption();
  EXPECT_EQ(combo.count(), 22);
  EXPECT_EQ(combo.currentCharset(), QStringLiteral("utf8"));
  combo.removeNoneOption();
  EXPECT_EQ(combo.count(), 22);

  // With index 0 current, as above, adding None selected None. From index 3 the charset utf16le
  // stays selected and only its index moves to 4.
  combo.setCurrentIndex(3);
  combo.addNoneOption();
  EXPECT_EQ(combo.currentIndex(), 4);
  EXPECT_EQ(combo.currentCharset(), QStringLiteral("utf16le"));
  // Once the None entry exists, an empty charset selects it. Without it the selection would have
  // stayed put.
  combo.setCharset(QString());
  EXPECT_EQ(combo.currentIndex(), 0);
}

TEST(CharsetComboTest, OnWindowsUtf8WithABomComesFirst) {
  // Must be in force before the combos are constructed, since the platform decides the order of
  // their items.
  QxTest::ScopedPlatformID windows(Platform::WindowsID);
  CharsetCombo wizard;
  ASSERT_EQ(wizard.count(), 22);
  EXPECT_EQ(wizard.itemData(0).toString(), QStringLiteral("utf8-bom"));
  EXPECT_EQ(wizard.itemData(1).toString(), QStringLiteral("utf8"));
  // This mode puts a system default entry ahead of the 22 charsets, which moves utf8-bom to index
  // 1.
  CharsetCombo system(nullptr, CMUsedBySystemDefault);
  ASSERT_EQ(system.count(), 23);
  EXPECT_EQ(system.itemText(0), QStringLiteral("System (System Default)"));
  EXPECT_EQ(system.itemData(0).toString(), QStringLiteral("none"));
  EXPECT_EQ(system.itemData(1).toString(), QStringLiteral("utf8-bom"));
}

// Gives the program a directory of its own with a translations folder, so the languages offered
// depend only on the files a test installs.
class LanguageWidgetTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    ASSERT_TRUE(program.isValid());
    ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("translations")));
    // The translation files carry this name in lower case as their prefix, as in
    // "qxsandboxconfig_de.qm".
    Platform::SetApplicationName(QStringLiteral("QXSandboxConfig"));
    Platform::SetApplicationDirPathForTesting(program.path());
  }
  // The directory path and the default locale are global to the process, so both are put back for
  // the tests that follow.
  void TearDown() override {
    Platform::SetApplicationDirPathForTesting(QString());
    QLocale::setDefault(QLocale::system());
    PrefsTest::TearDown();
  }
  // Creates an empty file, because the language list is expected to depend on the file name alone.
  void install(const char* name) {
    QFile file(program.path() + QStringLiteral("/translations/") + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  QTemporaryDir program;
};

TEST_F(LanguageWidgetTest, TheItemsComeFromTheTranslationFiles) {
  // Files stay installed from row to row, so German is still listed after its own row. English is
  // offered even without a file, with empty data, and gets the code "en" once its file exists.
  const struct {
    std::vector<const char*> files;
    QStringList items;
  } cases[] = {
      {{}, {"English="}},
      {{"qxsandboxconfig_de.qm"}, {"German=de", "English="}},
      {{"qxsandboxconfig_en.qm"}, {"German=de", "English=en"}},
      // Not this program's, or no language code.
      {{"qt_fr.qm", "qxsandboxconfig_fr.ts", "qxsandboxconfig_x.y.qm"}, {"German=de", "English=en"}},
  };
  for (const auto& c : cases) {
    for (const char* f : c.files) install(f);
    // A new widget for each row, made after the files are installed.
    LanguageWidget widget;
    QComboBox* combo = widget.findChild<QComboBox*>(QStringLiteral("LanguageComboBox"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo, widget.combo());
    EXPECT_EQ(Items(*combo), c.items);
    EXPECT_EQ(widget.findChild<QLabel*>()->buddy(), combo);
  }
}

TEST_F(LanguageWidgetTest, CurrentLanguage) {
  {
    LanguageWidget none;
    EXPECT_TRUE(none.currentLanguage().isEmpty());
  }
  install("qxsandboxconfig_de.qm");
  install("qxsandboxconfig_ja.qm");
  LanguageWidget widget;
  widget.setCurrentLanguage(QStringLiteral("ja"));
  EXPECT_EQ(widget.currentLanguage(), QStringLiteral("ja"));
  EXPECT_EQ(widget.combo()->currentText(), QStringLiteral("Japanese"));
  // French has no file here, so the choice falls back to English, whose code is empty.
  widget.setCurrentLanguage(QStringLiteral("fr"));
  EXPECT_EQ(widget.combo()->currentText(), QStringLiteral("English"));
  EXPECT_TRUE(widget.currentLanguage().isEmpty());
}

TEST_F(LanguageWidgetTest, TheStoredLanguageOrTheLocales) {
  // Only the language part of the locale is used, so "fr_CA" gives "fr".
  QLocale::setDefault(QLocale(QStringLiteral("fr_CA")));
  EXPECT_EQ(LanguageWidget::LanguagePref(), QStringLiteral("fr"));
  const struct {
    const char* stored;
    // A well-formed code is read back as stored, including its territory. Path parts, upper case
    // and an empty value are refused, and the locale's "fr" is returned instead.
    const char* read;
  } cases[] = {{"de", "de"}, {"pt_BR", "pt_BR"}, {"../x", "fr"}, {"de/../../etc", "fr"}, {"DE", "fr"}, {"", "fr"}};
  const Prefs::Path path = Prefs::FQ("ApplicationSettings.xml:Connection/ApplicationLanguage");
  for (const auto& c : cases) {
    LanguageWidget::SetLanguagePref(QLatin1String(c.stored));
    EXPECT_EQ(LanguageWidget::LanguagePref(), QLatin1String(c.read)) << c.stored;
  }
  // What could not be used stays stored.
  LanguageWidget::SetLanguagePref(QStringLiteral("../x"));
  // Reads the setting itself, since LanguagePref would answer "fr" here and hide what is stored.
  EXPECT_EQ(Prefs::Variant(path, QString()).toString(), QStringLiteral("../x"));
}

}  // namespace
