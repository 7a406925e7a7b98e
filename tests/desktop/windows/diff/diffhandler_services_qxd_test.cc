// Companion requests against the built qxd: file arguments turned into
// objects of ws1's store, and difference handshakes that find or open an
// invisible workspace, in which the diff handler opens the chooser.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <future>
#include <unistd.h>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspaceservices.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspacemanager.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/uidiffdialog.h"
#include "desktop/windows/diff/uidiffpathspec.h"
#include "services/protocol/interfaces/difference.pb.h"
#include "services/protocol/objects/connection.pb.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

namespace pbi = services::protocol::interfaces;
using Shell::services::Server;

// Tests talk to the companion's server in two ways. Those about arguments open ws themselves with
// Open and call Convert on it. Those about requests build a message with Handshake or
// ConnectionOnly and hand it to the server, which opens and registers workspaces that TearDown has
// to take away again.
class ServicesOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so without this check
    // the client would be made on a server that may not have started.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    root = QString::fromStdString(Path("ws1"));
  }
  // Workspaces opened by a request outlive the test body, so they are ended here. Each one leaves
  // the manager before it is deleted, while its configuration can still be read for the id;
  // otherwise the manager would be left with a dangling pointer. The base, which set up the
  // server, comes down last.
  void TearDown() override {
    Shell::WorkspaceManager* manager = Shell::WorkspaceManager::Instance();
    for (Shell::Workspace* opened : manager->workspaces()) {
      manager->removeWorkspace(Shell::WorkspaceId(opened->configuration()));
      if (opened->context()) opened->context()->shutdown(20000);
      delete opened;
    }
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // Returns void because gtest's fatal assertions demand it. Convert uses ws, so a test calls this
  // first.
  void Open(const Op::Configuration& configuration) {
    ws.reset(new Shell::Workspace(Shell::WorkspaceScopeName(configuration), nullptr));
    ASSERT_EQ(ws->init(configuration, false), Op::CCS_Ok);
  }
  struct Converted {
    qx::ECode code;
    std::string message;
  };
  // Appends to objects; the message of a failure.
  Converted Convert(const std::string& argument, Obj::ObjectVector& objects, const char* cwd = nullptr) {
    // A null cwd stands for the root of ws1, while an empty string is passed on as an empty
    // directory. The refusal cases below depend on that difference.
    const std::string dir = cwd ? cwd : root.toStdString();
    Converted c;
    c.code = Server::ConvertPathsToObjects(ws.get(), dir.c_str(), argument, objects);
    // Taking the record here keeps one conversion's error from showing up in the next. The message
    // stays empty when there is no record for the code.
    const qx::ErrorPtr record = qx::handleError(c.code);
    if (record) c.message = record->message_stack();
    return c;
  }
  // Port, user and workspace name are what the tests look the workspace up by, so they must agree
  // with Config(workspace). An empty name gives a request without a client.
  pbi::DifferenceHandshakeRequest Handshake(const std::string& workspace) const {
    pbi::DifferenceHandshakeRequest request;
    request.mutable_connection()->mutable_server()->set_magic_string(port);
    request.mutable_connection()->mutable_user()->set_name("alice");
    request.mutable_workspace()->set_name(workspace);
    return request;
  }
  qx::ECode Receive(const google::protobuf::Message& message, std::string* error = nullptr) {
    // New() makes an empty message of the same concrete type, and the shared pointer owns the
    // copy. The caller's message stays untouched, so a test can change it and send it again.
    PBMessagePtr request(message.New());
    request->CopyFrom(message);
    PBMessagePtr response;
    const qx::ECode code = Shell::services::server()->received(request, nullptr, response);
    const qx::ErrorPtr record = qx::handleError(code);
    // The caller's string is written only when a record exists; otherwise it keeps its old
    // content.
    if (error && record) *error = record->message_stack();
    return code;
  }
  int Registered() const { return Shell::WorkspaceManager::Instance()->workspaces().size(); }

  QString root;
};

TEST_F(ServicesOnQxdTest, DepotArgumentsGiveFilesAndSingleRevisions) {
  Open(Config("ws1"));
  Obj::ObjectVector objects;
  EXPECT_EQ(Convert("//depot/a.c", objects).code, qx::ok);
  EXPECT_EQ(Convert("//depot/a.c#3", objects).code, qx::ok);
  ASSERT_EQ(objects.size(), 2);
  // The raw pointers are compared, so the conversion must give the very object the store holds,
  // not an equal copy.
  EXPECT_EQ(objects[0].get(), ws->stash()->findFile("//depot/a.c").get());
  EXPECT_EQ(objects[1].get(), ws->stash()->findFileRevision("//depot/a.c#3").get());
  // Two null pointers would also pass the comparison above; this rules that out.
  EXPECT_TRUE(objects[1]);

  // Revisions 3 and 4 in one argument form a range, which no single revision object can stand for.
  // The vector already holds two entries, so a partly converted argument would show in its size.
  const Converted two = Convert("//depot/a.c#3,#4", objects);
  EXPECT_EQ(two.code, qx::invalidArgument);
  EXPECT_EQ(two.message, "Only know how to understand single revisions.");
  EXPECT_EQ(objects.size(), 2) << "a failure appends nothing";
}

TEST_F(ServicesOnQxdTest, LocalArgumentsResolveAgainstTheCompanionsDirectory) {
  WriteFile("ws1/sub/a.c", "text\n");
  // The link gives the same file a second spelling, link/a.c beside sub/a.c.
  ASSERT_EQ(symlink(Path("ws1/sub").c_str(), Path("ws1/link").c_str()), 0);
  Open(Config("ws1"));
  // canonicalFilePath is empty for a file that does not exist, so a.c has to be written first. It
  // also resolves links in the path of the test's own root.
  const QString canonical = QFileInfo(root + "/sub/a.c").canonicalFilePath();
  Obj::ObjectVector objects;
  EXPECT_EQ(Convert("sub/a.c", objects).code, qx::ok);
  EXPECT_EQ(Convert("link/a.c", objects).code, qx::ok) << "the link is resolved";
  // A missing absolute path is the caller's business.
  EXPECT_EQ(Convert((root + "/gone.c").toStdString(), objects).code, qx::ok);
  // A revision needs a depot path, so the local name is mapped through the client: sub/a.c#1 under
  // the root of ws1 becomes //depot/sub/a.c#1.
  EXPECT_EQ(Convert("sub/a.c#1", objects).code, qx::ok);
  ASSERT_EQ(objects.size(), 4);
  EXPECT_EQ(objects[0].get(), ws->stash()->findFile(canonical).get());
  // Duplicates are kept: sub/a.c and link/a.c give two entries that point to one object, and both
  // count towards the four.
  EXPECT_EQ(objects[1].get(), objects[0].get());
  EXPECT_EQ(objects[2].get(), ws->stash()->findFile(root + "/gone.c").get());
  EXPECT_EQ(objects[3].get(), ws->stash()->findFileRevision("//depot/sub/a.c#1").get()) << "its depot path";

  // The second and third cases name a file that exists and differ only in the directory, which is
  // empty or itself relative. The last is absolute, but lies outside the client and so has no
  // depot path to carry its #2.
  struct Case {
    const char* argument;
    const char* cwd;
    const char* message;
  } refused[] = {
      {"missing.c", nullptr, "Relative path does not exist"},
      {"sub/a.c", "", "Relative path does not exist"},
      {"sub/a.c", "ws1", "Relative path does not exist"},
      {"/elsewhere/a.c#2", nullptr, "Cannot pass a local path with revisions without also passing a valid workspace"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.argument) + " in " + (c.cwd ? c.cwd : "/ws1"));
    const Converted got = Convert(c.argument, objects, c.cwd);
    EXPECT_EQ(got.code, qx::invalidArgument);
    EXPECT_EQ(got.message, c.message);
  }
  EXPECT_EQ(objects.size(), 4);
}

TEST_F(ServicesOnQxdTest, ALocalArgumentNeedsAWorkspaceWithAClient) {
  WriteFile("ws1/a.c", "text\n");
  Open(Config(""));
  // Checks the premise: with a client set, the refusals below would have another cause.
  ASSERT_TRUE(ws->stash()->configuration().clientUnset());
  Obj::ObjectVector objects;
  // The three arguments are an existing absolute path, an existing relative one and a missing
  // relative one. The missing one gets the same message as the others and not "Relative path does
  // not exist", so the client is checked before the disk.
  for (const std::string& argument : {(root + "/a.c").toStdString(), std::string("a.c"), std::string("nothere.c")}) {
    SCOPED_TRACE(argument);
    const Converted got = Convert(argument, objects);
    EXPECT_EQ(got.code, qx::invalidArgument);
    EXPECT_EQ(got.message, "Cannot pass a local path without also passing a valid workspace.");
  }
  EXPECT_TRUE(objects.isEmpty());
}

TEST_F(ServicesOnQxdTest, AHandshakeOpensOneInvisibleWorkspaceAndTheChooserInIt) {
  // The handler has to be there before the request arrives, since it is what opens the chooser.
  ASSERT_EQ(DiffHandler::Initialize(), qx::ok);
  qx::clearError();
  EXPECT_EQ(Receive(Handshake("ws1")), qx::ok);
  ASSERT_EQ(Registered(), 1);
  // The id is computed from Config("ws1") and not taken from the request, so finding the workspace
  // shows that the handshake's fields were turned into the same configuration.
  Shell::Workspace* opened = Shell::WorkspaceManager::Instance()->findWorkspace(Shell::WorkspaceId(Config("ws1")));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->configuration().client(), "ws1");
  // A QPointer turns null if the dialog is deleted elsewhere, which makes the delete at the end
  // harmless in that case.
  QPointer<UIDiffDialog> dialog = opened->windowManager()->getWindow<UIDiffDialog>(DiffContext::SETTINGS_DIFFWINDOW);
  ASSERT_TRUE(dialog) << "the handler ran diffdialog there";
  EXPECT_FALSE(dialog->isModal());

  pbi::DifferenceHandshakeRequest again = Handshake("ws1");
  EXPECT_EQ(Receive(again), qx::ok);
  // The charset is not part of what identifies a workspace, so a request that differs in it alone
  // must find the open one instead of adding a second.
  again.mutable_connection()->mutable_charset()->set_name("utf8");
  EXPECT_EQ(Receive(again), qx::ok);
  EXPECT_EQ(Registered(), 1);
  EXPECT_EQ(Shell::WorkspaceManager::Instance()->findWorkspace(Shell::WorkspaceId(Config("ws1"))), opened);
  EXPECT_TRUE(opened->configuration().charset().isEmpty()) << "the first request's charset stays";
  // The chooser goes while the handler and its workspace still exist; TearDown deletes the
  // workspace later.
  delete dialog.data();
  DiffHandler::Uninitialize();
}

// A request of the test that names only a connection.
PBMessagePtr ConnectionOnly(google::protobuf::DescriptorPool& pool, google::protobuf::DynamicMessageFactory& factory,
                            const std::string& port) {
  google::protobuf::FileDescriptorProto file;
  file.set_name("connectiononly_test.proto");
  file.set_package("servicestest");
  // The import resolves because the caller's pool is layered over the generated pool, where the
  // compiled connection.proto is registered.
  file.add_dependency("services/protocol/objects/connection.proto");
  google::protobuf::DescriptorProto* message = file.add_message_type();
  message->set_name("ConnectionOnly");
  google::protobuf::FieldDescriptorProto* field = message->add_field();
  field->set_name("connection");
  field->set_number(1);
  field->set_label(google::protobuf::FieldDescriptorProto::LABEL_REQUIRED);
  field->set_type(google::protobuf::FieldDescriptorProto::TYPE_MESSAGE);
  field->set_type_name(".services.protocol.objects.ConnectionRef");
  // The first call finds nothing and builds the file; the second finds the type in the same pool
  // and reuses it.
  const google::protobuf::Descriptor* type = pool.FindMessageTypeByName("servicestest.ConnectionOnly");
  if (!type) {
    const google::protobuf::FileDescriptor* built = pool.BuildFile(file);
    type = built ? built->FindMessageTypeByName("ConnectionOnly") : nullptr;
  }
  if (!type) return nullptr;
  // The prototype belongs to the factory, so the factory and its pool must outlive the request.
  PBMessagePtr request(factory.GetPrototype(type)->New());
  services::protocol::objects::ConnectionRef connection;
  connection.mutable_server()->set_magic_string(port);
  connection.mutable_user()->set_name("alice");
  // Field 0 is the connection, the only field of the type. CopyFrom needs both sides to have the
  // same descriptor, which holds because the type name resolves to the compiled ConnectionRef.
  request->GetReflection()->MutableMessage(request.get(), type->field(0))->CopyFrom(connection);
  return request;
}

TEST_F(ServicesOnQxdTest, RequestsWithoutAClientShareOneWorkspace) {
  ASSERT_EQ(DiffHandler::Initialize(), qx::ok);
  qx::clearError();
  // Declared before the factory, so that it is destroyed after it; the factory's types refer to
  // descriptors held here.
  google::protobuf::DescriptorPool pool(google::protobuf::DescriptorPool::generated_pool());
  google::protobuf::DynamicMessageFactory factory(&pool);
  // Makes the nested connection an instance of the compiled class instead of a dynamic message, so
  // code that casts to ConnectionRef still works.
  factory.SetDelegateToGeneratedFactory(true);
  for (int i = 0; i < 2; ++i) {
    PBMessagePtr request = ConnectionOnly(pool, factory, port);
    ASSERT_TRUE(request);
    PBMessagePtr response;
    // Nobody takes this type, but its workspace is open all the same.
    EXPECT_EQ(Shell::services::server()->received(request, nullptr, response), qx::notInterested);
    qx::clearError();
  }
  EXPECT_EQ(Registered(), 1);
  // An empty workspace name must count the same as no workspace field at all, so these two
  // handshakes join the workspace the earlier requests opened and the count stays at one.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Receive(Handshake("")), qx::ok);
  ASSERT_EQ(Registered(), 1);
  Shell::Workspace* opened = Shell::WorkspaceManager::Instance()->workspaces().first();
  // Without a client the id is just user and port, with no part for a client.
  EXPECT_EQ(Shell::WorkspaceId(opened->configuration()).id(), QByteArray("alice@") + port.c_str());
  for (QWidget* w : opened->windowManager()->getVisibleWindows()) delete w;
  DiffHandler::Uninitialize();
}

TEST_F(ServicesOnQxdTest, AnUnknownWorkspaceIsNotInitializedAndRegistersNothing) {
  QStringList boxes;
  // A modal box raised while the request is handled would hold the call until someone closes it.
  // The watch must therefore exist before Receive, and it closes whatever widget it is given.
  GuiTest::ModalWatch watch([&](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) boxes << box->text();
    w->close();
  });
  std::string message;
  EXPECT_EQ(Receive(Handshake("nows"), &message), qx::notInitialized);
  // The text is searched for and not compared as a whole, since the stack may hold further
  // messages.
  EXPECT_NE(message.find("workspace doesn't exist"), std::string::npos) << message;
  EXPECT_EQ(Registered(), 0);
}

TEST_F(ServicesOnQxdTest, OnScreenTheHandshakeOpensTheChooserOfTheInvisibleWorkspace) {
  WriteFile("ws1/src/main.c", "int main() { return 0; }\n");
  WriteFile("ws1/src/util.c", "int util() { return 1; }\n");
  Ok({"add", "src/main.c", "src/util.c"});
  Ok({"submit", "-d", "two sources"});
  ASSERT_EQ(DiffHandler::Initialize(), qx::ok);
  qx::clearError();
  pbi::DifferenceHandshakeRequest request = Handshake("ws1");
  const QStringList paths = {"//depot/src/main.c", "//depot/src/util.c"};
  for (const QString& path : paths) request.add_files()->set_pattern(path.toStdString());
  ASSERT_EQ(Receive(request), qx::ok);
  Shell::Workspace* opened = Shell::WorkspaceManager::Instance()->findWorkspace(Shell::WorkspaceId(Config("ws1")));
  ASSERT_NE(opened, nullptr);
  QPointer<QWidget> dialog = opened->windowManager()->getWindow(DiffContext::SETTINGS_DIFFWINDOW);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog->isVisible(); }, 20000));
  EXPECT_FALSE(dialog->size().isEmpty());
  EXPECT_TRUE(opened->windowManager()->getVisibleWindows().contains(dialog.data()));
  EXPECT_EQ(dialog->windowTitle(), "Diff");
  auto* chooser = qobject_cast<UIDiffDialog*>(dialog.data());
  ASSERT_NE(chooser, nullptr);
  // Key events and the grab below need a window that is really on screen; being visible is not
  // enough for that.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
  // The chooser opens without a preselection, whatever files the request
  // names; the user gives it the request's paths.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    UIDiffPathSpec* side = chooser->pathSpec(i);
    EXPECT_TRUE(side->isVisible());
    EXPECT_EQ(side->pathInput(), QString());
    EXPECT_FALSE(chooser->diffButton()->isEnabled()) << "a side is empty";
    // Typing key by key goes through the field's own input handling, as a user's input would. On
    // the first pass both sides are empty and on the second only side 1 is, so the button must
    // stay off until both are filled.
    QTest::keyClicks(side->pathEdit(), paths[i]);
    EXPECT_EQ(side->pathInput(), paths[i]);
  }
  EXPECT_TRUE(chooser->diffButton()->isEnabled());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    UIDiffPathSpec* side = chooser->pathSpec(i);
    EXPECT_EQ(side->selectedRadio(), UIDiffPathSpec::Workspace);
    for (UIDiffPathSpec::Type type : {UIDiffPathSpec::Workspace, UIDiffPathSpec::Latest, UIDiffPathSpec::Have,
                                      UIDiffPathSpec::Other})
      EXPECT_TRUE(side->radio(type)->isEnabled()) << type;
  }

  const QImage shot = dialog->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  // The grab is measured in device pixels and the dialog in logical ones, hence the ratio.
  EXPECT_EQ(shot.size(), dialog->size() * dialog->devicePixelRatioF());
  EXPECT_FALSE(GuiTest::SaveGrab(dialog, "handshake").isEmpty());
  // Each path field shows its path: dark text on the field's light ground,
  // reaching about as far as the path's width.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QLineEdit* edit = chooser->pathSpec(i)->pathEdit();
    const QRect field(edit->mapTo(dialog, QPoint(0, 0)), edit->size());
    // Stays at -1 if no dark pixel is found, which then fails the lower bound below.
    int right = -1;
    // The margin of 3 pixels keeps the field's frame from counting as text.
    for (int y = field.top() + 3; y < field.bottom() - 3; ++y)
      for (int x = field.left() + 3; x < field.right() - 3; ++x)
        if (qGray(shot.pixel(x, y)) < 100) right = qMax(right, x - field.left());
    // Measured in the field's own font. For a path 120 wide, the rightmost dark pixel must lie
    // beyond 90 and before 140.
    const int width = edit->fontMetrics().horizontalAdvance(paths[i]);
    EXPECT_GT(right, width * 3 / 4) << "the field shows less than its path";
    EXPECT_LT(right, width + 20) << "the field shows more than its path";
  }
  delete dialog.data();
  DiffHandler::Uninitialize();
}

}  // namespace
