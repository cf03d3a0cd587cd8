/*
 * Parses the serve subcommand's options into server options, raises the open-file limit, and runs
 * the web server until SIGINT or SIGTERM. The stop signals are blocked before any thread starts. A
 * waiter thread then receives them with sigwait and calls Stop. After Run returns, the main thread
 * signals the waiter and joins it.
 */
#include "serve.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "server.h"
#include "usage.h"

namespace {

const char kUsage[] =
    "usage: tovrel serve [--listen ADDR:PORT] [--threads N] [--max-connections N]\n"
    "                    [--max-per-client N] [--request-seconds N]\n"
    "\n"
    "Serves the grouper's web page at / and its JSON API under /v1 over HTTP.\n"
    "  --listen ADDR:PORT    where to listen (default 127.0.0.1:8080; port 0\n"
    "                        takes any free port; [ADDR]:PORT for IPv6)\n"
    "  --threads N           XML documents grouped at once, 1 to 256 (default 8)\n"
    "  --max-connections N   connections held at once, 1 to 100000 (default 1000)\n"
    "  --max-per-client N    connections from one client address, 0 for no\n"
    "                        limit (behind a proxy), up to 100000 (default 64)\n"
    "  --request-seconds N   time a client has to send a request's head and\n"
    "                        body, 1 to 3600 (default 30)\n"
    "Logs one line per request on standard error. Stops on SIGINT or SIGTERM\n"
    "once the requests in flight are answered.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "tovrel serve: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// "127.0.0.1:8080", "localhost:0", "[::1]:8080".
bool ParseListen(const std::string& text, std::string& host, int& port) {
  // The last colon splits host from port, so an IPv6 address keeps its inner colons: "[::1]:8080"
  // gives host "[::1]" and port 8080.
  const size_t colon = text.rfind(':');
  // Rejects an empty host, as in ":8080".
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.front() == '[') {
    // "[]" is refused, since the brackets must enclose at least one character.
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  long value = 0;
  // Port 0 is allowed, so the system picks a free port. The port actually bound is read back from
  // server.Port().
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
    if (tovrel::cli::OptionValue(argc, argv, i, "--listen", value, missing)) {
      // `missing` is set when the option was named but no value follows.
      if (missing) return Usage(arg + " needs a value");
      if (!ParseListen(value, options.host, options.port)) {
        return Usage("--listen wants ADDR:PORT, not '" + value + "'");
      }
      continue;
    }
    struct Count {
      const char* name;
      long min, max;
      int* target;
    };
    // The numeric options share one table of name, range and receiving field, so the parsing and
    // the range message are written once.
    const Count counts[] = {
        {"--threads", 1, 256, &options.threads},
        {"--max-connections", 1, 100000, &options.maxConnections},
        {"--max-per-client", 0, 100000, &options.maxConnectionsPerAddress},
        {"--request-seconds", 1, 3600, &options.requestSeconds},
    };
    const Count* matched = nullptr;
    for (const Count& c : counts) {
      if (tovrel::cli::OptionValue(argc, argv, i, c.name, value, missing)) {
        matched = &c;
        break;
      }
    }
    // An argument matching neither --listen nor any table entry stops the command with the usage
    // text and status 2.
    if (matched == nullptr) return Usage("unknown argument '" + arg + "'");
    if (missing) return Usage(arg + " needs a value");
    long count = 0;
    if (!tovrel::cli::ParseCount(value, matched->min, matched->max, count)) {
      return Usage(std::string(matched->name) + " wants a number from " + std::to_string(matched->min) + " to " +
                   std::to_string(matched->max) + ", not '" + value + "'");
    }
    *matched->target = static_cast<int>(count);
  }
  // Each connection holds a descriptor: take what the hard limit allows.
  rlimit files{};
  // The limit is raised only when the soft limit is below the hard one. If setrlimit fails, the
  // server keeps the current limit.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // The signals are taken by one thread of our own; every other thread,
  // the server's included, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // This must happen before the Server and the waiter exist, so their threads inherit the mask and
  // only sigwait can take a stop signal.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  tovrel::web::Server server(options);
  std::string error;
  if (!server.Bind(error)) {
    std::fprintf(stderr, "tovrel serve: %s\n", error.c_str());
    return 1;
  }
  // A host containing a colon is IPv6 and is shown in brackets in the address printed.
  const bool v6 = options.host.find(':') != std::string::npos;
  std::fprintf(stderr, "tovrel serve: listening on http://%s%s%s:%d/\n", v6 ? "[" : "", options.host.c_str(),
               v6 ? "]" : "", server.Port());
  std::fflush(stderr);

  // The lambda captures server by reference, which holds because the thread is joined before
  // server goes out of scope.
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
  });
  server.Run();
  // Run also returns when listening fails; the waiter then needs a wake-up.
  pthread_kill(waiter.native_handle(), SIGTERM);
  // The waiter must be joined before returning, or destroying a joinable std::thread would end the
  // process.
  waiter.join();
  std::fputs("tovrel serve: stopped\n", stderr);
  return 0;
}
