// The view responder's drops against the fake context: the rules and
// actions for each kind of row as one table of target, payload and
// settings (allowed, the commands run, the server commands the agents
// send), the import question of the folder edit, the shelve and unshelve
// failure lists, and files dropped from other applications with their root
// test, the warning about refused paths and the fstat that comes first.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <memory>

#include "desktop/gui/commandids.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/change.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/text.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"
#include "support/msgdm.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/views/testutil_drops.h"
#include "tests/desktop/gui/views/testutil_responder.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using DropTesting::DropTest;
using DropTesting::kDiffSetting;
using DropTesting::kIntegrateSetting;
using DropTesting::WriteFile;
using Obj::Testing::FormStore;

const QStringList kAgentCommands = {"fix", "shelve", "unshelve", "edit", "add", "fstat"};

// Records "<command> <hash keys>", which tell a file from its revisions.
class KeyRecorder : public Gui::CommandHandler {
 public:
  explicit KeyRecorder(QStringList* runs) : runs(runs) {}
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant&) override {
    QStringList keys;
    for (const Ptr<Obj::Object>& o : command.getObjects()) keys << (o ? o->hashKey() : QStringLiteral("null"));
    *runs << QString::fromUtf8(command.commandID().bytes()) + ' ' + keys.join(',');
    return true;
  }
  QStringList* runs;
};

TEST_F(DropTest, EachRowDecidesByTheRuleOfItsKind) {
  start();
  Ptr<Obj::Object> a = add(file("a.c"));
  Ptr<Obj::Object> b = add(file("b.c"));
  Ptr<Obj::File> unmappedFile = stash->createFile("//other/u.c");
  unmappedFile->state()->disposition = Op::FileDisp_NotMapped;
  Ptr<Obj::Object> unmapped = add(unmappedFile);
  Ptr<Obj::File> outsideFile = stash->createFile("//depot/x.c");
  outsideFile->state()->disposition = Op::FileDisp_InDepot;
  outsideFile->state()->localPath = "/elsewhere/x.c";
  Ptr<Obj::Object> outside(outsideFile.get());
  Ptr<Obj::Object> rev = add(Ptr<Obj::FileRevision>(new Obj::FileRevision(stash, "//depot/a.c#2")));
  Ptr<Obj::Object> shelved = add(stash->createShelveFile("//depot/a.c", "5"));
  Ptr<Obj::Object> shelved6(stash->createShelveFile("//depot/b.c", "6").get());
  Ptr<Obj::ShelvedFile> movedShelf = stash->createShelveFile("//depot/new.c", "5");
  Op::Fstat moveRow;
  moveRow.depotPath = "//depot/new.c";
  moveRow.movedPath = "//depot/old.c";
  movedShelf->update(moveRow);
  Ptr<Obj::Object> moved(movedShelf.get());
  Ptr<Obj::Object> rel = add(form<Obj::Label>(Obj::LABEL, "rel"));
  Ptr<Obj::Object> rel2(form<Obj::Label>(Obj::LABEL, "rel2").get());
  Ptr<Obj::Object> src = add(stash->createDirectory(root + "/src"));
  Ptr<Obj::Object> lib(stash->createDirectory(root + "/lib").get());
  Ptr<Obj::Object> branch = add(form<Obj::Branch>(Obj::BRANCH, "b1"));
  Ptr<Obj::Object> change7(new Obj::Change(stash, "7"));
  Ptr<Obj::Object> change12 = add(Ptr<Obj::Change>(new Obj::Change(stash, "12")));
  Ptr<Obj::Object> change8 = add(Ptr<Obj::Change>(new Obj::Change(stash, "8")));
  Ptr<Obj::Object> defaultChange = add(pending("default"));
  Ptr<Obj::Object> pending12 = add(pending("12"));
  Ptr<Obj::Object> bobs = add(pending("13", "bob"));
  Ptr<Obj::Object> job1(form<Obj::Job>(Obj::JOB, "job1").get());
  Ptr<Obj::Object> job2(form<Obj::Job>(Obj::JOB, "job2").get());
  Ptr<Obj::Object> open42a(file("o1.c", "42").get());
  Ptr<Obj::Object> open42b(file("o2.c", "42").get());
  Ptr<Obj::Object> open43(file("o3.c", "43").get());
  Ptr<Obj::Object> text42 = add(Ptr<Obj::Text>(new Obj::Text(stash)));
  text42->setProperty("shelveFolder", "42");
  Ptr<Obj::Object> text = add(Ptr<Obj::Text>(new Obj::Text(stash)));
  Ptr<Obj::Object> job = add(form<Obj::Job>(Obj::JOB, "job9"));
  handlers.registerHandler(CMD_DIFF, new KeyRecorder(&runs));

  const struct {
    const char* what;
    Ptr<Obj::Object> target;
    QVector<Ptr<Obj::Object>> payload;
    bool diff, integrate;  // the two settings
    bool allowed;
    QStringList runs;  // the commands run, "<id> <objects>"
    QStringList sent;  // what the agents sent the server
    bool accepted;     // how the drop ends
  } cases[] = {
      {"a file onto itself", a, {a}, true, false, true, {}, {}, false},
      {"a file onto another", a, {b}, true, false, true, {"diff //depot/b.c,//depot/a.c"}, {}, true},
      {"a revision onto itself", rev, {rev}, true, false, true, {"diff //depot/a.c#2,//depot/a.c#2"}, {}, true},
      {"a file onto a revision", rev, {a}, true, false, true, {"diff //depot/a.c#2,//depot/a.c"}, {}, true},
      {"a file onto a shelved file", shelved, {a}, true, false, true, {"diff //depot/a.c,//depot/a.c@5"}, {}, true},
      {"a file onto a file, no diffs", a, {b}, false, false, false, {}, {}, false},
      {"a file and a label onto a file, no diffs", a, {b, rel}, false, false, false, {}, {}, false},
      {"a revision onto a revision, no diffs", rev, {rev}, false, false, false, {}, {}, false},
      {"a label onto a mapped depot file", a, {rel}, true, false, true, {"labelSync rel,a.c"}, {}, true},
      {"a label onto an unmapped depot file", unmapped, {rel}, true, false, false, {}, {}, false},
      {"a label onto a folder", src, {rel}, true, false, true, {"labelSync rel,src"}, {}, true},
      {"a folder onto a folder", src, {lib}, true, false, false, {}, {}, false},
      {"a folder onto a folder, integrating", src, {lib}, true, true, true, {"integrateDragDrop lib,src"}, {}, true},
      {"files onto a branch", branch, {a, lib}, true, false, true, {"integrateDragDrop b1,a.c,lib"}, {}, true},
      {"a job onto a branch", branch, {job1}, true, false, false, {}, {}, false},
      {"files onto a label", rel, {a, b}, true, false, true, {"labelSync a.c,b.c,rel"}, {}, true},
      {"a label onto a label", rel, {rel2}, true, false, true, {"diffdialog rel2,rel"}, {}, true},
      {"change 7 onto change 12", change12, {change7}, true, false, true, {"diff 7,12"}, {}, true},
      {"two changes onto a change", change12, {change7, change8}, true, false, false, {}, {}, false},
      {"jobs onto a submitted change", change8, {job1, job2}, true, false, true, {}, {"fix -c 8 job1 job2"}, true},
      {"jobs onto the default change", defaultChange, {job1}, true, false, false, {}, {}, false},
      {"jobs onto change 12", pending12, {job1, job2}, true, false, true, {}, {"fix -c 12 job1 job2"}, true},
      {"files onto change 12", pending12, {a, b}, true, false, true, {"checkOut a.c,b.c,12"}, {}, true},
      {"files onto the default change", defaultChange, {a}, true, false, true, {"checkOut a.c,default"}, {}, true},
      {"files onto bob's change", bobs, {a}, true, false, false, {}, {}, false},
      {"a file outside the root among others", pending12, {a, outside}, true, false, false, {}, {}, false},
      {"an unmapped file", pending12, {unmapped}, true, false, false, {}, {}, false},
      {"shelved files of 5 and 6",
       pending12,
       {shelved, shelved6},
       true,
       false,
       true,
       {},
       {"unshelve -s 5 -c 12 //depot/a.c", "unshelve -s 6 -c 12 //depot/b.c"},
       true},
      {"a moved shelved file", defaultChange, {moved}, true, false, true, {},
       {"unshelve -s 5 -c default //depot/new.c //depot/old.c"}, true},
      {"files open in 42 onto its shelf", text42, {open42a, open42b}, true, false, true, {},
       {"shelve -f -c 42 //depot/o1.c //depot/o2.c"}, true},
      {"a file open elsewhere onto 42's shelf", text42, {open42a, open43}, true, false, false, {}, {}, false},
      {"a file onto a plain text row", text, {open42a}, true, false, false, {}, {}, false},
      {"a file onto a job", job, {a}, true, false, false, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setting(kDiffSetting, c.diff);
    setting(kIntegrateSetting, c.integrate);
    runs.clear();
    sent(kAgentCommands);
    EXPECT_EQ(allowed(c.target, c.payload), c.allowed);
    EXPECT_EQ(drop(c.target, c.payload), c.accepted);
    EXPECT_EQ(runs, c.runs) << runs.join('|').toStdString();
    QStringList got = sent(kAgentCommands);
    QStringList want = c.sent;
    // One agent per source change, in no particular order.
    got.sort();
    want.sort();
    EXPECT_EQ(got, want) << got.join('|').toStdString();
  }
}

TEST_F(DropTest, SettingsAreReadAtEveryMove) {
  start();
  Ptr<Obj::Object> a = add(file("a.c"));
  Ptr<Obj::Object> b(file("b.c").get());
  EXPECT_TRUE(allowed(a, {b})) << "diffs are on by default";
  setting(kDiffSetting, false);
  EXPECT_FALSE(allowed(a, {b}));
  Prefs::RemoveVariant(Prefs::FQ(kDiffSetting));
  EXPECT_TRUE(allowed(a, {b}));
}

// Folders of a stream workspace: "src" belongs to its stream, "lib" is
// imported from another depot.
class FolderDropTest : public DropTest {
 protected:
  void SetUp() override {
    DropTest::SetUp();
    start({"//streams/main/src/... //ws/src/...", "//depot/lib/... //ws/lib/..."}, "//streams/main");
    ASSERT_TRUE(stash->stream());
    src = stash->createDirectory(root + "/src");
    lib = stash->createDirectory(root + "/lib");
    ASSERT_FALSE(src->isImported(stash));
    ASSERT_TRUE(lib->isImported(stash));
    change = add(pending("12"));
    job = form<Obj::Job>(Obj::JOB, "job1");
  }
  // Drops the payload while the import question, if shown, is answered.
  bool dropAnswering(const QVector<Ptr<Obj::Object>>& objects, const char* button, bool tick, int* questions) {
    GuiTest::ModalWatch watch(GuiTest::ClickButton(button, [tick](QWidget* w) {
      if (auto* box = w->findChild<QCheckBox*>("importCheckbox")) box->setChecked(tick);
    }));
    const bool accepted = drop(change, objects);
    *questions = watch.seen();
    return accepted;
  }
  // The folders' edits, then (once the agent is done) the adds.
  QString srcAll() const { return root + "/src/..."; }
  QString libAll() const { return root + "/lib/..."; }

  Ptr<Obj::Directory> src, lib;
  Ptr<Obj::Object> change;
  Ptr<Obj::Job> job;
};

TEST_F(FolderDropTest, ImportedFoldersBringTheImportQuestion) {
  const struct {
    const char* what;
    QVector<Ptr<Obj::Object>> payload;
    const char* button;
    bool tick;
    int questions;
    QStringList sent;
    QStringList runs;
  } cases[] = {
      {"a folder of the stream", {Ptr<Obj::Object>(src.get())}, "yes", false, 0,
       {"edit -c 12 " + srcAll()}, {"addFiles 12,src"}},
      {"both, yes", {Ptr<Obj::Object>(src.get()), Ptr<Obj::Object>(lib.get())}, "yes", false, 1,
       {"edit -c 12 " + srcAll() + " " + libAll()}, {"addFiles 12,src", "addFiles 12,lib"}},
      {"both, submittable only", {Ptr<Obj::Object>(src.get()), Ptr<Obj::Object>(lib.get())}, "yes", true, 1,
       {"edit -c 12 " + srcAll()}, {"addFiles 12,src"}},
      {"only imported, submittable only, with a job",
       {Ptr<Obj::Object>(lib.get()), Ptr<Obj::Object>(job.get())}, "yes", true, 1, {}, {}},
      {"cancelled, with a job", {Ptr<Obj::Object>(lib.get()), Ptr<Obj::Object>(job.get())}, "no", false, 1, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runs.clear();
    sent(kAgentCommands);
    int questions = 0;
    dropAnswering(c.payload, c.button, c.tick, &questions);
    EXPECT_EQ(questions, c.questions);
    const QStringList got = sent(kAgentCommands);
    EXPECT_EQ(got, c.sent) << got.join('|').toStdString();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return runs.size() >= c.runs.size(); }, 5000));
    EXPECT_EQ(runs, c.runs);
  }
}

TEST_F(DropTest, ShelveAndUnshelveFailuresAreListed) {
  start();
  Ptr<Obj::Object> text42 = add(Ptr<Obj::Text>(new Obj::Text(stash)));
  text42->setProperty("shelveFolder", "42");
  Ptr<Obj::Object> change = add(pending("12"));
  Ptr<Obj::Object> o1(file("o1.c", "42").get());
  Ptr<Obj::Object> o2(file("o2.c", "42").get());
  store.context.script("shelve -f -c 42 //depot/o1.c //depot/o2.c",
                       FakeContext::Answer{{}, {Obj::Testing::Msg(MsgDm::ExVIEW, "//depot/o1.c"),
                                                Obj::Testing::Msg(MsgDm::ExVIEW, "//depot/o2.c")}});
  QString message, list;
  GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [&](QWidget* w) {
    message = w->findChild<QLabel*>()->text();
    list = w->findChild<QTextEdit*>()->toPlainText();
  }));
  EXPECT_TRUE(drop(text42, {o1, o2}));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return watch.seen() == 1; }, 5000));
  EXPECT_EQ(message, "Unable to shelve files:");
  EXPECT_TRUE(list.contains("//depot/o1.c")) << list.toStdString();
  EXPECT_TRUE(list.contains("//depot/o2.c")) << list.toStdString();
  EXPECT_EQ(list.count('\n'), 1) << list.toStdString();

  // Without failures nothing shows.
  EXPECT_TRUE(drop(text42, {o1}));
  sent({"shelve"});
  QTest::qWait(50);
  EXPECT_EQ(watch.seen(), 1);

  Ptr<Obj::Object> shelved(stash->createShelveFile("//depot/s.c", "5").get());
  store.context.script("unshelve -s 5 -c 12 //depot/s.c",
                       FakeContext::Answer{{}, {Obj::Testing::Msg(MsgDm::ExVIEW, "//depot/s.c")}});
  EXPECT_TRUE(drop(change, {shelved}));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return watch.seen() == 2; }, 5000));
  EXPECT_EQ(message, "Unable to unshelve the following files:");
  EXPECT_TRUE(list.contains("//depot/s.c")) << list.toStdString();
}

// Files from other applications.

class OutsideDropTest : public DropTest {
 protected:
  void SetUp() override {
    DropTest::SetUp();
    Platform::SetApplicationName("QXSandboxConfig");
    start();
    outside = QFileInfo(dir.path()).canonicalFilePath() + "/out";
    QDir().mkpath(outside);
    change = add(pending("12"));
    defaultChange = add(pending("default"));
    job = add(form<Obj::Job>(Obj::JOB, "job1"));
  }
  std::unique_ptr<QMimeData> urls(const QStringList& paths) {
    std::unique_ptr<QMimeData> data(new QMimeData);
    QList<QUrl> list;
    for (const QString& p : paths) list << QUrl::fromLocalFile(p);
    data->setUrls(list);
    return data;
  }
  struct Warning {
    int shown = 0;
    QString title, text, info;
  };
  // Drops the paths while any warning is read and closed.
  Warning dropPaths(const Ptr<Obj::Object>& target, const QStringList& paths) {
    Warning w;
    GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [&](QWidget* box) {
      w.title = box->windowTitle();
      w.text = GuiTest::TextOf(box, "text");
      w.info = GuiTest::TextOf(box, "info");
    }));
    auto data = urls(paths);
    drop(target, data.get());
    w.shown = watch.seen();
    return w;
  }

  QString outside;
  Ptr<Obj::Object> change, defaultChange, job;
};

TEST_F(OutsideDropTest, PathsOutsideTheRootAreListedInOneWarning) {
  const QString app = Platform::ApplicationName();
  QStringList five;
  for (int i = 1; i <= 5; ++i) {
    five << outside + QStringLiteral("/f%1.c").arg(i);
    WriteFile(five.last());
  }
  const QString explanation = app + " can only accept files and folders that are under the workspace root: " + root;
  const struct {
    const char* what;
    QStringList paths;
    QString text;
    QString info;
  } cases[] = {
      {"one", five.mid(0, 1), app + " could not add 1 item. ", five[0] + "\n\n" + explanation},
      {"three", five.mid(0, 3), app + " could not add 3 items. ", five.mid(0, 3).join('\n') + "\n\n" + explanation},
      {"five", five, app + " could not add 5 items. ",
       five[0] + "\n" + five[1] + "\n...and 3 other items.\n\n" + explanation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Warning w = dropPaths(change, c.paths);
    EXPECT_EQ(w.shown, 1);
    EXPECT_EQ(w.text, c.text);
    EXPECT_EQ(w.info, c.info);
    EXPECT_EQ(sent({"fstat"}), QStringList()) << "all refused: nothing to look up";
  }
  EXPECT_EQ(app, "QXSandboxConfig");
}

TEST_F(OutsideDropTest, APathThatLooksLikeMarkupStaysText) {
  const QString odd = outside + "/<b>bold</b>.c";
  WriteFile(odd);
  const Warning w = dropPaths(change, {odd});
  ASSERT_EQ(w.shown, 1);
  EXPECT_FALSE(w.info.contains("<b>")) << w.info.toStdString();
  EXPECT_TRUE(w.info.contains("&lt;b&gt;bold&lt;/b&gt;.c")) << w.info.toStdString();
}

TEST_F(OutsideDropTest, LinksAndDotDotCannotReachInsideFromOutside) {
  const QString secret = outside + "/secret.c";
  WriteFile(secret);
  WriteFile(root + "/in.c");
  ASSERT_TRUE(QFile::link(secret, root + "/link.c"));
  ASSERT_TRUE(QFile::link(outside, root + "/linkdir"));
  QDir().mkpath(root + "/sub");
  const struct {
    const char* what;
    QString path;
    bool taken;
  } cases[] = {
      {"a file under the root", root + "/in.c", true},
      {"a link under the root to a file outside", root + "/link.c", false},
      {"a file in a linked folder outside", root + "/linkdir/secret.c", false},
      {"a linked folder outside", root + "/linkdir", false},
      {"dot dot out of the root", root + "/../out/secret.c", false},
      {"dot dot that stays inside", root + "/sub/../in.c", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = urls({c.path});
    EXPECT_EQ(view->responder->supportsExternalDrop(data.get(), at(change)), c.taken);
    const Warning w = dropPaths(change, {c.path});
    EXPECT_EQ(w.shown, c.taken ? 0 : 1);
    const QStringList fstats = sent({"fstat"});
    EXPECT_EQ(fstats.size(), c.taken ? 1 : 0) << fstats.join('|').toStdString();
    if (c.taken) {
      EXPECT_TRUE(fstats.first().endsWith(" " + root + "/in.c")) << fstats.first().toStdString();
    }
    ASSERT_TRUE(QxTest::WaitUntil([&] { return view->responder->supportsExternalDrop(data.get(), at(change)) ||
                                               !c.taken; }));
  }
}

TEST_F(OutsideDropTest, OnlyAPendingChangeTakesFilesAndOneDropAtATime) {
  const QString inside = root + "/n.c";
  WriteFile(inside);
  auto data = urls({inside});
  auto missing = urls({root + "/gone.c"});
  EXPECT_TRUE(view->responder->supportsExternalDrop(data.get(), at(change)));
  EXPECT_TRUE(view->responder->supportsExternalDrop(data.get(), at(defaultChange)));
  EXPECT_FALSE(view->responder->supportsExternalDrop(data.get(), at(job)));
  EXPECT_FALSE(view->responder->supportsExternalDrop(data.get(), QModelIndex()));
  EXPECT_FALSE(view->responder->supportsExternalDrop(missing.get(), at(change)));
  Ptr<Obj::Object> bobs = add(pending("13", "bob"));
  EXPECT_TRUE(view->responder->supportsExternalDrop(data.get(), at(bobs))) << "another user's change takes them";

  // While the first drop's fstat is out, a second is refused, also when it
  // comes without a drag move.
  sent(kAgentCommands);
  EXPECT_TRUE(drop(change, data.get()));
  EXPECT_FALSE(view->responder->supportsExternalDrop(data.get(), at(change)));
  drop(change, data.get());
  EXPECT_EQ(store.context.commandLines().filter(QRegularExpression("^fstat ")).size(), 1);
  store.context.deliver();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return view->responder->supportsExternalDrop(data.get(), at(change)); }));

  // A drop onto another row does nothing.
  sent(kAgentCommands);
  const Warning w = dropPaths(job, {inside});
  EXPECT_EQ(w.shown, 0);
  EXPECT_EQ(sent(kAgentCommands), QStringList());

  // A path that does not exist is skipped without a word.
  const Warning gone = dropPaths(change, {root + "/gone.c"});
  EXPECT_EQ(gone.shown, 0);
  EXPECT_EQ(sent(kAgentCommands), QStringList());
}

TEST_F(OutsideDropTest, FilesAreOpenedAndFoldersEditedThenAddedOnceTheirStateIsIn) {
  const QString newFile = root + "/n.c";
  WriteFile(newFile);
  const QString folder = root + "/dir";
  WriteFile(folder + "/inner.c");
  answerFstats({newFileRow("n.c")});
  runs.clear();
  sent(kAgentCommands);
  const Warning w = dropPaths(change, {newFile, folder, outside});
  EXPECT_EQ(w.shown, 1) << "the folder outside is refused, the rest goes on";
  ASSERT_TRUE(QxTest::WaitUntil([&] { return runs.size() >= 2; }, 5000)) << runs.join('|').toStdString();
  const QStringList got = sent(kAgentCommands);
  ASSERT_EQ(got.size(), 2) << got.join('|').toStdString();
  // Looked up with the folder's own files, opened with all below it.
  EXPECT_TRUE(got[0].startsWith("fstat ")) << got[0].toStdString();
  EXPECT_TRUE(got[0].endsWith(" " + newFile + " " + folder + "/*")) << got[0].toStdString();
  EXPECT_EQ(got[1], "edit -c 12 " + folder + "/...");
  EXPECT_EQ(runs.first(), "addFiles n.c,12");
  EXPECT_EQ(runs.last(), "addFiles 12,dir");
  EXPECT_EQ(runs.size(), 2);
}

TEST_F(OutsideDropTest, ALongListingOpensTheFilesOnceAtTheEnd) {
  // More rows than the agent's first batch: it announces files while it
  // runs, and only the last announcement may open them.
  QStringList paths;
  QList<Op::Fstat> rows;
  for (int i = 0; i < 120; ++i) {
    rows << newFileRow(QStringLiteral("f%1.c").arg(i));
    paths << rows.last().localPath;
    WriteFile(paths.last());
  }
  runs.clear();
  sent(kAgentCommands);
  auto data = urls(paths);
  answerFstats(rows);
  EXPECT_TRUE(drop(change, data.get()));
  store.context.deliver();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !runs.isEmpty(); }, 5000));
  QTest::qWait(20);
  ASSERT_EQ(runs.size(), 1) << runs.join('\n').toStdString().substr(0, 400);
  EXPECT_TRUE(runs.first().startsWith("addFiles f0.c,")) << runs.first().toStdString().substr(0, 100);
}

}  // namespace
