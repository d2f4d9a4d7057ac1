/*
 * Turns the bytes of a topic list into table rows and one display line per row. LoadTopicFile
 * takes the bytes from ReadWholeFile, has SplitTopicLines decode them and cut them at line ends,
 * then lets AuSepaMak store each line's fields. Decoding comes before any search for commas or
 * line ends, so both work on UTF-16 units whatever the code page was. Rows are stored as they are
 * parsed, so a failure part way leaves the earlier rows filled.
 */
#include "topics/topic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "text/icu_conversion.h"

namespace tovrik {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// A hundred lines of five fields never come near this; anything larger is no topic list.
constexpr size_t kLargestTopicFile = size_t{16} << 20;

bool IsValidUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  // U8_NEXT works with int32_t offsets; the 16 MiB cap in ReadWholeFile keeps a loaded file's
  // length within that range.
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT moves i past the sequence and sets c negative when it is ill-formed. Empty input
    // never gets here and counts as valid.
    if (c < 0) return false;
  }
  return true;
}

// Invalid sequences become U+FFFD, never the legacy SUB.
std::u16string Decode(const char* converterName, std::string_view bytes) {
  const IcuConverter converter = OpenIcuConverter(converterName, UndecodableBytes::kReplace);
  if (!converter) {
    throw IcuConversionError(std::string("topic file: ICU has no converter for ") + converterName);
  }
  return ConvertToUtf16(converter.get(), bytes);
}

std::u16string DecodeTopicBytes(std::string_view bytes) {
  // What a Windows editor writes when it saves as "Unicode".
  if (bytes.starts_with(kUtf16LeBom)) return Decode("UTF-16LE", bytes.substr(kUtf16LeBom.size()));
  if (bytes.starts_with(kUtf16BeBom)) return Decode("UTF-16BE", bytes.substr(kUtf16BeBom.size()));
  // Tested before windows-31j because that converter would also turn most UTF-8 bytes into
  // characters, only wrong ones. One ill-formed sequence anywhere sends the whole file to the
  // fallback.
  if (IsValidUtf8(bytes)) {
    // Left in, the mark would become U+FEFF at the front of row 1's first field.
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    return Decode("UTF-8", bytes);
  }
  return Decode("windows-31j", bytes);
}

std::string FileName(const std::filesystem::path& path) { return path.filename().string(); }

std::string LinePrefix(const std::filesystem::path& path, int32_t line) {
  return FileName(path) + " の " + std::to_string(line) + " 行目: ";
}

std::string CannotOpen(const std::filesystem::path& path, const std::string& why) {
  return FileName(path) + " を開けませんでした: " + why;
}

std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT:
      return "ファイルがありません。";
    case EACCES:
      return "読み取りの権限がありません。";
    default:
      return std::string(std::strerror(error)) + "。";
  }
}

// Only a regular file is read: opening a FIFO would wait for a writer, and a device may never end.
std::string NotRegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return "ファイルではなくフォルダーです。";
  if (S_ISFIFO(mode)) return "通常のファイルではなく名前付きパイプ（FIFO）です。";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "通常のファイルではなくデバイスです。";
  if (S_ISSOCK(mode)) return "通常のファイルではなくソケットです。";
  return "通常のファイルではありません。";
}

// Owns a descriptor that opened successfully and closes it on every way out of ReadWholeFile,
// throws included. Not copyable, since two owners would close the same number twice.
class OpenFile {
 public:
  explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
  ~OpenFile() { close(descriptor_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

std::string ReadWholeFile(const std::filesystem::path& path) {
  struct stat status {};
  // Checked before opening so that a folder or device gets its own message without being opened.
  if (stat(path.c_str(), &status) != 0) {
    throw TopicFileError(OpenFailureMessage(path, errno));
  }
  if (!S_ISREG(status.st_mode))
    throw TopicFileError(CannotOpen(path, NotRegularFile(status.st_mode)));
  // Without O_NONBLOCK a FIFO put in the file's place after the check would block the open.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    throw TopicFileError(OpenFailureMessage(path, errno));
  }
  const OpenFile file(descriptor);
  // Asks about the object actually opened; the path may have come to name something else since the
  // first check.
  if (fstat(descriptor, &status) != 0)
    throw TopicFileError(FileName(path) + " を読み込めませんでした。");
  if (!S_ISREG(status.st_mode))
    throw TopicFileError(CannotOpen(path, NotRegularFile(status.st_mode)));
  // Read in bounded steps: the file may still be growing while it is read.
  std::string bytes;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t count = read(descriptor, buffer.data(), buffer.size());
    // Zero means end of file, the only normal way out; an empty file gives an empty string.
    if (count == 0) return bytes;
    if (count < 0) {
      // A signal interrupted the read before any data arrived, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      throw TopicFileError(FileName(path) + " を読み込めませんでした。");
    }
    bytes.append(buffer.data(), static_cast<size_t>(count));
    // Checked after each append, so memory use passes the limit by at most one 64 KiB buffer.
    // Exactly 16777216 bytes are accepted.
    if (bytes.size() > kLargestTopicFile) {
      throw TopicFileError(FileName(path) + " が大きすぎます（最大 " +
                           std::to_string(kLargestTopicFile >> 20) + " MB）。");
    }
  }
}

}  // namespace

std::string OpenFailureMessage(const std::filesystem::path& path, int error) {
  return CannotOpen(path, OpenFailure(error));
}

void AuSepaMak(std::u16string_view szSRC, int32_t nn, TopicTable& ExchTable) {
  int32_t column = 1;
  size_t start = 0;
  for (auto comma = szSRC.find(u','); comma != std::u16string_view::npos;
       comma = szSRC.find(u',', start)) {
    // An empty field between commas is stored as empty: "a,,c" fills columns 1 to 3. Cell throws
    // at column 6, after the first five are stored.
    ExchTable.Cell(nn, column) = szSRC.substr(start, comma - start);
    start = comma + 1;
    ++column;
  }
  // Nothing is stored when the line is empty or ends in a comma, so "a,b,c,d,e," still fits the
  // five columns.
  if (start < szSRC.size()) ExchTable.Cell(nn, column) = szSRC.substr(start);
}

std::vector<std::u16string> SplitTopicLines(std::string_view bytes, size_t maxLines) {
  const std::u16string text = DecodeTopicBytes(bytes);
  std::vector<std::u16string> lines;
  size_t start = 0;
  // A line end closing the text adds no empty line after it, while a blank line in between is
  // kept: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size() && lines.size() < maxLines) {
    const size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF counts as one line end: in "a\r\nb" end is 1 and start becomes 3.
    start = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
  return lines;
}

std::vector<std::u16string> LoadTopicFile(const std::filesystem::path& path, TopicTable& ExchTable,
                                          int32_t& ExchRow) {
  ExchRow = 1;
  std::vector<std::u16string> topicLines;
  // One line past the table is enough to know the file is too long.
  for (const std::u16string& line : SplitTopicLines(ReadWholeFile(path), kExchLastRow + 1)) {
    // Coming before the split, this leaves too many fields as the only cause of a TableBoundsError
    // below. With 101 lines, rows 1 to 100 are already stored when it throws.
    if (ExchRow > kExchLastRow) {
      throw TopicFileError(LinePrefix(path, ExchRow) + "行が多すぎます（最大 " +
                           std::to_string(kExchLastRow) + " 行）。");
    }
    try {
      AuSepaMak(line, ExchRow, ExchTable);
    } catch (const TableBoundsError&) {
      throw TopicFileError(LinePrefix(path, ExchRow) + "項目が多すぎます（最大 " +
                           std::to_string(kExchColumns) + " 項目）。");
    }
    topicLines.push_back(ExchTable.Cell(ExchRow, 1) + u' ' + ExchTable.Cell(ExchRow, 2));
    // After success ExchRow is one past the last row filled: 4 for three lines, 1 for an empty
    // file.
    ++ExchRow;
  }
  return topicLines;
}

}  // namespace tovrik
