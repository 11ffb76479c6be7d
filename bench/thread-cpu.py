#!/usr/bin/env python3
"""thread-cpu.py OUT CMD...: runs CMD, samples its threads' CPU every 50 ms
and writes the CPU seconds of each thread name (the threads of one name
summed) to OUT. Exits with CMD's code."""
import collections
import os
import subprocess
import sys
import time

out, cmd = sys.argv[1], sys.argv[2:]
process = subprocess.Popen(cmd)
tick = os.sysconf('SC_CLK_TCK')
last = {}  # thread id -> (name, CPU seconds at its last sample)


def sample():
    try:
        threads = os.listdir(f'/proc/{process.pid}/task')
    except OSError:
        return
    for thread in threads:
        try:
            with open(f'/proc/{process.pid}/task/{thread}/stat') as f:
                stat = f.read()
            name = stat[stat.index('(') + 1:stat.rindex(')')]
            fields = stat[stat.rindex(')') + 2:].split()
            last[thread] = (name, (int(fields[11]) + int(fields[12])) / tick)
        except (OSError, ValueError):
            pass


while process.poll() is None:
    sample()
    time.sleep(0.05)
by_name = collections.defaultdict(lambda: [0.0, 0])
for name, cpu in last.values():
    by_name[name][0] += cpu
    by_name[name][1] += 1
with open(out, 'w') as f:
    for name, (cpu, count) in sorted(by_name.items(), key=lambda item: -item[1][0]):
        f.write(f'{name:<20} {cpu:6.2f} s  ({count} threads)\n')
sys.exit(process.returncode)
