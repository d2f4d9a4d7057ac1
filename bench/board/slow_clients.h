#pragma once
// Connections to a server on 127.0.0.1 that send a request line and then one byte of a header
// line a second, never ending the head, for as long as this object lives; one the server
// closes is opened again, so that `count` stay open or on their way. They take turns through
// each second, as clients that came at different times would, rather than all at once.

#include <atomic>
#include <thread>
#include <vector>

namespace tovrik::bench {

class SlowClients {
 public:
  // Takes a second, opening the clients in turn, so that a run measured after it has them all
  // open; throws std::runtime_error when a socket cannot be made.
  SlowClients(int port, int count);
  ~SlowClients();
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

 private:
  struct Client {
    int socket = -1;
    std::size_t sent = 0;  // bytes of the head so far
  };

  void Open(Client& client) const;
  void Send(Client& client) const;
  // Those of the clients whose turn is `step` of a second's steps.
  template <typename Action>
  void ForStep(int step, Action action);

  int port_;
  std::vector<Client> clients_;
  std::atomic<bool> stopping_ = false;
  std::thread ticker_;
};

}  // namespace tovrik::bench
