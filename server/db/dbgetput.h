// DbGetPut: the sink and source through which value types write and read
// single field values of a journal record. Implemented by the text journal;
// an object is used by one thread at a time and owns nothing of the caller's.

#ifndef QX_SERVER_DB_DBGETPUT_H
#define QX_SERVER_DB_DBGETPUT_H

#include "support/strbuf.h"

class Error;

class DbGetPut {
 public:
  virtual ~DbGetPut() {}

  // Readers return false when no value could be read; the error then says
  // why, unless the input simply ended before the value began.
  virtual bool GetString(StrBuf* s, Error* e) = 0;
  virtual bool GetOctets(char* buf, int len, Error* e) = 0;
  virtual bool GetInt(int* v, Error* e) = 0;
  virtual bool GetInt64(long long* v, Error* e) = 0;

  virtual void PutString(const StrPtr& s, Error* e) = 0;
  virtual void PutOctets(const char* bytes, int len, Error* e) = 0;
  virtual void PutInt(int v, Error* e) = 0;
  virtual void PutInt64(long long v, Error* e) = 0;

  // Reads len bytes into out, replacing its content. A length that comes
  // from the input itself is only allocated once the input proved it; the
  // default checks nothing and suits trusted sources.
  virtual bool GetOctets(StrBuf* out, int len, Error* e);
};

#endif
