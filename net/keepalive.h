// KeepAlive: the cancellation probe that long waits consult. IsAlive is
// nonzero while the party the wait serves still wants the result.

#ifndef QX_NET_KEEPALIVE_H
#define QX_NET_KEEPALIVE_H

class KeepAlive {
 public:
  virtual ~KeepAlive() {}
  virtual int IsAlive() = 0;
};

#endif
