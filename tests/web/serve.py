#!/usr/bin/env python3
"""Serves the web build's folder on 127.0.0.1, as a static web server does,
with the faults a page meets in the field, for the page's tests:

  serve.py PORT DIR [--refuse FILE] [--cut FILE] [--damage PATH]

--refuse FILE  answers 404 for FILE (a file missing on the server)
--cut FILE     announces FILE's full length, sends half of it and hangs up
               (a connection dropped part-way)
--damage PATH  overwrites the second half of PATH (a file packed into
               kalvane.data, such as /data/pallo.3ds) with 0xFF bytes
"""
import argparse
import functools
import http.server
import os
import re


def packed_span(root, path):
    """Where PATH lies in kalvane.data, from kalvane.js's list of packed files."""
    with open(os.path.join(root, 'kalvane.js'), encoding='utf-8', errors='replace') as f:
        code = f.read()
    found = re.search(r'"filename":\s*"' + re.escape(path) + r'",\s*"start":\s*(\d+),\s*"end":\s*(\d+)', code)
    if not found:
        raise SystemExit('serve.py: kalvane.js packs no ' + path)
    return int(found.group(1)), int(found.group(2))


class Handler(http.server.SimpleHTTPRequestHandler):
    faults = None

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = self.path.split('?')[0].lstrip('/')
        faults = self.faults
        if name == faults.refuse:
            self.send_error(404, 'File not found')
            return
        if name == faults.cut or (name == 'kalvane.data' and faults.damage):
            with open(os.path.join(self.directory, name), 'rb') as f:
                body = bytearray(f.read())
            length = len(body)
            if name == faults.cut:
                body = body[:length // 2]
            else:
                start, end = packed_span(self.directory, faults.damage)
                middle = (start + end) // 2
                body[middle:end] = b'\xff' * (end - middle)
            self.send_response(200)
            self.send_header('Content-Type', self.guess_type(name))
            self.send_header('Content-Length', str(length))
            self.end_headers()
            try:
                self.wfile.write(body)
                self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
            return
        super().do_GET()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('port', type=int)
    parser.add_argument('root')
    parser.add_argument('--refuse')
    parser.add_argument('--cut')
    parser.add_argument('--damage')
    faults = parser.parse_args()
    Handler.faults = faults
    handler = functools.partial(Handler, directory=faults.root)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', faults.port), handler)
    server.serve_forever()


if __name__ == '__main__':
    main()
