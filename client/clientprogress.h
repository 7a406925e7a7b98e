// ClientProgress: a progress indicator that a ClientUser supplies for a long
// operation (CreateProgress). Its creator owns and deletes it; it is used
// by the thread that runs the command.

#ifndef QX_CLIENT_CLIENTPROGRESS_H
#define QX_CLIENT_CLIENTPROGRESS_H

class StrPtr;

class ClientProgress {
 public:
  virtual ~ClientProgress() = default;
  // A new operation begins.
  virtual void Description(const StrPtr* desc, int units) = 0;
  // The operation's size, 0 when unknown.
  virtual void Total(long total) = 0;
  // The current position; the result is not used by the library.
  virtual int Update(long position) = 0;
  // 1 ended normally, 2 failed (a server report); 0 or 1 from a send.
  virtual void Done(int how) = 0;
};

#endif
