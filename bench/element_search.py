#!/usr/bin/env python3
"""The peer of bench_element_search: the same Chromium, flags and pipe driven
from Python (the client of browser_start.py) reading every anchor's attributes
of a page of 5,000 anchors, once in one Runtime.evaluate and once with one
Runtime.evaluate per anchor."""
import os, shutil, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_start import evaluate, serve, start  # noqa: E402

ANCHORS = 5000
PAGE = ("<html><head><title>anchors</title></head><body>" +
        "".join('<a href="/p/%d.htm?x=%d" id="a%d">%d</a>\n' % (i, i, i, i) for i in range(ANCHORS)) +
        "</body></html>").encode()

ALL = """(() => { const all = document.all, out = [];
  for (let i = 0; i < all.length; ++i) { const e = all[i]; if (e.tagName !== 'A') continue;
    const a = []; for (const x of e.attributes) a.push(x.name, x.value); out.push([i, e.tagName, a]); }
  return [document.URL, all.length, out]; })()"""

ONE = """(() => { const e = document.all[%d]; const a = [];
  for (const x of e.attributes) a.push(x.name, x.value); return [%d, e.tagName, a]; })()"""


def main():
    server = serve(PAGE)
    cdp, session, profile = start("http://127.0.0.1:%d/anchors" % server.server_port)
    runs = 20
    t = time.perf_counter()
    for _ in range(runs):
        page = evaluate(cdp, session, ALL)
    one_call = (time.perf_counter() - t) / runs
    positions = [item[0] for item in page[2]]
    t = time.perf_counter()
    for p in positions:
        evaluate(cdp, session, ONE % (p, p))
    each = time.perf_counter() - t
    cdp.close()
    shutil.rmtree(profile, ignore_errors=True)
    server.shutdown()
    print("python all %d anchors in one call: %.1f ms" % (len(positions), 1000 * one_call))
    print("python one call per anchor (%d calls): %.0f ms" % (len(positions), 1000 * each))


if __name__ == "__main__":
    sys.exit(main())
