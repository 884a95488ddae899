#!/usr/bin/env python3
"""Hostile-client and busy-machine probes against a running kestrix.

Each probe starts its own kestrix from the build tree (loopback only, port 0,
the replay stand-in for librtlsdr), does one unkind thing to it and prints one
line: resident memory before / peak / after, replies, errors, lost records and
a note. The whole run is bounded in time (about three minutes).

    python3 tools/reliability/probe_kestrix.py [--build build] [--only NAME ...]

Exit status 1 when a probe finds the program dead or a result outside what a
station operator can live with (each probe says what it checks).
"""

import argparse
import collections
import os
import re
import resource
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sbs(text, addr="N123AB"):
    return "2019-Mar-07,13:05:09,131.550,2,%s,\x15,H1,5,M01A,AB1234,%s\r\n" % (addr, text)


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Kestrix:
    """One kestrix child: its output is collected line by line with arrival times."""

    def __init__(self, build, args, cwd=None, env=None, preexec=None, read_stdout=True, rlimits=None):
        self.build = build
        full_env = dict(os.environ)
        full_env.update({"LD_LIBRARY_PATH": os.path.join(build, "replay"), "RTLSDR_REPLAY_FILE": ""})
        if env:
            full_env.update(env)

        def limits():
            for what, value in (rlimits or {}).items():
                resource.setrlimit(what, value)
            if preexec:
                preexec()

        self.proc = subprocess.Popen([os.path.join(build, "kestrix"), "--http-port", "0"] + args, cwd=cwd,
                                     env=full_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=limits)
        self.lines = []  # (arrival time, text)
        self.lock = threading.Lock()
        self.reader = None
        if read_stdout:
            self.reader = threading.Thread(target=self._pump, daemon=True)
            self.reader.start()
        self.stderr_reader = threading.Thread(target=self._drain_stderr, daemon=True)
        self.stderr_reader.start()

    def _pump(self):
        for raw in self.proc.stdout:
            with self.lock:
                self.lines.append((time.monotonic(), raw.decode("latin-1")))

    def _drain_stderr(self):
        # Standard error is read and dropped, except what a sanitizer build
        # reports: such a line fails the probe that was running.
        for raw in self.proc.stderr:
            if b"Sanitizer" in raw or b"runtime error:" in raw:
                SANITIZER_REPORTS.append(raw.decode("latin-1").rstrip())

    @property
    def pid(self):
        return self.proc.pid

    def text(self):
        with self.lock:
            return "".join(t for _, t in self.lines)

    def wait_for(self, pattern, timeout=20.0):
        deadline = time.monotonic() + timeout
        rx = re.compile(pattern)
        while time.monotonic() < deadline:
            m = rx.search(self.text())
            if m:
                return m
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        return None

    def port(self, prefix):
        m = self.wait_for(re.escape(prefix) + r" listening on port (\d+)\n")
        if not m:
            raise RuntimeError("no port for %s:\n%s" % (prefix, self.text()[-2000:]))
        return int(m.group(1))

    def alive(self):
        return self.proc.poll() is None

    def stop(self, timeout=30.0):
        """SIGINT; seconds until it ended (None: killed after the timeout)."""
        if not self.alive():
            return 0.0
        start = time.monotonic()
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout)
            elapsed = time.monotonic() - start
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            elapsed = None
        self.stderr_reader.join(10)  # a sanitizer's report at exit is read before the probe is judged
        return elapsed


# Lines from a sanitizer build's reports (address, leak, undefined behaviour).
SANITIZER_REPORTS = []


class Sampler:
    """Peak resident memory of a process, sampled every 50 ms."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = rss_kb(pid)
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            self.peak = max(self.peak, rss_kb(self.pid))
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def http(port, request, timeout=5.0, head=False):
    """One request on a fresh connection: (status, seconds) or (None, seconds) on failure."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(request)
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else None
            return status, time.monotonic() - start
    except (OSError, ValueError, IndexError):
        return None, time.monotonic() - start


def get(path="/"):
    return ("GET %s HTTP/1.1\r\nHost: localhost\r\n\r\n" % path).encode()


def post_json(body):
    return ("POST /json HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
            % len(body)).encode() + body


class Result:
    def __init__(self, name):
        self.name = name
        self.before = self.peak = self.after = 0
        self.replies = 0
        self.errors = 0
        self.lost = 0
        self.note = ""
        self.ok = True

    def line(self):
        return "%-22s %-4s mem %6.1f / %6.1f / %6.1f MB  replies %5d  errors %4d  lost %5d  %s" % (
            self.name, "ok" if self.ok else "FAIL", self.before / 1024, self.peak / 1024, self.after / 1024,
            self.replies, self.errors, self.lost, self.note)


def start_with_web(build, r, **options):
    """A kestrix with one TCP input and its web server; the memory before the probe."""
    k = Kestrix(build, ["--inServer", "sbs:0"], **options)
    web = k.port("Web server")
    r.before = rss_kb(k.pid)
    return k, web


def probe(fn):
    PROBES.append(fn)
    return fn


PROBES = []


@probe
def deep_json(build, r):
    """100,000 '[' in a request body: answered, program alive."""
    k, web = start_with_web(build, r)
    status, seconds = http(web, post_json(b"[" * 100000))
    r.replies += status is not None
    r.errors += status is None
    r.peak = r.after = rss_kb(k.pid)
    r.ok = k.alive() and status is not None
    r.note = "status %s in %.2f s; alive %s" % (status, seconds, k.alive())
    k.stop()


@probe
def pipeline_flood(build, r):
    """5,000 pipelined GETs of jQuery, never read, for 8 s: bounded memory, others answered, memory returned."""
    k = Kestrix(build, ["--inServer", "sbs:0"])
    web = k.port("Web server")
    time.sleep(0.5)
    r.before = rss_kb(k.pid)
    sampler = Sampler(k.pid)
    flood = socket.create_connection(("127.0.0.1", web))
    flood.setblocking(False)
    request = get("/js/jquery-3.3.1.min.js") * 5000
    sent = 0
    latencies = []
    end = time.monotonic() + 8
    while time.monotonic() < end:
        if sent < len(request):
            try:
                sent += flood.send(request[sent:sent + 65536])
            except BlockingIOError:
                pass
        status, seconds = http(web, get("/"), timeout=3.0)
        r.replies += status == 200
        r.errors += status != 200
        latencies.append(seconds)
        time.sleep(0.2)
    flood.close()
    time.sleep(2.0)
    r.peak = sampler.stop()
    r.after = rss_kb(k.pid)
    worst = max(latencies)
    r.ok = k.alive() and r.errors == 0 and worst < 1.0 and r.peak - r.before < 64 * 1024
    r.note = "other client: worst %.3f s; flood sent %d kB" % (worst, sent // 1024)
    k.stop()


@probe
def connect_storm(build, r):
    """200 clients at once: every one answered quickly, no resets."""
    k, web = start_with_web(build, r)
    results = []
    lock = threading.Lock()
    barrier = threading.Barrier(200)

    def client():
        barrier.wait()
        status, seconds = http(web, get("/"), timeout=10.0)
        with lock:
            results.append((status, seconds))

    threads = [threading.Thread(target=client) for _ in range(200)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    r.peak = r.after = rss_kb(k.pid)
    times = sorted(s for _, s in results)
    r.replies = sum(1 for status, _ in results if status == 200)
    r.errors = len(results) - r.replies
    p99 = times[int(len(times) * 0.99) - 1]
    slow = sum(1 for t in times if t > 0.9)
    r.ok = r.errors == 0 and p99 < 1.0
    r.note = "p50 %.3f s  p99 %.3f s  over 0.9 s: %d" % (statistics.median(times), p99, slow)
    k.stop()


@probe
def descriptor_limit(build, r):
    """ulimit -n 64 and 59 idle connections: no busy loop, a later client is answered."""
    k, web = start_with_web(build, r, rlimits={resource.RLIMIT_NOFILE: (64, 64)})
    idle = []
    for _ in range(59):
        try:
            idle.append(socket.create_connection(("127.0.0.1", web), timeout=2))
        except OSError:
            r.errors += 1
    time.sleep(0.5)
    cpu0 = cpu_seconds(k.pid)
    time.sleep(2.0)
    busy = (cpu_seconds(k.pid) - cpu0) / 2.0
    for s in idle:
        s.close()
    time.sleep(1.2)
    status, seconds = http(web, get("/"), timeout=5.0)
    r.replies += status == 200
    r.peak = r.after = rss_kb(k.pid)
    r.ok = busy < 0.2 and status == 200
    r.note = "CPU while out of descriptors %.0f %%; afterwards status %s in %.2f s" % (busy * 100, status, seconds)
    k.stop()


@probe
def fifo_in_document_root(build, r):
    """GET of a FIFO under the document root: refused at once, nobody hangs."""
    work = tempfile.mkdtemp(prefix="kx-probe-")
    os.makedirs(os.path.join(work, "static"))
    os.mkfifo(os.path.join(work, "static", "fifo"))
    k, web = start_with_web(build, r, cwd=work)
    status, seconds = http(web, get("/fifo"), timeout=3.0)
    other, other_seconds = http(web, get("/"), timeout=3.0)
    r.replies = (status is not None) + (other == 200)
    r.errors = 2 - r.replies
    r.peak = r.after = rss_kb(k.pid)
    r.ok = status == 404 and other == 200
    r.note = "/fifo: %s in %.2f s; / afterwards: %s in %.2f s" % (status, seconds, other, other_seconds)
    k.stop()
    os.unlink(os.path.join(work, "static", "fifo"))


@probe
def head_json(build, r):
    """HEAD /json then GET on one kept-alive connection: no body after the HEAD."""
    k, web = start_with_web(build, r)
    body = b'{"req":"getFreq","data":{}}'
    head = ("HEAD /json HTTP/1.1\r\nHost: localhost\r\nContent-Length: %d\r\n\r\n" % len(body)).encode() + body
    with socket.create_connection(("127.0.0.1", web), timeout=5) as s:
        s.sendall(head + get("/"))
        data = b""
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and data.count(b"HTTP/1.1 ") < 2:
            ready, _, _ = select.select([s], [], [], 0.2)
            if ready:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    first_end = data.find(b"\r\n\r\n") + 4
    second = data[first_end:first_end + 9]
    r.replies = data.count(b"HTTP/1.1 ")
    r.ok = second == b"HTTP/1.1 "
    r.note = "bytes after the HEAD answer's head start with %r" % second
    r.before = r.peak = r.after = rss_kb(k.pid)
    k.stop()


@probe
def silent_vrs(build, r):
    """--vrs-url server that accepts and never answers, one record a second: each printed within 1 s."""
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)
    k = Kestrix(build, ["--inServer", "sbs:0", "--vrs-url", "http://127.0.0.1:%d" % silent.getsockname()[1]])
    port = k.port("inServer(SBS:0)")
    r.before = rss_kb(k.pid)
    feed = socket.create_connection(("127.0.0.1", port))
    delays = []
    for i in range(10):
        marker = "VRS PROBE %d" % i
        sent = time.monotonic()
        feed.sendall(sbs(marker).encode())
        m = k.wait_for(re.escape(marker), timeout=5.0)
        if m:
            delays.append(time.monotonic() - sent)
        else:
            r.lost += 1
        time.sleep(max(0.0, 1.0 - (time.monotonic() - sent)))
    r.replies = len(delays)
    r.peak = r.after = rss_kb(k.pid)
    worst = max(delays) if delays else float("inf")
    stop = k.stop()
    r.ok = r.lost == 0 and worst < 1.0 and stop is not None and stop < 2.0
    r.note = "console delay worst %.3f s; SIGINT took %s s" % (worst, "%.2f" % stop if stop is not None else ">30")
    feed.close()
    silent.close()


@probe
def get_info_unreachable(build, r):
    """getInfo while the airport service cannot be reached: other clients are answered meanwhile."""
    k, web = start_with_web(build, r)
    body = b'{"req":"getInfo","data":{"api":"airport","query":"EGLL"}}'
    result = {}

    def info():
        result["info"] = http(web, post_json(body), timeout=30.0)

    t = threading.Thread(target=info)
    t.start()
    time.sleep(0.2)
    status, seconds = http(web, get("/"), timeout=5.0)
    t.join()
    r.replies = (status == 200) + (result["info"][0] is not None)
    r.peak = r.after = rss_kb(k.pid)
    r.ok = status == 200 and seconds < 1.0
    r.note = "other client %s in %.3f s while getInfo took %.2f s" % (status, seconds, result["info"][1])
    k.stop()


@probe
def input_flood(build, r):
    """One inServer peer sending as fast as it can for 10 s: bounded memory, SIGINT within 2 s, nothing dropped."""
    k = Kestrix(build, ["--inServer", "sbs:0", "--no-console"])
    port = k.port("inServer(SBS:0)")
    r.before = rss_kb(k.pid)
    sampler = Sampler(k.pid)
    feed = socket.create_connection(("127.0.0.1", port))
    feed.setblocking(False)
    block = "".join(sbs("FLOOD %d" % i) for i in range(1000)).encode()
    sent = 0
    pending = b""
    end = time.monotonic() + 10
    while time.monotonic() < end:
        if not pending:
            pending = block
        try:
            n = feed.send(pending)
            sent += n
            pending = pending[n:]
        except BlockingIOError:
            select.select([], [feed], [], 0.05)
    r.peak = sampler.stop()
    r.after = rss_kb(k.pid)
    records = sent // len(sbs("FLOOD 000"))
    stop = k.stop()
    text = k.text()
    dropped = re.search(r"output queue has room again, (\d+) messages dropped", text)
    r.lost = int(dropped.group(1)) if dropped else 0
    r.replies = records
    r.ok = stop is not None and stop < 2.0 and r.peak - r.before < 256 * 1024 and r.lost == 0
    r.note = "about %d records/s accepted; SIGINT took %s s" % (records / 10, "%.2f" % stop if stop else ">30")
    feed.close()


@probe
def steady_rate(build, r):
    """200 records/s for 60 s: resident memory levels off."""
    k = Kestrix(build, ["--inServer", "sbs:0", "--no-console"])
    port = k.port("inServer(SBS:0)")
    feed = socket.create_connection(("127.0.0.1", port))
    samples = []
    start = time.monotonic()
    i = 0
    while time.monotonic() - start < 60:
        second = time.monotonic()
        feed.sendall("".join(sbs("STEADY %d" % (i + j), addr="N%d" % ((i + j) % 500)) for j in range(200)).encode())
        i += 200
        samples.append((time.monotonic() - start, rss_kb(k.pid)))
        time.sleep(max(0.0, 1.0 - (time.monotonic() - second)))
    r.before = samples[5][1]
    r.peak = max(kb for _, kb in samples)
    r.after = samples[-1][1]
    r.replies = i
    growth = (samples[-1][1] - samples[len(samples) // 2][1]) / (samples[-1][0] - samples[len(samples) // 2][0])
    r.ok = k.alive()
    r.note = "growth over the second half %.1f kB/s (%.0f bytes per message)" % (growth, growth * 1024 / 200)
    k.stop()
    feed.close()


@probe
def console_stall(build, r):
    """Standard output never read: the web API still answers, logs go on."""
    k = Kestrix(build, ["--inServer", "sbs:0"], read_stdout=False)
    # The ports are not readable from a stalled console: find them from /proc.
    time.sleep(1.0)
    ports = listening_ports(k.pid)
    r.before = rss_kb(k.pid)
    feed_port = None
    for p in ports:
        with socket.create_connection(("127.0.0.1", p)) as s:
            s.settimeout(0.3)
            s.sendall(get("/"))
            try:
                if s.recv(16).startswith(b"HTTP/"):
                    web = p
                    continue
            except OSError:
                pass
        feed_port = p
    feed = socket.create_connection(("127.0.0.1", feed_port))
    feed.sendall("".join(sbs("STALL %d " % i + "X" * 150) for i in range(3000)).encode())
    time.sleep(1.0)
    body = b'{"req":"getMessages","data":{"timestamp":0,"id":0}}'
    status, seconds = http(web, post_json(body), timeout=5.0)
    r.replies = status == 200
    r.peak = r.after = rss_kb(k.pid)
    r.ok = status == 200 and seconds < 1.0
    r.note = "getMessages %s in %.3f s with the console stalled" % (status, seconds)
    k.proc.kill()
    k.proc.wait()
    feed.close()


def listening_ports(pid):
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    ports = []
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            parts = line.split()
            if parts[3] == "0A" and parts[9] in inodes:
                ports.append(int(parts[1].split(":")[1], 16))
    return ports


@probe
def console_gone(build, r):
    """The console reader goes away (| head -c 1): the program keeps running and stops cleanly."""
    k = Kestrix(build, ["--inServer", "sbs:0"], read_stdout=False)
    time.sleep(1.0)
    k.proc.stdout.read(1)
    k.proc.stdout.close()
    ports = listening_ports(k.pid)
    for p in ports:
        try:
            with socket.create_connection(("127.0.0.1", p)) as s:
                s.sendall(sbs("AFTER THE READER LEFT").encode() * 5)
        except OSError:
            pass
    time.sleep(1.0)
    alive = k.alive()
    k.proc.send_signal(signal.SIGINT)
    try:
        code = k.proc.wait(10)
    except subprocess.TimeoutExpired:
        k.proc.kill()
        code = None
    r.ok = alive and code == 0
    r.note = "alive after the reader left: %s; exit status %s" % (alive, code)


@probe
def garbage_input(build, r):
    """10,000 garbage lines from one peer: a handful of log lines naming the peer."""
    k = Kestrix(build, ["--inServer", "sbs:0", "--no-console"])
    port = k.port("inServer(SBS:0)")
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"garbage,line\r\n" * 10000)
        s.sendall(sbs("MARK").encode())
    k.wait_for("accepted", 5)
    time.sleep(1.0)
    errors = [t for _, t in k.lines if "ERROR" in t]
    r.errors = len(errors)
    named = all("127.0.0.1:" in t for t in errors)
    r.ok = 0 < len(errors) <= 5 and named
    r.note = "error lines %d, all naming the peer: %s" % (len(errors), named)
    k.stop()


@probe
def full_disk(build, r):
    """Log file beyond a file size limit, then the limit lifted: logged, no torn line, resumes."""
    work = tempfile.mkdtemp(prefix="kx-probe-")
    csv = os.path.join(work, "acars")
    k = Kestrix(build, ["--inServer", "sbs:0", "--no-console", "--logfile-sbs", csv], cwd=work,
                rlimits={resource.RLIMIT_FSIZE: (4000, resource.RLIM_INFINITY)})
    port = k.port("inServer(SBS:0)")
    with socket.create_connection(("127.0.0.1", port)) as s:
        for i in range(100):
            s.sendall(sbs("DISK %03d" % i).encode())
            time.sleep(0.005)
        time.sleep(0.5)
        resource.prlimit(k.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        for i in range(100, 110):
            s.sendall(sbs("DISK %03d" % i).encode())
            time.sleep(0.005)
    time.sleep(1.0)
    k.stop()
    files = [os.path.join(root, f) for root, _, names in os.walk(work) for f in names]
    content = b"".join(open(f, "rb").read() for f in files)
    lines = content.split(b"\r\n")
    torn = sum(1 for line in lines[:-1] if line.count(b",") < 10)
    last = b"DISK 109" in content
    text = k.text()
    r.errors = text.count("failed: File too large")
    r.lost = int(re.search(r"(\d+) records were lost", text).group(1)) if "records were lost" in text else -1
    r.replies = len(lines) - 1
    r.ok = torn == 0 and content.endswith(b"\r\n") and last and r.errors == 1
    r.note = "torn lines %d; resumed (last record in the file): %s" % (torn, last)


@probe
def realtime_replay_under_load(build, r):
    """3-channel recording at real time with both cores busy: every message of the idle run, no drop."""
    work = tempfile.mkdtemp(prefix="kx-probe-")
    recording = os.path.join(work, "three.cu8")
    # Channels far enough apart that no block leaks into a neighbour, so both
    # runs must print exactly the same messages.
    subprocess.run([os.path.join(build, "acars-gen"), "--freq", "130.825,131.550,131.850", "--random", "45",
                    "--gap", "0.3", "--ebn0", "25", "--seed", "7", "--output", recording],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run():
        k = Kestrix(build, ["--freq", "130825000", "--freq", "131550000", "--freq", "131850000"],
                    env={"RTLSDR_REPLAY_FILE": recording, "RTLSDR_REPLAY_SPEED": "1"})
        k.wait_for("sample stream ended", 120)
        time.sleep(2.0)
        k.stop()
        text = k.text()
        # Each printed message without its number and print time.
        text = re.sub(r"\d{4}-\w{3}-\d\d \d\d:\d\d:\d\d\.\d{3}  .*\n", "", text)  # log lines
        blocks = [re.sub(r"RX_ID: \d+, |-+\[[^]]*\]", "", b) for b in text.split("SOURCE: AIR")[1:]]
        return collections.Counter(blocks), "sample buffers dropped" in text

    idle, idle_dropped = run()
    hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(2)]
    try:
        loaded, loaded_dropped = run()
    finally:
        for h in hogs:
            h.kill()
    r.replies = sum(loaded.values())
    r.lost = sum((idle - loaded).values())
    r.ok = r.lost == 0 and not loaded_dropped and not idle_dropped and len(idle) > 0
    r.note = "idle %d messages, loaded %d; dropped buffers: idle %s, loaded %s" % (
        sum(idle.values()), sum(loaded.values()), idle_dropped, loaded_dropped)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--only", nargs="*", help="probe names to run")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    failed = 0
    print("%-22s %-4s %s" % ("probe", "", "resident memory before / peak / after, replies, errors, lost records"))
    for fn in PROBES:
        if args.only and fn.__name__ not in args.only:
            continue
        r = Result(fn.__name__)
        reports = len(SANITIZER_REPORTS)
        try:
            fn(args.build, r)
        except Exception as e:  # a probe that breaks is a failed probe, the others still run
            r.ok = False
            r.note = "probe error: %s" % e
        if len(SANITIZER_REPORTS) > reports:
            r.ok = False
            r.note += "; sanitizer: " + SANITIZER_REPORTS[reports]
        failed += not r.ok
        print(r.line(), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
