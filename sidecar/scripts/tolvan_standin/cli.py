"""Command lines, start-up echo, listening, signal handling and clean shutdown of both servers."""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

from .httpcore import BoundedServer, JsonHandler
from .secret import RunSecret, SecretError

LAUNCHER_VARIABLES = (
    "ACESTEP_CONFIG_PATH", "ACESTEP_TEXT_ENCODER_PATH", "ACESTEP_LM_MODEL_PATH", "ACESTEP_VAE_CHECKPOINT",
    "ACESTEP_ON_DEMAND_MODEL_LOAD", "ACESTEP_OFFLOAD_TO_CPU", "ACESTEP_OFFLOAD_DIT_TO_CPU", "ACESTEP_QUANTIZATION",
    "ACESTEP_SAVE_MEMORY", "ORVEX_HF_REPO", "ORVEX_HF_FILE", "ORVEX_N_CTX", "ORVEX_KV_CACHE_TYPE",
    "ORVEX_TARGET_VRAM_GB", "PYTHONUNBUFFERED",
)
ECHO_PREFIXES = ("ACESTEP_", "ORVEX_", "TOLVAN_STANDIN_")
LOOPBACK_NAMES = ("127.0.0.1", "localhost")
EXIT_BAD_COMMAND_LINE = 2
EXIT_PORT = 3


def say(text):
    sys.stdout.write("[standin] %s\n" % text)
    sys.stdout.flush()


def env_number(name, default):
    value = os.environ.get(name)
    if value is None or not value.strip():
        return default
    try:
        return float(value)
    except ValueError:
        return default


def given_options(parser, argv):
    """(name, text) of every option on the command line, in the order given."""
    takes_value = {}
    for action in parser._actions:
        for flag in action.option_strings:
            takes_value[flag] = action.nargs != 0
    given, index = [], 0
    while index < len(argv):
        token = argv[index]
        if token.startswith("--"):
            if "=" in token:
                name, text = token.split("=", 1)
            elif takes_value.get(token) and index + 1 < len(argv):
                name, text = token, argv[index + 1]
                index += 1
            else:
                name, text = token, "on"
            given.append((name, text))
        index += 1
    return given


def echo_start(role, port, parser, argv):
    if port is not None:
        sys.stdout.write("%d\n" % port)
        say("%s listening on http://127.0.0.1:%d" % (role, port))
    for name, text in given_options(parser, argv):
        say("arg %s=%s" % (name, text))
    for name in LAUNCHER_VARIABLES:
        say("env %s=%s" % (name, os.environ.get(name, "<unset>")))
    for name in sorted(os.environ):
        if name.startswith(ECHO_PREFIXES) and name not in LAUNCHER_VARIABLES:
            say("env %s=%s" % (name, os.environ[name]))
    sys.stdout.flush()


def check_host(parser, host):
    if host not in LOOPBACK_NAMES:
        parser.print_usage(sys.stderr)
        sys.stderr.write("error: --host must be 127.0.0.1 or localhost (loopback only)\n")
        sys.exit(EXIT_BAD_COMMAND_LINE)


def bind(role, port, handler, app):
    try:
        return BoundedServer(("127.0.0.1", port), handler, app)
    except OSError as err:
        sys.stderr.write("[standin] %s cannot listen on port %d: %s\n" % (role, port, err.strerror or err))
        sys.exit(EXIT_PORT)


class StopSignal:
    """SIGTERM, SIGINT and the loss of the parent process all end the server the same way."""

    def __init__(self, watch_parent):
        self.event = threading.Event()
        signal.signal(signal.SIGTERM, self._handler)
        signal.signal(signal.SIGINT, self._handler)
        if watch_parent:
            parent = os.getppid()
            threading.Thread(target=self._watch, args=(parent,), daemon=True).start()

    def _handler(self, _signum, _frame):
        self.event.set()

    def _watch(self, parent):
        while not self.event.wait(0.25):
            if os.getppid() != parent:
                self.event.set()

    def wait(self):
        while not self.event.wait(0.2):
            pass


def serve(server):
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    thread.start()
    return thread


def close_server(server, thread):
    server.shutdown()
    thread.join(1.0)
    server.socket.close()


# -- manager ----------------------------------------------------------------------------------------------------------

def manager_parser():
    parser = argparse.ArgumentParser(prog="acestep_ram_manager.py", allow_abbrev=False,
                                     description="Tolvan AI sidecar stand-in: the manager server.")
    parser.add_argument("--backend", default="http://127.0.0.1:8002")
    parser.add_argument("--port", type=int, default=8001)
    parser.add_argument("--vram-budget-gb", type=float, default=0.0)
    parser.add_argument("--acestep-dir", default=None)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--task-seconds", type=float, default=env_number("TOLVAN_STANDIN_TASK_SECONDS", 2.0))
    parser.add_argument("--vram-total-gb", type=float, default=env_number("TOLVAN_STANDIN_VRAM_TOTAL_GB", 0.0))
    parser.add_argument("--result-style", choices=("url", "relative", "absolute"),
                        default=os.environ.get("TOLVAN_STANDIN_RESULT_STYLE") or "url")
    parser.add_argument("--output-dir", default=os.environ.get("TOLVAN_STANDIN_OUTPUT_DIR") or None)
    parser.add_argument("--test-controls", action="store_true",
                        default=os.environ.get("TOLVAN_STANDIN_TEST_CONTROLS") == "1")
    parser.add_argument("--no-parent-watch", action="store_true")
    parser.add_argument("--secret-file", default=None)
    parser.add_argument("--verbose", action="store_true")
    return parser


def run_secret(options, port):
    """The secret its starter wrote (--secret-file), or a new one in the user's private folder."""
    try:
        if options.secret_file:
            return RunSecret.from_file(options.secret_file)
        return RunSecret.create(port)
    except (OSError, SecretError) as err:
        sys.stderr.write("[standin] %s\n" % err)
        sys.exit(EXIT_BAD_COMMAND_LINE)


def bad_command_line(parser, message):
    parser.print_usage(sys.stderr)
    sys.stderr.write("error: %s\n" % message)
    sys.exit(EXIT_BAD_COMMAND_LINE)


def run_manager(argv=None):
    from .manager import ManagerApp, ManagerHandler

    argv = sys.argv[1:] if argv is None else argv
    parser = manager_parser()
    options = parser.parse_args(argv)
    check_host(parser, options.host)
    if not 0 <= options.port <= 65535:
        bad_command_line(parser, "--port must be from 0 to 65535")
    if options.task_seconds < 0 or options.task_seconds != options.task_seconds:
        bad_command_line(parser, "--task-seconds must be 0 or more")
    acestep_given = options.acestep_dir is not None
    options.acestep_dir = os.path.abspath(options.acestep_dir or os.getcwd())
    if not os.path.isdir(options.acestep_dir):
        bad_command_line(parser, "--acestep-dir does not exist: %s" % options.acestep_dir)

    exit_code = os.environ.get("TOLVAN_STANDIN_EXIT_CODE")
    if exit_code is not None and exit_code.strip():
        echo_start("manager", None, parser, argv)
        sys.exit(int(exit_code))

    temporary = False
    if options.output_dir:
        output_dir = os.path.abspath(options.output_dir)
    elif acestep_given:
        output_dir = os.path.join(options.acestep_dir, "outputs")
    else:
        output_dir = tempfile.mkdtemp(prefix="tolvan-standin-")
        temporary = True
    os.makedirs(output_dir, exist_ok=True)
    real_out, real_ace = os.path.realpath(output_dir), os.path.realpath(options.acestep_dir)
    if options.result_style == "relative" and os.path.commonpath([real_out, real_ace]) != real_ace:
        if temporary:
            shutil.rmtree(output_dir, ignore_errors=True)
        bad_command_line(parser, "--result-style relative needs the output folder inside the ACE-Step dir")

    # Short switch interval: status requests get the interpreter lock quickly while a job works.
    sys.setswitchinterval(0.001)
    stop = StopSignal(not options.no_parent_watch)
    delay = env_number("TOLVAN_STANDIN_START_DELAY_S", 0.0)
    if delay > 0:
        stop.event.wait(delay)
    app = ManagerApp(options, output_dir, temporary)
    server = bind("manager", options.port, ManagerHandler, app)
    try:
        server.secret = run_secret(options, server.server_address[1])
    except SystemExit:
        server.socket.close()
        raise
    thread = serve(server)
    echo_start("manager", server.server_address[1], parser, argv)
    stop.wait()
    finish_manager(app, server, thread)


def finish_manager(app, server, thread):
    deadline = time.monotonic() + 2.8
    server_stop = threading.Thread(target=close_server, args=(server, thread), daemon=True)
    server_stop.start()
    app.shutdown()
    server.wait_idle(max(0.1, min(0.5, deadline - time.monotonic())))
    server_stop.join(max(0.0, deadline - time.monotonic()))
    if app.temporary_output:
        shutil.rmtree(app.output_dir, ignore_errors=True)
    server.secret.remove()
    say("stopped")
    sys.stdout.flush()
    os._exit(0)


# -- API server -------------------------------------------------------------------------------------------------------

class ApiHandler(JsonHandler):
    def dispatch(self, method):
        path = self.path.split("?", 1)[0]
        if self.server.app.verbose:
            say("%s %s" % (method, path))
        if path == "/health":
            if method == "GET":
                self.send_json(200, {"status": "ok", "role": "acestep-api-standin"})
            else:
                self.method_not_allowed(("GET",))
            return
        self.not_found()


class ApiApp:
    def __init__(self, verbose):
        self.verbose = verbose


def api_parser():
    parser = argparse.ArgumentParser(prog="run_acestep_api_quiet.py", allow_abbrev=False,
                                     description="Tolvan AI sidecar stand-in: the ACE-Step API server.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8002)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--no-parent-watch", action="store_true")
    return parser


def run_api(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    parser = api_parser()
    options = parser.parse_args(argv)
    check_host(parser, options.host)
    if not 0 <= options.port <= 65535:
        bad_command_line(parser, "--port must be from 0 to 65535")
    exit_code = os.environ.get("TOLVAN_STANDIN_API_EXIT_CODE")
    if exit_code is not None and exit_code.strip():
        echo_start("api", None, parser, argv)
        sys.exit(int(exit_code))
    stop = StopSignal(not options.no_parent_watch)
    delay = env_number("TOLVAN_STANDIN_API_START_DELAY_S", 0.0)
    if delay > 0:
        stop.event.wait(delay)
    server = bind("api", options.port, ApiHandler, ApiApp(options.verbose))
    thread = serve(server)
    echo_start("api", server.server_address[1], parser, argv)
    stop.wait()
    close_server(server, thread)
    server.wait_idle(0.5)
    say("stopped")
    sys.stdout.flush()
    os._exit(0)
