#!/usr/bin/env python3
"""scripts/serve-page as a browser meets it: gzip where the request accepts it (the .gz
beside a file when it is current, else compressed there), files as they are otherwise,
byte ranges, HEAD, 304, 404. Serves a folder of its own on a free port."""
import gzip
import os
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

here = os.path.dirname(os.path.abspath(__file__))
server_script = os.path.join(here, '..', '..', 'scripts', 'serve-page')
failures = 0


def check(ok, what):
    global failures
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures += 1


def fetch(base, path, method='GET', **headers):
    request = urllib.request.Request(base + path, method=method, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=20) as answer:
            return answer.status, dict(answer.headers), answer.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


with tempfile.TemporaryDirectory() as folder:
    files = {
        'index.html': b'<!doctype html><title>page</title>' + b'<p>the page</p>' * 200,
        'velorin.js': b'var program = 1;\n' * 5000,
        'velorin-page.js': b'var page = 2;\n' * 3000,
        'velorin.data': bytes(range(256)) * 100,
    }
    for name, body in files.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(body)
    # velorin.js.gz is current (newer than velorin.js); velorin-page.js.gz is stale.
    current = gzip.compress(files['velorin.js'], mtime=0)
    with open(os.path.join(folder, 'velorin.js.gz'), 'wb') as f:
        f.write(current)
    with open(os.path.join(folder, 'velorin-page.js.gz'), 'wb') as f:
        f.write(gzip.compress(b'an older velorin-page.js', mtime=0))
    old = time.time() - 100
    os.utime(os.path.join(folder, 'velorin-page.js.gz'), (old, old))
    os.utime(os.path.join(folder, 'velorin.js'), (old, old))

    server = subprocess.Popen([sys.executable, server_script, '--port', '0', folder],
                              stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        check(line.startswith('The show is at http://127.0.0.1:'), 'the server says where it serves (' + line.strip() + ')')
        base = line.split()[4]

        # Compressed where accepted: the page (on the fly), velorin.js (its current .gz), and
        # velorin-page.js compressed anew, its .gz being older than itself.
        for path, name, beside in [('', 'index.html', None), ('velorin.js', 'velorin.js', current),
                                   ('velorin-page.js', 'velorin-page.js', None)]:
            status, head, body = fetch(base, path, **{'Accept-Encoding': 'gzip, deflate'})
            ok = status == 200 and head.get('Content-Encoding') == 'gzip' and 'Accept-Encoding' in head.get('Vary', '') \
                and int(head.get('Content-Length', -1)) == len(body) and gzip.decompress(body) == files[name] \
                and (beside is None or body == beside)
            check(ok, name + ': gzip for a browser that accepts it' + (' (the .gz beside it)' if beside else '') +
                  ' (' + str(status) + ', ' + str(head.get('Content-Encoding')) + ', ' + str(len(body)) + ' bytes)')

        # As they are: no Accept-Encoding, gzip refused with q=0, and what does not compress.
        for path, headers, what in [('velorin.js', {}, 'no Accept-Encoding'),
                                    ('velorin.js', {'Accept-Encoding': 'gzip;q=0, identity'}, 'gzip;q=0'),
                                    ('velorin.data', {'Accept-Encoding': 'gzip'}, 'the data package')]:
            status, head, body = fetch(base, path, **headers)
            name = path
            check(status == 200 and 'Content-Encoding' not in head and body == files[name] and
                  head.get('Accept-Ranges') == 'bytes', what + ': sent as it is (' + str(status) + ')')
        status, head, _ = fetch(base, 'velorin.js')
        check(head.get('Content-Type', '').startswith('text/javascript') and head.get('Cache-Control') == 'no-cache',
              'velorin.js as JavaScript, checked again before reuse (' + str(head.get('Content-Type')) + ')')

        data = files['velorin.data']
        for asked, expected, content_range in [('bytes=10-19', data[10:20], 'bytes 10-19/25600'),
                                               ('bytes=-5', data[-5:], 'bytes 25595-25599/25600'),
                                               ('bytes=25590-', data[25590:], 'bytes 25590-25599/25600'),
                                               ('bytes=25000-99999', data[25000:], 'bytes 25000-25599/25600')]:
            status, head, body = fetch(base, 'velorin.data', Range=asked)
            check(status == 206 and body == expected and head.get('Content-Range') == content_range,
                  'Range ' + asked + ': 206 with its bytes (' + str(status) + ', ' + str(head.get('Content-Range')) + ')')
        status, head, _ = fetch(base, 'velorin.data', Range='bytes=30000-')
        check(status == 416 and head.get('Content-Range') == 'bytes */25600', 'a range past the end: 416 (' + str(status) + ')')

        status, head, body = fetch(base, 'velorin.data', method='HEAD')
        check(status == 200 and body == b'' and int(head['Content-Length']) == len(data), 'HEAD: the headers alone')
        status, head, _ = fetch(base, 'velorin.js')
        status, _, body = fetch(base, 'velorin.js', **{'If-Modified-Since': head['Last-Modified']})
        check(status == 304 and body == b'', 'unchanged since the browser\'s copy: 304 (' + str(status) + ')')
        for path in ['velorin.mp4', '../../../../etc/passwd', '%2e%2e/%2e%2e/%2e%2e/etc/passwd']:
            status, _, body = fetch(base, path)
            check(status == 404 and b'root:' not in body, path + ': 404, and nothing from outside the folder (' +
                  str(status) + ')')
    finally:
        server.terminate()
        server.wait(timeout=20)

print(str(failures) + ' check(s) failed' if failures else 'all checks passed')
sys.exit(1 if failures else 0)
