// The QXJsApi object's command runner on the fake context: how a line is
// split, its global options, the policy for other connections, forms,
// what the run-output record holds, and how every run ends.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QWebFrame>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/obj/formdesclist.h"
#include "desktop/op/formhandler.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/appletpermissions.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using AppletsTest::Eval;

// A record without an "error" field, or a value that is no map at all, gives an empty string here.
// Comparing with "" therefore proves only that no error was reported, so tests that need a run to
// have happened look at the context's records as well.
QString ErrorOf(const QVariant& record) { return record.toMap().value("error").toString(); }
QVariant jsonError(const QString& text) { return StrongBox::jsonError(text); }

// Runs lines through the box on the fake context, whose records list holds what was really sent.
// Tests compare both sides: the record returned to the page, and the command, arguments and inputs
// that reached the context.
class CommandRunnerTest : public AppletsTest::PageFixture {
 protected:
  void SetUp() override {
    // A fatal assertion in the base SetUp only returns from that function, so it must be asked for
    // here before ws is used.
    PageFixture::SetUp();
    if (!HasFatalFailure()) ws->readOwnSpec();
  }
  // Without a key internalrc returns the finished record itself. With a key, as in
  // AKeyIsDataNeverScript, it returns an empty string instead.
  QVariant run(const QString& line, const QVariant& form = QVariant()) { return box->internalrc(line, form); }
  // Null when nothing ran, so assert it before reading where that is possible. The pointer reaches
  // into the records list: don't keep it over a clear() or another run, but copy the record
  // instead.
  const FakeContext::Record* last() const {
    return context()->records.isEmpty() ? nullptr : &context()->records.last();
  }
  // The runs of commands, without the form definitions the runner fetched
  // to read a form.
  QList<FakeContext::Record> commandRuns() const {
    QList<FakeContext::Record> out;
    for (const FakeContext::Record& r : context()->records)
      if (!r.commandLine.startsWith("spec -o ")) out << r;
    return out;
  }
  // The runner learns of the port through the saved permissions alone; nothing is handed to the
  // box, so save() must come before the run that relies on it.
  void trust(const QString& port) {
    Shell::AppletPermissions permissions;
    permissions.restore();
    permissions.addTrustedServer(port);
    permissions.save();
  }

};

TEST_F(CommandRunnerTest, ALineSplitsIntoWordsWithQuotes) {
  // The rows with -i show where a form goes. With no form given, the quoted text after -i becomes
  // the input and leaves the arguments, inner quotes kept: "Change: "new" x" arrives as Change:
  // "new" x. With a form given, the quoted text stays an argument and the form is the input. For
  // integrate the form is no input at all but is added as the last argument, x.
  const struct {
    const char* line;
    QVariant form;
    QStringList words;  // the command, then its arguments; empty: refused
    QString input;
  } cases[] = {
      {"print \"//depot/my dir/a\"", {}, {"print", "//depot/my dir/a"}, ""},
      {"files \"a\\\"b\"", {}, {"files", "a\"b"}, ""},
      {"files \"\" x", {}, {"files", "", "x"}, ""},
      {"files \"a b\"c d", {}, {"files", "a b\"", "d"}, ""},
      {"  files   x  ", {}, {"files", "x"}, ""},
      {"attribute -i \"Change: new\"", {}, {"attrib", "-i"}, "Change: new"},
      {"attribute -i \"Change: \"new\" x\"", {}, {"attrib", "-i"}, "Change: \"new\" x"},
      {"attribute -i \"Change: new\"", "Change: F", {"attrib", "-i", "Change: new"}, "Change: F"},
      {"integrate -i //a/... //b/...", "x", {"integrate", "-i", "//a/...", "//b/...", "x"}, ""},
  };
  // (The engine runs attribute as attrib. A form the runner judges goes
  // as it reads it; attribute's value goes as the page wrote it.)
  for (const auto& c : cases) {
    // Cleared for each row, so that the one run demanded below belongs to this line.
    context()->records.clear();
    const QVariant r = run(c.line, c.form);
    EXPECT_EQ(ErrorOf(r), "") << c.line;
    const QList<FakeContext::Record> ran = commandRuns();
    ASSERT_EQ(ran.size(), 1) << c.line;
    // Only the command word is cut from commandLine; the arguments come from the list. Splitting
    // the whole text at spaces would break "//depot/my dir/a" in two and lose the empty word of
    // the third row.
    EXPECT_EQ(QStringList(ran.last().commandLine.section(' ', 0, 0)) + ran.last().args, c.words) << c.line;
    EXPECT_EQ(ran.last().inputs.value("inputForm"), c.input) << c.line;
  }
  // In the second line the last quote follows a backslash and so counts as a character of the
  // word, which leaves the word open. The third shows that quoted text after -i must be closed
  // too.
  for (const char* unclosed : {"files \"abc", "files \"ab\\\"", "change -i \"abc"}) {
    EXPECT_EQ(ErrorOf(run(unclosed)), "Missing quote somewhere") << unclosed;
  }
}

TEST_F(CommandRunnerTest, GlobalOptionsSetTheRunOrAreRefused) {
  // A line with no command word runs help, also when a global option was read first.
  for (const char* line : {"", "   ", "-ztag"}) {
    context()->records.clear();
    run(line);
    ASSERT_EQ(context()->records.size(), 1) << line;
    EXPECT_EQ(last()->commandLine, "help") << line;
  }
  const struct {
    const char* line;
    bool tagged;
  } tagging[] = {{"-ZTAG diff2 a b", true}, {"-zTag diff2 a b", true}, {"diff2 a b", false}, {"info", true}};
  // The tagging option is matched in any case. diff2 is tagged only when asked, while info is
  // tagged without the option. The records pile up here, which does no harm because last() takes
  // the newest.
  for (const auto& t : tagging) {
    run(t.line);
    EXPECT_EQ(last()->tagged, t.tagged) << t.line;
  }
  // The error names the option by its dash and one letter, so -zprog=x is reported as -z. The
  // letter's case counts: -p lacks its value and gets "not enough arguments", while -P is not
  // supported whatever follows. An unknown command such as submt is refused under its own name.
  const struct {
    const char* line;
    const char* error;
  } refused[] = {
      {"-g info", "-g not supported in QXJsApi"},
      // Each named as it was read: "-z tag" is no "-ztag".
      {"-z tag info", "-z not supported in QXJsApi"},
      {"-zprog=x info", "-z not supported in QXJsApi"},
      {"-- info", "-- not supported in QXJsApi"},
      {"- info", "- not supported in QXJsApi"},
      {"-G info", "-G not supported in QXJsApi"},
      {"-s info", "-s not supported in QXJsApi"},
      {"-V info", "-V not supported in QXJsApi"},
      {"-d /tmp info", "-d not supported in QXJsApi"},
      {"-H h info", "-H not supported in QXJsApi"},
      {"-P secret info", "-P not supported in QXJsApi"},
      {"-Q utf8 info", "-Q not supported in QXJsApi"},
      {"-L en info", "-L not supported in QXJsApi"},
      {"-c", "-c not enough arguments"},
      {"-p", "-p not enough arguments"},
      {"-C", "-C not enough arguments"},
      {"-u", "-u not enough arguments"},
      {"-x /etc/hostname info", "-x not supported in QXJsApi"},
      {"submt", "submt not supported in QXJsApi"},
      // A broker runs what it is told, server commands included.
      {"broker", "broker not supported in QXJsApi"},
      {"broker info", "broker not supported in QXJsApi"},
      {"broker xyz a", "broker not supported in QXJsApi"},
      {"broker submit -d x", "broker not supported in QXJsApi"},
      {"-ztag broker admin stop", "broker not supported in QXJsApi"},
  };
  // Drops what the tagging lines above recorded; otherwise the check for an empty list could not
  // hold.
  context()->records.clear();
  for (const auto& r : refused) EXPECT_EQ(ErrorOf(run(r.line)), r.error) << r.line;
  EXPECT_TRUE(context()->records.isEmpty()) << "a refused line runs nothing";
}

TEST_F(CommandRunnerTest, HelpAnswersTheUsage) {
  // The option wins over the command after it: the text comes back in the record's help field, and
  // info is not run.
  const QString help = run("-h info").toMap().value("help").toString();
  EXPECT_TRUE(help.startsWith("Usage: \n\nqx [ options ] command [ arg ... ]\n")) << help.toStdString();
  EXPECT_TRUE(help.endsWith("(default $QXUSER)\n\n\n")) << help.toStdString();
  // Counts every line break, the three that end the text included, so adding or dropping a line of
  // the usage shows up here.
  EXPECT_EQ(help.count('\n'), 19);
  EXPECT_TRUE(context()->records.isEmpty());
}

TEST_F(CommandRunnerTest, AnotherPortNeedsTrustAndGetsTheRestrictedTable) {
  // The own port keeps the flavour and the connection.
  run(QStringLiteral("-p %1 submit -d x").arg(AppletsTest::kOwnPort));
  ASSERT_TRUE(last());
  EXPECT_EQ(last()->commandLine, "submit -d x");
  // Leaves only later runs in the list, so that its being empty at the end proves info went
  // elsewhere.
  context()->records.clear();

  const QString other = "127.0.0.2:1";
  // The refusal must come before a connection is made, hence the look for contexts under the page
  // right after it.
  EXPECT_EQ(ErrorOf(run("-p " + other + " info")), "-p 127.0.0.2:1: not a server the user trusts");
  EXPECT_TRUE(page->findChildren<Op::Context*>().isEmpty()) << "no connection to an untrusted port";

  trust(other);
  // Trust in the port opens the connection but not every command: the same submit that ran on the
  // own port is refused here, again before any context is made.
  EXPECT_EQ(ErrorOf(run("-p " + other + " submit -d x")), "submit not supported in QXJsApi");
  EXPECT_TRUE(page->findChildren<Op::Context*>().isEmpty());
  // Switched off before the first run that gets a connection of its own, so that an error there
  // opens no dialog.
  box->setQXVErrorDialogEnabled(false);
  const QVariantMap record = run("-p " + other + " info").toMap();
  EXPECT_EQ(record.value("error").toString(), "");
  // A connection made for a line is a child of the page. The fixture's own context is not among
  // these children, so the count is of new connections only.
  const QList<Op::Context*> made = page->findChildren<Op::Context*>();
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(made.first()->configuration().port(), other);
  EXPECT_TRUE(context()->records.isEmpty()) << "not on the own connection";
}

TEST_F(CommandRunnerTest, OnlyTheConnectionsOwnUserMayBeNamed) {
  box->setQXVErrorDialogEnabled(false);
  // With this port allowed, the line below that has both -p and -u can only be refused for its
  // user.
  trust("127.0.0.2:1");
  // Names are compared with their case, so Bob is not bob, and a value joined to its option, as in
  // -ucarol, is read like a separate one. Adding -c or -p does not get another user through.
  for (const char* line : {"-u carol info", "-u carol -c ws1 add -n //ws/f", "-u Bob info", "-ucarol info",
                           "-p 127.0.0.2:1 -u carol info", "-u carol broker admin checkpoint"})
    EXPECT_NE(ErrorOf(run(line)), "") << line;
  EXPECT_EQ(ErrorOf(run("-u carol info")), "-u may only name the connection's own user");
  EXPECT_TRUE(page->findChildren<Op::Context*>().isEmpty()) << "no connection as another user";
  EXPECT_TRUE(context()->records.isEmpty());
  // Naming bob, who is already the user, keeps the run on the own context, where last() finds it.
  run("-u bob submit -d x");
  ASSERT_TRUE(last()) << "the connection's own user changes nothing";
  EXPECT_EQ(last()->commandLine, "submit -d x");
  // Another charset does need a connection of its own. It keeps the user bob, and the count of one
  // below also proves that the -u bob run made none.
  run("-Cutf8 info");
  const QList<Op::Context*> now = page->findChildren<Op::Context*>();
  ASSERT_EQ(now.size(), 1);
  EXPECT_EQ(now.first()->configuration().charset(), "utf8");
  EXPECT_EQ(now.first()->configuration().user(), "bob");
}

TEST_F(CommandRunnerTest, ConnectionsForOtherClientsStayFew) {
  box->setQXVErrorDialogEnabled(false);
  // Each of these runs ends before the next begins, so older connections are idle and can be given
  // up: twenty clients leave four connections.
  for (int i = 0; i < 20; ++i) run(QStringLiteral("-c probe%1 info").arg(i));
  EXPECT_EQ(page->findChildren<Op::Context*>().size(), 4);
  // A connection in use is not closed under its run: a run that would need
  // one more is refused.
  Eval(page, "window.answers = [];"
             "for (var i = 0; i < 5; i++) QXJsApi.qx('-c busy' + i + ' info', function(r) { answers.push(r.error); });");
  // Four runs hold the four connections and are still waiting. The fifth is refused at once and
  // its callback runs inside the call, so its error is the only answer so far.
  EXPECT_EQ(Eval(page, "answers.join('|')").toString(), "qx command error: too many connections at once");
  // The other four answer only once events are processed, which makes five answers in all.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Eval(page, "answers.length").toInt() == 5; }, 20000));
  EXPECT_LE(page->findChildren<Op::Context*>().size(), 4);
}

TEST_F(CommandRunnerTest, AFormAfterDashIIsTheCommandsInput) {
  const struct {
    QVariant form;
    const char* error;
  } bad[] = {
      {QVariant(), "qx command error: last argument found was a '-i'"},
      {QVariantMap(), "qx command error: empty form"},
      {QString(""), "qx command error: empty form"},
      {5.0, "qx command error: unrecognized datatype in form"},
      {QVariantList{1}, "qx command error: unrecognized datatype in form"},
  };
  // An absent form, an empty one and one of the wrong type are told apart in the errors. The empty
  // records afterwards show that these are refused before even a form definition is fetched.
  for (const auto& b : bad) EXPECT_EQ(ErrorOf(run("change -i", b.form)), b.error) << b.error;
  EXPECT_TRUE(context()->records.isEmpty());

  Op::TagDict spec;
  spec.insert("Fields0", "201 Change word 32 key");
  spec.insert("Fields1", "203 Client word 32 always");
  spec.insert("Fields2", "204 User word 32 always");
  spec.insert("Fields3", "206 Description text 0 optional");
  context()->script("spec -o change", FakeContext::Answer{{spec}, {}});
  // The server's own form of a new change, which the page's is judged by:
  // what the page leaves out is taken from there.
  context()->script("change -o", FakeContext::Answer{{Op::TagDict{{"Change", "new"}, {"Client", "ws"},
                                                                  {"User", "bob"}, {"Description", "x"}}},
                                                      {}});
  // Client and User are left out on purpose, and Description differs from the server's x, to show
  // which side each value is taken from.
  QVariantMap fields{{"Change", "new"}, {"Description", "d"}};
  const QVariant r = run("change -i", fields);
  EXPECT_EQ(ErrorOf(r), "");
  // A copy, because the lookup of the form description below works on the same context and may add
  // records.
  const FakeContext::Record ran = *last();
  Op::FormDescList list;
  const Op::FormDesc desc = list.formDesc(context(), Op::FormType(Op::FormDescList::nameToType("change")));
  ASSERT_FALSE(desc.isNull());
  // The merged form: Change and Description d from the page, Client ws and User bob from the
  // server's form.
  QHash<QString, QVariant> values{{"Change", "new"}, {"Client", "ws"}, {"User", "bob"}, {"Description", "d"}};
  const QString expected = Op::FormHandler().formatted(values, desc, context());
  // Guards the comparison below, which would also hold if both texts came out empty.
  EXPECT_TRUE(expected.contains("new")) << expected.toStdString();
  EXPECT_EQ(ran.commandLine, "change -i");
  EXPECT_EQ(ran.inputs.value("inputForm"), expected);

  // Through the page: a script object arrives as a map.
  EXPECT_EQ(Eval(page, "QXJsApi.qx('change -i', {Change: 'new', Description: 'd'}).error").toString(), "");
  EXPECT_EQ(last()->commandLine, "change -i");
  EXPECT_EQ(last()->inputs.value("inputForm"), expected);
  EXPECT_EQ(Eval(page, "QXJsApi.qx('change -i', 5).error").toString(),
            "qx command error: unrecognized datatype in form");
  EXPECT_EQ(Eval(page, "QXJsApi.qx('change -i', [1]).error").toString(),
            "qx command error: unrecognized datatype in form");
}

TEST_F(CommandRunnerTest, EachOperationNamesTheProgramAndFollowsTheDialogSwitch) {
  QStringList names;
  // Listens as operations are scheduled, since the program name is a property of the operation and
  // is read here rather than from the record.
  QObject::connect(context(), &Op::Context::schedulingOperation, box,
                   [&](const Op::Operation& op) { names << op.property("programName").toString(); });
  run("info");
  EXPECT_FALSE(last()->suppressErrorDialog);
  box->setQXVErrorDialogEnabled(false);
  run("info");
  EXPECT_TRUE(last()->suppressErrorDialog);
  const QString name = Platform::ApplicationName() + "-QXJsApi";
  // Two runs give two entries, so the name is set with the error dialog on and off alike.
  EXPECT_EQ(names, QStringList({name, name}));
}

TEST_F(CommandRunnerTest, OutputBecomesRowsOfTheRecord) {
  Error e;
  e.Set(Op::MsgQXQt::OutputError) << "careful";
  Op::Message warning(&e, StringTranslator());
  // Makes sure the message really is a warning or worse before the rows built from it are judged.
  ASSERT_GE(warning.severity(), 3);
  Op::ResultItem text(Op::ResultItem::Text);
  text.text = "one ";
  Op::ResultItem text2(Op::ResultItem::Text);
  text2.text = "two";
  Op::ResultItem bytes(Op::ResultItem::Binary);
  // The length is given because the data begins with a zero byte; without it the literal would be
  // taken as an empty string.
  bytes.data = QByteArray("\x00\x01\xff", 3);
  Op::ResultItem row(Op::ResultItem::TaggedData);
  row.tags.insert("depotFile", "//depot/a");
  // The order of items matters: the tagged item opens a row, and the two texts after it are joined
  // in that row's text field as "one two".
  context()->items.insert("print a", {row, text, text2});
  context()->items.insert("print b", {text, bytes});
  context()->items.insert("print c", {Op::ResultItem(warning), Op::ResultItem(Op::Message())});

  const QVariantMap a = run("print a").toMap();
  EXPECT_EQ(a.value("size").toInt(), 1);
  const QVariantMap aRow = a.value("data").toList().value(0).toMap();
  EXPECT_EQ(aRow.value("depotFile").toString(), "//depot/a");
  EXPECT_EQ(aRow.value("text").toString(), "one two");

  const QVariantMap b = run("print b").toMap();
  ASSERT_EQ(b.value("size").toInt(), 1) << "text before any row starts one";
  const QVariantMap bRow = b.value("data").toList().value(0).toMap();
  EXPECT_EQ(bRow.value("text").toString(), "one ");
  EXPECT_EQ(bRow.value("binary").toByteArray(), QByteArray("\x00\x01\xff", 3));

  const QVariantMap c = run("print c").toMap();
  ASSERT_EQ(c.value("size").toInt(), 1) << "an empty message adds no row";
  // A message does not mix its fields into the row; they sit in a map of their own under qxERROR.
  const QVariantMap inner = c.value("data").toList().value(0).toMap().value("qxERROR").toMap();
  EXPECT_EQ(inner.value("severity").toInt(), warning.severity());
  EXPECT_EQ(inner.value("generic").toInt(), warning.generic());
  EXPECT_EQ(inner.value("message").toString(), warning.formatted());
  EXPECT_TRUE(inner.contains("args"));

  // How a binary row reaches script.
  EXPECT_EQ(Eval(page, "var r = QXJsApi.qx('print b'); Object.prototype.toString.call(r.data[0].binary) + ' ' +"
                       "r.data[0].binary.length + ' ' + r.data[0].binary[2]")
                .toString(),
            "[object Uint8ClampedArray] 3 255");
}

TEST_F(CommandRunnerTest, OutputIsGatheredInLinearTimeAndBoundedPerRun) {
  // 16 MB in 4 KB pieces: appending by copying all that was held takes
  // minutes here.
  Op::ResultItem piece(Op::ResultItem::Text);
  piece.text = QString(4096, QLatin1Char('t'));
  Op::ResultItem bytes(Op::ResultItem::Binary);
  bytes.data = QByteArray(4096, 'b');
  // The vector constructor repeats one piece 4096 times, and 4096 pieces of 4096 make 16,777,216
  // characters or bytes, all expected in a single row.
  context()->items.insert("print t", QList<Op::ResultItem>() << QVector<Op::ResultItem>(4096, piece).toList());
  context()->items.insert("print b", QList<Op::ResultItem>() << QVector<Op::ResultItem>(4096, bytes).toList());
  QElapsedTimer timer;
  timer.start();
  const QVariantMap t = run("print t").toMap();
  const QVariantMap b = run("print b").toMap();
  // One limit for both runs together, text and binary, as each is gathered separately.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(t.value("data").toList().value(0).toMap().value("text").toString().size(), 4096 * 4096);
  EXPECT_EQ(b.value("data").toList().value(0).toMap().value("binary").toByteArray().size(), 4096 * 4096);

  // Past 64 MB a run ends with an error, also a keyed one.
  Op::ResultItem mb(Op::ResultItem::Binary);
  mb.data = QByteArray(1024 * 1024, 'm');
  Op::ResultItem row(Op::ResultItem::TaggedData);
  row.tags.insert("depotFile", "//depot/big");
  // 65 pieces of 1 MB pass the bound of 64, while the 63 of the next line stay under it and must
  // still give their row.
  context()->items.insert("print big", QList<Op::ResultItem>{row} << QVector<Op::ResultItem>(65, mb).toList());
  context()->items.insert("print edge", QList<Op::ResultItem>{row} << QVector<Op::ResultItem>(63, mb).toList());
  const QString bound = "qx command error: the output passed the bound of 64 MB";
  // Compares the whole record, so it also proves that no part of the output gathered before the
  // bound is handed out beside the error.
  EXPECT_EQ(run("print big").toMap(), jsonError(bound).toMap());
  EXPECT_EQ(run("print edge").toMap().value("size").toInt(), 1);
  EXPECT_EQ(Eval(page, "window.big = null; QXJsApi.qx('print big', function(r) { big = r; }); ''").toString(), "");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !Eval(page, "big === null").toBool(); }, 20000));
  EXPECT_EQ(Eval(page, "JSON.stringify(big)").toString(), "{\"error\":\"" + bound + "\"}");
}

TEST_F(CommandRunnerTest, ARefusedKeyedRunCallsBackBeforeItReturns) {
  // The order list shows that the callback of a refused run is finished before qx returns its
  // empty string. Page code must not count on the return coming first.
  EXPECT_EQ(Eval(page, "window.order = [];"
                       "var r = QXJsApi.qx('-g info', function(rec) { order.push('callback ' + rec.error); });"
                       "order.push('returned ' + JSON.stringify(r)); order.join('|')")
                .toString(),
            "callback -g not supported in QXJsApi|returned \"\"");
  EXPECT_FALSE(box->getRunOutput("command0").isValid()) << "only while it is delivered";
}

TEST_F(CommandRunnerTest, AKeyIsDataNeverScript) {
  // One key closes a double-quoted string and the other a single-quoted one. If a key were pasted
  // into script text in either style, window.hit would be set.
  const QString key = "x\");window.hit=1;(\"";
  const QString key2 = "x');window.hit=1;('";
  // The refused -g still takes the keyed path to the callback, which is where the key is used.
  EXPECT_EQ(box->internalrc("-g", QVariant(), key).toString(), "");
  EXPECT_EQ(box->internalrc("-g", QVariant(), key2).toString(), "");
  // These functions take a key directly, so each is tried with a hostile one apart from any run.
  box->runCallbackProxy(key, QString("x"));
  EXPECT_EQ(Eval(page, "typeof window.hit").toString(), "undefined");
  box->rcfCallback(key2, "1");
  box->rcfRemove(key2);
  EXPECT_EQ(Eval(page, "typeof window.hit").toString(), "undefined");
}

TEST_F(CommandRunnerTest, RunsOnAShutDownContextEnd) {
  context()->shutdown(1000);
  EXPECT_EQ(ErrorOf(run("info")), "qx command error: the command did not complete");
  // The callback has already filled r when qx returns, so the same evaluation can read the error
  // without waiting for events.
  EXPECT_EQ(Eval(page, "window.r = null; QXJsApi.qx('info', function(rec) { r = rec; }); r && r.error").toString(),
            "qx command error: the command did not complete");
  EXPECT_FALSE(box->getRunOutput("command0").isValid());
}

TEST_F(CommandRunnerTest, AnObjectGoneDuringAKeyedRunHearsNothing) {
  // Clears itself when the box is destroyed, which proves below that deleting the page takes the
  // box with it.
  QPointer<StrongBox> gone(box);
  EXPECT_EQ(Eval(page, "QXJsApi.qx('info', function(rec) { window.r = rec; })").toString(), "");
  delete page;
  // Leaves no dangling pointer in the fixture after the delete above.
  page = nullptr;
  EXPECT_TRUE(gone.isNull());
  // The answer to the pending run arrives only now, with page and box both gone, and must not
  // reach for either.
  ASSERT_TRUE(context()->deliver());
}

// Only the space turns into an underscore: "A\tB C" keeps its tab and becomes "a\tb_c". A key
// already in this form comes back unchanged.
TEST_F(CommandRunnerTest, ToJSKeyLowersAndJoins) {
  EXPECT_EQ(ToJSKey("Last Name"), "last_name");
  EXPECT_EQ(ToJSKey("last_name"), "last_name");
  EXPECT_EQ(ToJSKey("A\tB C"), "a\tb_c");
}

}  // namespace
