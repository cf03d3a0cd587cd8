// `tovrel serve` as a process: its options, its log and its stop on a signal.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  int err = -1;  // the read end of its standard error
};

Child Spawn(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  std::string binary = TOVREL_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child child;
  if (posix_spawn(&child.pid, TOVREL_BINARY, &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  child.err = fds[0];
  return child;
}

// Reads standard error up to and including the first line holding `what`.
std::string ReadUntil(int fd, const std::string& what) {
  std::string text;
  char c;
  while (read(fd, &c, 1) == 1) {
    text += c;
    if (c == '\n' && text.find(what) != std::string::npos) break;
  }
  return text;
}

std::string ReadRest(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

int Wait(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

int PortOf(const std::string& banner) {
  const std::string marker = "http://127.0.0.1:";
  const size_t at = banner.find(marker);
  return at == std::string::npos ? -1 : std::atoi(banner.c_str() + at + marker.size());
}

TEST(ServeCommand, ServesLogsAndStopsCleanlyOnASignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    Child child = Spawn({"serve", "--listen", "127.0.0.1:0", "--threads", "2"});
    ASSERT_GT(child.pid, 0);
    const int port = PortOf(ReadUntil(child.err, "listening on"));
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    const auto res = client.Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    client.stop();
    kill(child.pid, signal);
    const std::string log = ReadRest(child.err);
    close(child.err);
    EXPECT_EQ(Wait(child.pid), 0) << log;
    EXPECT_NE(log.find(" GET /healthz 200 "), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
  }
}

TEST(ServeCommand, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"serve", "--listen", "127.0.0.1"},  {"serve", "--listen", "127.0.0.1:99999"},
      {"serve", "--listen", ":8080"},      {"serve", "--listen=127.0.0.1:-1"},
      {"serve", "--threads", "0"},         {"serve", "--threads", "many"},
      {"serve", "--threads", "100000"},    {"serve", "--threads"},
      {"serve", "--port", "8080"},
      {"serve", "--max-connections", "0"}, {"serve", "--max-per-client", "-1"},
      {"serve", "--request-seconds", "0"}, {"serve", "--request-seconds", "3601"},
      {"serve", "--max-per-client"},
  };
  for (const auto& args : cases) {
    Child child = Spawn(args);
    ASSERT_GT(child.pid, 0);
    const std::string err = ReadRest(child.err);
    close(child.err);
    EXPECT_EQ(Wait(child.pid), 2) << args.back() << ": " << err;
    EXPECT_NE(err.find("usage: tovrel serve"), std::string::npos) << err;
  }
}

TEST(ServeCommand, HoldsClientsToItsConnectionLimit) {
  Child child = Spawn({"serve", "--listen", "127.0.0.1:0", "--max-per-client", "1", "--max-connections", "5",
                       "--request-seconds", "60"});
  ASSERT_GT(child.pid, 0);
  const int port = PortOf(ReadUntil(child.err, "listening on"));
  ASSERT_GT(port, 0);
  httplib::Client first("127.0.0.1", port);
  first.set_keep_alive(true);
  ASSERT_TRUE(first.Get("/healthz"));
  // The first connection is still open, so a second from the same address is refused.
  httplib::Client second("127.0.0.1", port);
  const auto refused = second.Get("/healthz");
  EXPECT_TRUE(!refused || refused->status == 503);
  first.stop();
  kill(child.pid, SIGTERM);
  const std::string log = ReadRest(child.err);
  close(child.err);
  EXPECT_EQ(Wait(child.pid), 0) << log;
}

TEST(ServeCommand, SaysSoWhenItCannotListen) {
  Child first = Spawn({"serve", "--listen", "127.0.0.1:0"});
  ASSERT_GT(first.pid, 0);
  const int port = PortOf(ReadUntil(first.err, "listening on"));
  ASSERT_GT(port, 0);
  Child second = Spawn({"serve", "--listen", "127.0.0.1:" + std::to_string(port)});
  const std::string err = ReadRest(second.err);
  close(second.err);
  EXPECT_EQ(Wait(second.pid), 1) << err;
  EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
  kill(first.pid, SIGTERM);
  ReadRest(first.err);
  close(first.err);
  EXPECT_EQ(Wait(first.pid), 0);
}

}  // namespace
