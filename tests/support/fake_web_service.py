#!/usr/bin/env python3
"""Stand-in for the product's web service and its object storage, for tests.

Serves HTTPS on 127.0.0.1 with a certificate from a test certificate authority that it
makes at start-up in --dir (ca.pem is what the client trusts), or plain HTTP with --plain.
Prints "port N" once it listens. The test sets the behaviour with POST /_control/scenario
and reads every request it received from GET /_control/log.

Four processes share the listening socket, each serving with threads, so parallel part
uploads are not held back by one interpreter; the scenario and the log therefore live in
files in --dir.
"""
import argparse
import base64
import hashlib
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KEEP_BODY_BYTES = 1 << 20
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")

folder = None


def scenario_path():
    return os.path.join(folder, "scenario.json")


def log_path():
    return os.path.join(folder, "log.jsonl")


def release_path():
    return os.path.join(folder, "released")


def read_scenario():
    try:
        with open(scenario_path()) as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def append_log(entry):
    # One write on an O_APPEND descriptor: lines of parallel requests never interleave.
    fd = os.open(log_path(), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(fd, (json.dumps(entry) + "\n").encode())
    finally:
        os.close(fd)


def read_log():
    try:
        with open(log_path()) as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Vexo Clips Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        md5 = hashlib.md5()
        kept = bytearray()
        left = length
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            md5.update(chunk)
            if len(kept) < KEEP_BODY_BYTES:
                kept += chunk[:KEEP_BODY_BYTES - len(kept)]
            left -= len(chunk)
        return length - left, md5.hexdigest(), bytes(kept)

    def answer(self, status, body=b"", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def base(self):
        host = self.headers.get("Host") or "127.0.0.1"
        return ("http://" if self.server.plain else "https://") + host

    def handle_any(self):
        if self.server.proxy and not self.path.startswith("/"):
            return self.handle_proxied()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        size, md5, kept = self.read_body()
        sc = {}
        if not url.path.startswith("/_control/"):
            append_log({"method": self.command, "path": url.path, "query": query,
                        "headers": [[k, v] for k, v in self.headers.items()],
                        "size": size, "md5": md5, "body": base64.b64encode(kept).decode()})
            sc = read_scenario()
        route = getattr(self, "route_" + url.path.strip("/").split("/")[0].replace("-", "_"),
                        None)
        if route is None:
            return self.answer(404, "no such path")
        route(url, query, size, md5, kept, sc)

    do_GET = do_POST = do_PUT = do_DELETE = do_CONNECT = handle_any

    # With --proxy: a forward proxy that reaches nothing. It logs what a client sent it for
    # another host (absolute address or CONNECT) and answers as that host would.
    def handle_proxied(self):
        size, md5, kept = (0, "", b"") if self.command == "CONNECT" else self.read_body()
        append_log({"method": self.command, "path": self.path, "query": {},
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "size": size, "md5": md5, "body": base64.b64encode(kept).decode()})
        if self.command == "CONNECT":
            self.close_connection = True
            return self.answer(403, "no tunnels")
        return self.answer(200, "from the proxy", [("ETag", '"proxied"')])

    def route__control(self, url, query, size, md5, kept, sc):
        if url.path == "/_control/scenario":
            with open(scenario_path() + ".tmp", "wb") as f:
                f.write(kept or b"{}")
            os.replace(scenario_path() + ".tmp", scenario_path())
            open(log_path(), "w").close()
            if os.path.exists(release_path()):
                os.remove(release_path())
            return self.answer(200, {"ok": True})
        if url.path == "/_control/release":
            open(release_path(), "w").close()
            return self.answer(200, {"ok": True})
        return self.answer(200, read_log())

    # API answers for the client tests.
    def route_status(self, url, query, size, md5, kept, sc):
        return self.answer(int(url.path.split("/")[2]), "status body")

    def route_redirect(self, url, query, size, md5, kept, sc):
        return self.answer(int(query.get("code", "302")), "", [("Location", query["to"])])

    # A body of query "bytes" bytes; "length=0" leaves Content-Length out and ends the
    # answer by closing the connection.
    def route_big(self, url, query, size, md5, kept, sc):
        total = int(query.get("bytes", "0"))
        self.send_response(200)
        if query.get("length", "1") == "0":
            self.close_connection = True
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(total))
        self.end_headers()
        self.write_filler(total)

    def write_filler(self, total, filler=b" "):
        block = filler * (1 << 16)
        try:
            while total > 0:
                self.wfile.write(block[:min(total, len(block))])
                total -= len(block)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    # Sends the first byte of a 10-byte answer, then nothing for query "s" seconds.
    def route_hang(self, url, query, size, md5, kept, sc):
        self.send_response(200)
        self.send_header("Content-Length", "10")
        self.end_headers()
        self.wfile.write(b"h")
        self.wfile.flush()
        time.sleep(float(query.get("s", "5")))
        try:
            self.wfile.write(b"123456789")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def route_etag(self, url, query, size, md5, kept, sc):
        return self.answer(200, "", [(name, value) for name, value in json.loads(query["h"])])

    def route_auth(self, url, query, size, md5, kept, sc):
        if url.path == "/auth/me":
            if self.headers.get("Authorization") != "Bearer " + sc.get("token", "good-token"):
                return self.answer(401, {"error": "unauthorised"})
            return self.answer(200, sc.get("me", {"user": {"id": "42", "username": "ada",
                                                             "avatar": "abc123"}}))
        if url.path == "/auth/login":
            # The service signs the user in and sends the browser back to the listener,
            # echoing the login's state.
            back = {"state": query.get("state", "")}
            back.update(sc.get("callback", {"token": "tok-1", "user": "ada"}))
            # Form-encoded ('+' for a space) as a browser form would, or "percent" (%20).
            quote = urllib.parse.quote if sc.get("callback_encoding") == "percent" \
                else urllib.parse.quote_plus
            target = "http://127.0.0.1:%s/?%s" % (query["port"],
                                                  urllib.parse.urlencode(back, quote_via=quote))
            return self.answer(302, "", [("Location", target)])
        return self.answer(404)

    def route_avatars(self, url, query, size, md5, kept, sc):
        return self.answer(200, PNG, [("Content-Type", "image/png")])

    # Upload API.
    def route_api(self, url, query, size, md5, kept, sc):
        step = url.path.split("/")[2]
        if step == "upload-init":
            init = sc.get("init", {})
            status = init.get("status", 200)
            if status != 200:
                return self.answer(status, init.get("body", "init refused"))
            mode = init.get("mode", "single")
            answer = {"id": init.get("id", "clip-7"),
                      "uploadUrl": init.get("uploadUrl", self.base() + "/storage/single")}
            if mode.startswith("multipart"):
                answer.update({"multipart": True, "uploadId": "up-9"})
                if "partUrls" in init:
                    answer["partUrls"] = init["partUrls"]
                elif mode == "multipart":
                    answer["partUrls"] = [self.base() + "/storage/part/%d" % (i + 1)
                                          for i in range(init.get("parts", 3))]
                if "partSize" in init:
                    answer["partSize"] = init["partSize"]
            return self.answer(200, answer)
        if step in ("upload-complete", "finalize"):
            return self.answer(sc.get(step.replace("-", "_") + "_status", 200),
                               sc.get(step.replace("-", "_") + "_body", "{}"))
        return self.answer(404)

    def route_storage(self, url, query, size, md5, kept, sc):
        storage = sc.get("storage", {})
        # "hold": the answer waits (a minute at most) until the test releases it.
        deadline = time.time() + 60
        while storage.get("hold") and not os.path.exists(release_path()) \
                and time.time() < deadline:
            time.sleep(0.01)
        part = url.path.split("/")[-1]
        if part in [str(p) for p in storage.get("fail_parts", [])]:
            return self.answer(storage.get("fail_status", 503), "storage refused")
        etag = '"%s"' % md5
        style = storage.get("etag", "ETag")
        headers = {"none": [], "two": [("ETag", '"first"'), ("ETag", etag)]}.get(
            style, [(style, etag)])
        return self.answer(storage.get("status", 200), "", headers)

#Update manifest: the scenario's "manifest" gives status, body (text as served),
#delay_s, a wait before the answer, pad_bytes, blanks sent after the body, and length,
#false to leave Content-Length out (the answer then ends with the connection).
    def route_updates(self, url, query, size, md5, kept, sc):
        if url.path != "/updates/manifest.json":
            return self.answer(404)
        manifest = sc.get("manifest", {})
        time.sleep(manifest.get("delay_s", 0))
        pad = manifest.get("pad_bytes", 0)
        if not pad and manifest.get("length", True):
            return self.answer(manifest.get("status", 200), manifest.get("body", ""),
                               [("Content-Type", "application/json")])
        body = manifest.get("body", "").encode()
        self.send_response(manifest.get("status", 200))
        self.send_header("Content-Type", "application/json")
        if manifest.get("length", True):
            self.send_header("Content-Length", str(len(body) + pad))
        else:
            self.close_connection = True
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.write_filler(pad)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--proxy", action="store_true", help="plain HTTP forward proxy")
    args = parser.parse_args()
    global folder
    folder = args.dir
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.plain = args.plain or args.proxy
    server.proxy = args.proxy
    if not server.plain:
        make_certificates(args.dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.dir, "server.pem"),
                                os.path.join(args.dir, "server.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    for _ in range(3):
        if os.fork() == 0:
            break
    else:
        print("port %d" % server.server_address[1], flush=True)
    # Every process ends with the test: it closes stdin (or dies).
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
