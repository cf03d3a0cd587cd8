// The chunked line reader gives the same lines as a plain split, whatever
// the chunk size, and keeps only the head of a long line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "line_reader.h"

namespace {

using tovrel::cli::LineReader;

struct Expected {
  std::string text;
  bool cut;
  bool hasNul;
};

// The reference: split at LF, drop one CR before it, no line after a final LF.
std::vector<Expected> Split(const std::string& input, size_t keep) {
  std::vector<Expected> lines;
  size_t start = 0;
  while (start < input.size()) {
    size_t lf = input.find('\n', start);
    const bool last = lf == std::string::npos;
    if (last) lf = input.size();
    std::string line = input.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool cut = line.size() > keep;
    if (cut) line.resize(keep);
    lines.push_back({line, cut, line.find('\0') != std::string::npos});
    start = lf + 1;
  }
  return lines;
}

int Open(const std::string& content) {
  char path[] = "/tmp/tovrel-lines-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  unlink(path);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(LineReader, SameLinesAsAPlainSplitForEveryChunkSize) {
  const std::string longLine(50, 'x');
  const std::vector<std::string> inputs = {
      "",
      "\n",
      "abc",
      "abc\n",
      "abc\r\ndef\r\n",
      "a\n\nb\n\n",
      "\r\n\r",
      "cr\rinside\n",
      longLine + "\n" + longLine + "\r\n" + longLine,
      "12345678\r\n123456789\n1234567890\r\n",
      std::string("nul\0here\n\0\n", 11),
      std::string("long tail\0", 10) + longLine + "\n",
  };
  for (const size_t keep : {size_t{1}, size_t{8}, size_t{9}, size_t{1000}}) {
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, LineReader::kDefaultChunk}) {
      for (const std::string& input : inputs) {
        SCOPED_TRACE("keep " + std::to_string(keep) + " chunk " + std::to_string(chunk) +
                     " input '" + input + "'");
        const int fd = Open(input);
        LineReader reader(fd, keep, chunk);
        LineReader::Line line;
        std::vector<Expected> got;
        long number = 0;
        while (reader.Next(line)) {
          EXPECT_EQ(line.number, ++number);
          got.push_back({std::string(line.text), line.cut, line.hasNul});
        }
        EXPECT_EQ(reader.Error(), 0);
        EXPECT_EQ(reader.BytesRead(), input.size());
        close(fd);
        const std::vector<Expected> want = Split(input, keep);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(got[i].text, want[i].text) << "line " << i + 1;
          EXPECT_EQ(got[i].cut, want[i].cut) << "line " << i + 1;
          EXPECT_EQ(got[i].hasNul, want[i].hasNul) << "line " << i + 1;
        }
      }
    }
  }
}

TEST(LineReader, ReadErrorIsReported) {
  char dir[] = "/tmp/tovrel-lines-dir-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const int fd = open(dir, O_RDONLY);
  ASSERT_GE(fd, 0);
  LineReader reader(fd, 10);
  LineReader::Line line;
  EXPECT_FALSE(reader.Next(line));
  EXPECT_EQ(reader.Error(), EISDIR);
  close(fd);
  rmdir(dir);
}

// A long line whose end is not in the chunk read is handed over as soon as
// it is known to be cut, and the next call skips its rest; every read is
// reported, the skipped ones too.
TEST(LineReader, CutLineComesBeforeItsEndIsRead) {
  const std::string input = std::string(200, 'x') + "\ny\n";
  const int fd = Open(input);
  LineReader reader(fd, 10, 16);
  std::vector<unsigned long long> reads;
  reader.OnRead([&](unsigned long long read) { reads.push_back(read); });
  LineReader::Line line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_TRUE(line.endUnread);
  EXPECT_TRUE(line.cut);
  EXPECT_EQ(line.number, 1);
  EXPECT_EQ(line.text, std::string(10, 'x'));
  EXPECT_EQ(reads, (std::vector<unsigned long long>{16}));
  ASSERT_TRUE(reader.Next(line));
  EXPECT_FALSE(line.endUnread);
  EXPECT_EQ(line.number, 2);
  EXPECT_EQ(line.text, "y");
  EXPECT_FALSE(reader.Next(line));
  EXPECT_EQ(reads.back(), input.size());
  EXPECT_EQ(reads.size(), (input.size() + 15) / 16);
  EXPECT_FALSE(reader.Shrank());
  close(fd);
}

// A regular file cut short between two reads is told apart from one read
// to its end; a pipe has no size to compare with.
TEST(LineReader, FileThatShrinksWhileReadIsTold) {
  const std::string input(64, '\n');
  const int fd = Open(input);
  LineReader reader(fd, 10, 8);
  LineReader::Line line;
  ASSERT_TRUE(reader.Next(line));
  ASSERT_EQ(ftruncate(fd, 0), 0);
  long lines = 1;
  while (reader.Next(line)) ++lines;
  EXPECT_EQ(lines, 8);
  EXPECT_EQ(reader.Error(), 0);
  EXPECT_TRUE(reader.Shrank());
  EXPECT_EQ(reader.Expected(), input.size());
  close(fd);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(write(pipeFds[1], "a\nb\n", 4), 4);
  close(pipeFds[1]);
  LineReader piped(pipeFds[0], 10, 2);
  while (piped.Next(line)) {
  }
  EXPECT_FALSE(piped.Shrank());
  close(pipeFds[0]);
}

}  // namespace
