#!/usr/bin/env python3
"""Serves the browser build on localhost.

    serve.py [--port N] [--host H] DIRECTORY

Prints one line, "xmloop: serving DIRECTORY at http://HOST:PORT/", once the
socket listens (port 0 picks a free one). Pages are sent with the two
cross-origin isolation headers, so that a page may use a SharedArrayBuffer,
and never cached, so that a rebuild shows at once.
"""
import argparse
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".js": "text/javascript",
        ".mjs": "text/javascript",
        ".wasm": "application/wasm",
        ".xm": "audio/xm",
        ".css": "text/css",
        ".html": "text/html; charset=utf-8",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        if os.environ.get("XMLOOP_SERVE_LOG"):
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description="Serve the xmloop browser build on localhost.")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("directory")
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.directory, "index.html")):
        sys.stderr.write(f"xmloop: {options.directory} holds no index.html: run make web first\n")
        return 1
    handler = functools.partial(Handler, directory=options.directory)
    try:
        server = http.server.ThreadingHTTPServer((options.host, options.port), handler)
    except OSError as error:
        sys.stderr.write(f"xmloop: cannot listen on {options.host}:{options.port}: {error.strerror}\n")
        return 1
    host, port = server.server_address[:2]
    # One write, then flush: a reader waiting for the whole line gets it whole.
    sys.stdout.write(f"xmloop: serving {options.directory} at http://{host}:{port}/\n")
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
