// The field items of spec forms: check lists over value lists (with and
// without captions), select fields, one-line, password and multi-line
// fields across edit modes, comment fields, captions, text search and the
// multi-line editor's size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "desktop/gui/expandabletextedit.h"
#include "desktop/gui/specfielditems.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using Gui::CheckItem;
using Op::FormDesc;

// A field as a spec definition gives it: "code name type length option".
FormDesc::Element Field(int code, const QString& name, const char* type, const char* option = "optional",
                        const QString& values = QString(), const QString& preset = QString()) {
  const QString fields = QStringLiteral("%1 %2 %3 32 %4").arg(code).arg(name, QLatin1String(type), QLatin1String(option));
  // Values and preset are preceded by the field's name, as in "Options compress,rmdir". Without
  // any, the string stays empty; the name alone would look like a list that is there.
  return FormDesc::Element(fields, QString(), QString(), values.isEmpty() ? QString() : name + ' ' + values,
                           preset.isEmpty() ? QString() : name + ' ' + preset, {});
}

Findable::Options Flags(QTextDocument::FindFlags flags = {}) {
  Findable::Options o;
  o.flags = flags;
  return o;
}

class FieldItemsTest : public ::testing::Test {
 protected:
  // Parent of what the items create. Items in a test's body are destroyed before this member, so
  // the form still exists when they go.
  std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
};

// The two lists run in step: caption i belongs to the box that stands for word i, so a change to
// one needs the same change in the other.
const QStringList kStreamCaptions{
    "Submitting files to the stream restricted to stream owner", "Locked (only the stream owner can edit stream settings)",
    "Allow change propagation to parent", "Allow change propagation from parent"};
const QStringList kStreamWords{"ownersubmit", "locked", "toparent", "fromparent"};
// The word of a captioned box may be either half of its pair: "ownersubmit" is the second,
// "toparent" the first. A checked box means that the word in kStreamWords holds, not that a
// particular half does.
const char kStreamOptions[] = "allsubmit/ownersubmit,unlocked/locked,toparent/notoparent,fromparent/nofromparent";

TEST_F(FieldItemsTest, CheckListsShowFillAndCollectTheirOptions) {
  // A pair that negates, like "noallwrite/allwrite", or a single word becomes a box; other
  // alternatives become a combo box. With captions, "allsubmit/ownersubmit" becomes a box too.
  // getData() gives the words of the boxes before those of the combo boxes, so "ownersubmit
  // locked" comes back as "locked ownersubmit".
  struct Case {
    const char* values;
    bool captioned;
    const char* fill;
    QStringList boxes;       // captions, in order
    QList<bool> checked;     // after the fill
    QStringList combos;      // each combo's items joined by "|", then its current text after "="
    const char* collected;
  };
  const Case cases[] = {
      {"noallwrite/allwrite,noclobber/clobber", false, "allwrite noclobber", {"allwrite", "clobber"}, {true, false}, {},
       "allwrite noclobber"},
      {"noallwrite/allwrite,noclobber/clobber", false, "noallwrite clobber", {"allwrite", "clobber"}, {false, true}, {},
       "noallwrite clobber"},
      {"allsubmit/ownersubmit,unlocked/locked", false, "ownersubmit locked", {"locked"}, {true},
       {"allsubmit|ownersubmit=ownersubmit"}, "locked ownersubmit"},
      {kStreamOptions, true, "ownersubmit unlocked toparent nofromparent", kStreamCaptions, {true, false, true, false},
       {}, "ownersubmit unlocked toparent nofromparent"},
      {kStreamOptions, true, "allsubmit locked notoparent fromparent", kStreamCaptions, {false, true, false, true}, {},
       "allsubmit locked notoparent fromparent"},
      // An unchecked one-word box collects nothing.
      {"compress,rmdir", false, "rmdir", {"compress", "rmdir"}, {false, true}, {}, "rmdir"},
      {"local/unix/mac,compress", false, "mac compress", {"compress"}, {true}, {"local|unix|mac=mac"}, "compress mac"},
      // Words the list does not know are ignored.
      {"noclobber/clobber", false, "clobber bogus", {"clobber"}, {true}, {}, "clobber"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.values) + " filled with " + c.fill);
    CheckItem item(Field(309, "Options", "line", "optional", c.values));
    if (c.captioned) item.setLabelList(kStreamCaptions, kStreamWords);
    QWidget* ui = item.createUI(form.get());
    ASSERT_EQ(ui->parentWidget(), form.get());
    // click() does nothing on a disabled box, so the list is opened for the click further down.
    item.setEditable(1);
    QStringList captions;
    for (QCheckBox* b : item.checkBoxes()) captions << b->text();
    EXPECT_EQ(captions, c.boxes);
    QSignalSpy modified(&item, &Gui::WidgetItem::widgetModified);
    item.fillData({c.fill});
    QList<bool> checked;
    for (QCheckBox* b : item.checkBoxes()) checked << b->isChecked();
    EXPECT_EQ(checked, c.checked);
    QStringList combos;
    for (QComboBox* box : item.comboBoxes()) {
      QStringList items;
      for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
      combos << items.join('|') + '=' + box->currentText();
    }
    EXPECT_EQ(combos, c.combos);
    EXPECT_EQ(item.getData(), QStringList(c.collected));
    // What is collected fills the same boxes again.
    CheckItem again(Field(309, "Options", "line", "optional", c.values));
    if (c.captioned) again.setLabelList(kStreamCaptions, kStreamWords);
    again.createUI(form.get());
    again.fillData(item.getData());
    EXPECT_EQ(again.getData(), item.getData());
    if (!item.checkBoxes().isEmpty()) {
      // A click flips the box's word.
      item.checkBoxes().first()->click();
      EXPECT_GT(modified.count(), 0);
      // In the first case the click turns "allwrite noclobber" into "noallwrite noclobber".
      EXPECT_NE(item.getData(), QStringList(c.collected));
    }
  }
}

TEST_F(FieldItemsTest, CheckListEditModesAndCaptionedEnabling) {
  struct Case {
    const char* option;
    int mode;
    bool enabled;
  };
  // Mode 0 closes the list and modes 1 and 2 open it, but a field with the option "always" stays
  // closed in mode 1, even with admin editing allowed.
  for (const Case& c : {Case{"optional", 0, false}, Case{"optional", 1, true}, Case{"optional", 2, true},
                        Case{"always", 1, false}}) {
    SCOPED_TRACE(std::string(c.option) + " mode " + std::to_string(c.mode));
    CheckItem item(Field(707, "Options", "line", c.option, kStreamOptions));
    item.setLabelList(kStreamCaptions, kStreamWords);
    item.setForceVertCheckList(true);
    item.setHideGroupBox(true);
    QWidget* ui = item.createUI(form.get());
    // A QGroupBox is a QWidget too, so a cast could not tell the two apart; the exact class name
    // can.
    EXPECT_STREQ(ui->metaObject()->className(), "QWidget");
    item.setAllowAdminEditing(true);  // not consulted by check lists
    item.setEditable(c.mode);
    EXPECT_EQ(item.isEditable(), c.enabled);
    for (QCheckBox* b : item.checkBoxes()) EXPECT_EQ(b->isEnabled(), c.enabled);
  }
  CheckItem item(Field(707, "Options", "line", "optional", kStreamOptions));
  item.setLabelList(kStreamCaptions, kStreamWords);
  EXPECT_TRUE(qobject_cast<QGroupBox*>(item.createUI(form.get())));
  item.setEditable(1);
  // "Locked" is enough to pick the second box, whose whole caption is longer. The call comes after
  // setEditable(1), which has opened the list, so that just this box is closed again.
  item.setCheckboxEditable("Locked", 0);
  QList<bool> enabled;
  for (QCheckBox* b : item.checkBoxes()) enabled << b->isEnabled();
  EXPECT_EQ(enabled, (QList<bool>{true, false, true, true}));
}

TEST(OptionPairLabelTest, NegationPairsGiveTheirBase) {
  struct Case {
    const char* first;
    const char* second;
    const char* plain;
    const char* prefixed;
  };
  // The result is the base word or, with true, the negated one, whichever side of the pair it is
  // on: "noallwrite/allwrite" and "toparent/notoparent" both work, and "un" counts like "no". Two
  // words that do not negate each other give an empty string, and two equal words give the word
  // itself.
  const Case cases[] = {
      {"noallwrite", "allwrite", "allwrite", "noallwrite"}, {"toparent", "notoparent", "toparent", "notoparent"},
      {"unlocked", "locked", "locked", "unlocked"},         {"allsubmit", "ownersubmit", "", ""},
      {"compress", "compress", "compress", "compress"},
      // The whole word must be a prefix and word characters.
      {"no-clobber", "clobber", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "/" + c.second);
    EXPECT_EQ(CheckItem::optionPairLabel(c.first, c.second, false), QString(c.plain));
    EXPECT_EQ(CheckItem::optionPairLabel(c.first, c.second, true), QString(c.prefixed));
  }
}

TEST_F(FieldItemsTest, SelectFieldsOfferNoneSelectedOnlyWhenTheyMay) {
  const QString none = Gui::SelectItem::NoneSelected();
  EXPECT_EQ(none, "(none selected)");
  struct Case {
    int code;
    const char* option;
    const char* values;
    QStringList fills;  // in turn
    QStringList items;  // afterwards
    QString current;
    QStringList collected;
  };
  // "(none selected)" comes first for the optional field 304, but field 313 goes without it
  // although it is optional. A required field gets it once a value arrives that the list lacks,
  // and a single time for both "z" and "q". While it is selected, "\t" is collected. A comment in
  // brackets belongs to the entry shown and not to the value: "standard (a comment)" collects
  // "standard", and "operator" finds its entry.
  const Case cases[] = {
      {304, "optional", "a/b", {}, {none, "a", "b"}, none, {"\t"}},
      {304, "optional", "a/b", {"b "}, {none, "a", "b"}, "b", {"b"}},
      {304, "required", "x/y", {"y"}, {"x", "y"}, "y", {"y"}},
      // A value the list lacks keeps the selection and offers the entry once.
      {304, "required", "x/y", {"y", "z", "q"}, {none, "x", "y"}, "y", {"y"}},
      {313, "optional", "submitunchanged/revertunchanged", {}, {"submitunchanged", "revertunchanged"},
       "submitunchanged", {"submitunchanged"}},
      {659, "required", "standard (a comment)/operator (a comment)", {}, {"standard (a comment)", "operator (a comment)"},
       "standard (a comment)", {"standard"}},
      {659, "required", "standard (a comment)/operator (a comment)", {"operator"},
       {"standard (a comment)", "operator (a comment)"}, "operator (a comment)", {"operator"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.values + " filled " + c.fills.join(',').toStdString());
    Gui::SelectItem item(Field(c.code, "Type", "select", c.option, c.values));
    item.createUI(form.get());
    for (const QString& f : c.fills) item.fillData({f});
    QStringList items;
    for (int i = 0; i < item.comboBox()->count(); ++i) items << item.comboBox()->itemText(i);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(item.comboBox()->currentText(), c.current);
    EXPECT_EQ(item.getData(), c.collected);
    if (!c.fills.isEmpty()) {
      // The line edit holds the last value as it came, trimmed, even where the combo box kept its
      // selection: after "y", "z" and "q" the line edit has "q" and the combo box "y".
      EXPECT_EQ(item.lineEdit()->text(), c.fills.last().trimmed());
    }
  }
  Gui::SelectItem item(Field(304, "Type", "select", "optional", "a/b"));
  QWidget* stack = item.createUI(form.get());
  item.fillData({"b"});
  // Clearing goes back to the first entry, "(none selected)" for this field, and empties the line
  // edit as well.
  item.clearData();
  EXPECT_EQ(item.comboBox()->currentIndex(), 0);
  EXPECT_TRUE(item.lineEdit()->text().isEmpty());
  EXPECT_EQ(item.getData(), QStringList("\t"));
  item.fillData({"a"});
  item.fillData({""});
  EXPECT_EQ(item.getData(), QStringList("\t")) << "an empty value clears";
  for (int mode : {1, 2, 0}) {
    item.setEditable(mode);
    EXPECT_EQ(item.isEditable(), mode != 0);
    // Both widgets sit in one stack and the mode picks the one on top: the combo box for 1 and 2,
    // the line edit for 0. The cast gives both branches of the conditional one type.
    EXPECT_EQ(static_cast<QStackedWidget*>(stack)->currentWidget(),
              mode ? static_cast<QWidget*>(item.comboBox()) : item.lineEdit());
  }
  Gui::SelectItem fixed(Field(304, "Type", "select", "always", "a/b"));
  fixed.createUI(form.get());
  fixed.setEditable(1);
  EXPECT_FALSE(fixed.isEditable());
}

TEST_F(FieldItemsTest, LineFieldsFollowModeNameAndPlaceholder) {
  const QString placeholder = "x_new_spec_name_x";
  // editableBefore is read after setEditable() and editableAfter after fillData(), because the
  // value can change it both ways. A Job field closes once it gets "job000012" but stays open for
  // "new"; a Client key in mode 2 is closed until the placeholder arrives. In mode 1 the
  // placeholder opens nothing but is still not shown, with the suffix "_2" too. Admin editing
  // opens the Client key in mode 1, yet neither Host in mode 0 nor Password in mode 2.
  struct Case {
    int code;
    const char* name;
    const char* option;
    int mode;
    bool admin;
    QString fill;
    bool editableBefore;
    bool editableAfter;
    QString shown;
    bool newAfter;
  };
  const Case cases[] = {
      {101, "Job", "optional", 1, false, "new", true, true, "new", false},
      {101, "Job", "optional", 1, false, "job000012", true, false, "job000012", false},
      {101, "Job", "key", 2, false, "new", true, true, "new", true},
      // A new spec's placeholder name opens the field and is never shown.
      {301, "Client", "key", 2, false, placeholder, false, true, "", false},
      {301, "Client", "key", 1, false, placeholder + "_2", false, false, "", false},
      {301, "Client", "key", 1, false, "ws", false, false, "ws", false},
      {301, "Client", "key", 1, true, "ws", true, true, "ws", false},
      {302, "Host", "optional", 0, true, "h", false, false, "h", false},
      {657, "Password", "optional", 2, true, "p", false, false, "p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode) + " filled " + c.fill.toStdString());
    Gui::LineItem item(Field(c.code, c.name, "word", c.option));
    item.setAllowAdminEditing(c.admin);
    item.createUI(form.get());
    // The field's name is its caption's, never its value.
    EXPECT_EQ(item.lineEdit()->text(), QString());
    item.setEditable(c.mode);
    EXPECT_EQ(item.isEditable(), c.editableBefore);
    item.fillData({c.fill});
    EXPECT_EQ(item.isEditable(), c.editableAfter);
    // The widget has to agree with isEditable(): a closed field is read-only, has no frame and
    // takes the focus by a click but not by Tab.
    EXPECT_EQ(item.lineEdit()->isReadOnly(), !c.editableAfter);
    EXPECT_EQ(item.lineEdit()->hasFrame(), c.editableAfter);
    EXPECT_EQ(item.lineEdit()->focusPolicy(), c.editableAfter ? Qt::StrongFocus : Qt::ClickFocus);
    EXPECT_EQ(item.lineEdit()->text(), c.shown);
    EXPECT_EQ(item.isNew(), c.newAfter);
  }
  Gui::LineItem item(Field(302, "Host", "word"));
  item.createUI(form.get());
  QSignalSpy modified(&item, &Gui::WidgetItem::widgetModified);
  item.fillData({"h"});
  EXPECT_EQ(item.getData(), QStringList("h"));
  item.clearData();
  // A cleared line gives an empty list, not a list with one empty string as the multi-line field
  // does.
  EXPECT_EQ(item.getData(), QStringList());
  EXPECT_EQ(modified.count(), 2);
}

TEST_F(FieldItemsTest, PasswordIsTypedOnlyWhileTheUserIsCreated) {
  struct Case {
    bool showAlways;
    const char* option;
    int mode;
    bool shown;
    bool editable;
  };
  // Mode 0 hides the field unless it is to be shown always; typing needs mode 2 and an option
  // other than "always".
  const Case cases[] = {
      {false, "optional", 0, false, false}, {true, "optional", 0, true, false}, {false, "optional", 1, true, false},
      {false, "optional", 2, true, true},   {false, "always", 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("always shown " + std::to_string(c.showAlways) + " mode " + std::to_string(c.mode) + " " + c.option);
    Gui::PasswordItem item(Field(657, "Password", "line", c.option), c.showAlways);
    QLabel* label = item.createLabel(form.get());
    item.createUI(form.get());
    item.setEditable(c.mode);
    // isHidden() tells what was asked of the widget itself. isVisible() would be false in every
    // case, since the form is not shown.
    EXPECT_EQ(!label->isHidden(), c.shown);
    EXPECT_EQ(!item.lineEdit()->isHidden(), c.shown);
    EXPECT_EQ(item.isEditable(), c.editable);
    EXPECT_EQ(item.lineEdit()->isReadOnly(), !c.editable);
    EXPECT_EQ(item.lineEdit()->echoMode(), QLineEdit::Password);
  }
  Gui::PasswordItem item(Field(657, "Password", "line"), false);
  item.createUI(form.get());
  // The lines are joined by a space, runs of spaces shrink to one and the ends are trimmed.
  item.fillData({" a  b", "c "});
  EXPECT_EQ(item.getData(), QStringList("a b c"));
}

TEST_F(FieldItemsTest, MultiLineFieldsCollectLinesOrText) {
  struct Case {
    bool split;
    QStringList fill;
    QStringList collected;
  };
  // With split, each line is an entry of its own; without it the lines come back as one string
  // joined by "\n". An empty fill gives one empty string either way.
  const Case cases[] = {
      {true, {}, {""}},
      {false, {}, {""}},
      {true, {"a", "", "b"}, {"a", "", "b"}},
      {false, {"a", "", "b"}, {"a\n\nb"}},
  };
  QScrollArea area;
  for (const Case& c : cases) {
    SCOPED_TRACE((c.split ? "split: " : "whole: ") + c.fill.join('|').toStdString());
    Gui::MultiLineItem item(Field(311, "Description", "text"), &area, c.split);
    item.createUI(form.get());
    item.setEditable(1);
    item.fillData(c.fill);
    EXPECT_EQ(item.getData(), c.collected);
  }
  QWidget* inner = new QWidget;
  // The area takes ownership of inner. This comes before createUI(), so that the editor is made
  // inside the area.
  area.setWidget(inner);
  Gui::MultiLineItem view(Field(311, "View", "llist"), &area, true);
  view.createUI(inner);
  EXPECT_EQ(view.textEdit()->scrollArea(), &area);
  EXPECT_EQ(view.textEdit()->lineWrapMode(), QTextEdit::NoWrap);
  // A server value read-only is shown as it is, not rendered.
  view.setEditable(0);
  EXPECT_FALSE(view.isEditable());
  view.fillData({"<b>bold</b>", "&amp;"});
  // Rendered as HTML, the two lines would read "bold" and "&" instead.
  EXPECT_EQ(view.textEdit()->toPlainText(), "<b>bold</b>\n&amp;");
  EXPECT_EQ(view.textEdit()->frameShape(), QFrame::NoFrame);
  view.setEditable(1);
  EXPECT_TRUE(view.isEditable());
  EXPECT_EQ(view.textEdit()->frameShape(), QFrame::StyledPanel);
  Gui::MultiLineItem fixed(Field(311, "View", "llist", "always"), &area, true);
  fixed.createUI(inner);
  fixed.setEditable(1);
  EXPECT_FALSE(fixed.isEditable());
  // Unlike a check list, this field opens for an admin even with the option "always".
  // setEditable() is called again afterwards to apply the new allowance.
  fixed.setAllowAdminEditing(true);
  fixed.setEditable(1);
  EXPECT_TRUE(fixed.isEditable());
}

TEST_F(FieldItemsTest, SearchesStepThroughMatchesAndStartOver) {
  Gui::LineItem line(Field(302, "Host", "word"));
  line.createUI(form.get());
  line.fillData({"a foo b"});
  QLineEdit* edit = line.lineEdit();
  const Findable::Options whole = Flags(QTextDocument::FindWholeWords);
  // The first search selects "foo" at 2, the second finds no further match and drops the
  // selection, and the third starts from the beginning again.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const bool found = line.find("foo", whole);
    EXPECT_EQ(found, round != 1);
    EXPECT_EQ(edit->selectionStart(), found ? 2 : -1);
    EXPECT_EQ(edit->selectedText(), found ? "foo" : "");
  }
  struct Case {
    const char* text;
    const char* search;
    QTextDocument::FindFlags flags;
    int start;  // -1: not found
  };
  // The search text is taken literally: "." is found at 1, not at the "a" a pattern would match
  // first. "c++" is found as a whole word too, where a plain word-boundary test would fail, since
  // neither "+" nor the space after it is a word character.
  const Case cases[] = {
      {"use c++ here", "c++", {}, 4},
      {"use c++ here", "c++", QTextDocument::FindWholeWords, 4},
      {"a.b", ".", {}, 1},
      {"Foo", "foo", {}, 0},
      {"Foo", "foo", QTextDocument::FindCaseSensitively, -1},
      {"foobar", "foo", QTextDocument::FindWholeWords, -1},
      {"foo", "foo", QTextDocument::FindWholeWords, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " in " + c.text);
    Gui::LineItem item(Field(302, "Host", "word"));
    item.createUI(form.get());
    item.fillData({c.text});
    EXPECT_EQ(item.find(c.search, Flags(c.flags)), c.start >= 0);
    EXPECT_EQ(item.lineEdit()->selectionStart(), c.start);
  }

  Gui::SelectItem select(Field(304, "Type", "select", "optional", "a/b"));
  select.createUI(form.get());
  select.fillData({"b"});
  select.setEditable(0);
  EXPECT_TRUE(select.find("b", Flags()));
  EXPECT_EQ(select.lineEdit()->selectedText(), "b");
  select.setEditable(1);
  EXPECT_FALSE(select.find("b", Flags())) << "a combo box that takes no typing finds nothing";

  QScrollArea area;
  Gui::MultiLineItem text(Field(311, "Description", "text"), &area, false);
  text.createUI(form.get());
  text.fillData({"one foo", "two foo"});
  QTextEdit* te = text.textEdit();
  // "one foo" and its line break take 8 positions, so the second match is at 8 + 4 = 12. Then
  // comes one miss that leaves no selection, and the next search starts over at 4.
  const int starts[] = {4, 12, -1, 4};
  for (int start : starts) {
    SCOPED_TRACE(start);
    EXPECT_EQ(text.find("foo", Flags()), start >= 0);
    EXPECT_EQ(te->textCursor().hasSelection(), start >= 0);
    if (start >= 0) {
      EXPECT_EQ(te->textCursor().selectionStart(), start);
    }
  }
  te->moveCursor(QTextCursor::End);
  EXPECT_TRUE(text.find("foo", Flags(QTextDocument::FindBackward)));
  EXPECT_EQ(te->textCursor().selectionStart(), 12);
}

TEST_F(FieldItemsTest, CaptionsCommentsAndNames) {
  struct Case {
    const char* name;
    const char* caption;
  };
  // Captions can differ from the field's name, but object names go by the field: "Client" is
  // captioned "Workspace:" and named "Client" and "ClientLabel". An empty name gives an empty
  // caption, not a lone colon.
  for (const Case& c : {Case{"Client", "Workspace:"}, Case{"Frobs", "Frobs:"}, Case{"", ""}}) {
    Gui::LineItem item(Field(302, c.name, "word"));
    EXPECT_EQ(item.labelText(), QString(c.caption)) << c.name;
    QLabel* label = item.createLabel(form.get());
    EXPECT_EQ(label->text(), QString(c.caption));
    EXPECT_EQ(label->parentWidget(), form.get());
    EXPECT_EQ(label->contentsMargins(), QMargins(0, 4, 0, 0));
    EXPECT_EQ(item.calcFieldObjectName(), QString(c.name));
    EXPECT_EQ(item.calcLabelObjectName(), QString(c.name) + "Label");
    EXPECT_EQ(item.labelAlign(), Qt::AlignLeft | Qt::AlignTop);
  }
  EXPECT_FALSE(Gui::WidgetItem::UsingFontPrefs()) << "the font size setting is for the Mac";

  Gui::CommentItem comment(Field(320, "Note", "line", "optional", QString(), "preset text"));
  comment.createUI(form.get());
  EXPECT_EQ(comment.label()->text(), "preset text");
  // An empty fill leaves the preset in place, while a real value replaces it, with its blanks
  // reduced. getData() stays empty, so the text shown is not collected as a value.
  comment.fillData({});
  EXPECT_EQ(comment.label()->text(), "preset text");
  comment.fillData({" a  b", "c"});
  EXPECT_EQ(comment.label()->text(), "a b c");
  EXPECT_EQ(comment.getData(), QStringList());
  comment.setEditable(1);
  EXPECT_FALSE(comment.isEditable());
}

TEST_F(FieldItemsTest, TextEditorGrowsToSixteenLines) {
  Gui::ExpandableTextEdit edit(form.get());
  // The text is laid out once it is shown.
  form->resize(300, 600);
  edit.resize(300, 600);
  form->show();
  EXPECT_EQ(edit.objectName(), "expanding QTE");
  EXPECT_EQ(edit.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(edit.tabChangesFocus());
  const int line = edit.fontMetrics().lineSpacing();
  edit.setPlainText("one");
  // The width of the hint is 100 for one line and for twenty; the height follows the text up to 16
  // line spacings. Twenty lines give exactly 16 * line, and eight give something between one line
  // and that limit.
  const QSize one = edit.minimumSizeHint();
  EXPECT_EQ(one.width(), 100);
  EXPECT_GT(one.height(), 0);
  EXPECT_LT(one.height(), 16 * line);
  QStringList lines;
  for (int i = 0; i < 20; ++i) lines << QString::number(i);
  edit.setPlainText(lines.join('\n'));
  EXPECT_EQ(edit.minimumSizeHint(), QSize(100, 16 * line));
  lines = lines.mid(0, 8);
  edit.setPlainText(lines.join('\n'));
  EXPECT_GT(edit.minimumSizeHint().height(), one.height());
  EXPECT_LT(edit.minimumSizeHint().height(), 16 * line);
}

TEST(ExpandableTextEditTest, CursorMovesKeepTheEditorInView) {
  QScrollArea area;
  QWidget* inner = new QWidget;
  inner->setFixedSize(200, 1000);
  area.setWidget(inner);
  Gui::ExpandableTextEdit* edit = new Gui::ExpandableTextEdit(inner);
  // The editor starts at 800 of 1000 in an area 220 high, so it is out of view until the area
  // scrolls.
  edit->setGeometry(0, 800, 200, 60);
  QLineEdit* first = new QLineEdit(inner);
  first->setGeometry(0, 0, 200, 20);
  // No area was handed to the editor: it has to find it through its parents, which is why inner is
  // put into the area before the editor is made.
  ASSERT_EQ(edit->scrollArea(), &area);
  area.resize(220, 220);
  area.show();
  // A widget gets the focus only in the active window, so the test waits for the window before it
  // waits for hasFocus().
  QApplication::setActiveWindow(&area);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
  first->setFocus();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return first->hasFocus(); }, 2000));
  QScrollBar* bar = area.verticalScrollBar();
  edit->setPlainText("one\ntwo");
  EXPECT_EQ(bar->value(), 0) << "no focus, no scrolling";
  edit->setFocus();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return edit->hasFocus(); }, 2000));
  edit->moveCursor(QTextCursor::End);
  EXPECT_GT(bar->value(), 0);
  // The part of inner in view, in inner's own coordinates: it starts at the scroll value and is as
  // large as the viewport. The whole editor, 60 high, has to lie in it, not just the line with the
  // cursor.
  const QRect shown(QPoint(0, bar->value()), area.viewport()->size());
  EXPECT_TRUE(shown.contains(edit->geometry())) << bar->value();
}

}  // namespace
