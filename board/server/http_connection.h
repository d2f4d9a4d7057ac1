#pragma once
// One client connection of the board, on the event loop its socket belongs to: requests read
// and answered in order (pipelined ones too) until the client closes, falls idle past the
// keep-alive time, takes too long over a request's head, sends one past the head limit, or is
// asked to close by the registry while it waits for a request or its head.

#include <boost/asio/ip/tcp.hpp>

#include "board/server/connection_registry.h"
#include "board/server/published_board.h"

namespace tovrik {

// `registry` has admitted the connection; it and `board` outlive the socket's event loop.
void ServeConnection(boost::asio::ip::tcp::socket socket, const PublishedBoard& board,
                     ConnectionRegistry& registry);

}  // namespace tovrik
