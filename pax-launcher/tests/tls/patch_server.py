#!/usr/bin/env python3
"""Loopback HTTPS patch server for the launcher's tests.

Serves --root on 127.0.0.1 at a free port (written to --port-file once listening),
logs every request line to --log, and ends by itself after --lifetime seconds.
--rules names a JSON file, read again on every request, mapping a URL path to how
to answer it:
  {"status": 404}                 answer that status with a short body
  {"redirect": "/other"}          302 to that path (or absolute URL)
  {"gzip": true}                  send the file gzip-encoded
  {"body": "text"}                send this body instead of the file
  {"close_after": n}              announce the full length, send n bytes, close
  {"stall_after": n, "stall_seconds": s}  send n bytes, then wait s seconds, close
  {"header_drip": s}              send one header line of 30 bytes a byte every s seconds
  {"header_stall": s}             wait s seconds in the middle of that header line
  {"encoded": "gzip"}             the file is gzip data already: send it as it is, labelled gzip
  {"endless": true}               send zeros without a length until the client hangs up
"""
import argparse
import gzip
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--rules")
    ap.add_argument("--lifetime", type=float, default=300.0)
    args = ap.parse_args()
    log_lock = threading.Lock()

    def rules():
        if not args.rules:
            return {}
        try:
            with open(args.rules, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True  # headers and body go out as separate writes

        def log_message(self, fmt, *a):
            pass

        def send_body(self, status, body, headers=()):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def send_slow_header(self, rule, body):
            line = b"X-Slow: " + b"s" * 20 + b"\r\n"
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n" % len(body))
            for i, byte in enumerate(line):
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(rule.get("header_drip", 0))
                if i == 10 and "header_stall" in rule:
                    time.sleep(rule["header_stall"])
            self.wfile.write(b"Connection: close\r\n\r\n" + body)
            self.close_connection = True

        def send_endless(self):
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = bytes(1 << 16)
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True

        def do_GET(self):
            with log_lock, open(args.log, "a", encoding="utf-8") as f:
                f.write("GET %s\n" % self.path)
            path = urllib.parse.urlsplit(self.path).path
            rule = rules().get(path, {})
            if "status" in rule:
                return self.send_body(rule["status"], b"no such thing\n")
            if "redirect" in rule:
                return self.send_body(302, b"", [("Location", rule["redirect"])])
            if rule.get("endless"):
                return self.send_endless()
            if "body" in rule:
                body = rule["body"].encode("utf-8")
            else:
                local = os.path.join(args.root, urllib.parse.unquote(path).lstrip("/"))
                if not os.path.isfile(local):
                    return self.send_body(404, b"not found\n")
                with open(local, "rb") as f:
                    body = f.read()
            if "header_drip" in rule or "header_stall" in rule:
                return self.send_slow_header(rule, body)
            headers = []
            if rule.get("gzip"):
                body = gzip.compress(body)
                headers.append(("Content-Encoding", "gzip"))
            if "encoded" in rule:
                headers.append(("Content-Encoding", rule["encoded"]))
            cut = rule.get("close_after", rule.get("stall_after"))
            if cut is None:
                return self.send_body(200, body, headers)
            self.send_response(200)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body[:cut])
            self.wfile.flush()
            if "stall_after" in rule:
                time.sleep(rule.get("stall_seconds", 90))
            self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    def handshake_errors_are_quiet(request, client_address):
        pass
    server.handle_error = handshake_errors_are_quiet

    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
