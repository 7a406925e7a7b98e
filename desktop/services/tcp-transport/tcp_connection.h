// tcp::Connection: one accepted connection of a tcp::Server, carrying any
// number of request/reply exchanges one at a time. The first frame goes to
// the server's listeners; once the first reply is written, later frames go
// to the connection's own listeners.
// Owned by shared pointers only (the pending read or write holds one); when
// the last goes, the socket closes. Every handler runs on the connection's
// strand, so the connection is never touched by two threads at once.

#ifndef QX_DESKTOP_SERVICES_TCP_TRANSPORT_TCP_CONNECTION_H
#define QX_DESKTOP_SERVICES_TCP_TRANSPORT_TCP_CONNECTION_H

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "desktop/core/notifier/notifier.h"
#include "desktop/services/tcp-transport/i_transport_channel.h"
#include "desktop/services/tcp-transport/tcp_helper.h"

namespace tcp {

class Server;

class Connection : public ITransportChannel,
                   public Notifier<ITransportChannelListener>,
                   public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(const std::shared_ptr<Server>& server);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() override;

  boost::asio::ip::tcp::socket& socket() { return socket_; }
  // Begins the first exchange. Requires: accepted, held by a shared pointer.
  void start();

  qx::ECode subscribeListener(const ITransportChannelListenerPtr& listener) override;
  // This side never originates requests: notImplemented.
  qx::ECode send(const std::string& request, std::string& reply) override;

 private:
  static constexpr std::size_t kBufferSize = 8192;

  void readHeader();
  void handle_first_read(const boost::system::error_code& error, std::size_t bytes);
  void handle_read(const boost::system::error_code& error, std::size_t bytes);
  qx::ECode dispatch();
  void done(qx::ECode code);
  void handle_write(const boost::system::error_code& error);

  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  boost::asio::ip::tcp::socket socket_;
  std::array<char, kBufferSize> buffer;
  std::size_t headerBytes = 0;  // of the header being read
  int length = 0;               // of the current request's body
  std::string request;
  std::string reply;
  std::weak_ptr<Server> server;
  int mode = 0;  // 0 until the first reply is written, then 1
};

using ConnectionPtr = std::shared_ptr<Connection>;

}  // namespace tcp

#endif
