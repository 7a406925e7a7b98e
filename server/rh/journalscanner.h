// JournalScanner: follows one journal stream and finds the points after
// which no transaction (mx ... ex of one writer) is open, from parsed
// markers or from raw journal text given in pieces of any size. A server
// start header (kind 7) drops the transactions of the run before it. Owns
// its id array; one thread.

#ifndef QX_SERVER_RH_JOURNALSCANNER_H
#define QX_SERVER_RH_JOURNALSCANNER_H

class JournalScanner {
 public:
  JournalScanner();
  ~JournalScanner();
  JournalScanner(const JournalScanner&) = delete;
  JournalScanner& operator=(const JournalScanner&) = delete;

  // kind 0 begin, 1 end; 1 when this marker leaves no transaction open.
  int Mark(int id, int kind);
  // When pos is given, it is set after each boundary found to the offset
  // in text just past the newline that ends the record creating it.
  void Scan(const char* text, int length, int* pos);

  // 0: the text so far ends at the start of a record.
  int State() const { return state; }
  int Open() const { return count; }
  int Boundaries() const { return boundaries; }
  int MostOpen() const { return mostOpen; }
  int Begins() const { return begins; }
  int Ends() const { return ends; }

 private:
  int capacity;
  int* ids;
  int count;
  int begins;
  int ends;
  int boundaries;
  int mostOpen;
  int state;
  int id;
  int kind;
};

#endif
