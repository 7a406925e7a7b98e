// The field that takes dropped objects (drops by kind and mask, the order of
// its text and signal, clicks, typing pauses, Return) and the spec name
// entry that checks a typed name against the fake store's lists.

#include "desktop/widgets/uilineedit.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/widgets/uilistentry.h"
#include "desktop/widgets/uispecpicker.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using SpecListsTest::ListTest;

// Short makers for the objects the tests drop: a form of a given type, or a file by its path.
struct UILineEditTest : ListTest {
  Ptr<Obj::Object> form(Obj::ObjectType type, const char* name) {
    return Ptr<Obj::Object>(stash->formForID(type, QLatin1String(name)));
  }
  Ptr<Obj::Object> file(const char* path) { return Ptr<Obj::Object>(stash->createFile(QLatin1String(path))); }
};

TEST_F(UILineEditTest, DropsByKindAndMask) {
  struct Case {
    const char* what;
    // A function, so that each case's objects are made in its own turn of the loop. The same
    // vector is dropped and then compared with the object the field holds.
    std::function<QVector<Ptr<Obj::Object>>()> objects;
    unsigned long mask;
    bool dots;
    const char* text;  // null: refused
  };
  // The masks add up bits: 1 takes files, 4 folders, 16 labels and 32 workspaces, so 5 is files
  // and folders. The dots are added to folders alone, for depot and local paths alike, and never
  // to a file. Two objects are refused even when the mask allows both, and mask 0 refuses a single
  // file.
  const Case cases[] = {
      {"depot folder, dots", [&] { return QVector<Ptr<Obj::Object>>{depotFolder("//depot/dir")}; }, 5, true,
       "//depot/dir/..."},
      {"local folder, dots", [&] { return QVector<Ptr<Obj::Object>>{depotFolder("/tmp/x")}; }, 5, true, "/tmp/x/..."},
      {"depot folder, no dots", [&] { return QVector<Ptr<Obj::Object>>{depotFolder("//depot/dir")}; }, 5, false,
       "//depot/dir"},
      {"two files", [&] { return QVector<Ptr<Obj::Object>>{file("//depot/a"), file("//depot/b")}; }, 5, true, nullptr},
      {"one file, mask 0", [&] { return QVector<Ptr<Obj::Object>>{file("//depot/a")}; }, 0, true, nullptr},
      {"one file", [&] { return QVector<Ptr<Obj::Object>>{file("//depot/a")}; }, 1, true, "//depot/a"},
      {"workspace", [&] { return QVector<Ptr<Obj::Object>>{form(Obj::CLIENT, "ws1")}; }, 32, true, "ws1"},
      {"label on 32", [&] { return QVector<Ptr<Obj::Object>>{form(Obj::LABEL, "rel1")}; }, 32, true, nullptr},
      {"label on 16", [&] { return QVector<Ptr<Obj::Object>>{form(Obj::LABEL, "rel1")}; }, 16, true, "rel1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UILineEdit edit(nullptr, "drop");
    edit.init(c.dots, false, c.mask);
    // The text set beforehand shows a refusal: a refused drop must leave it as it was.
    edit.setText("before");
    const QVector<Ptr<Obj::Object>> objects = c.objects();
    const bool taken = Drop(&edit, objects);
    EXPECT_EQ(taken, c.text != nullptr);
    EXPECT_EQ(edit.text(), c.text ? QString(c.text) : QString("before"));
    if (c.text) {
      EXPECT_EQ(edit.object(), objects[0]);
      EXPECT_EQ(edit.objectType, objects[0]->objectType());
    } else {
      EXPECT_FALSE(edit.object());
    }
  }
}

TEST_F(UILineEditTest, FileUrlsFromOtherProgramsNeedTheFileBit) {
  for (unsigned long mask : {1ul, 4ul}) {
    SCOPED_TRACE(mask);
    UILineEdit edit(nullptr, "url");
    edit.init(true, false, mask);
    const Ptr<Obj::Object> before = depotFolder("//depot/kept");
    // A folder fits mask 4 but not mask 1, so the result of setObject depends on the pass through
    // the loop.
    ASSERT_EQ(edit.setObject(before), mask == 4);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/home/u/notes.txt")});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event starts out as ignored, so an accepted state afterwards can only come from the
    // field's own handler.
    enter.ignore();
    QCoreApplication::sendEvent(&edit, &enter);
    EXPECT_EQ(enter.isAccepted(), mask == 1);
    // The field refused the URL on mask 4, so there is no drop to follow.
    if (mask != 1) continue;
    QSignalSpy dropped(&edit, &UILineEdit::pathDropped);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &drop);
    EXPECT_EQ(edit.text(), "/home/u/notes.txt");
    EXPECT_EQ(dropped.count(), 1);
    EXPECT_FALSE(edit.object()) << "a folder on mask 1 was refused, so nothing was held";
  }
  // The object a field holds stays when a URL comes.
  UILineEdit edit(nullptr, "url");
  // Mask 5 lets the same field hold a folder and take a file URL. The URL replaces the text only:
  // the field then shows /home/u/a.txt while object() is still the folder. A caller cannot assume
  // that text and object belong together.
  edit.init(true, false, 5);
  const Ptr<Obj::Object> held = depotFolder("//depot/kept");
  ASSERT_TRUE(edit.setObject(held));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/home/u/a.txt")});
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&edit, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&edit, &drop);
  EXPECT_EQ(edit.text(), "/home/u/a.txt");
  EXPECT_EQ(edit.object(), held);
}

TEST_F(UILineEditTest, PathDroppedComesAfterTheTextOrBeforeIt) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before);
    UILineEdit edit(nullptr, "order");
    // The second argument of init chooses when a drop is announced. The slot reads the text during
    // the emission: with true it still finds "old", with false the new path.
    edit.init(true, before, 5);
    edit.setText("old");
    QString seen;
    QObject::connect(&edit, &UILineEdit::pathDropped, [&] { seen = edit.text(); });
    ASSERT_TRUE(Drop(&edit, {depotFolder("//depot/dir")}));
    EXPECT_EQ(seen, before ? "old" : "//depot/dir/...");
  }
}

TEST_F(UILineEditTest, SetObjectAnnouncesThenShowsOrClears) {
  UILineEdit edit(nullptr, "set");
  // The order flag is false here and setObject still announces before it changes the text, so the
  // flag rules drops and not this call.
  edit.init(false, false, 5);
  QString seen = "none";
  QObject::connect(&edit, &UILineEdit::pathDropped, [&] { seen = edit.text(); });
  edit.setText("old");
  EXPECT_TRUE(edit.setObject(file("//depot/f")));
  EXPECT_EQ(seen, "old");
  EXPECT_EQ(edit.text(), "//depot/f");
  // A label does not fit mask 5. Unlike a refused drop, which leaves the field alone, a refused
  // setObject clears the text, the object and the type.
  EXPECT_FALSE(edit.setObject(form(Obj::LABEL, "rel1")));
  EXPECT_TRUE(edit.text().isEmpty());
  EXPECT_FALSE(edit.object());
  EXPECT_EQ(edit.objectType, Obj::UNKNOWN);
}

// Eleven types have a bit of their own, doubling from 1 for files to 1024 for streams. Types
// without one give 0, and a field with mask 0 takes no object, so such types need a mask chosen by
// the caller.
TEST(UILineEditMaskTest, MaskOfObjectTypes) {
  const struct {
    Obj::ObjectType type;
    unsigned long mask;
  } cases[] = {{Obj::FILE, 1},  {Obj::FILE_REVISION, 2}, {Obj::DIRECTORY, 4}, {Obj::BRANCH, 8},
               {Obj::LABEL, 16}, {Obj::CLIENT, 32},      {Obj::USER, 64},       {Obj::CHANGE, 128},
               {Obj::JOB, 256}, {Obj::GROUP, 512},      {Obj::STREAM, 1024},   {Obj::DEPOT, 0},
               {Obj::PENDING_CHANGE, 0}, {Obj::PROTECT, 0}, {Obj::UNKNOWN, 0}};
  for (const auto& c : cases) EXPECT_EQ(UILineEdit::AcceptMaskForObjectType(c.type), c.mask) << c.type;
}

TEST(UILineEditKeysTest, ClicksAndOneStopAfterABurst) {
  UILineEdit edit(nullptr, "keys");
  edit.show();
  QSignalSpy clicked(&edit, &UILineEdit::lineEditClicked);
  // Only the left button counts as a click on the field.
  QTest::mouseClick(&edit, Qt::RightButton);
  EXPECT_EQ(clicked.count(), 0);
  QTest::mouseClick(&edit, Qt::LeftButton);
  EXPECT_EQ(clicked.count(), 1);

  QSignalSpy stopped(&edit, &UILineEdit::stoppedTyping);
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 20; ++i) QTest::keyClick(&edit, Qt::Key_A);
  // Taken after the last key was handled, so the pause measured from here comes out a little
  // short. The 50 ms allowed below cover that and the inaccuracy of timers.
  const qint64 lastKey = clock.elapsed();
  ASSERT_TRUE(stopped.wait(10000));
  EXPECT_GE(clock.elapsed() - lastKey, UILineEdit::kStoppedTypingMs - 50);
  // Every key's timer has run by now; a signal per key would follow at once.
  EXPECT_FALSE(stopped.wait(300)) << "one signal for the burst";
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_EQ(edit.text(), QString(20, 'a'));
}

TEST(UILineEditKeysTest, ConsumedReturnNeverReachesTheDefaultButton) {
  for (bool consume : {false, true}) {
    SCOPED_TRACE(consume);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new UILineEdit(&dialog, "field");
    // QLineEdit emits returnPressed and then lets the key pass on to its parent, where a dialog
    // clicks its default button. With the flag set the signal still comes, but the key stops at
    // the field.
    edit->consumeReturnKey = consume;
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    layout->addWidget(edit);
    layout->addWidget(ok);
    QSignalSpy pressed(ok, &QPushButton::clicked);
    QSignalSpy returned(edit, &QLineEdit::returnPressed);
    dialog.show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(pressed.count(), consume ? 0 : 1);
  }
}

// A label entry on the fake store, whose server knows rel1 only.
struct UIListEntryTest : UILineEditTest {
  void SetUp() override {
    UILineEditTest::SetUp();
    FakeContext::Answer known;
    known.rows << Obj::Testing::FormStore::Row({{"Label", "rel1"}, {"Update", "1"}});
    // The answer is scripted before the entry exists. rel1 is the one label with an answer, so a
    // lookup of another name such as rel9 finds nothing.
    store->context.script("label -o rel1", known);
    host.reset(new QWidget);
    edit = new UILineEdit(host.get(), "labelEdit");
    browse = new QPushButton(host.get());
    caption = new QLabel(host.get());
    // The entry is not a container: the field, button and caption it works with are children of
    // the host beside it.
    entry = new UIListEntry(edit, browse, host.get(), caption, "labelEntry", true);
  }
  void TearDown() override {
    // The host deletes the entry and its three widgets while the store and workspace are still up.
    host.reset();
    UILineEditTest::TearDown();
  }
  // The names of the announced forms, "null" for none, taken during the
  // emission as callers must; read after the store answered.
  void record() {
    QObject::connect(entry, &UIListEntry::entrySelected,
                     [this](Obj::Form* f) { names << (f ? f->name() : QStringLiteral("null")); });
  }
  // Delivers the pending answers, runs the queued events and returns all names since record(). The
  // list is not emptied between calls, so a later check repeats the earlier names.
  QStringList announced() {
    store->context.deliver();
    QCoreApplication::processEvents();
    return names;
  }
  QStringList names;
  std::unique_ptr<QWidget> host;
  // These four belong to the host and are not valid after TearDown.
  UILineEdit* edit;
  QPushButton* browse;
  QLabel* caption;
  UIListEntry* entry;
};

TEST_F(UIListEntryTest, InitNamesTheCaptionAndSetsTheMask) {
  entry->init(workspace.get(), Obj::LABEL, Query(), true, 16);
  EXPECT_EQ(caption->text(), "Label: ");
  EXPECT_EQ(edit->acceptMask(), 16u);
  EXPECT_FALSE(edit->dotsForFolders());
  EXPECT_EQ(entry->parent(), host.get());
  EXPECT_EQ(entry->objectName(), "labelEntry");
  // Enabling and disabling the entry reaches all three widgets, although they are not its
  // children. The check fails if even one of them stays enabled.
  entry->setEnabled(false);
  EXPECT_FALSE(caption->isEnabled() || edit->isEnabled() || browse->isEnabled());
}

TEST_F(UIListEntryTest, ValidationOffEmitsNothingAndBlanksGiveNull) {
  entry->init(workspace.get(), Obj::LABEL, Query(), true, 16);
  record();
  entry->enableInputValidation(false);
  // A name the server knows is used here, so the silence can only come from validation being off.
  edit->setText("rel1");
  emit edit->returnPressed();
  EXPECT_TRUE(announced().isEmpty());
  entry->enableInputValidation(true);
  // Blanks are treated as no name: the entry announces null, so listeners learn that nothing is
  // chosen.
  edit->setText("   ");
  emit edit->returnPressed();
  EXPECT_EQ(announced(), QStringList{"null"});
}

TEST_F(UIListEntryTest, CheckedNamesAreLookedUpTrimmedAndUnknownOnesWarned) {
  entry->init(workspace.get(), Obj::LABEL, Query(), true, 16);
  record();
  edit->setText("  rel1 ");
  entry->validate();
  EXPECT_EQ(announced(), QStringList{"rel1"});
  // The spaces are gone before the server is asked, and one validation costs one command.
  EXPECT_EQ(store->commands("label"), QStringList{"label -o rel1"});

  edit->setText("rel9");
  QString warning;
  Qt::TextFormat format = Qt::AutoText;
  // Stays -1 if the box never opens, which the check for 1 below would then report.
  int nullsWhenShown = -1;
  {
    // The function runs while the warning is open, so the text, format and number of names are
    // read at that moment. It has to close the box with Return, or the test would hang in the box.
    // The block ends the watch before the remaining checks.
    GuiTest::ModalWatch watch([&](QWidget* box) {
      warning = GuiTest::TextOf(box, "qt_msgbox_label");
      format = box->findChild<QLabel*>("qt_msgbox_label")->textFormat();
      nullsWhenShown = names.size();
      GuiTest::PressKey(Qt::Key_Return)(box);
    });
    entry->validate();
    // The null is announced only after the box is closed, so the test waits for the second name.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return names.size() == 2; }));
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(warning, "Label: rel9 does not exist.");
  // The message contains typed text; as plain text, a name with markup in it is shown literally
  // and not rendered.
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(nullsWhenShown, 1) << "the warning comes before the null";
  EXPECT_EQ(announced(), (QStringList{"rel1", "null"}));
  EXPECT_EQ(edit->text(), "rel9") << "the typed text stays";
}

TEST_F(UIListEntryTest, UncheckedNamesGiveANewFormWithoutAsking) {
  // The false turns checking off. An unknown name then gives a form at once, trimmed as before,
  // without a label command and without a warning.
  entry->init(workspace.get(), Obj::LABEL, Query(), false, 16);
  record();
  edit->setText(" rel9");
  emit edit->returnPressed();
  EXPECT_EQ(announced(), QStringList{"rel9"});
  EXPECT_TRUE(store->commands("label").isEmpty());
}

TEST_F(UIListEntryTest, BrowseOpensThePickerOfTheTypeWithTheQuery) {
  const Query query = Obj::FormListFilter::CurrentUserQuery();
  entry->init(workspace.get(), Obj::LABEL, query, true, 16);
  record();
  // The click returns with the dialog still open, so the test can look at the picker and choose in
  // it.
  browse->click();
  UISpecPicker* picker = host->findChild<UISpecPicker*>();
  ASSERT_TRUE(picker);
  auto* dialog = qobject_cast<QDialog*>(picker->parentWidget());
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(picker->pageType(), ShowPage(ShowPage::LabelsPage));
  const Ptr<Obj::Form> rel2 = stash->formForID(Obj::LABEL, "rel2");
  // The signal passes a plain array and a count. The counted pointer above keeps the form alive
  // while the slots run.
  Obj::Form* picked[] = {rel2.get()};
  emit picker->itemsSelected(picked, 1);
  EXPECT_EQ(edit->text(), "rel2");
  // The names are read without delivering anything first: a picked form is announced during the
  // emission, with no lookup.
  EXPECT_EQ(names, QStringList{"rel2"});
  // The dialog is deleted here, ahead of the host that would otherwise delete it in TearDown.
  delete dialog;
}

TEST_F(UIListEntryTest, APickOfThreePutsTheFirstInTheField) {
  entry->init(workspace.get(), Obj::LABEL, Query(), true, 16);
  record();
  // These pointers keep the three forms alive for both calls, as the array holds bare pointers.
  Ptr<Obj::Form> a = stash->formForID(Obj::LABEL, "a"), b = stash->formForID(Obj::LABEL, "b"),
                 c = stash->formForID(Obj::LABEL, "c");
  Obj::Form* picked[] = {a.get(), b.get(), c.get()};
  // A count of 0 must do nothing, even though the array is filled. A count of 3 takes the first
  // form only. The single "a" at the end covers both, since a reaction to 0 would have added a
  // name.
  for (int count : {0, 3})
    ASSERT_TRUE(QMetaObject::invokeMethod(entry, "handleSelectedItem", Qt::DirectConnection,
                                          Q_ARG(Obj::Form**, picked), Q_ARG(int, count)));
  EXPECT_EQ(edit->text(), "a");
  EXPECT_EQ(announced(), QStringList{"a"});
}

}  // namespace
