/*
 * Runs the file readers on real files, directories and FIFOs in a temporary directory and compares
 * whole contents or exact error messages. Regular files go through the raw reader, the strict
 * UTF-8 reader and the source reader, which differ in what they do with bytes that are not UTF-8.
 * A FIFO separates the readers again: one reads it to its end, the others answer "Not a regular
 * file".
 */
#include "core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "config_io/test_support.h"

namespace vireloom::file_read {
namespace {

using config_io::testing::TempDir;
using config_io::testing::write_file;

// Bytes that differ from one position to the next, so a chunk read twice or
// left out shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // Steps of 7 visit all 26 letters before repeating, and `at / 251` shifts the cycle by one every
  // 251 bytes, so blocks of a round size do not look alike: position 0 holds 'a', position 65536
  // holds 'j' ((8 + 1) % 26 = 9).
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>('a' + (at * 7 + at / 251) % 26);
  return bytes;
}

TEST(ReadFileBytes, ReadsFilesOfEverySizeWhole) {
  TempDir dir;
  // The sizes sit just below 4096 and just below, at and just above 65536, where a chunked read is
  // likely to go wrong; 300001 needs several chunks of 64 KiB and ends inside one. Size 0 must
  // succeed with an empty string.
  for (std::size_t size : {0u, 1u, 4095u, 65535u, 65536u, 65537u, 300001u}) {
    SCOPED_TRACE(size);
    const std::string expected = patterned(size);
    write_file(dir / "file.txt", expected);
    const auto bytes = read_file_bytes(dir / "file.txt");
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(*bytes, expected);
    const auto text = read_utf8_file(dir / "file.txt");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, expected);
  }
}

TEST(ReadFileBytes, FailuresNameTheirCause) {
  TempDir dir;
  // The byte 0xff occurs in no UTF-8 text, so this one file must fail in the strict reader and
  // still come back unchanged from the raw one.
  write_file(dir / "bad.txt", "ok \xff\xfe");
  EXPECT_EQ(read_file_bytes(dir / "missing").error().message,
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_file_bytes(dir.path()).error().message, "Is a directory (os error 21)");
  EXPECT_EQ(read_utf8_named_file(dir.path()).error().message, "Is a directory (os error 21)");
  EXPECT_EQ(read_utf8_file(dir / "bad.txt").error().message,
            "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file_bytes(dir / "bad.txt").value(), "ok \xff\xfe");
}

// A source file is read whatever its encoding: each byte sequence that is
// not UTF-8 becomes one U+FFFD, line breaks and valid text stay as they are.
TEST(ReadSourceFile, ReplacesWhatIsNotUtf8AndKeepsTheRest) {
  TempDir dir;
  const std::string replacement = "\xef\xbf\xbd";
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"x = 'caf\xc3\xa9'\n", "x = 'caf\xc3\xa9'\n"},
      {"x = 'caf\xe9'\ny = 1\n", "x = 'caf" + replacement + "'\ny = 1\n"},
      {"\xff\xfe\n", replacement + replacement + "\n"},
      // A sequence cut short before a line break: the break stays.
      {"a\xe2\x82\nb", "a" + replacement + "\nb"},
      {"", ""},
  };
  for (const auto& each : cases) {
    write_file(dir / "source.py", each.bytes);
    EXPECT_EQ(read_source_file(dir / "source.py").value(), each.text) << each.bytes;
  }
  EXPECT_EQ(read_source_file(dir / "missing").error().message,
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_source_file(dir.path()).error().message, "Is a directory (os error 21)");
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // here instead of giving the message.
  const std::filesystem::path fifo = dir / "stream.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_source_file(fifo).error().message, "Not a regular file");
}

TEST(ReadUtf8NamedFile, ReadsAStreamToItsEnd) {
  TempDir dir;
  const std::filesystem::path fifo = dir / "stream";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string expected = patterned(200000);
  // Written in pieces, so the reader meets short reads before the end.
  std::thread writer([&] {
    // Opening a FIFO for writing waits until a reader opens it, hence the separate thread.
    const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    for (std::size_t at = 0; at < expected.size(); at += 70000) {
      const std::size_t count = std::min<std::size_t>(70000, expected.size() - at);
      // `write` may take fewer bytes than asked, so the rest of the piece is offered again from
      // where it stopped. The pieces are 70000, 70000 and 60000 bytes.
      for (std::size_t written = 0; written < count;) {
        const ssize_t n = ::write(descriptor, expected.data() + at + written, count - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
    }
    ::close(descriptor);
  });
  const auto text = read_utf8_named_file(fifo);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the program.
  writer.join();
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text, expected);
  EXPECT_EQ(read_file_bytes(fifo).error().message, "Not a regular file");
}

}  // namespace
}  // namespace vireloom::file_read
