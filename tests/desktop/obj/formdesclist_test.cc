// The cache of spec definitions over the recording context: what it
// fetches and when, the built-in user form, announcements, and failed
// fetches.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/obj/formdesclist.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

using Op::FormDescList;

const char kSpecClient[] = "spec -o client";

// A "spec -o client" answer with the fields given as "name code type".
FakeContext::Answer ClientSpec(const QStringList& fields) {
  Op::TagDict row;
  for (int i = 0; i < fields.size(); ++i) {
    const QStringList w = fields[i].split(' ');
    row.insert(QString("Fields%1").arg(i), w[1] + " " + w[0] + " " + w[2] + " 32 optional");
  }
  return FakeContext::Answer{{row}, {}};
}

class FormDescListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context.setUser("alice");
    context.script(kSpecClient, ClientSpec({"Client 301 word", "Owner 302 word"}));
  }

  QStringList Sent() const { return context.commandLines(); }

  ManualClock clock;
  FakeContext context;
  FormDescList list;
};

TEST(FormDescListNamesTest, SpecWordsAreMatchedExactly) {
  const struct {
    const char* word;
    int type;
  } cases[] = {{"Change", -1}, {"spec", -1}, {"triggers", 10}, {"change", 0}, {"typemap", 11},
               {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(FormDescList::nameToType(c.word), c.type) << c.word;
}

TEST_F(FormDescListTest, TheFirstRequestWaitsForTheAnswerAndTheSecondAsksNothing) {
  QSignalSpy updated(&list, &FormDescList::formDescUpdated);
  const Op::FormDesc d = list.formDesc(&context, Op::FORM_CLIENT);
  ASSERT_EQ(d.elements().size(), 2);
  EXPECT_EQ(d.elements()[0].name(), "Client");
  EXPECT_EQ(d.elements()[0].code(), 301);
  EXPECT_EQ(updated.count(), 1);
  ASSERT_EQ(context.records.size(), 1);
  EXPECT_TRUE(context.records[0].tagged);
  EXPECT_EQ(Sent(), QStringList({kSpecClient}));
  list.formDesc(&context, Op::FORM_CLIENT);
  EXPECT_EQ(Sent().size(), 1);
}

TEST_F(FormDescListTest, StreamsAreAskedForOnlyOnAServerThatHasThem) {
  Op::ServerProtocol p;
  p.setServerVersion(30);
  context.setServerProtocol(p);
  EXPECT_TRUE(list.formDesc(&context, Op::FORM_STREAM).isNull());
  EXPECT_TRUE(Sent().isEmpty());
  p.setServerVersion(31);
  context.setServerProtocol(p);
  list.formDesc(&context, Op::FORM_STREAM);
  EXPECT_EQ(Sent(), QStringList({"spec -o stream"}));
}

TEST_F(FormDescListTest, WithoutAUserTheBuiltInUserFormStandsIn) {
  FakeContext anonymous;
  QxTest::CapturedWarnings debug(QtDebugMsg);
  const Op::FormDesc d = list.formDesc(&anonymous, Op::FORM_USER);
  const QVector<Op::FormDesc::Element> e = d.elements();
  ASSERT_EQ(e.size(), 8);
  EXPECT_EQ(e[0].name(), "User");
  EXPECT_EQ(e[0].code(), 651);
  EXPECT_EQ(e[7].name(), "Reviews");
  EXPECT_EQ(debug.messages(), QStringList({"Unable to fetch specdef without a user."}));
  list.formDesc(&anonymous, Op::FORM_USER);
  EXPECT_TRUE(list.formDesc(&anonymous, Op::FORM_CLIENT).isNull());
  EXPECT_EQ(debug.messages().size(), 1);
  EXPECT_TRUE(anonymous.records.isEmpty());

  // With a user the server's form replaces it.
  context.script("spec -o user", FakeContext::Answer{{{{"Fields0", "651 User word 32 key"}}}, {}});
  const Op::FormDesc server = list.formDesc(&context, Op::FORM_USER);
  EXPECT_EQ(server.elements().size(), 1);
  EXPECT_EQ(Sent(), QStringList({"spec -o user"}));
}

TEST_F(FormDescListTest, RefreshesFollowTheirMaximumAge) {
  list.formDesc(&context, Op::FORM_CLIENT);
  ASSERT_EQ(Sent().size(), 1);
  const struct {
    qint64 advance;
    int maxAge;
    bool fetches;
  } steps[] = {
      {120000, 30000, false},  // below a minute never refetches a loaded entry
      {0, 59999, false},
      {0, -1, true},           // always
      {0, -1, true},
      {30000, 60000, false},   // once a minute
      {30000, 60000, true},
      {1000, 60000, false},
  };
  int expected = 1;
  for (const auto& s : steps) {
    clock.advance(s.advance);
    list.refreshFormDesc(&context, Op::FORM_CLIENT, s.maxAge);
    if (s.fetches) ++expected;
    EXPECT_EQ(Sent().size(), expected) << s.advance << " " << s.maxAge;
    ASSERT_TRUE(context.deliver());
  }
}

TEST_F(FormDescListTest, ARefreshWhileAFetchRunsAsksNothing) {
  list.refreshFormDesc(&context, Op::FORM_CLIENT, -1);
  list.refreshFormDesc(&context, Op::FORM_CLIENT, -1);
  EXPECT_EQ(Sent().size(), 1);
  ASSERT_TRUE(context.deliver());
  list.refreshFormDesc(&context, Op::FORM_CLIENT, -1);
  EXPECT_EQ(Sent().size(), 2);
  ASSERT_TRUE(context.deliver());
}

TEST_F(FormDescListTest, OnlyAChangedDefinitionIsAnnounced) {
  QSignalSpy updated(&list, &FormDescList::formDescUpdated);
  list.formDesc(&context, Op::FORM_CLIENT);
  list.refreshFormDesc(&context, Op::FORM_CLIENT, -1);
  ASSERT_TRUE(context.deliver());
  EXPECT_EQ(updated.count(), 1);
  context.script(kSpecClient, ClientSpec({"Client 301 word", "Owner 302 word", "Host 303 word"}));
  list.refreshFormDesc(&context, Op::FORM_CLIENT, -1);
  ASSERT_TRUE(context.deliver());
  ASSERT_EQ(updated.count(), 2);
  EXPECT_EQ(updated[1][0].value<Op::FormType>(), Op::FORM_CLIENT);
  EXPECT_EQ(list.formDesc(&context, Op::FORM_CLIENT).elements().size(), 3);
}

TEST_F(FormDescListTest, AFailedFetchIsTriedAgainOnceAMinute) {
  const struct {
    const char* name;
    FakeContext::Answer answer;
  } failures[] = {{"error", {{}, {FakeContext::Failure("no such form")}}}, {"empty", {}}};
  for (const auto& f : failures) {
    FakeContext c;
    c.setUser("alice");
    c.script("spec -o job", f.answer);
    FormDescList l;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(l.formDesc(&c, Op::FORM_JOB).isNull());
      l.refreshFormDesc(&c, Op::FORM_JOB, 30000);
      clock.advance(10000);
    }
    EXPECT_EQ(c.commandLines(), QStringList({"spec -o job"})) << f.name;
    clock.advance(30000);
    l.refreshFormDesc(&c, Op::FORM_JOB, 30000);
    EXPECT_EQ(c.commandLines().size(), 2) << f.name;
    ASSERT_TRUE(c.deliver());
    // The answer comes at last.
    c.script("spec -o job", FakeContext::Answer{{{{"Fields0", "101 Job word 32 key"}}}, {}});
    clock.advance(60000);
    EXPECT_EQ(l.formDesc(&c, Op::FORM_JOB).elements().size(), 1) << f.name;
    EXPECT_EQ(c.commandLines().size(), 3) << f.name;
  }
}

}  // namespace
