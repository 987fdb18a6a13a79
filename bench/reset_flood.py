#!/usr/bin/env python3
"""GET / on a dashboard while connections to it are opened and reset at once.

Usage: reset_flood.py PORT [PROCESSES] [BATCH] [SECONDS]

PROCESSES (default 4) processes each open BATCH (default 2500) non-blocking
connections to 127.0.0.1:PORT, reset them all (SO_LINGER 0, then close) and
start again, for at most SECONDS (default 8) or 40 batches each, whichever
comes first; they stop by themselves. Meanwhile GET / is asked one request
at a time, every 200 ms, each given 5 s.

Prints one line: "p50_ms p99_ms answered probes connects", the percentiles
over the probes answered.
"""

import errno
import multiprocessing
import os
import socket
import struct
import sys
import time

PROBE_WAIT = 5.0
LINGER_ZERO = struct.pack("ii", 1, 0)


def flood(port, batch, seconds, counter):
    end = time.monotonic() + seconds
    made = 0
    for _ in range(40):
        if time.monotonic() >= end:
            break
        socks = []
        for _ in range(batch):
            try:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            except OSError:
                break
            s.setblocking(False)
            try:
                s.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            except OSError:
                s.close()
                continue
            socks.append(s)
        for s in socks:
            try:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, LINGER_ZERO)
            except OSError:
                pass
            s.close()
        made += len(socks)
    with counter.get_lock():
        counter.value += made


def probe(port):
    request = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=PROBE_WAIT)
    except OSError:
        return None
    try:
        s.settimeout(PROBE_WAIT)
        s.sendall(request)
        data = b""
        while True:
            left = PROBE_WAIT - (time.monotonic() - start)
            if left <= 0:
                return None
            s.settimeout(left)
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        if not data.startswith(b"HTTP/1.1 200"):
            return None
        return (time.monotonic() - start) * 1000
    except OSError:
        return None
    finally:
        s.close()


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    port = int(sys.argv[1])
    procs = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    batch = int(sys.argv[3]) if len(sys.argv) > 3 else 2500
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 8
    counter = multiprocessing.Value("q", 0)
    workers = [multiprocessing.Process(target=flood, args=(port, batch, seconds, counter)) for _ in range(procs)]
    for w in workers:
        w.start()
    time.sleep(0.5)
    latencies = []
    probes = 0
    end = time.monotonic() + seconds - 1
    while time.monotonic() < end and any(w.is_alive() for w in workers):
        probes += 1
        t = probe(port)
        if t is not None:
            latencies.append(t)
        time.sleep(0.2)
    for w in workers:
        w.join()
    print(f"{percentile(latencies, 50):.2f} {percentile(latencies, 99):.2f} {len(latencies)} {probes} {counter.value}")


if __name__ == "__main__":
    main()
