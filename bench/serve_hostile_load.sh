#!/usr/bin/env bash
# `kestrane serve` under a mixed load for DURATION seconds (default 120), loopback only and bounded:
# two clients send well-formed renders and checks (every answer checked), two send hostile requests
# (smuggling framings, foreign Host and Origin, long targets and headers, broken multipart, a
# render over --max-worker-memory, a check of a template with thousands of constructs, an idle
# connection that says nothing). Prints how many well-formed requests failed (should be 0), how
# each hostile kind was answered, and the peak memory of the server and of its workers, sampled
# every 0.2 s, beside the configured bound (--max-worker-memory).
# Usage: bench/serve_hostile_load.sh [BUILD_DIR]   (default build-bench; DURATION=seconds)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
duration=${DURATION:-120}
limit_mb=256

/usr/bin/python3 - "$work" <<'PY'
import sys, docx
work = sys.argv[1]
d = docx.Document()
d.add_paragraph("Invoice <#NUMBER> for <#CUSTOMER>")
t = d.add_table(rows=2, cols=2)
t.cell(0, 0).text = "<#TABLE:LINES>"
t.cell(1, 0).text = "ITEM"
t.cell(1, 1).text = "AMOUNT"
d.save(work + "/invoice.docx")
d = docx.Document()
for i in range(5000):
    d.add_paragraph("<#T%d>" % i)
d.save(work + "/many.docx")
t = docx.Document()
table = t.add_table(rows=2, cols=1)
table.cell(0, 0).text = "<#TABLE:R>"
table.cell(1, 0).text = "A"
t.save(work + "/big.docx")
PY

"$cli" serve --listen 127.0.0.1:0 --workers 2 --timeout 10 --max-worker-memory "$limit_mb" \
  >"$work/serve.out" 2>"$work/serve.err" &
server=$!
bench_at_exit 'kill $server 2>/dev/null; wait 2>/dev/null'
for _ in $(seq 100); do grep -q "serving on" "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.out" | head -1)

/usr/bin/python3 - "$work" "$port" "$duration" "$server" "$limit_mb" <<'PY'
import json, os, socket, sys, threading, time, urllib.request, uuid
work, port, duration, server, limit_mb = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
host = "127.0.0.1:%d" % port
stop = time.time() + duration

def multipart(fields):
    boundary = uuid.uuid4().hex
    body = b""
    for name, value, filename in fields:
        body += b"--" + boundary.encode() + b"\r\n"
        disposition = 'form-data; name="%s"' % name
        if filename:
            disposition += '; filename="%s"' % filename
        body += ("Content-Disposition: %s\r\n\r\n" % disposition).encode() + value + b"\r\n"
    body += b"--" + boundary.encode() + b"--\r\n"
    return body, "multipart/form-data; boundary=" + boundary

def post(path, fields, timeout=60):
    body, kind = multipart(fields)
    request = urllib.request.Request("http://%s%s" % (host, path), data=body, headers={"Content-Type": kind})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()

invoice = open(work + "/invoice.docx", "rb").read()
many = open(work + "/many.docx", "rb").read()
big_template = open(work + "/big.docx", "rb").read()
big_records = json.dumps({"R": [{"A": "x" * 50, "B": i} for i in range(150000)]}).encode()
counts = {"good": 0, "good_failed": 0}
hostile = {}
lock = threading.Lock()

def good_client(n):
    i = 0
    while time.time() < stop:
        i += 1
        if i % 5 == 0:
            status, body = post("/check", [("template", invoice, "invoice.docx")])
            ok = status == 200 and body.startswith(b"[")
        else:
            lines = json.dumps({"LINES": [{"ITEM": "tea %d" % k, "AMOUNT": k} for k in range(5)]})
            status, body = post("/render?format=txt", [("template", invoice, "invoice.docx"),
                                                        ("params", json.dumps({"NUMBER": str(i), "CUSTOMER": "client %d" % n}).encode(), None),
                                                        ("data", lines.encode(), None)])
            ok = status == 200 and ("Invoice %d for client %d" % (i, n)).encode() in body and b"tea 4" in body
        with lock:
            counts["good"] += 1
            if not ok:
                counts["good_failed"] += 1

def raw(data, wait=5):
    s = socket.create_connection(("127.0.0.1", port), timeout=wait)
    try:
        s.sendall(data)
        out = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            out += chunk
    except socket.timeout:
        pass
    finally:
        s.close()
    return out[:12].decode("latin-1")

def hostile_client(n):
    h = "Host: %s\r\n" % host
    smuggle = "GET /health HTTP/1.1\r\n" + h + "\r\n"
    kinds = [
        ("two lengths", lambda: raw(("POST /render HTTP/1.1\r\n" + h + "Content-Length: 0\r\nContent-Length: %d\r\n\r\n" % len(smuggle) + smuggle).encode())),
        ("two encodings", lambda: raw(("POST /render HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n").encode())),
        ("space before colon", lambda: raw(("GET /health HTTP/1.1\r\n" + h + "X-A : b\r\n\r\n").encode())),
        ("foreign host", lambda: raw(b"GET /templates HTTP/1.1\r\nHost: evil.example:%d\r\nConnection: close\r\n\r\n" % port)),
        ("foreign origin", lambda: raw(("POST /render HTTP/1.1\r\n" + h + "Origin: http://evil.example\r\nContent-Length: 0\r\n\r\n").encode())),
        ("long target", lambda: raw(("GET /" + "a" * 20000 + " HTTP/1.1\r\n" + h + "\r\n").encode())),
        ("long header", lambda: raw(("GET /health HTTP/1.1\r\n" + h + "X-L: " + "a" * 40000 + "\r\n\r\n").encode())),
        ("broken multipart", lambda: str(post("/render", [("template", b"PK\x03\x04junk", "t.docx")])[0])),
        ("over the memory", lambda: str(post("/render", [("template", big_template, "big.docx"), ("data", big_records, None)])[0])),
        ("many constructs", lambda: str(post("/check", [("template", many, "many.docx")])[0])),
        ("idle connection", lambda: raw(b"", wait=2) or "closed"),
    ]
    i = n
    while time.time() < stop:
        name, send = kinds[i % len(kinds)]
        i += 1
        try:
            answer = send()
        except Exception as e:  # a refused or reset connection is an answer too
            answer = type(e).__name__
        answer = answer.split(" ")[1] if answer.startswith("HTTP/") and " " in answer else answer
        with lock:
            hostile.setdefault(name, {}).setdefault(answer, 0)
            hostile[name][answer] += 1

def rss_kib(pid):
    try:
        for line in open("/proc/%d/status" % pid):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0

def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open("/proc/%s/stat" % entry).read()
                if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return found

peak = {"server": 0, "worker": 0}
def sample():
    while time.time() < stop:
        peak["server"] = max(peak["server"], rss_kib(server))
        for child in children(server):
            peak["worker"] = max(peak["worker"], rss_kib(child))
        time.sleep(0.2)

threads = [threading.Thread(target=good_client, args=(n,)) for n in range(2)]
threads += [threading.Thread(target=hostile_client, args=(n,)) for n in range(2)]
threads.append(threading.Thread(target=sample))
for t in threads:
    t.start()
for t in threads:
    t.join()
print("well-formed requests: %d, failed: %d" % (counts["good"], counts["good_failed"]))
for name in sorted(hostile):
    print("  %-20s %s" % (name, ", ".join("%s x%d" % kv for kv in sorted(hostile[name].items()))))
print("peak memory: server %.0f MiB, largest worker %.0f MiB (bound %d MiB)" % (peak["server"] / 1024, peak["worker"] / 1024, limit_mb))
sys.exit(1 if counts["good_failed"] else 0)
PY
