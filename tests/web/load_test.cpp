// Load on `tovrel serve` over loopback: generated records sent through
// /v1/group by several clients at once, each answer held against the row
// `tovrel group` writes for the same record. Reports throughput, p50/p99
// latency and the server's resident memory before and after.
//
// usage: web_load TOVREL_BINARY EXAMPLES_DIR [REQUESTS [RECORDS [CLIENTS [SECONDS]]]]
// With SECONDS the clients send for that long (REQUESTS at most).
// Exit status 0 when every answer was right and memory stayed flat.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "result.h"
#include "tier_tables.h"
#include "tovrel.h"

extern char** environ;

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Records built from the examples with fields overwritten at random: dates,
// ratings, impairment groups and comorbidity codes from the tier tables, and
// now and then noise, so that every check and both forms get exercised.
std::vector<std::string> GenerateRecords(const std::vector<std::string>& bases, size_t count) {
  std::mt19937 random(20261212);
  std::vector<std::string> codes;
  for (const tovrel::TierTable& t : tovrel::kTierTables) {
    if (t.single != nullptr) {
      for (int r = 0; r < t.rows; ++r) codes.push_back(t.single[r].code);
    }
  }
  const char* impairments[] = {"01.1", "01.2", "02.21", "03.5", "04.110", "05.3", "06.1", "08.51", "99.9", "14.1"};
  const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<std::string> records;
  for (size_t i = 0; i < count; ++i) {
    std::string record = bases[pick(bases.size())];
    record.resize(kRecordLength, ' ');
    for (const ItemRow& item : iTems) {
      if (random() % 4 != 0) continue;
      std::string value;
      const std::string name = item.name;
      if (name == "R6" || name == "R12" || name == "R40") {
        char date[16];
        std::snprintf(date, sizeof date, "%04zu%02zu%02zu", 1900 + pick(130), 1 + pick(12), 1 + pick(28));
        value = date;
      } else if (name == "R21A") {
        value = std::string("  ") + impairments[pick(std::size(impairments))];
      } else if (name.rfind("R24", 0) == 0 && !codes.empty()) {
        value = codes[pick(codes.size())];
      } else if (random() % 10 == 0) {
        for (int c = 0; c < item.width; ++c) value += static_cast<char>(' ' + pick(95));
      } else {
        char rating[8];
        std::snprintf(rating, sizeof rating, "%02zu", pick(10));
        value = rating;
      }
      value.resize(static_cast<size_t>(item.width), ' ');
      record.replace(static_cast<size_t>(item.position - 1), value.size(), value);
    }
    records.push_back(record);
  }
  return records;
}

// The rows `tovrel group` writes for the records, without "file" and "line".
std::vector<std::string> CommandRows(const std::string& tovrel, const std::vector<std::string>& records) {
  char dir[] = "/tmp/tovrel-load-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string in = std::string(dir) + "/records.txt", out = std::string(dir) + "/rows.jsonl";
  {
    std::ofstream file(in, std::ios::binary);
    for (const std::string& r : records) file << r << '\n';
  }
  const std::string command = "'" + tovrel + "' group --format jsonl '" + in + "' > '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<std::string> rows;
  for (std::string row : ReadLines(out)) {
    const size_t status = row.find("\"status\":");
    rows.push_back("{" + row.substr(status));
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return rows;
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string JsonString(const std::string& text) {
  std::string out;
  tovrel::AppendJsonString(out, text);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: web_load TOVREL_BINARY EXAMPLES_DIR [REQUESTS [RECORDS [CLIENTS [SECONDS]]]]\n");
    return 2;
  }
  const std::string tovrel = argv[1], examples = argv[2];
  const size_t requests = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 50000;
  const size_t recordCount = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 20000;
  const size_t clients = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 4;
  const size_t timed = argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 0;
  if (requests == 0 || recordCount == 0 || clients == 0) return 2;

  const std::vector<std::string> records = GenerateRecords(ReadLines(examples + "/records.txt"), recordCount);
  const std::vector<std::string> expected = CommandRows(tovrel, records);
  if (expected.size() != records.size()) {
    std::fprintf(stderr, "web_load: tovrel group gave %zu rows for %zu records\n", expected.size(), records.size());
    return 1;
  }
  size_t grouped = 0;
  for (const std::string& row : expected) grouped += row.rfind("{\"status\":0,", 0) == 0 ? 1 : 0;
  std::printf("web_load: %zu of %zu generated records group (status 0), the others fail a check\n", grouped,
              expected.size());
  std::vector<std::string> bodies;
  for (const std::string& r : records) bodies.push_back("{\"record\":" + JsonString(r) + "}");

  // The server, on a free loopback port.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // All clients come from one address.
  std::string a0 = tovrel, a1 = "serve", a2 = "--listen", a3 = "127.0.0.1:0", a4 = "--threads",
              a5 = std::to_string(std::min<size_t>(clients, 256)), a6 = "--max-per-client", a7 = "0";
  char* args[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), a7.data(), nullptr};
  pid_t server = -1;
  if (posix_spawn(&server, tovrel.c_str(), &actions, nullptr, args, environ) != 0) return 1;
  close(fds[1]);
  std::string banner;
  char c;
  while (banner.find("listening on") == std::string::npos || banner.back() != '\n') {
    if (read(fds[0], &c, 1) != 1) return 1;
    banner += c;
  }
  const int port = std::atoi(banner.c_str() + banner.find("127.0.0.1:") + 10);
  // The request log goes on; drain it so the server never blocks on it.
  std::thread logDrain([fd = fds[0]] {
    char buffer[65536];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  });

  // Warm-up, then the resident size to hold the end against.
  {
    httplib::Client client("127.0.0.1", port);
    for (size_t i = 0; i < 2000; ++i) client.Post("/v1/group", bodies[i % bodies.size()], "application/json");
  }
  const long rssBefore = ResidentKiB(server);

  std::atomic<size_t> next{0}, errors{0}, mismatches{0};
  std::vector<std::vector<double>> latencies(clients);
  const auto deadline =
      std::chrono::steady_clock::now() + (timed > 0 ? std::chrono::seconds(timed) : std::chrono::seconds(180));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (size_t w = 0; w < clients; ++w) {
    workers.emplace_back([&, w] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (size_t i; (i = next++) < requests && std::chrono::steady_clock::now() < deadline;) {
        const size_t k = i % bodies.size();
        const auto t0 = std::chrono::steady_clock::now();
        const auto res = client.Post("/v1/group", bodies[k], "application/json");
        latencies[w].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!res || res->status != 200) {
          ++errors;
        } else if (res->body != expected[k] + "\n") {
          if (mismatches++ < 3) std::fprintf(stderr, "record %zu:\n  api  %s  tovrel %s\n", k, res->body.c_str(), expected[k].c_str());
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long rssAfter = ResidentKiB(server);

  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  logDrain.join();
  close(fds[0]);

  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  const auto percentile = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))]; };
  const bool flat = rssAfter <= rssBefore + 8 * 1024;  // within 8 MiB
  std::printf("web_load: %zu requests (%zu generated records) from %zu clients in %.2f s: %.0f requests/s\n",
              all.size(), records.size(), clients, seconds, all.size() / seconds);
  std::printf("web_load: latency p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile(0.50), percentile(0.99),
              all.empty() ? 0.0 : all.back());
  std::printf("web_load: errors %zu, answers differing from tovrel group %zu\n", errors.load(), mismatches.load());
  std::printf("web_load: server resident memory %ld KiB after warm-up, %ld KiB after the run (%s)\n", rssBefore, rssAfter,
              flat ? "flat" : "GREW");
  std::printf("web_load: server exit status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  const bool ok = (timed > 0 ? !all.empty() : all.size() == requests) && errors == 0 && mismatches == 0 && flat && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0;
  return ok ? 0 : 1;
}
