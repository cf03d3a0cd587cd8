#include "serve.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "server.h"
#include "usage.h"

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
  if (!tovrel::cli::ParseCount(text.substr(colon + 1), 0, 65535, value)) return false;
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
    bool missing = false;
    const bool listen = tovrel::cli::OptionValue(argc, argv, i, "--listen", value, missing);
    const bool threads =
        !listen && tovrel::cli::OptionValue(argc, argv, i, "--threads", value, missing);
    if (!listen && !threads) return Usage("unknown argument '" + arg + "'");
    if (missing) return Usage(arg + " needs a value");
    if (listen && !ParseListen(value, options.host, options.port)) {
      return Usage("--listen wants ADDR:PORT, not '" + value + "'");
    }
    long count = 0;
    if (threads && !tovrel::cli::ParseCount(value, 1, 256, count)) {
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
