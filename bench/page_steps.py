#!/usr/bin/env python3
"""The peer of bench_page_steps: the same Chromium, flags and pipe driven from
Python (the client of browser_start.py) making the calls of the player's 100
steps on the same page: a text test reads the body's text, a click reads the
element at its position then clicks it, a mouse-over reads it then
dispatches a bubbling mouseover. Prints the mean time of a step."""
import os, shutil, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_start import evaluate, serve, start  # noqa: E402

BOXES, MENUS = 34, 33
PAGE = ("<html><head><title>steps</title></head><body>" +
        "".join('<input type="checkbox" name="b%d">' % i for i in range(BOXES)) +
        "".join("<span onmouseover=\"this.title='seen'\">menu %d</span>" % i for i in range(MENUS)) +
        "<p>Account overview</p></body></html>").encode()

READ = ("(p => { const e = document.all[p]; if (!e) return null; const a = [];"
        " for (const x of e.attributes) a.push(x.name, x.value);"
        " return [p, e.tagName, a, 0, '', e.outerHTML]; })(%d)")
CLICK = "(p => { const e = document.all[p]; if (!e) return false; e.click(); return true; })(%d)"
OVER = ("(p => { const e = document.all[p]; if (!e) return false;"
        " e.dispatchEvent(new MouseEvent('mouseover', {bubbles: true, cancelable: true, view: window}));"
        " return true; })(%d)")
TEXT = "document.body ? document.body.innerText : null"


def steps(cdp, session):
    for i in range(100):
        kind = i % 3
        if kind == 0:
            assert "account overview" in evaluate(cdp, session, TEXT).lower()
        elif kind == 1:
            p = 4 + i // 3 % BOXES
            assert evaluate(cdp, session, READ % p)[1] == "INPUT"
            evaluate(cdp, session, CLICK % p)
        else:
            p = 4 + BOXES + i // 3 % MENUS
            assert evaluate(cdp, session, READ % p)[1] == "SPAN"
            evaluate(cdp, session, OVER % p)


def main():
    server = serve(PAGE)
    cdp, session, profile = start("http://127.0.0.1:%d/page" % server.server_port)
    runs = 5
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        steps(cdp, session)
        times.append((time.perf_counter() - t) / 100)
    cdp.close()
    shutil.rmtree(profile, ignore_errors=True)
    server.shutdown()
    print("python plain client, mean of a step over %d runs of 100: %.2f ms (runs: %s)" %
          (runs, 1000 * sum(times) / runs, ", ".join("%.2f" % (1000 * t) for t in times)))


if __name__ == "__main__":
    sys.exit(main())
