"""A loopback FTP server for the upload tests and the benchmark.

Run with Debian's own interpreter (/usr/bin/python3), which has pyftpdlib.
Prints "PORT <n>" on stdout once it listens, then serves until killed.

  --root DIR          home folder of the user (and of anonymous, read-only)
  --user U --password P
  --no-passive        refuse PASV and EPSV, so only active mode works
  --deny-write PATH   refuse storing at PATH (relative to the root) and below
  --command-log FILE  append every command received (without PASS's argument)
  --refuse-active     accept PORT/EPRT but answer 425 to the transfer that
                      follows, as a server that cannot reach the client does
  --greeting-delay S  greet each client only after S seconds
  --stall-after N     stop reading an upload after N bytes (hangs the server)
"""
import argparse
import logging
import os
import sys
import time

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
    parser.add_argument("--refuse-active", action="store_true")
    parser.add_argument("--greeting-delay", type=float, default=0)
    parser.add_argument("--stall-after", type=int, default=-1)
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
            if args.refuse_active and cmd in ("PORT", "EPRT"):
                self.kavrel_active = True
                self.respond("200 Active mode noted.")
                return
            if args.refuse_active and cmd == "STOR" and getattr(self, "kavrel_active", False):
                self.kavrel_active = False
                self.respond("425 Can't open data connection.")
                return
            if cmd in ("PASV", "EPSV"):
                self.kavrel_active = False
            return super().pre_process_command(line, cmd, arg)

        def handle(self):
            if args.greeting_delay:
                time.sleep(args.greeting_delay)
            return super().handle()

    class DTPHandler(FTPHandler.dtp_handler):
        def handle_read(self):
            if 0 <= args.stall_after <= self.tot_bytes_received:
                time.sleep(3600)
            return super().handle_read()
        handle_read_event = handle_read  # the base class binds its own

    Handler.authorizer = authorizer
    Handler.dtp_handler = DTPHandler
    Handler.banner = "kavrel test server ready."
    Handler.use_sendfile = False
    Handler.auth_failed_timeout = 0.01  # answer a refused login at once
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
