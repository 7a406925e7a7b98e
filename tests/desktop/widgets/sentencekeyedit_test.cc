/*
 * Tests the widget that offers sentence keys with their displayed words, then the lines and
 * labelled separators of Rule. The key edit holds a label and a combo box in one stacked layout
 * and shows whichever suits the number of entries, while callers work with keys and not with rows.
 * Its tests follow the current key as entries are replaced, picked or not found, and count the
 * change signals on the way.
 */
#include "desktop/widgets/sentencekeyedit.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedLayout>

#include "desktop/gui/widgetutil.h"
#include "desktop/widgets/rule.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

// The key comes first and the displayed text second.
typedef SentenceKeyEdit::Entry E;

TEST(SentenceKeyEditTest, OneEntryIsALabelSeveralAreACombo) {
  SentenceKeyEdit single(E("a", "A"));
  EXPECT_EQ(single.currentKey(), QStringLiteral("a"));
  EXPECT_EQ(single.label()->text(), QStringLiteral("A"));
  EXPECT_EQ(static_cast<QStackedLayout*>(single.layout())->currentWidget(), single.label());
  // The size hint follows the widget being shown, so a single label does not reserve the width of
  // a combo box.
  EXPECT_EQ(single.sizeHint(), single.label()->sizeHint());
  EXPECT_EQ(single.currentDisplayableString(), QStringLiteral("A"));

  SentenceKeyEdit none;
  // Without entries the current key is the separator key and not an empty string, and the combo
  // box is shown.
  EXPECT_EQ(none.currentKey(), QStringLiteral("---"));
  EXPECT_EQ(static_cast<QStackedLayout*>(none.layout())->currentWidget(), none.comboBox());

  SentenceKeyEdit two({E("a", "A"), E("b", "B")});
  EXPECT_EQ(static_cast<QStackedLayout*>(two.layout())->currentWidget(), two.comboBox());
  EXPECT_EQ(two.sizeHint(), two.comboBox()->sizeHint());
  // The current key is the user property.
  EXPECT_EQ(WidgetUtil::UserProperty(&two).toString(), QStringLiteral("a"));
  EXPECT_TRUE(WidgetUtil::SetUserProperty(&two, QStringLiteral("b")));
  EXPECT_EQ(two.currentKey(), QStringLiteral("b"));
}

TEST(SentenceKeyEditTest, NewEntriesSignalOnlyADroppedKey) {
  SentenceKeyEdit edit({E("a", "A"), E("b", "B"), E("c", "C")});
  edit.setCurrentKey(QStringLiteral("b"));
  QSignalSpy changes(&edit, &SentenceKeyEdit::currentKeyChanged);
  // "b" is still among the new entries, so it stays current and nobody is told.
  edit.setEntries({E("c", "C"), E("b", "B")});
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(edit.currentKey(), QStringLiteral("b"));
  edit.setEntries({E("x", "X"), E("y", "Y")});
  // Now "b" is gone, so the first new entry "x" becomes current, and the replacement is announced
  // once.
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.first().first().toString(), QStringLiteral("x"));
  EXPECT_EQ(edit.currentKey(), QStringLiteral("x"));

  // A user's pick is told once.
  edit.comboBox()->setCurrentIndex(1);
  ASSERT_EQ(changes.count(), 2);
  EXPECT_EQ(changes.last().first().toString(), QStringLiteral("y"));
}

TEST(SentenceKeyEditTest, SeparatorsAndUnknownKeys) {
  SentenceKeyEdit edit({E("a", "A"), E("sep", "---"), E("b", "B")});
  // An entry displayed as "---" is a separator, and its own key "sep" is replaced by "---". An
  // index outside the list, such as -1 or 7, gives that same key.
  EXPECT_EQ(edit.entries(), (QList<E>{E("a", "A"), E("---", "---"), E("b", "B")}));
  EXPECT_EQ(edit.sentenceKeys(), (QStringList{"a", "---", "b"}));
  EXPECT_EQ(edit.keyAtIndex(-1), QStringLiteral("---"));
  EXPECT_EQ(edit.keyAtIndex(7), QStringLiteral("---"));
  EXPECT_EQ(edit.displayableStringForKey(QStringLiteral("zz")), QString());
  // QString compares null and empty as equal, so the line above cannot tell them apart. An unknown
  // key must give an empty string that is not null.
  EXPECT_FALSE(edit.displayableStringForKey(QStringLiteral("zz")).isNull());

  edit.setCurrentKey(QStringLiteral("b"));
  QxTest::CapturedWarnings warnings;
  edit.setCurrentKey(QStringLiteral("zz"));
  // An unknown key leaves the selection at "b" and only logs one warning.
  EXPECT_EQ(edit.currentKey(), QStringLiteral("b"));
  EXPECT_EQ(warnings.messages(),
            QStringList{QStringLiteral("SentenceKeyEdit::setCurrentKey - zz not found as a sentence key")});
}

TEST(RuleTest, LinesAndLabelledSeparators) {
  QWidget parent;
  Rule* h = Rule::CreateHRule(&parent);
  Rule* v = Rule::CreateVRule(&parent);
  EXPECT_EQ(h->objectName(), QStringLiteral("hline"));
  EXPECT_EQ(h->frameShape(), QFrame::HLine);
  EXPECT_EQ(v->objectName(), QStringLiteral("vline"));
  EXPECT_EQ(v->frameShape(), QFrame::VLine);
  EXPECT_EQ(v->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(Rule().objectName(), QStringLiteral("rule"));

  const struct {
    int platform;
    bool ownStyle;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    // The platform is set before the box is created, since it decides the style: under 0 the box
    // shares its parent's style, under 1 it has one of its own.
    QxTest::ScopedPlatformID platform(c.platform);
    QGroupBox* box = Rule::CreateLabelRule(&parent, QStringLiteral("Older"), Qt::darkGreen);
    EXPECT_EQ(box->title(), QStringLiteral("Older"));
    EXPECT_TRUE(box->isFlat());
    // The colour is checked in the disabled group, so the title keeps it even when the box is
    // disabled.
    EXPECT_EQ(box->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(Qt::darkGreen));
    EXPECT_EQ(box->style() != parent.style(), c.ownStyle) << c.platform;
  }
}

}  // namespace
