// Text files whose bytes on disk are in another character set while the
// program reads and writes UTF-8. FileIOUnicode converts with a converter
// the caller installs (and keeps owning) after each open; FileIOUTF16 makes
// its own UTF-16 converters at each open. Line ends are translated on the
// UTF-8 side. One thread at a time.

#ifndef QX_SUPPORT_FILEIOUNICODE_H
#define QX_SUPPORT_FILEIOUNICODE_H

#include "support/fileiobuffer.h"

class FileIOUnicode : public FileIOBuffer {
 public:
  explicit FileIOUnicode(LineType lineType);
  ~FileIOUnicode() override;

  // Null removes the converter; a converter is reset for a new file.
  void Translator(CharSetCvt* c) override;
  int FillBuffer(Error* e) override;
  void FlushBuffer(Error* e) override;
  // Forgets the converter.
  void Close(Error* e) override;

 protected:
  CharSetCvt* cvt;
  char* tbuf;
  int tsize;
  int tcount;  // undecoded file bytes held when reading
};

class FileIOUTF16 : public FileIOUnicode {
 public:
  explicit FileIOUTF16(LineType lineType);
  ~FileIOUTF16() override;

  void Set(const StrPtr& name) override;
  void Translator(CharSetCvt*) override {}
  void Open(FileOpenMode mode, Error* e) override;
  void Close(Error* e) override;
};

#endif
