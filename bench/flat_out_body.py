#!/usr/bin/env python3
"""The dashboard's peak memory under one client that sends a body flat out.

Usage: flat_out_body.py PORT PID [SECONDS]

Sends to the dashboard at 127.0.0.1:PORT, whose process is PID, a POST with
one endless chunk, as fast as the connection takes it, until the server
answers or closes the connection, or SECONDS (default 15) pass.

Prints one line: "peak_before_kib peak_after_kib sent_mib seconds status",
the peaks being the process's VmHWM, and status the answer's (0: none).
"""

import select
import socket
import sys
import threading
import time


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def main():
    port, pid = int(sys.argv[1]), int(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 15
    before = peak_kib(pid)
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(
        f"POST /api/sites HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\nfffffffffffffff\r\n".encode()
    )
    block = b"x" * (1 << 20)
    sent = 0
    stop = threading.Event()

    def send():
        nonlocal sent
        try:
            while not stop.is_set():
                s.sendall(block)
                sent += len(block)
        except OSError:
            pass

    sender = threading.Thread(target=send)
    start = time.monotonic()
    sender.start()
    answer = b""
    poller = select.poll()
    poller.register(s, select.POLLIN)
    while time.monotonic() - start < seconds:
        if not poller.poll(200):
            continue
        try:
            chunk = s.recv(65536)
        except OSError:
            break
        if not chunk:
            break
        answer += chunk
    took = time.monotonic() - start
    stop.set()
    try:
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sender.join()
    s.close()
    after = peak_kib(pid)
    status = int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.1 ") else 0
    print(f"{before} {after} {sent / (1 << 20):.0f} {took:.2f} {status}")


if __name__ == "__main__":
    main()
