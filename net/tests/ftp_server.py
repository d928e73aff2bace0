"""A loopback FTP server for the upload tests and the benchmark.

Run with Debian's own interpreter (/usr/bin/python3), which has pyftpdlib.
Prints "PORT <n>" on stdout once it listens, then serves until killed.

  --root DIR          home folder of the user (and of anonymous, read-only)
  --user U --password P
  --no-passive        refuse PASV and EPSV, so only active mode works
  --deny-write PATH   refuse storing at PATH (relative to the root) and below
  --command-log FILE  append every command received (without PASS's argument)
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="kavrel")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--no-passive", action="store_true")
    parser.add_argument("--deny-write", action="append", default=[])
    parser.add_argument("--command-log")
    args = parser.parse_args()
    logging.basicConfig(level=logging.WARNING)

    root = os.path.realpath(args.root)
    denied = [os.path.normpath(os.path.join(root, p)) for p in args.deny_write]

    class Authorizer(DummyAuthorizer):
        def has_perm(self, username, perm, path=None):
            if perm in "wadfmM" and path is not None:
                path = os.path.normpath(path)
                for d in denied:
                    if path == d or path.startswith(d + os.sep):
                        return False
            return super().has_perm(username, perm, path)

    authorizer = Authorizer()
    authorizer.add_user(args.user, args.password, root, perm="elradfmwMT")
    authorizer.add_anonymous(root, perm="elr")

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if args.command_log:
                shown = cmd if cmd == "PASS" else line
                with open(args.command_log, "a", encoding="utf-8", errors="surrogateescape") as log:
                    log.write(shown + "\n")
            if args.no_passive and cmd in ("PASV", "EPSV"):
                self.respond("502 Passive mode refused here.")
                return
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.banner = "kavrel test server ready."
    Handler.use_sendfile = False
    Handler.auth_failed_timeout = 0.01  # answer a refused login at once
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
