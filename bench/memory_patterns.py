#!/usr/bin/env python3
"""Peak memory of the dashboard under each hostile client pattern, before and after.

Usage: bench/memory_patterns.py [PROGRAM]

Starts `PROGRAM --db DB serve --port P` on a fresh temporary database for
every pattern (and for every program), drives one pattern at it over
127.0.0.1, and reads the server's peak resident memory (VmHWM in
/proc/PID/status) and what it answered:

  a  one 250 MiB body of 0xFF bytes in a site's name (POST /api/sites), flat out
  b  64 concurrent 4 MiB bodies of 0xFF bytes in a name
  c  a 64 MiB POST /api/sites whose `important` is ["","",...], then one
     GET /api/home (its own peak and time on the second line)
  d  a 64 MiB /api/citability URL of 0xFF bytes
  e  CONNECTIONS connections (default 10,000), each holding a head just under
     64 KiB of tiny "a:" lines, never finished
  f  48 readers taking one large GET /api/home answer at about 256 KiB/s each
     (50 s at most), while GET / is asked every 0.25 s. The home is made by
     writing sites with long names straight into the store file between two
     starts of the server, past any limit of the API; its size is measured
     with one GET /api/home and the peak is reset before the readers start.
     Reported: each reader's outcome (whole 200, 503, reset, closed early,
     still reading) and when the last ended, and the longest and median
     wait of GET / with the statuses seen. The readers stop early when the
     machine has less than 2 GiB of memory available, and say so.
  g  one 250 MiB name POST while GET / is asked every 0.1 s: its latency

Environment:
  PROGRAM        the program measured as "after" (default: the argument, else
                 build/vantorix beside this script's folder)
  BASE_PROGRAM   another build measured as "before" in the same run (optional)
  PATTERNS       the letters to run (default abcdefg)
  CONNECTIONS    pattern e's connection count (default 10000; lowered to what
                 the open-file limit allows, and said so)
  HOME_MIB       pattern f's home answer size to reach (default 120)

Every pattern stops after at most about 60 s (f once its home is made, in a
few seconds); every address is 127.0.0.1.
The output is one table: the peaks of the before and after programs in MiB,
after/before, and each program's answers.
"""

import collections
import os
import resource
import select
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1 << 20
PATTERN_SECONDS = 60  # the most any one pattern may take


# ---------------------------------------------------------------- the server


def read_status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def peak_kib(pid):
    return read_status_kib(pid, "VmHWM")


def reset_peak(pid):
    """Sets the peak back to the present resident size; False when refused."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One `serve` on a fresh database in its own temporary folder; it can be
    stopped and started again on the same file."""

    def __init__(self, program):
        self.program = program
        self.dir = tempfile.mkdtemp(prefix="vx_memory_patterns.")
        self.db_path = os.path.join(self.dir, "vx.db")
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        # No browser: a launcher that does nothing comes first on the PATH.
        stub = os.path.join(bin_dir, "xdg-open")
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(stub, 0o755)
        self.env = dict(os.environ)
        self.env["PATH"] = bin_dir + os.pathsep + self.env.get("PATH", "")
        self.env["XDG_DATA_HOME"] = os.path.join(self.dir, "data")
        self.starts = 0
        self.proc = None
        self.out = None
        try:
            self.start()
        except BaseException:
            shutil.rmtree(self.dir, ignore_errors=True)
            raise

    def start(self):
        """Starts `serve` on a new port; each start writes its own output file."""
        self.starts += 1
        self.port = free_port()
        self.out_path = os.path.join(self.dir, f"serve{self.starts}.out")
        self.out = open(self.out_path, "wb")
        self.proc = subprocess.Popen(
            [self.program, "--db", self.db_path, "serve", "--port", str(self.port)],
            stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=self.env)
        self.pid = self.proc.pid
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                self.halt()
                raise RuntimeError(f"{self.program} serve ended: {self.output()}")
            if b"Ctrl+C" in self.output_bytes():
                return
            time.sleep(0.05)
        self.halt()
        raise RuntimeError(f"{self.program} serve did not start: {self.output()}")

    def output_bytes(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    def output(self):
        return self.output_bytes().decode("utf-8", "replace")[-500:]

    def alive(self):
        return self.proc.poll() is None

    def halt(self):
        """Ends the running server, if any; its database stays."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.out is not None:
            self.out.close()

    def stop(self):
        self.halt()
        shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------- HTTP by hand


def parse_answer(raw):
    """(status, body) of the bytes of an answer; status 0 when there is none."""
    if not raw.startswith(b"HTTP/1.1 "):
        return 0, b""
    try:
        status = int(raw[9:12])
    except ValueError:
        return 0, b""
    end = raw.find(b"\r\n\r\n")
    return status, raw[end + 4:] if end >= 0 else b""


class Answer:
    """An answer read as it comes, in constant memory: its status, the length
    it announces, the bytes of its body (the first KEEP kept), and when its
    head and its last byte came."""

    KEEP = 4096

    def __init__(self, start):
        self.start = start
        self.head = bytearray()
        self.status = 0
        self.length = None
        self.got = 0
        self.body = bytearray()
        self.head_secs = None
        self.secs = None

    def head_done(self):
        return self.head_secs is not None

    def complete(self):
        return self.length is not None and self.got >= self.length

    def feed(self, chunk):
        now = time.monotonic() - self.start
        if not self.head_done():
            self.head += chunk
            end = self.head.find(b"\r\n\r\n")
            if end < 0:
                return
            self.head_secs = now
            self.status = parse_answer(bytes(self.head[:end + 4]))[0]
            for line in bytes(self.head[:end]).split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    self.length = int(value.strip())
            chunk = bytes(self.head[end + 4:])
            del self.head[end + 4:]
        self.got += len(chunk)
        if len(self.body) < self.KEEP:
            self.body += chunk[:self.KEEP - len(self.body)]
        if self.complete():
            self.secs = now

    def describe(self):
        """"200 in 1.2 s" (with the answer's size when it is large), or "no answer"."""
        if not self.status:
            return "no answer"
        what = f"{self.status} in {self.head_secs:.1f} s"
        if self.got >= (1 << 20) or not self.complete():
            done = f"whole in {self.secs:.1f} s" if self.complete() else "not whole"
            what += f" ({self.got / MIB:.0f} MiB of answer, {done})"
        if self.status != 200:
            what += " " + short(bytes(self.body), 40)
        return what


def request(port, method, path, body=b"", timeout=60.0):
    """One request on its own connection, its answer read for `timeout`
    seconds at most: the Answer."""
    start = time.monotonic()
    answer = Answer(start)
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
            if method == "POST":
                head += f"Content-Length: {len(body)}\r\n"
            s.sendall(head.encode() + b"\r\n" + body)
            while not answer.complete():
                left = timeout - (time.monotonic() - start)
                if left <= 0:
                    break
                s.settimeout(left)
                chunk = s.recv(1 << 20)
                if not chunk:
                    break
                answer.feed(chunk)
    except OSError:
        pass
    return answer


def short(body, n=60):
    text = body[:n].decode("utf-8", "replace").replace("\n", " ")
    return text + ("..." if len(body) > n else "")


class Filler:
    """`unit` repeated `count` times, sent in blocks of about 1 MiB."""

    def __init__(self, unit, count):
        self.unit, self.count = unit, count
        self.per_block = max(1, MIB // len(unit))
        self.block = unit * self.per_block

    def size(self):
        return len(self.unit) * self.count

    def send(self, s, stop):
        left = self.count
        sent = 0
        while left > 0 and not stop.is_set():
            n = min(left, self.per_block)
            s.sendall(self.block if n == self.per_block else self.unit * n)
            left -= n
            sent += n * len(self.unit)
        return sent


def flat_out_post(port, path, prefix, filler, suffix, seconds=PATTERN_SECONDS, started=None):
    """A POST whose body (prefix, filler, suffix; its length announced) is sent
    as fast as the connection takes it while its answer is read, for `seconds`
    at most. Gives (Answer, bytes sent). `started` is set once the body's
    first bytes are sent."""
    total = len(prefix) + filler.size() + len(suffix)
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {total}\r\n\r\n").encode()
    sent = [0]
    stop = threading.Event()
    start = time.monotonic()
    answer = Answer(start)
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=seconds)
    except OSError:
        if started is not None:
            started.set()
        return answer, 0

    def send():
        try:
            s.sendall(head + prefix)
            sent[0] += len(prefix)
            if started is not None:
                started.set()
            sent[0] += filler.send(s, stop)
            if not stop.is_set():
                s.sendall(suffix)
                sent[0] += len(suffix)
        except OSError:
            pass
        if started is not None:
            started.set()

    sender = threading.Thread(target=send, daemon=True)
    sender.start()
    poller = select.poll()
    poller.register(s, select.POLLIN)
    while time.monotonic() - start < seconds and not answer.complete():
        if not poller.poll(200):
            continue
        try:
            chunk = s.recv(1 << 20)
        except OSError:
            break
        if not chunk:
            break
        answer.feed(chunk)
    stop.set()
    try:
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sender.join(10)
    s.close()
    return answer, sent[0]


def describe_post(posted):
    answer, sent = posted
    return f"{answer.describe()}, sent {sent / MIB:.0f} MiB"


# ---------------------------------------------------------------- the patterns
# Each takes the running server and gives a list of rows (label, peak KiB,
# answers); most give one.


def pattern_a(srv):
    r = flat_out_post(srv.port, "/api/sites", b'{"name":"', Filler(b"\xff", 250 * MIB),
                      b'","origin":"https://a.example"}')
    return [("a. 250 MiB name of 0xFF, flat out", peak_kib(srv.pid), describe_post(r))]


def pattern_b(srv):
    results = [None] * 64
    gate = threading.Barrier(64)

    def one(i):
        gate.wait()
        results[i] = flat_out_post(srv.port, "/api/sites", b'{"name":"', Filler(b"\xff", 4 * MIB),
                                   f'","origin":"https://b{i}.example"}}'.encode())

    threads = [threading.Thread(target=one, args=(i,)) for i in range(64)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(PATTERN_SECONDS + 15)
    done = [a for a, _ in (r for r in results if r is not None)]
    counts = collections.Counter(a.status or "none" for a in done)
    spread = ", ".join(f"{k} x{v}" for k, v in sorted(counts.items(), key=str))
    slowest = max((a.head_secs if a.head_done() else PATTERN_SECONDS for a in done), default=0)
    return [("b. 64 x 4 MiB names of 0xFF at once", peak_kib(srv.pid), f"{spread}; last answer at {slowest:.1f} s")]


def pattern_c(srv):
    unit = b'"",'
    count = (64 * MIB - 64) // len(unit)
    # Both steps share the pattern's time: the POST 40 s at most, the GET the rest.
    start = time.monotonic()
    r = flat_out_post(srv.port, "/api/sites", b'{"name":"c","origin":"https://c.example","important":[',
                      Filler(unit, count), b'""]}', seconds=40)
    post_peak = peak_kib(srv.pid)
    rows = [("c. 64 MiB important [\"\",...]", post_peak, describe_post(r))]
    if not srv.alive():
        rows.append(("c. then GET /api/home", post_peak, "server gone"))
        return rows
    # The home answer's own peak, from the memory the server holds now.
    reset = reset_peak(srv.pid)
    home = request(srv.port, "GET", "/api/home", timeout=max(20, PATTERN_SECONDS - (time.monotonic() - start)))
    label = "c. then GET /api/home" + ("" if reset else " (peak not reset)")
    rows.append((label, peak_kib(srv.pid), home.describe()))
    return rows


def pattern_d(srv):
    r = flat_out_post(srv.port, "/api/citability", b'{"url":"', Filler(b"\xff", 64 * MIB), b'"}')
    return [("d. 64 MiB citability URL of 0xFF", peak_kib(srv.pid), describe_post(r))]


def connection_budget():
    """How many client connections pattern e may open under the open-file limit."""
    wanted = int(os.environ.get("CONNECTIONS", "10000"))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    room = (hard if hard != resource.RLIM_INFINITY else 1 << 20) - 200
    return wanted, min(wanted, room)


def pattern_e(srv):
    wanted, n = connection_budget()
    lines = (64 * 1024 - 200) // 4
    head = f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{srv.port}\r\n".encode() + b"a:\r\n" * lines
    start = time.monotonic()
    deadline = start + 45
    socks, pending = [], {}
    refused = 0
    poller = select.poll()

    def push(fd):
        """Sends what the connection takes of its head; True when all of it went."""
        entry = pending[fd]
        s, left = entry
        try:
            while len(left):
                k = s.send(left[:65536])
                left = left[k:]
        except BlockingIOError:
            pass
        except OSError:
            left = left[:0]
        entry[1] = left
        if not len(left):
            poller.unregister(fd)
            del pending[fd]

    def service(wait_ms):
        for fd, _ in poller.poll(wait_ms):
            if fd in pending:
                push(fd)

    # Each connection sends its head as soon as it is open, never the blank
    # line that would end it; a silent connection would be closed early.
    for i in range(n):
        if time.monotonic() > deadline:
            break
        try:
            s = socket.create_connection(("127.0.0.1", srv.port), timeout=5)
        except OSError:
            refused += 1
            continue
        s.setblocking(False)
        socks.append(s)
        pending[s.fileno()] = [s, memoryview(head)]
        poller.register(s.fileno(), select.POLLOUT)
        push(s.fileno())
        if i % 50 == 49:
            service(0)
    while pending and time.monotonic() < deadline:
        service(200)
    heads_sent = len(socks) - len(pending)
    sent_in = time.monotonic() - start
    # The server reads the heads in at its own pace: hold them until what it
    # holds stops growing (3 s without growth), for 20 s at most.
    samples = [read_status_kib(srv.pid, "VmRSS")]
    hold_end = time.monotonic() + 20
    while time.monotonic() < hold_end and (len(samples) < 7 or max(samples[-6:]) > max(samples[:-6])):
        time.sleep(0.5)
        samples.append(read_status_kib(srv.pid, "VmRSS"))
    held = time.monotonic() - start
    peak = peak_kib(srv.pid)
    rss = read_status_kib(srv.pid, "VmRSS")
    # What each connection got: an answer, a close, or nothing yet.
    statuses = collections.Counter()
    for s in socks:
        try:
            data = s.recv(4096)
            statuses[(parse_answer(data)[0] or "closed") if data else "closed"] += 1
        except BlockingIOError:
            statuses["open"] += 1
        except OSError:
            statuses["reset"] += 1
        s.close()
    spread = ", ".join(f"{k} x{v}" for k, v in sorted(statuses.items(), key=str))
    note = f" (open-file limit: {n} of {wanted})" if n < wanted else ""
    return [(f"e. {len(socks)} heads of 'a:' lines held{note}", peak,
             f"heads sent {heads_sent}/{len(socks)} in {sent_in:.0f} s, refused {refused}; RSS {rss // 1024} MiB "
             f"at {held:.0f} s; {spread}")]


# A site without snapshots shows its name three times in the home: in its
# card, in the list of sites and in its one "ok" situation.
NAME_COPIES_IN_HOME = 3
# Room left in each site's share of the home for its other members.
SITE_ROOM = 512
# The readers stop early when the machine has less memory than this left.
MEMORY_FLOOR_MIB = 2048


def write_home_sites(db_path, target_mib):
    """Writes sites straight into the store file, one for every 3 MiB of
    home, their names (plain ASCII, just under 1 MiB each at the default)
    sized so that GET /api/home is about target_mib. Gives the count and the
    length of a name."""
    count = max(1, round(target_mib / NAME_COPIES_IN_HOME))
    name_len = max(16, target_mib * MIB // (NAME_COPIES_IN_HOME * count) - SITE_ROOM)
    db = sqlite3.connect(db_path)
    try:
        with db:
            db.executemany(
                "INSERT INTO sites (name, origin, important_json, created_at) VALUES (?, ?, '[]', ?)",
                ((f"{i:06d}" + "n" * (name_len - 6), f"https://f{i}.example", "2026-01-01T00:00:00Z")
                 for i in range(count)))
    finally:
        db.close()
    return count, name_len


def mem_available_mib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return 0


def slow_reader(port, rate, seconds, out, i, gate, stop):
    """One GET /api/home read at `rate` bytes a second for `seconds` at most.
    Leaves (outcome, bytes taken, when it ended) in out[i]: "200 whole", the
    status of another whole answer ("503"), "closed early", "reset", "not
    connected", "still reading" or "stopped" (by the memory floor)."""
    got, outcome, start = 0, "still reading", None
    status, length = 0, None
    head = b""
    s = None
    try:
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        s.connect(("127.0.0.1", port))
    except OSError:
        outcome = "not connected"
    try:
        gate.wait()
    except threading.BrokenBarrierError:
        pass
    start = time.monotonic()
    if outcome == "not connected":
        if s is not None:
            s.close()
        out[i] = (outcome, 0, 0.0)
        return
    try:
        s.sendall(f"GET /api/home HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        s.settimeout(0.5)
        while time.monotonic() - start < seconds:
            if stop.is_set():
                outcome = "stopped"
                break
            # At most `rate` bytes a second since the start.
            ahead = got - rate * (time.monotonic() - start)
            if ahead > 0:
                time.sleep(min(ahead / rate, 0.5))
                continue
            try:
                chunk = s.recv(16384)
            except socket.timeout:
                continue
            if not chunk:
                outcome = "closed early"
                break
            got += len(chunk)
            if length is None:
                head += chunk
                end = head.find(b"\r\n\r\n")
                if end >= 0:
                    status = parse_answer(head[:end + 4])[0]
                    for line in head[:end].split(b"\r\n")[1:]:
                        name, _, value = line.partition(b":")
                        if name.strip().lower() == b"content-length":
                            length = end + 4 + int(value.strip())
                    head = b""
            if length is not None and got >= length:
                outcome = "200 whole" if status == 200 else str(status)
                break
    except OSError:
        outcome = "reset"
    finally:
        s.close()
    out[i] = (outcome, got, time.monotonic() - start)


def pattern_f(srv):
    target = int(os.environ.get("HOME_MIB", "120"))
    readers, rate, seconds = 48, 256 * 1024, 50
    # The server made the schema on its fresh file; the sites go straight in
    # while it is stopped, past any limit of the API.
    srv.halt()
    count, name_len = write_home_sites(srv.db_path, target)
    srv.start()
    home = request(srv.port, "GET", "/api/home", timeout=60)
    if home.status != 200 or not home.complete():
        raise RuntimeError(f"home not read: {home.describe()}")
    size = home.got
    reset = reset_peak(srv.pid)

    out = [None] * readers
    gate = threading.Barrier(readers + 1)
    stop = threading.Event()
    threads = [threading.Thread(target=slow_reader, args=(srv.port, rate, seconds, out, i, gate, stop), daemon=True)
               for i in range(readers)]
    for t in threads:
        t.start()
    try:
        gate.wait(30)
    except threading.BrokenBarrierError:
        pass
    start = time.monotonic()

    # GET / every 0.25 s while the readers read: how long each waits for an
    # answer, whatever its status.
    probes = []  # (status, seconds waited, when it was sent)
    probe_timeout = 15.0
    floor_hit = None
    while any(t.is_alive() for t in threads) and len(probes) < 400 and time.monotonic() - start < seconds + 10:
        if floor_hit is None and mem_available_mib() < MEMORY_FLOOR_MIB:
            floor_hit = time.monotonic() - start
            stop.set()
        sent = time.monotonic() - start
        page = request(srv.port, "GET", "/", timeout=probe_timeout)
        waited = page.head_secs if page.head_done() else probe_timeout
        probes.append((page.status, waited, sent))
        time.sleep(0.25)
    for t in threads:
        t.join(max(1.0, seconds + 15 - (time.monotonic() - start)))
    peak = peak_kib(srv.pid)

    done = [o if o is not None else ("still reading", 0, seconds) for o in out]
    counts = collections.Counter(o[0] for o in done)
    spread = ", ".join(f"{k} x{v}" for k, v in sorted(counts.items()))
    ends = [o[2] for o in done if o[0] not in ("still reading", "stopped", "not connected")]
    when = f"; last ended at {max(ends):.1f} s" if ends else f"; none ended in {seconds} s"
    taken = statistics.median(o[1] for o in done) / MIB
    floor = f"; stopped at {floor_hit:.0f} s, under {MEMORY_FLOOR_MIB} MiB left" if floor_hit is not None else ""
    if probes:
        # A probe left unanswered counts as waiting its whole timeout.
        waits = [w for _, w, _ in probes]
        unanswered = sum(1 for st, _, _ in probes if not st)
        statuses = collections.Counter(st or "no answer" for st, _, _ in probes)
        seen = ", ".join(f"{k} x{v}" for k, v in sorted(statuses.items(), key=str))
        longest = f"over {probe_timeout:.0f} s" if unanswered else f"{max(waits) * 1000:.0f} ms"
        median = statistics.median(waits)
        median = f"over {probe_timeout:.0f} s" if median >= probe_timeout else f"{median * 1000:.0f} ms"
        probe_text = f"GET / x{len(probes)}: longest wait {longest}, median {median} ({seen})"
        # From the first reader refused for want of room on, the answers
        # held fill the cap: how long GET / waits then.
        refused_at = [o[2] for o in done if o[0] == "503"]
        if refused_at:
            full_at = min(refused_at)
            after = [w for _, w, sent in probes if sent >= full_at]
            if after:
                probe_text += (f"; once full (from {full_at:.1f} s) x{len(after)}: longest "
                               f"{max(after) * 1000:.0f} ms, median {statistics.median(after) * 1000:.0f} ms")
    else:
        probe_text = "GET / not probed"
    label = (f"f. {readers} readers at 256 KiB/s of a {size / MIB:.0f} MiB home"
             + ("" if reset else " (peak not reset)"))
    return [(label, peak,
             f"home {size / MIB:.1f} MiB ({count} sites, names of {name_len:,} B) in {home.secs:.1f} s; "
             f"readers: {spread}{when}; median taken {taken:.1f} MiB{floor}; {probe_text}")]


def pattern_g(srv):
    started = threading.Event()
    post = {}

    def send():
        post["r"] = flat_out_post(srv.port, "/api/sites", b'{"name":"', Filler(b"\xff", 250 * MIB),
                                  b'","origin":"https://g.example"}', started=started)

    sender = threading.Thread(target=send)
    sender.start()
    started.wait(10)
    probes = []  # (status, seconds, when it ended)
    start = time.monotonic()
    while sender.is_alive() and time.monotonic() - start < PATTERN_SECONDS:
        page = request(srv.port, "GET", "/", timeout=10)
        probes.append((page.status if page.complete() else 0, page.secs or 10.0, time.monotonic()))
        time.sleep(0.1)
    sender.join(PATTERN_SECONDS + 15)
    end = time.monotonic()
    answered = [secs for status, secs, _ in probes if status == 200]
    if answered:
        lat = f"p50 {statistics.median(answered) * 1000:.0f} ms, max {max(answered) * 1000:.0f} ms"
    else:
        lat = "none answered"
    # The longest stretch during the POST in which no GET / was answered.
    answers_at = [start] + [at for status, _, at in probes if status == 200] + [end]
    gap = max(b - a for a, b in zip(answers_at, answers_at[1:]))
    return [("g. GET / during a 250 MiB name POST", peak_kib(srv.pid),
             f"GET / {len(answered)}/{len(probes)} answered (a probe waits 10 s at most), {lat}, longest "
             f"without an answer {gap:.1f} s; POST {describe_post(post['r']) if 'r' in post else 'not ended'}")]


PATTERNS = {"a": pattern_a, "b": pattern_b, "c": pattern_c, "d": pattern_d, "e": pattern_e, "f": pattern_f,
            "g": pattern_g}


# ---------------------------------------------------------------- the run


def run_pattern(program, letter):
    try:
        srv = Server(program)
    except RuntimeError as e:
        return [(f"{letter}.", 0, f"not started: {e}")]
    try:
        rows = PATTERNS[letter](srv)
        if not srv.alive():
            rows = [(label, peak, answers + f"; server ended ({srv.proc.returncode})") for label, peak, answers in rows]
        return rows
    except Exception as e:  # a pattern that breaks says so in its row
        peak = peak_kib(srv.pid) if srv.alive() else 0
        return [(f"{letter}.", peak, f"pattern failed: {type(e).__name__}: {e}")]
    finally:
        srv.stop()


def main():
    default = os.path.join(os.path.dirname(HERE), "build", "vantorix")
    program = os.environ.get("PROGRAM") or (sys.argv[1] if len(sys.argv) > 1 else default)
    base = os.environ.get("BASE_PROGRAM", "")
    letters = [c for c in os.environ.get("PATTERNS", "abcdefg") if c in PATTERNS]
    programs = ([("before", base)] if base else []) + [("after", program)]

    # The connections of pattern e, on both sides, need one descriptor each.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    wanted, n = connection_budget()

    print(f"load average: {' '.join(open('/proc/loadavg').read().split()[:3])} on {os.cpu_count()} CPUs; "
          f"open-file limit {hard}" + (f", so pattern e opens {n} connections, not {wanted}" if n < wanted else ""))
    for label, p in programs:
        print(f"{label}: {p}")
    print()

    results = {}
    for letter in letters:
        for label, p in programs:
            began = time.monotonic()
            rows = run_pattern(p, letter)
            results[(letter, label)] = rows
            print(f"  [{letter} {label}: {time.monotonic() - began:.0f} s]", file=sys.stderr, flush=True)

    print(f"{'pattern':<48} {'before MiB':>10} {'after MiB':>10} {'after/before':>12}  answers")
    for letter in letters:
        after_rows = results[(letter, "after")]
        before_rows = results.get((letter, "before"), [])
        for i, (name, after_peak, after_answers) in enumerate(after_rows):
            if i < len(before_rows):
                _, before_peak, before_answers = before_rows[i]
                ratio = f"{after_peak / before_peak:.2f}" if before_peak else "-"
                before_text = f"{before_peak / 1024:.0f}"
            else:
                before_answers, ratio, before_text = "", "-", "-"
            print(f"{name:<48} {before_text:>10} {after_peak / 1024:>10.0f} {ratio:>12}")
            if base:
                print(f"{'':<48} before: {before_answers}")
            print(f"{'':<48} after:  {after_answers}")


if __name__ == "__main__":
    main()
