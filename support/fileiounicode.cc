/*
 * Converts between the character set on disk and UTF-8, beneath the line handling of FileIOBuffer.
 * FillBuffer reads raw bytes into tbuf and converts them into buffer; FlushBuffer converts buffer
 * into tbuf and writes that. Each moves what the converter did not take to the front for its next
 * call. With no converter installed both fall back to the base class.
 */
#include "support/fileiounicode.h"

#include <cstring>

#include "support/charsetunicode.h"
#include "support/error.h"
#include "support/msgsupp.h"

FileIOUnicode::FileIOUnicode(LineType lt)
    : FileIOBuffer(lt), cvt(nullptr), tsize(BufferSize()), tcount(0) {
  if (tsize <= 0) tsize = 4096;
  tbuf = new char[tsize];
}

FileIOUnicode::~FileIOUnicode() {
  // Closed here, while the converting flush is still this class's.
  if (fd >= 0) {
    Error e;
    FileIOUnicode::Close(&e);
  }
  delete[] tbuf;
}

void FileIOUnicode::Translator(CharSetCvt* c) {
  // The line and column start over so that conversion errors name a line of this file.
  cvt = c;
  if (!c) return;
  c->currentLine = 1;
  c->column = 0;
  c->IgnoreBOM();
}

int FileIOUnicode::FillBuffer(Error* e) {
  if (!cvt) return FileIOBuffer::FillBuffer(e);
  avail = 0;
  char* const text = buffer.Text();
  const int textSize = static_cast<int>(buffer.Length());
  for (;;) {
    int n = 0;
    // A full tbuf is not read into: the bytes still held are converted first.
    if (tcount < tsize) {
      n = FileIOBinary::Read(tbuf + tcount, tsize - tcount, e);
      if (e->Test()) return 0;
      if (n > 0) tcount += n;
    }
    if (tcount == 0) return 0;

    cvt->ResetErr();
    const char* s = tbuf;
    char* t = text;
    cvt->Cvt(&s, tbuf + tcount, &t, text + textSize);
    if (cvt->LastErr() == CharSetCvt::NOMAPPING) {
      e->Set(MsgSupp::NoTrans) << cvt->currentLine << path;
      return 0;
    }
    const int consumed = static_cast<int>(s - tbuf);
    // For example, 5 bytes of two-byte characters give 2 characters and leave 1 byte, and the next
    // read appends at tbuf + 1. If the file ends there, nothing is consumed and the partial
    // character is reported.
    tcount -= consumed;
    std::memmove(tbuf, s, static_cast<size_t>(tcount));
    if (t > text) {
      avail = static_cast<int>(t - text);
      return avail;
    }
    // A byte-order mark alone gives nothing yet; read on. Only the start of
    // a character at the end of the file is a partial character: an error,
    // as the content read is not the file's whole.
    if (consumed == 0 && n <= 0) {
      e->Set(MsgSupp::PartialCharFile) << cvt->currentLine << path;
      tcount = 0;
      return 0;
    }
  }
}

void FileIOUnicode::FlushBuffer(Error* e) {
  if (!cvt) {
    FileIOBuffer::FlushBuffer(e);
    return;
  }
  char* const text = buffer.Text();
  cvt->ResetErr();
  const char* s = text;
  char* t = tbuf;
  cvt->Cvt(&s, text + snd, &t, tbuf + tsize);
  if (cvt->LastErr() == CharSetCvt::NOMAPPING) {
    e->Set(MsgSupp::NoTrans) << cvt->currentLine << path;
    snd = 0;
    return;
  }
  if (t == tbuf) {
    e->Set(MsgSupp::PartialChar);
    snd = 0;
    return;
  }
  FileIOBinary::Write(tbuf, static_cast<int>(t - tbuf), e);
  // One call may not empty the buffer. If both buffers hold 4096 bytes, 4096 ASCII letters need
  // 8192 bytes in UTF-16: about half are written, the rest move to the front and snd keeps their
  // count.
  const int rest = static_cast<int>(text + snd - s);
  std::memmove(text, s, static_cast<size_t>(rest));
  snd = rest;
}

void FileIOUnicode::Close(Error* e) {
  // Closing comes first because text still buffered is converted on its way out, which needs cvt.
  FileIOBuffer::Close(e);
  tcount = 0;
  cvt = nullptr;
}

FileIOUTF16::FileIOUTF16(LineType lt) : FileIOUnicode(lt) { contentCharSet = CharSetApi::UTF_16_BOM; }

FileIOUTF16::~FileIOUTF16() {
  if (fd >= 0) {
    Error e;
    FileIOUTF16::Close(&e);
  }
  delete cvt;
  cvt = nullptr;
}

void FileIOUTF16::Set(const StrPtr& name) {
  FileSys::Set(name);
  contentCharSet = CharSetApi::UTF_16_BOM;
}

void FileIOUTF16::Open(FileOpenMode m, Error* e) {
  delete cvt;
  cvt = nullptr;
  CharSetCvt* mine;
  if (m == OpenRead)
    mine = new CharSetCvtUTF168(-1, 0);
  else
    mine = new CharSetCvtUTF816(-1, 1);
  FileIOBuffer::Open(m, e);
  if (e->Test()) {
    delete mine;
    return;
  }
  // Called by its qualified name, since this class's own Translator ignores its argument. The
  // converter is installed only once the open has succeeded; until then it is freed here on
  // failure.
  FileIOUnicode::Translator(mine);
}

void FileIOUTF16::Close(Error* e) {
  // The base Close sets cvt to null, so the pointer is kept here and deleted only after the last
  // flush has used it.
  CharSetCvt* mine = cvt;
  FileIOUnicode::Close(e);
  delete mine;
}
