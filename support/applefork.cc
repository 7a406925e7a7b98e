/*
 * Takes AppleSingle and AppleDouble streams apart and puts them together. AppleForkSplit is fed
 * chunks of any size, collects the header and descriptor table, then passes each entry's bytes to
 * the first handler that accepts its id; Done tells whether the stream was cut short.
 * AppleForkCombine works the other way: entries arrive through WriteOpen, Write and WriteClose,
 * one at a time, and Read then delivers the finished stream. All entries must be closed before the
 * first Read, which fixes the offsets and the count.
 */
#include "support/applefork.h"

#include <cstring>

#include "support/error.h"
#include "support/filesys.h"

namespace {

// Stream layout: magic, version, 16 bytes of filler, a 16-bit entry count,
// then 12-byte descriptors {id, offset, length}; all big-endian.
const int kHeaderSize = 26;
const int kDescriptorSize = 12;
const int kCountOffset = 24;
// Limits the descriptor table that Write collects to 12000 bytes.
const int kMaxEntries = 1000;
const unsigned char kMagicSingle[4] = {0x00, 0x05, 0x16, 0x00};
const unsigned char kMagicDouble[4] = {0x00, 0x05, 0x16, 0x07};
const unsigned char kVersion[4] = {0x00, 0x02, 0x00, 0x00};

// The format's own messages, not the catalogue's.
const ErrorId kBadHeader = {ErrorCode(E_FAILED, 0, 0, 0, 0), "Bad AppleSingle/Double header."};
const ErrorId kCorrupted = {ErrorCode(E_FAILED, 0, 0, 0, 0), "AppleSingle/Double corrupted."};
const ErrorId kNoHandler = {ErrorCode(E_FATAL, 0, 0, 0, 0), "Missing AppleSingle/Double handler."};
const ErrorId kPremature = {ErrorCode(E_FAILED, 0, 0, 0, 0),
                            "Premature end of AppleSingle/Double data."};

// Reads through unsigned char, since bytes from 0x80 up would otherwise be sign-extended and spoil
// the higher bits.
unsigned int Get32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (static_cast<unsigned int>(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

void Put32(char* p, unsigned int v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

void Append32(StrBuf& b, unsigned int v) {
  char x[4];
  Put32(x, v);
  b.Append(x, 4);
}

}  // namespace

AppleForkSplit::AppleForkSplit() { Reset(); }

// Forgets the handlers too. As Done ends here after a complete stream, they must be added again
// before the next one.
void AppleForkSplit::Reset() {
  handlerCount = 0;
  header.Clear();
  need = kHeaderSize;
  entryCount = 0;
  entryIndex = 0;
  current = nullptr;
  state = 0;
}

// Order matters, because Write takes the first handler that accepts an id. Handlers beyond
// MaxHandlers are ignored.
void AppleForkSplit::AddHandler(AppleFork* h) {
  if (handlerCount < MaxHandlers) handlers[handlerCount++] = h;
}

// States: 0 collects the header, 1 the descriptors, 2 picks the next entry, 3 copies its body.
// need counts the bytes the state still lacks. If a first chunk has 30 bytes and the count is 1,
// 26 complete the header, 4 go to the descriptor, and need stays at 8 for the next call.
void AppleForkSplit::Write(const char* buf, int len, Error* e) {
  if (e->Test()) return;
  for (;;) {
    switch (state) {
      case 0:
      case 1: {
        const int n = static_cast<int>(need < len ? need : len);
        header.Append(buf, n);
        buf += n;
        len -= n;
        need -= n;
        if (need > 0) return;
        if (state == 1) {
          entryIndex = 0;
          state = 2;
          break;
        }
        const char* h = header.Text();
        const int count = (static_cast<unsigned char>(h[kCountOffset]) << 8) |
                          static_cast<unsigned char>(h[kCountOffset + 1]);
        if (std::memcmp(h + 4, kVersion, 4) != 0 ||
            (std::memcmp(h, kMagicSingle, 4) != 0 && std::memcmp(h, kMagicDouble, 4) != 0) ||
            count > kMaxEntries) {
          e->Set(kBadHeader);
          return;
        }
        entryCount = count;
        need = static_cast<long long>(kDescriptorSize) * count;
        state = 1;
        break;
      }
      case 2: {
        // All entries are done, so any byte left over is an error.
        if (entryIndex >= entryCount) {
          if (len > 0) e->Set(kCorrupted);
          return;
        }
        const char* d = header.Text() + kHeaderSize + kDescriptorSize * entryIndex;
        const unsigned int id = Get32(d);
        // The offset field is not used: entries follow one another.
        need = Get32(d + 8);
        current = nullptr;
        for (int i = 0; i < handlerCount && !current; ++i)
          if (handlers[i]->WillHandle(id)) current = handlers[i];
        if (!current) {
          e->Set(kNoHandler);
          return;
        }
        current->WriteOpen(id, e);
        if (e->Test()) return;
        state = 3;
        break;
      }
      default: {
        const int n = static_cast<int>(need < len ? need : len);
        if (n > 0) {
          current->Write(buf, n, e);
          buf += n;
          len -= n;
          need -= n;
          if (e->Test()) return;
        }
        // An entry of length 0 passes straight through to WriteClose, even when the chunk is used
        // up, so its handler sees an open and a close without a write.
        if (need > 0) return;
        current->WriteClose(e);
        if (e->Test()) return;
        ++entryIndex;
        state = 2;
        break;
      }
    }
  }
}

void AppleForkSplit::Done(Error* e) {
  if (e->Test()) return;
  // The entry's body is incomplete. Its handler is closed first, so that each successful open gets
  // its close, and then the error is set.
  if (state == 3) {
    current->WriteClose(e);
    e->Set(kPremature);
    return;
  }
  // A stream cut inside its header or descriptor table lost its entries.
  if (state == 1 || (state == 0 && header.Length() > 0)) {
    e->Set(kPremature);
    return;
  }
  Reset();
}

AppleForkCombine::AppleForkCombine()
    : entries(0), length(0), hasDataFork(0), spill(nullptr), readState(0) {
  header.Append(reinterpret_cast<const char*>(kMagicDouble), 4);
  header.Append(reinterpret_cast<const char*>(kVersion), 4);
  // 18 zero bytes: the 16 of filler and the 2 of the count, which Read fills in.
  char zero[kHeaderSize - 8] = {};
  header.Append(zero, sizeof zero);
}

AppleForkCombine::~AppleForkCombine() { delete spill; }

// Adds a descriptor with offset and length zero. WriteClose fills in the length, and Read the
// offset, which depends on the final number of entries.
void AppleForkCombine::WriteOpen(unsigned int id, Error*) {
  if (id == AppleEntryData) hasDataFork = 1;
  Append32(header, id);
  Append32(header, 0);
  Append32(header, 0);
  length = 0;
}

void AppleForkCombine::Write(const char* buf, int len, Error* e) {
  // Bodies of all entries lie back to back in data until it exceeds SpillSize. What was gathered
  // is copied to the file first to keep the order. The test precedes the append, so data can pass
  // the limit by one chunk.
  if (!spill && data.Length() > SpillSize) {
    spill = FileSys::Create(FileBinary);
    spill->isTemp = 1;
    spill->MakeGlobalTemp();
    spill->Open(OpenWrite, e);
    if (!e->Test()) spill->Write(data.Text(), data.Length(), e);
    data.Clear();
  }
  if (spill)
    spill->Write(buf, len, e);
  else
    data.Append(buf, len);
  length += len;
}

void AppleForkCombine::WriteClose(Error*) {
  // Only an entry that was opened has a descriptor to finish.
  if (header.Length() < kHeaderSize + kDescriptorSize * (entries + 1)) return;
  Put32(header.Text() + kHeaderSize + kDescriptorSize * entries + 8,
        static_cast<unsigned int>(length));
  ++entries;
}

// Returns the number of bytes delivered, 0 at the end and -1 on failure. From the first call on,
// length is no longer an entry's size but the read position.
int AppleForkCombine::Read(char* buf, int len, Error* e) {
  if (readState == 0) {
    char* h = header.Text();
    // Bodies start right after the table. Two entries of 10 and 5 bytes get offsets 26 + 24 = 50
    // and 60.
    unsigned int offset = kHeaderSize + kDescriptorSize * entries;
    for (int i = 0; i < entries; ++i) {
      char* d = h + kHeaderSize + kDescriptorSize * i;
      Put32(d + 4, offset);
      offset += Get32(d + 8);
    }
    h[kCountOffset] = static_cast<char>((entries >> 8) & 0xFF);
    h[kCountOffset + 1] = static_cast<char>(entries & 0xFF);
    // The constructor wrote the Double magic; a stream that carries the data fork itself is marked
    // Single.
    if (hasDataFork) std::memcpy(h, kMagicSingle, 4);
    if (spill) {
      // Reopened for reading so that the bodies are read from their beginning.
      spill->Close(e);
      if (!e->Test()) spill->Open(OpenRead, e);
      if (e->Test()) return -1;
    }
    readState = 1;
    length = 0;
  }
  int done = 0;
  if (readState == 1) {
    const long long left = header.Length() - length;
    const int n = static_cast<int>(left < len ? left : len);
    std::memcpy(buf, header.Text() + length, static_cast<size_t>(n));
    done = n;
    length += n;
    if (length >= header.Length()) {
      readState = 2;
      length = 0;
    }
  }
  // Continues in the same call when the header leaves room in buf, so one read can span header and
  // bodies.
  if (readState == 2 && done < len) {
    int n;
    if (spill) {
      n = spill->Read(buf + done, len - done, e);
      if (n < 0) return -1;
    } else {
      const long long left = data.Length() - length;
      n = static_cast<int>(left < len - done ? left : len - done);
      std::memcpy(buf + done, data.Text() + length, static_cast<size_t>(n));
      length += n;
    }
    if (n == 0) readState = 3;
    done += n;
  }
  return done;
}
