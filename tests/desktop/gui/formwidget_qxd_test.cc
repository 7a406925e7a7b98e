// The spec form editor and the new workspace creator against the built
// qxd: the layouts of the server's own workspace, user and stream forms,
// a new workspace proposed, edited and saved, and a label refused a name
// a workspace holds.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "desktop/gui/formwidget.h"
#include "desktop/gui/newclientcreator.h"
#include "desktop/gui/specfielditems.h"
#include "desktop/obj/stream.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

using Gui::FormWidget;

// Each test starts with a workspace "ws1" owned by alice on the server and a stash connected as
// that user and workspace. The base class's set-up runs first, and the workspace is created before
// the connection that names it.
class FormWidgetAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    StashOnQxdTest::SetUp();
    QxOptions o;
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
  // Per row "left|right" by the captions' field names ("left|" without a
  // right field), or the one name of a full-width row.
  static QString Rows(const FormWidget& w) {
    QStringList rows;
    QGridLayout* g = w.gridLayout();
    // Gives the widget in a cell, or null when the cell is empty or holds something other than a
    // widget, such as a spacer or a nested layout.
    const auto field = [g](int r, int c) {
      QLayoutItem* item = g->itemAtPosition(r, c);
      return item && item->widget() ? item->widget() : nullptr;
    };
    for (int r = 0; r < g->rowCount(); ++r) {
      QWidget* left = field(r, 1);
      if (!left) continue;
      // A grid layout returns the same item for every cell it spans, so a field that covers
      // columns 1 to 3 turns up at both places. Two different widgets mean a two-column row.
      if (left == field(r, 3)) {
        rows << left->objectName();
        continue;
      }
      QWidget* right = field(r, 3);
      rows << left->objectName() + '|' + (right ? right->objectName() : QString());
    }
    return rows.join(',');
  }
};

TEST_F(FormWidgetAgainstQxdTest, TheServersFormsAreLaidOutInTwoColumnsAboveFullRows) {
  const struct {
    Obj::ObjectType type;
    const char* rows;
  } cases[] = {
      {Obj::CLIENT,
       "Client|Host,Update|SubmitOptions,Access|LineEnd,Owner|,Description,Root,AltRoots,Options,Stream,"
       "StreamAtChange,ServerID,View"},
      {Obj::USER, "User|FullName,Email|Password,Update|Type,Access|,JobView,Reviews"},
      {Obj::STREAM, "Name|Stream,Update|Parent,Access|Type,Owner|,Description,Options,Paths,Remapped,Ignored,View"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Obj::ObjectTypeToString(c.type).toStdString());
    FormWidget w;
    w.init(stash.get(), c.type);
    EXPECT_EQ(Rows(w).toStdString(), c.rows);
  }

  FormWidget client;
  client.init(stash.get(), Obj::CLIENT);
  client.setEditable(1);
  QStringList tabs;
  for (QWidget* t : client.tabOrder()) tabs << t->objectName();
  // Down the left column, then the right; a select's focus is its combo box.
  EXPECT_EQ(tabs.join(',').toStdString(),
            "Client,Update,Access,Owner,Host,selectItem_combo,selectItem_combo,Description,Root,AltRoots,Options,"
            "Stream,StreamAtChange,ServerID,View");
  // The two combo boxes share one object name, so the list above cannot tell them apart. The
  // parent shows that the first of them, at index 5, belongs to SubmitOptions.
  EXPECT_EQ(client.tabOrder()[5]->parentWidget()->objectName(), "SubmitOptions");

  FormWidget stream;
  stream.init(stash.get(), Obj::STREAM);
  auto* options = qobject_cast<Gui::CheckItem*>(stream.findDataItem("Options"));
  ASSERT_TRUE(options);
  QStringList captions;
  for (QCheckBox* b : options->checkBoxes()) captions << b->text();
  EXPECT_EQ(captions, (QStringList{"Submitting files to the stream restricted to stream owner",
                                   "Locked (only the stream owner can edit stream settings)",
                                   "Allow change propagation to parent", "Allow change propagation from parent"}));
  EXPECT_TRUE(stream.innerWidget()->findChildren<QGroupBox*>().isEmpty());
  // Stops the test before the boxes are read by index below.
  ASSERT_EQ(options->checkBoxes().size(), 4);
  EXPECT_LT(options->checkBoxes()[0]->x() + 1, options->checkBoxes()[1]->x() + 2) << "one column";
  EXPECT_EQ(options->checkBoxes()[0]->x(), options->checkBoxes()[3]->x());

  // A read-only user form hides the password from all but a super user.
  FormWidget user;
  // No setEditable() call follows, so the form stays in its initial read-only mode.
  user.init(stash.get(), Obj::USER);
  auto* password = qobject_cast<Gui::PasswordItem*>(user.findDataItem("Password"));
  ASSERT_TRUE(password);
  EXPECT_TRUE(password->lineEdit()->isHidden());
}

TEST_F(FormWidgetAgainstQxdTest, ANewWorkspaceIsProposedEditedAndSaved) {
  Gui::NewClientCreator creator(stash.get(), Ptr<Obj::Form>(), true);
  creator.seed(7);
  creator.setHostName("box.example.com");
  QList<bool> created;
  // Connected before the name is generated, so the signal is caught even if it comes during the
  // call.
  QObject::connect(&creator, &Gui::NewClientCreator::formCreated, [&](bool ok) { created << ok; });
  creator.generateClientName("alice", Ptr<Obj::Stream>());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !created.isEmpty(); }, 20000));
  ASSERT_EQ(created, QList<bool>{true});
  Ptr<Obj::Form> form = creator.newForm();
  ASSERT_TRUE(form);
  // A proposed workspace has no update date, as the server has not stored it yet.
  EXPECT_TRUE(form->update().isNull());
  const QString name = form->name();
  // Just the first part of the host name is used: "box.example.com" contributes "box". The rest of
  // the name is left open.
  EXPECT_TRUE(name.startsWith("alice_box_")) << name.toStdString();

  // The count below depends on the server writing its commands to the log, so the level is set
  // before the starting count is taken.
  ASSERT_EQ(QxdMode({"-c", "set server=2"}).status, 0);
  // Counts the occurrences of "client -i" in the server's log. Each search resumes one character
  // after the last hit, so no hit is counted twice.
  const auto saves = [this] {
    const std::string log = ReadFile("qxd.log");
    int n = 0;
    for (size_t at = log.find("client -i"); at != std::string::npos; at = log.find("client -i", at + 1)) ++n;
    return n;
  };
  // The fixture has already run a "client -i" of its own, so the test looks for one more than the
  // present count and not for an absolute number.
  const int before = saves();
  FormWidget w;
  w.init(stash.get(), Obj::CLIENT);
  w.setEditable(2);
  w.setForm(form, false);
  EXPECT_EQ(w.getData("Client"), QStringList{name});
  w.setData("Root", {QString::fromStdString(Path("new"))});
  w.setData("Description", {"made by the form"});
  // The result says that the save was started. The server's work comes later, which is why the
  // test waits for the log and the listing before it reads the spec.
  ASSERT_TRUE(w.save());
  // The log is cheap to read; the listing costs a client process.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return saves() == before + 1; }, 20000)) << ReadFile("qxd.log");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Qx({"clients"}).out.find(name.toStdString()) != std::string::npos; },
                                20000))
      << Qx({"clients"}).out;
  // The save's agent ends once its refresh is in.
  ASSERT_TRUE(context->wait(20000));
  // Read back through a separate client process, so the text comes from the server and not from
  // the form's own copy.
  const std::string spec = Qx({"client", "-o", name.toStdString()}).out;
  EXPECT_NE(spec.find("made by the form"), std::string::npos) << spec;
}

TEST_F(FormWidgetAgainstQxdTest, ALabelNamedLikeAWorkspaceIsRefused) {
  FormWidget w;
  w.init(stash.get(), Obj::LABEL);
  w.setEditable(2);
  Ptr<Obj::Form> label(new Obj::Form(Obj::LABEL, stash.get()));
  // The object's name and its "Label" field are separate values, and both get the workspace's
  // name.
  label->setName("ws1");
  label->setValue("Label", "ws1");
  label->setValue("Owner", "alice");
  label->setValue("View", QStringList{"//depot/..."});
  w.setForm(label, false);
  QString shown;
  // Installed before save() because the box opens while the test waits. A modal of another kind is
  // closed and noted as "not a box", so the comparison fails with a telling text where the test
  // would otherwise hang.
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    shown = box ? box->text() : QStringLiteral("not a box");
    if (box && box->textFormat() != Qt::PlainText) shown += " (not plain)";
    if (box)
      box->button(QMessageBox::Ok)->click();
    else
      modal->close();
  });
  // The save starts successfully although the name is taken; the refusal arrives afterwards as a
  // message box.
  ASSERT_TRUE(w.save());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !shown.isEmpty(); }, 20000));
  EXPECT_EQ(shown,
            "Unable to create a label named \"ws1\", because \"ws1\" is already in use as a name for a workspace.");
}

}  // namespace
