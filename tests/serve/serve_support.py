"""The server's tests: a generated archive, its index, and `sdcfilter serve`
started on a free loopback port (port 0: the address it prints), asked over
HTTP and stopped with SIGTERM."""

import hashlib
import http.client
import os
import selectors
import shutil
import signal
import subprocess
import tempfile
import time

SDCFILTER = os.environ["SDCFILTER"]
MAKE_ARCHIVE = os.environ["SDC_MAKE_SERVE_ARCHIVE"]
# How long a server may take to start or to stop: generous for a loaded
# machine of two cores, yet bounded.
START_SECONDS = 30
STOP_SECONDS = 60


class Archive:
    """A folder of documents and its index, gone at the end."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="sdc-serve-")
        self.documents = os.path.join(self.folder, "archive")
        subprocess.run([MAKE_ARCHIVE, self.documents], check=True)
        self.index = os.path.join(self.folder, "archive.index")
        subprocess.run([SDCFILTER, "index", "-q", self.index, self.documents], check=True)

    def path(self, name):
        return os.path.join(self.documents, name)

    def index_digest(self):
        with open(self.index, "rb") as index:
            return hashlib.sha256(index.read()).hexdigest()

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class Server:
    """`sdcfilter serve ARGS --port 0`, its log in a file."""

    def __init__(self, arguments, folder):
        self.log_path = os.path.join(folder, "serve-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([SDCFILTER, "serve", *arguments, "--port", "0"],
                                        stdout=subprocess.PIPE, stderr=self.log)
        line = self._first_line()
        prefix = "sdcfilter: serving http://127.0.0.1:"
        if not line.startswith(prefix):
            self.stop()
            raise AssertionError("serve did not start: %r %s" % (line, self.log_text()))

        self.port = int(line[len(prefix):].rstrip("/\n"))

    def _first_line(self):
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + START_SECONDS
        line = b""
        while not line.endswith(b"\n") and time.monotonic() < deadline:
            if not selector.select(timeout=deadline - time.monotonic()):
                break
            byte = os.read(self.process.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
        return line.decode("utf-8", "replace")

    def connection(self, timeout=60):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, timeout=60):
        """(status, headers as a dict of lower-case names, body bytes)"""
        connection = self.connection(timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            data = response.read()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, data
        finally:
            connection.close()

    def get(self, path, headers=None):
        return self.request("GET", path, headers=headers)

    def stop(self, sig=signal.SIGTERM):
        """Signals the server and waits for its end: its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            status = self.process.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.process.stdout.close()
        self.log.close()
        return status

    def log_text(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def rss_kib(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


def has_parser(server):
    """Whether this build answers the parser endpoints (Tika's greeting)."""
    status, _, _ = server.get("/tika")
    return status == 200
