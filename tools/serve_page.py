#!/usr/bin/env python3
"""Serves the page's folder (build-web/) on 127.0.0.1, as scripts/web does.

    serve_page.py [--port N] [--bind ADDRESS] FOLDER

Takes port N (default 8080) or the next free one, and prints the address. What a plain
static server would do, and:
  - gzip for a browser that accepts it (Accept-Encoding), for the types that compress
    (the page, its scripts, the wasm): the file's .gz beside it when the build wrote one
    and it is not older than the file, else compressed here once per version of the file.
    Pictures, music, the data package and video are sent as they are: they are
    compressed already.
  - byte ranges (a single range) of files sent as they are, which a video player asks for
    to seek.
  - every answer asks the browser to check again before it reuses what it has (no-cache),
    so a rebuilt page is never stale; unchanged files cost only a 304.
Only Python's standard library.
"""
import argparse
import email.utils
import gzip
import http.server
import os
import re
import sys
import threading

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm',
    '.data': 'application/octet-stream',
    '.mp4': 'video/mp4',
    '.json': 'application/json',
    '.css': 'text/css; charset=utf-8',
    '.gz': 'application/gzip',
}
COMPRESSIBLE = {'.html', '.js', '.wasm', '.json', '.css', '.txt', '.svg'}


def accepts_gzip(header):
    """Whether an Accept-Encoding header lets the answer be gzip (q=0 refuses it)."""
    for part in (header or '').split(','):
        fields = [f.strip() for f in part.split(';')]
        if fields[0].lower() not in ('gzip', '*'):
            continue
        quality = 1.0
        for f in fields[1:]:
            if f.lower().startswith('q='):
                try:
                    quality = float(f[2:])
                except ValueError:
                    quality = 0.0
        return quality > 0
    return False


class Compressed:
    """What this server compressed itself, by path, for the file's current version."""
    lock = threading.Lock()
    made = {}

    @classmethod
    def of(cls, path, stat):
        key = (stat.st_mtime_ns, stat.st_size)
        with cls.lock:
            kept = cls.made.get(path)
            if kept and kept[0] == key:
                return kept[1]
        with open(path, 'rb') as f:
            body = gzip.compress(f.read(), compresslevel=6, mtime=0)
        with cls.lock:
            cls.made[path] = (key, body)
        return body


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def answer(self, send_body):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        try:
            stat = os.stat(path)
        except OSError:
            stat = None
        if stat is None or not os.path.isfile(path):
            self.send_error(404)
            return
        extension = os.path.splitext(path)[1].lower()
        modified = email.utils.formatdate(stat.st_mtime, usegmt=True)
        if self.headers.get('If-Modified-Since') == modified:
            self.send_response(304)
            self.send_header('Last-Modified', modified)
            self.send_header('Cache-Control', 'no-cache')
            self.send_header('Vary', 'Accept-Encoding')
            self.end_headers()
            return

        body = None
        encoding = None
        if extension in COMPRESSIBLE and accepts_gzip(self.headers.get('Accept-Encoding')):
            beside = path + '.gz'
            try:
                beside_stat = os.stat(beside)
                if beside_stat.st_mtime_ns >= stat.st_mtime_ns:
                    with open(beside, 'rb') as f:
                        body = f.read()
            except OSError:
                pass
            if body is None:
                body = Compressed.of(path, stat)
            encoding = 'gzip'

        status, first, last = 200, 0, stat.st_size - 1
        asked = self.headers.get('Range')
        if body is None and asked:
            match = re.fullmatch(r'bytes=(\d*)-(\d*)', asked.strip())
            if match and (match.group(1) or match.group(2)):
                if match.group(1):
                    first = int(match.group(1))
                    if match.group(2):
                        last = min(int(match.group(2)), stat.st_size - 1)
                else:
                    first = max(0, stat.st_size - int(match.group(2)))
                if first > last or first >= stat.st_size:
                    self.send_response(416)
                    self.send_header('Content-Range', 'bytes */%d' % stat.st_size)
                    self.send_header('Content-Length', '0')
                    self.end_headers()
                    return
                status = 206

        self.send_response(status)
        self.send_header('Content-Type', TYPES.get(extension, 'application/octet-stream'))
        self.send_header('Last-Modified', modified)
        self.send_header('Cache-Control', 'no-cache')
        self.send_header('Vary', 'Accept-Encoding')
        if encoding:
            self.send_header('Content-Encoding', encoding)
            self.send_header('Content-Length', str(len(body)))
        else:
            self.send_header('Accept-Ranges', 'bytes')
            self.send_header('Content-Length', str(last - first + 1))
            if status == 206:
                self.send_header('Content-Range', 'bytes %d-%d/%d' % (first, last, stat.st_size))
        self.end_headers()
        if not send_body:
            return
        try:
            if body is not None:
                self.wfile.write(body)
                return
            with open(path, 'rb') as f:
                f.seek(first)
                left = last - first + 1
                while left > 0:
                    chunk = f.read(min(left, 1 << 16))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    left -= len(chunk)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    parser = argparse.ArgumentParser(description='Serves the page\'s folder.')
    parser.add_argument('--port', type=int, default=8080)
    parser.add_argument('--bind', default='127.0.0.1')
    parser.add_argument('folder')
    options = parser.parse_args()
    folder = os.path.abspath(options.folder)

    def handler(*args, **kwargs):
        return Handler(*args, directory=folder, **kwargs)

    server = None
    for port in range(options.port, options.port + 100) if options.port else [0]:
        try:
            server = http.server.ThreadingHTTPServer((options.bind, port), handler)
            break
        except OSError:
            continue
    if server is None:
        sys.exit('serve_page.py: no free port from %d on' % options.port)
    server.daemon_threads = True
    print('The show is at http://%s:%d/ (Ctrl-C stops the server)' % (options.bind, server.server_address[1]),
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
