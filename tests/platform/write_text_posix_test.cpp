// The tools' texts on POSIX: the UTF-8 bytes as they are, on standard output and error alike.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/tool_files.h"

namespace {

// What WriteText puts on the stream's descriptor, caught by a pipe in its place.
std::string Written(platform::StandardStream stream, int fd, const std::string& text,
                    bool& answered) {
  int ends[2];
  if (pipe(ends) != 0) return "(no pipe)";
  // Nothing of the test framework's own may be waiting in the C library's buffers meanwhile.
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  const int saved = dup(fd);
  (void)dup2(ends[1], fd);
  (void)close(ends[1]);
  answered = platform::WriteText(stream, text);
  (void)dup2(saved, fd);
  (void)close(saved);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<std::size_t>(n));
  (void)close(ends[0]);
  return got;
}

TEST(WriteTextPosix, WritesTheUtf8BytesAsTheyAre) {
  const std::string text = "C:\\t\\Дмитрий\\山田.tx_: 12 bytes\nJürgen 😀\r\n";
  bool answered = false;
  EXPECT_EQ(Written(platform::StandardStream::Output, STDOUT_FILENO, text, answered), text);
  EXPECT_TRUE(answered);
  EXPECT_EQ(Written(platform::StandardStream::Error, STDERR_FILENO, text, answered), text);
  EXPECT_TRUE(answered);
  EXPECT_FALSE(platform::WriteText(platform::StandardStream::Input, text));
}

TEST(WriteTextPosix, AClosedStreamAnswersFalse) {
  const int saved = dup(STDOUT_FILENO);
  (void)close(STDOUT_FILENO);
  const int null = open("/dev/null", O_RDONLY);  // takes descriptor 1, open for reading only
  EXPECT_FALSE(platform::WriteText(platform::StandardStream::Output, "x"));
  (void)close(null);
  (void)dup2(saved, STDOUT_FILENO);
  (void)close(saved);
}

}  // namespace
