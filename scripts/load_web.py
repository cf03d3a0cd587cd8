#!/usr/bin/python3
"""Load and attack on `tovrel serve` over loopback, bounded in time.

(a) slow clients: many connections trickle a request head or body one byte
    every 2 s while a probe asks /healthz and /v1/group every 100 ms;
(b) keep-alive clients send /v1/group as fast as they are answered;
(c) one XML document of 1 000 784 bytes with 143 364 attributes on one
    element is posted to /v1/group.

Reports latencies and whether every answer was right. Standard library only.
"""
import argparse
import array
import asyncio
import json
import multiprocessing
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HOST = "127.0.0.1"


def start_server(tovrel, args):
    proc = subprocess.Popen([tovrel, "serve", "--listen", HOST + ":0"] + args, stderr=subprocess.PIPE)
    banner = proc.stderr.readline().decode()
    port = int(banner.rsplit(":", 1)[1].strip().rstrip("/"))
    lines = [0]

    def drain():
        for _ in proc.stderr:
            lines[0] += 1

    threading.Thread(target=drain, daemon=True).start()
    return proc, port, lines


def stop_server(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return "killed (a request was still being worked on)"


def expected_answers(tovrel, records):
    """The /v1/group answer for each record: the row `tovrel group` writes, without file and line."""
    with tempfile.NamedTemporaryFile("wb", suffix=".txt", delete=False) as f:
        for r in records:
            f.write(r + b"\n")
        name = f.name
    try:
        rows = subprocess.run([tovrel, "group", "--format", "jsonl", name], capture_output=True, check=True).stdout
    finally:
        os.unlink(name)
    out = []
    for row in rows.decode().splitlines():
        out.append(("{" + row[row.index('"status":'):] + "\n").encode())
    return out


def group_request(record):
    body = json.dumps({"record": record.decode("latin-1")}).encode()
    return (b"POST /v1/group HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
            + str(len(body)).encode() + b"\r\n\r\n" + body)


HEALTH = b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"


class Blocking:
    """One keep-alive connection with blocking reads."""

    def __init__(self, port):
        self.port = port
        self.sock = None
        self.buf = b""

    def request(self, data, timeout, retry=True):
        """Sends data and reads one answer; a connection the server closed is opened again once."""
        for attempt in range(2 if retry else 1):
            try:
                if self.sock is None:
                    self.sock = socket.create_connection((HOST, self.port), timeout=timeout)
                    self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    self.buf = b""
                self.sock.settimeout(timeout)
                self.sock.sendall(data)
                return self.read_answer()
            except (OSError, ConnectionError):
                if self.sock:
                    self.sock.close()
                self.sock = None
                if attempt == 1 or not retry:
                    raise

    def read_answer(self):
        while b"\r\n\r\n" not in self.buf:
            d = self.sock.recv(65536)
            if not d:
                raise ConnectionError("closed")
            self.buf += d
        head, _, rest = self.buf.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            k, _, v = line.partition(b":")
            if k.strip().lower() == b"content-length":
                length = int(v)
        while len(rest) < length:
            d = self.sock.recv(65536)
            if not d:
                raise ConnectionError("closed")
            rest += d
        self.buf = rest[length:]
        return int(head.split(b" ", 2)[1]), rest[:length]


def percentile(sorted_values, p):
    if not sorted_values:
        return float("nan")
    return sorted_values[min(len(sorted_values) - 1, int(p / 100.0 * len(sorted_values)))]


# ---- (a) slow clients --------------------------------------------------------

async def trickler(port, payload, prefix, seconds, interval, stats):
    try:
        reader, writer = await asyncio.open_connection(HOST, port)
    except OSError:
        stats["refused"] += 1
        return
    stats["open"] += 1
    try:
        if prefix:
            writer.write(prefix)
        await asyncio.sleep(random.uniform(0, interval))
        end = time.monotonic() + seconds
        i = 0
        while time.monotonic() < end and i < len(payload):
            writer.write(payload[i:i + 1])
            await writer.drain()
            i += 1
            await asyncio.sleep(interval)
        if reader.at_eof():
            stats["cut"] += 1
    except (OSError, ConnectionError):
        stats["cut"] += 1
    finally:
        writer.close()


def run_tricklers(port, count, seconds, record, stats, ready):
    async def main():
        request = group_request(record)
        head_end = request.index(b"\r\n\r\n") + 4
        tasks = []
        for i in range(count):
            if i % 2 == 0:
                tasks.append(asyncio.ensure_future(trickler(port, request, b"", seconds, 2.0, stats)))
            else:
                tasks.append(asyncio.ensure_future(
                    trickler(port, request[head_end:], request[:head_end], seconds, 2.0, stats)))
            if i % 100 == 99:
                await asyncio.sleep(0.05)
        ready.set()
        await asyncio.gather(*tasks)

    asyncio.run(main())


def slow_clients(tovrel, records, expected, count, seconds):
    proc, port, log = start_server(tovrel, ["--max-connections", str(count + 100), "--max-per-client", "0",
                                            "--request-seconds", str(int(seconds) + 60)])
    stats = {"open": 0, "refused": 0, "cut": 0}
    ready = threading.Event()
    attack = threading.Thread(target=run_tricklers, args=(port, count, seconds, records[0], stats, ready))
    attack.start()
    ready.wait()
    probe = Blocking(port)
    latencies = {"healthz": [], "group": []}
    wrong = failed = 0
    end = time.monotonic() + seconds
    i = 0
    while time.monotonic() < end:
        k = i % len(records)
        start = time.monotonic()
        try:
            if i % 2 == 0:
                status, body = probe.request(HEALTH, 5)
                ok = status == 200
                latencies["healthz"].append(time.monotonic() - start)
            else:
                status, body = probe.request(group_request(records[k]), 5)
                ok = status == 200 and body == expected[k]
                latencies["group"].append(time.monotonic() - start)
            wrong += not ok
        except (OSError, ConnectionError):
            failed += 1
            latencies["healthz" if i % 2 == 0 else "group"].append(5.0)
        i += 1
        time.sleep(max(0.0, 0.1 - (time.monotonic() - start)))
    attack.join()
    status = stop_server(proc)
    print(f"(a) {count} connections trickling a byte every 2 s for {seconds:.0f} s "
          f"(opened {stats['open']}, refused {stats['refused']}, cut by the server {stats['cut']})")
    for name, values in latencies.items():
        values.sort()
        print(f"    /{'v1/group' if name == 'group' else name}: {len(values)} probes, p50 {percentile(values, 50) * 1000:.1f} ms, "
              f"max {values[-1] * 1000:.1f} ms" if values else f"    {name}: no probes")
    worst = max((v[-1] for v in latencies.values() if v), default=float("inf"))
    print(f"    wrong answers {wrong}, failed probes {failed}; goal max < 1000 ms: "
          f"{'met' if worst < 1.0 and not wrong and not failed else 'NOT met'}; server exit {status}")


# ---- (b) keep-alive clients --------------------------------------------------

def keepalive_worker(port, records, expected, clients, seconds, seed, out):
    async def client(index, lat, counts):
        reader, writer = await asyncio.open_connection(HOST, port)
        sock = writer.get_extra_info("socket")
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        rnd = random.Random(seed * 1000 + index)
        requests = [group_request(r) for r in records]
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            k = rnd.randrange(len(records))
            start = time.perf_counter()
            writer.write(requests[k])
            head = await reader.readuntil(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value)
            body = await reader.readexactly(length)
            lat.append(time.perf_counter() - start)
            if not head.startswith(b"HTTP/1.1 200 ") or body != expected[k]:
                counts[0] += 1
        writer.close()

    async def main():
        lat = array.array("d")
        counts = [0]
        results = await asyncio.gather(*(client(i, lat, counts) for i in range(clients)), return_exceptions=True)
        errors = sum(1 for r in results if isinstance(r, BaseException))
        return lat, counts[0], errors

    lat, wrong, errors = asyncio.run(main())
    out.put((lat.tobytes(), wrong, errors))


def keepalive_clients_native(web_load, tovrel, examples, clients, seconds):
    """The C++ client of the tests: lighter than Python, so the figures are the server's."""
    print(f"(b) {clients} keep-alive clients for {seconds:.0f} s (web_load, 20000 generated records):")
    run = subprocess.run([web_load, tovrel, examples, "100000000", "20000", str(clients), str(int(seconds))],
                         capture_output=True, text=True)
    for line in run.stdout.splitlines():
        print("    " + line)
    p99 = None
    for line in run.stdout.splitlines():
        if " p99 " in line:
            p99 = float(line.split(" p99 ")[1].split()[0])
    print(f"    goal p99 <= 50 ms: {'met' if run.returncode == 0 and p99 is not None and p99 <= 50 else 'NOT met'}")


def keepalive_clients(tovrel, records, expected, clients, seconds, processes):
    proc, port, log = start_server(tovrel, ["--max-per-client", "0"])
    out = multiprocessing.Queue()
    per = [clients // processes + (1 if i < clients % processes else 0) for i in range(processes)]
    workers = [multiprocessing.Process(target=keepalive_worker,
                                       args=(port, records, expected, n, seconds, i, out)) for i, n in enumerate(per)]
    start = time.monotonic()
    for w in workers:
        w.start()
    lat = array.array("d")
    wrong = errors = 0
    for _ in workers:
        data, w, e = out.get()
        lat.frombytes(data)
        wrong += w
        errors += e
    for w in workers:
        w.join()
    elapsed = time.monotonic() - start
    status = stop_server(proc)
    values = sorted(lat)
    p99 = percentile(values, 99)
    print(f"(b) {clients} keep-alive clients ({processes} client processes) for {seconds:.0f} s: {len(values)} requests, "
          f"{len(values) / elapsed:.0f} requests/s")
    print(f"    latency p50 {percentile(values, 50) * 1000:.2f} ms, p99 {p99 * 1000:.2f} ms, "
          f"max {values[-1] * 1000:.2f} ms" if values else "    no answers")
    print(f"    wrong answers {wrong}, clients that failed {errors}; goal p99 <= 50 ms: "
          f"{'met' if values and p99 <= 0.05 and not wrong and not errors else 'NOT met'}; server exit {status}")


# ---- (c) the many-attribute document --------------------------------------

def many_attribute_document(size=1000784, attributes=143364):
    first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    rest = first + "0123456789-_"
    names = []
    for a in first:
        for b in rest:
            names.append(a + b)
    i = 0
    while len(names) < attributes:
        a = first[i // (len(rest) ** 2) % len(first)]
        b = rest[i // len(rest) % len(rest)]
        c = rest[i % len(rest)]
        names.append(a + b + c)
        i += 1
    body = "".join(" " + n + "=''" for n in names[:attributes])
    doc = "<ASSESSMENT><R6" + body + "/></ASSESSMENT>"
    doc = doc.replace("/></ASSESSMENT>", " " * max(0, size - len(doc)) + "/></ASSESSMENT>")
    return doc.encode()


def big_document(tovrel, timeout):
    proc, port, log = start_server(tovrel, [])
    doc = many_attribute_document()
    request = (b"POST /v1/group HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: "
               + str(len(doc)).encode() + b"\r\n\r\n" + doc)
    health = []
    done = threading.Event()

    def probe():
        conn = Blocking(port)
        while not done.is_set():
            start = time.monotonic()
            try:
                conn.request(HEALTH, 5)
                health.append(time.monotonic() - start)
            except (OSError, ConnectionError):
                health.append(5.0)
            time.sleep(0.1)

    prober = threading.Thread(target=probe)
    prober.start()
    start = time.monotonic()
    try:
        status, body = Blocking(port).request(request, timeout, retry=False)
        took = time.monotonic() - start
        answer = json.loads(body)
        print(f"(c) {len(doc)}-byte document with 143364 attributes: HTTP {status}, status {answer.get('status')}, "
              f"answered in {took * 1000:.0f} ms; goal < 50 ms: {'met' if took < 0.05 else 'NOT met'}")
        if answer.get("message"):
            print(f"    message: {answer['message']}")
    except (OSError, ConnectionError):
        print(f"(c) {len(doc)}-byte document with 143364 attributes: no answer within {timeout:.0f} s")
    done.set()
    prober.join()
    print(f"    /healthz meanwhile: {len(health)} probes, max {max(health, default=0) * 1000:.1f} ms")
    print(f"    server exit {stop_server(proc)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("tovrel")
    parser.add_argument("examples")
    parser.add_argument("--trickle-connections", type=int, default=1000)
    parser.add_argument("--trickle-seconds", type=float, default=30)
    parser.add_argument("--clients", type=int, default=64)
    parser.add_argument("--keepalive-seconds", type=float, default=60)
    parser.add_argument("--client-processes", type=int, default=4)
    parser.add_argument("--big-timeout", type=float, default=60)
    parser.add_argument("--only", choices=["a", "b", "c"])
    parser.add_argument("--web-load", help="the web_load binary, used as the client of (b) when given")
    args = parser.parse_args()
    with open(os.path.join(args.examples, "records.txt"), "rb") as f:
        records = [line.rstrip(b"\r\n") for line in f if line.strip()]
    expected = expected_answers(args.tovrel, records)
    if len(expected) != len(records):
        sys.exit("tovrel group gave %d rows for %d records" % (len(expected), len(records)))
    if args.only in (None, "a"):
        slow_clients(args.tovrel, records, expected, args.trickle_connections, args.trickle_seconds)
    if args.only in (None, "b"):
        if args.web_load:
            keepalive_clients_native(args.web_load, args.tovrel, args.examples, args.clients, args.keepalive_seconds)
        else:
            keepalive_clients(args.tovrel, records, expected, args.clients, args.keepalive_seconds,
                              args.client_processes)
    if args.only in (None, "c"):
        big_document(args.tovrel, args.big_timeout)


if __name__ == "__main__":
    main()
