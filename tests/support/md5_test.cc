/*
 * Checks the MD5 class against published digests and against OpenSSL, for data given whole or in
 * pieces. Input goes in through Update, and Final yields either upper-case hex text or raw bytes.
 */
#include "support/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "support/strbuf.h"

namespace {

// The length is passed explicitly so that null bytes in the data are hashed too. The buffer starts
// with text to show that Final replaces its content and does not append.
std::string Digest(const std::string& data) {
  MD5 md5;
  md5.Update(StrRef(data.data(), static_cast<int>(data.size())));
  StrBuf out("stale");
  md5.Final(out);
  return std::string(out.Text(), out.Length());
}

// An independent digest to compare with.
std::string Reference(const std::string& data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned int k = 0; k < n; ++k) {
    s += hex[d[k] >> 4];
    s += hex[d[k] & 15];
  }
  return s;
}

TEST(MD5, KnownDigests) {
  const struct {
    std::string in;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      {std::string("a\0b", 3), nullptr},
  };
  // The input with a null byte has no listed digest and is compared with OpenSSL's instead.
  for (auto& c : cases)
    EXPECT_EQ(Digest(c.in), c.digest ? c.digest : Reference(c.in)) << c.in.size() << " bytes";
}

TEST(MD5, BlockEndingsMatchReference) {
  // Padding adds at least nine bytes to reach a multiple of 64: 55 bytes still fit one block, 56
  // need a second.
  for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000}) {
    std::string data(n, '\0');
    for (int k = 0; k < n; ++k) data[k] = static_cast<char>(k * 31 + 7);
    EXPECT_EQ(Digest(data), Reference(data)) << n;
  }
}

TEST(MD5, SplitUpdatesGiveTheSameDigest) {
  std::mt19937 rng(3);
  std::string data(777, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  std::string whole = Digest(data);
  for (int trial = 0; trial < 50; ++trial) {
    MD5 md5;
    size_t at = 0;
    while (at < data.size()) {
      // Pieces run from 0 to 129 bytes, so empty updates and ones longer than two blocks both
      // occur.
      size_t n = std::min<size_t>(rng() % 130, data.size() - at);
      md5.Update(StrRef(data.data() + at, static_cast<int>(n)));
      at += n;
    }
    StrBuf out;
    md5.Final(out);
    EXPECT_EQ(std::string(out.Text()), whole) << trial;
  }
}

TEST(MD5, RawDigestBytes) {
  MD5 md5;
  md5.Update(StrRef("abc"));
  unsigned char d[MD5::kDigestSize];
  md5.Final(d);
  // First and last byte of the "abc" digest listed above.
  EXPECT_EQ(d[0], 0x90);
  EXPECT_EQ(d[15], 0x72);
}

}  // namespace
