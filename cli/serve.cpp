#include "serve.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "server.h"

namespace {

const char kUsage[] =
    "usage: tovrel serve [--listen ADDR:PORT] [--threads N]\n"
    "\n"
    "Serves the grouper's web page at / and its JSON API under /v1 over HTTP.\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8080; port 0\n"
    "                      takes any free port; [ADDR]:PORT for IPv6)\n"
    "  --threads N         requests served at once, 1 to 256 (default 8)\n"
    "Logs one line per request on standard error. Stops on SIGINT or SIGTERM\n"
    "once the requests in flight are answered.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "tovrel serve: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

bool ParsePositive(const std::string& text, long max, long& value) {
  if (text.empty() || text.size() > 6) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && text[0] != '-' && text[0] != '+' && value >= 0 && value <= max;
}

// "127.0.0.1:8080", "localhost:0", "[::1]:8080".
bool ParseListen(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  long value = 0;
  if (!ParsePositive(text.substr(colon + 1), 65535, value)) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

int ServeCommand(int argc, char** argv) {
  tovrel::web::ServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::string value;
    const bool listen = arg == "--listen" || arg.rfind("--listen=", 0) == 0;
    const bool threads = arg == "--threads" || arg.rfind("--threads=", 0) == 0;
    if (!listen && !threads) return Usage("unknown argument '" + arg + "'");
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return Usage(arg + " needs a value");
    }
    if (listen && !ParseListen(value, options.host, options.port)) {
      return Usage("--listen wants ADDR:PORT, not '" + value + "'");
    }
    long count = 0;
    if (threads && (!ParsePositive(value, 256, count) || count < 1)) {
      return Usage("--threads wants a number from 1 to 256, not '" + value + "'");
    }
    if (threads) options.threads = static_cast<int>(count);
  }

  // The signals are taken by one thread of our own; every other thread,
  // the server's included, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  tovrel::web::Server server(options);
  std::string error;
  if (!server.Bind(error)) {
    std::fprintf(stderr, "tovrel serve: %s\n", error.c_str());
    return 1;
  }
  const bool v6 = options.host.find(':') != std::string::npos;
  std::fprintf(stderr, "tovrel serve: listening on http://%s%s%s:%d/\n", v6 ? "[" : "", options.host.c_str(),
               v6 ? "]" : "", server.Port());
  std::fflush(stderr);

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
  });
  server.Run();
  // Run also returns when listening fails; the waiter then needs a wake-up.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  std::fputs("tovrel serve: stopped\n", stderr);
  return 0;
}
