"""HTTP plumbing shared by both servers: bounded threaded server, JSON replies, strict body reading."""

import json
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

MAX_CONNECTIONS = 64
READ_TIMEOUT_S = 30
BUSY_REPLY = (b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
              b"Content-Length: 18\r\nConnection: close\r\n\r\n{\"detail\": \"busy\"}")


class BodyError(Exception):
    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status
        self.detail = detail


class BoundedServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, address, handler, app):
        self.app = app
        self.active = 0
        self.active_lock = threading.Lock()
        self.idle = threading.Condition(self.active_lock)
        super().__init__(address, handler)

    def process_request(self, request, client_address):
        with self.active_lock:
            full = self.active >= MAX_CONNECTIONS
            if not full:
                self.active += 1
        if full:
            try:
                request.sendall(BUSY_REPLY)
            except OSError:
                pass
            self.shutdown_request(request)
            return
        super().process_request(request, client_address)

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            with self.active_lock:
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


def json_bytes(value):
    return json.dumps(value, allow_nan=False).encode("utf-8")


def _reject_constant(name):
    raise ValueError("%s is not valid JSON" % name)


def parse_json(raw):
    """Parsed JSON of a request body; BodyError(400) on bad UTF-8, bad JSON, NaN or Infinity."""
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as err:
        raise BodyError(400, "malformed JSON: invalid UTF-8 at byte %d" % err.start)
    try:
        return json.loads(text, parse_constant=_reject_constant)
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

    def body_limit(self, path):
        return 1024 * 1024

    def handle_expect_100(self):
        # A body that is too large is refused before the client sends it.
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
        """Raw body bytes; BodyError for chunked or missing length (411) and oversize bodies (413, unread)."""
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
        chunks, left = [], length
        while left > 0:
            chunk = self.rfile.read(min(left, 65536))
            if not chunk:
                raise BodyError(400, "request body ended early")
            chunks.append(chunk)
            left -= len(chunk)
        return b"".join(chunks)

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

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def do_PATCH(self):
        self.dispatch("PATCH")

    def do_HEAD(self):
        self.dispatch("HEAD")

    def do_OPTIONS(self):
        self.dispatch("OPTIONS")
