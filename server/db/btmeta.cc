/*
 * Interprets and edits the header fields in page 0 of a table file. interpret must come first: it
 * takes the page, puts its words in host order and sets the flags on which the other methods rely.
 * Most setters store their word and then go through pageChanged, which at the first change puts
 * this process's id in the header and has that mark written at once. stillValid rereads the header
 * to tell whether what was known of the file still holds. The cache must outlive this object,
 * which releases the page through it.
 */
#include "server/db/btmeta.h"

#include <cstring>
#include <unistd.h>

#include "server/db/btcache.h"
#include "server/db/btformat.h"
#include "support/debug.h"
#include "support/error.h"

using namespace BTFmt;

BTMeta::BTMeta()
    : cache(nullptr), page(nullptr), valid(false), recognised(false), swapped(false),
      legacy(false) {}

BTMeta::~BTMeta() {
  if (page) cache->release(page);
}

uint32_t BTMeta::word(unsigned off) const { return Get32(page->data + off); }

void BTMeta::setWord(unsigned off, uint32_t v) { Put32(page->data + off, v); }

void BTMeta::interpret(BTCache* c, BTPage* p, bool swappedFile) {
  // The page held before is released here, but not when the same page is interpreted again, as
  // that would drop the page still in use.
  if (page && page != p) cache->release(page);
  cache = c;
  page = p;
  valid = recognised = swapped = legacy = false;
  if (!p || p->pgno != 0) return;
  uint32_t magic = word(MoMagic);
  uint32_t version = word(MoVersion);
  if (magic == MetaMagicSwapped || magic == MetaMagicLegacySwapped) {
    // The words are converted in place, so a second interpret of the same page finds the plain
    // magic; the swappedFile argument then keeps the swapped flag set.
    for (unsigned i = 0; i < MetaSwappedWords; ++i)
      setWord(i * 4, Swap32(word(i * 4)));
    swapped = true;
    magic = word(MoMagic);
    version = word(MoVersion);
  } else if (swappedFile) {
    swapped = true;
  }
  if (magic == MetaMagic) {
    valid = true;
    recognised = version <= MetaVersion;
  } else if (magic == MetaMagicLegacy) {
    valid = true;
    recognised = legacy = version == MetaLegacyVersion;
  } else if (magic == 0 && version == 0) {
    // A blank header is valid but not recognised, so pageChanged puts no writer's mark in it;
    // initNew makes it recognised.
    valid = true;
  }
}

uint32_t BTMeta::Version() const { return word(MoVersion); }
uint32_t BTMeta::PageSize() const { return word(MoPageSize); }
uint32_t BTMeta::FreeHead() const { return word(MoFreeHead); }

uint32_t BTMeta::EndPage() const {
  uint32_t e = legacy ? 0 : word(MoEndPage);
  if (e) return e;
  // Without a recorded end the file's size decides: 10 pages give end page 9, and an empty file
  // gives 0.
  uint32_t n = cache->pageCount();
  return n ? n - 1 : 0;
}

uint32_t BTMeta::FreeRoot() const { return legacy ? 0 : word(MoFreeRoot); }
uint32_t BTMeta::CaseOrder() const { return legacy ? 0 : word(MoCaseOrder); }
uint32_t BTMeta::Generation() const { return legacy ? 0 : word(MoGeneration); }
bool BTMeta::ChecksumOn() const { return !legacy && (word(MoFlags) & MetaFlagChecksum); }
uint32_t BTMeta::Checksum() const { return legacy ? 0 : word(MoChecksum); }
uint32_t BTMeta::WriterPid() const { return legacy ? 0 : word(MoWriterPid); }
uint32_t BTMeta::BadUnlocks() const { return legacy ? 0 : word(MoBadUnlocks); }
bool BTMeta::NeedsUpgrade() const { return legacy || word(MoVersion) < MetaVersion; }
bool BTMeta::NewerVersion() const {
  return valid && !legacy && word(MoMagic) == MetaMagic && word(MoVersion) > MetaVersion;
}

void BTMeta::touch() { pageChanged(page); }

uint32_t BTMeta::setFreeHead(uint32_t v) {
  uint32_t old = word(MoFreeHead);
  setWord(MoFreeHead, v);
  touch();
  return old;
}

// Returns the former end when it was raised, else 0: with end 9, raising to 12 returns 9, while
// raising to 9 changes nothing and returns 0.
uint32_t BTMeta::raiseEndPage(uint32_t v) {
  uint32_t old = EndPage();
  if (legacy || v <= old) return 0;
  setWord(MoEndPage, v);
  touch();
  return old;
}

void BTMeta::lowerEndPage(uint32_t v) {
  // Compared with the stored word, not EndPage(): a stored 0, which means the end follows the
  // file's size, is never replaced here.
  if (legacy || !v || v >= word(MoEndPage)) return;
  setWord(MoEndPage, v);
  touch();
}

void BTMeta::setFreeRoot(uint32_t v) {
  setWord(MoFreeRoot, v);
  touch();
}

void BTMeta::setCaseOrder(uint32_t v) {
  setWord(MoCaseOrder, v);
  touch();
}

void BTMeta::bumpGeneration() {
  uint32_t g = word(MoGeneration) + 1;
  // The count skips 0 when it wraps, because stillValid takes a generation of 0 as no match.
  setWord(MoGeneration, g ? g : 1);
  page->MarkDirty();
  cache->changed = true;
}

void BTMeta::clearWriterPid() {
  uint32_t pid = word(MoWriterPid);
  if (pid == 0 || pid == NoWriter) return;
  setWord(MoWriterPid, 0);
  // Does not use touch, which would put this process's id straight back if cache->changed were
  // still false.
  page->MarkDirty();
  cache->changed = true;
}

void BTMeta::clearBadUnlocks() {
  setWord(MoBadUnlocks, 0);
  touch();
}

// Applying the same v twice restores the former sum, so contributions can be taken out as they
// were put in.
void BTMeta::xorChecksum(uint32_t v) {
  setWord(MoChecksum, word(MoChecksum) ^ v);
  touch();
}

void BTMeta::setChecksum(uint32_t v) {
  setWord(MoChecksum, v);
  touch();
}

void BTMeta::initNew(uint32_t ps, bool trackingOff) {
  std::memset(page->data, 0, page->size);
  setWord(MoMagic, MetaMagic);
  setWord(MoVersion, MetaVersion);
  setWord(MoPageSize, ps);
  setWord(MoGeneration, 1);
  setWord(MoFlags, MetaFlagChecksum);
  // The id is stored here directly, and cache->changed set below, so the first pageChanged that
  // follows does not take it for one left by a dead writer.
  setWord(MoWriterPid, trackingOff ? NoWriter : static_cast<uint32_t>(getpid()));
  valid = recognised = true;
  legacy = false;
  page->MarkDirty();
  cache->changed = true;
}

void BTMeta::upgrade(bool trackingOff) {
  if (legacy) {
    setWord(MoMagic, MetaMagic);
    setWord(MoEndPage, 0);
    setWord(MoFreeRoot, 0);
    setWord(MoCaseOrder, 0);
    setWord(MoGeneration, 1);
    legacy = false;
  } else {
    // The old version picks the steps, so it is read before MoVersion is overwritten. A version 2
    // file gets generation 1, a writer's id and a zero count; version 4 keeps its generation.
    uint32_t v = word(MoVersion);
    if (v == 1 && word(MoFreeRoot) == 32) setWord(MoFreeRoot, 0);
    if (v == 1 || v == 2) setWord(MoGeneration, 1);
    if (v == 1 || v == 2 || v == 4) {
      setWord(MoWriterPid, trackingOff ? NoWriter : static_cast<uint32_t>(getpid()));
      setWord(MoBadUnlocks, 0);
    }
  }
  setWord(MoVersion, MetaVersion);
  recognised = true;
  page->MarkDirty();
  cache->changed = true;
}

bool BTMeta::stillValid(Error* e) {
  if (!page || legacy || !recognised) return false;
  // Must be taken before the reread, which replaces the words in the page.
  uint32_t before = word(MoGeneration);
  if (cache->rereadMeta(page, e) != 0) {
    valid = recognised = false;
    return false;
  }
  uint32_t magic = word(MoMagic);
  if (magic != MetaMagic || word(MoVersion) > MetaVersion) {
    valid = recognised = false;
    return false;
  }
  uint32_t pid = word(MoWriterPid);
  // An equal generation is not enough: a writer's id still in the header means a change may be
  // under way or was cut short.
  return before != 0 && before == word(MoGeneration) && (pid == 0 || pid == NoWriter);
}

void BTMeta::pageChanged(BTPage* changedPage) {
  // Only the first change since cache->changed was last false marks the header; later ones just
  // set the page dirty.
  if (page && recognised && !legacy && !cache->changed) {
    uint32_t pid = word(MoWriterPid);
    if (pid != NoWriter) {
      if (pid != 0) {
        // A writer stopped without a clean unlock and left its pid behind.
        if (qxtunable.Get(DT_DB) >= 1)
          qxdebug.printf(">>>> BAD LOCK RELEASE by %d <<<<<\n", static_cast<int>(pid));
        // For example, a leftover id 812 adds one to the count and is then replaced by this
        // process's id; an id of 0 is replaced without counting.
        setWord(MoBadUnlocks, word(MoBadUnlocks) + 1);
      }
      setWord(MoWriterPid, static_cast<uint32_t>(getpid()));
      page->MarkDirty();
      cache->changed = true;
      // The mark alone, not the page: a change that starts by taking a
      // page has raised the end page already, and a writer that dies
      // before its pages reach the file must not leave that end recorded
      // over pages it never wrote. The page goes in order with the rest.
      cache->File().writeMark(page->data, nullptr);
    }
  }
  if (changedPage) changedPage->MarkDirty();
  cache->changed = true;
}
