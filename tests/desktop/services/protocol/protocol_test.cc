/*
 * Pins down the protobuf definitions that peers depend on: full type names, which fields are
 * required, and what an empty or extended message looks like on the wire. The tests use the
 * generated classes alone, with no server or channel. Completeness is checked through
 * IsInitialized, and ParseFromString applies the same rule to incoming bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/protocol/interfaces/difference.pb.h"
#include "services/protocol/interfaces/help.pb.h"
#include "services/protocol/interfaces/system.pb.h"
#include "services/protocol/objects/connection.pb.h"
#include "services/protocol/objects/file.pb.h"
#include "services/protocol/objects/workspace.pb.h"

namespace {

namespace objects = services::protocol::objects;
namespace interfaces = services::protocol::interfaces;
using google::protobuf::Descriptor;

// Requests carry these names as text to say which type their payload has, so renaming a package or
// message breaks communication with peers built from the old definitions.
TEST(ProtocolTest, TheTypesHaveTheirFullNames) {
  struct Row {
    const Descriptor* type;
    const char* name;
  };
  const Row rows[] = {
      {interfaces::DifferenceHandshakeRequest::descriptor(),
       "services.protocol.interfaces.DifferenceHandshakeRequest"},
      {interfaces::HelpRequest::descriptor(), "services.protocol.interfaces.HelpRequest"},
      {interfaces::HelpResponse::descriptor(), "services.protocol.interfaces.HelpResponse"},
      {interfaces::ShutdownRequest::descriptor(), "services.protocol.interfaces.ShutdownRequest"},
      {interfaces::NeedTimeResponse::descriptor(), "services.protocol.interfaces.NeedTimeResponse"},
      {interfaces::Environment::descriptor(), "services.protocol.interfaces.Environment"},
      {objects::ServerRef::descriptor(), "services.protocol.objects.ServerRef"},
      {objects::UserRef::descriptor(), "services.protocol.objects.UserRef"},
      {objects::CharsetRef::descriptor(), "services.protocol.objects.CharsetRef"},
      {objects::ConnectionRef::descriptor(), "services.protocol.objects.ConnectionRef"},
      {objects::WorkspaceRef::descriptor(), "services.protocol.objects.WorkspaceRef"},
      {objects::FilePattern::descriptor(), "services.protocol.objects.FilePattern"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.type->full_name(), row.name);
  // connection.proto imports its parts in this order.
  const auto* file = objects::ConnectionRef::descriptor()->file();
  // Fatal, because the index calls below are valid only for 0 to 2.
  ASSERT_EQ(file->dependency_count(), 3);
  EXPECT_EQ(file->dependency(0)->name(), "services/protocol/objects/server.proto");
  EXPECT_EQ(file->dependency(1)->name(), "services/protocol/objects/user.proto");
  EXPECT_EQ(file->dependency(2)->name(), "services/protocol/objects/charset.proto");
}

TEST(ProtocolTest, AConnectionNeedsItsServerAndUserButNotItsCharset) {
  objects::ConnectionRef connection;
  // Setting a required string to "" is enough: presence is tracked apart from the value, and no
  // default is filled in for a field that was never set.
  connection.mutable_server()->set_magic_string("");
  connection.mutable_user()->set_name("");
  // Empty strings are present.
  EXPECT_TRUE(connection.IsInitialized());
  objects::ConnectionRef parsed;
  EXPECT_TRUE(parsed.ParseFromString(connection.SerializeAsString()));
  EXPECT_FALSE(parsed.has_charset());

  // Calling the mutable accessor is what makes the optional charset present. From then on its own
  // required name counts towards the connection, so an untouched charset is fine but an empty one
  // is not.
  connection.mutable_charset();
  EXPECT_FALSE(connection.IsInitialized()) << "a charset without its name";
  connection.mutable_charset()->set_name("utf8");
  EXPECT_TRUE(connection.IsInitialized());
  connection.clear_user();
  EXPECT_FALSE(connection.IsInitialized());

  objects::WorkspaceRef workspace;
  objects::FilePattern pattern;
  EXPECT_FALSE(workspace.IsInitialized());
  EXPECT_FALSE(pattern.IsInitialized());
  workspace.set_name("");
  pattern.set_pattern("");
  EXPECT_TRUE(workspace.IsInitialized());
  EXPECT_TRUE(pattern.IsInitialized());
}

TEST(ProtocolTest, FieldlessRequestsAreEmptyOnTheWireAndKeepFieldsTheyDoNotKnow) {
  EXPECT_EQ(interfaces::HelpRequest().SerializeAsString(), "");
  EXPECT_EQ(interfaces::ShutdownRequest().SerializeAsString(), "");
  EXPECT_TRUE(interfaces::HelpRequest().ParseFromString(""));
  EXPECT_TRUE(interfaces::ShutdownRequest().ParseFromString(""));

  // Field 7, a string "x", from a newer peer.
  const std::string newer("\x3a\x01x", 3);
  interfaces::HelpRequest help;
  ASSERT_TRUE(help.ParseFromString(newer));
  // HelpRequest declares no fields, so all three bytes are unknown to it. They must come back
  // unchanged, which lets an older program pass on a newer peer's message without loss.
  EXPECT_EQ(help.SerializeAsString(), newer);
}

TEST(ProtocolTest, ADifferenceRequestCarriesItsOptionalParts) {
  interfaces::DifferenceHandshakeRequest request;
  request.mutable_connection()->mutable_server()->set_magic_string("ssl:central:1666");
  request.mutable_connection()->mutable_user()->set_name("\xc3\xa4nne");
  request.mutable_workspace()->set_name("ws");
  // Complete before any environment or file is added, which shows that those two are optional.
  EXPECT_TRUE(request.IsInitialized());
  request.mutable_environment()->set_workingdirectory("/home/anne");
  request.add_files()->set_pattern("//depot/...");
  // An empty pattern is still a set one, so this entry is complete and survives the round trip as
  // the second of two files.
  request.add_files()->set_pattern("");
  interfaces::DifferenceHandshakeRequest parsed;
  ASSERT_TRUE(parsed.ParseFromString(request.SerializeAsString()));
  // The two escaped bytes are one UTF-8 letter; they must arrive byte for byte.
  EXPECT_EQ(parsed.connection().user().name(), "\xc3\xa4nne");
  EXPECT_EQ(parsed.files_size(), 2);
  EXPECT_EQ(parsed.environment().workingdirectory(), "/home/anne");
  // A file pattern without its pattern makes the whole request incomplete.
  request.add_files();
  EXPECT_FALSE(request.IsInitialized());
}

}  // namespace
