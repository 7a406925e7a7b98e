/*
 * Checks the wire form of RPC messages from both ends: the bytes a send buffer builds, the header
 * in front of them, and what a receive buffer parses back. Expected bodies are built by Var, an
 * encoder of the tests' own, so a mistake shared by sender and parser still shows. The trace tests
 * share a fixture whose debug hook collects lines in a vector, to see which values are printed,
 * masked or cut short. A body must be parsed before its variables are looked up, and the sending
 * side traces nothing until func is set.
 */
#include "rpc/rpcbuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

std::string Bytes(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

// One variable as it is laid out in a body.
std::string Var(const std::string& name, const std::string& value) {
  std::string out = name;
  out.push_back('\0');
  unsigned n = static_cast<unsigned>(value.size());
  // The length goes low byte first and leaves out the closing NUL: 300 is 0x12C and becomes 2c 01
  // 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  out += value;
  out.push_back('\0');
  return out;
}

// Fills the receive buffer without a sender, so a test picks the exact bytes; Parse must follow
// before the variables are read.
void SetBody(RpcRecvBuffer& r, const std::string& body) {
  r.GetBuffer()->Set(body.data(), static_cast<int>(body.size()));
}

void Record(void* context, const StrPtr& line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line.Text());
}

class RpcTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    QXTunable::SelectVariant(QXTunable::VariantDesktop);
    config.SetHook(Record, &lines);
    config.Install();
    qxtunable.Set("rpc=3");
  }
  void TearDown() override { QXTunable::SelectVariant(QXTunable::VariantDesktop); }

  std::vector<std::string> lines;
  // Declared after lines, so it is destroyed first and the vector its hook writes to outlives it.
  QXDebugConfig config;
};

TEST(RpcFrame, EchoMessageIsFramedExactly) {
  RpcSendBuffer send;
  send.SetVar("func", StrRef("echo"));
  std::string body = Bytes(*send.GetBuffer());
  // 4 + 1 name bytes, 4 length bytes, 4 value bytes and 1 NUL make 14. The size is passed because
  // the literal's first NUL would otherwise end the string.
  EXPECT_EQ(body, std::string("func\0\x04\0\0\0echo\0", 14));

  unsigned char h[RpcFrame::kHeaderSize];
  RpcFrame::BuildHeader(send.Length(), h);
  // The check byte comes first and is the XOR of the four length bytes, here 0e ^ 00 ^ 00 ^ 00 =
  // 0e; the length follows, low byte first.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 5), std::string("\x0e\x0e\0\0\0", 5));
  EXPECT_EQ(RpcFrame::CheckHeader(h), 14);
}

// CheckHeader returns the body length, or -1 when the check byte or the range is wrong. Lengths
// from 11 to 0x1FFFFFFE pass, and both limits are tried with the value just outside. At the upper
// limit fe ^ ff ^ ff ^ 1f = e1, so the check byte matches and the length alone decides.
TEST(RpcFrame, HeaderChecks) {
  struct Case {
    std::string header;
    int want;
  } cases[] = {
      {std::string("\x0a\x0a\0\0\0", 5), -1},  // 10 bytes: below the smallest body
      {std::string("\x0b\x0b\0\0\0", 5), 11},
      {std::string("\0\0\0\0\0", 5), -1},      // check matches, length does not
      {std::string("\x0f\x0e\0\0\0", 5), -1},  // wrong check byte
      // 536,870,910 = 0x1FFFFFFE, and one more.
      {std::string("\xe1\xfe\xff\xff\x1f", 5), 536870910},
      {std::string("\xe0\xff\xff\xff\x1f", 5), -1},
      {std::string("\x00\xff\xff\xff\xff", 5), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RpcFrame::CheckHeader(reinterpret_cast<const unsigned char*>(c.header.data())), c.want)
        << static_cast<int>(static_cast<unsigned char>(c.header[0]));
  }
}

// MakeVar opens a variable whose length is not known yet; closing it fills the length in, 5 here
// for abc plus de. A following MakeVar closes it implicitly, but the last variable needs CloseVar.
TEST(RpcSendBuffer, MakeVarLetsTheCallerAppendTheValue) {
  RpcSendBuffer send;
  send.MakeVar(StrRef("data"));
  send.GetBuffer()->Append("abc");
  send.GetBuffer()->Append("de");
  send.MakeVar(StrRef(""));  // closes "data"
  send.GetBuffer()->Append("x");
  send.CloseVar();
  EXPECT_FALSE(send.IsOpen());
  EXPECT_EQ(Bytes(*send.GetBuffer()), Var("data", "abcde") + Var("", "x"));
}

TEST(RpcSendBuffer, SetVarClosesAnOpenVariableAndTakesAValueFromItsOwnBody) {
  RpcSendBuffer send;
  send.MakeVar(StrRef("open"));
  send.GetBuffer()->Append("ab");
  send.SetVar("next", StrRef("cd"));
  EXPECT_EQ(Bytes(*send.GetBuffer()), Var("open", "ab") + Var("next", "cd"));
  // A name and a value inside the body itself, while the body has to grow
  // to take them again.
  std::string big(5000, 'z');
  send.SetVar("big", StrRef(big.c_str()));
  StrBuf* body = send.GetBuffer();
  for (int i = 0; i < 3; ++i) {
    // The body ends with the last value and its NUL, so stepping back 1 + 5000 bytes finds where
    // that value starts. Both pointers are taken anew in each round because growing may move the
    // body.
    const char* value = body->Text() + body->Length() - 1 - 5000;
    // The first variable takes 4 + 1 + 4 + 2 + 1 = 12 bytes, so the name next starts at offset 12.
    const char* name = body->Text() + Var("open", "ab").size();
    send.SetVar(StrRef(name, 4), StrRef(value, 5000));
  }
  EXPECT_EQ(Bytes(*send.GetBuffer()), Var("open", "ab") + Var("next", "cd") + Var("big", big) +
                                          Var("next", big) + Var("next", big) + Var("next", big));
}

TEST(RpcRecvBuffer, RoundTripsVariablesAndArguments) {
  RpcSendBuffer send;
  std::string binary("a\0b\xff", 4);
  send.SetVar("client", StrRef("72"));
  send.SetVar("", StrRef("first"));
  send.SetVar("", StrRef(""));
  send.SetVar("blob", StrRef(binary.data(), 4));
  send.SetVar("client", StrRef("second"));
  send.SetVar("func", StrRef("user-info"));

  RpcRecvBuffer recv;
  recv.GetBuffer()->Set(send.GetBuffer());
  Error e;
  recv.Parse(&e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(Bytes(*recv.GetVar("client")), "72");  // the first of two
  EXPECT_EQ(Bytes(*recv.GetVar("blob")), binary);
  EXPECT_EQ(recv.GetVar("blob")->Text()[4], '\0');
  EXPECT_EQ(Bytes(*recv.GetVar("func")), "user-info");
  // Counts named variables only, the repeated client twice: client, blob, client, func. The two
  // with an empty name are arguments.
  EXPECT_EQ(recv.GetVars()->Count(), 4);
  ASSERT_EQ(recv.GetArgc(), 2);
  EXPECT_EQ(Bytes(*recv.GetArgi(0)), "first");
  EXPECT_EQ(recv.GetArgi(1)->Length(), 0);
  EXPECT_EQ(recv.GetArgi(2), nullptr);

  // Copying skips "data" and "func" and keeps the order.
  SetBody(recv, Var("data", "d") + Var("a", "1") + Var("func", "f") + Var("b", "2"));
  recv.Parse(&e);
  RpcSendBuffer copy;
  copy.CopyVars(&recv);
  EXPECT_EQ(Bytes(*copy.GetBuffer()), Var("a", "1") + Var("b", "2"));
}

// Parse reports NotQX at the damaged variable and does not add it, while the one before it stays
// readable. That is why each body starts with a good variable.
TEST(RpcRecvBuffer, MalformedBodiesAreRefusedAndEarlierVariablesKept) {
  const std::string good = Var("ok", "yes");
  std::string badTail = Var("v", "abc");
  badTail[badTail.size() - 1] = 'x';  // value not followed by NUL
  std::string highLength = Var("v", "a");
  // Offset 2 skips v and its NUL, and 3 more reaches the top length byte. The length then reads
  // 0x80000001, which is negative as a signed 32-bit int.
  highLength[2 + 3] = '\x80';          // top length byte 0x80
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"value runs past the body", good + Var("v", "abcdef").substr(0, 10)},
      {"value not followed by NUL", good + badTail},
      {"length with the high bit", good + highLength},
      {"name without NUL", good + "name"},
      {"length cut short", good + std::string("n\0\x01\0", 4)},
      {"huge length", good + std::string("n\0\xff\xff\xff\x7f", 6) + "zz"},
  };
  // The first body keeps 10 of the 13 bytes of v, so it announces 6 value bytes and holds 4. The
  // huge length is 0x7fffffff, which would overflow a 32-bit int once added to an offset.
  for (const Case& c : cases) {
    RpcRecvBuffer recv;
    // An exact-size copy so that a read past the body is caught.
    recv.GetBuffer()->Set(c.body.data(), static_cast<int>(c.body.size()));
    Error e;
    recv.Parse(&e);
    EXPECT_TRUE(e.CheckId(MsgRpc::NotQX)) << c.what;
    ASSERT_NE(recv.GetVar("ok"), nullptr) << c.what;
    EXPECT_EQ(Bytes(*recv.GetVar("ok")), "yes");
    EXPECT_EQ(recv.GetVar("v"), nullptr) << c.what;
  }
}

// A second Parse replaces what the first one found, arguments as well as named variables, so one
// buffer can take message after message.
TEST(RpcRecvBuffer, ParseStartsAfresh) {
  RpcRecvBuffer recv;
  Error e;
  SetBody(recv, Var("a", "1") + Var("", "p"));
  recv.Parse(&e);
  SetBody(recv, Var("b", "2"));
  recv.Parse(&e);
  EXPECT_EQ(recv.GetVar("a"), nullptr);
  EXPECT_EQ(recv.GetArgc(), 0);
  EXPECT_NE(recv.GetVar("b"), nullptr);
}

// The limit lies between 109 bytes, printed in full, and 110, replaced by a marker. Secrets are
// recognised by variable name here, and both sides have to hide them.
TEST_F(RpcTrace, LongValuesAndSecretsAreNotPrinted) {
  RpcSendBuffer send;
  send.SetVar("short", StrRef(std::string(109, 'x').c_str()));
  send.SetVar("long", StrRef(std::string(110, 'y').c_str()));
  send.SetVar("password", StrRef("hunter2"));
  send.SetVar("token2", StrRef("t0k"));
  // A message is traced whole once its function, the last variable, is set.
  EXPECT_TRUE(lines.empty());
  send.SetVar("func", StrRef("echo"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "RpcSendBuffer short = " + std::string(109, 'x') + "\n");
  EXPECT_EQ(lines[1], "RpcSendBuffer long = <big>\n");
  EXPECT_EQ(lines[2].find("hunter2"), std::string::npos);
  EXPECT_EQ(lines[3].find("t0k"), std::string::npos);
  EXPECT_EQ(lines[4], "RpcSendBuffer func = echo\n");

  // Emptied so that the indexes below count from the receiving side's first line: five variables,
  // then the parse failure.
  lines.clear();
  RpcRecvBuffer recv;
  recv.GetBuffer()->Set(send.GetBuffer());
  recv.GetBuffer()->Append(std::string("bad\0\x09\0\0\0", 8).c_str(), 8);
  Error e;
  recv.Parse(&e);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], "RpcRecvBuffer long = <big>\n");
  EXPECT_EQ(lines[2].find("hunter2"), std::string::npos);
  // 3 + 1 + 4 + 9 + 1 = 18 bytes announced, 8 present.
  EXPECT_EQ(lines[5], "Rpc Buffer parse failure bad 10!\n");
}

// What the command-line log masks, the trace masks too, on both sides:
// a secret's value may be told by another variable of the message.
TEST_F(RpcTrace, SecretsToldByTheRestOfTheMessageAreMasked) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Vars vars;  // in order; an empty name is an argument
    // Texts in shown must appear for both sides, those in hidden for neither. For user-passwd all
    // arguments are hidden, even the -P switch. In the last case hidden holds the mask itself,
    // which proves that nothing was masked.
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {{{"", "set"}, {"", "security.scramblekey=069a1285"}, {"func", "user-configure"}},
       {" = set\n", " = security.scramblekey=********\n"},
       {"069a1285"}},
      {{{"", "set"}, {"", "any#security.scramblekey=k3y"}, {"func", "user-configure"}},
       {" = any#security.scramblekey=********\n"},
       {"k3y"}},
      {{{"", "-P"}, {"", "Secr3tPw"}, {"", "carol"}, {"func", "user-passwd"}},
       {"func = user-passwd\n"},
       {"Secr3tPw", "carol", "-P"}},
      {{{"variableName", "security.scramblekey"}, {"variableValue", "069a1285"},
        {"func", "client-Message"}},
       {"variableName = security.scramblekey\n", "variableValue = ********\n"},
       {"069a1285"}},
      {{{"Name", "security.scramblekey"}, {"Value", "069a1285"}, {"func", "client-FstatInfo"}},
       {"Value = ********\n"},
       {"069a1285"}},
      // Nothing secret: shown as it is.
      {{{"", "set"}, {"", "monitor=1"}, {"variableName", "monitor"}, {"variableValue", "1"},
        {"func", "user-configure"}},
       {" = monitor=1\n", "variableValue = 1\n"},
       {"****"}},
  };
  for (const Case& c : cases) {
    RpcSendBuffer send;
    for (const auto& v : c.vars)
      send.SetVar(StrRef(v.first.c_str()), StrRef(v.second.data(), static_cast<int>(v.second.size())));
    RpcRecvBuffer recv;
    recv.GetBuffer()->Set(send.GetBuffer());
    Error e;
    recv.Parse(&e);
    ASSERT_FALSE(e.Test());
    std::string all;
    for (const std::string& l : lines) all += l;
    lines.clear();
    // An argument has an empty name, so its line has two spaces in a row between the side's name
    // and the equals sign.
    for (const char* side : {"RpcSendBuffer", "RpcRecvBuffer"}) {
      for (const std::string& s : c.shown)
        EXPECT_NE(all.find(side + std::string(" ") + s), std::string::npos) << all;
    }
    for (const std::string& h : c.hidden) EXPECT_EQ(all.find(h), std::string::npos) << all;
  }
}

// A value is traced as long as it is, never read past its end: a block
// of a file is a value in the middle of the bytes read.
TEST_F(RpcTrace, AValueIsShownToItsLengthOnly) {
  const std::string block = "k\nthe rest of the read";
  RpcSendBuffer send;
  // Only the first 2 bytes, k and a newline, are the value. The trace adds a newline of its own,
  // hence two in the expected line.
  send.SetVar("data", StrRef(block.data(), 2));
  send.SetVar("func", StrRef("client-WriteFile"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "RpcSendBuffer data = k\n\n");
  EXPECT_EQ(lines[1], "RpcSendBuffer func = client-WriteFile\n");
}

}  // namespace
