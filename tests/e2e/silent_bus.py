#!/usr/bin/env python3
"""A bus socket that never answers, for the tests of a desktop whose bus hangs.

    silent_bus.py MODE SOCKET

MODE is "silent" (accepts each connection and never reads or writes) or "auth"
(completes the authentication handshake, agrees to pass descriptors, and then
stays silent after BEGIN). A SOCKET that starts with "@" is in the abstract
namespace. It prints "listening" once the socket takes connections, and runs
until it is ended.
"""
import os
import selectors
import socket
import sys

mode, path = sys.argv[1], sys.argv[2]
if mode not in ("silent", "auth"):
    sys.exit(f"silent_bus.py: no such mode: {mode}")

server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
if path.startswith("@"):
    server.bind("\0" + path[1:])
else:
    if os.path.exists(path):
        os.unlink(path)
    server.bind(path)
server.listen(16)
events = selectors.DefaultSelector()
events.register(server, selectors.EVENT_READ)
pending = {}  # connection -> bytes not yet taken as a line
held = []     # connections kept open and never answered
print("listening", flush=True)

while True:
    for key, _ in events.select():
        if key.fileobj is server:
            client, _ = server.accept()
            held.append(client)
            if mode == "auth":
                pending[client] = b""
                events.register(client, selectors.EVENT_READ)
            continue
        client = key.fileobj
        data = client.recv(4096)
        if not data:
            events.unregister(client)
            pending.pop(client, None)
            continue
        buffer = pending[client] + data
        while b"\r\n" in buffer:
            line, buffer = buffer.split(b"\r\n", 1)
            line = line.lstrip(b"\0")
            if line.startswith(b"AUTH"):
                client.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
            elif line.startswith(b"NEGOTIATE_UNIX_FD"):
                client.sendall(b"AGREE_UNIX_FD\r\n")
            elif line.startswith(b"BEGIN"):
                # From here on the bus says nothing.
                events.unregister(client)
                buffer = None
                break
        if buffer is None:
            pending.pop(client, None)
        else:
            pending[client] = buffer
