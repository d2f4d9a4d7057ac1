/*
 * Turns the text of topic files into a Board, refusing anything malformed with a BoardDataError
 * that names the file and, where one line is at fault, its number. LoadBoard gathers a folder's
 * files through ReadTopicFile and hands them to BoardFromTopicFiles, which parses each with
 * ParseTopicFile and joins the topics by id. The parsing is one forward pass of a TopicFileReader,
 * whose line and message counters serve both the checks and the error texts. One faulty file fails
 * the whole board, so a caller gets every topic or none.
 */
#include "board/pages/topic_file.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>

#include "board/pages/page_layout.h"

namespace tovrik {

namespace {

constexpr std::string_view kFieldSeparator = " | ";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Takes lines off the front of text_ until nothing is left, so one reader serves one Read(). text_
// is a view: the caller's text must outlive the reader, while the file name is copied.
class TopicFileReader {
 public:
  TopicFileReader(std::string_view fileName, std::string_view text)
      : fileName_(fileName), text_(text) {
    // Left in place, the mark would become the first character of the topic's name.
    if (text_.starts_with(kUtf8ByteOrderMark)) text_.remove_prefix(kUtf8ByteOrderMark.size());
  }

  BoardTopic Read() {
    BoardTopic topic;
    topic.id = TopicId();
    std::string_view line;
    // Ends at the first line with text or at the end of the file, where NextLine leaves an empty
    // line; the blank check below then catches an empty file as well.
    while (NextLine(line) && IsBlank(line)) {
    }
    if (IsBlank(line)) Fail("there is no topic name");
    if (IsHeadLine(line)) Fail("the first line must be the topic's name");
    topic.name = Utf16(line);
    while (NextLine(line)) {
      if (IsBlank(line)) continue;
      if (IsHeadLine(line)) {
        // Tested before the message is added, so message 10,000 is taken and the head line of
        // message 10,001 is refused.
        if (topic.messages.size() == kMaxMessages) {
          Fail("message " + std::to_string(kMaxMessages + 1) + " is over the limit of " +
               std::to_string(kMaxMessages) + " messages a topic");
        }
        // The counter goes up before ReadHead runs: with 11 messages read, the next head line must
        // be number 12.
        topic.messages.push_back(ReadHead(line, ++messages_));
      } else if (topic.messages.empty()) {
        Fail("a body line before the first message's head line");
      } else {
        topic.messages.back().bodyLines.push_back(Utf16(line));
      }
    }
    try {
      // Needs the finished topic, so it comes after the last line. Its error gets the file name
      // but no line number, since the last line read is not where the fault lies.
      CheckFitsLayout(topic);
    } catch (const BoardDataError& error) {
      throw BoardDataError(fileName_ + ": " + error.what());
    }
    return topic;
  }

 private:
  std::string TopicId() const {
    const std::string_view name = fileName_;
    if (!name.ends_with(".txt") || name.size() == 4) Fail("a topic file is named ID.txt");
    const std::string_view id = name.substr(0, name.size() - 4);
    // The unsigned parameter matters: isalnum is undefined for the negative values that bytes
    // above 127 have where char is signed.
    const bool plain = std::all_of(id.begin(), id.end(), [](unsigned char c) {
      return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
    if (!plain) Fail("a topic id is ASCII letters, digits and \"-._~\"");
    return std::string(id);
  }

  // Gives the next line without its "\n" or "\r\n"; a last line without a line break counts too,
  // and a final line break adds no empty line. The line is counted before its length is checked,
  // so the error names the line that is too long.
  bool NextLine(std::string_view& line) {
    if (text_.empty()) {
      line = {};
      return false;
    }
    const std::size_t end = text_.find('\n');
    line = text_.substr(0, end);
    text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++lineNumber_;
    if (line.size() > kMaxLineBytes) {
      Fail(LineOwner(line) + "a line of " + std::to_string(line.size()) +
           " bytes is over the limit of " + std::to_string(kMaxLineBytes));
    }
    return true;
  }

  // "message 12: " for a line of message 12, its head line included.
  std::string LineOwner(std::string_view line) const {
    // A head line met here is not yet counted in messages_, so it belongs to the next message.
    // Lines before the first head line belong to none.
    const int32_t message = IsHeadLine(line) ? messages_ + 1 : messages_;
    return message == 0 ? std::string() : "message " + std::to_string(message) + ": ";
  }

  static bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
  }

  // "#" and a digit begin a head line; a body line beginning so would need a blank before it.
  static bool IsHeadLine(std::string_view line) {
    return line.size() >= 2 && line[0] == '#' && std::isdigit(static_cast<unsigned char>(line[1]));
  }

  // Cuts at the first four separators and takes the rest as the subject, which may therefore hold
  // " | " itself: "#12 | 2026/12/19 10:15 | poster | 3 | a | b" has the subject "a | b".
  BoardMessage ReadHead(std::string_view line, int32_t expectedNumber) const {
    line.remove_prefix(1);
    std::vector<std::string_view> fields;
    for (int i = 0; i < 4; ++i) {
      const std::size_t end = line.find(kFieldSeparator);
      if (end == std::string_view::npos) {
        Fail("a head line is #NUMBER | YYYY/MM/DD HH:MM | POSTER | VOTES | SUBJECT");
      }
      fields.push_back(line.substr(0, end));
      line.remove_prefix(end + kFieldSeparator.size());
    }
    BoardMessage message;
    message.number = Whole(fields[0], "message number");
    // Keeps the numbers running 1, 2, 3 without gap or repeat, so a message's number is its index
    // in the topic plus one.
    if (message.number != expectedNumber) {
      Fail("message " + std::string(fields[0]) + " where message " +
           std::to_string(expectedNumber) + " belongs");
    }
    message.postedAt = ReadPostedAt(fields[1]);
    message.poster = Utf16(fields[2]);
    message.likes = Whole(fields[3], "vote count");
    message.subject = Utf16(line);
    return message;
  }

  int32_t Whole(std::string_view digits, std::string_view what) const {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops quietly at the first character that is no digit, so "12a" is caught only by
    // comparing the end. It would also read a minus sign, hence the separate test; a number above
    // 2147483647 comes back as an error.
    if (digits.empty() || digits[0] == '-' || error != std::errc{} ||
        end != digits.data() + digits.size()) {
      Fail("the " + std::string(what) + " \"" + std::string(digits) + "\" is no whole number");
    }
    return value;
  }

  PostedAt ReadPostedAt(std::string_view text) const {
    // YYYY/MM/DD HH:MM, every field two digits but the year.
    const bool shaped =
        text.size() == 16 && text[4] == '/' && text[7] == '/' && text[10] == ' ' && text[13] == ':';
    // Must come before the substr calls below, which rely on the fixed offsets.
    if (!shaped) Fail("the date \"" + std::string(text) + "\" is not YYYY/MM/DD HH:MM");
    const PostedAt at{Whole(text.substr(0, 4), "year"), Whole(text.substr(5, 2), "month"),
                      Whole(text.substr(8, 2), "day"), Whole(text.substr(11, 2), "hour"),
                      Whole(text.substr(14, 2), "minute")};
    const std::chrono::year_month_day date{std::chrono::year{at.year},
                                           std::chrono::month(static_cast<unsigned>(at.month)),
                                           std::chrono::day(static_cast<unsigned>(at.day))};
    // ok() knows month lengths and leap years: 2026/02/29 is refused, 2028/02/29 taken. Nothing is
    // tested for being below zero, because Whole lets no minus sign through.
    if (!date.ok() || at.hour > 23 || at.minute > 59) {
      Fail("the date \"" + std::string(text) + "\" does not exist");
    }
    return at;
  }

  std::u16string Utf16(std::string_view utf8) const {
    // One UTF-16 unit per byte is always room enough: three bytes make one unit and four make two.
    // Plain ASCII fills the buffer exactly, which ICU reports as a warning about the missing
    // terminator, not as a failure.
    std::u16string text(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &error);
    if (U_FAILURE(error)) Fail("the line is not UTF-8");
    text.resize(static_cast<std::size_t>(length));
    return text;
  }

  [[noreturn]] void Fail(const std::string& why) const {
    throw BoardDataError(fileName_ + ":" + std::to_string(lineNumber_) + ": " + why);
  }

  std::string fileName_;
  std::string_view text_;
  int32_t lineNumber_ = 0;
  int32_t messages_ = 0;  // head lines read so far
};

}  // namespace

BoardTopic ParseTopicFile(std::string_view fileName, std::string_view utf8Text) {
  return TopicFileReader(fileName, utf8Text).Read();
}

Board BoardFromTopicFiles(const std::vector<TopicFileText>& files) {
  Board board;
  for (const TopicFileText& file : files) {
    BoardTopic topic = ParseTopicFile(file.fileName, file.utf8Text);
    // Copied first, because the topic is moved from in the next statement and the error text still
    // needs the id.
    const std::string id = topic.id;
    if (!board.emplace(id, std::move(topic)).second) {
      throw BoardDataError(file.fileName + ": a second topic with the id " + id);
    }
  }
  if (board.empty()) throw BoardDataError("the board has no topic file");
  return board;
}

std::string ReadTopicFile(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BoardDataError(name + ": cannot be opened: " + std::strerror(errno));
  // Read up to one byte past the limit, which tells a file over it however large it is or
  // grows while it is read.
  std::string text;
  std::array<char, 65536> chunk{};
  // The limit is exactly 64 chunks, so a file of that size goes round once more and gets nothing,
  // while a larger one brings at least one byte and fails the size check below.
  while (in && text.size() <= kMaxTopicFileBytes) {
    in.read(chunk.data(), chunk.size());
    // The last read usually falls short and sets the fail bit, yet its bytes count, so they are
    // added before the loop tests the stream again.
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end of the file sets the fail and end bits only; the bad bit means a real read
  // error.
  if (in.bad()) throw BoardDataError(name + ": cannot be read: " + std::strerror(errno));
  if (text.size() > kMaxTopicFileBytes) {
    throw BoardDataError(name + ": over the limit of " + std::to_string(kMaxTopicFileBytes) +
                         " bytes a topic file");
  }
  return text;
}

Board LoadBoard(const std::filesystem::path& folder) {
  std::vector<TopicFileText> files;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // Subfolders are not entered, and the extension must match in case: "a.TXT" is skipped
      // without an error.
      if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
      files.push_back({entry.path().filename().string(), ReadTopicFile(entry.path())});
    }
  } catch (const std::filesystem::filesystem_error& error) {
    throw BoardDataError("the data folder " + folder.string() +
                         " cannot be read: " + error.code().message());
  }
  if (files.empty())
    throw BoardDataError("the data folder " + folder.string() + " holds no topic file (*.txt)");
  return BoardFromTopicFiles(files);
}

}  // namespace tovrik
