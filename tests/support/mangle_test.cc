/*
 * Pins down the password scrambler from outside: the exact text it writes, the lengths it accepts
 * and the way back. DoIt handles one block, taking the flags unscramble and hex after the output,
 * while In and Out cut longer data into blocks and join the results. Scrambled data is upper-case
 * hex, 32 digits for each 16 byte block. Failures arrive through the Error argument and must leave
 * the output as it was, which is why the tests fill it with a marker first.
 */
#include "support/mangle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

std::string S(const StrPtr& p) { return std::string(p.Text(), p.Length()); }

// Lower-case digits do not pass, but an empty string does, so the length has to be checked
// separately.
bool IsHex(const std::string& s) {
  return s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(Mangle, InCutsIntoSixteenBytePieces) {
  Mangle m;
  Error e;
  StrBuf out, first, second;
  StrRef key("secretkey");
  m.In(StrRef("abcdefghijklmnopqrst"), key, out, &e);
  ASSERT_FALSE(e.Test());
  // 20 bytes make one full block and one of 4 bytes, and each gives 32 digits whatever its fill.
  ASSERT_EQ(out.Length(), 64);
  EXPECT_TRUE(IsHex(S(out)));
  m.DoIt(StrRef("abcdefghijklmnop"), key, first, 0, 0, &e);
  m.DoIt(StrRef("qrst"), key, second, 0, 0, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(S(out), S(first) + S(second));

  // Padding is zero bytes, so explicit zeros scramble alike.
  StrBuf padded;
  // The length must be given here, because the zeros inside the literal would otherwise end the
  // string after "qrst".
  m.DoIt(StrRef("qrst\0\0\0\0\0\0\0\0\0\0\0\0", 16), key, padded, 0, 0, &e);
  EXPECT_EQ(S(padded), S(second));

  // Empty input is no error: it gives empty output and replaces what the buffer held.
  StrBuf empty("keep");
  m.In(StrRef(""), key, empty, &e);
  EXPECT_EQ(S(empty), "");
}

// Scrambled passwords are stored and compared across programs, so the
// transform must never change silently.
TEST(Mangle, KnownAnswer) {
  Mangle m;
  Error e;
  StrBuf out;
  m.In(StrRef("password"), StrRef("0123456789abcdef"), out, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(S(out), "60A0262FAEF1CE03F4FF6E927453EB1D");
}

TEST(Mangle, KeyIsCutToSixteenBytesAndEveryByteMatters) {
  Mangle m;
  Error e;
  StrBuf a, b, c, d;
  StrRef data("pw");
  m.DoIt(data, StrRef("0123456789abcdefXYZ"), a, 0, 0, &e);
  m.DoIt(data, StrRef("0123456789abcdefQQ"), b, 0, 0, &e);
  m.DoIt(data, StrRef("0123456789abcdeX"), c, 0, 0, &e);
  m.DoIt(data, StrRef("0123456789abcde"), d, 0, 0, &e);
  ASSERT_FALSE(e.Test());
  // The first two keys differ only after byte 16 and must act as one. The third changes byte 16
  // and the fourth lacks it, and both must show in the result.
  EXPECT_EQ(S(a), S(b));
  EXPECT_NE(S(a), S(c));
  EXPECT_NE(S(a), S(d));
}

TEST(Mangle, BadLengths) {
  Mangle m;
  const std::string hex31(31, 'A'), hex33(33, 'A');
  // Plain text to scramble may have at most 16 bytes, and hex input needs exactly 32 digits, so
  // even an empty string fails there. When unscrambling the input is hex whatever the hex flag
  // says; the flag then picks the form of the output.
  const struct {
    std::string data;
    int unscramble;
    int hex;
  } cases[] = {
      {std::string(17, 'x'), 0, 0},
      {hex31, 0, 1},
      {"", 0, 1},
      {hex33, 1, 0},
      {hex31, 1, 1},
      {"ABCD", 1, 0},
  };
  for (const auto& c : cases) {
    Error e;
    StrBuf out("untouched");
    m.DoIt(StrRef(c.data.c_str()), StrRef("k"), out, c.unscramble, c.hex, &e);
    EXPECT_TRUE(e.CheckId(MsgSupp::BadMangleParams)) << c.data;
    EXPECT_TRUE(e.IsFatal());
    EXPECT_EQ(S(out), "untouched");
  }

  // In cuts 17 bytes into two pieces instead.
  Error e;
  StrBuf out;
  // The temporary string lives until the whole call has ended, so the pointer stays valid while In
  // works. 17 bytes become 16 and 1, hence 64 digits.
  m.In(StrRef(std::string(17, 'x').c_str()), StrRef("k"), out, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(out.Length(), 64);

  // Out fails on a short last piece and leaves the output alone.
  StrBuf out2("previous");
  // The first 32 digits are a valid piece and only the 3 left over fail. The old output survives
  // only if nothing is written before every piece has passed.
  std::string data = std::string(32, '1') + "ABC";
  m.Out(StrRef(data.c_str()), StrRef("k"), out2, &e);
  EXPECT_TRUE(e.CheckId(MsgSupp::BadMangleParams));
  EXPECT_EQ(S(out2), "previous");
}

TEST(Mangle, UnscrambleToTextStopsAtFirstZeroByte) {
  Mangle m;
  StrRef key("k3y");
  // Counts blocks whose text form is shorter than 16 bytes, so the test cannot pass without
  // meeting a zero byte. Short input supplies them through its padding: "0" comes back in hex as
  // 30 and fifteen times 00, and as text it is just "0".
  int withZero = 0;
  for (int i = 0; i < 400 && withZero < 3; ++i) {
    Error e;
    StrBuf in, asHex, asText;
    m.In(StrRef(std::to_string(i).c_str()), key, in, &e);
    m.DoIt(in, key, asHex, 1, 1, &e);
    m.DoIt(in, key, asText, 1, 0, &e);
    ASSERT_FALSE(e.Test());
    ASSERT_EQ(asHex.Length(), 32);
    // Expected text: the bytes of the hex form up to the first zero byte.
    std::string expect;
    for (int b = 0; b < 16; ++b) {
      int v = std::stoi(S(asHex).substr(2 * b, 2), nullptr, 16);
      if (!v) break;
      expect += static_cast<char>(v);
    }
    EXPECT_EQ(S(asText), expect);
    if (expect.size() < 16) ++withZero;
  }
  EXPECT_GT(withZero, 0);
}

TEST(Mangle, UnscrambleDiffersFromScrambleTables) {
  Mangle m;
  Error e;
  StrBuf in, out;
  m.In(StrRef("hello"), StrRef("key"), in, &e);
  m.DoIt(in, StrRef("key"), out, 1, 1, &e);
  StrBuf again;
  // Both calls ask for hex input and output, so the direction is the only thing that differs.
  m.DoIt(in, StrRef("key"), again, 0, 1, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_NE(S(out), S(again));
}

TEST(Mangle, Xor) {
  Mangle m;
  Error e;
  StrBuf a("00FF0F0F000000000000000000000001");
  // The result replaces the first operand, byte by byte: 00 with FF gives FF, FF with FF gives 00,
  // 0F with F0 gives FF, and the last pair, 01 with 03, gives 02.
  m.XOR(a, StrRef("FFFF00F0000000000000000000000003"), &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(S(a), "FF000FFF000000000000000000000002");

  StrBuf shortA("00FF");
  m.XOR(shortA, StrRef("FFFF00F0000000000000000000000003"), &e);
  EXPECT_TRUE(e.CheckId(MsgSupp::BadMangleParams));
  EXPECT_EQ(S(shortA), "00FF");
}

// Keyed by the built-in values the scrambler writes what an unkeyed one
// writes, and unscrambling gives back the block; another key table changes
// the scramble and still undoes itself.
TEST(Mangle, KeyTableUndoesItsOwnScramble) {
  int builtin[Mangle::KeyTableSize];
  Mangle::DefaultKeyTable(builtin);
  const int other[Mangle::KeyTableSize] = {15, 0, 14, 1, 13, 2, 12, 3};
  const char* blocks[] = {"5ebe2294ecd0e0f08eab7690d2a6ee69", "00000000000000000000000000000000",
                          "ffffffffffffffffffffffffffffffff", "0123456789abcdef0123456789ABCDEF"};
  const char* keys[] = {"bruno", "", "a-user-name-longer-than-16"};
  Mangle plain, keyedBuiltin, keyedOther;
  // Both tables are declared before the scramblers and so outlive them.
  keyedBuiltin.SetKeyTable(builtin);
  keyedOther.SetKeyTable(other);
  for (const char* b : blocks) {
    for (const char* k : keys) {
      Error e;
      StrBuf want, s1, s2, back1, back2;
      plain.DoIt(StrRef(b), StrRef(k), want, 0, 1, &e);
      keyedBuiltin.DoIt(StrRef(b), StrRef(k), s1, 0, 1, &e);
      keyedOther.DoIt(StrRef(b), StrRef(k), s2, 0, 1, &e);
      keyedBuiltin.DoIt(s1, StrRef(k), back1, 1, 1, &e);
      keyedOther.DoIt(s2, StrRef(k), back2, 1, 1, &e);
      ASSERT_FALSE(e.Test()) << b << " " << k;
      std::string block(b);
      // Output digits are upper case while some of the blocks are written in lower case, so the
      // expected text is raised before comparing.
      for (char& c : block) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(S(s1), S(want)) << b << " " << k;
      EXPECT_NE(S(s2), S(want)) << b << " " << k;
      EXPECT_EQ(S(back1), block) << b << " " << k;
      EXPECT_EQ(S(back2), block) << b << " " << k;
    }
  }
}

}  // namespace
