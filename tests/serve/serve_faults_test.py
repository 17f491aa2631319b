"""`sdcfilter serve` under faults: uploads truncated, oversized, slow or not
documents at all; clients that send a byte now and then or go away in the
middle of a download; SIGTERM while requests run. Each case ends with the
server still answering (or, after SIGTERM, gone cleanly with no answer cut
short and the index as it was)."""

import http.client
import os
import select
import signal
import socket
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
from serve_support import Archive, Server, has_parser  # noqa: E402

# The longest a slow client may keep its connection with --request-timeout 2:
# the timeout, the watch's scan, and room for a loaded machine.
SLOW_CUT_SECONDS = 15


def raw_connection(server):
    return socket.create_connection(("127.0.0.1", server.port), timeout=30)


def dribble_until_cut(server, first, byte=b"x", limit=SLOW_CUT_SECONDS + 5):
    """Sends `first`, then a byte every half second until the server ends the
    connection; how long that took (None: it never did)."""
    start = time.monotonic()
    sock = raw_connection(server)
    try:
        sock.sendall(first)
        while time.monotonic() - start < limit:
            readable, _, _ = select.select([sock], [], [], 0.5)
            if readable:
                try:
                    data = sock.recv(4096)
                except ConnectionError:
                    data = b""
                if not data or data.startswith(b"HTTP/1.1 4"):
                    return time.monotonic() - start
            try:
                sock.send(byte)
            except OSError:
                return time.monotonic() - start
        return None
    finally:
        sock.close()


class FaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = Archive()
        cls.server = Server([cls.archive.index, "--workers", "2", "--request-timeout", "2", "--max-upload", "100000"],
                            cls.archive.folder)
        cls.parser = has_parser(cls.server)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.archive.close()

    def assertAnswers(self):
        status, _, _ = self.server.get("/api/status")
        self.assertEqual(status, 200)

    def test_oversized_uploads_are_refused(self):
        for path in ["/tika", "/rmeta/text", "/meta"]:
            with self.subTest(path=path):
                status, headers, _ = self.server.request("PUT", path, body=b"\0" * 100001)
                self.assertEqual(status, 413)
                self.assertEqual(headers["x-content-type-options"], "nosniff")
        self.assertAnswers()

    def test_truncated_uploads_leave_the_server_answering(self):
        for declared, sent in [(50000, 10), (1000, 999), (99999, 0)]:
            with self.subTest(declared=declared, sent=sent):
                sock = raw_connection(self.server)
                sock.sendall(b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % declared + b"\xd0" * sent)
                sock.close()
                self.assertAnswers()

    def test_not_documents_are_refused(self):
        if not self.parser:
            self.skipTest("this build has no parser endpoints")
        for body in [b"", b"plain text, not a document", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 600]:
            with self.subTest(body=body[:16]):
                status, _, _ = self.server.request("PUT", "/tika", body=body, headers={"Accept": "text/plain"})
                self.assertIn(status, (415, 422))
        self.assertAnswers()

    def test_slow_clients_are_cut_and_free_their_workers(self):
        heads = [b"GET / HTTP/1.1\r\nHost: x\r\n", b"PUT /tika HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n",
                 b"GET /api/status HTTP/1.1\r\nX-Slow: "]
        times = [None] * len(heads)

        def slow(i):
            times[i] = dribble_until_cut(self.server, heads[i])

        # Three slow clients for two workers: all are cut, and a request
        # made meanwhile is answered once a worker is free again.
        threads = [threading.Thread(target=slow, args=(i,)) for i in range(len(heads))]
        for thread in threads:
            thread.start()
        time.sleep(0.5)
        status, _, _ = self.server.request("GET", "/api/status", timeout=SLOW_CUT_SECONDS * 2)
        self.assertEqual(status, 200)
        for thread in threads:
            thread.join()
        for taken in times:
            self.assertIsNotNone(taken)
            self.assertLess(taken, SLOW_CUT_SECONDS)
        self.assertAnswers()

    def big_document(self):
        hits = self.server.get("/api/search?" + urllib.parse.urlencode({"q": "path:*/big.sdc", "limit": 1}))[2]
        return int(hits.split(b'"document":')[1].split(b",")[0])

    def download_lines(self, big):
        return [line for line in self.server.log_text().splitlines()
                if "GET /documents/%d/download/json 200" % big in line]

    def test_a_download_read_a_byte_at_a_time_is_cut(self):
        big = self.big_document()
        earlier = len(self.download_lines(big))
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(30)
        sock.connect(("127.0.0.1", self.server.port))
        start = time.monotonic()
        try:
            sock.sendall(b"GET /documents/%d/download/json HTTP/1.1\r\nHost: x\r\n\r\n" % big)
            # Read slowly until the server has given up on us (its log says
            # so; what the system buffered would take the client far longer
            # to read).
            while len(self.download_lines(big)) == earlier and time.monotonic() - start < SLOW_CUT_SECONDS:
                sock.recv(1)
                time.sleep(0.05)
            taken = time.monotonic() - start
        finally:
            sock.close()
        lines = self.download_lines(big)[earlier:]
        self.assertEqual(len(lines), 1)
        self.assertLess(taken, SLOW_CUT_SECONDS)
        self.assertLess(int(lines[0].split()[4]), 4 << 20)
        self.assertAnswers()

    def test_clients_gone_in_the_middle_of_a_download(self):
        big = self.big_document()
        status, _, whole = self.server.get("/documents/%d/download/json" % big)
        self.assertEqual(status, 200)
        self.assertGreater(len(whole), 4 << 20)
        earlier = len(self.download_lines(big))
        # Twice as many as there are workers: a worker that kept writing to
        # a client gone would leave none for the last request.
        for _ in range(4):
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.settimeout(30)
            sock.connect(("127.0.0.1", self.server.port))
            sock.sendall(b"GET /documents/%d/download/json HTTP/1.1\r\nHost: x\r\n\r\n" % big)
            received = b""
            while len(received) < 20000:
                received += sock.recv(4096)
            self.assertTrue(received.startswith(b"HTTP/1.1 200"))
            sock.close()
        self.assertAnswers()
        # Each cut download was logged with the bytes that went out, fewer
        # than the whole.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            lines = self.download_lines(big)[earlier - 1:]
            if len(lines) >= 5:
                break
            time.sleep(0.1)
        sizes = [int(line.split()[4]) for line in lines]
        self.assertEqual(sizes.count(len(whole)), 1, lines)
        self.assertEqual(len([s for s in sizes if s < len(whole)]), 4, lines)


class BurstTest(unittest.TestCase):
    # More connections at once than two workers and their queue take: the
    # rest wait in the system's listen queue. A short one (cpp-httplib's own
    # is 5) drops their handshakes, so their connects would wait a second or
    # more for the retry; each must be taken at once, and each answered. The
    # system cuts any listen queue to net.core.somaxconn.
    CONNECTIONS = 200

    def test_a_burst_of_connections_waits_and_is_answered(self):
        with open("/proc/sys/net/core/somaxconn") as limit:
            connections = min(self.CONNECTIONS, int(limit.read()))
        archive = Archive()
        server = Server([archive.index, "--workers", "2"], archive.folder)
        sockets = []
        try:
            for _ in range(connections):
                sockets.append(socket.create_connection(("127.0.0.1", server.port), timeout=0.9))
            for sock in sockets:
                sock.settimeout(60)
                sock.sendall(b"GET /api/status HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            for sock in sockets:
                answer = b""
                while True:
                    data = sock.recv(65536)
                    if not data:
                        break
                    answer += data
                self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:100])
        finally:
            for sock in sockets:
                sock.close()
            self.assertEqual(server.stop(), 0)
            archive.close()


class StopTest(unittest.TestCase):
    def test_sigterm_and_sigint_finish_the_requests_in_flight(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.stop_under_load(sig)

    def stop_under_load(self, sig):
        archive = Archive()
        try:
            digest = archive.index_digest()
            server = Server([archive.index, "--workers", "4"], archive.folder)
            paths = ["/?q=ledger", "/api/search?q=value%3A1000..2000&limit=100", "/documents/1/sheets/1?at=B7",
                     "/documents/4/download/xlsx", "/api/documents/4/sheets/1?range=A1:D400"]
            cut = []
            answered = []

            def client(i):
                n = i
                while True:
                    connection = server.connection(timeout=60)
                    try:
                        connection.request("GET", paths[n % len(paths)])
                        response = connection.getresponse()
                        body = response.read()
                        answered.append((response.status, len(body)))
                    except http.client.IncompleteRead as error:
                        cut.append(repr(error))  # an answer begun and not finished
                    except (ConnectionError, http.client.RemoteDisconnected):
                        return  # refused or closed before the request began: the server is going
                    finally:
                        connection.close()
                    n += 1

            threads = [threading.Thread(target=client, args=(i,)) for i in range(16)]
            for thread in threads:
                thread.start()
            deadline = time.monotonic() + 30
            while len(answered) < 40 and time.monotonic() < deadline:
                time.sleep(0.05)
            status = server.stop(sig)
            for thread in threads:
                thread.join(timeout=60)
            self.assertEqual(status, 0, server.log_text()[-20000:])
            self.assertEqual(cut, [])
            self.assertGreaterEqual(len(answered), 40)
            self.assertEqual({status for status, _ in answered}, {200})
            self.assertEqual(archive.index_digest(), digest)
        finally:
            archive.close()


if __name__ == "__main__":
    unittest.main()
