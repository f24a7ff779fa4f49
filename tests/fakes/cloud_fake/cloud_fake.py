#!/usr/bin/env python3
"""A stand-in for one cloud storage service on 127.0.0.1 over TLS, for the connector tests.

One process per service; each of the service's hosts is a port of its own. The first line on
stdout is a JSON object of the hosts' ports. Every request is recorded; /__control/... (on any
port) reads the records, seeds files and sets knobs per path:

  POST /__control/knob   {"match": "POST /2/files/upload", "status": 500, "body": "", ...}
  knobs: status/body, damaged (broken JSON), stall (no answer), lie_size, page_size,
         short (Content-Length "declare" with only "send" bytes), chunked_cut, times,
         slow (answer 64 KiB every 50 ms), slow_read (take the request body 64 KiB every 50 ms;
         a body the client gives up on is dropped unanswered, as a service keeps no half upload)
"""
import argparse
import base64
import hashlib
import json
import os
import secrets
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROLES = {
    "dropbox": ["api", "content", "web"],
    "google": ["apis", "accounts", "oauth"],
    "graph": ["graph", "login", "download"],
    "box": ["api", "account", "upload", "download"],
    "hidrive": ["api", "web"],
}
ROOT_ID = {"dropbox": "", "google": "root", "graph": "docs", "box": "0", "hidrive": "home-1"}


class Store:
    def __init__(self, service):
        self.service = service
        self.lock = threading.RLock()
        self.reset()

    def reset(self):
        self.items = {}  # id -> dict(name, folder, parent, data, mtime)
        self.requests = []
        self.knobs = []
        self.codes = {}  # code -> redirect state
        self.tokens = set()
        self.refresh_tokens = set()
        self.next_id = 1
        self.cursors = {}
        self.version = 0
        self.listings = {}

    def new_id(self):
        self.next_id += 1
        return "id%06d" % self.next_id

    def children(self, parent):
        # Pages of one folder are read one after another: the sorted listing is kept until a change.
        cached = self.listings.get(parent)
        if cached and cached[0] == self.version:
            return cached[1]
        kids = sorted([(i, it) for i, it in self.items.items() if it["parent"] == parent], key=lambda p: p[1]["name"].lower())
        self.listings[parent] = (self.version, kids)
        return kids

    def find(self, parent, name):
        for i, it in self.items.items():
            if it["parent"] == parent and it["name"].lower() == name.lower():
                return i
        return None

    def add(self, parent, name, folder=False, data=b""):
        self.version += 1
        i = self.new_id()
        self.items[i] = {"name": name, "folder": folder, "parent": parent, "data": data, "mtime": int(time.time())}
        return i

    def remove(self, i):
        self.version += 1
        for c, _ in list(self.children(i)):
            self.remove(c)
        self.items.pop(i, None)

    def path_of(self, i):
        parts = []
        while i and i in self.items:
            parts.append(self.items[i]["name"])
            i = self.items[i]["parent"]
        return "/" + "/".join(reversed(parts))

    def by_path(self, path):
        parent = ROOT_ID[self.service]
        if path in ("", "/"):
            return parent
        for seg in path.strip("/").split("/"):
            parent = self.find(parent, seg)
            if parent is None:
                return None
        return parent


class Fake:
    def __init__(self, service, callback):
        self.service = service
        self.callback = callback
        self.store = Store(service)
        self.ports = {}


def iso(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t))


def parse_multipart(content_type, body):
    boundary = None
    for part in content_type.split(";"):
        part = part.strip()
        if part.startswith("boundary="):
            boundary = part[len("boundary="):].strip('"')
    parts = []
    if not boundary:
        return parts
    delim = b"--" + boundary.encode()
    for chunk in body.split(delim)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, data = chunk.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        headers = {}
        for line in head.split(b"\r\n"):
            k, _, v = line.decode("latin-1").partition(":")
            headers[k.strip().lower()] = v.strip()
        disp = headers.get("content-disposition", "")
        name = None
        filename = None
        for item in disp.split(";"):
            item = item.strip()
            if item.startswith("name="):
                name = item[5:].strip('"')
            if item.startswith("filename="):
                filename = item[9:].strip('"')
        parts.append({"name": name, "filename": filename, "type": headers.get("content-type"), "data": data})
    return parts


def make_handler(fake, role):
    store = fake.store

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def setup(self):
            super().setup()
            # Headers and body go out in separate writes: without this each answer waits for the
            # client's delayed acknowledgement.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        # ---- plumbing ----
        def read_body(self, slow=False):
            n = int(self.headers.get("Content-Length") or 0)
            if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                data = b""
                while True:
                    size = int(self.rfile.readline().strip() or b"0", 16)
                    if size == 0:
                        self.rfile.readline()
                        break
                    data += self.rfile.read(size)
                    self.rfile.readline()
                return data
            out = bytearray()
            while len(out) < n:
                try:
                    piece = self.rfile.read(min(65536 if slow else 1 << 20, n - len(out)))
                except (ConnectionError, ssl.SSLError):
                    break
                if not piece:
                    break
                out += piece
                if slow:
                    time.sleep(0.05)
            return bytes(out)

        def reply(self, status, body=b"", ctype="application/json", headers=None, reason=None):
            if isinstance(body, (dict, list)):
                body = json.dumps(body).encode()
            elif isinstance(body, str):
                body = body.encode()
            self.send_response(status, reason)
            if body or status not in (204, 304):
                self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            for k, v in (headers or {}).items():
                self.send_header(k, v)
            self.end_headers()
            if body and self.command != "HEAD":
                self.wfile.write(body)

        def reply_data(self, data, knob):
            if knob and "short" in knob:
                declare, send = knob["short"]["declare"], knob["short"]["send"]
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(declare))
                self.end_headers()
                block = b"\0" * (1 << 20)
                left = send
                while left > 0:
                    self.wfile.write(block[: min(left, len(block))])
                    left -= min(left, len(block))
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if knob and knob.get("chunked_cut"):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.write(b"%x\r\n" % 1000 + b"\1" * 1000 + b"\r\n")
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if knob and knob.get("slow"):
                # 64 KiB every 50 ms: slow enough for a user to cancel.
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                for at in range(0, len(data), 65536):
                    self.wfile.write(data[at: at + 65536])
                    self.wfile.flush()
                    time.sleep(0.05)
                return
            self.reply(200, data, "application/octet-stream")

        def slow_read(self, path):
            key = self.command + " " + path
            with store.lock:
                return any(k.get("slow_read") and key.startswith(k["match"]) for k in store.knobs)

        def knob(self, path):
            key = self.command + " " + path
            with store.lock:
                for k in store.knobs:
                    if key.startswith(k["match"]):
                        if "times" in k:
                            k["times"] -= 1
                            if k["times"] < 0:
                                continue
                        return k
            return None

        def bearer(self):
            auth = self.headers.get("Authorization", "")
            return auth[7:] if auth.startswith("Bearer ") else None

        def authorized(self):
            with store.lock:
                return self.bearer() in store.tokens

        def unauthorized(self):
            if fake.service == "dropbox":
                self.reply(401, {"error_summary": "invalid_access_token/", "error": {".tag": "invalid_access_token"}})
            elif fake.service in ("google", "graph"):
                self.reply(401, {"error": {"code": 401, "message": "Invalid access token."}})
            else:
                self.reply(401, b"", reason="Unauthorized")

        def handle_any(self):
            url = urllib.parse.urlsplit(self.path)
            path, query = url.path, urllib.parse.parse_qs(url.query, keep_blank_values=True)
            slow = not path.startswith("/__control/") and self.slow_read(path)
            body = self.read_body(slow)
            if path.startswith("/__control/"):
                return self.control(path[len("/__control/"):], query, body)
            if slow and len(body) < int(self.headers.get("Content-Length") or 0):
                self.close_connection = True
                return
            with store.lock:
                store.requests.append({
                    "role": role, "method": self.command, "target": self.path, "peer": self.client_address[1],
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": body[:65536].decode("latin-1"), "length": len(body),
                    "sha256": hashlib.sha256(body).hexdigest(),
                })
            knob = self.knob(path)
            if knob and knob.get("stall"):
                time.sleep(3600)
                return
            if knob and "status" in knob:
                return self.reply(knob["status"], knob.get("body", ""), reason=knob.get("reason"))
            if knob and knob.get("damaged"):
                return self.reply(200, b'{"entries": [{"id": "x", ')
            try:
                getattr(self, "route_" + fake.service)(role, path, query, body, knob)
            except BrokenPipeError:
                pass

        do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any

        # ---- control ----
        def control(self, what, query, body):
            with store.lock:
                if what == "requests":
                    return self.reply(200, store.requests)
                if what == "clear":
                    store.requests = []
                    return self.reply(200, {})
                if what == "reset":
                    store.reset()
                    return self.reply(200, {})
                if what == "knob":
                    store.knobs.append(json.loads(body))
                    return self.reply(200, {})
                if what == "knobs-clear":
                    store.knobs = []
                    return self.reply(200, {})
                if what == "revoke-all":
                    store.tokens.clear()
                    store.refresh_tokens.clear()
                    return self.reply(200, {})
                if what == "token":
                    # A token the test may store in a location before the run.
                    t = "AT-" + secrets.token_hex(8)
                    r = "RT-" + secrets.token_hex(8)
                    store.tokens.add(t)
                    store.refresh_tokens.add(r)
                    return self.reply(200, {"access_token": t, "refresh_token": r})
                if what == "put":
                    folder = query.get("folder", [""])[0]
                    parent = store.by_path(folder) if folder else ROOT_ID[fake.service]
                    if parent is None:
                        parent = store.add(ROOT_ID[fake.service], folder.strip("/"), True)
                    name = query["name"][0]
                    if query.get("folder_item", ["0"])[0] == "1":
                        i = store.find(parent, name) or store.add(parent, name, True)
                        return self.reply(200, {"id": i})
                    i = store.find(parent, name)
                    if i:
                        store.items[i]["data"] = body
                    else:
                        i = store.add(parent, name, False, body)
                    return self.reply(200, {"id": i})
                if what == "bulk":
                    folder = query["folder"][0]
                    parent = store.by_path(folder)
                    if parent is None:
                        parent = store.add(ROOT_ID[fake.service], folder.strip("/"), True)
                    for n in range(int(query["count"][0])):
                        store.add(parent, "%s%05d.frle" % (query.get("prefix", ["db"])[0], n), False, b"x" * 10)
                    return self.reply(200, {})
                if what == "get":
                    parent = store.by_path(query.get("folder", [""])[0])
                    i = store.find(parent, query["name"][0]) if parent is not None else None
                    if i is None:
                        return self.reply(404, b"")
                    return self.reply(200, store.items[i]["data"], "application/octet-stream")
                if what == "list":
                    parent = store.by_path(query.get("folder", [""])[0])
                    return self.reply(200, [it["name"] for _, it in store.children(parent)] if parent is not None else [])
            return self.reply(404, b"")

        # ---- OAuth, shared ----
        def authorize_page(self, query):
            params = {k: v[0] for k, v in query.items()}
            redirect = fake.callback or params.get("redirect_uri", "")
            html = """<html><head><title>Sign in</title></head><body>
<form id="f" method="GET" action="/__authorize/decide">
<input type="hidden" name="redirect" value="%s">
<input type="hidden" name="state" value="%s">
<input type="text" name="user" value="">
<input type="hidden" name="decision" value="allow">
<input type="hidden" name="variant" value="">
<button id="allow" type="submit">Allow</button>
</form></body></html>""" % (
                json.dumps(redirect)[1:-1].replace('"', "&quot;"),
                params.get("state", "").replace('"', "&quot;"))
            self.reply(200, html, "text/html; charset=utf-8")

        def authorize_decide(self, query):
            params = {k: v[0] for k, v in query.items()}
            redirect = params.get("redirect", "")
            state = params.get("state", "")
            variant = params.get("variant", "")
            sep = "&" if "?" in redirect else "?"
            if params.get("decision") == "deny":
                target = redirect + sep + "error=access_denied&error_description=The+user+denied&state=" + urllib.parse.quote(state)
            else:
                code = "C-" + secrets.token_urlsafe(12)
                with store.lock:
                    store.codes[code] = state
                if variant == "badstate":
                    state = "forged"
                if variant == "elsewhere":
                    target = "https://127.0.0.1:%d/elsewhere?code=%s&state=%s" % (fake.ports[ROLES[fake.service][0]], code, urllib.parse.quote(state))
                else:
                    target = redirect + sep + "code=" + code + "&state=" + urllib.parse.quote(state)
            self.reply(302, b"", headers={"Location": target})

        def token_endpoint(self, body):
            form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode(), keep_blank_values=True).items()}
            grant = form.get("grant_type")
            with store.lock:
                if grant == "authorization_code":
                    if form.get("code") not in store.codes:
                        return self.reply(400, {"error": "invalid_grant", "error_description": "The code is not valid."})
                    del store.codes[form["code"]]
                elif grant == "refresh_token":
                    if form.get("refresh_token") not in store.refresh_tokens:
                        return self.reply(400, {"error": "invalid_grant", "error_description": "The refresh token is not valid."})
                    if fake.service in ("box", "hidrive", "graph"):
                        store.refresh_tokens.discard(form["refresh_token"])
                else:
                    return self.reply(400, {"error": "unsupported_grant_type"})
                t = "AT-" + secrets.token_hex(8)
                store.tokens.add(t)
                answer = {"access_token": t, "token_type": "bearer", "expires_in": 3600}
                if not (grant == "refresh_token" and fake.service == "google"):
                    r = "RT-" + secrets.token_hex(8)
                    store.refresh_tokens.add(r)
                    answer["refresh_token"] = r
            knob = self.knob("TOKEN")
            if knob and knob.get("damaged"):
                return self.reply(200, b'{"access_token": ')
            return self.reply(200, answer)

        def common_oauth(self, path, query, body):
            if path.startswith("/__authorize/decide"):
                self.authorize_decide(query)
                return True
            if path == "/elsewhere":
                self.reply(200, "<html><body>elsewhere</body></html>", "text/html")
                return True
            return False

        def upload_size(self, data, knob):
            return len(data) + (knob.get("lie_size", 0) if knob else 0)

        # ---- Dropbox ----
        def route_dropbox(self, role, path, query, body, knob):
            if self.common_oauth(path, query, body):
                return
            if role == "web" and path == "/oauth2/authorize":
                return self.authorize_page(query)
            if role == "api" and path == "/oauth2/token":
                return self.token_endpoint(body)
            if not self.authorized():
                return self.unauthorized()
            if role == "api" and path == "/2/check/user":
                return self.reply(200, {"result": "test"})
            if role == "api" and path == "/2/auth/token/revoke":
                with store.lock:
                    store.tokens.discard(self.bearer())
                return self.reply(200, b"null")
            if role == "api" and path in ("/2/files/list_folder", "/2/files/list_folder/continue"):
                args = json.loads(body or b"{}")
                with store.lock:
                    if path.endswith("continue"):
                        if args.get("cursor") not in store.cursors:
                            return self.reply(409, {"error_summary": "reset/"})
                        parent, offset = store.cursors[args["cursor"]]
                    else:
                        parent, offset = store.by_path(args.get("path", "")), 0
                        if parent is None:
                            return self.reply(409, {"error_summary": "path/not_found/"})
                    kids = store.children(parent)
                    size = (knob or {}).get("page_size", 2000)
                    page = kids[offset: offset + size]
                    more = offset + size < len(kids)
                    cursor = "cur-" + secrets.token_hex(6)
                    store.cursors[cursor] = (parent, offset + size)
                    entries = []
                    for i, it in page:
                        e = {".tag": "folder" if it["folder"] else "file", "name": it["name"], "id": i,
                             "path_display": store.path_of(i)}
                        if not it["folder"]:
                            e.update({"size": len(it["data"]), "client_modified": iso(it["mtime"]),
                                      "content_hash": hashlib.sha256(it["data"]).hexdigest()})
                        entries.append(e)
                return self.reply(200, {"entries": entries, "cursor": cursor, "has_more": more})
            if role == "api" and path == "/2/files/create_folder_v2":
                args = json.loads(body)
                with store.lock:
                    parent_path, _, name = args["path"].rpartition("/")
                    parent = store.by_path(parent_path)
                    if parent is None or store.find(parent, name):
                        return self.reply(409, {"error_summary": "path/conflict/folder/"})
                    i = store.add(parent, name, True)
                return self.reply(200, {"metadata": {"name": name, "id": i, "path_display": store.path_of(i)}})
            if role == "api" and path == "/2/files/delete_v2":
                args = json.loads(body)
                with store.lock:
                    if args["path"] not in store.items:
                        return self.reply(409, {"error_summary": "path_lookup/not_found/"})
                    store.remove(args["path"])
                return self.reply(200, {"metadata": {}})
            if role == "content" and path == "/2/files/download":
                args = json.loads(self.headers.get("Dropbox-API-Arg", "{}"))
                with store.lock:
                    it = store.items.get(args.get("path"))
                if not it:
                    return self.reply(409, {"error_summary": "path/not_found/"})
                return self.reply_data(it["data"], knob)
            if role == "content" and path == "/2/files/upload":
                args = json.loads(self.headers.get("Dropbox-API-Arg", "{}"))
                with store.lock:
                    parent_path, _, name = args["path"].rpartition("/")
                    parent = store.by_path(parent_path)
                    i = store.find(parent, name)
                    if i:
                        store.items[i]["data"] = body
                        name = store.items[i]["name"]
                    else:
                        i = store.add(parent, name, False, body)
                return self.reply(200, {"name": name, "id": i, "path_display": store.path_of(i),
                                        "size": self.upload_size(body, knob),
                                        "content_hash": hashlib.sha256(body).hexdigest()})
            self.reply(404, {"error_summary": "not_found/"})

        # ---- Google ----
        def drive_file(self, i, it, query, size):
            # Drive answers with its default fields only, unless "fields" names others.
            full = {"kind": "drive#file", "id": i, "name": it["name"],
                    "mimeType": "application/vnd.google-apps.folder" if it["folder"] else "application/octet-stream",
                    "size": str(size), "modifiedTime": iso(it["mtime"])}
            if it["folder"]:
                del full["size"]
            wanted = query.get("fields", [""])[0]
            if not wanted:
                return {k: full[k] for k in ("kind", "id", "name", "mimeType")}
            return {k: full[k] for k in (f.strip() for f in wanted.split(",")) if k in full}

        def route_google(self, role, path, query, body, knob):
            if self.common_oauth(path, query, body):
                return
            if role == "accounts" and path == "/o/oauth2/v2/auth":
                return self.authorize_page(query)
            if role == "oauth" and path == "/token":
                return self.token_endpoint(body)
            if not self.authorized():
                return self.unauthorized()
            q = {k: v[0] for k, v in query.items()}
            if path == "/drive/v3/about/":
                return self.reply(200, {"user": {"displayName": "Test"}})
            if path == "/drive/v3/files" and self.command == "GET":
                parent = q["q"].split("'")[1]
                size = int(q.get("pageSize", "100"))
                offset = int(q.get("pageToken", "0") or 0)
                with store.lock:
                    kids = store.children(parent)
                    page = kids[offset: offset + size]
                    files = [{"id": i, "name": it["name"],
                              "mimeType": "application/vnd.google-apps.folder" if it["folder"] else "application/octet-stream",
                              "size": str(len(it["data"])), "modifiedTime": iso(it["mtime"])} for i, it in page]
                answer = {"files": files}
                if offset + size < len(kids):
                    answer["nextPageToken"] = str(offset + size)
                return self.reply(200, answer)
            if path == "/drive/v3/files" and self.command == "POST":
                args = json.loads(body)
                with store.lock:
                    i = store.add(args["parents"][0], args["name"], True)
                    it = store.items[i]
                return self.reply(200, self.drive_file(i, it, query, 0))
            if path.startswith("/drive/v3/files/"):
                i = path.rsplit("/", 1)[1]
                with store.lock:
                    it = store.items.get(i)
                    if not it:
                        return self.reply(404, {"error": {"code": 404, "message": "File not found: %s." % i}})
                    if self.command == "DELETE":
                        store.remove(i)
                        return self.reply(204, b"")
                return self.reply_data(it["data"], knob)
            if path.startswith("/upload/drive/v3/files/") and self.command == "PATCH":
                i = path.rsplit("/", 1)[1]
                with store.lock:
                    store.items[i]["data"] = body
                    store.items[i]["mtime"] = int(time.time())
                    it = store.items[i]
                return self.reply(200, self.drive_file(i, it, query, self.upload_size(body, knob)))
            if path == "/upload/drive/v3/files" and self.command == "POST":
                parts = parse_multipart(self.headers.get("Content-Type", ""), body)
                meta = json.loads(parts[0]["data"])
                data = parts[1]["data"]
                with store.lock:
                    i = store.add(meta["parents"][0], meta["name"], False, data)
                    it = store.items[i]
                return self.reply(200, self.drive_file(i, it, query, self.upload_size(data, knob)))
            self.reply(404, {"error": {"code": 404, "message": "Not found."}})

        # ---- Microsoft Graph ----
        def route_graph(self, role, path, query, body, knob):
            if self.common_oauth(path, query, body):
                return
            if role == "login" and path.endswith("/oauth2/v2.0/authorize"):
                return self.authorize_page(query)
            if role == "login" and path.endswith("/oauth2/v2.0/token"):
                return self.token_endpoint(body)
            if role == "download" and path.startswith("/dl/"):
                with store.lock:
                    it = store.items.get(path[4:])
                if not it:
                    return self.reply(404, b"")
                return self.reply_data(it["data"], knob)
            if not self.authorized():
                return self.unauthorized()
            base = "/v1.0/me/drive/"
            rel = urllib.parse.unquote(path[len(base):]) if path.startswith(base) else None
            q = {k: v[0] for k, v in query.items()}
            if rel == "root":
                return self.reply(200, {"id": "rootid", "name": "root"})
            if rel is not None and rel.endswith("/children"):
                ref = rel[: -len("/children")]
                parent = ROOT_ID["graph"] if ref == "special/documents" else ref[len("items/"):]
                with store.lock:
                    if self.command == "POST":
                        args = json.loads(body)
                        if store.find(parent, args["name"]):
                            return self.reply(409, {"error": {"code": "nameAlreadyExists", "message": "Name already exists."}})
                        i = store.add(parent, args["name"], True)
                        return self.reply(201, {"id": i, "name": args["name"], "folder": {"childCount": 0}})
                    kids = store.children(parent)
                    size = (knob or {}).get("page_size", 200)
                    offset = int(q.get("$skiptoken", "0"))
                    page = kids[offset: offset + size]
                    values = []
                    for i, it in page:
                        v = {"id": i, "name": it["name"], "size": len(it["data"]), "lastModifiedDateTime": iso(it["mtime"])}
                        if it["folder"]:
                            v["folder"] = {"childCount": 0}
                        else:
                            v["file"] = {}
                        values.append(v)
                answer = {"value": values}
                if offset + size < len(kids):
                    answer["@odata.nextLink"] = "https://127.0.0.1:%d%s?$skiptoken=%d" % (fake.ports["graph"], path, offset + size)
                return self.reply(200, answer)
            if rel is not None and rel.endswith(":/content") and self.command == "PUT":
                if rel.startswith("root:/"):
                    parent, name = ROOT_ID["graph"] + "-top", rel[len("root:/"): -len(":/content")]
                else:
                    ref, _, rest = rel.partition(":/")
                    parent, name = ref[len("items/"):], rest[: -len(":/content")]
                with store.lock:
                    i = store.find(parent, name)
                    if i:
                        store.items[i]["data"] = body
                    else:
                        i = store.add(parent, name, False, body)
                    name = store.items[i]["name"]
                return self.reply(200, {"id": i, "name": name, "size": self.upload_size(body, knob)})
            if rel is not None and rel.startswith("items/"):
                i = rel[len("items/"):]
                with store.lock:
                    it = store.items.get(i)
                    if not it:
                        return self.reply(404, {"error": {"code": "itemNotFound", "message": "Item not found"}})
                    if self.command == "DELETE":
                        store.remove(i)
                        return self.reply(204, b"")
                return self.reply(200, {"@microsoft.graph.downloadUrl": "https://127.0.0.1:%d/dl/%s?tempauth=%s" % (
                    fake.ports["download"], i, secrets.token_hex(8))})
            self.reply(404, {"error": {"code": "notFound", "message": "Not found."}})

        # ---- Box ----
        def route_box(self, role, path, query, body, knob):
            if self.common_oauth(path, query, body):
                return
            if role == "account" and path == "/api/oauth2/authorize":
                return self.authorize_page(query)
            if role == "api" and path == "/oauth2/token":
                return self.token_endpoint(body)
            if role == "api" and path == "/oauth2/revoke":
                return self.reply(200, b"")
            if role == "download" and path.startswith("/d/"):
                with store.lock:
                    it = store.items.get(path[3:])
                if not it:
                    return self.reply(404, b"")
                return self.reply_data(it["data"], knob)
            if not self.authorized():
                return self.unauthorized()
            q = {k: v[0] for k, v in query.items()}
            if role == "api" and path == "/2.0/users/me":
                return self.reply(200, {"type": "user", "id": "1"})
            if role == "api" and path.startswith("/2.0/folders/") and path.endswith("/items"):
                parent = path.split("/")[3]
                limit, offset = int(q.get("limit", "100")), int(q.get("offset", "0"))
                with store.lock:
                    kids = store.children(parent)
                    page = kids[offset: offset + limit]
                    entries = [{"type": "folder" if it["folder"] else "file", "id": i, "name": it["name"],
                                "size": len(it["data"]), "modified_at": iso(it["mtime"])} for i, it in page]
                return self.reply(200, {"total_count": len(kids), "entries": entries, "offset": offset, "limit": limit})
            if role == "api" and path == "/2.0/folders" and self.command == "POST":
                args = json.loads(body)
                with store.lock:
                    if store.find(args["parent"]["id"], args["name"]):
                        return self.reply(409, {"type": "error", "status": 409, "code": "item_name_in_use",
                                                "message": "Item with the same name already exists"})
                    i = store.add(args["parent"]["id"], args["name"], True)
                return self.reply(201, {"type": "folder", "id": i, "name": args["name"]})
            if role == "api" and path.startswith("/2.0/files/") and path.endswith("/content"):
                i = path.split("/")[3]
                return self.reply(302, b"", headers={"Location": "https://127.0.0.1:%d/d/%s" % (fake.ports["download"], i)})
            if role == "api" and path.startswith("/2.0/files/") and self.command == "DELETE":
                with store.lock:
                    store.remove(path.split("/")[3])
                return self.reply(204, b"")
            if role == "api" and path.startswith("/2.0/folders/") and self.command == "DELETE":
                with store.lock:
                    store.remove(path.split("/")[3])
                return self.reply(204, b"")
            if role == "upload" and path.startswith("/api/2.0/files/") and self.command == "POST":
                parts = {p["name"]: p for p in parse_multipart(self.headers.get("Content-Type", ""), body)}
                data = parts["file"]["data"]
                with store.lock:
                    if path == "/api/2.0/files/content":
                        attrs = json.loads(parts["attributes"]["data"])
                        if store.find(attrs["parent"]["id"], attrs["name"]):
                            return self.reply(409, {"type": "error", "code": "item_name_in_use", "message": "Item with the same name already exists"})
                        i = store.add(attrs["parent"]["id"], attrs["name"], False, data)
                    else:
                        i = path.split("/")[4]
                        store.items[i]["data"] = data
                    name = store.items[i]["name"]
                return self.reply(201, {"total_count": 1, "entries": [{"type": "file", "id": i, "name": name,
                                                                       "size": self.upload_size(data, knob)}]})
            self.reply(404, b"", reason="Not Found")

        # ---- HiDrive ----
        def route_hidrive(self, role, path, query, body, knob):
            if self.common_oauth(path, query, body):
                return
            if role == "web" and path == "/client/authorize":
                return self.authorize_page(query)
            if role == "web" and path == "/oauth2/token":
                return self.token_endpoint(body)
            if not self.authorized():
                return self.unauthorized()
            q = {k: v[0] for k, v in query.items()}
            quote = lambda s: urllib.parse.quote(s, safe="")
            if path == "/2.1/user/me":
                return self.reply(200, {"account": "test"})
            if path in ("/2.1/dir/home", "/2.1/dir") and self.command == "GET":
                parent = ROOT_ID["hidrive"] if path.endswith("home") else q.get("pid", "")
                with store.lock:
                    if parent != ROOT_ID["hidrive"] and parent not in store.items:
                        return self.reply(404, b"", reason="Not Found")
                    members = [{"name": quote(it["name"]), "id": i, "type": "dir" if it["folder"] else "file",
                                "size": len(it["data"]), "mtime": it["mtime"]} for i, it in store.children(parent)]
                return self.reply(200, {"id": parent, "name": "home", "type": "dir", "members": members})
            if path == "/2.1/dir" and self.command == "POST":
                with store.lock:
                    name = q["path"]
                    if store.find(q["pid"], name):
                        return self.reply(409, b"", reason="Conflict")
                    i = store.add(q["pid"], name, True)
                return self.reply(201, {"id": i, "name": quote(name), "type": "dir"})
            if path == "/2.1/dir" and self.command == "DELETE":
                with store.lock:
                    store.remove(q["pid"])
                return self.reply(204, b"")
            if path == "/2.1/file" and self.command == "GET":
                with store.lock:
                    it = store.items.get(q.get("pid", ""))
                if not it:
                    return self.reply(404, b"", reason="Not Found")
                return self.reply_data(it["data"], knob)
            if path == "/2.1/file" and self.command in ("POST", "PUT"):
                with store.lock:
                    parent, name = q.get("dir_id", ""), q["name"]
                    if parent != ROOT_ID["hidrive"] and parent not in store.items:
                        return self.reply(404, {"code": "404", "msg": "Not Found: dir_id"})
                    i = store.find(parent, name)
                    if self.command == "POST" and i:
                        return self.reply(409, b"", reason="Conflict")
                    if i:
                        store.items[i]["data"] = body
                    else:
                        i = store.add(parent, name, False, body)
                    name = store.items[i]["name"]
                return self.reply(200, {"id": i, "name": quote(name), "size": self.upload_size(body, knob)})
            if path == "/2.1/file" and self.command == "DELETE":
                with store.lock:
                    store.remove(q.get("pid", ""))
                return self.reply(204, b"")
            self.reply(404, b"", reason="Not Found")

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--service", required=True, choices=sorted(ROLES))
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--callback", default="", help="the registered redirect address (Box, HiDrive)")
    args = ap.parse_args()
    fake = Fake(args.service, args.callback)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    servers = []
    for role in ROLES[args.service]:
        server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(fake, role))
        server.daemon_threads = True
        server.socket = context.wrap_socket(server.socket, server_side=True)
        fake.ports[role] = server.server_address[1]
        servers.append(server)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps(fake.ports), flush=True)
    # Ends with its parent: stdin closes when the test process goes.
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
