/*
 * Checks the help catalogue, one string of "key:description" items joined by commas, first with
 * its source texts and then with a translator installed. Since a description may itself hold
 * commas and colons once translated, the second test finds items by a pattern instead of splitting
 * the string.
 */
#include "desktop/services/help/qxvc_help.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>

namespace {

// Turns one text of the catalogue's context into one with "," and ":".
class GermanDiff : public QTranslator {
 public:
  // A translator without loaded data counts as empty, and installTranslator() then returns false.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (QLatin1String(context) == QLatin1String("QXVC_Help") &&
        QLatin1String(source) == QLatin1String("Shows diff dialog"))
      return QStringLiteral("Zeigt, Dialog: Diff");
    if (QLatin1String(context) == QLatin1String("QXVC_Help") &&
        QLatin1String(source) == QLatin1String("Same as timelapse. Shows timelapse view"))
      return QStringLiteral("Wie timelapse");
    // A null string means no translation here, so the source text is used.
    return QString();
  }
};

// The description of key: up to the next ",key:", as a description has
// no such text.
QString itemOf(const QString& text, const QString& key) {
  // The leading group keeps "workspace" from matching the end of "opt_no_workspace". A comma ends
  // the item only if a lower-case key and a colon follow, so "Zeigt, Dialog: Diff" is captured
  // whole.
  QRegularExpression item("(?:^|,)" + key + ":(.*?)(?=,[a-z_]+:|$)");
  return item.match(text).captured(1);
}

TEST(QxvcHelpTest, TheUntranslatedCatalogueHasItsThirtyFiveItemsInOrder) {
  QString text = QXVC_Help().translatedString();
  EXPECT_TRUE(text.startsWith(
      "help:Print the requested help message,branchmappings:Shows list of branch mappings,"))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(",opt_no_workspace:Note: This command does not require a client "
                            "workspace"));
  // Works only while no source text holds a comma; one more would make 36 items.
  QStringList items = text.split(',');
  ASSERT_EQ(items.size(), 35);
  const char* keys[] = {"help", "branchmappings", "branches", "diff", "groups", "branch",
                        "change", "client", "workspace", "depot", "group", "job", "label",
                        "user", "jobs", "labels", "pendingchanges", "resolve", "revisiongraph",
                        "revgraph", "streamgraph", "streams", "submit", "submittedchanges",
                        "timelapse", "timelapseview", "tlv", "users", "workspaces", "clients",
                        "shutdown", "opt_options", "opt_force", "opt_change",
                        "opt_no_workspace"};
  // Takes the text before the first colon, so the one in "Note: This command" does no harm.
  for (int i = 0; i < 35; ++i) EXPECT_EQ(items[i].section(':', 0, 0), keys[i]) << i;
  EXPECT_TRUE(items.contains("shutdown:Shut downs the qxv service"));
  EXPECT_TRUE(items.contains("opt_force:-f -- forces the opertion"));
  EXPECT_TRUE(items.contains("opt_change:-c num -- changelist number <num>"));
}

TEST(QxvcHelpTest, TranslationsGoInUnescapedAndOnlyIntoLaterCatalogues) {
  QString before = QXVC_Help().translatedString();
  GermanDiff german;
  ASSERT_TRUE(QCoreApplication::installTranslator(&german));
  // Needs a new object built under the translator; the string in before keeps its source texts.
  QString after = QXVC_Help().translatedString();
  QCoreApplication::removeTranslator(&german);

  EXPECT_TRUE(before.contains(",diff:Shows diff dialog,groups:"));
  EXPECT_TRUE(after.contains(",diff:Zeigt, Dialog: Diff,groups:")) << after.toStdString();
  EXPECT_EQ(itemOf(after, "tlv"), "Wie timelapse");
  EXPECT_EQ(itemOf(after, "timelapseview"), itemOf(after, "tlv"));
  EXPECT_EQ(itemOf(before, "timelapseview"), itemOf(before, "tlv"));
  // Everything but the two translated texts is unchanged.
  QString undone = after;
  // replace() changes every occurrence, so both items that share the timelapse text are turned
  // back.
  undone.replace("Zeigt, Dialog: Diff", "Shows diff dialog");
  undone.replace("Wie timelapse", "Same as timelapse. Shows timelapse view");
  EXPECT_EQ(undone, before);
}

}  // namespace
