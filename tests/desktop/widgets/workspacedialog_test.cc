// The workspace dialog on the fake store: what it builds per server level,
// how it starts in each mode, its settings, the name and root rewriting,
// the field tests that drive Apply, and the name and root checks.

#include "desktop/widgets/workspacedialog.h"

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

#include "desktop/agents/mappingmodel.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/obj/modelreconcile.h"
#include "desktop/gui/newclientcreator.h"
#include "desktop/gui/views/mappingview.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/views/streamspecview.h"
#include "desktop/widgets/disclosuretriangle.h"
#include "desktop/widgets/simplestreampicker.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uispecpicker.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/views/testutil_shellviews.h"
#include "tests/desktop/widgets/testutil_streams.h"

// The dialog's inner parts, for the checks that no widget reaches.
struct WorkspaceDialogTest {
  // Calls the handler directly instead of typing into nameEdit, which is read-only in the edit
  // modes. That lets a test run the rewriting on a spec it has opened with edit.
  static void rename(WorkspaceDialog* d, const QString& name) { d->workspaceNameEdited(name); }
  static void viewData(WorkspaceDialog* d, const Op::TagDict& dict) {
    // The handler takes an operation by reference, so one is created just for this call and
    // deleted right after it. The lines under test come from dict alone, and the dialog must not
    // hold on to the operation.
    Op::Operation* op = Op::Operation::Create(Op::OP_CLIENT);
    d->clientViewTaggedData(*op, dict);
    delete op;
  }
  static void delayedAccept(WorkspaceDialog* d) { d->delayedAccept(); }
  static Gui::MappingView* tree(WorkspaceDialog* d) { return d->mappingView; }
  static QWidget* area(WorkspaceDialog* d) { return d->mappingArea; }
  static QWidget* additional(WorkspaceDialog* d) { return d->additionalFieldsWidget; }
  static void populate(WorkspaceDialog* d) { d->populateClientForSave(); }
  static void streamResult(WorkspaceDialog* d, UIStreamComboBox::ValidationResult r) { d->streamChanged(r); }
  static void selected(WorkspaceDialog* d, Obj::Form** forms, int count) { d->handleSelectedStream(forms, count); }
  static void listUpdated(WorkspaceDialog* d) { d->streamListUpdated(); }
  static void browseForStream(WorkspaceDialog* d) { d->browseForStream(); }
  static QHash<QString, QVariant> overrides(WorkspaceDialog* d) { return d->fieldsForOverride(); }
};

namespace {

using Obj::Testing::FormStore;
using WDT = WorkspaceDialogTest;

// The tests read and write these keys through Prefs::FQ. They have to be spelled exactly as the
// dialog spells them, or a test would prepare a setting that the dialog does not look at.
const char kSwitch[] = "ApplicationSettings.xml:WorkspaceDialog/SwitchAutomatically";
const char kSync[] = "ApplicationSettings.xml:WorkspaceDialog/SyncAutomatically";
// Read this one against its name: true means the mapping area is folded away, false means it is
// open. The value goes with the checked state of viewTriangle.
const char kShown[] = "ApplicationSettings.xml:WorkspaceDialog/ViewShown";
// 0 picks the tree page and 1 the text page.
const char kPosition[] = "ApplicationSettings.xml:WorkspaceDialog/ViewPosition";

// Each pair gives the word for "off" first and the word for "on" second. These six pairs are the
// ones the dialog has check boxes for; a test that adds a seventh makes Options an additional
// field as well.
const QString kStandardOptions =
    "noallwrite/allwrite,noclobber/clobber,nocompress/compress,unlocked/locked,nomodtime/modtime,normdir/rmdir";

// Base of the fixtures below. SetUp opens a store at level 32, and a test may call start again for
// another level or other spec fields. After that, edit or fresh builds the dialog, and the tests
// look its widgets up by object name with child.
struct WorkspaceDialogFixture : ShellViewsTest::ShellViewTest {
  void SetUp() override {
    // Runs the PrefsTest set-up by name and leaves opening the store to start, because several
    // tests open it again with a different level or spec.
    PrefsTest::SetUp();
    start(32);
  }
  void close() override {
    // The dialog was built on stash and workspace, so it is destroyed before the base class
    // closes.
    dialog.reset();
    ShellViewTest::close();
  }
  // A store at the level whose client spec has the dialog's fields, and
  // extra ones ("name code type option"); options are the "Options" values.
  void start(int level, const QStringList& extra = {}, const QString& options = kStandardOptions) {
    // A second start in one test replaces the store, so a dialog still built on the old one has to
    // go first. Destroying it also writes its settings, which then are in place for the next
    // dialog.
    dialog.reset();
    open(level);
    store->context.setUser("bob");
    Op::Configuration c = store->context.configuration();
    c.setPort("central:1666");
    store->context.setConfiguration(c);
    // A new port forgets the protocol.
    Op::ServerProtocol protocol;
    // The level goes in twice, to open and to the protocol set here. The dialog's stream and
    // server ID rows depend on it.
    protocol.setServerVersion(level);
    protocol.setIsCaseSensitive(true);
    store->context.setServerProtocol(protocol);
    // Each entry needs five words separated by single blanks, since the loop below reads w[0] to
    // w[4]. The fields that extra adds must have the same shape.
    QStringList fields = {"Client 301 word 32 key", "Update 302 date 20 always", "Access 303 date 20 always",
                          "Owner 304 word 32 optional", "Host 305 word 32 optional",
                          "Description 306 text 128 optional", "Root 307 line 64 required",
                          "AltRoots 308 llist 64 optional", "Options 309 line 64 optional",
                          "SubmitOptions 310 select 25 optional", "LineEnd 311 select 12 optional",
                          "View 312 wlist 64 optional", "Stream 314 word 64 optional",
                          "StreamAtChange 316 line 64 optional", "ServerID 317 line 64 optional"};
    // Fifteen fields are built in, so the first extra one becomes Fields15.
    fields << extra;
    Op::TagDict row;
    for (int i = 0; i < fields.size(); ++i) {
      const QStringList w = fields[i].split(' ');
      // The first two words change places: "Client 301 word 32 key" is stored under Fields0 as
      // "301 Client word 32 key".
      row.insert(QStringLiteral("Fields%1").arg(i), w[1] + " " + w[0] + " " + w[2] + " " + w[3] + " " + w[4]);
    }
    // The allowed words of the Options field. Passing kStandardOptions with one more pair is how a
    // test gets an option without a check box of its own.
    row.insert("Values0", "Options " + options);
    // The text for Host runs over two lines on purpose, so that a test can check how the
    // continuation is joined in the label's tool tip.
    row.insert("Comments", "# Client: The client name.\n# Host: The host\n#  of the workspace.\n");
    store->context.script("spec -o client", FakeContext::Answer{{row}, {}});
    // Streams are on after each start, so a test that wants them off has to say so after start and
    // before it opens the dialog.
    store->context.setStreamsEnabled(true);
  }
  static Op::TagDict Spec(const QString& name, std::initializer_list<std::pair<const char*, QString>> more = {}) {
    // A saved workspace with every standard option off. The name also goes into Root and View0,
    // which is what the rename tests rely on, and Update is filled, which marks the spec as one
    // that exists on the server.
    Op::TagDict row = FormStore::Row({{"Client", name},
                                      {"Owner", "bob"},
                                      {"Host", "box"},
                                      {"Description", "Mine."},
                                      {"Root", "/home/bob/" + name},
                                      {"Options", "noallwrite noclobber nocompress unlocked nomodtime normdir"},
                                      {"SubmitOptions", "submitunchanged"},
                                      {"LineEnd", "local"},
                                      {"View0", "//depot/... //" + name + "/..."},
                                      {"Update", "1"}});
    // Inserted last, so a value given by the test takes the place of the default with the same
    // key; {"LineEnd", "share"} replaces "local".
    for (const auto& m : more) row.insert(QLatin1String(m.first), m.second);
    return row;
  }
  // Scripts the workspace's spec and opens the dialog on it.
  WorkspaceDialog* edit(const Op::TagDict& row, WorkspaceDialog::Workspace_Action action =
                                                    WorkspaceDialog::Edit_Workspace) {
    const QString name = row.value("Client");
    // The answer has to be scripted before the dialog is built, because the dialog asks for the
    // spec and waits for it.
    store->context.script("client -o " + name, FakeContext::Answer{{row}, {}});
    // When the connection's own workspace has this name, that very object is used, so the dialog
    // and stash->client() share one form. Otherwise the form comes from the stash by its ID.
    Ptr<Obj::Client> c = stash->client();
    if (!c || c->name() != name)
      c = Ptr<Obj::Client>(qobject_cast<Obj::Client*>(stash->formForID(Obj::CLIENT, name).get()));
    // The old dialog writes its settings first.
    dialog.reset();
    dialog.reset(new WorkspaceDialog(stash, workspace.get(), action, nullptr, c));
    // The spy is attached after construction and before the answers are delivered. It therefore
    // counts the completion that follows the loaded spec, which the edit modes are expected to
    // signal once.
    completes.reset(new QSignalSpy(dialog.get(), &WorkspaceDialog::initComplete));
    // Delivering hands the scripted spec to the dialog, and running the events finishes what that
    // queued. When edit returns, the widgets are filled and a test can read them.
    store->context.deliver();
    QCoreApplication::processEvents();
    return dialog.get();
  }
  // A new workspace from a template spec the test gives.
  WorkspaceDialog* fresh(const Op::TagDict& row) {
    // No command fetches this spec: the row is put straight into a new form. The raw pointer is
    // handed to a Ptr in the constructor call below, which holds it from there on.
    auto* c = new Obj::Client(stash, row.value("Client"));
    c->updateData(row);
    dialog.reset();
    dialog.reset(new WorkspaceDialog(stash, workspace.get(), WorkspaceDialog::New_Workspace, nullptr,
                                     Ptr<Obj::Client>(c)));
    store->context.deliver();
    return dialog.get();
  }
  template <class W>
  W* child(const char* name) const {
    // Both the object name and the type have to match. A miss is recorded as a failure that prints
    // the name, and null is returned.
    W* w = dialog->findChild<W*>(QLatin1String(name));
    EXPECT_TRUE(w) << name;
    return w;
  }
  // Stands for "there is something to save": the tests read from this button whether an edit
  // counted as a change.
  bool applyEnabled() const { return dialog->button(QDialogButtonBox::Apply)->isEnabled(); }

  std::unique_ptr<WorkspaceDialog> dialog;
  // Renewed by edit and not by fresh, so it is meaningful just for a dialog that edit opened last.
  std::unique_ptr<QSignalSpy> completes;
};

TEST_F(WorkspaceDialogFixture, ServerLevelDecidesTheStreamAndServerIdRows) {
  struct Case {
    int level;
    bool stream, atChange, serverId;
  };
  // Level 30 has none of the rows, 31 adds the stream row, and 32 adds the at-change field and the
  // server ID.
  for (const Case& c : {Case{30, false, false, false}, Case{31, true, false, false}, Case{32, true, true, true}}) {
    SCOPED_TRACE(c.level);
    start(c.level);
    edit(Spec("ws1"));
    // The dialog is not shown here, so isVisible would be false for each widget. isVisibleTo asks
    // whether the widget would appear if the dialog were shown.
    EXPECT_EQ(child<QComboBox>("Stream ComboBox")->isVisibleTo(dialog.get()), c.stream);
    EXPECT_EQ(child<QPushButton>("streamBrowse")->isVisibleTo(dialog.get()), c.stream);
    EXPECT_EQ(child<QLineEdit>("streamAtChangeEdit")->isVisibleTo(dialog.get()), c.atChange);
    // Below level 32 this box is not built at all, whereas the stream widgets exist and are
    // hidden. The plain findChild is used because child would record the missing box as a failure.
    EXPECT_EQ(dialog->findChild<QCheckBox*>("serverIdCheckbox") != nullptr, c.serverId);
    // Stream and StreamAtChange count as handled even at level 30, where their widgets are hidden.
    // Update and Access are in the spec and are not in this set.
    QSet<QString> handled = {"Client", "Root",        "Stream",   "StreamAtChange", "View",          "Owner",
                             "Description", "Host",   "AltRoots", "LineEnd",        "SubmitOptions", "Options"};
    if (c.serverId) handled << "ServerID";
    EXPECT_EQ(dialog->handledFields(), handled);
  }
  start(30);
  edit(Spec("ws1"));
  EXPECT_TRUE(!child<QLabel>("streamMappingNote")->isVisibleTo(dialog.get()));
}

TEST_F(WorkspaceDialogFixture, WithoutStreamsTheStreamWidgetsAreThereButDisabled) {
  // Placed after the start in SetUp, which turns streams on, and before edit, which builds the
  // widgets. Unlike a low server level, this leaves the row visible and merely disables it.
  store->context.setStreamsEnabled(false);
  edit(Spec("ws1"));
  for (const char* name : {"Stream ComboBox", "streamBrowse", "streamAtChangeEdit"}) {
    SCOPED_TRACE(name);
    auto* w = child<QWidget>(name);
    EXPECT_TRUE(w->isVisibleTo(dialog.get()));
    EXPECT_FALSE(w->isEnabled());
  }
}

TEST_F(WorkspaceDialogFixture, EditModesWaitForTheSpecAndCompleteOnce) {
  edit(Spec("ws1"));
  // The title is built from the workspace name, the port and the user, with two blanks after the
  // comma.
  EXPECT_EQ(dialog->windowTitle(), "Workspace: ws1 (central:1666,  bob)");
  EXPECT_EQ(completes->count(), 1);
  EXPECT_TRUE(dialog->button(QDialogButtonBox::Ok)->isEnabled());
  EXPECT_TRUE(child<QLineEdit>("nameEdit")->isReadOnly());
  EXPECT_FALSE(applyEnabled());
  EXPECT_EQ(child<QLineEdit>("rootEdit")->text(), "/home/bob/ws1");
  EXPECT_EQ(child<QLineEdit>("hostEdit")->text(), "box");
  // The server's comment on the label.
  auto* host = child<QLineEdit>("hostEdit");
  // The label is found through its buddy, the field it belongs to. Its tip is the spec comment for
  // Host with the marks removed and the two lines joined by a line break.
  QString tip;
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->buddy() == host) tip = l->toolTip();
  EXPECT_EQ(tip, "The host\nof the workspace.");

  // The view mode starts with Apply enabled although nothing was edited. In the plain edit mode
  // above, the same kind of spec leaves Apply disabled.
  edit(Spec("ws2"), WorkspaceDialog::Edit_Workspace_View);
  EXPECT_TRUE(applyEnabled()) << "the view counts as changed";
}

TEST_F(WorkspaceDialogFixture, SettingsFoldTheAreaAndPickThePage) {
  edit(Spec("ws1"));
  // With no setting stored the area starts folded, and the tree is the page chosen.
  EXPECT_TRUE(child<DisclosureTriangle>("viewTriangle")->isChecked()) << "clicked once with ViewShown absent";
  EXPECT_TRUE(!WDT::area(dialog.get())->isVisibleTo(dialog.get()));
  EXPECT_TRUE(child<QToolButton>("treeButton")->isChecked());

  // Destroying the dialog writes the fold state and the page. It has to happen before the settings
  // are changed, or the old dialog would overwrite the values meant for the next one.
  dialog.reset();
  Prefs::SetValue<bool>(Prefs::FQ(kShown), false);
  dialog.reset();
  Prefs::SetValue<int>(Prefs::FQ(kPosition), 1);
  edit(Spec("ws1"));
  EXPECT_FALSE(child<DisclosureTriangle>("viewTriangle")->isChecked());
  EXPECT_TRUE(child<QToolButton>("textButton")->isChecked());
  // These three buttons work on the current row of the tree, so they are hidden while the text
  // page is chosen.
  for (const char* b : {"addLineButton", "deleteLineButton", "clearLineButton"})
    EXPECT_FALSE(child<QToolButton>(b)->isVisibleTo(dialog.get())) << b;
  EXPECT_EQ(child<QTextEdit>("textView")->toPlainText(), "//depot/... //ws1/...");
}

TEST_F(WorkspaceDialogFixture, TheSwitchBoxFollowsWhoseWorkspaceItIs) {
  // Gives the connection a workspace of its own named ws. Opening ws then needs no offer to
  // switch, while opening ws1 does.
  store->workspace("/home/u/ws", QString(), stash);
  // The view mode starts on the loaded spec at once; the switch rule is
  // that of both edit modes.
  edit(Spec("ws"), WorkspaceDialog::Edit_Workspace_View);
  ASSERT_TRUE(stash->client());
  EXPECT_EQ(dialog->clientForm().get(), stash->client().get());
  EXPECT_TRUE(!child<QCheckBox>("switchCheckbox")->isVisibleTo(dialog.get())) << "the connection's own workspace";
  // Closing writes the box's state, so the setting comes after.
  dialog.reset();
  // The stored value decides the tick just when the box is offered, so both values are tried on
  // ws1, which is not the connection's workspace.
  Prefs::SetValue<bool>(Prefs::FQ(kSwitch), false);
  edit(Spec("ws1"));
  EXPECT_FALSE(!child<QCheckBox>("switchCheckbox")->isVisibleTo(dialog.get()));
  EXPECT_FALSE(child<QCheckBox>("switchCheckbox")->isChecked());
  dialog.reset();
  Prefs::SetValue<bool>(Prefs::FQ(kSwitch), true);
  edit(Spec("ws1"));
  EXPECT_TRUE(child<QCheckBox>("switchCheckbox")->isChecked());
  EXPECT_TRUE(dialog->needsWorkspaceSwitch());

  // Hidden, the box asks for no switch even when ticked.
  child<QCheckBox>("switchCheckbox")->hide();
  // needsWorkspaceSwitch looks at more than the tick: the box must also be on offer. A caller can
  // therefore rely on the method alone.
  EXPECT_FALSE(dialog->needsWorkspaceSwitch());
  // Unticking it unticks and disables the sync box.
  child<QCheckBox>("syncCheckbox")->setChecked(true);
  // The sync box was ticked just before, so the loss of its tick can be seen. Syncing goes with
  // the switch, and without the switch it can be neither ticked nor enabled.
  child<QCheckBox>("switchCheckbox")->setChecked(false);
  EXPECT_FALSE(child<QCheckBox>("syncCheckbox")->isChecked());
  EXPECT_FALSE(child<QCheckBox>("syncCheckbox")->isEnabled());
}

TEST_F(WorkspaceDialogFixture, ANewWorkspaceIsFilledInAndNeverCompletes) {
  struct Case {
    const char* description;
    bool current;
    QString wantDescription;
    QString wantRoot;
  };
  // Without a current workspace the suggested root lies in the home folder: the Vostrell folder
  // there plus the new workspace's name.
  const QString home = QDir::toNativeSeparators(QDir::homePath()) + "/Vostrell/bob_box_1";
  // With a current workspace the root is suggested beside it: /home/bob/ws1 gives the parent
  // /home/bob, and the new name makes /home/bob/bob_box_1. An empty description is filled in with
  // the user's name, while "Kept." stays.
  const Case cases[] = {{"", true, "Created by bob.", "/home/bob/bob_box_1"},
                        {"Kept.", true, "Kept.", "/home/bob/bob_box_1"},
                        {"", false, "Created by bob.", home}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Opens a new store for each case, so the workspace given to the connection in the first two
    // cases is not there in the third.
    start(32);
    if (c.current) {
      store->workspace("/home/bob/ws1", QString(), stash);
    }
    // The row has no Owner, and the user bob is expected in that field. The view carries the
    // placeholder name, which the dialog has to replace with bob_box_1.
    fresh(FormStore::Row({{"Client", "bob_box_1"},
                          {"Description", c.description},
                          {"Host", "box"},
                          {"View0", QString("//depot/... //") + Obj::NEW_FORM_VALUE + "/..."}}));
    EXPECT_EQ(child<QTextEdit>("descriptionEdit")->toPlainText(), c.wantDescription);
    EXPECT_EQ(child<QLineEdit>("rootEdit")->text(), c.wantRoot);
    EXPECT_EQ(child<QLineEdit>("ownerEdit")->text(), "bob");
    EXPECT_EQ(child<QLineEdit>("hostEdit")->text(), "box");
    EXPECT_EQ(child<QTextEdit>("textView")->toPlainText(), "//depot/... //bob_box_1/...");
    // A workspace that does not exist yet can be created with OK or left, so Apply is not offered.
    // The name can still be edited.
    EXPECT_TRUE(!dialog->button(QDialogButtonBox::Apply)->isVisibleTo(dialog.get()));
    EXPECT_FALSE(child<QLineEdit>("nameEdit")->isReadOnly());
    EXPECT_EQ(child<QCheckBox>("switchCheckbox")->text(), "Switch to new workspace &immediately");
  }
  QSignalSpy none(dialog.get(), &WorkspaceDialog::initComplete);
  QCoreApplication::processEvents();
  EXPECT_EQ(none.count(), 0);
}

TEST_F(WorkspaceDialogFixture, ANewWorkspaceWithoutSpecIsTitledNew) {
  // No form is passed, so the dialog has to obtain a spec itself. OK stays disabled until there is
  // one, and the title says New in place of a name.
  dialog.reset(new WorkspaceDialog(stash, workspace.get(), WorkspaceDialog::New_Workspace, nullptr));
  EXPECT_EQ(dialog->windowTitle(), "Workspace: New (central:1666,  bob)");
  EXPECT_FALSE(dialog->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(WorkspaceDialogFixture, ACreatorWithoutASpecRejectsTheDialog) {
  dialog.reset(new WorkspaceDialog(stash, workspace.get(), WorkspaceDialog::New_Workspace, nullptr));
  QSignalSpy rejected(dialog.get(), &QDialog::rejected);
  QSignalSpy completed(dialog.get(), &WorkspaceDialog::initComplete);
  // The creator is found among the dialog's children. Nothing has been delivered from the fake, so
  // its own request is still open when the test makes it report.
  auto* creator = dialog->findChild<Gui::NewClientCreator*>();
  ASSERT_TRUE(creator);
  // Its own answer does not come; the creator reports a failure instead.
  emit creator->formCreated(false);
  // The rejection is waited for instead of expected at once, so the test holds whether the dialog
  // closes directly or through the event loop.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return rejected.count() == 1; }));
  EXPECT_TRUE(child<QLineEdit>("nameEdit")->text().isEmpty()) << "init did not run";
  EXPECT_FALSE(dialog->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(WorkspaceDialogFixture, ClosingWritesTheSettings) {
  struct Case {
    const char* name;
    bool disableSwitch;
    bool hideSync;
    bool switchWritten, syncWritten;
  };
  // Switching not allowed keeps both values from being written, since the sync box depends on the
  // switch. A hidden sync box keeps back just its own value.
  const Case cases[] = {{"both", false, false, true, true},
                        {"switch disabled", true, false, false, false},
                        {"sync hidden", false, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(32);
    // Both keys are removed so that a value found later was written by this dialog and is not left
    // over from the case before.
    Prefs::Manager::Instance()->removeVariant(Prefs::FQ(kSwitch));
    Prefs::Manager::Instance()->removeVariant(Prefs::FQ(kSync));
    edit(Spec("ws1"));
    dialog->show();
    child<QToolButton>("textButton")->click();
    child<QCheckBox>("syncCheckbox")->setChecked(true);
    if (c.disableSwitch) dialog->setDontAllowSwitch();
    if (c.hideSync) child<QCheckBox>("syncCheckbox")->hide();
    // Destroying the dialog is what writes the settings, so the checks come after it.
    dialog.reset();
    // The fallbacks -1 and false differ from the expected values, so a setting that was not
    // written fails the test. The page is 1 because textButton was clicked, and the shown key is
    // true because the area stayed folded.
    EXPECT_EQ(Prefs::Value<int>(Prefs::FQ(kPosition), -1), 1);
    EXPECT_EQ(Prefs::Value<bool>(Prefs::FQ(kShown), false), true);
    EXPECT_EQ(Prefs::Manager::Instance()->containsVariant(Prefs::FQ(kSwitch), QVariant::Bool), c.switchWritten);
    EXPECT_EQ(Prefs::Manager::Instance()->containsVariant(Prefs::FQ(kSync), QVariant::Bool), c.syncWritten);
  }
}

TEST_F(WorkspaceDialogFixture, TheNameFieldRefusesTheSpecCharacters) {
  edit(Spec("ws1"));
  const QValidator* v = child<QLineEdit>("nameEdit")->validator();
  ASSERT_TRUE(v);
  // Characters with a meaning in depot paths and wildcards.
  for (const char* bad : {"a/b", "a@b", "a#b", "a*b", "a%b", "a\\b"}) {
    QString text = bad;
    int pos = 0;
    // Invalid is needed here, not Intermediate: a line edit refuses input its validator calls
    // Invalid but lets Intermediate text stand. validate may change its arguments, so it gets
    // variables.
    EXPECT_EQ(v->validate(text, pos), QValidator::Invalid) << bad;
  }
  QString blanks = "my ws";
  int pos = 0;
  // A blank passes the validator, so "my ws" can be typed as a name.
  EXPECT_EQ(v->validate(blanks, pos), QValidator::Acceptable);
}

TEST_F(WorkspaceDialogFixture, OnlyOptionsBeyondTheStandardPairsAreAdditional) {
  edit(Spec("ws1"));
  EXPECT_TRUE(dialog->additionalFields().isEmpty());
  EXPECT_FALSE(WDT::additional(dialog.get()));
  EXPECT_FALSE(dialog->findChild<QLabel*>("additionalFieldsHeader"));

  // One option without a check box is enough to make the whole Options field additional, although
  // the dialog also handles that field with its boxes.
  start(32, {}, kStandardOptions + ",noaltsync/altsync");
  edit(Spec("ws1"));
  EXPECT_EQ(dialog->additionalFields(), QSet<QString>{"Options"});
  ASSERT_TRUE(WDT::additional(dialog.get()));
  EXPECT_EQ(child<QLabel>("additionalFieldsHeader")->text(), "Additional Fields:   ");

  // Type can be edited and gets a place among the additional fields. Backup is declared "always",
  // which makes it read-only, so it is left out.
  start(32, {"Type 320 select 10 optional", "Backup 321 select 10 always"});
  edit(Spec("ws1", {{"Type", "writeable"}}));
  EXPECT_EQ(dialog->additionalFields(), QSet<QString>{"Type"}) << "read-only fields stay out";
}

TEST_F(WorkspaceDialogFixture, ARenameRewritesOnlyWholeNameElements) {
  struct Case {
    QString view, root, wantView, wantRoot;
  };
  // In the first case /home/u/ws/ ends in the old name once the slash is dropped, so it becomes
  // /home/u/ws2. In the second, wsx and news merely contain "ws" and stay. The third has two
  // lines, keeps the tab in one of them, and treats a bare "ws" as a whole root.
  const Case cases[] = {
      {"//depot/... //ws/...", "/home/u/ws/", "//depot/... //ws2/...", "/home/u/ws2"},
      {"//depot/... //wsx/...", "/home/u/news", "//depot/... //wsx/...", "/home/u/news"},
      {"//depot/a/... //ws/a/...\n//depot/b/...\t//ws/b/...", "ws", "//depot/a/... //ws2/a/...\n//depot/b/...\t//ws2/b/...",
       "ws2"},
  };
  dialog.reset();
  // The text page is chosen so that the lines set below are the view the dialog works on and reads
  // back.
  Prefs::SetValue<int>(Prefs::FQ(kPosition), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view.toStdString());
    edit(Spec("ws"));
    child<QTextEdit>("textView")->setPlainText(c.view);
    child<QLineEdit>("rootEdit")->setText(c.root);
    WDT::rename(dialog.get(), "ws");  // the first name seen is only recorded
    EXPECT_EQ(child<QTextEdit>("textView")->toPlainText(), c.view);
    WDT::rename(dialog.get(), "ws2");
    EXPECT_EQ(child<QTextEdit>("textView")->toPlainText(), c.wantView);
    EXPECT_EQ(child<QLineEdit>("rootEdit")->text(), c.wantRoot);
    // The rename also reaches the form, not just the widgets, and the View field holds one entry
    // for each line of text.
    EXPECT_EQ(dialog->clientForm()->value("View").toStringList(), c.wantView.split('\n'));
  }
}

TEST_F(WorkspaceDialogFixture, AppendToViewAddsUnmappedFoldersAndSelectsThem) {
  dialog.reset();
  Prefs::SetValue<int>(Prefs::FQ(kPosition), 1);
  edit(Spec("w"));
  // The folder //depot/dir is added as //depot/dir/..., and the workspace side is the name
  // followed by the depot path: //w/depot/dir/... .
  Ptr<Obj::Object> folder(stash->createDirectory("//depot/dir"));
  dialog->appendToView({folder});
  auto* text = child<QTextEdit>("textView");
  // An empty line sets the added mapping apart from the lines that were there.
  EXPECT_EQ(text->toPlainText(), "//depot/... //w/...\n\n//depot/dir/... //w/depot/dir/...");
  EXPECT_TRUE(child<QToolButton>("textButton")->isChecked());
  // Adding opens the folded area, so that the user sees the new line.
  EXPECT_FALSE(child<DisclosureTriangle>("viewTriangle")->isChecked()) << "unfolded";
  // QTextCursor gives line breaks back as paragraph separators. There are two because the
  // selection starts at the end of the old text and takes in the empty line before the new
  // mapping.
  EXPECT_EQ(text->textCursor().selectedText(), QString(2, QChar(QChar::ParagraphSeparator)) +
                                                   "//depot/dir/... //w/depot/dir/...");

  // The connection's workspace maps //depot/..., so only the other file is added.
  store->workspace("/home/u/ws", QString(), stash);
  ASSERT_TRUE(stash->isClientValid());
  // Whether a file is mapped is asked of the connection's workspace, not of the workspace in the
  // dialog. //depot/a.txt is covered there and skipped; //other/b.txt is not and gets a line.
  dialog->appendToView({Ptr<Obj::Object>(stash->createFile("//depot/a.txt")),
                        Ptr<Obj::Object>(stash->createFile("//other/b.txt"))});
  EXPECT_TRUE(text->toPlainText().endsWith("//depot/dir/... //w/depot/dir/...\n\n//other/b.txt //w/other/b.txt"))
      << text->toPlainText().toStdString();
}

TEST_F(WorkspaceDialogFixture, AStreamViewTakesTheServerLinesWithTheName) {
  edit(Spec("ws1"));
  // The lines are read by counting up from View0 until a number is missing. View2 is not there, so
  // View3 is not reached. The placeholder becomes ws1 in each line taken, and a leading minus is
  // kept.
  WDT::viewData(dialog.get(), FormStore::Row({{"View0", "//s/dev/... //_____CLIENT_UNSET_____/..."},
                                              {"View1", "-//s/dev/x/... //_____CLIENT_UNSET_____/x/..."},
                                              {"View3", "//never/... //x/..."}}));
  EXPECT_EQ(child<QTextEdit>("textView")->toPlainText(), "//s/dev/... //ws1/...\n-//s/dev/x/... //ws1/x/...");
  // The lines belong to the stream now, so the tree must not let them be edited.
  EXPECT_EQ(WDT::tree(dialog.get())->editTriggers(), QAbstractItemView::NoEditTriggers);
  // Counting starts at View0, so an answer that begins with View1 holds no lines. The view becomes
  // empty and does not keep the former stream's lines.
  WDT::viewData(dialog.get(), FormStore::Row({{"View1", "//s/dev/... //x/..."}}));
  EXPECT_EQ(child<QTextEdit>("textView")->toPlainText(), "");
}

TEST_F(WorkspaceDialogFixture, EditsTypedBackLeaveApplyDisabled) {
  edit(Spec("ws1"));
  auto* host = child<QLineEdit>("hostEdit");
  host->setText("other");
  EXPECT_TRUE(applyEnabled());
  // A change is judged by comparing with the loaded value, not by the fact that something was
  // typed. Going back to "box" therefore takes the change away.
  host->setText("box");
  EXPECT_FALSE(applyEnabled());

  // The spec has the "off" word of each pair, so the boxes start clear, including Removedir, which
  // stands for normdir against rmdir.
  for (const char* box : {"allwrite", "clobber", "compress", "modtime", "Removedir", "lockedCheckbox"})
    EXPECT_FALSE(child<QCheckBox>(box)->isChecked()) << box;
  child<QCheckBox>("Removedir")->click();
  EXPECT_TRUE(applyEnabled());
  child<QCheckBox>("Removedir")->click();
  EXPECT_FALSE(applyEnabled());

  // Entry 4 is "share", which the spec holds.
  edit(Spec("ws1", {{"LineEnd", "share"}}));
  auto* lineEnd = child<QComboBox>("lineEndCombo");
  EXPECT_EQ(lineEnd->currentIndex(), 4);
  // Qt emits activated for a user's choice and not for setCurrentIndex, so the test emits it. The
  // combo itself stays at entry 4; that activated(1) counts as a change shows that the dialog goes
  // by the index in the signal.
  emit lineEnd->activated(4);
  EXPECT_FALSE(dialog->changed().contains(lineEnd));
  emit lineEnd->activated(1);
  EXPECT_TRUE(dialog->changed().contains(lineEnd));
}

TEST_F(WorkspaceDialogFixture, EscapeAsksBeforeItDropsTheEdits) {
  const struct {
    const char* what;
    bool edited;
    QMessageBox::StandardButton answer;
    int prompts;
    bool rejected;
  } cases[] = {{"kept on Cancel", true, QMessageBox::Cancel, 1, false},
               {"dropped on Don't Save", true, QMessageBox::Discard, 1, true},
               {"nothing to ask", false, QMessageBox::NoButton, 0, true}};
  // Each case opens a dialog of its own, because a rejected one or one with an edit left in it
  // would upset the next case.
  for (const auto& c : cases) {
    edit(Spec("ws1"));
    auto* host = child<QLineEdit>("hostEdit");
    if (c.edited) host->setText("other");
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    // The watch has to exist before the key is sent: the prompt is modal, and nothing after the
    // key press would run until someone answers it.
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      EXPECT_TRUE(box && box->objectName() == "closePrompt") << c.what;
      // If the expected button is missing, the box is rejected, so the test fails on its checks
      // and does not hang in the prompt.
      if (box && box->button(c.answer)) box->button(c.answer)->click();
      else if (box) box->reject();
    });
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // Closing may take more than one turn of the event loop, so the events are run twice before
    // the signals are counted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.seen(), c.prompts) << c.what;
    EXPECT_EQ(rejected.count() > 0, c.rejected) << c.what;
    if (!c.rejected) {
      // Cancel in the prompt must keep both the dialog and the text typed into it.
      EXPECT_EQ(host->text(), "other") << c.what;
    }
  }
}

TEST_F(WorkspaceDialogFixture, AClearServerIdBoxIsNoChangeAndTakesTheInfoSuggestion) {
  Op::TagDict info;
  // The server's own ID is offered as a suggestion when the spec has none, as here.
  info.insert("ServerID", "central-1");
  store->context.script("info", FakeContext::Answer{{info}, {}});
  edit(Spec("ws1"));
  store->context.deliver();
  QCoreApplication::processEvents();
  auto* id = child<QLineEdit>("serverIdEdit");
  EXPECT_EQ(id->text(), "central-1");
  // The suggestion is shown, yet the field stays disabled and does not count as an edit: while the
  // box is clear, the workspace has no server ID.
  EXPECT_FALSE(id->isEnabled());
  EXPECT_FALSE(applyEnabled());
  // setText works on a disabled field too, which shows that the text is left out of the comparison
  // while the box is clear.
  id->setText("anything");
  EXPECT_FALSE(applyEnabled());
  // Ticking the box makes the text part of the spec. The loaded spec has no ID, so this is a
  // change by itself.
  child<QCheckBox>("serverIdCheckbox")->click();
  EXPECT_TRUE(id->isEnabled());
  EXPECT_TRUE(applyEnabled());
}

TEST_F(WorkspaceDialogFixture, AnAdditionalFieldChangedBackLeavesApplyDisabled) {
  start(32, {"Type 320 word 10 optional"});
  edit(Spec("ws1", {{"Type", "writeable"}}));
  auto* form = qobject_cast<Gui::FormWidget*>(WDT::additional(dialog.get()));
  ASSERT_TRUE(form);
  // The form widget reports its state through this signal, and the test sends it by hand. The
  // dialog must follow both directions, so Unchanged has to remove what Changed had added.
  emit form->formModified(Gui::FormWidget::Changed);
  EXPECT_TRUE(applyEnabled());
  emit form->formModified(Gui::FormWidget::Unchanged);
  EXPECT_FALSE(applyEnabled());
}

TEST_F(WorkspaceDialogFixture, TheReservedNameIsRefusedFirst) {
  edit(Spec("ws1"));
  // An edit dialog locks the name. It is unlocked here to bring the field into the state a new
  // workspace has.
  child<QLineEdit>("nameEdit")->setReadOnly(false);
  child<QLineEdit>("nameEdit")->setText("_____CLIENT_UNSET_____");
  QString text;
  // The message is read before Escape closes it, since nameOkayToUse does not return while the box
  // is open.
  GuiTest::ModalWatch watch([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) text = box->text();
    GuiTest::PressKey(Qt::Key_Escape)(w);
  });
  EXPECT_FALSE(dialog->nameOkayToUse());
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_EQ(text, "'_____CLIENT_UNSET_____' is a reserved Vostrell workspace name, and considered invalid by Vostrell.");
}

TEST_F(WorkspaceDialogFixture, RootSuggestionsAndRootChecks) {
  const QString home = QDir::toNativeSeparators(QDir::homePath()) + "/Vostrell";
  // BuildRootPath returns the folder in which the given root lies. "" and "/" lie in no folder, so
  // they fall back to the home suggestion. "/ws" gives "/", and the slash at the end of
  // "/home/bob/ws1/" is ignored, giving "/home/bob".
  EXPECT_EQ(WorkspaceDialog::BuildRootPath(""), home);
  EXPECT_EQ(WorkspaceDialog::BuildRootPath("/"), home);
  EXPECT_EQ(WorkspaceDialog::BuildRootPath("/ws"), "/");
  EXPECT_EQ(WorkspaceDialog::BuildRootPath("/home/bob/ws1/"), "/home/bob");

  QTemporaryDir dir;
  const QString root = dir.path() + "/r";
  ASSERT_TRUE(QDir().mkpath(root));
  edit(Spec("ws1"));
  child<QLineEdit>("rootEdit")->setText(root);
  {
    // No box is expected; the watch is there to close one if it did appear, as the call would
    // otherwise not return.
    GuiTest::ModalWatch watch(GuiTest::PressKey(Qt::Key_Escape));
    EXPECT_TRUE(dialog->rootOkayToUse());
    EXPECT_EQ(watch.seen(), 0) << "an empty folder asks nothing";
  }
  // One file is enough to make the folder count as in use. It has to exist before the second round
  // of checks.
  QFile f(root + "/a");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  struct Case {
    const char* button;
    bool okay;
  };
  // The question is whether to choose a different location, so the answers run against the result:
  // Yes means the root is not okay, and No means it is kept.
  for (const Case& c : {Case{"Yes", false}, Case{"No", true}}) {
    QString text;
    GuiTest::ModalWatch watch([&](QWidget* w) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        text = box->text();
        box->button(QString(c.button) == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
      }
    });
    EXPECT_EQ(dialog->rootOkayToUse(), c.okay) << c.button;
    EXPECT_EQ(text, "A folder named \"" + root +
                        "\" already exists.\nDo you want to choose a different location for the workspace?");
  }
}

TEST_F(WorkspaceDialogFixture, CreateErrorMessageWordsTheFailures) {
  auto* fresh = new Obj::Client(stash, "ws1");
  Ptr<Obj::Form> newForm(fresh);
  // A form without an update time and an empty message give no text: there is nothing to report.
  EXPECT_EQ(WorkspaceDialog::CreateErrorMessage(newForm, Op::Message()), "");
  auto* taken = new Obj::Client(stash, "ws1");
  // The update time tells that the spec already exists on the server. That alone makes the
  // "already exists" text, even though the message is empty.
  taken->updateData(FormStore::Row({{"Client", "ws1"}, {"Update", "2024/01/01 00:00:00"}}));
  EXPECT_EQ(WorkspaceDialog::CreateErrorMessage(Ptr<Obj::Form>(taken), Op::Message()),
            "Unable to create a workspace named 'ws1'.\nWorkspace 'ws1' already exists.");
  Error e;
  // The values are given in order: the name, what it is already used for, and what was to be
  // created. The dialog's text uses the first two.
  e.Set(MsgDm::WrongDomain) << "rel"
                            << "label"
                            << "client";
  EXPECT_EQ(WorkspaceDialog::CreateErrorMessage(newForm, Op::Message(&e, StringTranslator())),
            "Unable to create a workspace named \"rel\", because\"rel\" is already in use as a name for a label.");
}

TEST_F(WorkspaceDialogFixture, DelayedAcceptOnAnIdleConnectionHidesAndAccepts) {
  edit(Spec("ws1"));
  dialog->show();
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  // The case holds for an idle connection, so that is made sure of first. Accepting then happens
  // within the call, and no events need to be run before the checks.
  ASSERT_FALSE(stash->context()->isBusy());
  WDT::delayedAccept(dialog.get());
  EXPECT_TRUE(dialog->isHidden());
  EXPECT_EQ(accepted.count(), 1);
}

TEST_F(WorkspaceDialogFixture, ThePickersNewWorkspaceOpensTheDialog) {
  UISpecPicker* picker = UISpecPicker::CreateFormPicker(ShowPage::WorkspacesPage, workspace.get(), Query(), false,
                                                        nullptr, UISpecPicker::NewWorkspacePicker);
  ASSERT_TRUE(picker);
  // The pointer clears itself when the window is deleted, so the test can ask at the end whether
  // there is still something to close.
  QPointer<QWidget> window(picker->window());
  QPushButton* button = picker->newWorkspaceButton();
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->isEnabled());
  button->click();
  // The button opens the dialog as a child of the picker. It deletes itself when closed, so the
  // test does not own it.
  auto* d = picker->findChild<WorkspaceDialog*>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->workspaceAction(), WorkspaceDialog::New_Workspace);
  EXPECT_TRUE(d->testAttribute(Qt::WA_DeleteOnClose));
  // In a dialog opened from the picker neither switching nor syncing is offered: both boxes are
  // clear and cannot be ticked.
  for (const char* name : {"switchCheckbox", "syncCheckbox"}) {
    auto* box = d->findChild<QCheckBox*>(name);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isChecked()) << name;
    EXPECT_FALSE(box->isEnabled()) << name;
  }
  store->context.deliver();
  if (window) window->close();
  // Objects given to deleteLater go away when their event is handled. Sending these events here
  // makes sure the window and its children are gone before the fixture closes the store.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WorkspaceDialogFixture, OnScreenEditOfWs1) {
  edit(Spec("ws1"));
  dialog->show();
  // A picture is taken below, so the window has to be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  auto* tabs = child<QTabWidget>("workspaceDialogTabWidget");
  EXPECT_EQ(tabs->tabText(0), "&Basic");
  EXPECT_EQ(tabs->tabText(1), "&Advanced");
  EXPECT_FALSE(applyEnabled());
  EXPECT_FALSE(GuiTest::SaveGrab(dialog.get()).isEmpty());
  // The host field is on the Advanced page, which is therefore brought to the front before keys
  // are sent to it. The one key changes "box" and has to enable Apply.
  tabs->setCurrentIndex(1);
  QTest::keyClicks(child<QLineEdit>("hostEdit"), "2");
  EXPECT_TRUE(applyEnabled());
  EXPECT_FALSE(GuiTest::SaveGrab(dialog.get(), "edited").isEmpty());
}

// The mapping area.

struct MappingAreaFixture : WorkspaceDialogFixture {
  void SetUp() override {
    WorkspaceDialogFixture::SetUp();
    // False opens the area and 1 picks the text page, so these tests start with the view's text in
    // front of them.
    Prefs::SetValue<bool>(Prefs::FQ(kShown), false);
    Prefs::SetValue<int>(Prefs::FQ(kPosition), 1);
  }
  // Opens ws1 on the text page, whatever the last dialog left.
  void openOnText(const Op::TagDict& row) {
    // Destroying the old dialog writes the page it was on, the tree for instance after a click on
    // treeButton. The position is set after that, or it would be overwritten.
    dialog.reset();
    Prefs::SetValue<int>(Prefs::FQ(kPosition), 1);
    edit(row);
    dialog->show();
  }
  QTextEdit* text() const { return child<QTextEdit>("textView"); }
  QToolButton* treeButton() const { return child<QToolButton>("treeButton"); }
  QStackedWidget* stack() const { return child<QStackedWidget>("viewStack"); }
};

TEST_F(MappingAreaFixture, FoldingAndUnfoldingKeepsTheHeight) {
  edit(Spec("ws1"));
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  auto* triangle = child<DisclosureTriangle>("viewTriangle");
  ASSERT_FALSE(triangle->isChecked());
  // Folding has to make the window lower by what the area took, and unfolding has to give back
  // exactly this height, so that repeated clicks do not let it grow or shrink.
  const int before = dialog->height();
  triangle->click();
  EXPECT_FALSE(WDT::area(dialog.get())->isVisible());
  EXPECT_LT(dialog->height(), before);
  triangle->click();
  EXPECT_TRUE(WDT::area(dialog.get())->isVisible());
  EXPECT_EQ(dialog->height(), before);
}

TEST_F(MappingAreaFixture, TheDialogFitsTheTabShown) {
  // Folded, so that both tabs fit the screen.
  Prefs::SetValue<bool>(Prefs::FQ(kShown), true);
  edit(Spec("ws1"));
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  auto* tabs = child<QTabWidget>("workspaceDialogTabWidget");
  QWidget* pages[] = {tabs->widget(0), tabs->widget(1)};
  int heights[2] = {0, 0};
  // The first round notes the height of each tab and the second compares with it. The first round
  // ends on tab 0 and the second starts with tab 1, so each step of the second round is a real
  // change of page.
  for (int round = 0; round < 2; ++round)
    for (int index : {1, 0}) {
      SCOPED_TRACE(QString("round %1 tab %2").arg(round).arg(index).toStdString());
      tabs->setCurrentIndex(index);
      // A stacked layout takes the largest size hint of its pages, but leaves out a page whose
      // policy is Ignored. Giving the hidden page that policy lets the dialog take the size of the
      // page in front.
      EXPECT_EQ(pages[index]->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
      EXPECT_EQ(pages[index]->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
      EXPECT_EQ(pages[1 - index]->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
      EXPECT_EQ(pages[1 - index]->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
      // The page shown is not squeezed, and the dialog is no taller than it needs.
      EXPECT_GE(pages[index]->height(), pages[index]->minimumSizeHint().height());
      // The window may not go below its minimum hint, so the larger of the two hints is the upper
      // limit.
      EXPECT_LE(dialog->height(), qMax(dialog->sizeHint().height(), dialog->minimumSizeHint().height()));
      if (round == 0)
        heights[index] = dialog->height();
      else
        EXPECT_EQ(dialog->height(), heights[index]) << "each tab brings back its own height";
    }
  EXPECT_LT(heights[0], heights[1]) << "the basic tab, folded, needs less";
}

TEST_F(MappingAreaFixture, TheTextIsCheckedBeforeTheTreeTakesIt) {
  struct Case {
    QString lines;
    int badLine;  // 0: accepted
  };
  const Case cases[] = {{"//a/... //w/a/...\n\nbad", 3},
                        {"//a/... //w/a/...\n", 0},
                        {"//a/... //w/a/...\n\"\" //w/x", 2},
                        {"//a/... //ws1/a/...\n  \n-//a/b/... //ws1/a/b/...", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.toStdString());
    // The check is run by itself first and then through the button, which must agree with it.
    EXPECT_EQ(WorkspaceDialog::FirstBadViewLine(c.lines), c.badLine);
    openOnText(Spec("ws1"));
    ASSERT_EQ(stack()->currentWidget(), text());
    text()->setPlainText(c.lines);
    QString shown;
    {
      GuiTest::ModalWatch watch([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) shown = box->text();
        GuiTest::PressKey(Qt::Key_Escape)(w);
      });
      treeButton()->click();
      EXPECT_EQ(watch.seen(), c.badLine ? 1 : 0);
    }
    if (c.badLine) {
      EXPECT_EQ(shown, QString("Error at line %1 of field 'View' in client specification.\n"
                               "Wrong number of words for field 'View'.")
                           .arg(c.badLine));
      // A refused text leaves the user where the mistake is: the page, the checked button and the
      // text stay as they were.
      EXPECT_EQ(stack()->currentWidget(), text());
      EXPECT_TRUE(child<QToolButton>("textButton")->isChecked());
      EXPECT_EQ(text()->toPlainText(), c.lines);
    } else {
      EXPECT_EQ(stack()->currentWidget(), WDT::tree(dialog.get()));
    }
  }
}

TEST_F(MappingAreaFixture, SwitchingCarriesTheLinesAndChangesNothing) {
  openOnText(Spec("ws1"));
  text()->setPlainText("//depot/... //ws1/...");
  // Setting the text that the spec already has is not an edit.
  ASSERT_FALSE(dialog->changed().contains(WDT::area(dialog.get())));
  text()->setPlainText("//depot/a/... //ws1/a/...");
  EXPECT_TRUE(dialog->changed().contains(WDT::area(dialog.get()))) << "an edit of the text counts";
  treeButton()->click();
  // The tree writes a tab between the two paths where the text had a blank. From here on the
  // dialog's view comes from the tree, which is the page shown.
  EXPECT_EQ(WDT::tree(dialog.get())->formatView(), QStringList{"//depot/a/...\t//ws1/a/..."});
  EXPECT_EQ(dialog->view(), QStringList{"//depot/a/...\t//ws1/a/..."});
  // This text goes into the page that is not shown, and it is lost: switching back fills the text
  // page from the tree. The tree's line, with its tab, is what appears.
  text()->setPlainText("//depot/... //ws1/...");
  child<QToolButton>("textButton")->click();
  EXPECT_EQ(text()->toPlainText(), WDT::tree(dialog.get())->formatView().join("\n"));
  EXPECT_TRUE(dialog->changed().contains(WDT::area(dialog.get()))) << "the tree's edit stays";

  openOnText(Spec("ws1"));
  // Going to the tree and back turns the blank into a tab. That difference must not count as an
  // edit, or a mere look at the other page would enable Apply.
  treeButton()->click();
  child<QToolButton>("textButton")->click();
  EXPECT_FALSE(dialog->changed().contains(WDT::area(dialog.get())));
  EXPECT_FALSE(applyEnabled());
}

TEST_F(MappingAreaFixture, AFoundStreamLocksTheViewAndAskForItsLines) {
  edit(Spec("ws1", {{"StreamAtChange", "12"}}));
  dialog->show();
  // The two results differ in where the stream was found. The dialog must treat them alike.
  for (auto result : {UIStreamComboBox::StreamInList, UIStreamComboBox::StreamOnServer}) {
    SCOPED_TRACE(int(result));
    child<QComboBox>("Stream ComboBox")->setEditText("//s/dev");
    // Cleared in each round, so that the single record checked below is the command this result
    // caused.
    store->context.records.clear();
    WDT::streamResult(dialog.get(), result);
    EXPECT_TRUE(child<QLabel>("streamMappingNote")->isVisible());
    for (const char* b : {"addLineButton", "deleteLineButton", "clearLineButton"})
      EXPECT_FALSE(child<QToolButton>(b)->isEnabled()) << b;
    EXPECT_TRUE(text()->isReadOnly());
    auto* atChange = child<QLineEdit>("streamAtChangeEdit");
    EXPECT_TRUE(atChange->isEnabled());
    EXPECT_EQ(atChange->text(), "12");
    ASSERT_EQ(store->context.records.size(), 1);
    // The lines are asked for with the placeholder as the workspace name. The dialog puts the real
    // name in when the answer arrives.
    EXPECT_EQ(store->context.records[0].commandLine, "client -o -S //s/dev _____CLIENT_UNSET_____");
    EXPECT_TRUE(store->context.records[0].tagged);
  }
  WDT::streamResult(dialog.get(), UIStreamComboBox::StreamInvalid);
  EXPECT_FALSE(child<QLabel>("streamMappingNote")->isVisible());
  EXPECT_FALSE(text()->isReadOnly());
  EXPECT_FALSE(WDT::tree(dialog.get())->isRestricted());
  // Without a valid stream the view is free again and still has the spec's own line, because no
  // answer with stream lines was delivered.
  EXPECT_EQ(WDT::tree(dialog.get())->formatView(), QStringList{"//depot/...\t//ws1/..."});
  auto* atChange = child<QLineEdit>("streamAtChangeEdit");
  // A change number belongs to a stream, so it is cleared even though the spec came with 12.
  EXPECT_EQ(atChange->text(), "");
  EXPECT_FALSE(atChange->isEnabled());

  // A picked form that is no stream changes nothing.
  auto* other = new Obj::Client(stash, "ws9");
  // The array holds plain pointers, so this Ptr keeps the form alive while the dialog looks at it.
  Ptr<Obj::Form> keep(other);
  Obj::Form* forms[] = {other};
  const QString before = child<QComboBox>("Stream ComboBox")->currentText();
  WDT::selected(dialog.get(), forms, 1);
  WDT::selected(dialog.get(), nullptr, 0);
  EXPECT_EQ(child<QComboBox>("Stream ComboBox")->currentText(), before);
}

TEST_F(MappingAreaFixture, ATypedStreamTheServerLacksLeavesTheFreeState) {
  edit(Spec("ws1"));
  auto* combo = child<UIStreamComboBox>("Stream ComboBox");
  QSignalSpy validated(combo, &UIStreamComboBox::streamValidated);
  combo->setFilterText("//s/nope");
  // Checking a typed stream takes its own time, and its command may be sent later than the text.
  // The answers are therefore delivered on each try and not once beforehand.
  ASSERT_TRUE(QxTest::WaitUntil([&] {
    store->context.deliver();
    return validated.count() == 1;
  }));
  EXPECT_EQ(validated.last()[0].toInt(), UIStreamComboBox::StreamInvalid);
  EXPECT_TRUE(store->context.commandLines().contains("streams -m 1 //s/nope")) << "asked, not taken from the cache";
  EXPECT_FALSE(text()->isReadOnly());
  // A stream that the server does not have is still an edit of the field, so it counts as a
  // change. The view stays free, and no lines are asked for.
  EXPECT_TRUE(dialog->changed().contains(combo));
  EXPECT_TRUE(store->context.commandLines().filter("client -o -S").isEmpty());
}

TEST_F(MappingAreaFixture, AnEmptyStreamListDisablesTheStreamRow) {
  edit(Spec("ws1"));
  // No stream has been put into the store here, so an update of the list finds it empty.
  WDT::listUpdated(dialog.get());
  for (const char* name : {"Stream ComboBox", "streamBrowse"}) EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
  QLabel* label = nullptr;
  // The label has no name the test could use, so it is found through the field it belongs to.
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->buddy() == child<QWidget>("Stream ComboBox")) label = l;
  ASSERT_TRUE(label);
  EXPECT_FALSE(label->isEnabled());
}

TEST_F(MappingAreaFixture, TheLineButtonsIncludeExcludeAndClearTheCurrentFolder) {
  // The buttons belong to the tree, so the text page chosen in SetUp is replaced with the tree.
  Prefs::SetValue<int>(Prefs::FQ(kPosition), 0);
  edit(Spec("ws1", {{"View0", "//depot/main/... //ws1/main/..."}}));
  dialog->show();
  Gui::MappingView* tree = WDT::tree(dialog.get());
  ASSERT_EQ(stack()->currentWidget(), tree);
  // The cases build on each other and have to stay in this order: the mapped folder is excluded,
  // then included again, then cleared, which leaves no line at all.
  const struct {
    const char* button;
    const char* tip;
    QStringList lines;  // after the click
  } cases[] = {
      {"deleteLineButton", "Exclude selected from workspace mapping", {"-//depot/main/...\t//ws1/main/..."}},
      {"addLineButton", "Include selected in workspace mapping", {"//depot/main/...\t//ws1/main/..."}},
      {"clearLineButton", "Clear selected from workspace mapping", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // The index is looked up anew in each round, because the click before may have changed the
    // model. The view shows a proxy, so the model's index has to be translated before it is used.
    const QModelIndex main = tree->mapFromSource(tree->mappingModel()->dirEntry("//depot/main"));
    ASSERT_TRUE(main.isValid());
    tree->selectionModel()->setCurrentIndex(main, QItemSelectionModel::ClearAndSelect);
    auto* button = child<QToolButton>(c.button);
    EXPECT_EQ(button->toolTip(), c.tip);
    ASSERT_TRUE(button->isVisible() && button->isEnabled());
    button->click();
    EXPECT_EQ(tree->formatView(), c.lines);
    EXPECT_EQ(dialog->view(), c.lines);
    EXPECT_TRUE(dialog->changed().contains(WDT::area(dialog.get()))) << "each click is an edit of the view";
  }
}

// The simple stream picker.

struct StreamPickerFixture : WorkspaceDialogFixture {
  // A shown picker over //s/dev and //s/main, loaded.
  SimpleStreamPicker* open(const QStringList& paths = {"//s/dev", "//s/main"}) {
    // Both forms of the list command get the same rows, so the picker is filled by whichever of
    // them it sends.
    for (const char* line : {"streams", "streams -m 100"})
      store->context.script(line, StreamsTest::StreamRows(paths));
    store->context.script("spec -o stream", FormStore::Spec({"Stream 701 word", "Update 705 date", "Owner 704 word",
                                                             "Name 703 line", "Parent 702 word", "Type 708 word",
                                                             "Options 707 line"}));
    for (const char* path : {"//s/dev", "//s/main"})
      store->context.script(QString("stream -o -v ") + path, StreamsTest::StreamRows({path}));
    // The picker has no parent, so the unique_ptr is its sole owner.
    picker.reset(new SimpleStreamPicker(stash, nullptr));
    picker->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(picker.get()));
    store->context.deliver();
    // The rows are in the view some time after the answers. The wait ends when the last path is
    // there, so the paths are best given in the order they are listed.
    QxTest::WaitUntil([&] { return !rows().isEmpty() && (paths.isEmpty() || rows().join(",").contains(paths.last())); });
    return picker.get();
  }
  QStringList rows() const {
    QStringList out;
    QAbstractItemModel* m = picker->view()->model();
    // Walks the tree from the top and puts a parent before its children. Each row becomes one
    // string with its cells joined by "|".
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < m->rowCount(parent); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(parent); ++c) cells << m->index(r, c, parent).data().toString();
        out << cells.join("|");
        // Children hang on the first column, so the walk goes down through column 0.
        walk(m->index(r, 0, parent));
      }
    };
    walk(QModelIndex());
    return out;
  }
  // The row that shows the stream path in one of its cells.
  QModelIndex row(const QString& path) const {
    QAbstractItemModel* m = picker->view()->model();
    // The column that shows the path depends on the view's set-up, so each is searched in turn, at
    // any depth. The result is moved to column 0, so callers get the same kind of index whichever
    // column matched.
    for (int c = 0; c < m->columnCount(); ++c) {
      const QModelIndexList found =
          m->match(m->index(0, c), Qt::DisplayRole, path, 1, Qt::MatchExactly | Qt::MatchRecursive);
      if (!found.isEmpty()) return found.first().siblingAtColumn(0);
    }
    return QModelIndex();
  }
  QPushButton* ok() const {
    return picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  }
  void close() override {
    // The picker works on the stash, so it goes before the fixture below it closes.
    picker.reset();
    WorkspaceDialogFixture::close();
  }
  std::unique_ptr<SimpleStreamPicker> picker;
};

TEST_F(StreamPickerFixture, OnlyOkOnAStreamPicksIt) {
  open();
  EXPECT_EQ(picker->windowTitle(), "Select Stream");
  EXPECT_EQ(picker->minimumSize(), QSize(600, 100));
  EXPECT_GE(picker->width(), 600);
  EXPECT_GE(picker->height(), 100);
  EXPECT_TRUE(picker->windowFlags() & Qt::Dialog);
  EXPECT_EQ(picker->view()->objectName(), "WorkspaceSimpleStreamPicker");
  const QStringList shown = rows();
  ASSERT_TRUE(shown.join(",").contains("dev") && shown.join(",").contains("main"))
      << shown.join(",").toStdString() << " / " << store->context.commandLines().join(", ").toStdString();
  QStringList picked;
  QObject::connect(picker.get(), &SimpleStreamPicker::selectedStream,
                   [&](Ptr<Obj::Stream> s) { picked << (s ? s->name() : QString()); });
  QSignalSpy accepted(picker.get(), &QDialog::accepted);

  // OK without a selection must leave the picker open and give no signal.
  ok()->click();
  EXPECT_TRUE(picker->isVisible()) << "nothing selected";
  EXPECT_EQ(picked.count(), 0);

  const QModelIndex dev = row("//s/dev");
  ASSERT_TRUE(dev.isValid());
  auto* view = picker->view();
  // A double click might be expected to choose a row; here it must neither report a stream nor
  // close the picker.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(dev).center());
  EXPECT_EQ(picked.count(), 0) << "a double click picks nothing";
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_FALSE(GuiTest::SaveGrab(picker.get(), "selectstream").isEmpty());

  // Two rows are selected one after the other. OK still reports a single stream, //s/dev, and
  // accepts once.
  view->selectionModel()->select(dev, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->selectionModel()->select(row("//s/main"),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ok()->click();
  EXPECT_EQ(picked, QStringList{"//s/dev"});
  EXPECT_EQ(accepted.count(), 1);
}

TEST_F(StreamPickerFixture, BrowsingWithoutAWorkspaceRunsThePickerModally) {
  // Called for the answers it scripts. The picker it opens is dropped, since the dialog has to
  // open one of its own.
  open();
  picker.reset();
  // The null workspace is the point of the test: without one, browsing falls back to the simple
  // picker.
  dialog.reset(new WorkspaceDialog(stash, nullptr, WorkspaceDialog::New_Workspace, nullptr));
  QString title;
  GuiTest::ModalWatch watch([&](QWidget* w) {
    title = w->windowTitle();
    EXPECT_TRUE(qobject_cast<SimpleStreamPicker*>(w));
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
  });
  // The call returns after the modal picker has closed. The watch is therefore set up before it,
  // and rejecting the picker from there lets the test go on.
  WDT::browseForStream(dialog.get());
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_EQ(title, "Select Stream");
}

TEST_F(StreamPickerFixture, BrowsingWithAWorkspaceOpensTheStreamsPickerAndTakesItsStream) {
  open();
  picker.reset();
  edit(Spec("ws1"));
  WDT::browseForStream(dialog.get());
  UISpecPicker* specPicker = nullptr;
  // The picker opens in a window that the call does not return, so it is looked for under the
  // application's top-level windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = w->findChild<UISpecPicker*>()) specPicker = p;
  ASSERT_TRUE(specPicker);
  QPointer<QWidget> window(specPicker->window());
  EXPECT_EQ(specPicker->pageType().type(), ShowPage::StreamsPage);
  EXPECT_EQ(specPicker->pickerState(), UISpecPicker::DefaultPicker);
  // What the picker hands over reaches the stream field.
  Ptr<Obj::Form> dev = stash->formForID(Obj::STREAM, "//s/dev");
  Obj::Form* forms[] = {dev.get()};
  emit specPicker->itemsSelected(forms, 1);
  EXPECT_EQ(child<UIStreamComboBox>("Stream ComboBox")->streamFromText(), "//s/dev");
  if (window) window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StreamPickerFixture, OkOnARowThatIsNoStreamClosesWithoutASignal) {
  open({"//s/dev"});
  // The depot's row among the streams, as the hierarchy enters it.
  auto* proxy = qobject_cast<QAbstractProxyModel*>(picker->view()->model());
  // The view shows a proxy. The extra row has to go into the model behind it, so both casts must
  // succeed before the test can go on.
  ASSERT_TRUE(proxy);
  auto* model = qobject_cast<Obj::BaseObjectModel*>(proxy->sourceModel());
  ASSERT_TRUE(model);
  const Ptr<Obj::Form> depot = stash->formForID(Obj::DEPOT, "s");
  const Ptr<Obj::Form> dev = stash->formForID(Obj::STREAM, "//s/dev");
  ASSERT_TRUE(depot && dev);
  // The list is keyed by each form's hashKey. After the reconcile the model holds exactly these
  // two forms, the depot and the stream, which the row count below confirms.
  QHash<QString, Ptr<Obj::Form>> wanted{{depot->hashKey(), depot}, {dev->hashKey(), dev}};
  model->reconcileList<Obj::Form>(wanted);
  ASSERT_EQ(proxy->rowCount(), 2) << rows().join(",").toStdString();
  const QModelIndex devRow = row("//s/dev");
  ASSERT_TRUE(devRow.isValid());
  // There are two rows, so the depot is the one that is not the stream, whatever the sort order.
  const QModelIndex folder = proxy->index(devRow.row() == 0 ? 1 : 0, 0);
  int picked = 0;
  QObject::connect(picker.get(), &SimpleStreamPicker::selectedStream, [&](Ptr<Obj::Stream>) { ++picked; });
  QSignalSpy accepted(picker.get(), &QDialog::accepted);
  auto* view = picker->view();
  view->selectionModel()->select(folder, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(view->currentSelections().size(), 1);
  // Makes sure the selection really is something other than a stream; otherwise the missing signal
  // below would prove nothing.
  ASSERT_NE(view->currentSelections().first()->objectType(), Obj::STREAM);
  ok()->click();
  EXPECT_EQ(picked, 0);
  // The picker closes as accepted although no stream was reported, so a caller must take the
  // choice from the signal and not from the dialog's result.
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(picker->isVisible());
}

// Saving.

// Answers the box by the button that reads text, after inspect saw it.
std::function<void(QWidget*)> Answer(const QString& text, const std::function<void(QMessageBox*)>& inspect = {}) {
  // Captures by value, because the returned function is called later, when the arguments of Answer
  // may be gone.
  return [=](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) {
      ADD_FAILURE() << "not a message box";
      // A window of another kind is closed after the failure is noted, so that its event loop ends
      // and the test can finish.
      w->close();
      return;
    }
    if (inspect) inspect(box);
    // The text is compared as it was set, with the "&" of its shortcut: "&Save" finds the button,
    // "Save" does not.
    for (QAbstractButton* b : box->buttons())
      if (b->text() == text) {
        b->click();
        return;
      }
    ADD_FAILURE() << "no button " << text.toStdString();
    box->reject();
  };
}

QStringList ButtonTexts(QMessageBox* box) {
  QStringList out;
  for (QAbstractButton* b : box->buttons()) out << b->text();
  // The order of the buttons in a box depends on the platform, so the texts are sorted before they
  // are compared. "&" sorts before letters, which puts "Cancel" last.
  out.sort();
  return out;
}

// Adds the save to the fixture: edit and freshNamed script a successful "client -i", a test
// presses a button, settle carries the commands through, and count and saved tell what was sent.
struct WorkspaceSaveFixture : WorkspaceDialogFixture {
  // The server's answer to a save of the spec.
  void scriptSave(const QString& name) {
    Error e;
    // Kept in a variable of its own, so the pointer passed to the error stays valid until the
    // message has been built.
    const QByteArray bytes = name.toUtf8();
    e.Set(MsgDm::DomainSave) << "Client" << bytes.constData();
    store->context.script("client -i", FakeContext::Answer{{}, {Op::Message(&e, StringTranslator())}});
  }
  WorkspaceDialog* edit(const Op::TagDict& row,
                        WorkspaceDialog::Workspace_Action action = WorkspaceDialog::Edit_Workspace) {
    // This edit hides the one of the base fixture and scripts a successful save each time. A test
    // that wants the save to fail has to script its answer after calling edit.
    scriptSave(row.value("Client"));
    return WorkspaceDialogFixture::edit(row, action);
  }
  int count(const QString& commandLine) const { return store->context.commandLines().count(commandLine); }
  // The form text of the last save, empty without one.
  QString saved() const {
    // Searches from the newest record backwards, so a second save is read and not the first.
    for (int i = store->context.records.size() - 1; i >= 0; --i)
      if (store->context.records[i].commandLine == "client -i")
        return store->context.records[i].inputs.value("inputForm");
    return QString();
  }
  // One round is not enough for a save that looks up the owner first: the answer to the lookup is
  // what starts the save, and the save's answer then needs a delivery of its own.
  void settle() {
    store->context.deliver();
    QCoreApplication::processEvents();
    store->context.deliver();
    QCoreApplication::processEvents();
  }
  void knownUsers(const QStringList& names) {
    for (const QString& n : names) store->context.script("users " + n, FakeContext::Answer{{FormStore::Row({{"User", n}})}, {}});
  }
  void unknownUser(const QString& name) {
    Error e;
    // The message the server gives when no user matches. It comes without a row, which is how an
    // unknown owner differs from a known one.
    e.Set(MsgDm::ExUSER) << "1";
    store->context.script("users " + name, FakeContext::Answer{{}, {Op::Message(&e, StringTranslator())}});
  }
  // A new workspace whose creation the fake answers as a fresh spec.
  WorkspaceDialog* freshNamed(const QString& name) {
    // The row has no Update, so the spec counts as one that is not on the server yet.
    const Op::TagDict row = FormStore::Row({{"Client", name}, {"Host", "box"}, {"Owner", "bob"},
                                            {"View0", QString("//depot/... //") + Obj::NEW_FORM_VALUE + "/..."}});
    store->context.script("client -o " + name, FakeContext::Answer{{row}, {}});
    scriptSave(name);
    return fresh(row);
  }
};

TEST_F(WorkspaceSaveFixture, OkAndCancelSaveOrLeaveByModeAndChanges) {
  knownUsers({"bob"});
  struct Case {
    const char* name;
    WorkspaceDialog::Workspace_Action action;
    bool edit;          // the host is edited first
    const char* press;  // "ok" or "cancel"
    int prompts;
    bool accepted, rejected;
    int saves;
  };
  // The view mode counts as changed from the start. OK therefore saves without any edit, and
  // Cancel asks first; with Cancel as the answer the dialog stays, neither accepted nor rejected.
  const Case cases[] = {
      {"ok unchanged edit", WorkspaceDialog::Edit_Workspace, false, "ok", 0, true, false, 0},
      {"ok changed edit", WorkspaceDialog::Edit_Workspace, true, "ok", 0, true, false, 1},
      {"ok view edit", WorkspaceDialog::Edit_Workspace_View, false, "ok", 0, true, false, 1},
      {"cancel unchanged edit", WorkspaceDialog::Edit_Workspace, false, "cancel", 0, false, true, 0},
      {"cancel view edit asks", WorkspaceDialog::Edit_Workspace_View, false, "cancel", 1, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit(Spec("ws1"), c.action);
    dialog->show();
    if (c.edit) child<QLineEdit>("hostEdit")->setText("other");
    // The commands used to open the dialog are dropped, so the counts below belong to the button
    // alone.
    store->context.records.clear();
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    GuiTest::ModalWatch watch(Answer("Cancel"));
    dialog->button(QString(c.press) == "ok" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    settle();
    EXPECT_EQ(watch.seen(), c.prompts);
    EXPECT_EQ(accepted.count(), c.accepted ? 1 : 0);
    EXPECT_EQ(rejected.count(), c.rejected ? 1 : 0);
    EXPECT_EQ(count("client -i"), c.saves);
    EXPECT_EQ(count("users bob"), 0) << "an unchanged owner is not looked up";
    // With no save and no prompt, not a single client or user command may have been sent.
    if (c.saves == 0 && c.prompts == 0) {
      const QStringList ran = store->context.commandLines().filter(QRegularExpression("^(client|users)"));
      EXPECT_TRUE(ran.isEmpty()) << ran.join(", ").toStdString();
    }
  }
}

TEST_F(WorkspaceSaveFixture, ANewWorkspaceLooksUpItsOwnerOnEverySaveAndCancelsWithoutAsking) {
  knownUsers({"bob"});
  freshNamed("bob_box_1");
  QSignalSpy rejected(dialog.get(), &QDialog::rejected);
  {
    GuiTest::ModalWatch watch(GuiTest::PressKey(Qt::Key_Escape));
    // An edit that would bring up the prompt in the edit modes. A new workspace is dropped without
    // a question.
    child<QLineEdit>("hostEdit")->setText("other");
    dialog->button(QDialogButtonBox::Cancel)->click();
    settle();
    EXPECT_EQ(watch.seen(), 0);
    EXPECT_EQ(rejected.count(), 1);
  }
  freshNamed("bob_box_1");
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  store->context.records.clear();
  dialog->button(QDialogButtonBox::Ok)->click();
  settle();
  // The owner is still the one the dialog filled in, and it is looked up all the same. For an
  // existing workspace an unchanged owner is not.
  EXPECT_EQ(count("users bob"), 1);
  EXPECT_EQ(count("client -i"), 1);
  EXPECT_EQ(accepted.count(), 1);
  const QHash<QString, QVariant> fields = WDT::overrides(dialog.get());
  // Neither was given a value in this dialog, so they are left out of the fields handed over, not
  // passed as empty ones.
  EXPECT_FALSE(fields.contains("StreamAtChange"));
  EXPECT_FALSE(fields.contains("ServerID"));
  EXPECT_EQ(fields.value("Owner").toString(), "bob");
}

TEST_F(WorkspaceSaveFixture, TheClosePromptNamesTheWorkspaceAndItsCancelKeepsTheWindow) {
  edit(Spec("ws1"));
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  child<QLineEdit>("hostEdit")->setText("other");
  QString title, text;
  QStringList buttons;
  {
    // The box is examined while it is open, before Cancel is pressed, because its texts and
    // picture cannot be taken afterwards.
    GuiTest::ModalWatch watch(Answer("Cancel", [&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      buttons = ButtonTexts(box);
      EXPECT_FALSE(GuiTest::SaveGrab(dialog->window(), "closeprompt-under").isEmpty());
      EXPECT_FALSE(GuiTest::SaveGrab(box, "closeprompt").isEmpty());
    }));
    dialog->close();
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(title, "Workspace: ws1");
  EXPECT_EQ(text, "Do you want to save changes to Workspace: ws1?");
  EXPECT_EQ(buttons, (QStringList{"&Don't Save", "&Save", "Cancel"}));
  QCoreApplication::processEvents();
  // Cancel has to stop the window from closing and must leave the edit marked as unsaved.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(child<QLineEdit>("hostEdit")->text(), "other");
  EXPECT_TRUE(dialog->changed().contains(child<QLineEdit>("hostEdit")));

  // "&Don't Save" rejects at once; nothing is saved.
  QSignalSpy rejected(dialog.get(), &QDialog::rejected);
  {
    GuiTest::ModalWatch watch(Answer("&Don't Save"));
    dialog->close();
  }
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_EQ(count("client -i"), 0);
}

TEST_F(WorkspaceSaveFixture, TheClosePromptOfANewSpecSaysNew) {
  // The placeholder serves as the workspace name here. The prompt must show "New" in its place.
  edit(Spec(Obj::NEW_FORM_VALUE));
  ASSERT_EQ(dialog->clientName(), Obj::NEW_FORM_VALUE);
  child<QLineEdit>("hostEdit")->setText("other");
  QString title;
  GuiTest::ModalWatch watch(Answer("Cancel", [&](QMessageBox* box) { title = box->windowTitle(); }));
  dialog->button(QDialogButtonBox::Cancel)->click();
  EXPECT_EQ(title, "Workspace: New");
}

TEST_F(WorkspaceSaveFixture, TheClosePromptsSaveClosesOnlyOnceTheSaveSucceeded) {
  edit(Spec("ws1"));
  dialog->show();
  child<QLineEdit>("hostEdit")->setText("other");
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  {
    GuiTest::ModalWatch watch(Answer("&Save"));
    dialog->close();
    EXPECT_EQ(watch.seen(), 1);
  }
  // The save has been sent and not answered yet. The window may not close before the answer, since
  // a failed save would lose the edit.
  EXPECT_TRUE(dialog->isVisible()) << "the save is still on its way";
  EXPECT_EQ(accepted.count(), 0);
  settle();
  EXPECT_EQ(count("client -i"), 1);
  EXPECT_TRUE(saved().contains("other"));
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(WorkspaceSaveFixture, AnUnknownOwnerIsAskedAbout) {
  knownUsers({"alice"});
  unknownUser("bob2");
  struct Case {
    const char* answer;  // a button's text, or "Escape"
    WorkspaceDialog::Workspace_Action action;
    QString wantOwner;
    bool switchOff;
  };
  // "&Cancel" drops just the new owner: the workspace is still saved, with bob. Escape does not
  // cancel but saves with bob2, the same as "&Save Workspace". For a new workspace under an
  // unknown owner, switching and syncing are also turned off.
  const Case cases[] = {{"&Cancel", WorkspaceDialog::Edit_Workspace, "bob", false},
                        {"&Save Workspace", WorkspaceDialog::Edit_Workspace, "bob2", false},
                        {"Escape", WorkspaceDialog::Edit_Workspace, "bob2", false},
                        {"&Save Workspace", WorkspaceDialog::New_Workspace, "bob2", true},
                        {"Escape", WorkspaceDialog::New_Workspace, "bob2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + (c.action == WorkspaceDialog::New_Workspace ? " new" : " edit"));
    if (c.action == WorkspaceDialog::New_Workspace)
      freshNamed("bob_box_1");
    else
      edit(Spec("ws1"));
    dialog->show();
    child<QLineEdit>("ownerEdit")->setText("bob2");
    // Goes to the Basic tab, so that the jump to tab 1, where the owner field is, can be seen
    // while the question is open.
    child<QTabWidget>("workspaceDialogTabWidget")->setCurrentIndex(0);
    store->context.records.clear();
    QString text;
    int tab = -1;
    Qt::TextFormat format = Qt::AutoText;
    QString defaultText;
    auto inspect = [&](QMessageBox* box) {
      text = box->text();
      // The name typed by the user is part of the text, so the box has to show it as plain text
      // and not read it as markup.
      format = box->textFormat();
      tab = child<QTabWidget>("workspaceDialogTabWidget")->currentIndex();
      if (box->defaultButton()) defaultText = box->defaultButton()->text();
    };
    std::function<void(QWidget*)> act;
    if (QString(c.answer) == "Escape")
      act = [&](QWidget* w) {
        inspect(qobject_cast<QMessageBox*>(w));
        GuiTest::PressKey(Qt::Key_Escape)(w);
      };
    else
      act = Answer(c.answer, inspect);
    {
      GuiTest::ModalWatch watch(act);
      dialog->button(QDialogButtonBox::Ok)->click();
      settle();
      EXPECT_EQ(watch.seen(), 1);
    }
    settle();
    EXPECT_EQ(text, "This user does not exist:\nbob2\n\nContinue with saving workspace?");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(tab, 1);
    EXPECT_EQ(defaultText, "&Cancel");
    EXPECT_EQ(count("users bob2"), 1);
    EXPECT_EQ(count("client -i"), 1);
    // The line break at the end matters: without it, "Owner:\tbob" would also be found in a form
    // saved with bob2.
    EXPECT_TRUE(saved().contains("Owner:\t" + c.wantOwner + "\n")) << saved().toStdString();
    for (const char* name : {"switchCheckbox", "syncCheckbox"}) {
      auto* box = child<QCheckBox>(name);
      if (c.switchOff) {
        EXPECT_FALSE(box->isChecked()) << name;
        EXPECT_FALSE(box->isEnabled()) << name;
      }
    }
  }
}

TEST_F(WorkspaceSaveFixture, AFailedSaveAfterTheOwnerQuestionKeepsTheEditsUnsaved) {
  unknownUser("bob2");
  edit(Spec("ws1"));
  dialog->show();
  // Takes the place of the success that edit scripted, so it has to come after edit.
  store->context.script("client -i", FakeContext::Answer{{}, {FakeContext::Failure("Locked.")}});
  child<QLineEdit>("ownerEdit")->setText("bob2");
  {
    // Escape answers the owner question with "save", so the save goes out and fails. It also
    // closes a message about the failure, if one appears.
    GuiTest::ModalWatch watch(GuiTest::PressKey(Qt::Key_Escape));
    dialog->button(QDialogButtonBox::Ok)->click();
    settle();
  }
  ASSERT_EQ(count("client -i"), 1);
  // The edit may be forgotten only once the server has taken it. If it were dropped here, the
  // second OK would find nothing to save and close the dialog.
  EXPECT_TRUE(dialog->changed().contains(child<QLineEdit>("ownerEdit")));
  // A second OK saves again instead of closing over the lost edit.
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  {
    GuiTest::ModalWatch watch(GuiTest::PressKey(Qt::Key_Escape));
    dialog->button(QDialogButtonBox::Ok)->click();
    settle();
  }
  EXPECT_EQ(count("client -i"), 2);
  EXPECT_EQ(accepted.count(), 0);
}

TEST_F(WorkspaceSaveFixture, ACancelledClosePromptLeavesLaterSavesAlone) {
  knownUsers({"alice"});
  edit(Spec("ws1"));
  dialog->show();
  child<QLineEdit>("ownerEdit")->setText("alice");
  {
    GuiTest::ModalWatch watch(Answer("Cancel"));
    // The cancelled prompt must leave no intention to close behind. If it did, the save that
    // follows could end in a rejection as well as an acceptance.
    dialog->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(watch.seen(), 1);
  }
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  QSignalSpy rejected(dialog.get(), &QDialog::rejected);
  dialog->button(QDialogButtonBox::Ok)->click();
  settle();
  // The owner was changed to alice, so it is looked up. She is known, and the save goes on without
  // a question.
  EXPECT_EQ(count("users alice"), 1);
  EXPECT_EQ(count("client -i"), 1);
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_EQ(rejected.count(), 0);
}

TEST_F(WorkspaceSaveFixture, TheSpecIsFilledFromTheWidgets) {
  start(32, {"Extra 320 line 32 optional"}, kStandardOptions + ",noaltsync/altsync");
  edit(Spec("ws1", {{"Options", "noallwrite noclobber nocompress unlocked nomodtime normdir altsync"},
                    {"Extra", "x1"}}));
  WDT::populate(dialog.get());
  Ptr<Obj::Client> c = dialog->clientForm();
  // The words come out in the dialog's own order, with the lock first, whatever the order in the
  // loaded spec. An option without a check box, altsync here, is added at the end.
  EXPECT_EQ(c->value("Options").toString(), "unlocked noallwrite noclobber nocompress nomodtime normdir altsync");
  EXPECT_EQ(c->value("Extra").toString(), "x1");
  EXPECT_EQ(c->value("LineEnd").toString(), "local");

  struct Submit {
    int index;
    bool reopen;
    QString want;
  };
  // The two widgets make one value. With no entry chosen, index -1, the first part is empty and
  // "+reopen" remains; index 1 gives "leaveunchanged+reopen"; without the tick index 2 gives the
  // bare word.
  for (const Submit& s : {Submit{-1, true, "+reopen"}, Submit{1, true, "leaveunchanged+reopen"},
                          Submit{2, false, "revertunchanged"}}) {
    child<QComboBox>("submitOptionsCombo")->setCurrentIndex(s.index);
    child<QCheckBox>("reopenCheckbox")->setChecked(s.reopen);
    WDT::populate(dialog.get());
    EXPECT_EQ(c->value("SubmitOptions").toString(), s.want) << s.index;
  }
  child<QComboBox>("lineEndCombo")->setCurrentIndex(-1);
  // The empty line between the two roots is kept as an empty entry.
  child<QTextEdit>("altRootsEdit")->setPlainText("/a\n\n/b");
  WDT::populate(dialog.get());
  EXPECT_EQ(c->value("LineEnd").toString(), "");
  EXPECT_EQ(c->value("AltRoots").toStringList(), (QStringList{"/a", "", "/b"}));

  // A clear server-ID box writes an empty ID; below level 32 none is written.
  c->setValue("ServerID", QString("central-1"));
  child<QCheckBox>("serverIdCheckbox")->setChecked(false);
  WDT::populate(dialog.get());
  EXPECT_EQ(c->value("ServerID").toString(), "");
  start(31);
  edit(Spec("ws1"));
  ASSERT_FALSE(dialog->findChild<QCheckBox*>("serverIdCheckbox"));
  // Below level 32 there is no box to read, so whatever the form holds for this field must come
  // through unchanged.
  const QVariant before = dialog->clientForm()->value("ServerID");
  WDT::populate(dialog.get());
  EXPECT_EQ(dialog->clientForm()->value("ServerID"), before);
}

TEST_F(WorkspaceSaveFixture, AllOptionBoxesClearGiveTheNegativeWords) {
  edit(Spec("ws1", {{"Options", "allwrite clobber compress locked modtime rmdir"}}));
  for (const char* box : {"allwrite", "clobber", "compress", "modtime", "Removedir", "lockedCheckbox"}) {
    ASSERT_TRUE(child<QCheckBox>(box)->isChecked()) << box;
    // A cleared box has to write its "off" word. Leaving the word out would not give the full set
    // of six that is checked below.
    child<QCheckBox>(box)->setChecked(false);
  }
  WDT::populate(dialog.get());
  EXPECT_EQ(dialog->clientForm()->value("Options").toString(),
            "unlocked noallwrite noclobber nocompress nomodtime normdir");
}

TEST_F(WorkspaceSaveFixture, ARefusedCreationShowsWhyAndStaysOpen) {
  knownUsers({"bob"});
  freshNamed("bob_box_1");
  dialog->show();
  // Replaces the successful answer that freshNamed scripted, so it has to follow that call.
  store->context.script("client -i", FakeContext::Answer{{}, {FakeContext::Failure("Root is not allowed.")}});
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  QString text;
  // Starts as true, so the check also fails if the message never appears. The cursor is looked at
  // while the box is open, because the user must not meet a wait cursor there.
  bool waitCursor = true;
  {
    GuiTest::ModalWatch watch([&](QWidget* w) {
      if (auto* box = qobject_cast<QMessageBox*>(w)) text = box->text();
      waitCursor = QGuiApplication::overrideCursor() != nullptr;
      GuiTest::PressKey(Qt::Key_Escape)(w);
    });
    dialog->button(QDialogButtonBox::Ok)->click();
    settle();
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(text.toStdString(), "Unable to create a workspace named 'bob_box_1'.\nRoot is not allowed.\n");
  EXPECT_FALSE(waitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_TRUE(dialog->isVisible());
  // The next OK looks the same owner up again before it saves again.
  {
    GuiTest::ModalWatch watch(GuiTest::PressKey(Qt::Key_Escape));
    dialog->button(QDialogButtonBox::Ok)->click();
    settle();
    EXPECT_EQ(watch.seen(), 1);
  }
  // The first lookup is not remembered after the refused creation: the second OK asks for bob
  // again, although the owner has not changed.
  EXPECT_EQ(count("users bob"), 2);
  EXPECT_EQ(count("client -i"), 2);
}

TEST_F(WorkspaceSaveFixture, ASuccessfulApplyComparesWithTheSavedSpec) {
  edit(Spec("ws1"));
  dialog->show();
  // The spec as the server holds it after the save.
  store->context.script("client -o ws1", FakeContext::Answer{{Spec("ws1", {{"Host", "other"}})}, {}});
  child<QLineEdit>("hostEdit")->setText("other");
  ASSERT_TRUE(applyEnabled());
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  dialog->button(QDialogButtonBox::Apply)->click();
  settle();
  EXPECT_EQ(count("client -i"), 1);
  EXPECT_TRUE(dialog->changed().isEmpty());
  EXPECT_FALSE(applyEnabled());
  // Apply saves and clears the changes but, unlike OK, leaves the dialog open.
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(saved().contains("Host:\tother\n")) << saved().toStdString();
  // The saved host is now the one edits are compared with.
  auto* host = child<QLineEdit>("hostEdit");
  // "box" was the loaded value and counted as no change before the save. Now it is an edit, and
  // "other" is the value that leaves Apply disabled.
  host->setText("box");
  EXPECT_TRUE(applyEnabled());
  host->setText("other");
  EXPECT_FALSE(applyEnabled());
}

}  // namespace
