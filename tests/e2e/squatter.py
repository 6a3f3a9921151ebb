#!/usr/bin/python3
"""Another local user's process, against the program's single-instance name.

  squatter.py hold NAME [PATH]  binds NAME in the abstract namespace first and
                                tries to bind the socket file PATH; prints
                                "held", "file bound" or "file refused", then
                                "connection" and "bytes N" for every peer
  squatter.py send NAME|PATH    connects like a second start and posts
                                WM_SHOWINSTANCE; prints "sent" or "refused"
Output goes to stdout, line by line, which the caller redirects.
"""
import socket
import struct
import sys


def address(name):
    return name if name.startswith("/") else "\0" + name


def say(line):
    print(line, flush=True)


def hold(name, path=None):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(address(name))
    server.listen(16)
    say("held")
    if path:
        other = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            other.bind(path)
            say("file bound")
        except OSError:
            say("file refused")
    while True:
        peer, _ = server.accept()
        say("connection")
        peer.settimeout(2)
        total = 0
        try:
            while True:
                chunk = peer.recv(4096)
                if not chunk:
                    break
                total += len(chunk)
        except OSError:
            pass
        peer.close()
        say("bytes %d" % total)


def send(name):
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        client.connect(address(name))
        client.sendall(struct.pack("<III", 0x1400, 0, 0))
        client.close()
        say("sent")
    except OSError as e:
        say("refused (%s)" % e.strerror)


def main(args):
    if len(args) in (2, 3) and args[0] == "hold":
        hold(*args[1:])
    elif len(args) == 2 and args[0] == "send":
        send(args[1])
    else:
        sys.stderr.write(__doc__)
        return 64
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
