// The HTTP service behind `tovrel serve`: the JSON API and the page.
#ifndef TOVREL_WEB_SERVER_H
#define TOVREL_WEB_SERVER_H

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace tovrel::web {

// Request body limits. A record is 2785 characters and an XML assessment a
// few kilobytes, so a megabyte leaves room without inviting abuse; a batch
// is read in pieces and never held whole.
constexpr size_t kJsonBodyLimit = 1 << 20;
constexpr size_t kBatchBodyLimit = size_t{256} << 20;
// Deeper JSON than this is refused before it is parsed.
constexpr int kJsonDepthLimit = 32;
// Bytes of a request's line and headers in all; past it the answer is 414
// when the request line alone is that long, else 431.
constexpr size_t kHeadLimit = 64 * 1024;
// Seconds an answer may take to leave.
constexpr int kWriteTimeoutSeconds = 10;
// Seconds a client may take over its request line and headers in all.
constexpr int kHeadSeconds = 20;
// Seconds a client may take over a whole request, head and body; a batch
// body instead gets this long for each further MiB.
constexpr int kRequestSeconds = 30;
// Seconds an open connection may wait for its next request.
constexpr int kIdleSeconds = 5;
// Connections held at once, in all and from one client address; more are
// answered 503 and closed.
constexpr int kMaxConnections = 1000;
constexpr int kMaxConnectionsPerAddress = 64;

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  int threads = 8;    // grouping XML documents at once
  int ioThreads = 2;  // reading and writing connections; never wait on a client
  int headSeconds = kHeadSeconds;
  int requestSeconds = kRequestSeconds;
  int idleSeconds = kIdleSeconds;
  int maxConnections = kMaxConnections;
  int maxConnectionsPerAddress = kMaxConnectionsPerAddress;  // 0: no limit (behind a proxy)
  std::FILE* log = stderr;  // one line per request; nullptr logs nothing
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket; false with a reason when it cannot.
  bool Bind(std::string& error);
  // The bound port (useful after binding to port 0).
  int Port() const { return port_; }
  // Serves until Stop(); returns once the requests in flight are answered.
  void Run();
  // May be called from any thread, before, during or after Run().
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ServerOptions options_;
  int port_ = -1;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> runStarted_{false};
  std::atomic<bool> runDone_{false};
};

}  // namespace tovrel::web

#endif
