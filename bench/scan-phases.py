#!/usr/bin/env python3
"""scan-phases.py KIRVA_SCAN URL [ARGS...]: the seconds of each phase of one
kirva-scan run, from the moments its events come out (--events, with
standard output read as it is written): crawl (to "Preparing for
post-process"), settle (the cache written, the link pipe saved, to "Post
processing ..."), end walk (every record read, resolved and counted and its
report node made and finished, to "Saving site properties..."), folders (to
"Saving directories ..."), nodes (the folder tree and the report entries
stored, to "Saving index ..."), post-scan (the index saved and the engine's
end, to the exit). Every link's progress event is printed too, which costs the
crawl a little: compare runs of this tool only. Prints one line:
"phases: crawl S settle S walk S folders S nodes S end S total S".
"""
import subprocess
import sys
import time

MARKS = [
    ("crawl", "Preparing for post-process"),
    ("settle", "Post processing ..."),
    ("walk", "Saving site properties..."),
    ("folders", "Saving directories ..."),
    ("nodes", "Saving index ..."),
]


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    command = [sys.argv[1], "--events"] + sys.argv[3:] + [sys.argv[2]]
    start = time.monotonic()
    seen = {}
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as run:
        for raw in run.stdout:
            if not raw.startswith(b"EVENT 2"):
                continue
            line = raw.decode("utf-8", "replace")
            for name, text in MARKS:
                if name not in seen and text in line:
                    seen[name] = time.monotonic() - start
    total = time.monotonic() - start
    before = 0.0
    parts = []
    for name, _ in MARKS:
        at = seen.get(name, before)
        parts.append("%s %.2f" % (name, at - before))
        before = at
    parts.append("end %.2f" % (total - before))
    print("phases: " + " ".join(parts) + " total %.2f" % total)
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
