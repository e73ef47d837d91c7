"""The user's private folder and the per-run secret that every request to the manager must carry.

The folder follows the workstation's rule exactly (its platform layer's getUserPrivateFolder), so both
sides find the secret file without being told: "$XDG_RUNTIME_DIR/tolvan" when $XDG_RUNTIME_DIR is an
absolute path naming a folder of this user that nobody else may enter, else "~/.cache/tolvan-runtime";
created mode 0700, never through a link, and refused (None) when it cannot be made private.
"""

import hmac
import os
import secrets
import stat

RUNTIME_SUBFOLDER = "tolvan"
FALLBACK_SUBFOLDER = os.path.join(".cache", "tolvan-runtime")
SECRET_BYTES = 32
MAX_SECRET_FILE_BYTES = 4096


class SecretError(Exception):
    pass


def _absolute_folder_from_environment(name):
    value = os.environ.get(name, "")
    if not value.startswith("/"):
        return None
    return os.path.normpath(value)


def _is_users_folder(info):
    return stat.S_ISDIR(info.st_mode) and info.st_uid == os.geteuid()


def _runtime_folder():
    runtime = _absolute_folder_from_environment("XDG_RUNTIME_DIR")
    if runtime is None:
        return None
    try:
        info = os.stat(runtime)
    except OSError:
        return None
    if not _is_users_folder(info) or info.st_mode & 0o077:
        return None
    return runtime


def _make_private_folder(folder):
    try:
        os.makedirs(os.path.dirname(folder), exist_ok=True)
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            pass
        info = os.lstat(folder)
        if not _is_users_folder(info):
            return False
        if stat.S_IMODE(info.st_mode) != 0o700:
            os.chmod(folder, 0o700)
        return True
    except OSError:
        return False


def user_private_folder():
    runtime = _runtime_folder()
    if runtime is not None:
        folder = os.path.join(runtime, RUNTIME_SUBFOLDER)
    else:
        folder = os.path.join(os.path.expanduser("~"), FALLBACK_SUBFOLDER)
    return folder if _make_private_folder(folder) else None


def secret_file_name(port):
    """The manager's secret for a port; the workstation derives the same name from its sidecar address."""
    return "sidecar-%d.secret" % port


def read_secret_file(path):
    """The secret in a file only this user can read (a regular file of the user's, no link, no group or
    other access); SecretError otherwise."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError as err:
        raise SecretError("cannot open the secret file %s: %s" % (path, err.strerror or err))
    with os.fdopen(descriptor, "rb") as handle:
        info = os.fstat(handle.fileno())
        if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o077:
            raise SecretError("the secret file %s must be a file of this user's that only it can read" % path)
        text = handle.read(MAX_SECRET_FILE_BYTES + 1)
    if len(text) > MAX_SECRET_FILE_BYTES:
        raise SecretError("the secret file %s is too long" % path)
    secret = text.decode("utf-8", "replace").strip()
    if not secret:
        raise SecretError("the secret file %s is empty" % path)
    return secret


class RunSecret:
    """The secret of one server run: read from a file its starter made, or made here and written to
    <private folder>/sidecar-<port>.secret (mode 0600), which is then removed when the server stops."""

    def __init__(self, value, owned_path=None):
        self.value = value
        self.owned_path = owned_path

    @classmethod
    def from_file(cls, path):
        return cls(read_secret_file(path))

    @classmethod
    def create(cls, port):
        folder = user_private_folder()
        if folder is None:
            raise SecretError("no private folder of this user's for the secret file")
        value = secrets.token_hex(SECRET_BYTES)
        path = os.path.join(folder, secret_file_name(port))
        _write_private(path, value)
        return cls(value, path)

    def accepts(self, authorization_values):
        """True for exactly one "Authorization: Bearer <secret>" header."""
        if len(authorization_values) != 1:
            return False
        scheme, _, token = authorization_values[0].strip().partition(" ")
        if scheme.lower() != "bearer":
            return False
        return hmac.compare_digest(token.strip().encode("utf-8", "replace"), self.value.encode("utf-8"))

    def remove(self):
        """Removes the file this run made, unless another run has replaced it meanwhile."""
        if self.owned_path is None:
            return
        try:
            if read_secret_file(self.owned_path) == self.value:
                os.unlink(self.owned_path)
        except (OSError, SecretError):
            pass
        self.owned_path = None


def _write_private(path, text):
    """A temporary created exclusively with mode 0600 beside the target, renamed over it."""
    folder = os.path.dirname(path)
    temporary = os.path.join(folder, ".%s.%s.tmp" % (os.path.basename(path), secrets.token_hex(8)))
    descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    try:
        with os.fdopen(descriptor, "w") as handle:
            handle.write(text)
            handle.flush()
            os.fsync(handle.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
