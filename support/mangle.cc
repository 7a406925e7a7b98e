// Mangle: the block transform and its text forms.

#include "support/mangle.h"

#include <cstring>

#include "support/error.h"
#include "support/msgsupp.h"
#include "support/strops.h"

namespace {

// Changing any value breaks every stored scrambled password.
const int kTable[56] = {
    // rotation permutation
    3, 6, 1, 4, 7, 0, 5, 2,
    // bit permutation
    5, 2, 7, 0, 3, 6, 1, 4,
    // substitution box 0
    14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
    // substitution box 1
    7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
    // replacements for entries 4..11 of box 1 when unscrambling
    10, 0, 13, 6, 3, 15, 5, 8,
};

void ToBits(const unsigned char* bytes, int* bits) {
  for (int b = 0; b < Mangle::BlockBytes; ++b)
    for (int i = 0; i < 8; ++i) bits[b * 8 + i] = (bytes[b] >> i) & 1;
}

void FromBits(const int* bits, unsigned char* bytes) {
  for (int b = 0; b < Mangle::BlockBytes; ++b) {
    int v = 0;
    for (int i = 0; i < 8; ++i) v |= (bits[b * 8 + i] & 1) << i;
    bytes[b] = static_cast<unsigned char>(v);
  }
}

int ByteAt(const int* bits, int b) {
  int v = 0;
  for (int i = 0; i < 8; ++i) v |= (bits[b * 8 + i] & 1) << i;
  return v;
}

}  // namespace

Mangle::Mangle() { std::memcpy(table, kTable, sizeof table); }

void Mangle::SetKeyTable(const int* values) {
  for (int i = 0; i < KeyTableSize; ++i) table[Box1 + 4 + i] = table[Replace + i] = values[i] & 15;
}

void Mangle::DefaultKeyTable(int* values) {
  std::memcpy(values, kTable + Box1 + 4, KeyTableSize * sizeof(int));
}

void Mangle::Getdval(int unscramble, int* m, int* k) const {
  int box1[16];
  std::memcpy(box1, table + Box1, sizeof box1);
  if (unscramble) std::memcpy(box1 + 4, table + Replace, 8 * sizeof(int));
  const int* box0 = table + Box0;
  const int* rot = table + Rotation;
  const int* perm = table + BitPerm;

  int c = unscramble ? 8 : 0;
  int* changed = m;
  int* source = m + BlockBits / 2;

  for (int round = 0; round < 16; ++round) {
    if (unscramble) c = (c + 1) % 16;
    int control = ByteAt(k, c);
    for (int j = 0; j < 8; ++j) {
      int v = ByteAt(source, j);
      int h = v >> 4, l = v & 15;
      int s = (control >> j) & 1 ? box1[h] * 16 + box0[l] : box1[l] * 16 + box0[h];
      int keyByte = ByteAt(k, c);
      for (int t = 0; t < 8; ++t) {
        int p = perm[t];
        int* bit = &changed[((j + rot[t]) % 8) * 8 + t];
        *bit = (*bit + ((s >> p) & 1) + ((keyByte >> p) & 1)) % 2;
      }
      if (j < 7 || unscramble) c = (c + 1) % 16;
    }
    int* t = changed;
    changed = source;
    source = t;
  }

  for (int i = 0; i < BlockBits / 2; ++i) {
    int t = m[i];
    m[i] = m[i + BlockBits / 2];
    m[i + BlockBits / 2] = t;
  }
}

void Mangle::DoIt(const StrPtr& data, const StrPtr& key, StrBuf& out, int unscramble,
                  int hex, Error* e) const {
  int len = data.Length();
  bool ok = unscramble ? (len == BlockHex || len == 0)
                       : (hex ? len == BlockHex : len <= BlockBytes);
  if (!ok) {
    e->Set(MsgSupp::BadMangleParams);
    return;
  }

  if (unscramble && len == 0) {
    // Nothing was scrambled: nothing to give back.
    out.Clear();
    out.Terminate();
    return;
  }

  unsigned char kbytes[BlockBytes] = {0};
  std::memcpy(kbytes, key.Text(), key.Length() < BlockBytes ? key.Length() : BlockBytes);

  unsigned char dbytes[BlockBytes] = {0};
  if (!unscramble && !hex) {
    std::memcpy(dbytes, data.Text(), len);
  } else {
    StrBuf raw;
    StrOps::XtoO(data, raw);
    std::memcpy(dbytes, raw.Text(), raw.Length() < BlockBytes ? raw.Length() : BlockBytes);
  }

  int mbits[BlockBits], kbits[BlockBits];
  ToBits(kbytes, kbits);
  ToBits(dbytes, mbits);
  Getdval(unscramble, mbits, kbits);
  FromBits(mbits, dbytes);

  out.Clear();
  if (unscramble && !hex) {
    int n = 0;
    while (n < BlockBytes && dbytes[n]) ++n;
    out.Append(reinterpret_cast<char*>(dbytes), n);
  } else {
    StrOps::OtoX(dbytes, BlockBytes, out);
  }
  out.Terminate();
}

void Mangle::In(const StrPtr& data, const StrPtr& key, StrBuf& out, Error* e) const {
  StrBuf result, piece;
  for (int at = 0; at < data.Length(); at += BlockBytes) {
    int n = data.Length() - at < BlockBytes ? data.Length() - at : BlockBytes;
    DoIt(StrRef(data.Text() + at, n), key, piece, 0, 0, e);
    if (e->Test()) return;
    result.Append(&piece);
  }
  out.Set(result);
}

void Mangle::Out(const StrPtr& data, const StrPtr& key, StrBuf& out, Error* e) const {
  StrBuf result, piece;
  for (int at = 0; at < data.Length(); at += BlockHex) {
    int n = data.Length() - at < BlockHex ? data.Length() - at : BlockHex;
    DoIt(StrRef(data.Text() + at, n), key, piece, 1, 0, e);
    if (e->Test()) return;
    result.Append(&piece);
  }
  out.Set(result);
}

void Mangle::XOR(StrBuf& a, const StrPtr& b, Error* e) const {
  if (a.Length() != BlockHex || b.Length() != BlockHex) {
    e->Set(MsgSupp::BadMangleParams);
    return;
  }
  StrBuf x, y;
  StrOps::XtoO(a, x);
  StrOps::XtoO(b, y);
  unsigned char r[BlockBytes];
  for (int i = 0; i < BlockBytes; ++i) r[i] = x.UText()[i] ^ y.UText()[i];
  a.Clear();
  StrOps::OtoX(r, BlockBytes, a);
  a.Terminate();
}
