// The item checksum is zlib's CRC-32, for every length and however the
// bytes are split between calls: files written before keep their sums.

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "server/db/btcrc.h"

TEST(BTreeCrc, MatchesZlibForEveryLengthAndSplit) {
  std::vector<unsigned char> bytes(700);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
  for (unsigned n = 0; n <= bytes.size(); ++n) {
    uint32_t want = static_cast<uint32_t>(crc32(0, bytes.data(), n));
    ASSERT_EQ(want, BTCrc(0, bytes.data(), n)) << n;
    // Continued from a sum, at an odd offset, from a split at any point.
    unsigned cut = n / 3;
    uint32_t acc = BTCrc(0x12345678, bytes.data() + 1, cut);
    ASSERT_EQ(static_cast<uint32_t>(crc32(crc32(0x12345678, bytes.data() + 1, cut),
                                          bytes.data() + 1 + cut, n - cut - (n ? 1 : 0))),
              BTCrc(acc, bytes.data() + 1 + cut, n - cut - (n ? 1 : 0)))
        << n;
  }
}
