// The stream combo on the fake store: validation without and with the
// server, the delayed search and its suggestions, a fixed browse entry,
// drops of stream files, a custom list and the picker's filter.

#include "desktop/widgets/uistreamcombobox.h"

#include <gtest/gtest.h>

#include <QCompleter>
#include <QSignalSpy>
#include <QTest>

#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "desktop/widgets/uilineedit.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testutil_speclists.h"
#include "tests/desktop/widgets/testutil_streams.h"

namespace {

using StreamsTest::KnownStreams;
using StreamsTest::StreamRows;
// The combo under test, with every picker request it makes kept in picks, so that a test can read
// the page, workspace and query that browseForSpec() asked for.
typedef StreamsTest::PickerRecording<UIStreamComboBox> RecordingCombo;

// Every row in order, a fixed browse entry included, so comparing with a list checks order and
// count as well as content.
QStringList Rows(const QComboBox& combo) {
  QStringList rows;
  for (int i = 0; i < combo.count(); ++i) rows << combo.itemText(i);
  return rows;
}

// Tests script the store's answers first, then change the combo's text, then let the store
// deliver. The steps are separate, so the combo can also be checked between sending a command and
// getting its answer.
struct UIStreamComboBoxTest : SpecListsTest::ListTest {
  void SetUp() override {
    ListTest::SetUp();
    spec("stream", {"Stream", "Update", "Name", "Parent", "Type"});
    // Cleared before the combo exists, so a command sent by its constructor would still show in
    // the command checks.
    store->context.records.clear();
    combo.reset(new RecordingCombo(stash, nullptr, workspace.get(), nullptr));
    results.reset(new QSignalSpy(combo.get(), &UIStreamComboBox::streamValidated));
  }
  void TearDown() override {
    // Reverse order of creation: the combo was built on the base fixture's stash and workspace and
    // must go before ListTest takes them down.
    results.reset();
    combo.reset();
    ListTest::TearDown();
  }
  // Delivers pending answers and runs queued events before reading, so each call also moves the
  // combo on. The list holds all results since the last results->clear(), not just new ones: after
  // one invalid and one known text it is {StreamInvalid, StreamOnServer}.
  QList<int> validations() {
    store->context.deliver();
    QCoreApplication::processEvents();
    QList<int> out;
    for (const QList<QVariant>& args : *results) out << args[0].toInt();
    return out;
  }
  // The list searches, not the one-stream checks of validation.
  QStringList searches() const {
    // With "streams -m 1 //s/main" and "streams -F Stream=//s/d*" recorded, only the second is
    // returned.
    QStringList out;
    for (const QString& c : store->commands("streams"))
      if (!c.startsWith("streams -m 1 ")) out << c;
    return out;
  }
  // Types into the field and waits for the search it starts.
  void typeAndSearch(const QString& keys, int searchesBefore) {
    QTest::keyClicks(combo->lineEdit(), keys);
    // The keys only start the delay. The wait ends with the first search beyond searchesBefore,
    // the count taken before typing: with 0, as soon as one search is recorded.
    ASSERT_TRUE(combo->isSearchPending());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return searches().size() > searchesBefore; }));
    // A search is recorded when it is sent; its rows reach the combo only after the delivery and
    // the events it queues.
    store->context.deliver();
    QCoreApplication::processEvents();
  }
  std::unique_ptr<RecordingCombo> combo;
  std::unique_ptr<QSignalSpy> results;
};

TEST_F(UIStreamComboBoxTest, ValidatesNamesPathsAndAClearedField) {
  KnownStreams(*store, {"//s/main"});
  EXPECT_EQ(combo->objectName(), "Stream ComboBox");
  combo->setFilterText("dev");
  EXPECT_EQ(validations(), QList<int>{UIStreamComboBox::StreamInvalid});
  EXPECT_TRUE(store->context.commandLines().isEmpty()) << "no server question for a bare nickname";

  // The form the combo itself lists, a name with the path in parentheses; streamFromText() returns
  // the path, and only that path goes into the command.
  combo->setFilterText("main (//s/main)");
  EXPECT_EQ(combo->streamFromText(), "//s/main");
  EXPECT_EQ(validations(), (QList<int>{UIStreamComboBox::StreamInvalid, UIStreamComboBox::StreamOnServer}));
  EXPECT_EQ(store->commands("streams"), QStringList{"streams -m 1 //s/main"});
  ASSERT_TRUE(combo->streamObj());
  EXPECT_EQ(combo->streamObj()->name(), "//s/main");
  // The text has not changed since the last result, so asking again must add nothing.
  combo->testValidity();
  EXPECT_EQ(validations().size(), 2) << "validated once per text";

  combo->setFilterText("//s/nope");
  EXPECT_EQ(validations().last(), UIStreamComboBox::StreamInvalid);
  combo->clearText();
  // One result per text set so far: "dev", "main (//s/main)", "//s/nope" and the cleared field,
  // which counts as a text of its own.
  EXPECT_EQ(validations().size(), 4);
  EXPECT_EQ(validations().last(), UIStreamComboBox::StreamInvalid);
}

TEST_F(UIStreamComboBoxTest, SearchesAfterThePauseAndKeepsAnswersForAPrefix) {
  combo->show();
  // The script is keyed by the whole command line, in which the typed //s/d has gained a trailing
  // *.
  store->context.script("streams -F Stream=//s/d*", StreamRows({"//s/dev", "//s/dx"}));
  // Starts at -1 so that a handler that never ran cannot pass for mode 0. The handler reads the
  // mode as the search is scheduled: 0 at that moment, and 2 again once the answer is in.
  int modeDuring = -1;
  QObject::connect(&store->context, &Op::Context::schedulingOperation, [&](const Op::Operation& op) {
    if (op.command() == QLatin1String("streams")) modeDuring = stash->specListFetchMode();
  });
  QTest::keyClicks(combo->lineEdit(), "//s/d");
  EXPECT_TRUE(searches().isEmpty()) << "nothing before the pause";
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !searches().isEmpty(); }));
  store->context.deliver();
  EXPECT_EQ(searches(), QStringList{"streams -F Stream=//s/d*"}) << "no row limit";
  QCoreApplication::processEvents();
  EXPECT_EQ(searches().size(), 1);
  EXPECT_EQ(combo->searchList()->filter()->value("Stream").toString(), "//s/d*");
  EXPECT_EQ(modeDuring, 0);
  EXPECT_EQ(stash->specListFetchMode(), 2);
  EXPECT_EQ(Rows(*combo), (QStringList{"dev (//s/dev)", "dx (//s/dx)"}));
  EXPECT_EQ(combo->currentText(), "//s/d") << "the typed text stays";
  ASSERT_TRUE(combo->completer()->popup());
  EXPECT_TRUE(combo->completer()->popup()->isVisible());

  store->context.script("streams -F Stream=//s/de*", StreamRows({"//s/dev"}));
  QTest::keyClick(combo->lineEdit(), Qt::Key_E);
  EXPECT_TRUE(Rows(*combo).isEmpty()) << "a longer text drops the answers at once";
  ASSERT_TRUE(QxTest::WaitUntil([&] { return searches().size() == 2; }));
  store->context.deliver();
  QCoreApplication::processEvents();
  EXPECT_EQ(combo->searchList()->filter()->value("Stream").toString(), "//s/de*");
  EXPECT_EQ(Rows(*combo), QStringList{"dev (//s/dev)"});

  // The rows came from //s/de*, and streams that begin with //s/de also begin with //s/d, so they
  // still fit the shorter text. A new search is due all the same, since //s/d may match more.
  QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(combo->currentText(), "//s/d");
  EXPECT_FALSE(Rows(*combo).isEmpty()) << "a prefix of the last search keeps its answers";
  EXPECT_TRUE(combo->isSearchPending());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return searches().size() == 3; }));
}

TEST_F(UIStreamComboBoxTest, AFixedBrowseEntryStaysFirstAndIsNotValidated) {
  // QComboBox refuses items beyond maxCount, so the fixed entry gets a slot of its own instead of
  // taking one from the streams.
  combo->setMaxCount(combo->maxCount() + 1);
  combo->insertItem(0, combo->browseString());
  // Rows from index 1 on belong to the searches and are replaced or dropped; row 0 stays.
  combo->setFirstRecentIndex(1);
  // Qt makes the first item put into an empty combo current. Going back to -1 empties the field,
  // so the keys typed below do not join the entry's text.
  combo->setCurrentIndex(-1);
  combo->show();
  store->context.script("streams -F Stream=//s/m*", StreamRows({"//s/main"}));
  typeAndSearch("//s/m", 0);
  EXPECT_EQ(Rows(*combo), (QStringList{"Browse...", "main (//s/main)"}));
  QTest::keyClick(combo->lineEdit(), Qt::Key_X);
  EXPECT_EQ(Rows(*combo), QStringList{"Browse..."});
  ASSERT_TRUE(QxTest::WaitUntil([&] { return searches().size() == 2; }));
  store->context.deliver();
  EXPECT_EQ(Rows(*combo), QStringList{"Browse..."}) << "an empty answer keeps the browse entry";
  results->clear();
  combo->setCurrentIndex(0);
  // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
  // signal is sent by hand.
  emit combo->activated(0);
  EXPECT_TRUE(validations().isEmpty());
  EXPECT_EQ(combo->lastSearch(), "//s/mx") << "choosing the browse entry starts no search";
  EXPECT_FALSE(combo->isSearchPending());
}

TEST_F(UIStreamComboBoxTest, ASecondInitKeepsTheFirstStash) {
  // No store is attached to other, so StreamOnServer below can only come through the fixture's
  // stash. It also dies with the test body, before TearDown() destroys the combo.
  Obj::Stash other;
  combo->init(&other);
  KnownStreams(*store, {"//s/main"});
  combo->setFilterText("//s/main");
  EXPECT_EQ(validations(), QList<int>{UIStreamComboBox::StreamOnServer});
}

TEST_F(UIStreamComboBoxTest, DropsShowTheStreamOfTheFile) {
  stash->setSpecListFetchMode(0);
  // The depot types decide the drops below: //s/dev/src/a.c lies in a stream depot and leads to
  // //s/dev, while //depot/a.c lies in a local one and has no stream.
  StreamsTest::LoadDepots(*store, stash, {{"s", "stream"}, {"depot", "local"}});
  stash->setSpecListFetchMode(2);
  KnownStreams(*store, {"//s/dev"});
  auto* dev = qobject_cast<Obj::Stream*>(stash->formForID(Obj::STREAM, "//s/dev").get());
  ASSERT_TRUE(dev);
  dev->updateData(StreamRows({"//s/dev"}).rows[0]);
  QSignalSpy changed(combo.get(), QOverload<const Query&>::of(&UIStreamComboBox::filterTextChanged));
  ASSERT_TRUE(Drop(combo->lineEdit(), {Ptr<Obj::Object>(stash->createFile("//s/dev/src/a.c"))}));
  EXPECT_EQ(combo->currentText(), "dev (//s/dev)");
  ASSERT_TRUE(Drop(combo->lineEdit(), {Ptr<Obj::Object>(stash->createFile("//depot/a.c"))}));
  // A file without a stream empties the field rather than leaving the previous stream, and still
  // counts as a change, hence two signals.
  EXPECT_EQ(combo->currentText(), "");
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(changed[0][0].value<Query>().isNull());
}

TEST_F(UIStreamComboBoxTest, ACustomListGainsAServerStreamOnce) {
  KnownStreams(*store, {"//s/dev"});
  auto* mainStream = qobject_cast<Obj::Stream*>(stash->formForID(Obj::STREAM, "//s/main").get());
  mainStream->updateData(StreamRows({"//s/main"}).rows[0]);
  combo->setCustomList({Ptr<Obj::Stream>(mainStream)});
  // Cleared once the list is set, so the check for no commands covers only the validation of a
  // listed stream.
  store->context.records.clear();
  EXPECT_EQ(Rows(*combo), QStringList{"main (//s/main)"});
  combo->setFilterText("main (//s/main)");
  EXPECT_EQ(validations(), QList<int>{UIStreamComboBox::StreamInList});
  EXPECT_TRUE(store->context.commandLines().isEmpty());

  // Not in the list, so the server is asked; its answer appends a row. The same stream is then
  // found as StreamInList, and naming it by path again must not add a third row.
  combo->setFilterText("//s/dev");
  EXPECT_EQ(validations().last(), UIStreamComboBox::StreamOnServer);
  EXPECT_EQ(Rows(*combo), (QStringList{"main (//s/main)", "dev (//s/dev)"}));
  combo->setFilterText("dev (//s/dev)");
  EXPECT_EQ(validations().last(), UIStreamComboBox::StreamInList);
  combo->setFilterText("//s/dev");
  EXPECT_EQ(Rows(*combo).size(), 2) << "appended once";
  EXPECT_TRUE(searches().isEmpty()) << "a custom list never searches";
}

TEST_F(UIStreamComboBoxTest, BrowseOpensThePickerForTopStreams) {
  combo->browseForSpec();
  ASSERT_EQ(combo->picks.size(), 1);
  EXPECT_EQ(combo->picks[0].page, ShowPage(ShowPage::StreamsPage));
  EXPECT_EQ(combo->picks[0].workspace, workspace.get());
  EXPECT_TRUE(combo->picks[0].query ==
              Query::ComparisonQuery("Parent", Query::ComparisonTypeEqualTo, QVariant(QString(""))));

  auto* picked = qobject_cast<Obj::Stream*>(stash->formForID(Obj::STREAM, "//s/main").get());
  picked->updateData(StreamRows({"//s/main"}).rows[0]);
  Obj::Form* forms[] = {picked};
  QSignalSpy changed(combo.get(), QOverload<const Query&>::of(&UIStreamComboBox::filterTextChanged));
  // The slot is called by name with a form array and its length. The direct connection runs it
  // before invokeMethod() returns, so the local array is still valid and the checks can follow at
  // once.
  ASSERT_TRUE(QMetaObject::invokeMethod(combo.get(), "handleFormSelected", Qt::DirectConnection,
                                        Q_ARG(Obj::Form**, forms), Q_ARG(int, 1)));
  EXPECT_EQ(combo->currentText(), "main (//s/main)");
  EXPECT_EQ(changed.count(), 1);
}

}  // namespace
