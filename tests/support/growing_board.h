#pragma once
// A board of topics that grow as messages are posted, in the board's page layout: the list
// page with `first` = 1 + 40k shows the 40 messages after the 40k newest. List pages can be
// held back or failed, the newest ones apart from the older; every list request is recorded.
// It may send validators with its newest list pages and answer a request asked if changed with
// 304, or answer 304 to every newest-page request, asked so or not.

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "board/pages/data_model.h"
#include "tests/support/local_server.h"

namespace tovrik::test {

// The row the window makes of message `number`, and of those from `newest` down to `oldest`.
QString Row(int number);
QStringList Rows(int newest, int oldest);

class GrowingBoard {
 public:
  enum class Validation { None, ETag, LastModified, NotModifiedToAll };
  // What a request for a newest list page asked.
  struct Asked {
    std::string ifNoneMatch;
    std::string ifModifiedSince;
    int status = 0;
  };

  explicit GrowingBoard(const std::map<std::string, int32_t>& topics);
  // Lets every held answer go first: the server waits for its handlers as it stops.
  ~GrowingBoard();
  GrowingBoard(const GrowingBoard&) = delete;
  GrowingBoard& operator=(const GrowingBoard&) = delete;

  void Post(const std::string& id, int32_t messages);
  void Validate(Validation validation);
  void HoldOlderPages();
  void ReleaseOlderPages();
  void FailOlderPages(int times);
  void HoldNewestPages();
  void ReleaseNewestPages();
  void FailNewestPages(int times);

  // The `first` of each list request for the topic, in the order they came.
  std::vector<int32_t> firstsAsked(const std::string& id);
  // Each request for a newest list page, in the order they came.
  std::vector<Asked> newestAsked();
  // Newest list pages being held now.
  int newestHeld();
  int requests();
  std::string BaseUrl() const { return server_.BaseUrl(); }

 private:
  void Answer(const httplib::Request& request, httplib::Response& response);
  void AnswerList(const httplib::Request& request, httplib::Response& response,
                  const BoardTopic& topic, std::unique_lock<std::mutex>& lock);
  // Answers a newest page's request from its validators; false: the page is to be sent.
  bool AnswerValidated(const httplib::Request& request, httplib::Response& response,
                       const std::string& etag, const std::string& lastModified);

  std::mutex mutex_;
  std::condition_variable released_;
  bool holdingOlder_ = false;
  bool holdingNewest_ = false;
  int olderFailures_ = 0;
  int newestFailures_ = 0;
  int newestHeld_ = 0;
  int requests_ = 0;
  Validation validation_ = Validation::None;
  std::map<std::string, BoardTopic> topics_;
  std::vector<std::pair<std::string, int32_t>> asked_;
  std::vector<Asked> newestAsked_;
  LocalServer server_;  // last: it answers from the members above until it is gone
};

}  // namespace tovrik::test
