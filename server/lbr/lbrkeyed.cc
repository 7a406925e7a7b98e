/*
 * Runs three states over an input and an output window: bytes are copied up to and including a
 * "$", the text after it is collected, then that text or its replacement is emitted before copying
 * resumes. Read fills the internal buffer as input and outputs to the caller's bytes; Write does
 * the reverse, so the one buffer serves one direction per Open. The state outlives each call, so a
 * candidate may span several. After writing, Close must run to deliver the tail.
 */
#include "server/lbr/lbrkeyed.h"

#include <algorithm>
#include <cstring>

#include "support/error.h"
#include "support/strdict.h"

LbrKeyed::LbrKeyed(Lbr* in, StrDict* k)
    : inner(in),
      mode(LbrRead),
      keywords(k),
      state(kCopying),
      emitPosition(0),
      inputEnded(0),
      inputStart(nullptr),
      inputEnd(nullptr),
      bufferSize(Lbr::BufferSize()) {
  buffer = new char[bufferSize];
  outputStart = buffer;
  outputEnd = buffer + bufferSize;
  depotFile.Set(inner->depotFile);
  file.Set(inner->file);
  lbrRev.Set(inner->lbrRev);
  lbrType = inner->lbrType;
}

// Output still in the buffer is dropped here, not written.
LbrKeyed::~LbrKeyed() {
  delete inner;
  delete keywords;
  delete[] buffer;
}

void LbrKeyed::Open(int m, Error* e) {
  state = kCopying;
  emitPosition = 0;
  inputEnded = 0;
  inner->Open(m, e);
  mode = m;
  inputStart = inputEnd = nullptr;
  outputStart = buffer;
  outputEnd = buffer + bufferSize;
}

void LbrKeyed::Expand() {
  switch (state) {
    case kCopying: {
      int n = static_cast<int>(std::min(inputEnd - inputStart, outputEnd - outputStart));
      if (n <= 0) return;
      const char* dollar = static_cast<const char*>(std::memchr(inputStart, '$', n));
      if (dollar) n = static_cast<int>(dollar - inputStart) + 1;
      std::memcpy(outputStart, inputStart, n);
      outputStart += n;
      inputStart += n;
      if (!dollar) return;
      keyword.Clear();
      state = kCollecting;
      return;
    }

    case kCollecting: {
      int avail = static_cast<int>(inputEnd - inputStart);
      const char* dollar = static_cast<const char*>(std::memchr(inputStart, '$', avail));
      int n = dollar ? static_cast<int>(dollar - inputStart) + 1 : avail;
      // Tested before this window's bytes are appended: they stay in the input for kCopying to
      // pass on, and only text collected from earlier windows is emitted from keyword.
      if (std::memchr(inputStart, '\n', n) || std::memchr(inputStart, '\0', n)) {
        emitPosition = 0;
        state = kEmitting;
        return;
      }
      keyword.Append(inputStart, n);
      inputStart += n;
      if (!dollar) return;

      // keyword holds Name$ or Name:...$
      int bodyLength = keyword.Length() - 1;
      const char* colon = static_cast<const char*>(std::memchr(keyword.Text(), ':', bodyLength));
      // For "Id: old$" bodyLength is 7 and the colon is at 2, so name is "Id"; with the value "v9"
      // the text becomes "Id: v9 $", its opening "$" having already gone out in kCopying.
      name.Set(keyword.Text(), colon ? static_cast<int>(colon - keyword.Text()) : bodyLength);
      StrPtr* value = keywords ? keywords->GetVar(name) : nullptr;
      if (value) {
        keyword.Clear();
        keyword << name;
        if (value->Length())
          keyword << ": " << *value << " $";
        else
          keyword << "$";
      } else {
        // The closing "$" goes back to the input: it may open the next
        // candidate.
        --inputStart;
        keyword.SetEnd(keyword.Text() + bodyLength);
        keyword.Terminate();
      }
      emitPosition = 0;
      state = kEmitting;
      return;
    }

    case kEmitting: {
      int n = std::min(keyword.Length() - emitPosition, static_cast<int>(outputEnd - outputStart));
      std::memcpy(outputStart, keyword.Text() + emitPosition, n);
      outputStart += n;
      emitPosition += n;
      // When the output window is too small the state stays kEmitting, and the next step goes on
      // from emitPosition.
      if (emitPosition == keyword.Length()) state = kCopying;
      return;
    }
  }
}

int LbrKeyed::Read(char* buf, int len, Error* e) {
  outputStart = buf;
  outputEnd = buf + len;
  while (outputStart < outputEnd) {
    // Waiting text needs no input, so it goes out before the inner archive is read again.
    if (inputStart == inputEnd && state != kEmitting) {
      if (!inputEnded) {
        int n = inner->Read(buffer, bufferSize, e);
        if (e->Test()) return -1;
        if (n <= 0) {
          inputEnded = 1;
        } else {
          inputStart = buffer;
          inputEnd = buffer + n;
        }
      }
      if (inputEnded) {
        if (state == kCopying) break;
        // A candidate cut off by the end is delivered as it came.
        emitPosition = 0;
        state = kEmitting;
      }
    }
    Expand();
  }
  int produced = static_cast<int>(outputStart - buf);
  outputStart = outputEnd = nullptr;
  return produced;
}

void LbrKeyed::FlushOutput(Error* e) {
  if (outputStart > buffer) inner->Write(buffer, static_cast<int>(outputStart - buffer), e);
  outputStart = buffer;
  outputEnd = buffer + bufferSize;
}

void LbrKeyed::Write(const char* buf, int len, Error* e) {
  inputStart = buf;
  inputEnd = buf + len;
  while (!e->Test()) {
    // Room must be made before Expand: with a full output window, copying and emitting would make
    // no progress and the loop would not end.
    if (outputStart == outputEnd) FlushOutput(e);
    if (e->Test() || (inputStart == inputEnd && state != kEmitting)) break;
    Expand();
  }
  // Never keep a pointer into the caller's bytes.
  inputStart = inputEnd = nullptr;
}

void LbrKeyed::Close(Error* e) {
  if (mode == LbrWrite) {
    if (state == kCollecting) {
      emitPosition = 0;
      state = kEmitting;
    }
    while (state != kCopying && !e->Test()) {
      if (outputStart == outputEnd) FlushOutput(e);
      if (!e->Test()) Expand();
    }
    if (!e->Test()) FlushOutput(e);
  }
  if (e->Test()) {
    // The inner archive is closed after a failure too, with a separate Error so that e keeps the
    // first one.
    Error ignored;
    inner->Close(&ignored);
    return;
  }
  inner->Close(e);
}
