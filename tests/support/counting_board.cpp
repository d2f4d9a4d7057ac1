/*
 * Serves "/bbs" from maps that the test fills and keeps a tally of what was asked. Each request
 * runs through Answer on a server thread: it is counted, waits while its page is held, and then
 * gets a forced status, the page's text or 404, tried in that order. The test's calls and the
 * handlers share the maps under one mutex, and released_ wakes the waiting handlers once held_ is
 * empty.
 */
#include "tests/support/counting_board.h"

namespace tovrik::test {

CountingBoard::CountingBoard()
    : server_([this](httplib::Server& http) {
        // Generous limits, 1000 requests and 60 idle seconds, so that the server does not close a
        // connection which the client means to reuse; that would add to connections().
        http.set_keep_alive_max_count(1000);
        http.set_keep_alive_timeout(60);
        http.Get("/bbs", [this](const httplib::Request& request, httplib::Response& response) {
          Answer(request, response);
        });
      }) {}

CountingBoard::~CountingBoard() { Release(); }

void CountingBoard::SetPage(const std::string& page, std::string utf8Text) {
  std::lock_guard lock(mutex_);
  texts_[page] = std::move(utf8Text);
}

// A second call for the same page replaces what was left of the first.
void CountingBoard::AnswerStatus(const std::string& page, int status, int times) {
  std::lock_guard lock(mutex_);
  statuses_[page] = {status, times};
}

void CountingBoard::Hold(const std::string& page) {
  std::lock_guard lock(mutex_);
  held_.insert(page);
}

void CountingBoard::Release() {
  {
    // The set changes under the mutex, so a handler cannot test it and then miss the wake-up. The
    // lock ends before the notify, so woken handlers can take it at once.
    std::lock_guard lock(mutex_);
    held_.clear();
  }
  released_.notify_all();
}

int CountingBoard::requests(const std::string& page) const {
  std::lock_guard lock(mutex_);
  const auto count = requests_.find(page);
  // find instead of [], which would add an entry and is not allowed in a const method.
  return count == requests_.end() ? 0 : count->second;
}

int CountingBoard::requests() const {
  std::lock_guard lock(mutex_);
  int total = 0;
  for (const auto& [page, count] : requests_) total += count;
  return total;
}

// Connections are told apart by the client's port, so many requests on one kept connection count
// once.
std::size_t CountingBoard::connections() const {
  std::lock_guard lock(mutex_);
  return clientPorts_.size();
}

int CountingBoard::waiting(const std::string& page) const {
  std::lock_guard lock(mutex_);
  const auto count = waiting_.find(page);
  return count == waiting_.end() ? 0 : count->second;
}

void CountingBoard::Answer(const httplib::Request& request, httplib::Response& response) {
  std::string page = request.get_param_value("tid");
  // mid=1 with a type is the topic's list, "usdjpy"; mid=7 becomes "usdjpy/7", and mid=1 without a
  // type is message 1, "usdjpy/1".
  if (request.get_param_value("mid") != "1" || !request.has_param("type")) {
    page += "/" + request.get_param_value("mid");
  }
  std::unique_lock lock(mutex_);
  clientPorts_.insert(request.remote_port);
  // Counted before the wait, so a test can see a held request arrive.
  ++requests_[page];
  ++waiting_[page];
  // The wait gives up the mutex while it sleeps. Status and text are looked up afterwards, so what
  // the test sets during the hold is what the client gets.
  released_.wait(lock, [this, &page] { return !held_.contains(page); });
  --waiting_[page];
  if (const auto status = statuses_.find(page); status != statuses_.end()) {
    response.status = status->second.first;
    // With times = 2 the count goes to 1, then to 0 and the entry is erased; the third request
    // gets the page's text.
    if (--status->second.second == 0) statuses_.erase(status);
    return;
  }
  const auto text = texts_.find(page);
  if (text == texts_.end()) {
    response.status = 404;
    return;
  }
  response.set_content(text->second, "text/html; charset=UTF-8");
}

std::string ListPage(int newest, int count) {
  std::string page = "<table><tr><th>日時</th></tr>";
  // ListPage(7, 3) makes rows 7, 6 and 5.
  for (int number = newest; number > newest - count; --number) {
    const std::string n = std::to_string(number);
    page += "<tr><td>" + n + "</td><td>12/19</td><td>a</td><td>b</td><td>c</td><td>d</td>" +
            "<td>e</td><td>s" + n + "</td></tr>";
  }
  return page + "</table>";
}

std::string MessagePage(int number) {
  return "<p>投稿者&nbsp;</p><p>1</p><p>2</p><p>3</p><p>4</p><p>5</p><p>" + BodyLine(number) +
         "</p>";
}

std::string ListRow(int number) {
  const std::string n = std::to_string(number);
  return n + " 12/19  >s" + n + "<";
}

std::string BodyLine(int number) { return "本文の番号は " + std::to_string(number) + " です。"; }

}  // namespace tovrik::test
