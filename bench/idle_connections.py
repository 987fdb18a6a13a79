#!/usr/bin/env python3
"""GET / on a dashboard with and without N idle connections open.

Usage: idle_connections.py PORT PID N [REQUESTS]

Measures, on the dashboard at 127.0.0.1:PORT whose process is PID:
  - the latency of REQUESTS (default 200) GET / one after the other, first
    with no other connection, then with N connections open that send nothing;
  - the resident memory of the process before and with the N connections.
The server closes a silent connection after a couple of seconds: the
connections are opened as fast as possible and measured at once, and the
number still open at the end is reported.

Prints one line: "open_at_rss open_at_end rss_before_kib rss_idle_kib
bytes_per_conn p50_ms p99_ms idle_p50_ms idle_p99_ms seconds", the memory
per connection counted over the connections still open when it was read,
and the seconds from the first connection to the end.
"""

import errno
import os
import select
import socket
import sys
import time

BATCH = 1000


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def get_page(port, request):
    s = socket.create_connection(("127.0.0.1", port))
    try:
        s.sendall(request)
        while s.recv(65536):
            pass
    finally:
        s.close()


def latencies(port, count):
    request = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    times = []
    for _ in range(count):
        start = time.perf_counter()
        get_page(port, request)
        times.append((time.perf_counter() - start) * 1000)
    times.sort()
    return times[len(times) // 2], times[min(len(times) - 1, (len(times) * 99) // 100)]


def open_batch(port, n):
    socks = []
    for _ in range(n):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        rc = s.connect_ex(("127.0.0.1", port))
        if rc not in (0, errno.EINPROGRESS):
            s.close()
            raise OSError(rc, os.strerror(rc))
        socks.append(s)
    poller = select.poll()
    for s in socks:
        poller.register(s, select.POLLOUT)
    pending = len(socks)
    deadline = time.monotonic() + 10
    while pending and time.monotonic() < deadline:
        for fd, _ in poller.poll(1000):
            poller.unregister(fd)
            pending -= 1
    return socks


def open_idle(port, n):
    """Opens n connections in batches well under the listening backlog, each
    established before the next starts, so that none waits for a SYN retry."""
    socks = []
    while len(socks) < n:
        socks += open_batch(port, min(BATCH, n - len(socks)))
    return socks


def still_open(socks):
    n = 0
    for s in socks:
        try:
            data = s.recv(1)
            if data:
                n += 1  # something was sent: open
        except BlockingIOError:
            n += 1
        except OSError:
            pass
    return n


def main():
    port, pid, n = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    latencies(port, 20)  # warm up
    rss_before = rss_kib(pid)
    p50, p99 = latencies(port, count)
    opening = time.monotonic()
    socks = open_idle(port, n)
    time.sleep(0.2)  # the server takes them all
    rss_idle = rss_kib(pid)
    open_at_rss = still_open(socks)
    idle_p50, idle_p99 = latencies(port, count)
    open_at_end = still_open(socks)
    elapsed = time.monotonic() - opening
    for s in socks:
        s.close()
    per_conn = (rss_idle - rss_before) * 1024 / max(1, open_at_rss)
    print(f"{open_at_rss} {open_at_end} {rss_before} {rss_idle} {per_conn:.0f} "
          f"{p50:.3f} {p99:.3f} {idle_p50:.3f} {idle_p99:.3f} {elapsed:.2f}")


if __name__ == "__main__":
    main()
