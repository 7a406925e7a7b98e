/*
 * Builds single CmdAction objects and checks the text, enabled state, target and shortcut they end
 * up with. An action searches for its target when it is constructed and again when its target
 * description changes; validate() then brings enabled state and text up to date from what was
 * found. Tests pass kNoTarget to leave the search out, or use HolderIs() to point at a
 * ResponderWidget whose counters and recorded arguments show what reached it. trigger() only
 * queues a Responder's slot, so a test must let the event loop run before it looks for the result.
 */
#include "desktop/gui/cmdaction.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QSignalSpy>
#include <memory>

#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

const CmdTargetDesc kNoTarget;

CmdTargetDesc HolderIs(QObject* holder) { return CmdTargetDesc(holder, CmdTargetDesc::HolderIsTheTarget); }

// The count picks the text. One item with a name fills %1, so 1 and "a.c" give "Open a.c"; one
// item without a name takes the anonymous text; three take the plural. When the matching text was
// not set, or the count is 0 or negative, the plain "Open" is used, even if a name is given.
TEST(CmdActionTest, MenuTextForASelection) {
  struct Case {
    int count;
    const char* name;
    bool anonText;
    bool nText;
    const char* expected;
  } cases[] = {
      {1, "a.c", true, true, "Open a.c"}, {1, "", true, true, "Open File"}, {1, "", false, true, "Open"},
      {3, "", true, true, "Open Files"},  {3, "", true, false, "Open"},     {0, "a.c", true, true, "Open"},
      {-2, "a.c", true, true, "Open"},
  };
  for (const Case& c : cases) {
    // A new action for each row, because a text set for one row would otherwise still be there for
    // the next.
    CmdAction action("open", kNoTarget, nullptr);
    action.setDefaultMenuText("Open");
    action.setDefaultMenuText1("Open %1");
    if (c.anonText) action.setDefaultMenuText1Anon("Open File");
    if (c.nText) action.setDefaultMenuTextN("Open Files");
    EXPECT_EQ(action.defaultMenuText(c.count, c.name), QString(c.expected)) << c.count << " " << c.name;
  }
  CmdAction action("open", kNoTarget, nullptr);
  action.setDefaultMenuText("Open");
  EXPECT_EQ(action.defaultMenuText(1), QString("Open"));
  // With no action text of its own, the action reports its default menu text; setting one ends
  // that fallback.
  EXPECT_EQ(action.actionText(), QString("Open"));
  action.setActionText("Open a File");
  EXPECT_EQ(action.actionText(), QString("Open a File"));
}

TEST(CmdActionTest, DefaultMenuTextSetsANeverSetText) {
  CmdAction plain("open", kNoTarget, nullptr);
  plain.setDefaultMenuText("Open");
  EXPECT_EQ(plain.text(), QString("Open"));

  // This constructor sets a text, so setDefaultMenuText() leaves "Custom" in place. The protection
  // lasts only until validate(), which resets the text to the default.
  CmdAction named("open", kNoTarget, "Custom", nullptr);
  named.setDefaultMenuText("Open");
  EXPECT_EQ(named.text(), QString("Custom"));
  named.validate();
  EXPECT_EQ(named.text(), QString("Open"));
}

TEST(CmdActionTest, WithoutTargetNothingRuns) {
  // The capture has to start before the action is constructed, since a search made by the
  // constructor would print its message there.
  QxTest::CapturedWarnings debug(QtDebugMsg);
  CmdAction action("copy", kNoTarget, nullptr);
  action.setDefaultMenuText("&Copy");
  EXPECT_EQ(action.foundTarget(), nullptr);
  EXPECT_TRUE(debug.messages().isEmpty()) << "no search, so no reason to name";
  // Changes the text so that validate() has something to undo; it must come back as "&Copy"
  // although there is no target to ask.
  action.setText("other");
  action.validate();
  EXPECT_FALSE(action.isEnabled());
  EXPECT_EQ(action.text(), QString("&Copy"));

  action.trigger();
  EXPECT_EQ(debug.messages(),
            QStringList{"CmdActionManager::actionActivated(): Action 'copy' is not enabled!\n"});
}

TEST(CmdActionTest, TargetsCustomiseAndRunTheCommand) {
  ResponderWidget r;
  CmdAction action("copy", HolderIs(&r), nullptr);
  // The action's data is the argument of the command: the 42 set here arrives in r.copies[0].
  action.setData(42);
  EXPECT_EQ(action.foundTarget(), &r);
  EXPECT_EQ(action.foundPlugin(), nullptr);
  action.validate();
  EXPECT_TRUE(action.isEnabled());
  // Nothing in this test makes the action checkable; that comes from the target, which customises
  // the action during validate().
  EXPECT_TRUE(action.isCheckable());
  EXPECT_FALSE(action.isChecked());

  QSignalSpy validations(CmdActionManager::mgr(), &CmdActionManager::validateActions);
  action.trigger();
  // Still empty straight after trigger(), because the slot call is queued. A direct call would
  // fail here.
  EXPECT_TRUE(r.copies.isEmpty());
  EXPECT_EQ(validations.count(), 1);  // at once, before the slot has run
  EXPECT_TRUE(QxTest::WaitUntil([&] { return r.copies.size() == 1; }, 1000));
  EXPECT_EQ(r.copies[0], QVariant(42));

  // A target destroyed after the search leaves the action without one.
  auto gone = std::make_unique<ResponderWidget>();
  CmdAction orphan("copy", HolderIs(gone.get()), nullptr);
  gone.reset();
  orphan.validate();
  EXPECT_FALSE(orphan.isEnabled());
}

TEST(CmdActionTest, HolderThatCannotAnswerIsNamed) {
  struct Case {
    QObject* holder;
    const char* expected;
  };
  // Both objects are declared before the table because its rows hold plain pointers to them.
  QObject plain;
  plain.setObjectName("plain");
  ResponderWidget r;
  r.setObjectName("r");
  const Case cases[] = {
      {&plain, "Object \"plain\" of class QObject does NOT inherit Responder"},
      {&r, "Object \"r\" of class ResponderWidget does not have the slot or cannot handle the command: "
           "\"void paste( const QVariant & )\""},
  };
  for (const Case& c : cases) {
    QxTest::CapturedWarnings debug(QtDebugMsg);
    // Construction alone produces the message, as it runs the search. One holder is no Responder
    // at all, the other is one but has no paste slot, and each case has its own wording.
    CmdAction action("paste", HolderIs(c.holder), nullptr);
    EXPECT_EQ(debug.messages(), QStringList{c.expected});
  }
}

// applyShortcut() plays the part of the user's choice. setDefaultShortcut() always records the
// default, but takes it into use, with a signal, only if the action has no shortcut yet.
TEST(CmdActionTest, DefaultShortcutKeepsTheUsersShortcut) {
  CmdAction stored("copy", kNoTarget, nullptr);
  stored.applyShortcut(QKeySequence("Ctrl+Shift+C"));
  // Attached after applyShortcut(), so the expected count of 0 speaks for setDefaultShortcut()
  // alone.
  QSignalSpy storedSpy(&stored, &CmdAction::shortcutChanged);
  stored.setDefaultShortcut(QKeySequence("Ctrl+C"));
  EXPECT_EQ(stored.shortcut(), QKeySequence("Ctrl+Shift+C"));
  EXPECT_EQ(stored.defaultShortcut(), QKeySequence("Ctrl+C"));
  EXPECT_EQ(storedSpy.count(), 0);

  CmdAction fresh("copy", kNoTarget, nullptr);
  QSignalSpy freshSpy(&fresh, &CmdAction::shortcutChanged);
  fresh.setDefaultShortcut(QKeySequence("Ctrl+C"));
  EXPECT_EQ(fresh.shortcut(), QKeySequence("Ctrl+C"));
  // Must be an ASSERT, as the next line indexes the first recorded signal.
  ASSERT_EQ(freshSpy.count(), 1);
  EXPECT_EQ(freshSpy[0][0].value<QKeySequence>(), QKeySequence("Ctrl+C"));
}

TEST(CmdActionTest, CloneHasItsOwnShortcutAndSearch) {
  ResponderWidget r;
  // Has to outlive both the source and the clone, which are its children. Were it destroyed first,
  // it would delete them itself, one of them a stack object.
  QObject owner;
  CmdAction source("copy", HolderIs(&r), &owner);
  source.setDefaultShortcut(QKeySequence("Ctrl+C"));
  source.setData(5);
  source.setDefaultMenuText("&Copy");
  source.setDefaultMenuText1Anon("Copy Item");
  source.setDefaultMenuText1("Copy %1");
  source.setDefaultMenuTextN("Copy Items");
  source.setSpecialMenuText("Copy Special");
  source.setToolTip("tip");
  // Enabled state is not copied: the clone validates against its own target and is enabled while
  // the source stays disabled.
  source.setEnabled(false);

  // The clone has two owners, this pointer and its parent. The pointer is destroyed first, and a
  // deleted QObject removes itself from its parent, so it is deleted once.
  std::unique_ptr<CmdAction> clone(source.clone());
  EXPECT_EQ(clone->parent(), &owner);
  EXPECT_TRUE(clone->shortcut().isEmpty());
  EXPECT_EQ(clone->defaultShortcut(), QKeySequence("Ctrl+C"));
  EXPECT_EQ(clone->data(), QVariant(5));
  EXPECT_EQ(clone->defaultMenuText(), QString("&Copy"));
  EXPECT_EQ(clone->defaultMenuText1Anon(), QString("Copy Item"));
  EXPECT_EQ(clone->defaultMenuText1(), QString("Copy %1"));
  EXPECT_EQ(clone->defaultMenuTextN(), QString("Copy Items"));
  EXPECT_EQ(clone->specialMenuText(), QString("Copy Special"));
  EXPECT_EQ(clone->actionText(), QString("&Copy"));
  EXPECT_EQ(clone->toolTip(), QString("tip"));
  EXPECT_TRUE(clone->isEnabled());
  EXPECT_TRUE(clone->autoValidated());
  EXPECT_EQ(clone->foundTarget(), &r);

  // Its own search: retargeting the clone leaves the source alone.
  ResponderWidget other;
  clone->setTargetDescription(HolderIs(&other));
  EXPECT_EQ(clone->foundTarget(), &other);
  EXPECT_EQ(source.foundTarget(), &r);
}

TEST(CmdActionTest, SlotSignatureAndScopes) {
  CmdAction action("copy", kNoTarget, nullptr);
  // The command ID becomes the slot name, with a single const QVariant & argument. The spacing
  // belongs to the expected string.
  EXPECT_EQ(action.slotSignature(), QString("void copy( const QVariant & )"));
  EXPECT_EQ(CmdAction::ScopeString(CmdAction::ScopeVisualClient), QString("QXV"));
  EXPECT_EQ(CmdAction::ScopeString(CmdAction::ScopeAdminTool), QString("QXAdmin"));
  EXPECT_EQ(CmdAction::ScopeString(CmdAction::ScopeMergeTool), QString("QXMerge"));
  // A value that matches no scope falls back to "General" and not to an empty string.
  EXPECT_EQ(CmdAction::ScopeString(static_cast<CmdAction::CmdActionScope>(999)), QString("General"));
}

TEST(CmdActionTest, SameDescriptionTwiceSearchesOnce) {
  ResponderWidget r;
  CmdAction action("copy", HolderIs(&r), nullptr);
  EXPECT_EQ(r.recognizeCalls, 1);
  // An equal description must not start a new search, so the count of recognise calls stays at 1.
  action.setTargetDescription(HolderIs(&r));
  EXPECT_EQ(r.recognizeCalls, 1);
  // The same holder with another focus type is a different description and searches again. Only a
  // lower bound is checked, because one search may ask an object more than once.
  action.setTargetDescription(CmdTargetDesc(&r, CmdTargetDesc::FocusWidget));
  EXPECT_GE(r.recognizeCalls, 2);
}

TEST(CmdActionTest, TargetDescriptionIsAProperty) {
  ResponderWidget r;
  CmdAction action("copy", kNoTarget, nullptr);
  // Looking the type up by name works only once it is registered under exactly that name; the
  // property system needs this to carry the description in a QVariant.
  EXPECT_EQ(QMetaType::type("CmdTargetDesc"), qMetaTypeId<CmdTargetDesc>());
  EXPECT_TRUE(action.setProperty("targetDescription", QVariant::fromValue(HolderIs(&r))));
  EXPECT_EQ(action.foundTarget(), &r);
  const auto back = action.property("targetDescription").value<CmdTargetDesc>();
  EXPECT_EQ(back.holder, &r);
  EXPECT_EQ(back.focusType, CmdTargetDesc::HolderIsTheTarget);
  EXPECT_EQ(action.property("commandID").value<StringID>(), StringID("copy"));
}

TEST(CmdActionTest, MenuValidatesItsActionsWhenItOpens) {
  ResponderWidget r;
  CmdAction action("copy", HolderIs(&r), nullptr);
  // Turned off so that validations asked for by the manager cannot add to the count; what remains
  // comes from the menu.
  action.setAutoValidated(false);
  QMenu menu;
  menu.addAction(&action);
  const int afterAdd = r.customizeCalls;
  EXPECT_EQ(afterAdd, 1);  // validated as it joins the menu
  emit menu.aboutToShow();
  EXPECT_EQ(r.customizeCalls, afterAdd + 1);
  menu.removeAction(&action);
  emit menu.aboutToShow();
  // A removed action must no longer be tied to the menu, so opening it again leaves the count at
  // 2.
  EXPECT_EQ(r.customizeCalls, afterAdd + 1);
}

TEST(CmdActionTest, AutoValidationNeedsAPublicValidateSlot) {
  // A targetable whose object has no slot validate().
  class Bare : public QObject, public Targetable {
   public:
    Bare() : Targetable(this, StringID("copy"), CmdTargetDesc()) {}
    QVariant data() const override { return QVariant(); }
    void setData(const QVariant&) override {}
    bool addToWidget(QWidget*) override { return false; }
  };
  Bare bare;
  QxTest::CapturedWarnings debug(QtDebugMsg);
  bare.setAutoValidated(true);
  // The flag is stored even though the object cannot be validated; the message is the only sign of
  // it.
  EXPECT_TRUE(bare.autoValidated());
  EXPECT_EQ(debug.messages(), QStringList{"You MUST override Targetable::validate() with a public slot             "
                                          "called \"QObject::validate()\" for auto-validation to work."});
}

}  // namespace
