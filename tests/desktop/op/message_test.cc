/*
 * Checks what a Message made from the library's Error reports: its ids, severity, arguments and
 * text. The tests set ids on an Error, wrap it with Make and compare the answers. Copies of a
 * Message share one record, so a text once formatted and the prompt flag are the same for all of
 * them, while another Message made from the same Error starts afresh. The translation test
 * installs a translator for the whole application and takes it out again at its end.
 */
#include "desktop/op/message.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "support/msgdm.h"
#include "support/strdict.h"

namespace {

using Op::Message;

// The message is built from a pointer to the caller's error but does not depend on it afterwards;
// the last test relies on that.
Message Make(Error& e, bool unicode = true) { return Message(&e, StringTranslator(unicode)); }

TEST(MessageTest, AnEmptyMessage) {
  const Message empty;
  EXPECT_EQ(empty.severity(), 0);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.code(), 0);
  EXPECT_FALSE(empty.checkId(MsgDm::NoPerms));
  EXPECT_FALSE(empty.containsId(MsgDm::NoPerms));
  EXPECT_TRUE(empty.args().isEmpty());
  EXPECT_TRUE(empty.formatted().isEmpty());
  EXPECT_TRUE(empty.codes().isEmpty());
  EXPECT_FALSE(empty.willPromptError());
  // Setting the flag on an empty message has no effect, even on the copy itself.
  Message copy = empty;
  copy.setWillPromptError(true);
  EXPECT_FALSE(copy.willPromptError());

  // An error on which nothing was set gives the same empty message as the default constructor.
  Error none;
  EXPECT_TRUE(Make(none).isEmpty());
  EXPECT_EQ(Make(none).code(), 0);
}

// An error can carry several ids. code() and checkId() look at the first one set, containsId()
// searches them all, and codes() lists them in the order they were set.
TEST(MessageTest, OnlyTheFirstIdIsChecked) {
  Error e;
  e.Set(MsgDm::ProtectsEmpty);
  e.Set(MsgDm::NoPerms);
  const Message m = Make(e);
  EXPECT_EQ(m.code(), MsgDm::ProtectsEmpty.code);
  EXPECT_TRUE(m.checkId(MsgDm::ProtectsEmpty));
  EXPECT_FALSE(m.checkId(MsgDm::NoPerms));
  EXPECT_TRUE(m.containsId(MsgDm::NoPerms));
  EXPECT_FALSE(m.containsId(MsgDm::MaxResults));
  ASSERT_EQ(m.codes().size(), 2);
  EXPECT_EQ(m.codes()[1].code, MsgDm::NoPerms.code);
  EXPECT_EQ(m.codes()[1].format, "You don't have permission for this operation.");
}

// A warning is bad but not an error, so the ExUSER row is the one where isBad and isError differ.
// isVeryBad agrees with isError in all four rows.
TEST(MessageTest, SeverityTests) {
  struct Case {
    const ErrorId& id;
    bool info, warning, bad, error;
  } cases[] = {{Op::MsgQXQt::OutputInfo, true, false, false, false},
               {MsgDm::ExUSER, false, true, true, false},
               {MsgDm::NoPerms, false, false, true, true},
               {Op::MsgQXQt::OutputError, false, false, true, true}};
  for (const Case& c : cases) {
    Error e;
    e.Set(c.id) << "x";
    const Message m = Make(e);
    EXPECT_EQ(m.isInfo(), c.info) << c.id.fmt;
    EXPECT_EQ(m.isWarning(), c.warning) << c.id.fmt;
    EXPECT_EQ(m.isBad(), c.bad) << c.id.fmt;
    EXPECT_EQ(m.isError(), c.error) << c.id.fmt;
    EXPECT_EQ(m.isVeryBad(), c.error) << c.id.fmt;
  }
}

TEST(MessageTest, ArgumentsLeaveOutTheMessageVariables) {
  Error e;
  e.Set(MsgDm::LockedHost) << "ws" << "box";
  StrDict* dict = e.GetDict();
  // The names are left out by their beginning, not by an exact match: "codeX", "fmtish" and
  // "function" go as well. What remains is client, host and extra, hence the size of 3.
  dict->SetVar("func", "client-Message");
  dict->SetVar("codeX", "1");
  dict->SetVar("fmtish", "2");
  dict->SetVar("function", "3");
  dict->SetVar("extra", "h\xc3\xa9");
  const Message m = Make(e);
  const QHash<QString, QString> args = m.args();
  EXPECT_EQ(args.value("client"), "ws");
  EXPECT_EQ(args.value("host"), "box");
  EXPECT_EQ(args.value("extra"), QString::fromUtf8("h\xc3\xa9"));
  for (const QString& name : args.keys()) {
    EXPECT_FALSE(name.startsWith("code") || name.startsWith("fmt") || name.startsWith("func"))
        << name.toStdString();
  }
  EXPECT_EQ(args.size(), 3);
}

// A caller that joins texts has to allow for this difference: the line end is added to warnings
// and errors but not to information.
TEST(MessageTest, InfoTextHasNoLineEndWarningsDo) {
  Error info;
  info.Set(Op::MsgQXQt::OutputInfo) << "all fine";
  EXPECT_EQ(Make(info).formatted(), "all fine");
  Error warning;
  warning.Set(MsgDm::ExUSER) << "bob";
  EXPECT_EQ(Make(warning).formatted(), "bob - no such user(s).\n");
}

// Translates the desktop's own cancel message.
class CancelTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char*, int) const override {
    // Both the context and the untranslated format have to match exactly. The translation keeps
    // %file%, because the argument is filled in after the lookup.
    if (QByteArray(context) == "Op::Message" && QByteArray(source) == "Diff error: missing file -- %file%.")
      return QString::fromUtf8("Fehlende Datei: %file%.");
    // A null text tells Qt that this translator has no entry, so the source text is used.
    return QString();
  }
  // No file is loaded, so the base class would report this translator as empty.
  bool isEmpty() const override { return false; }
};

TEST(MessageTest, DesktopMessagesAreTranslatedAndTextsShared) {
  Error e;
  e.Set(Op::MsgQXQt::DiffMissingFile) << "a.c";
  const Message before = Make(e);
  const Message sharing = before;
  // This call comes before the translator is installed and stores the English text in the shared
  // record. Without it the copy would first be formatted later, and in German.
  EXPECT_EQ(before.formatted(), "Diff error: missing file -- a.c.\n");

  CancelTranslator translator;
  QCoreApplication::installTranslator(&translator);
  // A new record is needed to see the translation, since the one above already holds its text.
  const Message after = Make(e);
  EXPECT_EQ(after.formatted(), QString::fromUtf8("Fehlende Datei: a.c.\n"));
  // The copy kept the text its record formatted before.
  EXPECT_EQ(sharing.formatted(), "Diff error: missing file -- a.c.\n");
  // Server messages are shown as sent.
  Error server;
  server.Set(MsgDm::NoPerms);
  EXPECT_EQ(Make(server).formatted(), "You don't have permission for this operation.\n");
  QCoreApplication::removeTranslator(&translator);

  // The record's own format is untouched.
  EXPECT_EQ(after.codes()[0].format, "Diff error: missing file -- %file%.");
  // The name begins with none of the filtered prefixes, so it would appear among the arguments if
  // it were left in the record.
  EXPECT_FALSE(after.args().contains("lfmt0"));
}

// The flag lives in the shared record: setting it through one copy changes the other, although
// that one is const.
TEST(MessageTest, ThePromptFlagIsShared) {
  Error e;
  e.Set(MsgDm::NoPerms);
  Message a = Make(e);
  const Message b = a;
  a.setWillPromptError(true);
  EXPECT_TRUE(b.willPromptError());
}

TEST(MessageTest, TheCopyOutlivesTheLibrarysError) {
  Message m;
  {
    // The inner block destroys the error before the text is asked for, so both the format and the
    // arguments must have been copied.
    Error e;
    e.Set(MsgDm::LockedHost) << "ws" << "box";
    m = Make(e);
  }
  EXPECT_EQ(m.formatted(), "Client 'ws' can only be used from host 'box'.\n");
}

}  // namespace
