// A store that cannot be used as it is: the reason given in one line that names the file, a
// damaged file kept aside, and the viewer going on.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "pages/read_marks.h"
#include "tests/pages/in_child.h"
#include "tests/support/temp_folder.h"

namespace tovrik {
namespace {

constexpr std::string_view kBoard = "http://127.0.0.1:8061";

// Gives an AssertionResult rather than a bool so that a failed EXPECT_TRUE prints both the part
// looked for and the whole text.
testing::AssertionResult Has(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << part << "\" is not in \"" << text << "\"";
}

// Read in binary so that two files can be compared byte for byte. A file that cannot be opened
// gives "".
std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void NoteMany(ReadMarks& marks, int topics) {
  for (int topic = 0; topic < topics; ++topic) {
    const std::string name = "topic " + std::to_string(topic);
    marks.NoteOpened(kBoard, std::u16string(name.begin(), name.end()), topic);
  }
}

// A store of ours whose pages after the first are overwritten: its header still says SQLite.
void WriteDamagedStore(const std::filesystem::path& file) {
  {
    // The inner scope ends the store's life before its file is read and overwritten, so no open
    // store writes to the file afterwards.
    ReadMarksOpening opening = ReadMarks::Open(file);
    ASSERT_TRUE(opening.marks);
    NoteMany(*opening.marks, 300);
  }
  const std::string whole = Bytes(file);
  // Guarantees there is something past the first 4096 bytes to damage, and that the unsigned
  // subtraction below cannot wrap.
  ASSERT_GT(whole.size(), 8192u);
  // Opening with both in and out keeps the existing bytes; out alone would truncate the file and
  // lose the header. The length stays the same too: of 20480 bytes, the first 4096 are kept and
  // the other 16384 become 0x5a.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(4096);
  out << std::string(whole.size() - 4096, '\x5a');
}

// Makes a sound SQLite file whose only fault is that its table is not ours, so a check of the file
// format alone would accept it.
void WriteOtherProgramsDatabase(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE bookmarks(url TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

void WriteText(const std::filesystem::path& file) {
  // The + is evaluated before the <<, so the file gets 64 line breaks and then the text. A problem
  // that quoted this content would break the one-line rule tested below. The temporary stream
  // closes the file at the end of the statement.
  std::ofstream(file) << std::string(64, '\n') + "usdjpy 120\n";
}

struct UnusableFileCase {
  const char* name;
  std::function<void(const std::filesystem::path&)> write;
  const char* why;  // in the problem's line
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const UnusableFileCase& kind, std::ostream* out) { *out << kind.name; }

class UnusableFileTest : public testing::TestWithParam<UnusableFileCase> {};

TEST_P(UnusableFileTest, IsMovedAsideAndAFreshStoreBegins) {
  const test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "read-marks.sqlite";
  GetParam().write(file);
  // Taken before Open, which moves the file away from this path.
  const std::string before = Bytes(file);

  ReadMarksOpening opening = ReadMarks::Open(file);
  EXPECT_TRUE(Has(opening.problem, file.string() + ": "));
  EXPECT_TRUE(Has(opening.problem, GetParam().why));
  EXPECT_TRUE(Has(opening.problem, "moved to " + file.string() + ".damaged"));
  EXPECT_EQ(opening.problem.find('\n'), std::string::npos);
  EXPECT_TRUE(Bytes(file.string() + ".damaged") == before) << "not as it was";
  // Must be an ASSERT, since the lines after it use the store.
  ASSERT_TRUE(opening.marks);
  opening.marks->NoteShown(kBoard, u"usdjpy", 5);
  EXPECT_EQ(opening.marks->NewestShown(kBoard, u"usdjpy"), 5);
  EXPECT_EQ(opening.marks->TakeProblem(), "");
  opening.marks.reset();

  // Damaged again: the first one aside is kept as it was.
  std::filesystem::remove(file);
  // The fresh store has to be gone before this call: SQLite would otherwise add the bookmarks
  // table to that store instead of making another program's database.
  GetParam().write(file);
  opening = ReadMarks::Open(file);
  EXPECT_TRUE(Has(opening.problem, "moved to " + file.string() + ".damaged-2"));
  EXPECT_TRUE(Bytes(file.string() + ".damaged") == before) << "not as it was";
  EXPECT_TRUE(opening.marks);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusableFileTest,
    testing::Values(UnusableFileCase{"Damaged", WriteDamagedStore, "damaged: "},
                    UnusableFileCase{"NotSqlite", WriteText, "not a database"},
                    UnusableFileCase{"AnotherProgramsDatabase", WriteOtherProgramsDatabase,
                                     "not a store of read marks"}),
    [](const testing::TestParamInfo<UnusableFileCase>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so a case's name
      // must hold no blanks.
      return std::string(info.param.name);
    });

// As a user other than root: root reads and writes any folder, whatever its permissions say.
std::string AsPlainUser(const std::function<std::string()>& body) {
  if (geteuid() != 0) return body();
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) return "skip: no user nobody to be";
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  // There is no way back to root either, so this has to run in a child process.
  if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
    return "skip: cannot become nobody";
  }
  return body();
}

// Turns the text a body returns into a test result: "" passes, "skip: " and a reason skips, and
// anything else fails and is printed.
void Verdict(const std::string& verdict) {
  // Matches only at the very start; the prefix is 6 characters long, so substr(6) leaves the
  // reason. GTEST_SKIP returns from this function alone, so the calling test still runs its
  // remaining lines.
  if (verdict.rfind("skip: ", 0) == 0) GTEST_SKIP() << verdict.substr(6);
  EXPECT_EQ(verdict, "");
}

TEST(ReadMarksFailureTest, AFolderThatCannotBeReadLeavesTheViewerWithoutMarks) {
  const test::TempFolder folder;
  const std::filesystem::path locked = folder.path() / "tovrik";
  std::filesystem::create_directory(locked);
  // Others may pass through the outer folder, so that the refusal the plain user meets comes from
  // the locked folder and not from the one above it.
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const std::filesystem::path file = locked / "read-marks.sqlite";
  const std::filesystem::path inside = locked / "state" / "read-marks.sqlite";
  Verdict(test::InChild([&] {
    return AsPlainUser([&]() -> std::string {
      // Two ways to fail: the file's own folder exists but cannot be entered, and the file's
      // folder would first have to be made inside the locked one.
      for (const auto& path : {file, inside}) {
        const ReadMarksOpening opening = ReadMarks::Open(path);
        if (opening.marks) return "a store opened at " + path.string();
        if (opening.problem.find(path.string() + ": ") == std::string::npos ||
            opening.problem.find("Permission denied") == std::string::npos) {
          return "not the problem expected: " + opening.problem;
        }
      }
      return "";
    });
  }));
  // Permissions come back first, since is_empty must list the folder and would throw for an owner
  // who is not root.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  EXPECT_TRUE(std::filesystem::is_empty(locked)) << "nothing made or moved";
}

TEST(ReadMarksFailureTest, APipeInItsPlaceIsLeftAloneWithoutAWait) {
  const test::TempFolder folder;
  const std::filesystem::path file = folder.path() / "read-marks.sqlite";
  // No process holds the other end, so an ordinary blocking open of this pipe for reading would
  // never return.
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  const ReadMarksOpening opening = ReadMarks::Open(file);
  EXPECT_FALSE(opening.marks);
  EXPECT_TRUE(Has(opening.problem, file.string() + ": not a regular file"));
  EXPECT_TRUE(std::filesystem::is_fifo(file));
}

// A tmpfs of its own, mounted over `folder` in a mount namespace of the child's.
std::string OnSmallDisk(const std::filesystem::path& folder,
                        const std::function<std::string()>& body) {
  if (geteuid() != 0) return "skip: a mount namespace of its own needs root";
  if (unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace of its own here";
  // The mounts are made private first; otherwise the tmpfs could spread to the parent's namespace
  // and cover the folder there. The tmpfs goes away with the namespace when the child ends.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") != 0) {
    return "skip: cannot mount a tmpfs here";
  }
  return body();
}

// Fills the file system that holds `file` to its last byte.
void Fill(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  const std::string block(4096, 'x');
  // Runs until a write fails, which can leave less than one block free.
  while (out.write(block.data(), block.size())) {
  }
  // The failed write left the stream in an error state in which further output is refused. Once
  // cleared, single bytes, flushed one at a time, take up the remainder until a flush fails.
  out.clear();
  for (int i = 0; i < 4096 && out.put('x'); ++i) out.flush();
}

TEST(ReadMarksFailureTest, AFullDiskStopsTheMarksButDamagesNothing) {
  const test::TempFolder folder;
  Verdict(test::InChild([&] {
    return OnSmallDisk(folder.path(), [&]() -> std::string {
      const std::filesystem::path file = folder.path() / "tovrik" / "read-marks.sqlite";
      ReadMarksOpening opening = ReadMarks::Open(file);
      if (!opening.marks) return "no store before the disk was full: " + opening.problem;
      opening.marks->NoteShown(kBoard, u"usdjpy", 120);
      Fill(folder.path() / "filler");
      std::string problem;
      // A note may still fit in space the store already holds, so notes go on until one reports a
      // problem. The bound ends the loop if none does; the problem is then empty and the check
      // below fails.
      for (int number = 0; number < 100'000 && problem.empty(); ++number) {
        opening.marks->NoteOpened(kBoard, u"usdjpy", number);
        problem = opening.marks->TakeProblem();
      }
      if (problem.find(file.string() + ": ") == std::string::npos ||
          problem.find("full") == std::string::npos) {
        return "not the problem expected: " + problem;
      }
      opening.marks->NoteOpened(kBoard, u"usdjpy", 1);  // stopped: no second problem
      if (!opening.marks->TakeProblem().empty()) return "the problem was told twice";
      opening.marks.reset();

      const ReadMarksOpening fresh = ReadMarks::Open(folder.path() / "new" / "read-marks.sqlite");
      if (fresh.marks || fresh.problem.find("full") == std::string::npos) {
        return "a new store on a full disk: " + fresh.problem;
      }
      // Reopened while still full, the store is not taken for damaged.
      const ReadMarksOpening full = ReadMarks::Open(file);
      // Whether the store opens on a full disk is not judged here; only moving it aside is a
      // failure.
      if (full.problem.find("moved") != std::string::npos) return "moved aside: " + full.problem;

      std::filesystem::remove(folder.path() / "filler");
      opening = ReadMarks::Open(file);
      if (!opening.marks || !opening.problem.empty()) return "not reopened: " + opening.problem;
      // 120 was noted before the disk filled up. The opened numbers noted since do not count as
      // shown, so they cannot change it.
      if (opening.marks->NewestShown(kBoard, u"usdjpy") != 120) return "the marks were lost";
      return std::string();
    });
  }));
}

}  // namespace
}  // namespace tovrik
