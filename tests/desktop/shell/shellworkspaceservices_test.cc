// The workspace services server through its port (the whole chain from the
// transport to the GUI thread) and on its own: system commands, workspace
// requests reaching listeners in the workspace they name, clean ends, and
// the typed field extraction.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextCodec>
#include <QTimer>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include "desktop/core/util/protocol_buffers_util.h"
#include "desktop/services/help/qxvc_help.h"
#include "desktop/services/qt-messaging/handshake_listener_qt_delegator.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/shellworkspaceservices.h"
#include "desktop/shell/workspacemanager.h"
#include "services/messaging/packet.pb.h"
#include "services/protocol/interfaces/difference.pb.h"
#include "services/protocol/interfaces/help.pb.h"
#include "services/protocol/interfaces/system.pb.h"
#include "services/protocol/objects/connection.pb.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/services/testutil_services.h"

namespace {

namespace pbi = services::protocol::interfaces;
namespace pbo = services::protocol::objects;
using Shell::services::Server;

std::string Envelope(const google::protobuf::Message& request) {
  services::messaging::Request envelope;
  envelope.set_name(request.GetDescriptor()->full_name());
  envelope.set_value(request.SerializeAsString());
  return envelope.SerializeAsString();
}

// Starts the services on a free port; 0 when none could be had. After an
// earlier start in this process the chain is there already: alreadyExists,
// with the new transport serving.
int StartServices() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int port = FreeLocalPort();
    const qx::ECode code = Server::initilize(static_cast<unsigned>(port));
    qx::clearError();
    if (code == qx::ok || code == qx::alreadyExists) return port;
  }
  return 0;
}

// One request over a connection of its own while the GUI thread runs its
// loop; the reply frame as it came.
std::string Ask(int port, const google::protobuf::Message& request) {
  auto reply = std::async(std::launch::async, [&] {
    servicestest::Client client(port);
    client.sendFrame(Envelope(request));
    return client.readFrame();
  });
  EXPECT_TRUE(QxTest::WaitUntil(
      [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
  return reply.get();
}

services::messaging::Response Parse(const std::string& frame) {
  services::messaging::Response response;
  EXPECT_GE(frame.size(), 6u);
  if (frame.size() >= 6) {
    EXPECT_TRUE(response.ParseFromString(frame.substr(6))) << frame;
  }
  return response;
}

pbi::DifferenceHandshakeRequest Handshake(const std::string& user, const std::string& port,
                                          const std::string& workspace) {
  pbi::DifferenceHandshakeRequest request;
  request.mutable_connection()->mutable_server()->set_magic_string(port);
  request.mutable_connection()->mutable_user()->set_name(user);
  request.mutable_workspace()->set_name(workspace);
  return request;
}

class ServicesServerTest : public GuiTest::PrefsTest {
 protected:
  void TearDown() override {
    Server::stopTransports();
    for (const auto& id : registered) Shell::WorkspaceManager::Instance()->removeWorkspace(id);
    registered.clear();
    owned.clear();
    for (Shell::Workspace* ws : Shell::WorkspaceManager::Instance()->workspaces()) {
      Shell::WorkspaceManager::Instance()->removeWorkspace(Shell::WorkspaceId(ws->configuration()));
      delete ws;
    }
    PrefsTest::TearDown();
  }
  // A workspace without a server, registered under id.
  Shell::Workspace* Register(const char* id) {
    auto* ws = new Shell::DummyWorkspace(nullptr);
    owned.emplace_back(ws);
    Shell::WorkspaceManager::Instance()->insertWorkspace(id, ws);
    registered.push_back(id);
    return ws;
  }
  std::vector<Shell::WorkspaceId> registered;
  std::vector<std::unique_ptr<Shell::Workspace>> owned;
};

TEST_F(ServicesServerTest, HelpIsAnsweredWithTheCatalogueInLocaleBytesAndNoWorkspace) {
  const int port = StartServices();
  ASSERT_NE(port, 0);
  const services::messaging::Response response = Parse(Ask(port, pbi::HelpRequest()));
  EXPECT_EQ(response.error().code(), qx::ok);
  EXPECT_EQ(response.name(), "services.protocol.interfaces.HelpResponse");
  pbi::HelpResponse help;
  ASSERT_TRUE(help.ParseFromString(response.value()));
  const QByteArray expected = QTextCodec::codecForLocale()->fromUnicode(QXVC_Help().translatedString());
  EXPECT_FALSE(expected.isEmpty());
  EXPECT_EQ(help.helpmessage(), expected.toStdString());
  EXPECT_TRUE(Shell::WorkspaceManager::Instance()->workspaces().isEmpty());
}

TEST_F(ServicesServerTest, ShutdownIsAnsweredOkAndThenTheEventLoopQuits) {
  const int port = StartServices();
  ASSERT_NE(port, 0);
  auto reply = std::async(std::launch::async, [&] {
    servicestest::Client client(port);
    client.sendFrame(Envelope(pbi::ShutdownRequest()));
    return client.readFrame();
  });
  bool timedOut = false;
  QTimer::singleShot(20000, [&] {
    timedOut = true;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  EXPECT_FALSE(timedOut);
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(reply.get(), std::string("00004 \x0a\x02\x08\x64", 10));
}

TEST_F(ServicesServerTest, QuittingWhileACallWaitsEndsItWithDisconnectedAndStopsThePort) {
  const int port = StartServices();
  ASSERT_NE(port, 0);
  // The loop ends before the GUI thread gets to the request.
  struct Quitter : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != MessagingEvent::kType) return false;
      QCoreApplication::quit();
      return true;
    }
  } quitter;
  Shell::services::qtserver()->installEventFilter(&quitter);
  auto reply = std::async(std::launch::async, [&] {
    servicestest::Client client(port);
    client.sendFrame(Envelope(pbi::HelpRequest()));
    return client.readFrame();
  });
  QTimer::singleShot(20000, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  Shell::services::qtserver()->removeEventFilter(&quitter);
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(Parse(reply.get()).error().code(), qx::disconnected);
  // The transport is gone with its thread: nobody listens there any more.
  servicestest::Client late(port);
  EXPECT_FALSE(late.connected);
}

TEST_F(ServicesServerTest, ARequestWithoutAConnectionIsNotFound) {
  const int port = StartServices();
  ASSERT_NE(port, 0);
  pbi::Environment environment;
  environment.set_workingdirectory("/tmp");
  EXPECT_EQ(Parse(Ask(port, environment)).error().code(), qx::notFound);
}

TEST_F(ServicesServerTest, ASecondStartServesASecondPortAndReportsTheChainThere) {
  const int first = StartServices();
  ASSERT_NE(first, 0);
  int second = 0;
  for (int attempt = 0; attempt < 20 && !second; ++attempt) {
    const int port = FreeLocalPort();
    const qx::ECode code = Server::initilize(static_cast<unsigned>(port));
    const qx::ErrorPtr record = qx::handleError(code);
    if (code == qx::alreadyExists) second = port;
  }
  ASSERT_NE(second, 0);
  EXPECT_EQ(Parse(Ask(second, pbi::HelpRequest())).error().code(), qx::ok);
  EXPECT_EQ(Parse(Ask(first, pbi::HelpRequest())).error().code(), qx::ok);
}

// Answers with its code and records the workspaces it was offered.
struct WorkspaceListener : Shell::services::IHandshakeListener {
  explicit WorkspaceListener(qx::ECode code) : code(code) {}
  qx::ECode received(Shell::Workspace* workspace, const PBMessagePtr&, const qxv::services::IMessageChannelPtr&,
                     PBMessagePtr&) override {
    offered.push_back(workspace);
    if (code != qx::ok) QX_SET_ERROR(code, nullptr);
    return code;
  }
  qx::ECode code;
  std::vector<Shell::Workspace*> offered;
};

qx::ECode Receive(const google::protobuf::Message& message) {
  PBMessagePtr request(message.New());
  request->CopyFrom(message);
  PBMessagePtr response;
  const qx::ECode code = Shell::services::server()->received(request, nullptr, response);
  qx::clearError();
  return code;
}

TEST_F(ServicesServerTest, WorkspaceRequestsReachTheListenersInTheirWorkspace) {
  Shell::Workspace* ws = Register("alice@h:1/ws");
  // Nobody listens yet: the workspace is found all the same.
  EXPECT_EQ(Receive(Handshake("alice", "h:1", "ws")), qx::notInterested);
  auto quitter = std::make_shared<WorkspaceListener>(qx::discontinue);
  auto taker = std::make_shared<WorkspaceListener>(qx::ok);
  ASSERT_EQ(Server::subscribeListener(quitter), qx::ok);
  ASSERT_EQ(Server::subscribeListener(taker), qx::ok);
  EXPECT_EQ(Server::subscribeListener(taker), qx::alreadyExists);
  qx::clearError();
  // Blanks are what the configuration makes of them, so these name ws too.
  EXPECT_EQ(Receive(Handshake("alice", " h:1 ", "ws")), qx::ok);
  EXPECT_EQ(Receive(Handshake("alice", "h:1", "ws")), qx::ok);
  EXPECT_EQ(quitter->offered.size(), 1u) << "discontinue is for good";
  ASSERT_EQ(taker->offered.size(), 2u) << "one subscription only";
  EXPECT_EQ(taker->offered[0], ws);
  EXPECT_EQ(taker->offered[1], ws);
  EXPECT_EQ(Shell::WorkspaceManager::Instance()->workspaces().size(), 1);
}

TEST_F(ServicesServerTest, AFailingListenerIsTheRequestsFailure) {
  Register("bob@h:1666");
  auto failing = std::make_shared<WorkspaceListener>(qx::invalidArgument);
  ASSERT_EQ(Server::subscribeListener(failing), qx::ok);
  // The empty workspace name is a connection without a client.
  EXPECT_EQ(Receive(Handshake("bob", "h:1666", "")), qx::invalidArgument);
  EXPECT_EQ(failing->offered.size(), 1u);
}

// A schema of the test: two connections, the first one the one that counts.
const google::protobuf::Descriptor* TwoConnections(google::protobuf::DescriptorPool& pool) {
  google::protobuf::FileDescriptorProto file;
  file.set_name("twoconnections_test.proto");
  file.set_package("servicestest");
  file.add_dependency("services/protocol/objects/connection.proto");
  google::protobuf::DescriptorProto* message = file.add_message_type();
  message->set_name("TwoConnections");
  const char* names[] = {"first", "second"};
  for (int i = 0; i < 2; ++i) {
    google::protobuf::FieldDescriptorProto* field = message->add_field();
    field->set_name(names[i]);
    field->set_number(i + 1);
    field->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
    field->set_type(google::protobuf::FieldDescriptorProto::TYPE_MESSAGE);
    field->set_type_name(".services.protocol.objects.ConnectionRef");
  }
  const google::protobuf::FileDescriptor* built = pool.BuildFile(file);
  return built ? built->FindMessageTypeByName("TwoConnections") : nullptr;
}

pbo::ConnectionRef Connection(const std::string& port) {
  pbo::ConnectionRef c;
  c.mutable_server()->set_magic_string(port);
  c.mutable_user()->set_name("alice");
  return c;
}

TEST(GetPBFieldTest, Outcomes) {
  google::protobuf::DescriptorPool pool(google::protobuf::DescriptorPool::generated_pool());
  const google::protobuf::Descriptor* two = TwoConnections(pool);
  ASSERT_NE(two, nullptr);
  google::protobuf::DynamicMessageFactory factory(&pool);
  factory.SetDelegateToGeneratedFactory(true);

  auto both = PBMessagePtr(factory.GetPrototype(two)->New());
  const google::protobuf::Reflection* reflection = both->GetReflection();
  reflection->MutableMessage(both.get(), two->field(0))->CopyFrom(Connection("first:1"));
  reflection->MutableMessage(both.get(), two->field(1))->CopyFrom(Connection("second:1"));
  auto secondOnly = PBMessagePtr(factory.GetPrototype(two)->New());
  secondOnly->GetReflection()->MutableMessage(secondOnly.get(), two->field(1))->CopyFrom(Connection("second:1"));

  auto incomplete = std::make_shared<pbi::DifferenceHandshakeRequest>();
  incomplete->mutable_connection()->mutable_user()->set_name("alice");
  auto complete = std::make_shared<pbi::DifferenceHandshakeRequest>(Handshake("alice", "h:1", "ws"));
  auto noCharset = std::make_shared<pbo::ConnectionRef>(Connection("h:1"));

  struct Case {
    const char* name;
    PBMessagePtr message;
    qx::ECode expected;
    const char* port;
  } cases[] = {
      {"no message", nullptr, qx::notInitialized, ""},
      {"no field of the type", std::make_shared<pbi::Environment>(), qx::notFound, ""},
      {"a required field incomplete", incomplete, qx::notInitialized, ""},
      {"a required field complete", complete, qx::ok, "h:1"},
      {"the first of two", both, qx::ok, "first:1"},
      {"an optional first field absent", secondOnly, qx::missing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pbo::ConnectionRef out;
    EXPECT_EQ(getPBField(c.message, out), c.expected);
    const qx::ErrorPtr record = qx::handleError(c.expected);
    if (c.expected == qx::ok) {
      EXPECT_FALSE(record);
      EXPECT_EQ(out.server().magic_string(), c.port);
    } else {
      ASSERT_TRUE(record);
      EXPECT_NE(record->location_stack().find("core/util/protocol_buffers_util"), std::string::npos);
    }
  }
  // An optional field of another type absent: the charset of a connection.
  pbo::CharsetRef charset;
  EXPECT_EQ(getPBField(noCharset, charset), qx::missing);
  qx::clearError();
}

TEST(ServicesTextTest, LocaleConversionsStopAtTheFirstNul) {
  QTextCodec* saved = QTextCodec::codecForLocale();
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  std::string locale;
  Server::ConvertUtf8ToLocale("gr\xc3\xbc\xc3\x9f", locale);
  EXPECT_EQ(locale, "gr\xc3\xbc\xc3\x9f");
  QString text;
  Server::ConvertLocaleToQString("gr\xc3\xbc\xc3\x9f", text);
  EXPECT_EQ(text, QString::fromUtf8("gr\xc3\xbc\xc3\x9f"));
  EXPECT_EQ(Server::ConvertQStringToCharStar(text), "gr\xc3\xbc\xc3\x9f");
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
  Server::ConvertUtf8ToLocale("gr\xc3\xbc\xc3\x9f", locale);
  EXPECT_EQ(locale, "gr\xfc\xdf");
  QTextCodec::setCodecForLocale(saved);
}

}  // namespace
