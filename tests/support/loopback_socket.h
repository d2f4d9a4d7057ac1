#pragma once
// The socket plumbing of the misbehaving test peers: a listening socket on a free port of
// 127.0.0.1, and waiting on a connection while a wake pipe can call the wait off.

#include <string>

namespace tovrik::test {

// A TCP socket bound to a free port on 127.0.0.1; returns the socket and fills in the port.
int BindLoopback(int& port);

// A port of 127.0.0.1 that was free a moment ago, for a server started as another process, which
// may lose it to a third before it binds.
int FreeLoopbackPort();

// A socket bound as above and listening, and a wake pipe; throws, closing what it made.
struct LoopbackListener {
  int socket = -1;
  int port = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
};
LoopbackListener ListenOnLoopback();

std::string LoopbackUrl(int port);

// Polls `socket` for `events` and the wake pipe: the socket's revents, -1 when the wake pipe
// fired (or poll failed), 0 when `timeoutMs` (-1: none) passed.
int PollWithWake(int socket, short events, int wake, int timeoutMs);

}  // namespace tovrik::test
