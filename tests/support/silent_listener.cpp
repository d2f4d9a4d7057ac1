/*
 * Keeps each connection that its acceptor hands over, and closes them only once that acceptor is
 * stopped.
 */
#include "tests/support/silent_listener.h"

#include <unistd.h>

namespace tovrik::test {

SilentListener::SilentListener()
    : acceptor_([this](int connection) {
        held_.push_back(connection);
        ++accepted_;
      }) {}

SilentListener::~SilentListener() {
  acceptor_.Stop();
  for (const int connection : held_) ::close(connection);
}

}  // namespace tovrik::test
