#!/usr/bin/env python3
"""A release service for the updater tests, over https on loopback.

release_server.py ROOT CERT KEY serves the files under ROOT by their absolute path, prints its
port on one line, and stops when its standard input closes (or after two minutes). A path that
starts with /cut/ serves the same file, but an archive (.tar.gz) is cut off half way through;
under /slow/ an archive pauses for a second half way through.
"""
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        cut = path.startswith("/cut/")
        slow = path.startswith("/slow/")
        if cut:
            path = path[4:]
        if slow:
            path = path[5:]
        root = os.path.realpath(self.server.root)
        real = os.path.realpath(path)
        if not real.startswith(root + os.sep) or not os.path.isfile(real):
            self.send_error(404)
            return
        with open(real, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        archive = real.endswith(".tar.gz")
        if cut and archive:
            data = data[: len(data) // 2]
        if slow and archive:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            time.sleep(1)
            data = data[len(data) // 2 :]
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def main():
    root, cert, key = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.root = root
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    done = threading.Event()

    def wait_for_stdin():
        sys.stdin.read()
        done.set()

    threading.Thread(target=wait_for_stdin, daemon=True).start()
    done.wait(120)
    server.shutdown()


if __name__ == "__main__":
    main()
