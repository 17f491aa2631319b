"""`sdcfilter serve` under load: 64 clients at once for 30 seconds, mixing
searches, pages, sheet views, downloads and (where the build has the parser)
uploads. No request may fail, the server's memory stays under a stated
bound, and the latencies are printed (p50, p95, p99) for bench/README.md."""

import http.client
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from serve_support import Archive, Server, has_parser  # noqa: E402

CLIENTS = 64
SECONDS = float(os.environ.get("SDC_SERVE_LOAD_SECONDS", "30"))
# The resident memory the server may reach: its index pages, eight workers
# each converting one document of the small archive, and their buffers.
MEMORY_BOUND_KIB = 512 * 1024


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class LoadTest(unittest.TestCase):
    def test_64_clients_for_30_seconds(self):
        archive = Archive()
        server = Server([archive.index], archive.folder)
        try:
            with open(archive.path("invoices.sdc"), "rb") as document:
                upload = document.read()
            requests = [("GET", "/?q=meyer", None), ("GET", "/api/search?q=value%3A1000..2000&limit=50", None),
                        ("GET", "/api/search?q=%22entry+number+4711%22&limit=20", None),
                        ("GET", "/documents/1/sheets/1?at=C3000", None),
                        ("GET", "/api/documents/1/sheets/1?range=A30000:D30400", None),
                        ("GET", "/documents/3/download/xlsx", None), ("GET", "/documents/5/download/csv?sheet=1", None),
                        ("GET", "/documents/5", None), ("GET", "/api/status", None)]
            if has_parser(server):
                requests.append(("PUT", "/tika", upload))
                requests.append(("PUT", "/rmeta/text", upload))
            latencies = {}
            failures = []
            peak = [server.rss_kib()]
            end = time.monotonic() + SECONDS

            def client(i):
                n = i
                while time.monotonic() < end:
                    method, path, body = requests[n % len(requests)]
                    n += 1
                    start = time.monotonic()
                    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
                    try:
                        connection.request(method, path, body=body, headers={"Connection": "close"})
                        response = connection.getresponse()
                        response.read()
                        if response.status != 200:
                            failures.append((path, response.status))
                    except (OSError, http.client.HTTPException) as error:
                        failures.append((path, repr(error)))
                    finally:
                        connection.close()
                    latencies.setdefault(path.split("?")[0], []).append(time.monotonic() - start)

            threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
            for thread in threads:
                thread.start()
            while any(thread.is_alive() for thread in threads):
                peak[0] = max(peak[0], server.rss_kib())
                time.sleep(0.2)
            every = [value for values in latencies.values() for value in values]
            print("serve load: %d clients, %.0f s, %d requests, %.0f a second, peak memory %d MiB" %
                  (CLIENTS, SECONDS, len(every), len(every) / SECONDS, peak[0] // 1024))
            print("  %-36s %8s %8s %8s %8s" % ("request", "count", "p50 ms", "p95 ms", "p99 ms"))
            for path, values in sorted(latencies.items()) + [("all", every)]:
                print("  %-36s %8d %8.1f %8.1f %8.1f" % (path, len(values), 1000 * percentile(values, 0.5),
                                                          1000 * percentile(values, 0.95),
                                                          1000 * percentile(values, 0.99)))
            self.assertEqual(failures, [])
            self.assertLess(peak[0], MEMORY_BOUND_KIB)
        finally:
            self.assertEqual(server.stop(), 0)
            archive.close()


if __name__ == "__main__":
    unittest.main()
