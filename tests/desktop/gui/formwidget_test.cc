// The spec form editor on a fake connection: filling and modification,
// follow-up updates in read-only and editable forms, a second layout, the
// border setting, the name rules, what a save sends, the text and HTML
// renderings, and one client form on screen.

#include "desktop/gui/formwidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <ctime>

#include "desktop/gui/expandabletextedit.h"
#include "desktop/gui/specfielditems.h"
#include "desktop/gui/formtitles.h"
#include "desktop/obj/group.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Gui::FormWidget;
using Obj::Testing::FormStore;

// The machine's time zone while it lives. (The op tests' zone guard comes
// with the client test settings, which clash with the desktop's.)
class Zone {
 public:
  // Both values are read before the body changes TZ. The flag is needed because qgetenv() returns
  // an empty array for an unset variable as well as for an empty one, and the destructor has to
  // restore the right one of the two.
  explicit Zone(const char* zone) : old(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    // The C library keeps its own zone data, so it has to be told to read TZ again after each
    // change, here and in the destructor.
    tzset();
  }
  ~Zone() {
    if (had)
      qputenv("TZ", old);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  const QByteArray old;
  const bool had;
};

Op::TagDict Row(std::initializer_list<std::pair<const char*, QString>> tags) { return FormStore::Row(tags); }

// A fake connection with ready answers for the client and job specs. Tests of other types script
// their own spec before they call init(), which lays the form out from it.
struct Store : FormStore {
  explicit Store(Op::MaxPerm perm = Op::MaxPermWrite) : FormStore(true, 31, false) {
    setMaxPerm(perm);
    // Each entry is a field's name, its code and its type. There are seven fields here, the number
    // that the layout test expects as items.
    context.script("spec -o client", Spec({"Client 301 word", "Update 302 date", "Owner 304 line", "Root 307 line",
                                           "AltRoots 308 llist", "Description 306 text", "View 311 wlist"}));
    context.script("spec -o job", Spec({"Job 101 word", "Status 102 select", "User 103 line", "Date 104 date",
                                        "Description 105 text"}));
  }
  // The name given to the object and the field that shows it are separate, so callers pass both,
  // as in "ws1" and {"Client", "ws1"}. An empty list makes a form that has a name but no values
  // yet.
  Ptr<Obj::Form> form(Obj::ObjectType type, const QString& name,
                      std::initializer_list<std::pair<const char*, QVariant>> values) {
    Ptr<Obj::Form> f(new Obj::Form(type, stash.get()));
    f->setName(name);
    for (const auto& v : values) f->setValue(v.first, v.second);
    return f;
  }
  // The spec texts of the saves ("<word> -i"), in order.
  QStringList saved() const {
    // Looks for the "-i" argument among all recorded commands, so saves of any type are found,
    // with or without a force flag.
    QStringList out;
    for (const FakeContext::Record& r : context.records)
      if (r.args.contains(QStringLiteral("-i"))) out << r.inputs.value(QStringLiteral("inputForm"));
    return out;
  }
  Ptr<Obj::Form> client() {
    return form(Obj::CLIENT, "ws1", {{"Client", "ws1"}, {"Owner", "bob"}, {"Root", "/home/u/ws1"},
                                     {"View", QStringList{"L1", "L2"}}});
  }
};

class FormWidgetTest : public GuiTest::PrefsTest {
 protected:
  // Returns null when the field is missing or is not a line item, so that a test can assert before
  // using the result.
  QLineEdit* Line(FormWidget& w, const char* name) {
    auto* item = qobject_cast<Gui::LineItem*>(w.findDataItem(QLatin1String(name)));
    return item ? item->lineEdit() : nullptr;
  }
};

TEST_F(FormWidgetTest, TypingMarksTheFormChangedAndTypingBackUnchanged) {
  Store s;
  FormWidget w;
  w.init(s.stash.get(), Obj::CLIENT);
  w.setEditable(1);
  w.setForm(s.client(), false);
  EXPECT_EQ(w.getData("Root"), QStringList{"/home/u/ws1"});
  EXPECT_EQ(w.getData("View"), (QStringList{"L1", "L2"}));
  EXPECT_FALSE(w.isFormModified());

  // The spy starts after the form is filled, so it records nothing but the effects of typing.
  QSignalSpy modified(&w, &FormWidget::formModified);
  QLineEdit* root = Line(w, "Root");
  ASSERT_TRUE(root);
  root->setFocus();
  // Puts the cursor at the end without selecting, so X is appended and Backspace takes away
  // exactly that character.
  root->end(false);
  QTest::keyClick(root, Qt::Key_X);
  EXPECT_TRUE(w.isFormModified());
  QTest::keyClick(root, Qt::Key_Backspace);
  EXPECT_FALSE(w.isFormModified());
  // The form compares with the values it was filled with and does not merely note that a key was
  // pressed: the first signal says Changed, and the last, after typing back, says Unchanged.
  ASSERT_GE(modified.count(), 2);
  EXPECT_EQ(modified.first().at(0).value<FormWidget::FieldChanges>(), FormWidget::Changed);
  EXPECT_EQ(modified.last().at(0).value<FormWidget::FieldChanges>(), FormWidget::Unchanged);
}

// In mode 0 the second answer replaces "/old" with "/new" in the widget. In modes 1 and 2 the user
// may be typing, so the widget keeps "/old" although the form object has moved on.
TEST_F(FormWidgetTest, OnlyAReadOnlyFormFollowsLaterUpdates) {
  const struct {
    int mode;
    const char* rootAfter;
  } cases[] = {{0, "/new"}, {1, "/old"}, {2, "/old"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Store s;
    s.context.script("client -o ws1", {{Row({{"Client", "ws1"}, {"Root", "/old"}, {"Update", "1"}})}, {}});
    FormWidget w;
    w.init(s.stash.get(), Obj::CLIENT);
    w.setEditable(c.mode);
    Ptr<Obj::Form> f = s.form(Obj::CLIENT, "ws1", {});
    w.setForm(f, true);
    // The fake holds its answers until deliver() is called, which lets the test decide when each
    // one arrives.
    ASSERT_TRUE(s.context.deliver());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return w.getData("Root") == QStringList{"/old"}; }));
    EXPECT_TRUE(w.isEnabled());

    s.context.script("client -o ws1", {{Row({{"Client", "ws1"}, {"Root", "/new"}, {"Update", "2"}})}, {}});
    f->validate(s.stash.get(), 0, true);
    ASSERT_TRUE(s.context.deliver());
    // Handles what the update may have queued; otherwise an editable form that wrongly followed it
    // could still look unchanged here.
    QCoreApplication::processEvents();
    // Separates a widget that ignores the update from an update that never came.
    EXPECT_EQ(f->value("Root").toString(), "/new") << "the spec object did update";
    EXPECT_EQ(w.getData("Root"), QStringList{QLatin1String(c.rootAfter)});
  }
}

// The typed text survives while the refreshed change still holds the placeholder. As soon as the
// refresh brings a real description, that one is shown, whether or not the user typed: "my change"
// gives way to "the server's".
TEST_F(FormWidgetTest, TheDefaultChangeKeepsWhatTheUserTypedOnARefresh) {
  const char kPlaceholder[] = "<enter description here>";
  const struct {
    const char* typed;  // null: nothing typed
    const char* held;   // the description the refresh brings
    const char* shown;
  } cases[] = {
      {"my change", kPlaceholder, "my change"},
      {"my change", "the server's", "the server's"},
      {nullptr, "the server's", "the server's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    Store s;
    s.context.script("spec -o change", FormStore::Spec({"Change 201 word", "Description 206 text", "Jobs 208 wlist"}));
    Ptr<Obj::Form> change = Obj::PendingChange::Create(s.stash.get(), Obj::PendingChange::DefaultName());
    change->setValue("Change", "default");
    change->setValue("Description", kPlaceholder);
    FormWidget w;
    w.init(s.stash.get(), Obj::PENDING_CHANGE);
    w.setEditable(1);
    w.setForm(change, false);
    ASSERT_EQ(w.getData("Description"), QStringList{kPlaceholder});
    if (c.typed) w.setData("Description", {c.typed});
    w.setData("Jobs", {"job1"});
    change->setValue("Description", c.held);
    change->setValue("Jobs", QStringList{"job2"});
    // Runs the widget's update handler by name, in place of a refresh from the server. The call
    // returns false if there is no such method, hence the assertion.
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "handleUpdate"));
    EXPECT_EQ(w.getData("Description"), QStringList{c.shown});
    // Unlike the description, the added job stays in all three cases, even though the refreshed
    // change holds "job2".
    EXPECT_EQ(w.getData("Jobs"), QStringList{"job1"}) << "jobs the user added stay";
  }
}

TEST_F(FormWidgetTest, AnEmptyGroupShowsOnlyItsName) {
  Store s;
  s.context.script("spec -o group", FormStore::Spec({"Group 401 word", "MaxResults 402 word", "Users 405 wlist"}));
  Ptr<Obj::Form> group(new Obj::Group(s.stash.get(), "g1"));
  group->setValue("Group", "g1");
  group->setValue("MaxResults", "100");
  FormWidget w;
  w.init(s.stash.get(), Obj::GROUP);
  w.setForm(group, false);
  EXPECT_EQ(w.getData("Group"), QStringList{"g1"});
  // The group object does hold "100", yet the field is blank. Joining first makes an empty list
  // and a list of empty strings count alike.
  EXPECT_TRUE(w.getData("MaxResults").join("").isEmpty()) << w.getData("MaxResults").join("|").toStdString();
  EXPECT_TRUE(w.getData("Users").join("").isEmpty());
}

TEST_F(FormWidgetTest, OnlyASuperUserSeesThePasswordOfAReadOnlyUser) {
  const struct {
    Op::MaxPerm perm;
    bool hidden;
  } cases[] = {{Op::MaxPermWrite, true}, {Op::MaxPermAdmin, true}, {Op::MaxPermSuper, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perm);
    Store s(c.perm);
    s.context.script("spec -o user", FormStore::Spec({"User 651 word", "Email 652 word", "Password 657 word"}));
    FormWidget w;
    // The form is never made editable, so the permission alone decides whether the password shows.
    // Admin permission is not enough.
    w.init(s.stash.get(), Obj::USER);
    auto* password = qobject_cast<Gui::PasswordItem*>(w.findDataItem(Gui::WidgetItem::PasswordCode));
    ASSERT_TRUE(password);
    EXPECT_EQ(password->lineEdit()->isHidden(), c.hidden);
  }
}

// In mode 1 the target gets what the widgets show. In mode 0 the text set in the widget is passed
// over: the target receives "held@x" from the form itself, and its update date is emptied.
TEST_F(FormWidgetTest, ApplyDataCopiesTypedValuesAndClearsAReadOnlyUpdateDate) {
  const struct {
    int mode;
    const char* email;   // what the target holds afterwards
    const char* update;
  } cases[] = {{1, "typed@x", "1325376000"}, {0, "held@x", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Store s;
    s.context.script("spec -o user", FormStore::Spec({"User 651 word", "Email 652 word", "Update 653 date"}));
    FormWidget w;
    w.init(s.stash.get(), Obj::USER);
    w.setEditable(c.mode);
    w.setForm(s.form(Obj::USER, "bob", {{"User", "bob"}, {"Email", "held@x"}, {"Update", "1325376000"}}), false);
    w.setData("Email", {"typed@x"});
    w.setData("Update", {"1325376000"});
    // The target begins with an update value of its own, so the empty result proves that the date
    // was cleared and not just left alone.
    Ptr<Obj::Form> target = s.form(Obj::USER, "bob2", {{"Update", "7"}});
    w.applyData(target);
    // Going through a string list lets the check accept a value stored as a single string or as a
    // list.
    EXPECT_EQ(target->value("Email").toStringList().join(""), c.email);
    EXPECT_EQ(target->value("Update").toStringList().join(""), c.update);
  }
}

TEST_F(FormWidgetTest, DeletingForcesOnlyForASuperUser) {
  const struct {
    Op::MaxPerm perm;
    const char* sent;
  } cases[] = {{Op::MaxPermWrite, "client -d ws1"}, {Op::MaxPermSuper, "client -d -f ws1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    Store s(c.perm);
    FormWidget w;
    w.init(s.stash.get(), Obj::CLIENT);
    w.setForm(s.client(), false);
    w.deleteForm();
    ASSERT_TRUE(s.context.deliver());
    QStringList deletes;
    // Keeps the delete commands and drops the other client commands that the form sends while it
    // loads.
    for (const QString& line : s.commands("client"))
      if (line.contains(" -d")) deletes << line;
    EXPECT_EQ(deletes, QStringList{QLatin1String(c.sent)});
  }
}

TEST_F(FormWidgetTest, AnEditedLabelCannotTurnOnAutoreload) {
  const struct {
    int mode;
    bool newSpec;
    bool enabled;
  } cases[] = {{1, false, false}, {2, false, true}, {2, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.newSpec);
    Store s;
    // Built by hand because the check boxes need a Values entry beside the field. Its two slash
    // pairs become two boxes, one for locking and one for autoreload.
    Op::TagDict spec;
    spec.insert("Fields0", "301 Label word 32 optional");
    spec.insert("Fields1", "309 Options line 64 optional");
    spec.insert("Values1", "Options unlocked/locked,noautoreload/autoreload");
    s.context.script("spec -o label", {{spec}, {}});
    FormWidget w;
    w.init(s.stash.get(), Obj::LABEL);
    w.setEditable(c.mode);
    // Called after setEditable(), since the outcome depends on the mode as well as on the flag:
    // the box is enabled for mode 2 with false and disabled for the other two combinations.
    w.arrangeSpecialCasesForEdit(Obj::LABEL, c.newSpec);
    auto* options = qobject_cast<Gui::CheckItem*>(w.findDataItem(309));
    ASSERT_TRUE(options);
    QCheckBox* autoreload = nullptr;
    QCheckBox* locked = nullptr;
    // The conditional picks the variable to assign to: the box whose text mentions "autoreload"
    // goes to one, any other box to the other. The assertion below then requires that both were
    // found.
    for (QCheckBox* b : options->checkBoxes())
      (b->text().contains("autoreload") ? autoreload : locked) = b;
    ASSERT_TRUE(autoreload && locked);
    EXPECT_EQ(autoreload->isEnabled(), c.enabled);
    EXPECT_TRUE(locked->isEnabled()) << "the other options stay open";
  }
}

TEST_F(FormWidgetTest, ASecondLayoutReplacesTheFirst) {
  Store s;
  FormWidget w;
  w.init(s.stash.get(), Obj::CLIENT);
  const int items = w.items().size();
  const int widgets = w.gridLayout()->count();
  ASSERT_EQ(items, 7);
  // Laying out the same type again must remove the old widgets first. Otherwise the grid would
  // hold more items and a second "RootLabel" would be found.
  w.setFormDesc(Obj::CLIENT);
  EXPECT_EQ(w.items().size(), items);
  EXPECT_EQ(w.gridLayout()->count(), widgets);
  EXPECT_EQ(w.innerWidget()->findChildren<QLabel*>(QStringLiteral("RootLabel")).size(), 1);
}

TEST_F(FormWidgetTest, BorderThicknessSetsTheRowSpacing) {
  const Prefs::Path key = Prefs::FQ("ApplicationSettings.xml:Forms/BorderThickness");
  QWidget plain;
  // The default spacing depends on the style, so it is read from an untouched layout and not
  // written as a number. The layout belongs to the plain widget.
  const int qtSpacing = (new QGridLayout(&plain))->verticalSpacing();
  {
    FormWidget w;
    EXPECT_TRUE(Prefs::ContainsVariant(key, QVariant::Int)) << "the key is written when absent";
    // The fallback of 7 differs from the expected value, so -1 must come from the store. That
    // value leaves Qt's own spacing alone, as the next check shows.
    EXPECT_EQ(Prefs::Value<int>(key, 7), -1);
    EXPECT_EQ(w.gridLayout()->verticalSpacing(), qtSpacing);
  }
  // Set before the second widget is built, as the constructor is where the spacing gets applied; a
  // value of 0 makes the rows touch.
  Prefs::SetValue<int>(key, 0);
  FormWidget touching;
  EXPECT_EQ(touching.gridLayout()->verticalSpacing(), 0);
}

// Answers the next message box with button and notes its title and text.
struct BoxAnswer {
  QMessageBox::StandardButton button;
  QString title, text;
  // The callback holds a pointer to this object, so the object has to stay where it was created.
  // Being declared last, the watch is destroyed first, while the strings it writes to still exist.
  GuiTest::ModalWatch watch{[this](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
      ADD_FAILURE() << "not a message box";
      modal->close();
      return;
    }
    title = box->windowTitle();
    text = box->text();
    QAbstractButton* b = box->button(button);
    if (b) b->click();
    else {
      // The box is dismissed even when the expected button is missing, so the test fails with a
      // message and does not stay blocked in the modal loop.
      ADD_FAILURE() << "no such button";
      box->reject();
    }
  }};
  explicit BoxAnswer(QMessageBox::StandardButton b) : button(b) {}
};

TEST_F(FormWidgetTest, NameRules) {
  const QString illegal = "Illegal, non-alphanumeric characters detected in the workspace name.\n";
  const QString question = "Whitespace is not allowed in the workspace name.\nDo you want the spaces fixed automatically?\n";
  // The rows also fix the order of the checks. "a b@c" breaks two rules but gets the
  // illegal-character message and no offer to repair the space; two spaces count as an empty name,
  // not as whitespace to fix. Three dots are illegal while two are accepted.
  const struct {
    const char* name;
    QMessageBox::StandardButton answer;  // NoButton: no box expected
    bool ok;
    QString text;         // the box's text
    const char* after;    // the name afterwards
  } cases[] = {
      {"ws1", QMessageBox::NoButton, true, "", "ws1"},
      {"my ws", QMessageBox::Yes, true, question, "my_ws"},
      {"my ws", QMessageBox::No, false, question, "my ws"},
      {"my\tws", QMessageBox::Yes, true, question, "my_ws"},
      {"1234", QMessageBox::Ok, false, "The workspace name must contain at least one non-numeric character.", "1234"},
      {"a...b", QMessageBox::Ok, false, illegal, "a...b"},
      {"a*b", QMessageBox::Ok, false, illegal, "a*b"},
      {"a#b", QMessageBox::Ok, false, illegal, "a#b"},
      {"a@b", QMessageBox::Ok, false, illegal, "a@b"},
      {"a b@c", QMessageBox::Ok, false, illegal, "a b@c"},
      {"-ws", QMessageBox::Ok, false, "The name may not begin with a '-' character.", "-ws"},
      {"  ", QMessageBox::Ok, false, "The workspace name may not be empty.", "  "},
      {"a..b", QMessageBox::NoButton, true, "", "a..b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A watch is set up even when no box is expected, so that an unexpected one is closed and
    // counted.
    BoxAnswer box(c.answer == QMessageBox::NoButton ? QMessageBox::Ok : c.answer);
    // A variable of its own, because the check may rewrite the name in place: with Yes, "my ws"
    // comes back as "my_ws"; with No it is unchanged.
    QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(FormWidget::ValidateID(name, Obj::CLIENT), c.ok);
    EXPECT_EQ(name, QString::fromUtf8(c.after));
    EXPECT_EQ(box.watch.seen(), c.answer == QMessageBox::NoButton ? 0 : 1);
    if (c.answer != QMessageBox::NoButton) {
      EXPECT_EQ(box.title, "Workspace: Invalid ID");
      EXPECT_EQ(box.text, c.text);
    }
  }
}

// The name messages title each type as the spec lists do.
TEST_F(FormWidgetTest, NameMessagesUseTheTypesFormTitle) {
  const struct {
    Obj::ObjectType type;
    const char* title;
  } cases[] = {{Obj::BRANCH, "Branch Mapping"},     {Obj::CHANGE, "Submitted Changelist"},
               {Obj::PENDING_CHANGE, "Pending Changelist"}, {Obj::STREAM, "Stream"},
               {Obj::DEPOT, "Depot"},               {Obj::USER, "User"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Ties the table to the shared titles, so a title changed there fails here first.
    ASSERT_EQ(Gui::SpecTypeTitle(c.type), c.title);
    BoxAnswer box(QMessageBox::Ok);
    // An empty name leads every type to the same message, in which the title is in lower case:
    // "Branch Mapping" gives "The branch mapping name may not be empty."
    QString name;
    EXPECT_FALSE(FormWidget::ValidateID(name, c.type));
    EXPECT_EQ(box.title, QString(c.title) + ": Invalid ID");
    EXPECT_EQ(box.text, "The " + QString(c.title).toLower() + " name may not be empty.");
  }
}

TEST_F(FormWidgetTest, AnInvalidNameSendsNothingAndAFixedOneIsSaved) {
  Store s;
  FormWidget w;
  w.init(s.stash.get(), Obj::CLIENT);
  w.setEditable(1);
  w.setForm(s.client(), false);
  w.setData("Client", {"my ws"});
  {
    // Each answer has a scope of its own, so one watch is gone before the next begins.
    BoxAnswer no(QMessageBox::No);
    EXPECT_FALSE(w.save());
  }
  // The result is not asserted, as a refused save may leave nothing to deliver.
  s.context.deliver();
  EXPECT_TRUE(s.saved().isEmpty());
  {
    BoxAnswer yes(QMessageBox::Yes);
    // Answering No left "my ws" in the field, so the second save asks again. Yes repairs the name
    // both in the field and in the spec that is sent.
    EXPECT_TRUE(w.save());
  }
  ASSERT_TRUE(s.context.deliver());
  EXPECT_EQ(w.getData("Client"), QStringList{"my_ws"});
  ASSERT_EQ(s.saved().size(), 1) << s.commands("client").join(",").toStdString();
  const QString sent = s.saved().first();
  EXPECT_TRUE(sent.contains("Client:\tmy_ws") || sent.contains("Client: my_ws")) << sent.toStdString();
  EXPECT_TRUE(sent.contains("/home/u/ws1")) << "fields the user left keep their values";
}

// With admin permission and mode 1, the client's save carries "-f" and the job's does not.
TEST_F(FormWidgetTest, OnlyAJobIsSavedWithoutAdminEditing) {
  const struct {
    Obj::ObjectType type;
    const char* word;
    bool force;
  } cases[] = {{Obj::CLIENT, "client", true}, {Obj::JOB, "job", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Store s(Op::MaxPermAdmin);
    FormWidget w;
    w.init(s.stash.get(), c.type);
    w.setEditable(1);
    w.setForm(c.type == Obj::CLIENT ? s.client()
                                    : s.form(Obj::JOB, "job1", {{"Job", "job1"}, {"User", "bob"}, {"Status", "open"},
                                                                {"Description", "d"}}),
              false);
    EXPECT_TRUE(w.save());
    // Nothing has been delivered yet, so the second save begins while the first is still open, and
    // both must be sent.
    EXPECT_TRUE(w.save()) << "each save starts its own agent";
    ASSERT_TRUE(s.context.deliver());
    QStringList sent;
    for (const QString& line : s.commands(QLatin1String(c.word)))
      if (line.contains(" -i")) sent << line;
    ASSERT_EQ(sent.size(), 2) << sent.join(",").toStdString();
    for (const QString& line : sent) EXPECT_EQ(line.contains(" -f"), c.force) << line.toStdString();
  }
}

TEST_F(FormWidgetTest, DatesAreSentAsSecondsWhenTheSystemFormatIsOn) {
  // Has to come before any conversion: midnight on 1 January 2012 is 15340 days of 86400 seconds
  // after the epoch, or 1325376000, in UTC alone.
  Zone utc("UTC");
  // Written with the machine's own locale, so the text has the form that the widget reads on
  // whatever system the test runs.
  const QString longText = QLocale::system().toString(QDateTime(QDate(2012, 1, 1), QTime(0, 0)), QLocale::LongFormat);
  const struct {
    QString shown;
    QString sent;
  } cases[] = {{longText, "1325376000"}, {"not a date", "not a date"}};
  // Text that cannot be read as a date is passed on as typed, which leaves the judgement to the
  // server.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    EXPECT_EQ(FormWidget::DateTextToSeconds(c.shown), c.sent);
    Store s;
    FormWidget w;
    w.init(s.stash.get(), Obj::JOB);
    w.setEditable(1);
    w.setForm(s.form(Obj::JOB, "job1", {{"Job", "job1"}, {"User", "alice"}, {"Description", "d"}}), false);
    w.setData("Date", {c.shown});
    ASSERT_TRUE(w.save());
    ASSERT_TRUE(s.context.deliver());
    ASSERT_EQ(s.saved().size(), 1);
    const QString form = s.saved().first();
    EXPECT_TRUE(form.contains("Date:\t" + c.sent) || form.contains("Date: " + c.sent)) << form.toStdString();
  }
}

TEST_F(FormWidgetTest, RenderingsAsTextAndHtml) {
  Store s;
  // Takes the place of the store's seven-field client spec, so the renderings below can be
  // compared in full.
  s.context.script("spec -o client", FormStore::Spec({"Client 301 word", "Root 307 line", "View 311 wlist"}));
  Ptr<Obj::Form> f = s.form(Obj::CLIENT, "ws1",
                            {{"Client", "ws1"}, {"Root", "/home/u/ws1"}, {"View", QStringList{"L1", "L2"}}});
  // A single value follows its name on the same line, while a list starts on the next line with
  // one entry per line. A blank line ends each field.
  EXPECT_EQ(FormWidget::GetFormatted(f, s.stash.get()), "Client: ws1\n\nRoot: /home/u/ws1\n\nView:\nL1\nL2\n\n");
  const QString page = FormWidget::GetHtmlFormatted(f, s.stash.get(), {});
  EXPECT_TRUE(page.contains("<title>ws1</title>"));
  EXPECT_TRUE(page.contains("<p align=center><span><strong>ws1</strong></span></p>"));
  EXPECT_TRUE(page.contains("<td valign=top>Root</td>\n<td valign=top>:</td>\n<td>/home/u/ws1</td>"));
  EXPECT_TRUE(page.contains("<td valign=top>View</td>\n<td valign=top>:</td>\n<td>L1<br>L2</td>"));
  EXPECT_FALSE(page.contains("<td valign=top>Client</td>"));
  // Three fields give two rows, because the client's name appears in the title and heading and
  // gets no row.
  EXPECT_EQ(page.count("<tr>"), 2);

  // Excluding a field removes its row and nothing else.
  const QString noRoot = FormWidget::GetHtmlFormatted(f, s.stash.get(), {"Root"});
  EXPECT_EQ(noRoot.count("<tr>"), 1);
  // The expected page is the full one with the row's exact text cut out, so any other difference
  // between the two pages fails the comparison.
  QString withoutRow = page;
  withoutRow.remove("\n<tr>\n<td valign=top>Root</td>\n<td valign=top>:</td>\n<td>/home/u/ws1</td>\n</tr>\n");
  EXPECT_EQ(noRoot, withoutRow);

  // The name is markup only as text.
  f->setValue("Client", "<b>x</b>");
  const QString escaped = FormWidget::GetHtmlFormatted(f, s.stash.get(), {});
  EXPECT_TRUE(escaped.contains("<title>&lt;b&gt;x&lt;/b&gt;</title>")) << escaped.toStdString();
  EXPECT_TRUE(escaped.contains("<strong>&lt;b&gt;x&lt;/b&gt;</strong>"));
  EXPECT_FALSE(escaped.contains("<b>x"));
}

TEST_F(FormWidgetTest, SkipEmptyLeavesOutEmptyRowsAndNoFieldsGiveTheMinimalPage) {
  Store s;
  s.context.script("spec -o client", FormStore::Spec({"Client 301 word", "Root 307 line", "AltRoots 308 llist"}));
  Ptr<Obj::Form> f = s.form(Obj::CLIENT, "ws1", {{"Client", "ws1"}, {"Root", "/r"}});
  EXPECT_EQ(Gui::FormWidgetFormatter::GetTags(f, s.stash.get()), (QStringList{"Client", "Root", "AltRoots"}));
  // The missing AltRoots gives an empty string and is not left out, so tags and values match by
  // position.
  EXPECT_EQ(Gui::FormWidgetFormatter::GetValues(f, s.stash.get()), (QStringList{"ws1", "/r", ""}));
  EXPECT_TRUE(Gui::FormWidgetFormatter::GetHtmlFormatted(f, s.stash.get(), {}, false).contains("AltRoots"));
  const QString skipped = Gui::FormWidgetFormatter::GetHtmlFormatted(f, s.stash.get(), {}, true);
  EXPECT_FALSE(skipped.contains("AltRoots"));
  EXPECT_TRUE(skipped.contains("<td>/r</td>"));

  // A spec without fields: the text rendering is empty, and the page is left with neither a title
  // nor a table.
  s.context.script("spec -o job", FormStore::Spec({}));
  Ptr<Obj::Form> none = s.form(Obj::JOB, "j", {});
  EXPECT_EQ(FormWidget::GetFormatted(none, s.stash.get()), "");
  EXPECT_EQ(FormWidget::GetHtmlFormatted(none, s.stash.get(), {}),
            "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n"
            "</head>\n<body>\n</body>\n</html>\n");
}

TEST_F(FormWidgetTest, OnScreenANewClientForm) {
  Store s;
  FormWidget w;
  w.resize(600, 500);
  w.init(s.stash.get(), Obj::CLIENT);
  w.setEditable(2);
  // The object's name is a placeholder for a spec that does not exist yet, while the field the
  // user sees is empty.
  w.setForm(s.form(Obj::CLIENT, "x_new_spec_name_x", {{"Client", ""}, {"Root", "/home/u/new"}}), false);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_FALSE(GuiTest::SaveGrab(&w).isEmpty());

  // Column 0 holds the captions. The "Client" field is captioned "Workspace:" on screen, so the
  // caption and the field name differ.
  auto* first = qobject_cast<QLabel*>(w.gridLayout()->itemAtPosition(0, 0)->widget());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(), "Workspace:");
  QLineEdit* root = Line(w, "Root");
  ASSERT_TRUE(root);
  int row, column, rows, columns;
  w.gridLayout()->getItemPosition(w.gridLayout()->indexOf(root), &row, &column, &rows, &columns);
  EXPECT_EQ(column, 1);
  // A full-width field starts beside its caption and covers the remaining three columns, 1 to 3.
  EXPECT_EQ(columns, 3);
  QLineEdit* name = Line(w, "Client");
  ASSERT_TRUE(name);
  // Mode 2 is for a new spec, so its name can still be typed.
  EXPECT_FALSE(name->isReadOnly());
  EXPECT_TRUE(name->isVisible());
  EXPECT_FALSE(w.isFormModified()) << "an empty name against the placeholder is no change";
}

}  // namespace
