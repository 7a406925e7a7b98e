// The new workspace creator on a fake connection: the names it proposes
// for host, user, stream and prefix, the number rules, when it reports a
// ready form, and how many taken names it tries before it gives up.

#include "desktop/gui/newclientcreator.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>

#include "desktop/obj/stream.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Gui::NewClientCreator;
using Obj::Testing::FormStore;

// A fixed seed makes the random part of the proposed names predictable.
const quint32 kSeed = 42;

// The numbers a creator seeded with kSeed draws, in order.
QStringList Numbers(int n) {
  // Matches the creator as long as that draws bounded(10000) once per attempt and nothing else in
  // between. Numbers run from 0 to 9999 and are not padded.
  QRandomGenerator twin(kSeed);
  QStringList out;
  for (int i = 0; i < n; ++i) out << QString::number(twin.bounded(10000));
  return out;
}

struct Store : FormStore {
  // The spec reply is scripted up front, so the fields of a client form are known before a test
  // asks for one.
  Store() : FormStore(true, 31, false) {
    context.script("spec -o client", Spec({"Client 301 word", "Update 302 date", "Root 307 line", "View 311 wlist"}));
  }
  // Makes the server answer for name as for a workspace that exists.
  void taken(const QString& name) {
    // The Update time marks an existing workspace; on a new form update() is null, as
    // ProposedNames checks.
    context.script("client -o " + name, {{Row({{"Client", name}, {"Update", "1325376000"}, {"Root", "/r"}})}, {}});
  }
  // One entry for each name asked for, in the order of sending, so the list shows which names were
  // tried.
  QStringList creates() const { return commands("client"); }
};

// Runs the creator to its end; the formCreated results.
QList<bool> Results(NewClientCreator& creator, Store& s, const std::function<void()>& go) {
  QList<bool> results;
  // Connected before go() runs, so a result reported during the call is caught as well.
  QObject::connect(&creator, &NewClientCreator::formCreated, [&](bool ok) { results << ok; });
  go();
  // Hands out the scripted replies; until then the creator has sent its request but has no answer
  // to act on.
  s.context.deliver();
  QxTest::WaitUntil([&] { return !results.isEmpty(); });
  return results;
}

// A name is user, host, stream if there is one, and number, joined by underscores. The host is cut
// at its first dot, a percent sign becomes a tilde and a space an underscore: "My Dev%" turns into
// "My_Dev~". The tilde option puts one in front.
TEST(NewClientCreatorTest, ProposedNames) {
  // One number serves all rows, since each row seeds a new creator with kSeed.
  const QString n = Numbers(1).first();
  const struct {
    const char* host;
    const char* user;
    bool tilde;
    const char* streamName;  // the stream's short name, null for none
    QString expected;
  } cases[] = {
      {"box.example.com", "bob", false, nullptr, "bob_box_" + n},
      {"box", "bob", false, nullptr, "bob_box_" + n},
      {"box", "a%b", false, nullptr, "a~b_box_" + n},
      {"box", "bob", true, nullptr, "~bob_box_" + n},
      {"box", "bob", false, "My Dev%", "bob_box_My_Dev~_" + n},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Store s;
    NewClientCreator creator(s.stash.get(), Ptr<Obj::Form>(), true);
    creator.seed(kSeed);
    creator.setHostName(c.host);
    Ptr<Obj::Stream> stream;
    if (c.streamName) {
      stream = Ptr<Obj::Stream>(new Obj::Stream(s.stash.get(), "//streams/dev"));
      // The name differs from the path's last part on purpose: the proposal has to use "My Dev%",
      // not "dev".
      stream->setValue("Name", QString::fromUtf8(c.streamName));
    }
    EXPECT_EQ(Results(creator, s, [&] { creator.generateClientName(c.user, stream, c.tilde); }),
              QList<bool>{true});
    // A free name is settled with a single request.
    EXPECT_EQ(s.creates(), QStringList{"client -o " + c.expected});
    ASSERT_TRUE(creator.newForm());
    EXPECT_EQ(creator.newForm()->name(), c.expected);
    EXPECT_TRUE(creator.newForm()->update().isNull());
  }
}

TEST(NewClientCreatorTest, RandomizeClientName) {
  // Here the generator is not seeded, so just the form can be checked: one to four digits,
  // anchored at both ends so that nothing else may follow.
  const QRegularExpression digits("\\A\\d{1,4}\\z");
  // With true a number at the end is replaced: "bob_h_" has six characters, and what follows them
  // is the new number. A name without such a number, like "plain", comes back unchanged.
  const QString replaced = NewClientCreator::RandomizeClientName("bob_h_12", true);
  ASSERT_TRUE(replaced.startsWith("bob_h_"));
  EXPECT_TRUE(digits.match(replaced.mid(6)).hasMatch()) << replaced.toStdString();
  EXPECT_EQ(NewClientCreator::RandomizeClientName("plain", true), "plain");
  const QString appended = NewClientCreator::RandomizeClientName("plain", false);
  ASSERT_TRUE(appended.startsWith("plain_"));
  EXPECT_TRUE(digits.match(appended.mid(6)).hasMatch()) << appended.toStdString();
  // With false a number is added even behind an existing one, so the 12 stays.
  const QString again = NewClientCreator::RandomizeClientName("bob_h_12", false);
  EXPECT_TRUE(again.startsWith("bob_h_12_")) << again.toStdString();
}

TEST(NewClientCreatorTest, ATakenNameIsRetriedWithANewNumber) {
  const QStringList n = Numbers(2);
  Store s;
  s.taken("bob_box_" + n[0]);
  NewClientCreator creator(s.stash.get(), Ptr<Obj::Form>(), true);
  creator.seed(kSeed);
  creator.setHostName("box");
  EXPECT_EQ(Results(creator, s, [&] { creator.generateClientName("bob", Ptr<Obj::Stream>()); }), QList<bool>{true});
  // The retry keeps user and host and draws the second number of the sequence.
  EXPECT_EQ(s.creates(), (QStringList{"client -o bob_box_" + n[0], "client -o bob_box_" + n[1]}));
  EXPECT_EQ(creator.newForm()->name(), "bob_box_" + n[1]);
}

// run() takes the name as given, so one request decides the outcome. A taken name and a failed
// request both report false; errorMessage() tells them apart, being bad just for the failure.
TEST(NewClientCreatorTest, ATakenOrFailedNameWithoutRetryIsNoNewForm) {
  const struct {
    const char* what;
    bool taken;
    bool fails;
    bool ok;
  } cases[] = {{"free", false, false, true}, {"taken", true, false, false}, {"failed", false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s;
    if (c.taken) s.taken("ws9");
    if (c.fails) s.context.script("client -o ws9", {{}, {FakeContext::Failure("no such thing")}});
    NewClientCreator creator(s.stash.get(), Ptr<Obj::Form>(), true);
    EXPECT_EQ(Results(creator, s, [&] { creator.run("ws9"); }), QList<bool>{c.ok});
    EXPECT_EQ(s.creates().size(), 1);
    EXPECT_EQ(creator.errorMessage().isBad(), c.fails);
  }
}

TEST(NewClientCreatorTest, TwentyTakenNamesEndTheSearch) {
  // Five more names are taken than may be tried, so the search can end by its limit but not by
  // reaching a free name.
  const QStringList n = Numbers(NewClientCreator::MaxAttempts + 5);
  Store s;
  for (const QString& number : n) s.taken("bob_box_" + number);
  NewClientCreator creator(s.stash.get(), Ptr<Obj::Form>(), true);
  creator.seed(kSeed);
  creator.setHostName("box");
  EXPECT_EQ(Results(creator, s, [&] { creator.generateClientName("bob", Ptr<Obj::Stream>()); }), QList<bool>{false});
  // The literal 20 pins the limit; a changed MaxAttempts would make this fail.
  EXPECT_EQ(s.creates().size(), 20);
  EXPECT_EQ(creator.attempts(), 20);
}

}  // namespace
