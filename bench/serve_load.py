#!/usr/bin/env python3
"""Load for `kestrane serve`: COUNT requests of one template at CONCURRENCY, on loopback only.

Usage: serve_load.py PORT TEMPLATE COUNT CONCURRENCY FORMAT [OUTDIR]

With KESTRANE_LOAD_STORED=NAME the requests name the server's stored template NAME instead of
uploading TEMPLATE, and with KESTRANE_LOAD_RECORDS=N they carry N records as dataset L. With
KESTRANE_LOAD_JOBS=1 each request is a job: POST /jobs, then GET /jobs/ID/report?wait=30 on the
same connection (a latency is the two together). With KESTRANE_LOAD_PROCESSES=1 the connections
are made from processes instead of threads.

Every answer must be a report: status 200, a .docx package holding word/document.xml with the
customer's name, or a PDF (kept in OUTDIR for poppler to open). Prints one line of JSON: requests,
failures, seconds, requests per second, median and 99th-percentile latency in ms.
"""
import http.client
import io
import json
import multiprocessing
import os
import statistics
import sys
import threading
import time
import uuid
import zipfile


def multipart(fields):
    boundary = uuid.uuid4().hex
    body = io.BytesIO()
    for name, value, filename in fields:
        body.write(f"--{boundary}\r\n".encode())
        if filename:
            body.write(f'Content-Disposition: form-data; name="{name}"; filename="{filename}"\r\n'.encode())
            body.write(b"Content-Type: application/octet-stream\r\n\r\n")
        else:
            body.write(f'Content-Disposition: form-data; name="{name}"\r\n\r\n'.encode())
        body.write(value)
        body.write(b"\r\n")
    body.write(f"--{boundary}--\r\n".encode())
    return boundary, body.getvalue()


def main():
    port, template, count, concurrency, fmt = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    outdir = sys.argv[6] if len(sys.argv) > 6 else None
    template_bytes = open(template, "rb").read()
    stored = os.environ.get("KESTRANE_LOAD_STORED", "")
    records = int(os.environ.get("KESTRANE_LOAD_RECORDS", "0"))
    jobs = os.environ.get("KESTRANE_LOAD_JOBS", "") == "1"
    # Threads share one interpreter, whose lock bounds the rate to what one core can send; with
    # KESTRANE_LOAD_PROCESSES=1 each connection has a process of its own.
    processes = os.environ.get("KESTRANE_LOAD_PROCESSES", "") == "1"
    next_index = multiprocessing.Value("i", 0) if processes else [0]
    lock = next_index.get_lock() if processes else threading.Lock()
    latencies, failures = [], []

    def take():
        with lock:
            i = next_index.value if processes else next_index[0]
            if i >= count:
                return None
            if processes:
                next_index.value += 1
            else:
                next_index[0] += 1
            return i

    def worker():
        conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=120)
        while True:
            i = take()
            if i is None:
                break
            customer = f"Customer {i}"
            params = {"CUSTOMER": customer, "NUMBER": f"INV-{i:05d}", "DATE": "2026-12-15",
                      "TOTAL": f"{100 + i % 900}.00", "ADDRESS": "1 Quay Street, Kestrane"}
            fields = [("template", stored.encode(), None) if stored else ("template", template_bytes, "invoice.docx"),
                      ("params", json.dumps(params).encode(), None)]
            if records:
                lines = [{"ITEM": f"Item {k}", "QTY": k + 1, "AMOUNT": 10.5 * (k + 1)} for k in range(records)]
                fields.append(("data", json.dumps({"L": lines}).encode(), None))
            boundary, body = multipart(fields)
            start = time.perf_counter()
            try:
                conn.request("POST", f"/{'jobs' if jobs else 'render'}?format={fmt}", body,
                             {"Content-Type": f"multipart/form-data; boundary={boundary}"})
                answer = conn.getresponse()
                data = answer.read()
                if jobs and answer.status == 202:
                    conn.request("GET", json.loads(data)["url"] + "/report?wait=30")
                    answer = conn.getresponse()
                    data = answer.read()
            except Exception as e:  # a lost request counts as a failure
                failures.append(f"{i}: {e}")
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=120)
                continue
            elapsed = time.perf_counter() - start
            ok = answer.status == 200
            if ok and fmt == "docx":
                try:
                    with zipfile.ZipFile(io.BytesIO(data)) as z:
                        ok = customer.encode() in z.read("word/document.xml")
                except zipfile.BadZipFile:
                    ok = False
            elif ok and fmt == "pdf":
                ok = data.startswith(b"%PDF-")
                if ok and outdir:
                    with open(os.path.join(outdir, f"answer-{i}.pdf"), "wb") as f:
                        f.write(data)
            if ok:
                with lock:
                    latencies.append(elapsed)
            else:
                failures.append(f"{i}: status {answer.status}: {data[:200]!r}")
        conn.close()

    started = time.perf_counter()
    if processes:
        results = multiprocessing.Queue()

        def in_process():
            worker()
            results.put((latencies, failures))

        children = [multiprocessing.Process(target=in_process) for _ in range(concurrency)]
        for c in children:
            c.start()
        for _ in children:
            lat, fail = results.get()
            latencies.extend(lat)
            failures.extend(fail)
        for c in children:
            c.join()
    else:
        threads = [threading.Thread(target=worker) for _ in range(concurrency)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    seconds = time.perf_counter() - started
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))] if latencies else 0
    print(json.dumps({"requests": count, "failures": len(failures), "seconds": round(seconds, 3),
                      "rps": round(count / seconds, 1),
                      "median_ms": round(statistics.median(latencies) * 1000, 1) if latencies else None,
                      "p99_ms": round(p99 * 1000, 1), "first_failures": failures[:3]}))


if __name__ == "__main__":
    main()
