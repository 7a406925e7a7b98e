// tcp::Server: the companion port, on 127.0.0.1 only. It accepts
// connections and offers the first frame of each to its listeners
// (ITransportListener); later frames go to the connection's own.
// Must be owned by a shared pointer before run. init once, then run on a
// thread of its own until stop(), which any thread may call. The server
// must outlive run's return. Connections whose peer belongs to another user
// are closed unanswered.

#ifndef QX_DESKTOP_SERVICES_TCP_TRANSPORT_TCP_SERVER_H
#define QX_DESKTOP_SERVICES_TCP_TRANSPORT_TCP_SERVER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "desktop/core/notifier/notifier.h"
#include "desktop/services/tcp-transport/i_transport.h"
#include "desktop/services/tcp-transport/tcp_connection.h"

namespace tcp {

class Server : public Notifier<ITransportListener>, public std::enable_shared_from_this<Server> {
 public:
  Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Listens on 127.0.0.1:port (0: a port the system picks, see port()),
  // served later by threadCount I/O threads. ok, or systemError with a
  // current error when the port cannot be had.
  qx::ECode init(std::uint16_t port, std::size_t threadCount);
  // The port listened on; 0 before init.
  std::uint16_t port() const;

  // Serves until stop(); with no I/O threads it returns at once.
  void run();
  void stop();

  boost::asio::io_context& io_context() { return io; }

  // A connection's first frame, offered to the listeners: their answer, or
  // notFound when nobody took it, with this location added on failure.
  qx::ECode sendRecieved(const ConnectionPtr& connection, const std::string& request,
                         std::string& reply);

 private:
  void start_accept();
  void handle_accept(const boost::system::error_code& error);
  bool peerIsOwnUser(const boost::asio::ip::tcp::socket& socket) const;

  std::size_t threadCount = 0;
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor;
  ConnectionPtr newConnection;
};

using ServerPtr = std::shared_ptr<Server>;

}  // namespace tcp

#endif
