#include "desktop/services/tcp-transport/tcp_server.h"

#include <unistd.h>

#include <thread>
#include <vector>

#include "desktop/services/tcp-transport/tcp_helper.h"

namespace tcp {

namespace {

constexpr int kBacklog = 128;

}  // namespace

Server::Server() : acceptor(io) {}

// The I/O context goes last: destroying it frees the connections that its
// pending handlers hold, without running them.
Server::~Server() {
  boost::system::error_code ignored;
  acceptor.close(ignored);
}

qx::ECode Server::init(std::uint16_t port, std::size_t threads) {
  threadCount = threads;
  boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
  boost::system::error_code error;
  if (!acceptor.open(endpoint.protocol(), error) &&
      !acceptor.set_option(boost::asio::socket_base::reuse_address(true), error) &&
      !acceptor.bind(endpoint, error) && !acceptor.listen(kBacklog, error))
    return qx::ok;
  boost::system::error_code ignored;
  acceptor.close(ignored);
  std::string message = "127.0.0.1:" + std::to_string(port) + ": " + error.message();
  QX_SET_ERROR(qx::systemError, message.c_str());
  return qx::systemError;
}

std::uint16_t Server::port() const {
  boost::system::error_code error;
  auto endpoint = acceptor.local_endpoint(error);
  return error ? 0 : endpoint.port();
}

void Server::run() {
  start_accept();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < threadCount; ++i) threads.emplace_back([this] { io.run(); });
  for (auto& thread : threads) thread.join();
}

void Server::stop() { io.stop(); }

// The handler holds the server by a plain pointer: the server owns the I/O
// context, so the handler is destroyed, never run, once the server goes.
void Server::start_accept() {
  newConnection = std::make_shared<Connection>(shared_from_this());
  acceptor.async_accept(newConnection->socket(),
                        [this](const boost::system::error_code& error) { handle_accept(error); });
}

void Server::handle_accept(const boost::system::error_code& error) {
  if (!error) {
    if (peerIsOwnUser(newConnection->socket())) {
      newConnection->start();
    } else {
      boost::system::error_code ignored;
      newConnection->socket().close(ignored);
    }
  }
  if (acceptor.is_open()) start_accept();
}

// Anyone on this machine can reach a loopback port; only the user running
// the program may drive it.
bool Server::peerIsOwnUser(const boost::asio::ip::tcp::socket& socket) const {
  boost::system::error_code error;
  auto peer = socket.remote_endpoint(error);
  if (error) return false;
  auto self = socket.local_endpoint(error);
  if (error || !peer.address().is_v4()) return false;
  uid_t uid;
  if (!Helper::SocketUid(peer.address().to_v4().to_uint(), peer.port(),
                         self.address().to_v4().to_uint(), self.port(), uid))
    return false;
  return uid == geteuid();
}

qx::ECode Server::sendRecieved(const ConnectionPtr& connection, const std::string& request,
                               std::string& reply) {
  ITransportChannelPtr channel = connection;
  qx::ECode code = findFirstInterested(
      0, [&](ITransportListener* l) { return l->received(channel, request, reply); },
      qx::notFound);
  if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
  return code;
}

}  // namespace tcp
