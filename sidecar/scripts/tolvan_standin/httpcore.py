"""HTTP plumbing shared by both servers: bounded threaded server, JSON replies, strict body reading."""

import collections
import json
import re
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

MAX_CONNECTIONS = 64
# Connections evicted to make room finish their threads shortly; this many more may be alive meanwhile.
EVICTION_SLACK = 16
READ_TIMEOUT_S = 30
# A request line and headers must arrive within this time, a body within the next; a client on the
# loopback sends either at once, so only trickling clients meet them.
HEADER_DEADLINE_S = 2.0
BODY_DEADLINE_S = 20.0
MAX_JSON_DEPTH = 64
BUSY_REPLY = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
              b"Content-Length: 18\r\nConnection: close\r\n\r\n{\"detail\": \"busy\"}")


class BodyError(Exception):
    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status
        self.detail = detail


class BoundedServer(ThreadingHTTPServer):
    """A thread per connection, at most MAX_CONNECTIONS of them. A connection still waiting for its
    request head or its body is closed at that part's deadline, and when all are taken the one that has
    waited longest is closed to make room, so clients that trickle can never keep /health from
    answering; only when none is waiting is the answer 503."""

    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, address, handler, app):
        self.app = app
        self.active = 0
        self.active_lock = threading.Lock()
        self.idle = threading.Condition(self.active_lock)
        self.awaiting_input = collections.OrderedDict()  # id(socket) -> (socket, deadline), oldest first
        self.secret = None  # a RunSecret: every request must carry it; None serves without one
        super().__init__(address, handler)
        self.reaper = threading.Thread(target=self._reap_slow_clients, daemon=True)
        self.reaper.start()

    def process_request(self, request, client_address):
        with self.active_lock:
            if self.active >= MAX_CONNECTIONS and self.awaiting_input and self.active < MAX_CONNECTIONS + EVICTION_SLACK:
                _key, (victim, _deadline) = self.awaiting_input.popitem(last=False)
                _close_quietly(victim)
                admitted = True
            else:
                admitted = self.active < MAX_CONNECTIONS
            if admitted:
                self.active += 1
                self.awaiting_input[id(request)] = (request, time.monotonic() + HEADER_DEADLINE_S)
        if not admitted:
            try:
                request.sendall(BUSY_REPLY)
            except OSError:
                pass
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def handle_error(self, request, client_address):
        # A client that hung up (or was cut off) mid-exchange is no fault of ours; a traceback per
        # connection would only fill the log, or block on a pipe nobody reads.
        if isinstance(sys.exc_info()[1], OSError):
            return
        super().handle_error(request, client_address)

    def head_received(self, request):
        with self.active_lock:
            self.awaiting_input.pop(id(request), None)

    def body_expected(self, request, deadline):
        """The connection waits for its body until the deadline and may be evicted meanwhile."""
        with self.active_lock:
            self.awaiting_input[id(request)] = (request, deadline)

    def body_received(self, request):
        self.head_received(request)

    def _reap_slow_clients(self):
        while True:
            time.sleep(0.1)
            now = time.monotonic()
            with self.active_lock:
                late = [key for key, (_sock, deadline) in self.awaiting_input.items() if deadline <= now]
                victims = [self.awaiting_input.pop(key)[0] for key in late]
            for victim in victims:
                _close_quietly(victim)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            with self.active_lock:
                self.awaiting_input.pop(id(request), None)
                self.active -= 1
                self.idle.notify_all()

    def wait_idle(self, timeout):
        deadline = time.monotonic() + timeout
        with self.active_lock:
            while self.active > 0:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.idle.wait(left)
        return True


def _close_quietly(sock):
    """Ends a connection whose thread is blocked reading it: the read returns and the thread finishes."""
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


def json_bytes(value):
    return json.dumps(value, allow_nan=False).encode("utf-8")


def _reject_constant(name):
    raise ValueError("%s is not valid JSON" % name)


_JSON_STRING = re.compile(r'"(?:[^"\\]|\\.)*"')
_JSON_BRACKET = re.compile(r"[\[\]{}]")


def json_depth(text):
    """How deeply arrays and objects nest in the text (strings skipped), without parsing it."""
    depth = deepest = 0
    for match in _JSON_BRACKET.finditer(_JSON_STRING.sub("", text)):
        if match.group() in "[{":
            depth += 1
            deepest = max(deepest, depth)
        else:
            depth -= 1
    return deepest


def parse_json(raw):
    """Parsed JSON of a request body; BodyError(400) on bad UTF-8, bad JSON, NaN or Infinity, or nesting
    deeper than MAX_JSON_DEPTH (which would otherwise exhaust the parser's recursion)."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as err:
        raise BodyError(400, "malformed JSON: invalid UTF-8 at byte %d" % err.start)
    if json_depth(text) > MAX_JSON_DEPTH:
        raise BodyError(400, "malformed JSON: nested deeper than %d levels" % MAX_JSON_DEPTH)
    try:
        return json.loads(text, parse_constant=_reject_constant)
    except RecursionError:
        raise BodyError(400, "malformed JSON: nested too deeply")
    except ValueError as err:
        raise BodyError(400, "malformed JSON: %s" % err)


class JsonHandler(BaseHTTPRequestHandler):
    """Every reply carries Content-Length and Connection: close."""

    protocol_version = "HTTP/1.1"
    timeout = READ_TIMEOUT_S
    server_version = "TolvanStandin/1.0"
    sys_version = ""
    routes = {}

    def log_message(self, format, *args):
        pass

    def parse_request(self):
        ok = super().parse_request()
        self.server.head_received(self.connection)
        return ok

    def foreign_request(self):
        """Why a request that a web page could have sent is refused, or None. Only the loopback address and
        port served may be named in Host, and no browser Origin is accepted (a page cannot leave it out)."""
        if self.headers.get("Origin") is not None:
            return "requests from a web page are not accepted"
        host = self.headers.get("Host")
        if host is None:
            return None
        port = self.server.server_address[1]
        if host.strip().lower() not in ("127.0.0.1:%d" % port, "localhost:%d" % port):
            return "Host must be the loopback address and port served"
        return None

    def body_limit(self, path):
        return 1024 * 1024

    def authorized(self):
        secret = self.server.secret
        return secret is None or not self.server.app.secret_required() or secret.accepts(
            self.headers.get_all("Authorization") or [])

    def handle_expect_100(self):
        # A body that is too large, or from a client without the secret, is refused before it is sent.
        if not self.authorized():
            return True
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = 0
        if length > self.body_limit(urlsplit(self.path).path):
            return True
        return super().handle_expect_100()

    def send_response(self, code, message=None):
        self.reply_status = code
        super().send_response(code, message)

    def send_bytes(self, status, payload, content_type="application/json; charset=utf-8", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.close_connection = True
        try:
            self.wfile.write(payload)
            self.wfile.flush()
        except OSError:
            pass

    def send_json(self, status, value, extra=()):
        self.send_bytes(status, json_bytes(value), extra=extra)

    def read_body(self, limit, empty_ok=False):
        """Raw body bytes; BodyError for chunked or missing length (411) and oversize bodies (413, unread).
        A body that has not arrived by its deadline is cut off (408)."""
        if self.headers.get("Transfer-Encoding"):
            raise BodyError(411, "Content-Length required (chunked bodies are not accepted)")
        text = self.headers.get("Content-Length")
        if text is None:
            if empty_ok:
                return b""
            raise BodyError(411, "Content-Length required")
        try:
            length = int(text.strip())
        except ValueError:
            raise BodyError(400, "bad Content-Length")
        if length < 0:
            raise BodyError(400, "bad Content-Length")
        if length > limit:
            self.oversize = True
            raise BodyError(413, "request body too large")
        if length > 0 and not self.is_json_body():
            raise BodyError(415, "Content-Type must be application/json")
        chunks, left = [], length
        deadline = time.monotonic() + BODY_DEADLINE_S
        self.server.body_expected(self.connection, deadline)
        try:
            while left > 0:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise BodyError(408, "request body too slow")
                self.connection.settimeout(remaining)
                chunk = self.rfile.read1(min(left, 65536))
                if not chunk:
                    raise BodyError(400, "request body ended early")
                chunks.append(chunk)
                left -= len(chunk)
        except socket.timeout:
            raise BodyError(408, "request body too slow")
        except OSError:
            raise BodyError(408, "request body cut off")
        finally:
            self.server.body_received(self.connection)
            self.connection.settimeout(self.timeout)
        return b"".join(chunks)

    def is_json_body(self):
        media_type = self.headers.get("Content-Type", "").split(";", 1)[0].strip().lower()
        return media_type == "application/json"

    def finish_oversize(self):
        """After refusing an unread body, lets the client read the reply instead of meeting a reset."""
        try:
            self.connection.shutdown(socket.SHUT_WR)
            self.connection.settimeout(0.5)
            deadline = time.monotonic() + 1.0
            while time.monotonic() < deadline and self.connection.recv(65536):
                pass
        except OSError:
            pass

    def method_not_allowed(self, allowed):
        self.send_json(405, {"detail": "Method Not Allowed"}, extra=(("Allow", ", ".join(allowed)),))

    def not_found(self):
        self.send_json(404, {"detail": "Not Found"})

    def dispatch(self, method):
        raise NotImplementedError

    def refuse_unauthorized(self):
        """401 for a request without the run's secret. /health still tells a prober that the server
        is alive, and nothing else."""
        self.reply_status = 0
        path = urlsplit(self.path).path
        reply = {"alive": True} if path == "/health" else {"detail": "Not authenticated"}
        self.send_json(401, reply, extra=(("WWW-Authenticate", "Bearer"),))
        # An unread body would turn the close into a reset that loses the reply.
        if self.headers.get("Content-Length") or self.headers.get("Transfer-Encoding"):
            self.finish_oversize()

    def checked_dispatch(self, method):
        reason = self.foreign_request()
        if reason is not None:
            self.reply_status = 0
            self.send_json(403, {"detail": reason})
            return
        if not self.authorized():
            self.refuse_unauthorized()
            return
        if len(self.headers.get_all("Content-Length") or []) > 1:
            self.reply_status = 0
            self.send_json(400, {"detail": "more than one Content-Length"})
            return
        self.dispatch(method)

    def do_GET(self):
        self.checked_dispatch("GET")

    def do_POST(self):
        self.checked_dispatch("POST")

    def do_PUT(self):
        self.checked_dispatch("PUT")

    def do_DELETE(self):
        self.checked_dispatch("DELETE")

    def do_PATCH(self):
        self.checked_dispatch("PATCH")

    def do_HEAD(self):
        self.checked_dispatch("HEAD")

    def do_OPTIONS(self):
        self.checked_dispatch("OPTIONS")
