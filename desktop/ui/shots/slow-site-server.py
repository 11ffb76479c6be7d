#!/usr/bin/env python3
# Serves a folder on 127.0.0.1 with every answer held back a while, so that
# a scan of it lasts long enough to be looked at. Prints the port, then serves.
import functools
import http.server
import sys
import time


class SlowHandler(http.server.SimpleHTTPRequestHandler):
    delay = 1.0

    def do_GET(self):
        time.sleep(self.delay)
        super().do_GET()

    def do_HEAD(self):
        time.sleep(self.delay)
        super().do_HEAD()

    def log_message(self, *args):
        pass


def main():
    folder = sys.argv[1]
    SlowHandler.delay = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    handler = functools.partial(SlowHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
