#!/usr/bin/python3
"""`sdcfilter serve` in `make bench`: the search page's and the API's latency
with 16 clients at once over the index of an archive of 10^7 cells (ten
copies of the 1,048,560-number sheet and the text-heavy document), and
`PUT /tika` of the 1,048,560-cell document beside `sdcfilter text` of it.

    serve_bench.py BUILD_DIR WORK_DIR

Environment: BENCH_CORES (the cores the server and the clients are pinned
to; default all), BENCH_SECONDS (of the latency run, default 10), BENCH_RUNS
(runs of each conversion, default 5). Exits 1 when a goal is missed."""

import http.client
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "serve"))

P95_GOAL_MS = 50.0  # page and API answers at the 95th percentile
TIKA_OVER_TEXT = 1.5  # PUT /tika at most this many times sdcfilter text
CLIENTS = 16
COPIES = 10


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def pinned(arguments):
    cores = os.environ.get("BENCH_CORES")
    return ["taskset", "-c", cores, *arguments] if cores else arguments


def main():
    build, work = sys.argv[1], sys.argv[2]
    command = os.path.join(build, "tools", "sdcfilter")
    os.environ["SDCFILTER"] = command
    os.environ.setdefault("SDC_MAKE_SERVE_ARCHIVE", os.path.join(build, "tests", "serve", "make_serve_archive"))
    from serve_support import Server, has_parser  # noqa: E402

    make = os.path.join(build, "bench", "make_bench_files")
    archive = os.path.join(work, "archive")
    os.makedirs(archive, exist_ok=True)
    numbers = os.path.join(work, "full_columns.sdc")
    subprocess.run([make, "full_columns", numbers], check=True)
    subprocess.run([make, "text_heavy", os.path.join(archive, "text_heavy.sdc")], check=True)
    for copy in range(COPIES):
        target = os.path.join(archive, "numbers-%02d.sdc" % copy)
        if not os.path.exists(target) or subprocess.run(["cmp", "-s", numbers, target]).returncode != 0:
            shutil.copyfile(numbers, target)
    index = os.path.join(work, "archive.index")
    start = time.monotonic()
    subprocess.run([command, "index", "-q", "-j", "4", index, archive], check=True)
    print("serve bench: index of %d documents ready in %.1f s" % (COPIES + 1, time.monotonic() - start))

    failures = []
    server = Server([index, "--workers", "8"], work)
    try:
        word = "lorem"
        status, _, body = server.get("/api/search?q=kind:text&limit=1")
        if status == 200 and b'"text":"' in body:
            text = body.split(b'"text":"', 1)[1].split(b'"', 1)[0].decode()
            word = "".join(c for c in text.split()[0] if c.isalnum()) or word
        requests = ["/?q=" + word, "/api/search?q=" + word, "/api/search?q=value%3A4711",
                    "/?q=value%3A1000..1001", "/documents/2/sheets/1?at=B30000",
                    "/api/documents/2/sheets/1?range=A50000:H50040", "/documents/2", "/api/status"]
        latencies = {path: [] for path in requests}
        seconds = float(os.environ.get("BENCH_SECONDS", "10"))
        end = time.monotonic() + seconds

        def client(i):
            n = i
            while time.monotonic() < end:
                path = requests[n % len(requests)]
                n += 1
                begin = time.monotonic()
                status_code, _, _ = server.get(path)
                latencies[path].append(time.monotonic() - begin)
                if status_code != 200:
                    failures.append("%s answered %d" % (path, status_code))

        threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        every = [value for values in latencies.values() for value in values]
        print("serve bench: %d clients for %.0f s over %d documents, %d requests" %
              (CLIENTS, seconds, COPIES + 1, len(every)))
        print("  %-48s %7s %8s %8s %8s" % ("request", "count", "p50 ms", "p95 ms", "p99 ms"))
        for path, values in list(latencies.items()) + [("all", every)]:
            p95 = 1000 * percentile(values, 0.95)
            print("  %-48s %7d %8.1f %8.1f %8.1f" % (path[:48], len(values), 1000 * percentile(values, 0.5), p95,
                                                      1000 * percentile(values, 0.99)))
            if path != "all" and p95 > P95_GOAL_MS:
                failures.append("%s: p95 %.1f ms over %.0f ms" % (path, p95, P95_GOAL_MS))

        runs = int(os.environ.get("BENCH_RUNS", "5"))
        with open(numbers, "rb") as document:
            body = document.read()
        if has_parser(server):
            def upload():
                begin = time.monotonic()
                status_code, _, _ = server.request("PUT", "/tika", body=body, headers={"Accept": "text/plain"},
                                                   timeout=600)
                if status_code != 200:
                    failures.append("PUT /tika answered %d" % status_code)
                return time.monotonic() - begin

            def text():
                begin = time.monotonic()
                subprocess.run(pinned([command, "text", numbers]), stdout=subprocess.DEVNULL, check=True)
                return time.monotonic() - begin

            tika = statistics.median(upload() for _ in range(runs))
            plain = statistics.median(text() for _ in range(runs))
            print("serve bench: PUT /tika of the 1,048,560-cell document %.0f ms, sdcfilter text %.0f ms (%.2f times)"
                  % (1000 * tika, 1000 * plain, tika / plain))
            if tika > TIKA_OVER_TEXT * plain:
                failures.append("PUT /tika %.2f times sdcfilter text, over %.1f" % (tika / plain, TIKA_OVER_TEXT))
        else:
            print("serve bench: this build has no parser endpoints; PUT /tika not measured")
    finally:
        server.stop()
    for failure in failures[:20]:
        print("serve bench: MISSED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
