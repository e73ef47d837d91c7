"""Creating an output folder a client named, without following a link that someone else planted."""

import os
import stat


class FolderError(Exception):
    pass


def _trusted_link(info):
    # A link made by this user or by root is the user's own (or the system's) layout; one of anybody
    # else's could send our writes into a folder of the user's choosing.
    return info.st_uid in (0, os.geteuid())


def make_folder(path):
    """Creates the absolute folder `path` and its missing parents one component at a time, each relative
    to the folder opened before it. A missing component is made with mkdir (which never follows a link);
    an existing one is entered only when it is a folder, or a link that this user or root made.
    FolderError names the component that stopped it."""
    parts = [part for part in os.path.normpath(path).split(os.sep) if part]
    directory = os.open(os.sep, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    walked = os.sep
    try:
        for part in parts:
            walked = os.path.join(walked, part)
            try:
                os.mkdir(part, 0o777, dir_fd=directory)
            except FileExistsError:
                pass
            except OSError as err:
                raise FolderError("cannot create %s: %s" % (walked, err.strerror or err))
            try:
                info = os.stat(part, dir_fd=directory, follow_symlinks=False)
            except OSError as err:
                raise FolderError("cannot open %s: %s" % (walked, err.strerror or err))
            flags = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC
            if stat.S_ISLNK(info.st_mode):
                if not _trusted_link(info):
                    raise FolderError("%s is a link of another user's" % walked)
            else:
                flags |= os.O_NOFOLLOW
            try:
                entered = os.open(part, flags, dir_fd=directory)
            except OSError as err:
                raise FolderError("%s is not a folder: %s" % (walked, err.strerror or err))
            os.close(directory)
            directory = entered
    finally:
        os.close(directory)
