#!/usr/bin/env python3
"""A bridge's key-up time, as the program lives through it (docs/host-protocol.md, "Key-up time").

  keyup_relay.py relay FRONT BACK TRACE HOLD_MS
  keyup_relay.py report TRACE [SINK_TIMES]

relay: stands at FRONT between tarnwick (TARNWICK_HOST=FRONT) and a host at BACK, as a bridge that keys a
radio through a serial line would: every line passes on unchanged, but the reply to a SetPTT(true) is held
HOLD_MS, as a host that answers once the radio has keyed up. Events the host sends meanwhile pass at once;
replies wait behind the held one, so the host's order holds. Each line goes to TRACE with the moment it
passed (microseconds since 1970) and its way: "> " from the program, "< " from the host, "<hold " when a
reply is taken to be held. Runs until it is stopped.

report: for each held reply, how long the program waited for it, what it sent meanwhile, how soon its
sound began after the reply (SINK_TIMES: the first buffers at the sink, one a line in microseconds since
1970, as bench/sink_times_tracer.cpp writes them), the gaps between the transmitter monitors' questions
around it, and the program's calls right after the reply when an event came during the hold. Then, for
each time the speech tool dropped its fan's line right after a keyed speech, how long the line stayed
down (until the speech tool raised it again) and how many keyed speeches began meanwhile.
"""
import json
import os
import socket
import sys
import threading
import time


def now_us():
    return int(time.time() * 1e6)


def parse(text):
    try:
        return json.loads(text)
    except ValueError:
        return None


def lines_of(sock):
    buf = b""
    while True:
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            return
        buf += data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            yield line.decode("utf-8", "replace")


class Trace:
    def __init__(self, path):
        self.out, self.lock = open(path, "a", buffering=1), threading.Lock()

    def write(self, way, text):
        with self.lock:
            self.out.write(f"{now_us()} {way} {text}\n")


class Down:
    """The host-to-program way of one connection."""

    def __init__(self, conn, trace, hold_ms):
        self.conn, self.trace, self.hold_ms = conn, trace, hold_ms
        self.lock, self.holding, self.waiting = threading.Lock(), False, []

    def send(self, text):
        self.trace.write("<", text)
        self.conn.sendall(text.encode() + b"\n")

    def take(self, text, held):
        j = parse(text)
        with self.lock:
            event = isinstance(j, dict) and "event" in j
            if self.holding and not event:
                self.waiting.append(text)
                return
            if isinstance(j, dict) and not event and j.get("id") in held:
                held.discard(j.get("id"))
                self.trace.write("<hold", text)
                self.holding = True
                threading.Timer(self.hold_ms / 1000, self.release, args=(text,)).start()
                return
            self.send(text)

    def release(self, text):
        with self.lock:
            self.send(text)
            for t in self.waiting:
                self.send(t)
            self.waiting, self.holding = [], False


def relay(front, back, trace_path, hold_ms):
    trace = Trace(trace_path)

    def up_way(conn, up, held):
        for text in lines_of(conn):
            j = parse(text)
            if isinstance(j, dict) and j.get("op") == "SetPTT" and j.get("args") == [True]:
                held.add(j.get("id"))
            trace.write(">", text)
            up.sendall(text.encode() + b"\n")
        try:
            up.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def down_way(up, down, held):
        for text in lines_of(up):
            down.take(text, held)
        try:
            down.conn.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    if os.path.exists(front):
        os.unlink(front)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    old = os.umask(0o177)  # the program takes a socket that only its user may use
    listener.bind(front)
    os.umask(old)
    listener.listen(16)
    while True:
        conn, _ = listener.accept()
        up = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            up.connect(back)
        except OSError:
            conn.close()  # no host behind: the program finds its connection closed
            continue
        held = set()
        threading.Thread(target=up_way, args=(conn, up, held), daemon=True).start()
        threading.Thread(target=down_way, args=(up, Down(conn, trace, hold_ms), held), daemon=True).start()


def report(trace_path, sinks_path=None):
    trace = []
    for line in open(trace_path):
        t, way, text = line.rstrip("\n").split(" ", 2)
        trace.append((int(t), way, text, parse(text) or {}))
    sinks = sorted(int(s) for s in open(sinks_path) if s.strip()) if sinks_path else []
    ms = lambda us: us / 1000
    for i, (t, way, text, j) in enumerate(trace):
        if way != "<hold":
            continue
        asked = next(x for x in trace if x[1] == ">" and x[3].get("id") == j.get("id"))
        came = next(x for x in trace[i + 1:] if x[1] == "<" and x[2] == text)
        print(f"{asked[3].get('link')} SetPTT(true): the reply came {ms(came[0] - asked[0]):.1f} ms after the call")
        sent = [x for x in trace if x[1] == ">" and asked[0] < x[0] < came[0]]
        print(f"  lines the program sent meanwhile: {len(sent)}")
        sound = [s for s in sinks if s >= asked[0]]
        if sound:
            print(f"  first sound: {ms(sound[0] - came[0]):.2f} ms after the reply")
        for link in ("Form3", "Form12"):
            asks = [x[0] for x in trace if x[1] == ">" and x[3].get("link") == link and x[3].get("op") == "IsTransmitting"
                    and asked[0] - 1_000_000 < x[0] < came[0] + 1_000_000]
            gaps = [round(ms(b - a)) for a, b in zip(asks, asks[1:])]
            print(f"  {link}'s monitor, ms between its questions from a second before to a second after: {gaps}")
        events = [e[3]["event"] for e in trace if e[1] == "<" and "event" in e[3] and asked[0] < e[0] < came[0]]
        if events:
            print(f"  events that came during the hold: {', '.join(events)}; the program's calls in the 30 ms after the reply:")
            for x in trace:
                if x[1] == ">" and came[0] < x[0] < came[0] + 30_000:
                    print(f"    +{ms(x[0] - came[0]):.1f} ms {x[3].get('link')} {x[3].get('op')} {json.dumps(x[3].get('args'))}")

    fan_report(trace)


def fan_report(trace):
    """How long the fan's line stayed down after each keyed speech that dropped it."""
    calls = [(t, j) for t, way, _, j in trace if way == ">" and j.get("link") == "Form3"]
    downs = []
    keyed = was = False  # the speech tool's last SetPTT asked for the transmitter, and the one before
    for i, (t, j) in enumerate(calls):
        line = j.get("op")
        if line == "SetPTT":
            was, keyed = keyed, j.get("args") == [True]
            continue
        # A speech's end: the release of a key, then the line at once (not the start-up's releases).
        if line not in ("SetDTR", "SetRTS") or j.get("args") != [False] or not was:
            continue
        was = False
        before = calls[i - 1][1]
        if before.get("op") != "SetPTT" or before.get("args") != [False]:
            continue
        up = next(((u, k) for k, (u, c) in enumerate(calls[i + 1:], i + 1)
                   if c.get("op") == line and c.get("args") == [True]), None)
        if up is None:
            continue
        speeches = sum(1 for _, c in calls[i + 1:up[1]] if c.get("op") == "SetPTT" and c.get("args") == [True])
        downs.append(((up[0] - t) / 1000, speeches))
    if not downs:
        return
    alone = sorted(d for d, n in downs if n == 0)
    print("the fan's line after a keyed speech: down %d times" % len(downs))
    if alone:
        print("  with no speech meanwhile (%d): %.1f to %.1f ms" % (len(alone), alone[0], alone[-1]))
    for d, n in downs:
        if n:
            print("  through %d more keyed speech%s: %.1f ms" % (n, "es" if n > 1 else "", d))


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "relay":
        relay(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    elif len(sys.argv) in (3, 4) and sys.argv[1] == "report":
        report(*sys.argv[2:])
    else:
        sys.exit(__doc__)
