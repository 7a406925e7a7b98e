/*
 * Checks how commands find their handlers, how action texts are chosen from the selected objects,
 * and what a Command carries. Handlers are registered through a CommandHandlerMap object, but
 * CommandHandler's static functions look them up, so the table is shared and lives as long as some
 * map does. TestHandler writes its name to a list whenever it is asked, which lets the tests
 * compare the order of the calls as well as their result.
 */
#include "desktop/gui/commandhandler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <memory>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/stream.h"
#include "tests/desktop/obj/testutil_forms.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

// Answers with its flag and records the order it was asked in.
class TestHandler : public Gui::CommandHandler {
 public:
  // The list and the counter belong to the test. The counter has to outlive the handler, whose
  // destructor writes to it.
  TestHandler(bool accepts, QStringList* asked, const QString& name, int* destroyed = nullptr)
      : accepts(accepts), asked(asked), handlerName(name), destroyed(destroyed) {}
  ~TestHandler() override {
    if (destroyed) ++*destroyed;
  }
  bool handle(const Gui::Command&, Gui::Workspace*, const QVariant&) override {
    // Recorded before the answer, so a handler that declines still shows up in the list.
    asked->append(handlerName);
    return accepts;
  }
  bool customizeAction(const Gui::Command&, Gui::Workspace*, QAction* action) override {
    asked->append(handlerName);
    // Disabling the action leaves a mark by which the test can tell that an accepting handler
    // really changed it.
    if (accepts) action->setEnabled(false);
    return accepts;
  }
  bool accepts;

 private:
  QStringList* asked;
  QString handlerName;
  int* destroyed;
};

TEST(CommandHandlerTest, NewestHandlerIsAskedFirst) {
  struct Case {
    bool laterAccepts;
    // When the later handler declines, the earlier one is asked next; when it accepts, the search
    // ends and the earlier one never appears in the list.
    QStringList asked;
    bool handled;
  } cases[] = {{false, {"later", "earlier"}, true}, {true, {"later"}, true}};
  for (const Case& c : cases) {
    // A new map for each case. The previous one was the last map when it went, so its handlers are
    // gone and cannot be asked again.
    Gui::CommandHandlerMap map;
    QStringList asked;
    map.registerHandler(CMD_OPEN_FILE, new TestHandler(true, &asked, "earlier"));
    map.registerHandler(CMD_OPEN_FILE, new TestHandler(c.laterAccepts, &asked, "later"));
    EXPECT_TRUE(Gui::CommandHandler::CanHandleCommand(CMD_OPEN_FILE));
    EXPECT_FALSE(Gui::CommandHandler::CanHandleCommand(CMD_DIFF));
    EXPECT_EQ(Gui::CommandHandler::Handle(Gui::Command(CMD_OPEN_FILE), nullptr, QVariant()), c.handled);
    EXPECT_EQ(asked, c.asked);
    // Emptied so that the second comparison sees just the handlers asked by CustomizeAction().
    asked.clear();
    QAction action(nullptr);
    EXPECT_TRUE(Gui::CommandHandler::CustomizeAction(Gui::Command(CMD_OPEN_FILE), nullptr, &action));
    EXPECT_EQ(asked, c.asked);
    EXPECT_FALSE(action.isEnabled());
  }
}

TEST(CommandHandlerTest, LastMapDeletesEachHandlerOnce) {
  int destroyed = 0;
  QStringList asked;
  {
    Gui::CommandHandlerMap first;
    auto* handler = new TestHandler(true, &asked, "h", &destroyed);
    first.registerHandler(CMD_DIFF, handler);
    // The same object now stands under two commands, so deleting once per entry would free it
    // twice. The count of 1 at the end rules that out.
    first.registerHandler(CMD_DIFF_DIALOG, handler);
    {
      // This map registers nothing itself but sees the handler of the first one. Its end must
      // leave the handlers alone, because another map is still there.
      Gui::CommandHandlerMap second;
      EXPECT_TRUE(Gui::CommandHandler::CanHandleCommand(CMD_DIFF_DIALOG)) << "one table for every map";
    }
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(Gui::CommandHandler::CanHandleCommand(CMD_DIFF));
  // With no handler left the command is reported as not handled.
  EXPECT_FALSE(Gui::CommandHandler::Handle(Gui::Command(CMD_DIFF), nullptr, QVariant()));
}

TEST(CommandHandlerTest, ActionTextFollowsTheObjects) {
  const QString longName = "abcdefghijklmnopqrstuvwxyz0123";
  // The name must be longer than the 20 characters an abbreviation keeps, or the length check
  // further down would prove nothing.
  ASSERT_EQ(longName.size(), 30);
  Ptr<Obj::Object> file(new NamedObject(Obj::FILE, longName));
  Ptr<Obj::Object> other(new NamedObject(Obj::FILE, "b.c"));
  struct Case {
    QVector<Ptr<Obj::Object>> objects;
    bool withPlural;
    QString expected;
  };
  const QString abbreviated = Obj::Object::TypeAndNameAbbrev(Obj::FILE, longName);
  // Declared before the streams built on its stash, so that it is destroyed after them.
  Obj::Testing::FormStore store;
  Ptr<Obj::Stream> named(new Obj::Stream(store.stash.get(), "//streams/a-rather-long-development-line"));
  named->setValue("Name", QStringLiteral("dev"));
  // No "Name" is set on this stream, so its text is expected to fall back to the stream's path.
  Ptr<Obj::Object> unnamed(new Obj::Stream(store.stash.get(), "//streams/main"));
  const Case cases[] = {
      {{}, true, "&Refresh"},
      {{file, other, file}, true, "&Refresh Selected Items"},
      {{file, other, file}, false, "&Refresh"},
      {{file}, true, "&Refresh " + abbreviated},
      {{named}, true, "&Refresh " + Obj::Object::TypeAndNameAbbrev(Obj::STREAM, "dev")},
      {{unnamed}, true, "&Refresh " + Obj::Object::TypeAndNameAbbrev(Obj::STREAM, "//streams/main")},
  };
  for (const Case& c : cases) {
    CmdAction action(CMD_REFRESH_ITEM, CmdTargetDesc(), nullptr);
    action.setDefaultMenuText("&Refresh");
    action.setDefaultMenuText1("&Refresh %1");
    if (c.withPlural) action.setDefaultMenuTextN("&Refresh Selected Items");
    // One object fills the %1 text with its type and short name. Several use the plural text, or
    // the plain one if no plural was set, and none at all uses the plain text too.
    Gui::CommandHandler::CustomizeActionText(true, Gui::Command(CMD_REFRESH_ITEM, c.objects, 0), &action);
    EXPECT_EQ(action.text(), c.expected) << c.objects.size();
  }
  EXPECT_TRUE(abbreviated.startsWith("File '")) << abbreviated.toStdString();
  // The type, the space and the two quotes make 7 characters, so the whole is 27 long.
  EXPECT_EQ(abbreviated.size(), QString("File ''").size() + 20) << "the name cut to 20 characters";

  // Reset: the plain text comes back, unless there is none.
  CmdAction reset(CMD_REFRESH_ITEM, CmdTargetDesc(), nullptr);
  reset.setText("Shown");
  // No default text has been set yet, so the reset keeps what is shown instead of blanking the
  // action.
  Gui::CommandHandler::CustomizeActionText(false, QVector<Ptr<Obj::Object>>(), &reset);
  EXPECT_EQ(reset.text(), QString("Shown"));
  reset.setDefaultMenuText("&Refresh");
  Gui::CommandHandler::CustomizeActionText(false, QVector<Ptr<Obj::Object>>(), &reset);
  EXPECT_EQ(reset.text(), QString("&Refresh"));

  // A plain QAction has no default texts to choose from and must come through unchanged.
  QAction plain("plain", nullptr);
  Gui::CommandHandler::CustomizeActionText(true, QVector<Ptr<Obj::Object>>{file}, &plain);
  EXPECT_EQ(plain.text(), QString("plain"));
}

TEST(CommandHandlerTest, CommandsCarryTheirArguments) {
  EXPECT_FALSE(Gui::Command(CMD_REFRESH_ALL).getObject());
  Ptr<Obj::Object> a(new NamedObject(Obj::FILE, "a"));
  Ptr<Obj::Object> b(new NamedObject(Obj::FILE, "b"));
  const Gui::Command pair(CMD_DIFF, a, b);
  ASSERT_EQ(pair.getObjects().size(), 2);
  // For a command with two objects, getObject() gives the first; order matters to commands that
  // tell the two sides apart.
  EXPECT_EQ(pair.getObject().get(), a.get());
  EXPECT_EQ(pair.getObjects()[1].get(), b.get());
  // The type of the last argument decides where it goes: an int becomes the option, a QString the
  // string.
  const Gui::Command spec(CMD_OPEN_SPEC, a, 1);
  EXPECT_EQ(spec.option(), 1);
  EXPECT_EQ(Gui::Command(CMD_OPEN_SPEC, a, QString("x")).string(), QString("x"));
  // The separator comes without a parent, so the caller owns it and has to delete it.
  std::unique_ptr<QAction> separator(Gui::NewSeparator());
  EXPECT_TRUE(separator->isSeparator());
  EXPECT_EQ(separator->parent(), nullptr);
}

}  // namespace
