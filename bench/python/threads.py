"""One engine, reports on 1 and 2 threads: prints the seconds of each and the ratio.
Usage: TEMPLATE JSON REPORTS"""
import concurrent.futures
import json
import sys
import time

import kestrane

template, data, reports = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(data) as f:
    d = json.load(f)
engine = kestrane.Engine()


def one(_):
    engine.render(template, params={"TITLE": d["title"], "CLIENT": d["client"]}, data={"ROWS": d["rows"]}).bytes()


times = {}
for workers in (1, 2):
    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        list(pool.map(one, range(reports)))
    times[workers] = time.perf_counter() - start
print(f"{reports} reports on one engine: 1 thread {times[1]:.2f} s, 2 threads {times[2]:.2f} s, "
      f"{times[1] / times[2]:.2f}x")
