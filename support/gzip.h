// Gzip: a resumable gzip compressor and decompressor that works between two
// caller-owned memory windows, one step at a time. The caller sets is/ie and
// os/oe before each call and reads is and os afterwards; the object owns only
// its zlib state. One stream per object, one thread at a time.

#ifndef QX_SUPPORT_GZIP_H
#define QX_SUPPORT_GZIP_H

class Error;

class Gzip {
 public:
  Gzip();
  ~Gzip();
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  // 1: call again (output full or input used up); 0: finished or failed,
  // as the error says.
  int Compress(Error* e);
  int Uncompress(Error* e);

  // The whole stream has gone through (trailer included).
  bool Finished() const;

  const char* is;  // null: the input has ended (compressing)
  const char* ie;
  char* os;
  char* oe;

 private:
  void Queue(int n);
  void Collect(int n);

  void* zs;  // z_stream
  int inflating;
  int deflating;
  int state;
  unsigned char* hp;
  unsigned char* he;
  unsigned long crc;
  unsigned long total;  // uncompressed bytes read back, modulo 2^32
  unsigned char hbuf[10];
  int hflags;
  int skip;
};

#endif
