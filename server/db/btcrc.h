// The item checksum of a table file: CRC-32 with the zlib polynomial,
// continued from an accumulator as zlib's crc32 is. Pure functions; any
// thread.

#ifndef QX_SERVER_DB_BTCRC_H
#define QX_SERVER_DB_BTCRC_H

#include <cstdint>

// The accumulator continued over n bytes (unchanged for none).
uint32_t BTCrc(uint32_t acc, const unsigned char* bytes, unsigned n);

#endif
