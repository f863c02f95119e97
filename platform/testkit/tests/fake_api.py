#!/usr/bin/env python3
# A fake control API on 127.0.0.1:37000 for the kxlab test: answers each request frame with
# "reply to <command>" and sends an event "notify endpoint + TX-1" before the reply to "emit"; "silent"
# gets no reply.
import socket
import struct


def frame(items):
    body = b"".join(struct.pack(">II", tag, len(text) + 8) + text for tag, text in items)
    return struct.pack(">II", 0x1001, len(body) + 8) + body


def reply(text, seq):
    return frame([(0x2001, text), (0x2002, b"0"), (0x2003, seq), (0x2004, b"0"), (0x2005, b"2"), (0x2006, text)])


srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 37000))
srv.listen(4)
while True:
    conn, _ = srv.accept()
    buf = b""
    while True:
        data = conn.recv(4096)
        if not data:
            break
        buf += data
        while len(buf) >= 8 and len(buf) >= struct.unpack(">I", buf[4:8])[0]:
            length = struct.unpack(">I", buf[4:8])[0]
            body, buf = buf[8:length], buf[length:]
            items = {}
            while len(body) >= 8:
                tag, ilen = struct.unpack(">II", body[:8])
                items.setdefault(tag, body[8:ilen])
                body = body[ilen:]
            cmd = items.get(0x2001, b"")
            if cmd == b"silent":
                continue
            if cmd == b"emit":
                conn.sendall(reply(b"notify endpoint + TX-1\r\n\r\n", b"0"))
            conn.sendall(reply(b"reply to " + cmd + b"\r\n\r\n", items.get(0x2003, b"0")))
