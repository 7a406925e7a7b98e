/*
 * Exercises the routing of commands through responders: which commands one recognises, when the
 * slot of a handled command runs, and which object is asked next. The chain leads from an object
 * to its parent and stops at a window, except that a floating dock continues in its main window
 * and a registered last responder is appended at the end. A main window also answers for its
 * delegate, by default the central widget. The last responder is shared by the whole process, so
 * the test that sets it has to undo it.
 */
#include "desktop/gui/responder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QVBoxLayout>
#include <memory>

#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"

namespace {

TEST(ResponderTest, RecognisesCommandSlotsOnly) {
  CopyResponder copy;
  PasteResponder paste;
  struct Case {
    Responder* responder;
    const char* command;
    bool recognised;
  } cases[] = {
      {&copy, "copy", true},   {&copy, "selectAll", false}, {&copy, "paste", false}, {&copy, "cut", false},
      {&paste, "copy", true},  {&paste, "paste", true},     {&paste, "selectAll", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.responder->recognizesCommand(StringID(c.command)), c.recognised) << c.command;
  // A signal of the name is called, but only slots are listed.
  EXPECT_TRUE(copy.handleCommand(StringID("cut"), QVariant()));
  // A command that is not recognised and names no signal either is refused, so the caller can tell
  // that nothing will run.
  EXPECT_FALSE(copy.handleCommand(StringID("selectAll"), QVariant()));
  EXPECT_FALSE(copy.handleCommand(StringID("open"), QVariant()));

  // A responder built on a null object answers false to both questions.
  Responder orphan(nullptr);
  EXPECT_FALSE(orphan.recognizesCommand(StringID("copy")));
  EXPECT_FALSE(orphan.handleCommand(StringID("copy"), QVariant()));
}

TEST(ResponderTest, HandleCommandRunsTheSlotLater) {
  CopyResponder r;
  // The true result means that the call was accepted, not that it has run. The slot is reached
  // when events are processed, and the argument 7 is kept until then.
  EXPECT_TRUE(r.handleCommand(StringID("copy"), QVariant(7)));
  EXPECT_TRUE(r.copies.isEmpty());
  QCoreApplication::processEvents();
  ASSERT_EQ(r.copies.size(), 1);
  EXPECT_EQ(r.copies[0], QVariant(7));
}

TEST(ResponderTest, ChainRunsUpToTheWindowAndEndsThere) {
  QWidget window;
  auto* parent = new QWidget(&window);
  auto* child = new QLineEdit(parent);
  // An object that is not a widget joins the chain through its QObject parent.
  QObject plain(child);
  EXPECT_EQ(Responder::NextInChain(&plain), child);
  EXPECT_EQ(Responder::NextInChain(child), parent);
  EXPECT_EQ(Responder::NextInChain(parent), &window);
  EXPECT_EQ(Responder::NextInChain(&window), nullptr);
  // With neither a parent nor a registered last responder there is no next object; a null argument
  // gives the same answer.
  QObject loose;
  EXPECT_EQ(Responder::NextInChain(&loose), nullptr);
  EXPECT_EQ(Responder::NextInChain(nullptr), nullptr);
}

TEST(ResponderTest, FloatingDockContinuesInItsMainWindow) {
  QMainWindow main;
  auto* dock = new QDockWidget(&main);
  // A floating dock is a window itself, so the rule that ends a chain at a window would cut it off
  // from its main window.
  dock->setFloating(true);
  EXPECT_TRUE(dock->isWindow());
  // No widget in the main window has the focus yet, so the main window itself comes next. Once the
  // line edit has it, the chain enters there instead.
  EXPECT_EQ(Responder::NextInChain(dock), &main);

  auto* central = new QWidget;
  auto* edit = new QLineEdit(central);
  main.setCentralWidget(central);
  main.show();
  edit->setFocus();
  // focusWidget() is the window's own record of its focus child, so this holds even if the desktop
  // does not activate the window.
  ASSERT_EQ(main.focusWidget(), edit);
  EXPECT_EQ(Responder::NextInChain(dock), edit);
}

TEST(ResponderTest, MainWindowDelegatesToItsCentralWidget) {
  TestMainWindow window;
  EXPECT_TRUE(window.recognizesCommand(StringID("about")));
  EXPECT_FALSE(window.recognizesCommand(StringID("copy")));
  // Without a central widget there is no delegate, and the window recognises only what it offers
  // itself: "about" but not "copy".
  EXPECT_EQ(window.delegate(), nullptr);

  auto* central = new ResponderWidget;
  window.setCentralWidget(central);
  EXPECT_EQ(window.delegate(), central);
  EXPECT_TRUE(window.recognizesCommand(StringID("copy")));
  EXPECT_TRUE(window.handleCommand(StringID("copy"), QVariant(3)));
  QCoreApplication::processEvents();
  EXPECT_EQ(central->copies.size(), 1);

  // The default delegate is not stored: replacing the central widget is
  // followed.
  window.setDelegate(central);
  auto* second = new ResponderWidget;
  // The main window gives up the previous central widget here, so central must not be used
  // afterwards. A delegate() that had stored that pointer would go stale.
  window.setCentralWidget(second);
  EXPECT_EQ(window.delegate(), second);

  auto other = std::make_unique<CopyResponder>();
  window.setDelegate(other.get());
  EXPECT_EQ(window.delegate(), other.get());
  // A delegate other than the central widget is remembered, but its destruction is noticed:
  // delegate() falls back to the current central widget.
  other.reset();
  EXPECT_EQ(window.delegate(), second);
}

// Last in this file: the last-responder delegate lives with the application.
TEST(ResponderTest, LastResponderEndsEveryChain) {
  QWidget window;
  auto* child = new QWidget(&window);
  CopyResponder last;
  Responder::SetLastResponder(&last);
  EXPECT_EQ(Responder::LastResponder(), &last);
  // The window had no successor before; now an object owned by the application stands in for the
  // last responder. It has no successor itself, so every chain still ends.
  QObject* delegate = Responder::NextInChain(&window);
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->parent(), QCoreApplication::instance());
  EXPECT_EQ(Responder::NextInChain(delegate), nullptr);
  QObject loose;
  EXPECT_EQ(Responder::NextInChain(&loose), delegate);
  EXPECT_EQ(Responder::NextInChain(child), &window);

  // The delegate answers for the registered last responder.
  auto* asDelegator = dynamic_cast<Responder*>(delegate);
  ASSERT_NE(asDelegator, nullptr);
  EXPECT_TRUE(asDelegator->recognizesCommand(StringID("copy")));

  QxTest::CapturedWarnings debug(QtDebugMsg);
  Responder::PrintResponderChain(child);
  // The chain is written as class names, one message per object: the child, its window, then the
  // delegate, framed by a first and a last line.
  EXPECT_EQ(debug.messages(), (QStringList{"Responder Chain ---------", "QWidget", "QWidget", "QObject",
                                           "--------- end of Chain"}));

  Responder::SetLastResponder(nullptr);
  EXPECT_EQ(Responder::LastResponder(), nullptr);
  delete delegate;  // leave the chains of the later tests as they were
  // The chain ends at the window again, so the deleted delegate is no longer handed out.
  EXPECT_EQ(Responder::NextInChain(&window), nullptr);
}

}  // namespace
