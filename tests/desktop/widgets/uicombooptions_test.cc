// The revision options: the kinds offered under the workspace's features,
// the limit each page gives, showing a limit, the signals of a choice, drops
// and the change field's range.

#include "desktop/widgets/uicombooptions.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QValidator>
#include <memory>

#include "desktop/shell/features.h"
#include "desktop/widgets/uilineedit.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

// Base fixture for the revision options tests. The workspace, stash and fake store come from
// ListTest; the host added here is the parent of every options widget, so a test never deletes one
// itself.
struct UIComboOptionsTest : SpecListsTest::ListTest {
  void SetUp() override {
    ListTest::SetUp();
    host.reset(new QWidget);
  }
  // The host goes first and takes its options widgets with it, so they are destroyed while the
  // base fixture they were built on is still up.
  void TearDown() override {
    host.reset();
    ListTest::TearDown();
  }
  // Returns a widget owned by the host. Each call adds another one to the same host, which is how
  // the linking test gets its pair. The bits are option flags: 63 gives all six kinds, 31 leaves
  // out Have.
  UIComboOptions* make(unsigned bits) {
    auto* options = new UIComboOptions(workspace.get(), host.get());
    options->set(bits, true);
    return options;
  }
  static QStringList Items(const UIComboOptions& o) {
    QStringList items;
    for (int i = 0; i < o.comboBox()->count(); ++i) items << o.comboBox()->itemText(i);
    return items;
  }
  // Chooses the kind's row as the user would.
  static void Choose(UIComboOptions& o, UIComboOptions::IndexType kind) {
    // The row is found by the kind stored as item data, since a row number need not equal the
    // kind's value: pages added later go to the end. The assertion leaves only this helper, so the
    // calling test runs on after a missing row.
    const int row = o.comboBox()->findData(int(kind));
    ASSERT_GE(row, 0);
    o.comboBox()->setCurrentIndex(row);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand after the row is current.
    emit o.comboBox()->activated(row);
  }
  template <class T>
  T* child(const char* name) {
    // Searches the whole tree below the host by object name and gives null when nothing matches.
    // With two options widgets under one host the names would be ambiguous, so the tests that use
    // this build just one.
    return host->findChild<T*>(QLatin1String(name));
  }
  std::unique_ptr<QWidget> host;
};

TEST_F(UIComboOptionsTest, KindsFollowTheFeaturesInBuildOrder) {
  // The feature is switched before the widget is built, because the offered kinds are worked out
  // when options are set. The label kind then has neither a row, nor a set flag, nor a page.
  workspace->features()->setFeatureEnabled(Gui::Features::LABELING, false);
  UIComboOptions* options = make(31);
  EXPECT_EQ(Items(*options), (QStringList{"Revision", "Changelist", "Date/Time", "Workspace"}));
  EXPECT_FALSE(options->isSet(UIComboOptions::LabelOption));
  EXPECT_TRUE(options->isSet(UIComboOptions::ClientOption));
  EXPECT_FALSE(options->page(UIComboOptions::LabelIndex));
  EXPECT_EQ(options->comboBox()->objectName(), "optionsCombo");
  EXPECT_EQ(options->stackedWidget()->objectName(), "optionsStack");

  workspace->features()->setFeatureEnabled(Gui::Features::LABELING, true);
  workspace->features()->setFeatureEnabled(Gui::Features::CLIENTS, false);
  // Setting options again reads the features anew. Workspace loses its flag because CLIENTS is now
  // off, yet its row and page stay. Have lands before Label although the flags are written the
  // other way round, so the order within one call is the widget's own.
  options->set(UIComboOptions::LabelOption | UIComboOptions::HaveOption, true);
  EXPECT_EQ(Items(*options), (QStringList{"Revision", "Changelist", "Date/Time", "Workspace", "Have", "Label"}))
      << "new pages go last; a page once built stays";
  EXPECT_FALSE(options->isSet(UIComboOptions::ClientOption));
  const struct {
    UIComboOptions::IndexType kind;
    const char* name;
  } pages[] = {{UIComboOptions::RevisionIndex, "revisionWidget"}, {UIComboOptions::ChangeIndex, "changeHolder"},
               {UIComboOptions::ClientIndex, "clientHolder"},     {UIComboOptions::DateIndex, "dateHolder"},
               {UIComboOptions::LabelIndex, "labelHolder"},       {UIComboOptions::HaveIndex, "haveHolder"}};
  // Pages are looked up by kind, whatever their row. The client page must still be found here even
  // though its option is no longer set. The assertion on the pointer stops the test before a null
  // page is dereferenced.
  for (const auto& p : pages) {
    ASSERT_TRUE(options->page(p.kind)) << p.name;
    EXPECT_EQ(options->page(p.kind)->objectName(), p.name);
  }
}

TEST_F(UIComboOptionsTest, LimitsOfEachPage) {
  UIComboOptions* options = make(63);
  struct Case {
    UIComboOptions::IndexType kind;
    const char* field;  // the page's line edit; null for none
    const char* value;
    const char* limit;
  };
  // One row per rule. A revision is a number or one of the words head and none, and the words gain
  // their # sign; 5a, -1 and an empty field give an empty limit. Names are trimmed, so " ws1 "
  // becomes @ws1, and an empty label gives no limit rather than a lone @. Have needs no field at
  // all.
  const Case cases[] = {
      {UIComboOptions::RevisionIndex, "revisionEdit", "#5", "#5"},
      {UIComboOptions::RevisionIndex, "revisionEdit", "head", "#head"},
      {UIComboOptions::RevisionIndex, "revisionEdit", "none", "#none"},
      {UIComboOptions::RevisionIndex, "revisionEdit", "5a", ""},
      {UIComboOptions::RevisionIndex, "revisionEdit", "-1", ""},
      {UIComboOptions::RevisionIndex, "revisionEdit", "", ""},
      {UIComboOptions::ChangeIndex, "changeEdit", "12", "@12"},
      {UIComboOptions::ClientIndex, "clientEdit", " ws1 ", "@ws1"},
      {UIComboOptions::LabelIndex, "labelEdit", "", ""},
      {UIComboOptions::LabelIndex, "labelEdit", "rel1", "@rel1"},
      {UIComboOptions::HaveIndex, nullptr, "", "#have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field ? c.field : "have") + " " + c.value);
    // The mode comes first because limit() reads the page of the current kind; text set on another
    // page would not count.
    options->setMode(c.kind);
    if (c.field) child<QLineEdit>(c.field)->setText(c.value);
    EXPECT_EQ(options->limit().toString(), c.limit);
  }
  options->setMode(UIComboOptions::DateIndex);
  // The time is given without seconds, and the limit still writes them as 00.
  child<QDateTimeEdit>("dateEdit")->setDateTime(QDateTime(QDate(2012, 5, 1), QTime(13, 45)));
  EXPECT_EQ(options->limit().toString(), "@2012/05/01:13:45:00");
  // Dates, labels, workspaces and changes are all written with @, so the text alone does not show
  // that this is a date. The type does.
  EXPECT_EQ(options->limit().type(0), Op::DateLimit);
}

TEST_F(UIComboOptionsTest, SetLimitShowsItsPage) {
  UIComboOptions* options = make(63);
  const QDateTime shown(QDate(2020, 2, 3), QTime(4, 5, 6));
  // A date different from the limit's is shown first, so that the check below can tell a kept date
  // from one taken over. The spy is attached afterwards and counts only the setLimit calls.
  child<QDateTimeEdit>("dateEdit")->setDateTime(shown);
  QSignalSpy changed(options, &UIComboOptions::optionsChanged);
  // A date limit switches to the date page but leaves its field alone: 2012/05/01 goes in and
  // 2020-02-03 04:05:06 stays on show. A label limit, in contrast, does fill its field, trimmed.
  options->setLimit(Op::FileSpecLimit(Op::DateLimit, "2012/05/01", Op::OperatorNone));
  EXPECT_EQ(options->mode(), UIComboOptions::DateIndex);
  EXPECT_EQ(options->stackedWidget()->currentWidget(), options->page(UIComboOptions::DateIndex));
  EXPECT_EQ(options->dateTime(), shown) << "the shown date stays";
  options->setLimit(Op::FileSpecLimit(Op::LabelLimit, " rel1 ", Op::OperatorNone));
  EXPECT_EQ(options->mode(), UIComboOptions::LabelIndex);
  EXPECT_EQ(child<QLineEdit>("labelEdit")->text(), "rel1");
  options->setLimit(Op::FileSpecLimit::Have);
  EXPECT_EQ(options->mode(), UIComboOptions::HaveIndex);
  options->setLimit(Op::FileSpecLimit());
  EXPECT_EQ(options->mode(), UIComboOptions::HaveIndex) << "an empty limit changes nothing";
  // One signal each for the date, the label and Have; the empty limit adds none.
  EXPECT_EQ(changed.count(), 3);
}

TEST_F(UIComboOptionsTest, SetModeIsQuietAndAChoiceSignalsTwice) {
  UIComboOptions* options = make(63);
  // Both signals write into one list, so the test sees their order and not just their number. The
  // kind is part of the text: ChangeIndex is 1, hence "options 1".
  QStringList order;
  QObject::connect(options, &UIComboOptions::optionsChanged,
                   [&](int kind) { order << QStringLiteral("options %1").arg(kind); });
  QObject::connect(options, &UIComboOptions::activated, [&] { order << "activated"; });
  // Setting the mode from code must move the combo and the stack without a signal; otherwise a
  // caller that sets the mode in answer to optionsChanged would trigger itself again.
  options->setMode(UIComboOptions::LabelIndex);
  EXPECT_EQ(options->mode(), UIComboOptions::LabelIndex);
  EXPECT_TRUE(order.isEmpty());
  Choose(*options, UIComboOptions::ChangeIndex);
  EXPECT_EQ(order, (QStringList{"options 1", "activated"}));
  EXPECT_EQ(options->stackedWidget()->currentWidget(), options->page(UIComboOptions::ChangeIndex));
  options->setMode(UIComboOptions::RevisionIndex);
  EXPECT_EQ(options->mode(), UIComboOptions::RevisionIndex);
  EXPECT_EQ(options->comboBox()->currentText(), "Revision");

  // This widget has the change page only. Asking for the label kind finds no row, the combo goes
  // to -1, and mode() then falls back to RevisionIndex although there is no revision page either.
  // The limit must be null in that state.
  UIComboOptions* few = make(UIComboOptions::ChangeOption);
  few->setMode(UIComboOptions::LabelIndex);
  EXPECT_EQ(few->comboBox()->currentIndex(), -1) << "a kind without a page leaves no item current";
  EXPECT_EQ(few->mode(), UIComboOptions::RevisionIndex);
  EXPECT_TRUE(few->limit().isNull());
}

TEST_F(UIComboOptionsTest, DroppedChangeBecomesItsLimit) {
  UIComboOptions* options = make(63);
  QSignalSpy dropped(options, &UIComboOptions::objectDropped);
  // The objects are made by functions, so each form is created in the loop just before its drop.
  const struct {
    std::function<Ptr<Obj::Object>()> object;
    const char* limit;  // null: refused
  } cases[] = {
      {[&] { return Ptr<Obj::Object>(stash->formForID(Obj::CHANGE, "12")); }, "@12"},
      {[&] { return Ptr<Obj::Object>(stash->formForID(Obj::LABEL, "rel1")); }, "@rel1"},
      {[&] { return Ptr<Obj::Object>(stash->formForID(Obj::USER, "bob")); }, nullptr},
  };
  for (const auto& c : cases) {
    Gui::QXVMime mime;
    mime.objects = {c.object()};
    mime.sourceWorkspace = workspace.get();
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The handlers are called directly instead of through the event system. The enter event
    // decides acceptance, but the drop is sent even for the refused user, so dropEvent has to
    // refuse on its own as well.
    options->dragEnterEvent(&enter);
    EXPECT_EQ(enter.isAccepted(), c.limit != nullptr);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    options->dropEvent(&drop);
    if (c.limit) {
      EXPECT_EQ(options->limit().toString(), c.limit);
    }
  }
  // Only the change and the label are announced. The label was the last one taken, so its mode
  // must survive the user's drop.
  EXPECT_EQ(dropped.count(), 2);
  EXPECT_TRUE(dropped[0][0].toBool());
  EXPECT_EQ(options->mode(), UIComboOptions::LabelIndex) << "the refused user changed nothing";
}

TEST_F(UIComboOptionsTest, ALinkedObjectFollowsItsLeadersCombo) {
  UIComboOptions* leader = make(63);
  UIComboOptions* follower = make(63);
  follower->setIsLinked(leader);
  // The host is shown so that isHidden tells of the combo itself being hidden, not of a parent
  // that was never shown.
  host->show();
  EXPECT_TRUE(follower->comboBox()->isHidden());
  QSignalSpy changed(follower, &UIComboOptions::optionsChanged);
  // A choice in the leader's combo moves the follower's mode and page and makes the follower emit
  // its own optionsChanged once, with the same kind.
  Choose(*leader, UIComboOptions::LabelIndex);
  EXPECT_EQ(follower->mode(), UIComboOptions::LabelIndex);
  EXPECT_EQ(follower->stackedWidget()->currentWidget(), follower->page(UIComboOptions::LabelIndex));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toInt(), UIComboOptions::LabelIndex);
  // The follower's own combo is cut off: activated(0) would otherwise go to another page and add a
  // second signal.
  emit follower->comboBox()->activated(0);
  EXPECT_EQ(follower->stackedWidget()->currentWidget(), follower->page(UIComboOptions::LabelIndex))
      << "its own combo switches nothing";
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(UIComboOptionsTest, TheChangeFieldTakesOneToTwoBillion) {
  // The returned pointer is not needed, since the field is found through the host.
  make(UIComboOptions::ChangeOption);
  const QValidator* validator = child<QLineEdit>("changeEdit")->validator();
  ASSERT_TRUE(validator);
  const struct {
    const char* text;
    bool acceptable;
  } cases[] = {{"1", true}, {"2000000000", true}, {"0", false}, {"2000000001", false}, {"-5", false},
               {"12a", false}, {"1.5", false}};
  for (const auto& c : cases) {
    QString text = c.text;
    int pos = 0;
    // A validator may answer Invalid or Intermediate for text it does not take. Both count as
    // refused here, so 0 and 2000000001 pass the test with either answer. The text and position
    // are local variables because validate takes them by non-const reference.
    EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.acceptable) << c.text;
  }
}

}  // namespace
