#!/usr/bin/env python3
"""The update service and package host for the update tests, on loopback only.

  update_server.py PORT ROOT
Logs each request's target as sent, one a line, to ROOT/requests.log. The query
("/Depotra2...") is answered from ROOT/query.json: {"status": 200, "body": "...", "mode": ""}
with mode "reset" closing the connection without a reply, "padded" the body followed by
spaces up to 70000 bytes (with Content-Length), "flood" the body followed by spaces without
end (no Content-Length), and "stall" half the body, then nothing until the client leaves.
Packages are
"/files/<mode>/<name>" served from ROOT/files/<name>:
  ok         with Content-Length
  nolength   no Content-Length; the body ends with the connection
  truncated  Content-Length twice the size, then the connection closes early
  reset      half the body, then a connection reset
  slow       64 KiB every 50 ms
  404        not found
  huge/<N>   Content-Length N and N zero bytes, generated
"""
import json
import os
import shutil
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[2]
LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reset(self):
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def send_body(self, body, length=None, chunk=1 << 20, pause=0.0):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            for i in range(0, len(body), chunk):
                self.wfile.write(body[i:i + chunk])
                if pause:
                    self.wfile.flush()
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        with LOCK:
            with open(os.path.join(ROOT, "requests.log"), "a") as log:
                log.write(self.path + "\n")
        if self.path.startswith("/Depotra2"):
            with open(os.path.join(ROOT, "query.json")) as f:
                case = json.load(f)
            mode = case.get("mode")
            if mode == "reset":
                self.reset()
                return
            body = case.get("body", "").encode()
            if mode == "padded":
                body = body.ljust(70000)
            if mode in ("flood", "stall"):
                self.send_response(case.get("status", 200))
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                try:
                    if mode == "stall":
                        self.wfile.write(body[: len(body) // 2])
                        self.wfile.flush()
                        self.connection.settimeout(120)
                        self.connection.recv(1)
                    else:
                        self.wfile.write(body)
                        spaces = b" " * 65536
                        for _ in range(4096):  # 256 MiB at most
                            self.wfile.write(spaces)
                except OSError:
                    pass
                self.close_connection = True
                return
            self.send_response(case.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        parts = self.path.split("?", 1)[0].split("/")
        if len(parts) < 4 or parts[1] != "files":
            self.send_error(404)
            return
        mode = parts[2]
        if mode == "huge":
            size = int(parts[3])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            block = bytes(1 << 20)
            try:
                while size > 0:
                    n = min(size, len(block))
                    self.wfile.write(block[:n])
                    size -= n
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        path = os.path.join(ROOT, "files", "/".join(parts[3:]))
        if mode == "404" or not os.path.isfile(path):
            self.send_error(404)
            return
        if mode == "ok":
            self.send_response(200)
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.end_headers()
            with open(path, "rb") as f:
                try:
                    shutil.copyfileobj(f, self.wfile, 1 << 20)
                except (BrokenPipeError, ConnectionResetError):
                    pass
            return
        with open(path, "rb") as f:
            body = f.read()
        if mode == "nolength":
            self.send_body(body)
        elif mode == "truncated":
            self.send_body(body[: len(body) // 2], len(body))
        elif mode == "reset":
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.reset()
        elif mode == "slow":
            self.send_body(body, len(body), chunk=64 * 1024, pause=0.05)
        else:
            self.send_error(404)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def exit_with_parent(parent):
    # A test that dies without stopping the server takes it along.
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


threading.Thread(target=exit_with_parent, args=(os.getppid(),), daemon=True).start()
server = Server(("127.0.0.1", int(sys.argv[1])), Handler)
print("ready", flush=True)
server.serve_forever()
