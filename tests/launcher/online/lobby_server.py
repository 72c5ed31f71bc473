#!/usr/bin/env python3
"""An online service for the launcher tests, over http on loopback.

lobby_server.py prints its port on one line, then one line per request it takes:
"METHOD PATH BODY" (the body with newlines as spaces). A line "release" on its standard input
lets every held request answer; end of input stops the server.

Paths: /room (check-in), /room/leave, /room/decline, /lobby, /code/CODE. Under /garbage/ every
answer is noise; under /error/ every answer is a 500; under /hold/ a request waits for "release";
under /nolobby/ a check-in never carries the lobby.
"""
import http.server
import sys
import threading

release = threading.Event()
printing = threading.Lock()

ROOM = ('{"id":"me-7","players":[{"id":"p1","name":"Ann","games":["kd","other"]},'
        '{"id":"","name":"Nobody"},{"id":"p2","name":"Bo \\"B\\"","games":[]}],'
        '"invitations":[{"code":"KD-42","from":"p1","name":"Ann","game":"kd",'
        '"title":"Korvane Drifthawk","version":"0.1.0"},{"from":"p2","name":"no code"}]')
MATCHES = ('"matches":[{"game":"kd","title":"Korvane Drifthawk","version":"0.1.0",'
           '"code":"KD-1","name":"Cy","waiting":125},{"game":"kd","name":"codeless"},'
           '{"game":"kd","version":"0.0.9","code":"KD-2","name":"Di"}]')
CODES = {
    "KD-1": (200, '{"game":"kd","title":"Korvane Drifthawk","version":"0.1.0"}'),
    "FULL-9": (409, '{"error":"That match has its two players."}'),
    "BARE-3": (410, '{}'),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def answer(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_request(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode(errors="replace") if length else ""
        with printing:
            print(method, self.path, body.replace("\n", " "), flush=True)
        path = self.path
        if path.startswith("/hold/"):
            release.wait()
            path = path[5:]
        carry = True
        if path.startswith("/nolobby/"):
            carry = False
            path = path[8:]
        if path.startswith("/garbage/"):
            self.answer(200, '<html>"id" players [{ "oops')
            return
        if path.startswith("/error/"):
            self.answer(500, '{"error":"down"}')
            return
        if path == "/room" and method == "POST":
            lobby = carry and '"lobby":true' in body
            self.answer(200, ROOM + ("," + MATCHES if lobby else "") + "}")
        elif path in ("/room/leave", "/room/decline") and method == "POST":
            self.answer(200, "{}")
        elif path.startswith("/lobby"):
            self.answer(200, "{" + MATCHES + "}")
        elif path.startswith("/code/"):
            status, text = CODES.get(path[6:], (404, '{"error":"no such code"}'))
            self.answer(status, text)
        else:
            self.answer(404, "{}")

    def do_GET(self):
        self.handle_request("GET")

    def do_POST(self):
        self.handle_request("POST")

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    for line in sys.stdin:
        if line.strip() == "release":
            release.set()
    release.set()
    server.shutdown()


if __name__ == "__main__":
    main()
