// The object and form applet panes on faked objects and forms: how often
// the page is handed the object or form on show (each hand-over is one
// selection event in the page), which refreshes still reach it, a form pane
// whose type has no description, and the factory Applets::Install puts in.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLayout>
#include <QTemporaryDir>
#include <QWebFrame>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/qxwebview.h"
#include "desktop/applets/vscriptpanes.h"
#include "desktop/obj/form.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using AppletsTest::Eval;

// Refreshes only when the test says so.
class FakeObject : public Obj::Object {
  Q_OBJECT
 public:
  FakeObject(Obj::ObjectType type, Obj::Stash* stash, const QString& name) : Obj::Object(type, stash), mName(name) {}
  QString name() const override { return mName; }
  // Counts the request and leaves the object as it was. The answer to a refresh comes when the
  // test calls markValid(true), so the hand-overs before and after it can be told apart.
  void performUpdate(Obj::Stash*) override { ++refreshes; }
  int refreshes = 0;

 private:
  QString mName;
};

// The form counterpart of FakeObject: a refresh is counted here and answered by the test. The name
// goes into the form through setName, so name() needs no override.
class FakeForm : public Obj::Form {
  Q_OBJECT
 public:
  FakeForm(Obj::ObjectType type, Obj::Stash* stash, const QString& name) : Obj::Form(type, stash) { setName(name); }
  void performUpdate(Obj::Stash*) override { ++refreshes; }
  int refreshes = 0;
};

class AppletPanesTest : public AppletsTest::Fixture {
 protected:
  // Writes a one-line applet into the scratch folder and keeps its file URL as the entry point.
  // The file is closed when f goes at the end of SetUp, so its text is on disk before a test
  // builds a pane.
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_TRUE(scratch.isValid());
    const QString path = scratch.filePath("applet.html");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body>entry point</body></html>");
    entryPoint = QUrl::fromLocalFile(path).toString();
  }
  // Waits for the pane's applet, then puts a qx page in its place that
  // counts the hand-overs.
  void countHandOvers(VScriptWidget* view) {
    // The entry point must have arrived first: if it loaded after the counting page was set, it
    // would replace that page and its listener.
    ASSERT_TRUE(QxTest::WaitUntil([&] { return view->page()->mainFrame()->toHtml().contains("entry point"); },
                                  10000));
    ASSERT_TRUE(AppletsTest::SetHtml(view->page(), "<html><body>counting</body></html>"));
    ASSERT_EQ(Eval(view->page(), "typeof QXJsApi").toString(), "object");
    // The counter is a global of this one document and starts at 0, so hand-overs made before this
    // point are not in it, and loading another document would lose it.
    Eval(view->page(), "window.handed = 0; document.addEventListener('qxselection', function() { handed++; });");
  }
  int handed(VScriptWidget* view) { return Eval(view->page(), "handed").toInt(); }
  Ptr<FakeObject> object(const QString& name, bool valid) {
    // Of no type the store files.
    Ptr<FakeObject> o(new FakeObject(Obj::UNKNOWN, ws->stash(), name));
    if (valid) o->markValid(true);
    return o;
  }

  QTemporaryDir scratch;
  QString entryPoint;
};

TEST_F(AppletPanesTest, TheObjectIsHandedOverAsOftenAsItChanges) {
  VScriptObjectWidget pane(nullptr, ws.get(), entryPoint, Obj::FILE);
  pane.init();
  ASSERT_NO_FATAL_FAILURE(countHandOvers(pane.view()));
  StrongBox* box = pane.view()->jsApi();

  // Valid, validated: at once, in the validation, after the refresh; a
  // second update is not the pane's.
  Ptr<FakeObject> valid = object("valid", true);
  pane.setObject(Ptr<Obj::Object>(valid), true);
  EXPECT_EQ(handed(pane.view()), 2);
  EXPECT_EQ(valid->refreshes, 1);
  // Answers the refresh that setObject asked for: 2 becomes 3. The updated() sent by hand after it
  // finds the pane no longer waiting, so the count stays 3.
  valid->markValid(true);
  EXPECT_EQ(handed(pane.view()), 3);
  emit valid->updated();
  EXPECT_EQ(handed(pane.view()), 3);
  EXPECT_EQ(box->displayItem().get(), valid.get());
  EXPECT_EQ(pane.getObject().get(), valid.get());

  // Not valid yet: at once and after its refresh only.
  Ptr<FakeObject> invalid = object("invalid", false);
  pane.setObject(Ptr<Obj::Object>(invalid), true);
  // The count runs on from 3. An object not yet valid gets no hand-over in the validation, so this
  // call adds one, to 4, and the answered refresh one more, to 5.
  EXPECT_EQ(handed(pane.view()), 4);
  EXPECT_EQ(invalid->refreshes, 1);
  invalid->markValid(true);
  EXPECT_EQ(handed(pane.view()), 5);

  // Null: twice, nothing refreshed.
  pane.setObject(Ptr<Obj::Object>(), true);
  EXPECT_EQ(handed(pane.view()), 7);
  EXPECT_EQ(box->displayItem().get(), nullptr);
  EXPECT_EQ(invalid->refreshes, 1);
}

TEST_F(AppletPanesTest, AReplacedObjectsRefreshDoesNotReachThePage) {
  VScriptObjectWidget pane(nullptr, ws.get(), entryPoint, Obj::FILE_REVISION);
  pane.init();
  ASSERT_NO_FATAL_FAILURE(countHandOvers(pane.view()));
  Ptr<FakeObject> old = object("old", false);
  pane.setObject(Ptr<Obj::Object>(old), true);
  ASSERT_EQ(old->refreshes, 1);
  Ptr<FakeObject> next = object("next", true);
  // Replaces the object while its refresh is still open. The count goes from 1 to 3, since a valid
  // object is handed over twice even when no validation is asked for; what the flag leaves out is
  // the refresh.
  pane.setObject(Ptr<Obj::Object>(next), false);
  EXPECT_EQ(handed(pane.view()), 3);
  EXPECT_EQ(next->refreshes, 0);
  // The late answer for the replaced object. The count has to stay 3, or the page would get a
  // selection event for an object no longer on show.
  old->markValid(true);
  EXPECT_EQ(handed(pane.view()), 3);
  EXPECT_EQ(pane.view()->jsApi()->displayItem().get(), next.get());
}

TEST_F(AppletPanesTest, TheFormIsHandedOverAndANullFormOnce) {
  // Prepares the answer to the spec command so that the stash has a client form description.
  // Without one, init builds no web view and there would be no page to count in.
  context()->script("spec -o client",
                    Obj::Testing::FormStore::Spec({"Client 301 word", "Root 307 line", "View 311 wlist"}));
  ASSERT_FALSE(ws->stash()->formDesc(Obj::CLIENT).isNull());
  VScriptFormWidget pane(nullptr, ws.get(), entryPoint);
  pane.init(ws->stash(), Obj::CLIENT);
  ASSERT_NE(pane.view()->webView(), nullptr);
  ASSERT_NO_FATAL_FAILURE(countHandOvers(pane.view()));
  StrongBox* box = pane.view()->jsApi();
  EXPECT_EQ(box->formType(), Obj::CLIENT);
  EXPECT_EQ(Eval(pane.view()->page(), "QXJsApi.getDetailSpecDef().objectType").toString(), "workspace");

  Ptr<FakeForm> form(new FakeForm(Obj::CLIENT, ws->stash(), "ws"));
  pane.setForm(Ptr<Obj::Form>(form), true);
  EXPECT_EQ(handed(pane.view()), 1);
  EXPECT_EQ(form->refreshes, 1);
  form->markValid(true);
  EXPECT_EQ(handed(pane.view()), 2);
  emit form->updated();
  EXPECT_EQ(handed(pane.view()), 2);
  EXPECT_EQ(pane.getForm().get(), form.get());

  pane.setSelectedItem(Ptr<Obj::Object>(object("sel", true)));
  EXPECT_EQ(handed(pane.view()), 3);
  EXPECT_EQ(box->selectedItems().size(), 1);

  // One hand-over, 3 to 4, where the object pane makes two for null.
  pane.setForm(Ptr<Obj::Form>(), false);
  EXPECT_EQ(handed(pane.view()), 4);
  EXPECT_EQ(box->displayItem().get(), nullptr);
}

TEST_F(AppletPanesTest, AFormTypeWithoutADescriptionBuildsNothing) {
  VScriptFormWidget pane(nullptr, ws.get(), entryPoint);
  pane.init(ws->stash(), Obj::FILE);
  EXPECT_EQ(pane.view()->webView(), nullptr);
  EXPECT_EQ(pane.view()->page(), nullptr);
  // The pane has no page, yet it still holds the form and asks for its refresh. The answered
  // refresh, the selection and the null form that follow must each get by without a page.
  Ptr<FakeForm> form(new FakeForm(Obj::JOB, ws->stash(), "job1"));
  pane.setForm(Ptr<Obj::Form>(form), true);
  EXPECT_EQ(form->refreshes, 1);
  form->markValid(true);
  pane.setSelectedItem(Ptr<Obj::Object>(object("sel", true)));
  EXPECT_EQ(pane.getForm().get(), form.get());
  pane.setForm(Ptr<Obj::Form>(), false);
  EXPECT_EQ(pane.view()->jsApi(), nullptr);
}

TEST_F(AppletPanesTest, TheInstalledFactoryMakesPanesFilledByTheirViews) {
  Gui::PaneAppletFactory* factory = Gui::PaneAppletFactory::Installed();
  ASSERT_NE(factory, nullptr);
  QWidget parent;
  Gui::PaneObjectApplet* object = factory->createObjectApplet(&parent, ws.get(), entryPoint, Obj::FILE_REVISION);
  auto* objectPane = qobject_cast<VScriptObjectWidget*>(object);
  ASSERT_NE(objectPane, nullptr);
  EXPECT_EQ(object->parent(), &parent);
  EXPECT_EQ(objectPane->objectType(), Obj::FILE_REVISION);
  object->init();
  EXPECT_EQ(objectPane->view()->appletUrl(), QUrl(entryPoint));
  EXPECT_EQ(objectPane->view()->jsApi()->flavor(), StrongBox::APPLET_PANE);

  Gui::PaneFormApplet* form = factory->createFormApplet(&parent, ws.get(), entryPoint);
  auto* formPane = qobject_cast<VScriptFormWidget*>(form);
  ASSERT_NE(formPane, nullptr);
  // Read without init(): the entry point is known from construction, while a form pane's init also
  // needs a stash and a form type.
  EXPECT_EQ(formPane->view()->entryPoint(), entryPoint);

  for (QWidget* pane : {static_cast<QWidget*>(object), static_cast<QWidget*>(form)}) {
    pane->resize(300, 200);
    // The parent is not shown, so the layout is made to place the view now. The view must then
    // cover the whole 300 by 200 pane, with no margin around it.
    pane->layout()->activate();
    const VScriptWidget* view = pane->findChild<VScriptWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 300, 200));
  }
}

}  // namespace

#include "appletpanes_test.moc"
