/*
 * Stores the sample board's pages once, in the charset asked for, then answers each GET from that
 * store after a fixed sleep.
 */
#include "tests/app/late_board.h"

#include <string>
#include <thread>

#include "board/pages/sample_board.h"
#include "board/server/answer.h"

namespace tovrik::test {

// board_ is declared before server_, so the pages are there before the first request and outlive
// the server's handler.
LateBoard::LateBoard(PageCharset charset, std::chrono::milliseconds delay)
    : board_(StorePages(SampleBoard(), charset, SampleBoardModified())),
      server_([this, delay](httplib::Server& http) {
        http.Get(".*", [this, delay](const httplib::Request& request, httplib::Response& response) {
          std::this_thread::sleep_for(delay);
          const std::string acceptEncoding = request.get_header_value("Accept-Encoding");
          const BoardAnswer answer =
              AnswerBoardRequest(board_, "GET", request.target, acceptEncoding, {});
          response.status = answer.status;
          if (answer.isPage) {
            // Set for identity pages too, since the request's Accept-Encoding decides the coding
            // either way.
            response.set_header("Vary", "Accept-Encoding");
            if (answer.coding != ContentCoding::Identity) {
              response.set_header("Content-Encoding",
                                  std::string(ContentCodingName(answer.coding)));
            }
          }
          response.set_content(std::string(answer.body()), std::string(answer.contentType));
        });
      }) {}

}  // namespace tovrik::test
