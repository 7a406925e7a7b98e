// AppleSingle and AppleDouble streams: a 26-byte header, a table of entry
// descriptors and the entries' data. AppleForkSplit hands the entries of a
// stream fed in pieces to the handlers that take them (it does not own
// them); AppleForkCombine collects entries and gives them back as one
// stream, spilling large data to a temporary file it owns. One thread at a
// time per object.

#ifndef QX_SUPPORT_APPLEFORK_H
#define QX_SUPPORT_APPLEFORK_H

#include "support/strbuf.h"

class Error;
class FileSys;

// Entry ids of the format that the library handles.
enum AppleEntryId : unsigned int {
  AppleEntryData = 1,
  AppleEntryResource = 2,
  AppleEntryName = 3,
  AppleEntryComment = 4,
  AppleEntryFinderInfo = 9,
};

class AppleFork {
 public:
  virtual ~AppleFork() {}
  virtual bool WillHandle(unsigned int id) = 0;
  virtual void WriteOpen(unsigned int id, Error* e) = 0;
  virtual void Write(const char* buf, int len, Error* e) = 0;
  virtual void WriteClose(Error* e) = 0;
};

class AppleForkSplit {
 public:
  static const int MaxHandlers = 5;

  AppleForkSplit();

  // Handlers are asked in the order they were added.
  void AddHandler(AppleFork* h);
  void Write(const char* buf, int len, Error* e);
  // Ends the stream; the splitter is then empty, handlers included.
  void Done(Error* e);

 private:
  void Reset();

  AppleFork* handlers[MaxHandlers];
  int handlerCount;
  StrBuf header;  // the header, then the descriptor table
  long long need;
  int entryCount;
  int entryIndex;
  AppleFork* current;
  int state;  // 0 header, 1 descriptor table, 2 next entry, 3 entry data
};

class AppleForkCombine : public AppleFork {
 public:
  AppleForkCombine();
  ~AppleForkCombine() override;

  bool WillHandle(unsigned int) override { return true; }
  void WriteOpen(unsigned int id, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  void WriteClose(Error* e) override;
  // The stream, once every entry is written; 0 at its end, -1 on error.
  int Read(char* buf, int len, Error* e);

  int HasDataFork() const { return hasDataFork; }

  // Held data beyond this goes to a temporary file.
  static const int SpillSize = 0x19000;

 private:
  StrBuf header;
  StrBuf data;
  int entries;
  long long length;  // of the entry being written, then the read position
  int hasDataFork;
  FileSys* spill;  // owned; null while the data is small
  int readState;   // 0 not yet read, 1 header, 2 data, 3 end
};

#endif
