// The file finder's changelist and date restriction: its pages, its text
// form in both directions, the revision range it gives, drops; and the form
// the saved-filter editor lays out around it.

#include "desktop/windows/file/uifilecombooptions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QValidator>
#include <memory>

#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/sentencekeyedit.h"
#include "desktop/widgets/specnameedit.h"
#include "desktop/widgets/uiclearabledateedit.h"
#include "desktop/widgets/uicombofilter.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/windows/file/filefinderwidget.h"
#include "desktop/windows/file/findfilequeryeditordelegate.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

// A control on a bare host widget, beside a query editor that has the file finder's delegate. The
// host is the Qt parent of both, so editor and options are borrowed pointers that die with it.
struct FileComboOptionsTest : SpecListsTest::ListTest {
  void SetUp() override {
    ListTest::SetUp();
    host.reset(new QWidget);
    editor = new QueryEditor(host.get());
    // Set before the control is made, because the control takes its comparisons and their words
    // from this editor's delegate.
    editor->setDelegate(new FindFileQueryEditorDelegate(workspace.get()));
    options = new UIFileComboOptions(workspace.get(), host.get(), editor, nullptr, Qt::WindowFlags());
  }
  // The host and its children go while the base's workspace still exists, since the control and
  // the delegate were both given it.
  void TearDown() override {
    host.reset();
    ListTest::TearDown();
  }
  QStringList items() const {
    QStringList out;
    for (int i = 0; i < options->optionsCombo()->count(); ++i) out << options->optionsCombo()->itemText(i);
    return out;
  }
  // Finds a part of the control by object name, which makes those names part of what the tests
  // rely on; null when there is none.
  template <class T>
  T* child(const char* name) const {
    return options->findChild<T*>(QLatin1String(name));
  }
  // The page of the kind, with the comparison chosen.
  void show(UIFileComboOptions::IndexType kind, const char* cmp) {
    // The pages must exist first: before set() there is no comparison, and any text given is lost.
    // This mask turns on both kinds.
    options->set(10, true);
    options->setMode(kind);
    options->setComparison(QLatin1String(cmp));
    // A fatal failure here leaves just this helper; the calling test goes on.
    ASSERT_EQ(options->comparison(), QString(cmp));
  }
  // Both pointers are cleared first, so a call that sets nothing leaves nulls for the tests' casts
  // and not stray values.
  void range(QWidget** first, QWidget** second) const {
    *first = *second = nullptr;
    options->getRangeEditors(first, second);
  }

  std::unique_ptr<QWidget> host;
  QueryEditor* editor = nullptr;
  UIFileComboOptions* options = nullptr;
};

TEST_F(FileComboOptionsTest, PagesAreBuiltOnceInOrder) {
  EXPECT_EQ(options->mode(), UIFileComboOptions::ChangeIndex);
  EXPECT_TRUE(options->currentText().isEmpty());
  EXPECT_TRUE(options->comparison().isNull());
  // Without pages there is no editor to hold the value, so the text is dropped and is not kept for
  // later.
  options->setCurrentText("77");
  EXPECT_TRUE(options->currentText().isEmpty());
  EXPECT_EQ(options->optionsWidgets()->count(), 0);

  options->set(10, true);
  // Repeated on purpose: the second call must find the pages in place and add neither combo
  // entries nor holders, as the counts below show.
  options->set(10, true);
  EXPECT_EQ(items(), (QStringList{"Changelist", "Date"}));
  EXPECT_EQ(options->optionsWidgets()->count(), 2);
  EXPECT_EQ(options->findChildren<QWidget*>("changeHolder").size(), 1);
  EXPECT_EQ(options->findChildren<QWidget*>("dateHolder").size(), 1);
  EXPECT_TRUE(options->isSet(UIFileComboOptions::DateOption));
  EXPECT_EQ(options->widgets(), (QList<QWidget*>{options->optionsCombo(), options->optionsWidgets()}));
  // The selector offers the delegate's comparisons with their words.
  auto* selector = options->findChild<SentenceKeyEdit*>("COMPARISON/Change");
  ASSERT_NE(selector, nullptr);
  // The keys and their order are those the delegate allows after "Change", ending in the range
  // "<=>".
  EXPECT_EQ(selector->sentenceKeys(), (QStringList{"=", "<", "<=", ">", ">=", "<=>"}));
  EXPECT_EQ(selector->displayableStringForKey("<=>"), QString("is between"));

  options->setMode(UIFileComboOptions::DateIndex);
  EXPECT_EQ(options->mode(), UIFileComboOptions::DateIndex);
  EXPECT_EQ(options->optionsCombo()->currentIndex(), 1);
  EXPECT_EQ(options->optionsWidgets()->currentWidget(), options->dateWidget());
}

TEST_F(FileComboOptionsTest, AUserChoiceSignalsTheKind) {
  options->set(10, true);
  QSignalSpy changed(options, &UIFileComboOptions::optionsChanged);
  QSignalSpy activated(options, &UIFileComboOptions::activated);
  options->setMode(UIFileComboOptions::DateIndex);
  EXPECT_EQ(changed.count(), 0) << "the program's choice is silent";
  // In Qt, setCurrentIndex() does not emit activated(), which is kept for user choices. The signal
  // is therefore emitted by hand once the index has moved.
  options->optionsCombo()->setCurrentIndex(0);
  emit options->optionsCombo()->activated(0);
  ASSERT_EQ(changed.count(), 1);
  // The signal carries the kind as an int, so a listener need not ask for the mode.
  EXPECT_EQ(changed[0][0].toInt(), int(UIFileComboOptions::ChangeIndex));
  EXPECT_EQ(options->mode(), UIFileComboOptions::ChangeIndex);
  EXPECT_GE(activated.count(), 1);
}

TEST_F(FileComboOptionsTest, ChangelistRangeText) {
  show(UIFileComboOptions::ChangeIndex, "<=>");
  EXPECT_EQ(child<QStackedWidget>("changeEditor")->currentIndex(), 1) << "a range shows two editors";
  QWidget* first;
  QWidget* second;
  range(&first, &second);
  auto* a = qobject_cast<SpecNameEdit*>(first);
  auto* b = qobject_cast<SpecNameEdit*>(second);
  ASSERT_TRUE(a && b);
  // The blanks test trimming: " 12 " and " 40 " give the text "12,40", and the filter puts an "@"
  // before each end.
  a->setSpecName(" 12 ");
  b->setSpecName(" 40 ");
  EXPECT_EQ(options->currentText(), QString("12,40"));
  EXPECT_EQ(options->getOptionFilter(), QString("@12,@40"));
  // A range needs both ends. With one empty, the text and the filter are empty too, and no
  // half-open range is made.
  b->setSpecName("");
  EXPECT_EQ(options->currentText(), QString(""));
  EXPECT_EQ(options->getOptionFilter(), QString(""));

  // A single value fills both ends, so 77 becomes the range from 77 to 77.
  options->setCurrentText("77");
  EXPECT_EQ(a->specName(), QString("77"));
  EXPECT_EQ(b->specName(), QString("77"));
  options->setCurrentText("");
  EXPECT_TRUE(a->specName().isEmpty());
  EXPECT_TRUE(b->specName().isEmpty());
  // "#head" is no number the second editor could hold, so that end takes the first value and the
  // text reads back as "5,5".
  options->setCurrentText("5,#head");
  EXPECT_EQ(options->currentText(), QString("5,5"));

  options->setComparison("=");
  EXPECT_EQ(child<QStackedWidget>("changeEditor")->currentIndex(), 0);
}

TEST_F(FileComboOptionsTest, DateRangeText) {
  show(UIFileComboOptions::DateIndex, "<=>");
  EXPECT_EQ(options->dateValueEditor()->currentIndex(), 1);
  // As with changelists, "#head" cannot be shown as a date, and both ends become 2012/1/5.
  options->setCurrentText("2012/1/5,#head");
  QWidget* first;
  QWidget* second;
  range(&first, &second);
  auto* a = qobject_cast<UIClearableDateEdit*>(first);
  auto* b = qobject_cast<UIClearableDateEdit*>(second);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->specDate(), QDate(2012, 1, 5));
  EXPECT_EQ(b->specDate(), QDate(2012, 1, 5));
  options->setCurrentText("2012/1/5,2012/3/7");
  EXPECT_EQ(options->currentText(), QString("2012/1/5,2012/3/7"));
  // The range takes in both days whole: the first end gets 00:00 and the last 23:59.
  EXPECT_EQ(options->getOptionFilter(), QString("@2012/1/5:00:00,@2012/3/7:23:59"));
  b->clearText();
  EXPECT_EQ(options->currentText(), QString(""));
  EXPECT_EQ(options->getOptionFilter(), QString(""));
}

TEST_F(FileComboOptionsTest, SingleValuesRoundTrip) {
  show(UIFileComboOptions::DateIndex, ">=");
  options->setCurrentText("2012/3/7");
  EXPECT_EQ(options->date(), QDate(2012, 3, 7));
  EXPECT_EQ(options->currentText(), QString("2012/3/7"));
  // Unreadable text clears the date set above and does not leave it standing, so the text and the
  // filter become empty.
  options->setCurrentText("not a date");
  EXPECT_TRUE(options->date().isNull());
  EXPECT_EQ(options->currentText(), QString(""));
  EXPECT_EQ(options->getOptionFilter(), QString(""));

  options->setMode(UIFileComboOptions::ChangeIndex);
  options->setComparison("=");
  options->setCurrentText("  31 ");
  EXPECT_EQ(options->currentText(), QString("31"));
}

// Strict comparisons move the value by one unit, since the filter's ends are inclusive. Below
// 2012/3/1 is "@2012/2/29", the day before in a leap year, and below 15 is "@14". Above 15 starts
// at 16 and runs to "#head". A changelist that is not a number, or is empty, gives an empty
// filter.
TEST_F(FileComboOptionsTest, OptionFilters) {
  const struct {
    UIFileComboOptions::IndexType kind;
    const char* cmp;
    const char* value;
    const char* filter;
  } cases[] = {
      {UIFileComboOptions::DateIndex, "<", "2012/3/1", "@2012/2/29"},
      {UIFileComboOptions::DateIndex, "<=", "2012/3/1", "@2012/3/1:23:59"},
      {UIFileComboOptions::DateIndex, ">", "2012/3/1", "@2012/3/2,#head"},
      {UIFileComboOptions::DateIndex, ">=", "2012/3/1", "@2012/3/1,#head"},
      {UIFileComboOptions::DateIndex, "=", "2012/3/1", "@2012/3/1:00:00,@2012/3/1:23:59"},
      {UIFileComboOptions::ChangeIndex, "=", "15", "@15,@15"},
      {UIFileComboOptions::ChangeIndex, "<", "15", "@14"},
      {UIFileComboOptions::ChangeIndex, "<=", "15", "@15"},
      {UIFileComboOptions::ChangeIndex, ">", "15", "@16,#head"},
      {UIFileComboOptions::ChangeIndex, ">=", "15", "@15,#head"},
      {UIFileComboOptions::ChangeIndex, "<", "x", ""},
      {UIFileComboOptions::ChangeIndex, ">", "x", ""},
      {UIFileComboOptions::ChangeIndex, "=", "", ""},
  };
  for (const auto& c : cases) {
    // One control serves all the cases, so kind, comparison and value are set anew each time; the
    // comparison comes before the text because it decides which editor receives it.
    show(c.kind, c.cmp);
    options->setCurrentText(QLatin1String(c.value));
    EXPECT_EQ(options->getOptionFilter(), QString(c.filter)) << c.cmp << " " << c.value;
  }
}

TEST_F(FileComboOptionsTest, EditsReachTheQueryEditor) {
  options->set(10, true);
  QSignalSpy edited(editor, &QueryEditor::textEdited);
  QSignalSpy apply(editor, &QueryEditor::applyFilterRequested);
  QSignalSpy activated(options, &UIFileComboOptions::activated);
  const struct {
    const char* editor;
    // Enter in the single changelist editor also activates the control; in the two range editors
    // it just requests the filter.
    bool activates;  // the range editors do not
  } changes[] = {{"changeEdit", true}, {"changeEdit1", false}, {"changeEdit2", false}};
  for (const auto& c : changes) {
    auto* edit = child<SpecNameEdit>(c.editor);
    ASSERT_NE(edit, nullptr) << c.editor;
    // The spies outlive the loop's turns, so they are emptied before each editor to count its
    // signals alone.
    edited.clear();
    apply.clear();
    activated.clear();
    edit->editField()->setText("9");
    emit edit->editField()->returnPressed();
    // How often an edit is reported is left open, but one press of Enter must request the filter
    // exactly once.
    EXPECT_GE(edited.count(), 1) << c.editor;
    EXPECT_EQ(apply.count(), 1) << c.editor;
    EXPECT_EQ(activated.count() > 0, c.activates) << c.editor;
  }
  // Unlike the changelist editors, all three date editors activate the control, the two range ends
  // included.
  for (const char* name : {"dateEdit", "dateEdit1", "dateEdit2"}) {
    auto* edit = child<UIClearableDateEdit>(name);
    ASSERT_NE(edit, nullptr) << name;
    edited.clear();
    apply.clear();
    activated.clear();
    edit->setDate(QDate(2001, 2, 3));
    emit edit->returnPressed();
    EXPECT_GE(edited.count(), 1) << name;
    EXPECT_EQ(apply.count(), 1) << name;
    EXPECT_GE(activated.count(), 1) << name;
  }
  // A number outside the changelist range is not taken as typed.
  auto* single = child<SpecNameEdit>("changeEdit");
  int pos = 0;
  // The validator may call this number invalid or merely unfinished, so the check is just that it
  // is not acceptable. validate() takes its arguments by reference, hence the two locals.
  QString big = "2000000001";
  EXPECT_NE(single->editField()->validator()->validate(big, pos), QValidator::Acceptable);
}

TEST_F(FileComboOptionsTest, OnlyADroppedChangelistIsTaken) {
  options->set(10, true);
  QSignalSpy dropped(options, &UIFileComboOptions::objectDropped);
  // A user is the wrong kind of object and an empty drop has none; both are refused and neither
  // emits the signal.
  EXPECT_FALSE(Drop(options, {Ptr<Obj::Object>(stash->formForID(Obj::USER, "bob"))}));
  EXPECT_FALSE(Drop(options, {}));
  EXPECT_EQ(dropped.count(), 0);
  // Accepting the drop emits objectDropped with true, but the control leaves its own text empty.
  EXPECT_TRUE(Drop(options, {Ptr<Obj::Object>(stash->formForID(Obj::CHANGE, "12"))}));
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_TRUE(dropped[0][0].toBool());
  EXPECT_TRUE(options->currentText().isEmpty()) << "the number is not copied";
}

TEST_F(FileComboOptionsTest, ANonStringDisplayIsShownAsItsKeyWithAWarning) {
  struct WidgetDisplays : FindFileQueryEditorDelegate {
    using FindFileQueryEditorDelegate::FindFileQueryEditorDelegate;
    QVariant displayableValue(const QueryEditor* e, Query::Type t, const QStringList& p) const override {
      // A QSize cannot be shown as a word. Just "<" after a property is replaced; other paths
      // still get the base delegate's answer.
      if (p.size() == 2 && p[1] == QLatin1String("<")) return QVariant(QSize(1, 1));
      return FindFileQueryEditorDelegate::displayableValue(e, t, p);
    }
  };
  editor->setDelegate(new WidgetDisplays(workspace.get()));
  // Capturing has to begin before the control exists, as the warning comes while its selector is
  // being filled.
  QxTest::CapturedWarnings warnings;
  // A second control is made after the delegate was swapped, with its own object name and just the
  // changelist page.
  auto* own = new UIFileComboOptions(workspace.get(), host.get(), editor, "own", Qt::WindowFlags());
  own->set(UIFileComboOptions::ChangeOption, true);
  auto* selector = own->findChild<SentenceKeyEdit*>("COMPARISON/Change");
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->displayableStringForKey("<"), QString("<<>"));
  ASSERT_FALSE(warnings.messages().isEmpty());
  EXPECT_TRUE(warnings.messages().first().contains("for the path 'COMPARISON/Change.<'"));
  EXPECT_EQ(own->objectName(), QString("own"));
}

TEST(FileFinderWidgetTest, LaysOutTheFinderForm) {
  QWidget form;
  // Not deleted here: setupUi() makes it a child of the form, whose destructor frees it.
  auto* ui = new Ui::FileFinderWidget;
  ui->setupUi(&form, nullptr);
  EXPECT_EQ(ui->parent(), &form);
  EXPECT_EQ(ui->objectName(), QString("FileFinderWidget"));
  ASSERT_NE(ui->queryEditor, nullptr);
  EXPECT_NE(dynamic_cast<FindFileQueryEditorDelegate*>(ui->queryEditor->delegate()), nullptr);
  EXPECT_EQ(ui->queryEditor->nestingMode(), QueryEditor::NestingModeList);
  EXPECT_EQ(ui->fileFilter->objectName(), QString("fileFilter"));
  EXPECT_EQ(ui->includeDeleted->text(), QString("Include deleted depot files"));
  EXPECT_EQ(ui->includeDeleted->parent(), &form);
  auto* name = form.findChild<QLabel*>("NameLabel");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QString("Name matches any of the following:"));
  EXPECT_EQ(ui->ModifiedLabel->text(), QString("Submission date or changelist:"));
  // The label is created but left without a parent, and the options control is not created at all;
  // whoever embeds the form has to supply and place them.
  EXPECT_EQ(ui->ModifiedLabel->parent(), nullptr) << "the filter editor places it";
  EXPECT_EQ(ui->fileComboOptions, nullptr);
}

}  // namespace
