/*
 * Compresses or uncompresses one gzip stream in steps, as a state machine driven by repeated
 * calls. Input lies between is and ie, output room between os and oe, and a call moves is and os
 * past what it used. It returns 1 to be called again, and 0 at the end or on failure, when e is
 * set. Header and trailer pieces go through hbuf, and the loop settles the bytes between hp and he
 * before it looks at state. zlib sees just the deflate data, so the checksum and length are kept
 * here.
 */
#include "support/gzip.h"

#include <zlib.h>

#include <cstring>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

// Deflate method, no flags, time 0, no extra flags, operating system Unix.
const unsigned char kHeader[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x03};
const int kHeaderSize = 10;
const int kTrailerSize = 8;
// Passed negated to both init calls, which tells zlib to expect or write raw deflate data without
// a wrapper of its own.
const int kWindowBits = 15;
const int kMemLevel = 8;

// Header flag bits.
const int kFlagHcrc = 2;
const int kFlagExtra = 4;
const int kFlagName = 8;
const int kFlagComment = 16;

enum {
  kStart = 0,
  // Compressing.
  kDeflate = 1,
  kFinish = 2,
  kTrailer = 3,
  kDeflated = 4,
  // Uncompressing.
  kMagic = 5,
  kFlags = 6,
  kExtraLen = 7,
  kSkipExtra = 8,
  kSkipString = 9,
  kInflate = 10,
  kCheckTrailer = 11,
  kInflated = 12,
};

inline z_stream* Z(void* p) { return static_cast<z_stream*>(p); }

// Low byte first, as gzip stores numbers: 0x12345678 becomes 78 56 34 12. Get32 reverses this.
void Put32(unsigned char* p, unsigned long v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

unsigned long Get32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

}  // namespace

Gzip::Gzip()
    : is(nullptr),
      ie(nullptr),
      os(nullptr),
      oe(nullptr),
      zs(new z_stream),
      inflating(0),
      deflating(0),
      state(kStart),
      hp(hbuf),
      he(hbuf),
      crc(0),
      total(0),
      hflags(0),
      skip(0) {
  // zlib reads the allocator fields at init; null ones select its default allocator.
  std::memset(zs, 0, sizeof(z_stream));
}

Gzip::~Gzip() {
  if (inflating) inflateEnd(Z(zs));
  if (deflating) deflateEnd(Z(zs));
  delete Z(zs);
}

bool Gzip::Finished() const { return state == kDeflated || state == kInflated; }

void Gzip::Queue(int n) {
  hp = hbuf;
  he = hbuf + n;
}

// The same pointers as Queue with the opposite meaning: here hp to he is room in hbuf that
// Uncompress fills from the input, not bytes waiting to go out.
void Gzip::Collect(int n) {
  hp = hbuf;
  he = hbuf + n;
}

int Gzip::Compress(Error* e) {
  z_stream* z = Z(zs);
  for (;;) {
    if (hp < he) {
      long n = he - hp;
      if (n > oe - os) n = oe - os;
      std::memcpy(os, hp, static_cast<size_t>(n));
      os += n;
      hp += n;
      // The rest of hbuf, if there is any, waits for the next call, and deflate is not run without
      // output room.
      if (os == oe) return 1;
    }
    switch (state) {
      case kStart:
        if (deflateInit2(z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -kWindowBits, kMemLevel,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
          e->Set(MsgSupp::DeflateInit);
          return 0;
        }
        deflating = 1;
        crc = crc32(0L, Z_NULL, 0);
        std::memcpy(hbuf, kHeader, kHeaderSize);
        Queue(kHeaderSize);
        state = kDeflate;
        break;
      case kDeflate: {
        // A null is marks the end of the input; an empty range does not.
        if (!is) {
          state = kFinish;
          break;
        }
        z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(is));
        z->avail_in = static_cast<uInt>(ie - is);
        z->next_out = reinterpret_cast<Bytef*>(os);
        z->avail_out = static_cast<uInt>(oe - os);
        if (deflate(z, Z_NO_FLUSH) != Z_OK) {
          e->Set(MsgSupp::Deflate);
          return 0;
        }
        const char* used = reinterpret_cast<const char*>(z->next_in);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(is), static_cast<uInt>(used - is));
        is = used;
        os = reinterpret_cast<char*>(z->next_out);
        return 1;
      }
      case kFinish: {
        z->next_in = Z_NULL;
        z->avail_in = 0;
        z->next_out = reinterpret_cast<Bytef*>(os);
        z->avail_out = static_cast<uInt>(oe - os);
        const int r = deflate(z, Z_FINISH);
        os = reinterpret_cast<char*>(z->next_out);
        // The output room ran out first. The state stays kFinish, so the next call goes on with
        // new room until zlib reports the end of the stream.
        if (r == Z_OK || r == Z_BUF_ERROR) return 1;
        if (r != Z_STREAM_END) {
          e->Set(MsgSupp::Deflate);
          return 0;
        }
        total = z->total_in;
        // Cleared before deflateEnd, so the destructor does not end the stream a second time even
        // when this call fails.
        deflating = 0;
        if (deflateEnd(z) != Z_OK) {
          e->Set(MsgSupp::DeflateEnd);
          return 0;
        }
        state = kTrailer;
        break;
      }
      case kTrailer:
        Put32(hbuf, crc);
        Put32(hbuf + 4, total & 0xFFFFFFFFUL);
        Queue(kTrailerSize);
        // Set before the trailer is copied out: if room for only 3 of its 8 bytes is left, the
        // next call copies the other 5 and then returns 0.
        state = kDeflated;
        break;
      default:
        return 0;
    }
  }
}

int Gzip::Uncompress(Error* e) {
  z_stream* z = Z(zs);
  for (;;) {
    if (hp < he) {
      long n = he - hp;
      if (n > ie - is) n = ie - is;
      std::memcpy(hp, is, static_cast<size_t>(n));
      hp += n;
      is += n;
      // Input ran out inside the piece. hp keeps the place, so a header may arrive split over
      // several calls.
      if (hp < he) return 1;
    }
    switch (state) {
      case kStart:
        if (inflateInit2(z, -kWindowBits) != Z_OK) {
          e->Set(MsgSupp::InflateInit);
          return 0;
        }
        inflating = 1;
        crc = crc32(0L, Z_NULL, 0);
        Collect(kHeaderSize);
        state = kMagic;
        break;
      case kMagic:
        if (hbuf[0] != kHeader[0] || hbuf[1] != kHeader[1] || hbuf[2] != kHeader[2]) {
          e->Set(MsgSupp::MagicHeader);
          return 0;
        }
        hflags = hbuf[3];
        state = kFlags;
        break;
      // Visited once per optional field, in the order they are stored, clearing a bit each time.
      // With flags 0x0C the first visit takes the extra field, the second the name, and the third
      // goes on to kInflate.
      case kFlags:
        if (hflags & kFlagExtra) {
          hflags &= ~kFlagExtra;
          Collect(2);
          state = kExtraLen;
        } else if (hflags & (kFlagName | kFlagComment)) {
          hflags &= (hflags & kFlagName) ? ~kFlagName : ~kFlagComment;
          state = kSkipString;
        } else if (hflags & kFlagHcrc) {
          hflags &= ~kFlagHcrc;
          // The state stays kFlags: the loop collects the two bytes, then comes back here with the
          // bit cleared.
          Collect(2);
        } else {
          state = kInflate;
        }
        break;
      case kExtraLen:
        // Low byte first: 0x02, 0x01 gives 258 bytes to skip.
        skip = hbuf[0] | (hbuf[1] << 8);
        state = kSkipExtra;
        break;
      case kSkipExtra: {
        long n = ie - is;
        if (n > skip) n = skip;
        is += n;
        // skip carries over between calls: 10 bytes to skip with 4 at hand leaves 6.
        skip -= static_cast<int>(n);
        if (skip) return 1;
        state = kFlags;
        break;
      }
      case kSkipString: {
        const void* nul = std::memchr(is, 0, static_cast<size_t>(ie - is));
        if (!nul) {
          is = ie;
          return 1;
        }
        is = static_cast<const char*>(nul) + 1;
        state = kFlags;
        break;
      }
      case kInflate: {
        // Without input or room inflate could make no progress and would return Z_BUF_ERROR, which
        // is treated below as a failure.
        if (is == ie || os == oe) return 1;
        z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(is));
        z->avail_in = static_cast<uInt>(ie - is);
        z->next_out = reinterpret_cast<Bytef*>(os);
        z->avail_out = static_cast<uInt>(oe - os);
        const int r = inflate(z, Z_NO_FLUSH);
        char* out = reinterpret_cast<char*>(z->next_out);
        // The checksum covers the uncompressed bytes, so it runs over what this call wrote, from
        // the old os up to out.
        crc = crc32(crc, reinterpret_cast<const Bytef*>(os), static_cast<uInt>(out - os));
        is = reinterpret_cast<const char*>(z->next_in);
        os = out;
        if (r == Z_OK) return 1;
        if (r != Z_STREAM_END) {
          e->Set(MsgSupp::Inflate);
          return 0;
        }
        total = z->total_out;
        // The trailer is checked, so damaged data is not taken for good.
        Collect(kTrailerSize);
        state = kCheckTrailer;
        break;
      }
      case kCheckTrailer:
        // Lengths are compared modulo 2^32, as the trailer has just four bytes for them.
        if (Get32(hbuf) != (crc & 0xFFFFFFFFUL) || Get32(hbuf + 4) != (total & 0xFFFFFFFFUL)) {
          e->Set(MsgSupp::Inflate);
          return 0;
        }
        // Later calls return 0, and input after the trailer stays unread between is and ie.
        state = kInflated;
        break;
      default:
        return 0;
    }
  }
}
