#pragma once
// A board of the test's own on cpp-httplib (HTTP/1.1) that counts the requests for each of its
// pages and the connections they came on, and can hold a page's answer back until the test lets
// it go or answer a page with a status of the test's choosing. It keeps every connection that
// the client keeps. A list is named by its topic ("usdjpy"), a message by its topic and number
// ("usdjpy/7"); a page it was given no text for is answered with 404.

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tests/support/local_server.h"

namespace tovrik::test {

class CountingBoard {
 public:
  CountingBoard();
  // Lets every held answer go first: the server waits for its handlers as it stops.
  ~CountingBoard();
  CountingBoard(const CountingBoard&) = delete;
  CountingBoard& operator=(const CountingBoard&) = delete;

  std::string BaseUrl() const { return server_.BaseUrl(); }

  void SetPage(const std::string& page, std::string utf8Text);
  // The next `times` answers of `page` are this status, with no text.
  void AnswerStatus(const std::string& page, int status, int times);
  // Answers for `page` wait from now on, until Release.
  void Hold(const std::string& page);
  void Release();

  int requests(const std::string& page) const;
  int requests() const;
  // The connections that have carried a request, each kept open as long as the client wants.
  std::size_t connections() const;
  // Requests for `page` that are being held now.
  int waiting(const std::string& page) const;

 private:
  void Answer(const httplib::Request& request, httplib::Response& response);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::string> texts_;
  std::map<std::string, std::pair<int, int>> statuses_;  // the status, and how many times
  std::map<std::string, int> requests_;
  std::map<std::string, int> waiting_;
  std::set<std::string> held_;
  std::set<int> clientPorts_;
  LocalServer server_;  // last: it stops before the members above go
};

// A list page of `count` rows numbered from `newest` down, each with the subject "s" and its
// number; and a message page whose one body line names its number.
std::string ListPage(int newest, int count);
std::string MessagePage(int number);
// The lines each shows in the window.
std::string ListRow(int number);
std::string BodyLine(int number);

}  // namespace tovrik::test
