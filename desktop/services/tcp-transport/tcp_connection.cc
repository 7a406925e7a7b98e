#include "desktop/services/tcp-transport/tcp_connection.h"

#include <algorithm>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

#include "desktop/core/error/qxassert.h"
#include "desktop/services/tcp-transport/tcp_server.h"

namespace tcp {

Connection::Connection(const std::shared_ptr<Server>& s)
    : strand(boost::asio::make_strand(s->io_context())), socket_(strand), server(s) {}

Connection::~Connection() = default;

void Connection::start() { readHeader(); }

qx::ECode Connection::subscribeListener(const ITransportChannelListenerPtr& listener) {
  qx::ECode code = subscribe(listener);
  if (code != qx::ok) QX_ADD_ERROR_CONTEXT(nullptr);
  return code;
}

qx::ECode Connection::send(const std::string&, std::string&) {
  QX_SET_ERROR(qx::notImplemented, "a connection cannot originate requests");
  return qx::notImplemented;
}

// Reads only the header bytes still missing, so no byte of the body is
// taken before the header is parsed.
void Connection::readHeader() {
  auto self = shared_from_this();
  socket_.async_read_some(
      boost::asio::buffer(buffer.data() + headerBytes, kHeaderSize - headerBytes),
      [self](const boost::system::error_code& error, std::size_t bytes) {
        self->handle_first_read(error, bytes);
      });
}

// An error, or the peer closing, ends the connection without a reply: no
// read is armed again, so the last shared pointer goes with this handler.
void Connection::handle_first_read(const boost::system::error_code& error, std::size_t bytes) {
  if (error) return;
  headerBytes += bytes;
  if (headerBytes < kHeaderSize) {
    readHeader();
    return;
  }
  headerBytes = 0;
  if (Helper::ParseHeader(buffer.data(), length) != qx::ok) {
    done(qx::invalidProtocol);
    return;
  }
  request.clear();
  handle_read(boost::system::error_code(), 0);
}

void Connection::handle_read(const boost::system::error_code& error, std::size_t bytes) {
  if (error) return;
  request.append(buffer.data(), bytes);
  std::size_t missing = static_cast<std::size_t>(length) - request.size();
  if (missing > 0) {
    auto self = shared_from_this();
    socket_.async_read_some(boost::asio::buffer(buffer.data(), std::min(missing, kBufferSize)),
                            [self](const boost::system::error_code& e, std::size_t n) {
                              self->handle_read(e, n);
                            });
    return;
  }
  done(dispatch());
}

// Only the code reaches the peer; the record is dropped. A listener that
// breaks a precondition ends this exchange, not the program.
qx::ECode Connection::dispatch() {
  reply.clear();
  qx::ECode code;
  try {
    if (mode == 0) {
      std::shared_ptr<Server> owner = server.lock();
      code = owner ? owner->sendRecieved(shared_from_this(), request, reply) : qx::disconnected;
    } else {
      const std::string copy = request;
      code = findFirstInterested(
          0, [&copy, this](ITransportChannelListener* l) { return l->received(copy, reply); },
          qx::notFound);
    }
  } catch (const qx::AssertionFailure&) {
    code = qx::unexpected;
  }
  qx::clearError();
  return code;
}

void Connection::done(qx::ECode code) {
  Helper::FrameReply(code, reply);
  auto self = shared_from_this();
  boost::asio::async_write(socket_, boost::asio::buffer(reply),
                           [self](const boost::system::error_code& error, std::size_t) {
                             self->handle_write(error);
                           });
}

void Connection::handle_write(const boost::system::error_code& error) {
  if (error) return;
  mode = 1;
  readHeader();
}

}  // namespace tcp
