#include "net/netportparser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/netendpoint.h"
#include "net/qxtag.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

struct ParseCase {
  const char* in;
  int type;
  const char* transport;
  const char* host;
  const char* port;
  const char* address;
};

TEST(NetPortParser, ParsesPortStrings) {
  const ParseCase cases[] = {
      {"1666", 0, "", "", "1666", "1666"},
      {"host:1666", 0, "", "host", "1666", "host:1666"},
      {"10.1.2.3:1666", 3, "tcp4", "10.1.2.3", "1666", "10.1.2.3:1666"},
      {"1.2.3:1666", 0, "", "1.2.3", "1666", "1.2.3:1666"},
      {"1.2.3.x:1666", 0, "", "1.2.3.x", "1666", "1.2.3.x:1666"},
      {"fe80::1%en0:1666", 4, "tcp6", "fe80::1%en0", "1666", "fe80::1%en0:1666"},
      {"::1:1666", 4, "tcp6", "::1", "1666", "::1:1666"},
      {"fe80::1%e-0:1666", 0, "", "fe80::1%e-0", "1666", "fe80::1%e-0:1666"},
      {"tcp46:host:1666", 5, "tcp46", "host", "1666", "host:1666"},
      {"tcp:host:1666", 2, "tcp", "host", "1666", "host:1666"},
      {"ssl64:h:1", 11, "ssl64", "h", "1", "h:1"},
      {"TCP:1666", 0, "", "TCP", "1666", "TCP:1666"},
      {"tcp2:1666", 0, "", "tcp2", "1666", "tcp2:1666"},
      {"rsh:qxd -r /x -i", 1, "rsh", "qxd -r /x -i", "", "qxd -r /x -i"},
      {"rsh:a:b", 1, "rsh", "a:b", "", "a:b"},
      {"rsh", 1, "rsh", "rsh", "", "rsh"},
      {"tcp:", 2, "tcp", "", "", ""},
      {"", 0, "", "", "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.in);
    NetPortParser p(c.in);
    EXPECT_EQ(p.Type(), c.type);
    EXPECT_STREQ(p.Transport().Text(), c.transport);
    EXPECT_STREQ(p.Host().Text(), c.host);
    EXPECT_STREQ(p.Port().Text(), c.port);
    EXPECT_STREQ(p.Address().Text(), c.address);
    EXPECT_STREQ(p.GetPortString().Text(), c.in);
  }
}

TEST(NetPortParser, ReparseForgetsEarlierParts) {
  NetPortParser p("tcp6:host:1666");
  p.Parse(StrRef("rsh:cmd"));
  EXPECT_EQ(p.Type(), 1);
  EXPECT_STREQ(p.Port().Text(), "");
  p.Parse(StrRef(p.GetPortString()));  // text referring into itself
  EXPECT_STREQ(p.Host().Text(), "cmd");
}

TEST(NetPortParser, Predicates) {
  // Columns: MustSSL MustIPv4 MustIPv6 MayIPv4 MayIPv6 PreferIPv4 PreferIPv6
  struct Row {
    const char* in;
    const char* bits;
  } rows[] = {
      {"1666", "0101010"},     {"tcp:1", "0101010"},  {"tcp4:1", "0101010"},
      {"tcp6:1", "0010101"},   {"tcp46:1", "0001110"}, {"tcp64:1", "0001101"},
      {"ssl:1", "1101010"},    {"ssl6:1", "1010101"}, {"ssl46:1", "1001110"},
      {"ssl64:1", "1001101"},  {"rsh:x", "0000000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    NetPortParser p(r.in);
    bool got[7] = {p.MustSSL(),  p.MustIPv4(),   p.MustIPv6(),  p.MayIPv4(),
                   p.MayIPv6(),  p.PreferIPv4(), p.PreferIPv6()};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], r.bits[i] == '1') << i;
    EXPECT_EQ(p.WantIPv6(), p.MayIPv6());
    EXPECT_EQ(p.MustRSH(), std::strcmp(r.in, "rsh:x") == 0);
    EXPECT_FALSE(p.MustRfc3484());
  }
}

TEST(NetPortParser, StringAndPortNumber) {
  EXPECT_STREQ(NetPortParser("tcp:host:1666").String(3).Text(), "host:1666");
  EXPECT_STREQ(NetPortParser("ssl:host:1666").String(3).Text(), "ssl:host:1666");
  EXPECT_STREQ(NetPortParser("ssl:host:1666").String(1).Text(), "ssl:host");
  EXPECT_STREQ(NetPortParser("tcp6:h:1").String(2).Text(), "h:1");
  EXPECT_EQ(NetPortParser("h:1666x").PortNum(), 1666);
  EXPECT_EQ(NetPortParser("h:x").PortNum(), 0);
  EXPECT_GT(NetPortParser("h:99999999999999999999").PortNum(), 65535);
}

TEST(NetPortParser, FindPrefixAndEquality) {
  EXPECT_EQ(NetPortParser::FindPrefix("tcp64", 5)->type, 6);
  EXPECT_EQ(NetPortParser::FindPrefix("tcp64x", 6)->type, 0);
  EXPECT_EQ(NetPortParser::FindPrefix("ss", 2)->type, 0);
  EXPECT_EQ(NetPortParser::FindPrefix("SSL", 3)->type, 0);

  NetPortParser a("tcp:h:1"), b(a), c;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  c = a;
  EXPECT_TRUE(c == a);
  c.Parse(StrRef("tcp:h:2"));
  EXPECT_TRUE(c != a);
  EXPECT_TRUE(NetPortParser() == NetPortParser(""));
}

TEST(QXTag, WordsAndExceptions) {
  EXPECT_STREQ(QXTag::v_func, "func");
  EXPECT_STREQ(QXTag::c_OpenFile, "client-OpenFile");
  EXPECT_STREQ(QXTag::v_author, "Author");
  EXPECT_STREQ(QXTag::v_descKey, "oldChange");
  EXPECT_STREQ(QXTag::v_permmax, "permMax");
  EXPECT_STREQ(QXTag::v_tagJnl, "tagjnl");
  EXPECT_STREQ(QXTag::v_propigate, "propigate");
  EXPECT_STREQ(QXTag::p_release2, "release2");
  EXPECT_STREQ(QXTag::u_info, "info");
  EXPECT_STREQ(QXTag::l_client, "72");
  EXPECT_STREQ(QXTag::l_server2, "33");
}

TEST(NetEndPoint, CreateByPrefix) {
  Error e;
  NetEndPoint* tcp = NetEndPoint::Create("tcp6:localhost:1666", &e);
  ASSERT_NE(tcp, nullptr);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(tcp->GetPortParser().Type(), 4);
  EXPECT_STREQ(tcp->GetHost()->Text(), "localhost");
  EXPECT_EQ(tcp->IsSingle(), 0);
  delete tcp;

  // Without an SSL maker installed the port must fail, not fall back to
  // clear text.
  NetEndPoint* ssl = NetEndPoint::Create("ssl:127.0.0.1:1", &e);
  ASSERT_NE(ssl, nullptr);
  EXPECT_EQ(ssl->Connect(&e), nullptr);
  EXPECT_TRUE(e.CheckId(MsgRpc::SslNoSsl));
  e.Clear();
  ssl->Listen(&e);
  EXPECT_TRUE(e.CheckId(MsgRpc::SslNoSsl));
  delete ssl;

  static int made = 0;
  NetEndPoint::SetFactory(NetEndPoint::KIND_RSH, [](Error* err) -> NetEndPoint* {
    ++made;
    return NetEndPoint::Create("1", err);
  });
  e.Clear();
  NetEndPoint* rsh = NetEndPoint::Create("rsh:cmd", &e);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(rsh->GetPortParser().Type(), 1);
  delete rsh;
  NetEndPoint::SetFactory(NetEndPoint::KIND_RSH, nullptr);

  // Without a stdio maker an rsh: port fails with words that say so.
  e.Clear();
  rsh = NetEndPoint::Create("rsh:cmd", &e);
  ASSERT_NE(rsh, nullptr);
  EXPECT_EQ(rsh->Connect(&e), nullptr);
  EXPECT_TRUE(e.CheckId(MsgRpc::Stdio));
  StrBuf told;
  e.Fmt(&told);
  EXPECT_NE(std::string(told.Text()).find("'rsh:' port"), std::string::npos) << told.Text();
  delete rsh;
}

}  // namespace
