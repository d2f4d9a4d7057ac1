/*
 * Remembers in a SQLite file, for each board and topic, the newest number shown and the numbers
 * opened, and lets several viewers share that file. Open makes the folders, has TryOpen check and
 * prepare the store, and moves a damaged or foreign file aside to begin afresh. Reads run one
 * query each; NoteShown and NoteOpened both go through Write, which notes the mark and trims old
 * ones in one transaction. The first SQLite error in a read or a write goes through Failed, after
 * which reads give nothing, writes do nothing, and TakeProblem hands out the reason.
 */
#include "pages/read_marks.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tovrik {
namespace {

// "TvRk": tells our store from another program's SQLite file.
constexpr int kApplicationId = 0x5476526b;

// The cascade works only because TryOpen turns foreign_keys on for its connection. UNIQUE(board,
// topic) is what the ON CONFLICT of kNoteTopic relies on.
constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS topics(
  id INTEGER PRIMARY KEY,
  board TEXT NOT NULL,
  topic TEXT NOT NULL,
  newest_shown INTEGER,
  visited INTEGER NOT NULL,
  UNIQUE(board, topic));
CREATE INDEX IF NOT EXISTS topics_by_visit ON topics(visited);
CREATE TABLE IF NOT EXISTS opened(
  topic_id INTEGER NOT NULL REFERENCES topics(id) ON DELETE CASCADE,
  number INTEGER NOT NULL,
  PRIMARY KEY(topic_id, number)) WITHOUT ROWID;
)";

// The newest shown only rises, whichever viewer writes; `visited` orders the topics for
// dropping, one more than any before, so two viewers never give the same.
constexpr std::string_view kNoteTopic = R"(
INSERT INTO topics(board, topic, newest_shown, visited)
  VALUES(?1, ?2, ?3, (SELECT coalesce(max(visited), 0) + 1 FROM topics))
ON CONFLICT(board, topic) DO UPDATE SET
  visited = excluded.visited,
  newest_shown = max(coalesce(newest_shown, excluded.newest_shown),
                     coalesce(excluded.newest_shown, newest_shown))
RETURNING id)";

// Keeps the ?2 highest numbers. With ?2 = 3 and 10, 20, 30, 40 stored, the offset skips 40, 30 and
// 20 and lands on 10, so 10 goes. With three or fewer the inner query gives NULL, the comparison
// is never true, and nothing goes.
constexpr std::string_view kDropLowestOpened = R"(
DELETE FROM opened WHERE topic_id = ?1 AND number <=
  (SELECT number FROM opened WHERE topic_id = ?1 ORDER BY number DESC LIMIT 1 OFFSET ?2))";

// The same cut by visit: the ?1 latest visited topics stay, and the rows in `opened` of the others
// go with them.
constexpr std::string_view kDropOldestTopics = R"(
DELETE FROM topics WHERE visited <=
  (SELECT visited FROM topics ORDER BY visited DESC LIMIT 1 OFFSET ?1))";

// A prepared statement that carries its first error along: once preparing or binding has failed,
// Step does not run it and code() still tells why. Callers can therefore chain the binds and check
// once at the end.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql)
      : code_(sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_,
                                 nullptr)) {}
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int at, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    Keep(sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int at, std::u16string_view text) {
    // The length is in bytes, not in UTF-16 units.
    Keep(sqlite3_bind_text16(statement_, at, text.data(),
                             static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int at, std::int64_t number) {
    Keep(sqlite3_bind_int64(statement_, at, number));
    return *this;
  }
  Statement& Bind(int at, const std::optional<std::int64_t>& number) {
    if (number) return Bind(at, *number);
    Keep(sqlite3_bind_null(statement_, at));
    return *this;
  }

  // True while a row is there to read; code() says why it stopped.
  bool Step() {
    // SQLITE_DONE stops here as well: another sqlite3_step would run the statement again from its
    // start.
    if (code_ != SQLITE_OK && code_ != SQLITE_ROW) return false;
    code_ = sqlite3_step(statement_);
    return code_ == SQLITE_ROW;
  }
  // SQLITE_OK once the statement ran to its end.
  int code() const { return code_ == SQLITE_DONE ? SQLITE_OK : code_; }
  bool Null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::int64_t Number(int column) const { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) const {
    // An SQL NULL comes back as a null pointer, from which no std::string may be built.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? text : "";
  }

  // Runs to the end, for a statement that gives no rows to read.
  int Run() {
    while (Step()) {
    }
    return code();
  }

 private:
  void Keep(int code) {
    // A later bind that succeeds must not cover an earlier failure.
    if (code_ == SQLITE_OK) code_ = code;
  }

  // Must stay declared before code_: members are initialised in this order, and the prepare call
  // in code_'s initialiser writes this pointer. The other way round, nullptr would overwrite the
  // prepared statement.
  sqlite3_stmt* statement_ = nullptr;
  int code_;
};

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

// Extended codes keep the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xff is 11, SQLITE_CORRUPT.
bool IsDamage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite's own words, with the system's where a system call failed.
std::string Reason(sqlite3* db) {
  std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
  const int systemError = db ? sqlite3_system_errno(db) : 0;
  if (systemError != 0) reason += std::string(" (") + std::strerror(systemError) + ")";
  return reason;
}

// SQLite's check lists each fault on a line of its own; the log gets the first few.
std::string OneLine(std::string text) {
  constexpr size_t kLongest = 200;
  if (text.size() > kLongest) text.resize(kLongest);
  for (char& c : text) c = c == '\n' ? ' ' : c;
  return text;
}

// `db` is set exactly when `reason` is empty. `damaged` makes Open move the file aside and begin
// anew; it is also set for a sound database that is not ours.
struct Attempt {
  Database db;
  std::string reason;  // empty when the store is ready
  bool damaged = false;
};

std::string SingleText(sqlite3* db, std::string_view sql, int& code) {
  Statement statement(db, sql);
  std::string text = statement.Step() ? statement.Text(0) : "";
  // Only the first row is read, so stopping on SQLITE_ROW is success here.
  code = statement.code() == SQLITE_ROW ? SQLITE_OK : statement.code();
  return text;
}

// Read before anything is written, so another program's database stays as it was; in one
// statement, so that a viewer making the tables meanwhile is seen whole or not at all.
bool Ours(sqlite3* db, int& code) {
  Statement read(db,
                 "SELECT application_id, (SELECT count(*) FROM sqlite_master)"
                 " FROM pragma_application_id");
  const bool row = read.Step();
  code = read.code() == SQLITE_ROW ? SQLITE_OK : read.code();
  // With no row the result means nothing; the caller looks at `code` first.
  if (!row) return true;
  // A file just created has id 0 and an empty schema, and may be taken. Id 0 with anything in the
  // schema is somebody else's.
  return read.Number(0) == kApplicationId || (read.Number(0) == 0 && read.Number(1) == 0);
}

// Two viewers may make the tables at once: the second finds them there.
int MakeTables(sqlite3* db) {
  // Tables and application id are committed together, so Ours in another viewer cannot find tables
  // without the id and take the store for a foreign one.
  const std::string sql = "BEGIN IMMEDIATE;" + std::string(kSchema) +
                          "PRAGMA application_id = " + std::to_string(kApplicationId) + ";COMMIT";
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  // An error midway leaves the transaction open on this connection. Where BEGIN itself failed
  // there is nothing to undo, and the result of this call is ignored.
  if (code != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return code;
}

// Switching a new file to write-ahead mode takes it for itself without waiting for a viewer
// that makes the store at the same moment; so it is asked again, as long as a writer waits.
std::string SwitchToWriteAhead(sqlite3* db, int& code) {
  const auto until = std::chrono::steady_clock::now() + kBusyWait;
  while (true) {
    std::string mode = SingleText(db, "PRAGMA journal_mode = WAL", code);
    // Only a busy result is tried again, until kBusyWait has passed; the last `code` then tells
    // the caller. The mask is needed because extended result codes are on.
    if ((code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) return mode;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The order matters: Ours reads before the first write, the switch to write-ahead mode already
// changes the file, and the tables are made only after the check for damage has passed. Each early
// return closes the connection through `db`.
Attempt TryOpen(const std::filesystem::path& file) {
  sqlite3* opened = nullptr;
  const int openCode =
      sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Taken over before the result is looked at: SQLite usually gives a handle for a failed open
  // too, which holds the message and must be closed.
  Database db(opened);
  if (openCode != SQLITE_OK) return {nullptr, Reason(db.get()), IsDamage(openCode)};
  // SQLite may open a write-protected file read-only though asked for both, and reports success.
  if (sqlite3_db_readonly(db.get(), "main") == 1) return {nullptr, "cannot be written", false};
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), static_cast<int>(kBusyWait.count()));
  int code = SQLITE_OK;
  const bool ours = Ours(db.get(), code);
  if (code != SQLITE_OK) return {nullptr, Reason(db.get()), IsDamage(code)};
  if (!ours) return {nullptr, "not a store of read marks", true};
  const std::string mode = SwitchToWriteAhead(db.get(), code);
  if (code != SQLITE_OK) return {nullptr, Reason(db.get()), IsDamage(code)};
  if (mode != "wal") return {nullptr, "cannot be kept in write-ahead mode", false};
  // Foreign keys are a setting of the connection, not of the file, and SQLite ignores the change
  // inside a transaction, so it is made here at each opening.
  code = sqlite3_exec(db.get(), "PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", nullptr,
                      nullptr, nullptr);
  if (code != SQLITE_OK) return {nullptr, Reason(db.get()), IsDamage(code)};
  const std::string check = SingleText(db.get(), "PRAGMA quick_check", code);
  if (code != SQLITE_OK) return {nullptr, Reason(db.get()), IsDamage(code)};
  if (check != "ok") return {nullptr, "damaged: " + OneLine(check), true};
  code = MakeTables(db.get());
  if (code != SQLITE_OK) return {nullptr, Reason(db.get()), IsDamage(code)};
  return {std::move(db), "", false};
}

// Each folder that is missing, for the user alone: the marks say what the user reads.
std::string MakeFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  // Climbs until a folder exists or a relative path runs out. For /a/b/c with only /a there, it
  // collects /a/b and then /a/b/c.
  for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::is_directory(at, error);
       at = at.parent_path()) {
    missing.insert(missing.begin(), at);  // made from the outermost in
  }
  for (const std::filesystem::path& made : missing) {
    // Another viewer may have made the folder since the look above, so EEXIST is no failure.
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return "cannot make the folder " + made.string() + ": " + std::strerror(errno);
    }
  }
  return "";
}

std::filesystem::path WithSuffix(const std::filesystem::path& file, std::string_view suffix) {
  return file.string() + std::string(suffix);
}

// The file and its write-ahead companions under a name of their own that no earlier
// damaged store holds; empty with `problem` set when renaming fails.
std::filesystem::path MoveAside(const std::filesystem::path& file, std::string& problem) {
  // The names tried are file.damaged, file.damaged-2, file.damaged-3 and so on, until one is free.
  std::filesystem::path aside = WithSuffix(file, ".damaged");
  std::error_code error;
  for (int n = 2; std::filesystem::exists(aside, error); ++n) {
    aside = WithSuffix(file, ".damaged-" + std::to_string(n));
  }
  // The -wal file may hold commits not yet in the main file, and SQLite finds it by name, so it
  // has to follow under the same new name.
  for (const std::string_view companion : {"", "-wal", "-shm"}) {
    const std::filesystem::path from = WithSuffix(file, companion);
    if (!std::filesystem::exists(from, error)) continue;
    std::filesystem::rename(from, WithSuffix(aside, companion), error);
    if (error) {
      problem = "cannot be moved aside: " + error.message();
      return {};
    }
  }
  return aside;
}

}  // namespace

ReadMarksOpening ReadMarks::Open(const std::filesystem::path& file) {
  const std::string named = "read marks " + file.string() + ": ";
  const std::string without = "; going on without marks";
  if (std::string problem = MakeFolders(file.parent_path()); !problem.empty()) {
    return {nullptr, named + problem + without};
  }
  // A pipe or a device there would hold the window in its first read.
  std::error_code error;
  // Links are followed, so a link to a regular file passes. Where the kind cannot be read, TryOpen
  // is left to report why.
  const auto kind = std::filesystem::status(file, error).type();
  const bool there = !error && kind != std::filesystem::file_type::not_found;
  if (there && kind != std::filesystem::file_type::regular) {
    return {nullptr, named + "not a regular file" + without};
  }
  Attempt first = TryOpen(file);
  if (first.reason.empty()) {
    return {std::unique_ptr<ReadMarks>(new ReadMarks(first.db.release(), file)), ""};
  }
  // A store that is locked or cannot be written stays where it is; only damage or a foreign
  // database leads on to the move.
  if (!first.damaged) return {nullptr, named + first.reason + without};
  std::string problem;
  // The failed attempt has closed its connection by now, so no handle of its own is open on the
  // files being renamed.
  const std::filesystem::path aside = MoveAside(file, problem);
  if (aside.empty()) return {nullptr, named + first.reason + ", and " + problem + without};
  const std::string told = named + first.reason + "; moved to " + aside.string();
  Attempt fresh = TryOpen(file);
  if (!fresh.reason.empty()) return {nullptr, told + "; a fresh store: " + fresh.reason + without};
  // Marks and a message together: a text here does not mean that the store is missing.
  return {std::unique_ptr<ReadMarks>(new ReadMarks(fresh.db.release(), file)),
          told + ", a fresh store begun"};
}

// Takes over the open handle, which the destructor closes.
ReadMarks::ReadMarks(sqlite3* db, std::filesystem::path file) : db_(db), file_(std::move(file)) {}

ReadMarks::~ReadMarks() { sqlite3_close(db_); }

// Returns whether `code` is an error, and keeps the text of the first one only. It must be called
// before the next SQLite call on db_, whose result would replace the message Reason reads. A lock
// that outlasts the busy wait counts like any other error.
bool ReadMarks::Failed(int code, std::string_view doing) {
  if (code == SQLITE_OK) return false;
  if (!failed_) {
    problem_ = "read marks " + file_.string() + ": " + std::string(doing) + ": " + Reason(db_) +
               "; going on without marks";
  }
  failed_ = true;
  return true;
}

// Nothing is returned alike for an unknown topic, for one with no newest noted yet, and for a
// store that failed.
std::optional<std::int64_t> ReadMarks::NewestShown(std::string_view board,
                                                   std::u16string_view topic) {
  if (failed_) return std::nullopt;
  Statement newest(db_, "SELECT newest_shown FROM topics WHERE board = ?1 AND topic = ?2");
  newest.Bind(1, board).Bind(2, topic);
  std::optional<std::int64_t> shown;
  // A topic entered by NoteOpened alone has NULL here, which Number would turn into 0.
  if (newest.Step() && !newest.Null(0)) shown = newest.Number(0);
  if (Failed(newest.code() == SQLITE_ROW ? SQLITE_OK : newest.code(), "reading")) return {};
  return shown;
}

std::set<std::int64_t> ReadMarks::Opened(std::string_view board, std::u16string_view topic) {
  if (failed_) return {};
  Statement opened(db_,
                   "SELECT number FROM opened JOIN topics ON id = topic_id"
                   " WHERE board = ?1 AND topic = ?2");
  opened.Bind(1, board).Bind(2, topic);
  std::set<std::int64_t> numbers;
  while (opened.Step()) numbers.insert(opened.Number(0));
  // An error partway discards the numbers already read rather than return part of them.
  if (Failed(opened.code(), "reading")) return {};
  return numbers;
}

void ReadMarks::NoteShown(std::string_view board, std::u16string_view topic, std::int64_t newest) {
  Write(board, topic, newest, std::nullopt);
}

void ReadMarks::NoteOpened(std::string_view board, std::u16string_view topic, std::int64_t number) {
  // This counts as a visit too, and enters a topic not seen before.
  Write(board, topic, std::nullopt, number);
}

void ReadMarks::Write(std::string_view board, std::u16string_view topic,
                      const std::optional<std::int64_t>& newest,
                      const std::optional<std::int64_t>& opened) {
  if (failed_) return;
  // IMMEDIATE takes the write lock at once, so no other viewer can write between reading the
  // highest `visited` and storing one more.
  int code = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (Failed(code, "noting a mark")) return;
  std::int64_t topicId = 0;
  {
    Statement note(db_, kNoteTopic);
    // A missing `newest` is bound as NULL and leaves the stored one alone: with 40 stored, both
    // coalesce calls give 40. A lower number, say 35, gives max(40, 35) = 40.
    note.Bind(1, board).Bind(2, topic).Bind(3, newest);
    if (note.Step()) topicId = note.Number(0);
    // The first step gave the id; this runs on to the end, since code() would otherwise still be
    // SQLITE_ROW and pass for a failure below.
    code = note.Run();
  }
  if (code == SQLITE_OK && opened) {
    // OR IGNORE lets a number be opened twice without an error.
    code = Statement(db_, "INSERT OR IGNORE INTO opened(topic_id, number) VALUES(?1, ?2)")
               .Bind(1, topicId)
               .Bind(2, *opened)
               .Run();
    if (code == SQLITE_OK) {
      // In a full topic, a number lower than all those kept is inserted and removed again at once.
      code = Statement(db_, kDropLowestOpened)
                 .Bind(1, topicId)
                 .Bind(2, std::int64_t{kMostOpenedPerTopic})
                 .Run();
    }
  }
  if (code == SQLITE_OK) {
    // The topic just noted has the highest `visited`, so it is the last that this would drop.
    code = Statement(db_, kDropOldestTopics).Bind(1, std::int64_t{kMostTopics}).Run();
  }
  if (code == SQLITE_OK) code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  // Failed goes first, as the rollback would replace SQLite's message. The rollback undoes the
  // mark and the trimming together.
  if (Failed(code, "noting a mark")) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Gives the text once and empties it; the store stays failed.
std::string ReadMarks::TakeProblem() { return std::exchange(problem_, {}); }

}  // namespace tovrik
