#!/usr/bin/env python3
"""The peer of bench_browser_start: the same Chromium, flags and pipe driven
from Python. Prints the mean start-up (spawn to the first local page's load
event) over 5 starts and the mean Runtime.evaluate round trip over 500."""
import http.server, json, os, shutil, subprocess, sys, tempfile, threading, time

BINARY = os.environ.get("KIRVA_CHROMIUM", "/usr/bin/chromium")


def serve(body):
    """A local server answering every GET with the page body, started on a thread."""
    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def evaluate(cdp, session, expression):
    return cdp.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)["result"].get("value")


class Cdp:
    def __init__(self, profile):
        to_child_r, to_child_w = os.pipe()
        from_child_r, from_child_w = os.pipe()
        flags = ["--remote-debugging-pipe", "--user-data-dir=" + profile, "--no-first-run",
                 "--no-default-browser-check", "--disable-background-networking",
                 "--disable-features=site-per-process,IsolateOrigins", "--disable-site-isolation-trials",
                 "--disable-popup-blocking", "--headless=new"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def fds():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.proc = subprocess.Popen([BINARY] + flags + ["about:blank"], preexec_fn=fds, pass_fds=(3, 4),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.w, self.r = to_child_w, from_child_r
        self.buf = b""
        self.next = 1

    def read(self):
        while b"\0" not in self.buf:
            chunk = os.read(self.r, 65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, params=None, session=None):
        i = self.next
        self.next += 1
        m = {"id": i, "method": method, "params": params or {}}
        if session:
            m["sessionId"] = session
        os.write(self.w, json.dumps(m).encode() + b"\0")
        while True:
            msg = self.read()
            if msg.get("id") == i:
                return msg.get("result")

    def wait(self, method):
        while True:
            if self.read().get("method") == method:
                return

    def close(self):
        os.close(self.w)
        os.close(self.r)
        try:
            self.proc.wait(2)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def start(url):
    profile = tempfile.mkdtemp(prefix="kirva-pybrowser-")
    cdp = Cdp(profile)
    cdp.call("Target.setDiscoverTargets", {"discover": True})
    cdp.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True})
    target = next(t["targetId"] for t in cdp.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
    session = cdp.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    cdp.call("Page.enable", session=session)
    cdp.call("Runtime.enable", session=session)
    cdp.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": False, "flatten": True}, session)
    cdp.call("Page.navigate", {"url": url}, session)
    cdp.wait("Page.loadEventFired")
    return cdp, session, profile


def main():
    server = serve(b"<html><head><title>t</title></head><body>x</body></html>")
    url = "http://127.0.0.1:%d/page" % server.server_port
    starts = []
    for _ in range(5):
        t = time.perf_counter()
        cdp, session, profile = start(url)
        starts.append(time.perf_counter() - t)
        cdp.close()
        shutil.rmtree(profile, ignore_errors=True)
    cdp, session, profile = start(url)
    t = time.perf_counter()
    for _ in range(500):
        cdp.call("Runtime.evaluate", {"expression": "1+1", "returnByValue": True}, session)
    trip = (time.perf_counter() - t) / 500
    cdp.close()
    shutil.rmtree(profile, ignore_errors=True)
    print("python start-up to first load: %.0f ms" % (1000 * sum(starts) / len(starts)))
    print("python Runtime.evaluate round trip: %.0f us" % (1e6 * trip))
    server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
