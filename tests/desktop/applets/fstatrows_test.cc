// An fstat command run by a page: each file record, parsed from the
// server's fields as the engine parses them, becomes one flat row with
// fixed keys and value forms beside the command's other rows.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <memory>
#include <utility>
#include <vector>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/op/fstatparser.h"
#include "support/strdict.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;
using Fields = std::vector<std::pair<const char*, const char*>>;

// Sends records through a whole fstat command: name and value pairs go through the real parser,
// the resulting Op::Fstat is wrapped in a result item, the item is stored in the fixture's context
// under the command text, and the row is read from the record the command returns. Most checks
// read that record in C++; some run the command from a page to see how the values arrive in
// script. The items must be stored before the command runs, under exactly the text it is run with.
// The last case holds a command pending to show that a record of a different operation does not
// join its rows.
Op::Fstat Parse(const Fields& fields) {
  StrBufDict d;
  // A name with an empty value is still set, and that is how the cases write flags: isMapped with
  // "" reads as mapped, while leaving the name out reads as not mapped.
  for (const auto& kv : fields) d.SetVar(kv.first, kv.second);
  return Op::FstatParser(false, 0).parse(&d);
}

// The kind given to the constructor and the member filled in belong together: FstatData goes with
// fstat here, as TaggedData goes with tags in TaggedItem.
Op::ResultItem FstatItem(const Op::Fstat& f) {
  Op::ResultItem item(Op::ResultItem::FstatData);
  item.fstat = f;
  return item;
}

Op::ResultItem TaggedItem(const Op::TagDict& tags) {
  Op::ResultItem item(Op::ResultItem::TaggedData);
  item.tags = tags;
  return item;
}

// Each call of rows() stores its items under the same command text and runs the command again, so
// a loop can ask for one row after another and get the answer to its own items.
class FstatRowsTest : public AppletsTest::PageFixture {
 protected:
  // The rows of "fstat //depot/a" answering with the items.
  QVariantList rows(const QList<Op::ResultItem>& items) {
    context()->items.insert("fstat //depot/a", items);
    // With an invalid QVariant as the second argument the record comes back as the return value,
    // so there is nothing to wait for.
    const QVariantMap record = box->internalrc("fstat //depot/a", QVariant()).toMap();
    // A missing error entry would also read as an empty string, so this catches a reported error,
    // not a lost key. The check does not stop the test; the rows are returned either way.
    EXPECT_EQ(record.value("error").toString(), "");
    return record.value("data").toList();
  }
  // value(0) of an empty list is an invalid QVariant and turns into an empty map, so a command
  // without rows shows up as failed expectations instead of an access past the end.
  QVariantMap row(const Op::Fstat& f) { return rows({FstatItem(f)}).value(0).toMap(); }

};

TEST_F(FstatRowsTest, FieldsBecomeTheRowsKeysAndValues) {
  const Fields base = {{"depotFile", "//depot/a"}, {"isMapped", ""}, {"headRev", "3"}, {"haveRev", "3"}};
  // Works on a copy, so base stays the plain mapped file at revision 3 of 3 for the cases that
  // follow.
  const auto with = [&](const Fields& more) {
    Fields f = base;
    f.insert(f.end(), more.begin(), more.end());
    return f;
  };
  // Each case lists the values it must find and the keys that must not be there. A change of
  // "default" becomes "0", and without an action the change is left out altogether. The size
  // 5000000000 does not fit in 32 bits, so a narrower number on the way would alter it. The case
  // with revisions of 0 spells out its own fields because base would bring in revision 3. With no
  // open type given, "type" takes the head type, text+x.
  const struct {
    const char* what;
    Fields fields;
    std::vector<std::pair<const char*, const char*>> values;
    std::vector<const char*> absent;
  } cases[] = {
      {"not open", base, {{"action", "none"}, {"otherLock", "false"}}, {"change", "actionOwner", "other", "lockedBy"}},
      {"open in the default change",
       with({{"action", "edit"}, {"change", "default"}, {"actionOwner", "alice"}}),
       {{"action", "edit"}, {"change", "0"}, {"actionOwner", "alice"}},
       {}},
      {"open in a numbered change", with({{"action", "move/add"}, {"change", "12"}}),
       {{"action", "move/add"}, {"change", "12"}}, {}},
      {"no size from the server", base, {}, {"fileSize"}},
      {"a size", with({{"fileSize", "5000000000"}}), {{"fileSize", "5000000000"}}, {}},
      {"revisions of 0", {{"depotFile", "//depot/a"}, {"isMapped", ""}},
       {{"headRevision", "0"}, {"haveRevision", "0"}, {"movedRev", "0"}, {"headChange", "0"}, {"headTime", "0"},
        {"headAction", "none"}},
       {"headType", "type"}},
      {"renamed keys", with({{"movedFile", "//depot/old"}, {"movedRev", "2"}, {"headType", "text+x"},
                             {"headAction", "add"}, {"headChange", "7"}, {"headTime", "1700000000"}}),
       {{"headRevision", "3"}, {"haveRevision", "3"}, {"movedRev", "2"}, {"movedFile", "//depot/old"},
        {"type", "text+x"}, {"headType", "text+x"}, {"headAction", "add"}, {"headChange", "7"},
        {"headTime", "1700000000"}},
       {"headRev", "haveRev"}},
      {"flags", with({{"resolved", ""}, {"unresolved", ""}, {"ourLock", ""}}),
       {{"resolved", "true"}, {"unresolved", "true"}, {"ourLock", "true"}}, {}},
      {"flags off", base, {{"resolved", "false"}, {"unresolved", "false"}, {"ourLock", "false"}}, {}},
  };
  for (const auto& c : cases) {
    const QVariantMap r = row(Parse(c.fields));
    for (const auto& v : c.values) {
      // The type is checked as well as the text, since a number or a bool in the row would give
      // the same toString() and pass the next line.
      EXPECT_EQ(r.value(v.first).userType(), QMetaType::QString) << c.what << ": " << v.first;
      EXPECT_EQ(r.value(v.first).toString(), v.second) << c.what << ": " << v.first;
    }
    // Asked with contains(), because value() of a missing key reads as an empty string just like a
    // key that is present but empty.
    for (const char* key : c.absent) EXPECT_FALSE(r.contains(key)) << c.what << ": " << key;
  }
}

// The number at the end of a field name ties it to one open: otherOpen1, otherAction1 and
// otherLock1 all speak of B@ws2.
TEST_F(FstatRowsTest, OtherOpensMakeOneMapOfTheLastOpen) {
  const Fields a = {{"depotFile", "//depot/a"},     {"otherOpen0", "A@ws1"}, {"otherAction0", "edit"},
                    {"otherChange0", "12"},         {"otherOpen1", "B@ws2"}, {"otherAction1", "delete"}};
  QVariantMap r = row(Parse(a));
  // Open 1 has no otherChange1, so its change reads "default"; the 12 belongs to open 0 and must
  // not leak into the map. Comparing whole maps also rules out further keys.
  EXPECT_EQ(r.value("other").toMap(),
            QVariantMap({{"otherOpen", "B@ws2"}, {"otherAction", "delete"}, {"otherChange", "default"}}));
  EXPECT_EQ(r.value("otherLock").toString(), "false");
  EXPECT_FALSE(r.contains("lockedBy"));

  Fields locked = a;
  // Added to a copy of the same fields, so the lock is the one difference between the two rows.
  // Its number 1 is what makes lockedBy name B@ws2.
  locked.push_back({"otherLock1", ""});
  r = row(Parse(locked));
  EXPECT_EQ(r.value("otherLock").toString(), "true");
  EXPECT_EQ(r.value("lockedBy").toString(), "B@ws2");
  EXPECT_FALSE(r.value("other").toMap().contains("otherLock")) << "the lock is told by otherLock alone";

  // A page reads the map as an object.
  context()->items.insert("fstat //depot/a", {FstatItem(Parse(locked))});
  // Without a callback qx() returns the record itself, so the script can go straight to the first
  // row and read the nested map by property name.
  EXPECT_EQ(Eval(page, "var o = QXJsApi.qx('fstat //depot/a').data[0].other;"
                       "o.otherOpen + ' ' + o.otherAction + ' ' + o.otherChange")
                .toString(),
            "B@ws2 delete default");
}

TEST_F(FstatRowsTest, AttributesAsTextAndDigestsAsBytes) {
  const QVariantMap r = row(Parse({{"depotFile", "//depot/a"},
                                   {"attr-x", "blue"},
                                   {"attrDigest-x", "0123ABCD"},
                                   {"openattr-y", "red"},
                                   {"openattrDigest-y", "FFEE"}}));
  // The digests stay the characters the server sent, held as bytes: "0123ABCD" is eight bytes, not
  // the four that decoding the hex would give.
  const struct {
    const char* name;
    int type;
    QVariant value;
  } cases[] = {
      {"attr-x", QMetaType::QString, QString("blue")},
      {"attrDigest-x", QMetaType::QByteArray, QByteArray("0123ABCD")},
      {"openattr-y", QMetaType::QString, QString("red")},
      {"openattrDigest-y", QMetaType::QByteArray, QByteArray("FFEE")},
  };
  for (const auto& c : cases) {
    // Checked apart from the value because comparing two QVariants may convert between types, so a
    // string could pass for a byte array.
    EXPECT_EQ(r.value(c.name).userType(), c.type) << c.name;
    EXPECT_EQ(r.value(c.name), c.value) << c.name;
  }

  context()->items.insert("fstat //depot/a", {FstatItem(Parse({{"depotFile", "//depot/a"},
                                                                 {"attr-x", "blue"},
                                                                 {"attrDigest-x", "AB"}}))});
  // In script the byte array arrives as a typed array, indexed by byte: element 1 of "AB" is the
  // letter B, 66.
  EXPECT_EQ(Eval(page, "var d = QXJsApi.qx('fstat //depot/a').data[0]; typeof d['attr-x'] + ' ' +"
                       "Object.prototype.toString.call(d['attrDigest-x']) + ' ' + d['attrDigest-x'][1]")
                .toString(),
            "string [object Uint8ClampedArray] 66");
}

TEST_F(FstatRowsTest, OnlyNotMappedReadsAsUnmapped) {
  const struct {
    Op::FileDisposition disposition;
    const char* isMapped;
  } cases[] = {{Op::FileDisp_NotMapped, "false"},
               {Op::FileDisp_Unknown, "true"},
               {Op::FileDisp_InDepot, "true"},
               {Op::FileDisp_NotInDepot, "true"}};
  for (const auto& c : cases) {
    Op::Fstat f = Parse({{"depotFile", "//depot/a"}});
    // Set by hand after parsing so that each disposition is tried whatever the parser gives. The
    // parsed record has no isMapped field and would read as "false" by itself, so the three "true"
    // cases depend on this line.
    f.disposition = c.disposition;
    EXPECT_EQ(row(f).value("isMapped").toString(), c.isMapped) << c.disposition;
  }
  // As the parser derives it from the server's fields.
  EXPECT_EQ(row(Parse({{"depotFile", "//depot/a"}, {"headRev", "1"}})).value("isMapped").toString(), "false");
  EXPECT_EQ(row(Parse({{"depotFile", "//depot/a"}, {"isMapped", ""}})).value("isMapped").toString(), "true");
}

// Feeds in more fields than the row passes on: path, shelved, reresolvable, digest and otherattr-z
// have no key in the expected list, headRev and haveRev appear as headRevision and haveRevision,
// and the numbered open fields end up in other, otherLock and lockedBy. A key added to the row or
// dropped from it fails here.
TEST_F(FstatRowsTest, AFullRecordHasExactlyTheRowsKeys) {
  const Op::Fstat f = Parse({{"depotFile", "//depot/a%40b"},
                             {"clientFile", "//ws/a@b"},
                             {"path", "/home/u/ws/a@b"},
                             {"movedFile", "//depot/old"},
                             {"isMapped", ""},
                             {"shelved", ""},
                             {"reresolvable", ""},
                             {"fileSize", "10"},
                             {"digest", "0CC175B9C0F1B6A831C399E269772661"},
                             {"action", "edit"},
                             {"type", "text"},
                             {"headType", "binary"},
                             {"actionOwner", "bob"},
                             {"change", "4"},
                             {"resolved", ""},
                             {"unresolved", ""},
                             {"ourLock", ""},
                             {"otherOpen0", "B@ws2"},
                             {"otherAction0", "edit"},
                             {"otherLock0", ""},
                             {"movedRev", "1"},
                             {"headAction", "edit"},
                             {"headTime", "1700000000"},
                             {"headRev", "2"},
                             {"headChange", "3"},
                             {"haveRev", "2"},
                             {"attr-x", "1"},
                             {"attrDigest-x", "2"},
                             {"otherattr-z", "3"}});
  QStringList keys = row(f).keys();
  keys.sort();
  QStringList expected = {"depotFile",  "movedFile",   "clientFile", "isMapped",     "fileSize",   "action",
                          "type",       "actionOwner", "change",     "resolved",     "unresolved", "ourLock",
                          "otherLock",  "lockedBy",    "movedRev",   "headAction",   "headType",   "headTime",
                          "headRevision", "headChange", "haveRevision", "other",     "attr-x",     "attrDigest-x"};
  // Lists compare position by position, and this one is written in reading order, so it has to be
  // sorted like the row's keys.
  expected.sort();
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(row(f).value("depotFile").toString(), "//depot/a@b") << "the escapes turned back";
  EXPECT_EQ(row(f).value("type").toString(), "text") << "the open type before the head type";
}

TEST_F(FstatRowsTest, RowsKeepTheirOrderAmongTheOperationsOtherRows) {
  const QVariantList all = rows({FstatItem(Parse({{"depotFile", "//depot/a"}})), TaggedItem({{"dir", "//depot/d"}}),
                                 FstatItem(Parse({{"depotFile", "//depot/b"}}))});
  // Must stop the test on a mismatch, since at() below needs all three entries to exist.
  ASSERT_EQ(all.size(), 3);
  EXPECT_EQ(all.at(0).toMap().value("depotFile").toString(), "//depot/a");
  // Comparing the whole map shows that a tagged row gets none of the fixed keys, such as isMapped
  // or action, that an fstat row carries.
  EXPECT_EQ(all.at(1).toMap(), QVariantMap({{"dir", "//depot/d"}})) << "a tagged row stays as it came";
  EXPECT_EQ(all.at(2).toMap().value("depotFile").toString(), "//depot/b");
}

TEST_F(FstatRowsTest, ARecordOfAnotherOperationIsDropped) {
  context()->items.insert("fstat //depot/a", {FstatItem(Parse({{"depotFile", "//depot/a"}}))});
  // With a callback the command stays pending until deliver() is called, which leaves room for the
  // stray record in between. r starts as null so that the wait below can tell when the callback
  // has run.
  Eval(page, "window.r = null; QXJsApi.qx('fstat //depot/a', function(rec) { r = rec; });");
  // An operation the object never ran, while one of its own is pending.
  std::unique_ptr<Op::Operation> stray(Op::Operation::Create(Op::OP_FSTAT, QString()));
  ASSERT_TRUE(stray);
  // Called by name through the meta-object, so the name and the argument types must match the
  // slot's declaration. The direct connection runs it before invokeMethod returns, while the stray
  // operation is still alive.
  ASSERT_TRUE(QMetaObject::invokeMethod(box, "processFstatdata", Qt::DirectConnection,
                                        Q_ARG(const Op::Operation&, *stray),
                                        Q_ARG(Op::Fstat, Parse({{"depotFile", "//depot/stray"}}))));
  ASSERT_TRUE(context()->deliver());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Eval(page, "r !== null").toBool(); }));
  // A size of 1 shows that the stray record was dropped, not merely placed after the command's
  // own.
  EXPECT_EQ(Eval(page, "r.size + ' ' + r.data[0].depotFile").toString(), "1 //depot/a");
}

}  // namespace
