#!/usr/bin/env python3
"""A stand-in for the model hub, for tests. Standard library only.

Serves the files of --root like the hub's resolve endpoint does:
  HEAD/GET /<scenario>/<owner>/<name>/resolve/main/<file>
      302 to /cdn/<scenario>/<sha256>/<file>, with X-Linked-Etag (the quoted SHA-256),
      X-Linked-Size, ETag and Location
  GET /cdn/<scenario>/<sha256>/<file>
      the bytes, honouring "Range: bytes=N-" with 206 and Content-Range
The client points HF_ENDPOINT at http://127.0.0.1:<port>/<scenario>. A scenario is a list of
words joined by '+':
  404, 500        the resolve endpoint answers with that status
  cdn500          the content store answers 500
  badsum          the reported SHA-256 is not the file's
  nolinked        no redirect: the resolve endpoint serves the bytes itself, ETag = SHA-256
  drop            the first body of each file stops half-way and the connection closes
  slow            the body comes in 4 KiB pieces every 50 ms
  norange         Range is ignored (200 with the whole file)
  tofile          the resolve endpoint redirects to file://<root>/<file> (with the right checksum)
  cdnfile         the content store redirects to file://<root>/<file>
  loop            the resolve endpoint redirects to itself, without a checksum
  cdnloop         the content store redirects to itself
  tohttp          the resolve endpoint redirects to plain http://127.0.0.1:<port>/cdn/...
  cdntohttp       the content store redirects to plain http://127.0.0.1:<port>/cdn/...
  endless         no size anywhere (no X-Linked-Size, no Content-Length), and the content store
                  sends bytes without end until the client goes away
With --tls PEM (certificate and key) it serves https; with --bind it listens on that address.
Every request is appended to <root>/requests.log as one JSON object per line.
Prints "PORT <n>" when it listens.
"""
import argparse
import hashlib
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time

lock = threading.Lock()
dropped = set()
digests = {}


def sha256_of(path):
    with lock:
        stat = os.stat(path)
        key = (path, stat.st_mtime_ns, stat.st_size)
        if key not in digests:
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            digests[key] = digest.hexdigest()
        return digests[key]


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."

    def log_message(self, *args):
        pass

    def record(self):
        entry = {"method": self.command, "path": self.path, "range": self.headers.get("Range")}
        with lock:
            with open(os.path.join(self.root, "requests.log"), "a") as log:
                log.write(json.dumps(entry) + "\n")

    def do_HEAD(self):
        self.handle_request(head=True)

    def do_GET(self):
        self.handle_request(head=False)

    def fail(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def handle_request(self, head):
        self.record()
        parts = self.path.split("?")[0].strip("/").split("/")
        if len(parts) >= 4 and parts[0] == "cdn":
            scenario, file_name = parts[1].split("+"), parts[-1]
            if "cdn500" in scenario:
                return self.fail(500)
            if "cdnfile" in scenario:
                return self.redirect("file://" + os.path.join(os.path.abspath(self.root), file_name))
            if "cdnloop" in scenario:
                return self.redirect(self.path)
            if "cdntohttp" in scenario:
                return self.redirect(self.plain_http(self.path))
            if "endless" in scenario:
                return self.serve_endless(head)
            return self.serve_bytes(scenario, file_name, head, etag=None)
        if len(parts) >= 6 and parts[3] == "resolve":
            scenario, file_name = parts[0].split("+"), parts[-1]
            for code in ("404", "500"):
                if code in scenario:
                    return self.fail(int(code))
            path = os.path.join(self.root, file_name)
            if not os.path.isfile(path):
                return self.fail(404)
            digest = sha256_of(path)
            reported = hashlib.sha256(b"something else").hexdigest() if "badsum" in scenario else digest
            if "nolinked" in scenario:
                return self.serve_bytes(scenario, file_name, head, etag=reported)
            if "loop" in scenario:
                return self.redirect(self.path)
            location = "/cdn/%s/%s/%s" % (parts[0], digest, file_name)
            if "tofile" in scenario:
                location = "file://" + os.path.abspath(path)
            elif "tohttp" in scenario:
                location = self.plain_http(location)
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("X-Linked-Etag", '"%s"' % reported)
            if "endless" not in scenario:
                self.send_header("X-Linked-Size", str(os.path.getsize(path)))
            self.send_header("ETag", '"%s"' % reported)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.fail(404)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def plain_http(self, path):
        return "http://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def serve_endless(self, head):
        # HTTP/1.0 without Content-Length: the body ends only when the connection does.
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        if head:
            return
        block = b"\x5a" * (1 << 16)
        try:
            while True:
                self.wfile.write(block)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            return

    def serve_bytes(self, scenario, file_name, head, etag):
        path = os.path.join(self.root, file_name)
        if not os.path.isfile(path):
            return self.fail(404)
        size = os.path.getsize(path)
        start = 0
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and "norange" not in scenario:
            start = int(wanted[len("bytes="):].split("-")[0])
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        else:
            self.send_response(200)
        if etag:
            self.send_header("ETag", '"%s"' % etag)
        self.send_header("Content-Length", str(size - start))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        if head:
            return
        limit = size
        key = ("+".join(scenario), file_name)
        if "drop" in scenario:
            with lock:
                first = key not in dropped
                dropped.add(key)
            if first:
                limit = start + (size - start) // 2
        with open(path, "rb") as f:
            f.seek(start)
            remaining = limit - start
            piece = 4096 if "slow" in scenario else 1 << 16
            try:
                while remaining > 0:
                    block = f.read(min(piece, remaining))
                    if not block:
                        break
                    self.wfile.write(block)
                    self.wfile.flush()
                    remaining -= len(block)
                    if "slow" in scenario:
                        time.sleep(0.05)
            except (BrokenPipeError, ConnectionResetError):
                return
        if limit < size:
            self.close_connection = True
            self.connection.shutdown(2)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--tls")
    args = parser.parse_args()
    Handler.root = args.root
    server = Server((args.bind, args.port), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
