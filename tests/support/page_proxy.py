#!/usr/bin/env python3
"""A web proxy on 127.0.0.1 that answers every page itself, for the embedded browser's tests: the
program's fixed addresses stay as they are, and no request leaves the machine.

  page_proxy.py PORTFILE LOG [SECONDS]

Plain http:// requests come as "GET http://host/path"; https:// ones as a CONNECT tunnel, which is
answered with TLS under page_proxy.pem (a certificate of its own: the browser is told to take it
with --ignore-certificate-errors). Every page is the same small one, titled with the path it was
asked for, and all of it a link meant for a window of its own (target="_blank") to
https://elsewhere.example/from-page, so a click anywhere on it asks for one. /favicon.ico is 404.
A page takes no input until its first frame is on the screen: the pages a test clicks take their
titles once drawn (their scripts having run), so a test that sees the title may click at once.

Pages that try to hold the browser (their own block below, HOSTILE), by the last part of the path
the callsign look-up asks for (https://www.qrz.com/db/Q0LEAVE and so on):
  Q0LEAVE   asks "leave this page?" (beforeunload) once the page has been clicked
  Q0LOOP    runs a script that never ends
  Q0HOLD    runs a script that never ends as the page is read: it never finishes loading
  Q0RELOAD  loads itself again and again
  Q0NAG     asks for box after box as the page is read
  Q0SLOW    comes 7 s after it was asked for, the first time, and then holds as Q0HOLD does
  Q0ALERT, Q0CONFIRM, Q0PROMPT, Q0PRINT, Q0CONSOLE, Q0LEAVES
            once the page has been clicked, ask the program without end: alert() after alert(),
            confirm(), prompt(), print(), console line after console line, "leave this page?"
            (a reload every few milliseconds, each asking first)
  Q0NOWANDTHEN  once clicked, an alert() every 150 ms
  Q0HOG     takes memory without end, as fast as its script can
  Q0AUTH    answers 401 asking for a password (Basic), with a page of its own
and the proxy itself asks for a password (407) for any page of the host proxy-auth.example; each
such request is logged as "CONNECT host:port".

Pages that take memory of the kinds a process's data limit does not bound (their own block below,
MEMORY), the same way:
  Q0PICS    shows pictures of 20000 x 20000 pixels (/pictures/N.png, some 50 kB each on the wire,
            1.6 GB each decoded), three at once and one more each second
  Q0STORE   stores records in IndexedDB without end
  Q0BLOBS   makes Blobs without end, and keeps them

Each page request is logged as "METHOD URL" (the full address, https:// ones too). The chosen port
is written to PORTFILE once the proxy listens. It ends after SECONDS (default 300) or when its
parent process goes away.
"""
import html
import json
import os
import socket
import struct
import ssl
import sys
import threading
import time
import urllib.parse
import zlib

# The test servers' watchdog: the proxy ends with the test that started it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transfers"))
from local_servers import watchdog  # noqa: E402


def titled_when_drawn(title):
    """A script that titles the page once its first content is painted: a click then reaches it."""
    return ("new PerformanceObserver(list => { if (list.getEntriesByName('first-contentful-paint').length)"
            " document.title = %s; }).observe({type: 'paint', buffered: true});" % json.dumps(title))


PAGE = """<!DOCTYPE html><html><head><title></title><script>{titling}</script></head>
<body style="margin:0;background:#fff6c8;font-family:sans-serif">
<a id="elsewhere" href="https://elsewhere.example/from-page" target="_blank"
   style="display:block;position:fixed;top:0;left:0;right:0;bottom:0;padding:24px;color:#203060">
<h1>Test page</h1><p>{url}</p></a></body></html>"""


# ---- Hostile pages: what a page may do to hold the station-info window ----

HOSTILE_PAGE = """<!DOCTYPE html><html><head><title></title></head>
<body style="margin:0;background:#f0d0d0;font-family:sans-serif"><h1>Hostile page</h1><p>{url}</p>
<script>{script}</script></body></html>"""

HOSTILE = {
    # Chromium asks its question only once a person has used the page: the test clicks it, once the
    # page is titled. Its own confirm() on the click, which the browser answers "no".
    "Q0LEAVE": "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });"
               "addEventListener('mousedown', () => { document.title = confirm('Sure?') ? 'confirmed' : 'refused'; });"
               + titled_when_drawn("/db/Q0LEAVE"),
    # Drawn first, so a test can tell the page came, then the loop.
    "Q0LOOP": "document.title = 'looping'; setTimeout(() => { for (;;) {} }, 0);",
    "Q0HOLD": "document.title = 'holding'; for (;;) {}",
    "Q0RELOAD": "document.title = 'reloading'; setTimeout(() => location.reload(), 0);",
    "Q0NAG": "document.title = 'nagging'; for (;;) alert('again');",
    "Q0SLOW": "document.title = 'came late'; for (;;) {}",
    # Arrays of numbers, 128 MiB a turn, kept for good: a browser without bounds grows for ever.
    "Q0HOG": "document.title = 'eating'; const heap = [];"
             "setTimeout(function eat() { for (let i = 0; i < 32; i++) heap.push(new Array(1 << 20).fill(i));"
             " setTimeout(eat, 0); }, 0);",
}

# What the pages that ask once clicked ask for, most of them as fast as their script can. Titled
# "listening" once drawn, so a test that sees the title clicks a page that listens and has done its
# own drawing; titled "asking" by the click.
ASKS = {
    "Q0ALERT": "for (;;) alert('again');",
    "Q0CONFIRM": "for (;;) confirm('again?');",
    "Q0PROMPT": "for (;;) prompt('again?');",
    "Q0PRINT": "for (;;) print();",
    "Q0CONSOLE": "for (;;) console.log('again');",
    # Chromium asks "leave this page?" only of a page a person has used: the click.
    "Q0LEAVES": "addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay'; });"
                "setInterval(() => location.reload(), 0);",
    "Q0NOWANDTHEN": "setInterval(() => alert('now and then'), 150);",
}
HOSTILE.update({name: "addEventListener('mousedown', () => { document.title = 'asking'; setTimeout(() => { %s }, 0); },"
                      " {once: true});" % ask + titled_when_drawn("listening") for name, ask in ASKS.items()})

# Whether the slow page has been asked for.
late = threading.Event()

AUTH_PAGE = b"<!DOCTYPE html><html><head><title>refused</title></head><body>401: no password, no page</body></html>"


def password_asked(status, header):
    return (b"HTTP/1.1 " + status + b"\r\n" + header + b': Basic realm="node"\r\nContent-Type: text/html\r\n'
            b"Cache-Control: no-store\r\nContent-Length: %d\r\n\r\n" % len(AUTH_PAGE) + AUTH_PAGE)


def proxy_password_asked(conn, log, method, host):
    """Answers a request for proxy-auth.example as a proxy that wants a password, and returns True."""
    if not host.split(":")[0].endswith("proxy-auth.example"):
        return False
    with open(log, "a") as f:
        f.write(f"{method} {host}\n")
    conn.sendall(password_asked(b"407 Proxy Authentication Required", b"Proxy-Authenticate"))
    return True


def hostile(conn, path, url):
    """Answers a hostile page and returns True, or returns False for an ordinary path."""
    name = path.rsplit("/", 1)[-1]
    if name == "Q0AUTH":
        conn.sendall(password_asked(b"401 Unauthorized", b"WWW-Authenticate"))
        return True
    if name not in HOSTILE:
        return False
    if name == "Q0SLOW" and not late.is_set():
        late.set()
        time.sleep(7)
    body = HOSTILE_PAGE.format(url=url, script=HOSTILE[name]).encode()
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                 b"Content-Length: %d\r\n\r\n" % len(body) + body)
    return True


def read_head(stream):
    """The request line and headers, or None when the connection ends first."""
    first = stream.readline()
    if not first:
        return None
    while True:
        line = stream.readline()
        if line in (b"\r\n", b"\n", b""):
            break
    return first.decode("latin-1").strip()


def answer(conn, stream, log, origin):
    """Serves requests on one connection (keep-alive) until it ends. `origin` is the https origin
    of a tunnel, or None for plain proxy requests that carry the whole address."""
    while True:
        head = read_head(stream)
        if not head:
            return
        parts = head.split()
        if len(parts) < 2:
            return
        method, target = parts[0], parts[1]
        url = origin + target if origin else target
        path = urllib.parse.urlsplit(url).path or "/"
        if path == "/favicon.ico":
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            continue
        if page_rights(conn, log, method, url):
            continue
        with open(log, "a") as f:
            f.write(f"{method} {url}\n")
        if hostile(conn, path, url) or memory_page(conn, path, url):
            continue
        body = PAGE.format(titling=titled_when_drawn(path), url=url).encode()
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                     b"Content-Length: %d\r\n\r\n" % len(body) + body)


def handle(conn, log, tls):
    try:
        stream = conn.makefile("rb")
        head = read_head(stream)
        if not head:
            return
        parts = head.split()
        if parts[0] == "CONNECT":
            host = parts[1]
            if proxy_password_asked(conn, log, "CONNECT", host):
                return
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            inner = tls.wrap_socket(conn, server_side=True)
            origin = "https://" + (host[:-4] if host.endswith(":443") else host)
            answer(inner, inner.makefile("rb"), log, origin)
        else:
            # The first request of a plain connection is already read: put it back in front.
            class Again:
                def __init__(self):
                    self.pending = [head.encode() + b"\r\n", b"\r\n"]

                def readline(self):
                    return self.pending.pop(0) if self.pending else stream.readline()

            answer(conn, Again(), log, None)
    except (OSError, ssl.SSLError, IndexError):
        pass
    finally:
        conn.close()


# ---- What a page may do: pages under /rights/ on any host try what a page must not ----
#   /rights/download            a file sent as an attachment (Content-Disposition), to be saved
#   /rights/starts-download     a page whose script goes to /rights/download as it loads
#   /rights/opens-windows       a page whose script opens two windows as it loads, then goes on to
#                               /rights/windows-opened (so a test knows the script has run)
#   /rights/links-to?to=URL     a page that is all a link to URL, in the same window; after a click
#                               it titles itself "settled"
#   /rights/redirect?to=URL     a redirect (302) to URL
#   /rights/asks-permissions    a page whose script asks for notifications, the position, the camera
#                               and the microphone, and titles itself with what it got for each
# Each is logged as the other pages are.

# Titled with its path once its script has run and it is drawn.
RIGHTS_PAGE = """<!DOCTYPE html><html><head><title></title></head>
<body style="margin:0;background:#d8f0d8;font-family:sans-serif">{body}<p>{path}</p><script>{script}
{titling}</script></body></html>"""

RIGHTS_SCRIPTS = {
    "/rights/starts-download": "location.href = '/rights/download';",
    # A click's navigation is asked for as the click is handled: by the task after it, it has been.
    "/rights/links-to": "addEventListener('click', () => setTimeout(() => { document.title = 'settled'; }), true);",
    "/rights/opens-windows": "window.open('https://elsewhere.example/popup-1');"
                             "window.open('https://elsewhere.example/popup-2', '_blank', 'width=300,height=200');"
                             "location.href = '/rights/windows-opened';",
    # "notifications:denied geolocation:denied camera:NotAllowedError microphone:NotAllowedError" when
    # all four are refused; a grant shows as "granted", or as the error that came after it.
    "/rights/asks-permissions": "const got = {}, asked = ['notifications', 'geolocation', 'camera', 'microphone'];"
                                "const done = (what, answer) => { got[what] = answer;"
                                " if (Object.keys(got).length === asked.length)"
                                "  document.title = asked.map(a => a + ':' + got[a]).join(' '); };"
                                "Notification.requestPermission().then(p => done('notifications', p),"
                                " e => done('notifications', e.name));"
                                "navigator.geolocation.getCurrentPosition(() => done('geolocation', 'granted'), e =>"
                                " done('geolocation', e.code === e.PERMISSION_DENIED ? 'denied' : 'error ' + e.code));"
                                "for (const [what, media] of [['camera', {video: true}], ['microphone', {audio: true}]])"
                                " navigator.mediaDevices.getUserMedia(media).then(() => done(what, 'granted'),"
                                "  e => done(what, e.name));",
}


def page_rights(conn, log, method, url):
    """Answers a page of the /rights/ block and returns True, or returns False for any other."""
    parts = urllib.parse.urlsplit(url)
    if not parts.path.startswith("/rights/"):
        return False
    with open(log, "a") as f:
        f.write(f"{method} {url}\n")
    to = urllib.parse.parse_qs(parts.query).get("to", [""])[0]
    if parts.path == "/rights/download":
        body = b"Tarnwick test download: this must not reach the disk.\n"
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                     b'Content-Disposition: attachment; filename="tarnwick-download.txt"\r\n'
                     b"Cache-Control: no-store\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        return True
    if parts.path == "/rights/redirect":
        conn.sendall(b"HTTP/1.1 302 Found\r\nLocation: " + to.encode() + b"\r\nContent-Length: 0\r\n\r\n")
        return True
    body = ""
    if parts.path == "/rights/links-to":
        body = ('<a href="{to}" style="display:block;position:fixed;top:0;left:0;right:0;bottom:0">'
                "<h1>A link</h1></a>").format(to=html.escape(to, quote=True))
    page = RIGHTS_PAGE.format(titling=titled_when_drawn(parts.path), body=body, path=html.escape(parts.path),
                              script=RIGHTS_SCRIPTS.get(parts.path, "")).encode()
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                 b"Content-Length: %d\r\n\r\n" % len(page) + page)
    return True


# ---- Pages that take memory of the kinds a process's data limit does not bound ----

# Each script titles its page first, so a test can tell the page came.
MEMORY = {
    # Pictures decode into shared memory, which the data limit does not count: three at once, and one
    # more each second (now and then the browser leaves one undecoded).
    "Q0PICS": "document.title = 'pictures'; let shown = 0;"
              "const more = () => { const picture = new Image(100, 100); picture.src = '/pictures/' + shown++ + '.png';"
              " document.body.appendChild(picture); };"
              "more(); more(); more(); setInterval(more, 1000);",
    # Records of 60 kB (small enough to be kept as they are, not as Blobs), of random bytes that do
    # not compress, two transactions at a time: the browser's process, the program itself, keeps them.
    "Q0STORE": "document.title = 'storing'; const record = new Uint8Array(60000); crypto.getRandomValues(record);"
               "const opened = indexedDB.open('kept', 1);"
               "opened.onupgradeneeded = () => opened.result.createObjectStore('records');"
               "opened.onsuccess = () => { let key = 0; const put = () => {"
               " const t = opened.result.transaction('records', 'readwrite');"
               " for (let i = 0; i < 256; i++) { record[0] = key; record[1] = key >> 8; record[2] = key >> 16;"
               "  t.objectStore('records').put(record, key++); }"
               " t.oncomplete = put; }; put(); put(); };",
    # Blobs of 200 kB, 64 at a time: their bytes go to the browser's process, the program itself.
    "Q0BLOBS": "document.title = 'blobs'; const kept = [], bytes = new Uint8Array(200000);"
               "crypto.getRandomValues(bytes.subarray(0, 65536));"
               "setTimeout(function more() { for (let i = 0; i < 64; i++) { bytes[0] = i; kept.push(new Blob([bytes])); }"
               " setTimeout(more, 0); }, 0);",
}

PICTURE = []  # made once, when first asked for
PICTURE_LOCK = threading.Lock()


def picture():
    """A PNG of 20000 x 20000 white pixels, one bit each: some 50 kB, 1.6 GB decoded."""
    with PICTURE_LOCK:
        if not PICTURE:
            size = 20000
            rows = (b"\0" + b"\xff" * (size // 8)) * 1000
            packer = zlib.compressobj(9)
            data = b"".join(packer.compress(rows) for _ in range(size // 1000)) + packer.flush()

            def chunk(kind, body):
                return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

            header = struct.pack(">IIBBBBB", size, size, 1, 0, 0, 0, 0)
            PICTURE.append(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) +
                           chunk(b"IEND", b""))
        return PICTURE[0]


def memory_page(conn, path, url):
    """Answers a page of the MEMORY block, or one of its pictures, and returns True; False for any
    other path."""
    if path.startswith("/pictures/"):
        body, kind = picture(), b"image/png"
    elif path.rsplit("/", 1)[-1] in MEMORY:
        body = HOSTILE_PAGE.format(path=path, url=url, script=MEMORY[path.rsplit("/", 1)[-1]]).encode()
        kind = b"text/html; charset=utf-8"
    else:
        return False
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: " + kind + b"\r\nCache-Control: no-store\r\n"
                 b"Content-Length: %d\r\n\r\n" % len(body) + body)
    return True


def main():
    portfile, log = sys.argv[1], sys.argv[2]
    watchdog(float(sys.argv[3]) if len(sys.argv) > 3 else 300)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_proxy.pem"))
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    open(log, "a").close()
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(tmp, portfile)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, log, tls), daemon=True).start()


if __name__ == "__main__":
    main()
