"""`sdcfilter serve` end to end: the JSON API answers what `search --json`
answers, the pages show the hits, the sheet around a hit and the document,
every answer carries the safety headers, hostile document texts reach the
page and the JSON as text only, downloads are the command's own writers'
files, and the token guards every endpoint."""

import csv
import io
import json
import os
import re
import subprocess
import sys
import unittest
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from serve_support import SDCFILTER, Archive, Server, has_parser  # noqa: E402

import openpyxl  # noqa: E402
from odf.opendocument import load as load_ods  # noqa: E402

PLANTED = [
    "<script>alert('cell')</script> planted",
    "\"><img src=x onerror=alert('img')> planted",
    "javascript:alert('url') planted",
    "bell\x07 escape\x1b[31m planted",
]


def query(text, **more):
    return urllib.parse.urlencode({"q": text, **more})


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = Archive()
        cls.server = Server([cls.archive.index], cls.archive.folder)

    @classmethod
    def tearDownClass(cls):
        cls.status = cls.server.stop()
        cls.archive.close()

    def json(self, path, expect=200):
        status, headers, body = self.server.get(path)
        self.assertEqual(status, expect, body)
        self.assertEqual(headers["content-type"], "application/json")
        return json.loads(body)

    def html(self, path, expect=200):
        status, headers, body = self.server.get(path)
        self.assertEqual(status, expect, body)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        return body.decode("utf-8")

    def document_id(self, name):
        hits = self.json("/api/search?" + query("path:*/" + name, limit=1))["hits"]
        return hits[0]["document"]

    def test_search_answers_as_the_command_does(self):
        for text in ["meyer", "value:4711", "invoice OR gross", "value:1000..2000", "planted", "budget"]:
            with self.subTest(query=text):
                answer = self.json("/api/search?" + query(text, limit=100))
                command = subprocess.run([SDCFILTER, "search", self.archive.index, text, "--json", "--limit", "100"],
                                         capture_output=True, check=False)
                lines = [json.loads(line) for line in command.stdout.decode().splitlines()]
                hits = answer["hits"]
                for hit in hits:
                    self.assertIsInstance(hit.pop("document"), int)
                self.assertEqual(hits, lines)
                count = subprocess.run([SDCFILTER, "search", self.archive.index, text, "--count"],
                                       capture_output=True, check=False)
                self.assertEqual(answer["total"], int(count.stdout or b"0"))

    def test_search_pages_and_refusals(self):
        first = self.json("/api/search?" + query("kind:number", limit=2))
        second = self.json("/api/search?" + query("kind:number", limit=2, offset=2))
        self.assertEqual(len(first["hits"]), 2)
        self.assertEqual(first["total"], second["total"])
        self.assertNotEqual(first["hits"][0]["address"], second["hits"][0]["address"])
        meyer = self.json("/api/search?" + query("meyer"))["hits"]
        cell = [hit for hit in meyer if hit["field"] is None][0]
        self.assertEqual((cell["address"], cell["text"], cell["columnLabel"]), ("Invoices!A2", "Meyer GmbH", "Invoice"))
        for path, status in [("/api/search", 400), ("/api/search?" + query("value:abc"), 400),
                             ("/api/search?" + query('"unclosed'), 400), ("/api/search?q=a&limit=x", 400)]:
            with self.subTest(path=path):
                self.assertIn("error", self.json(path, expect=status))

    def test_document_sheet_window_and_status(self):
        invoices = self.document_id("invoices.sdc")
        document = self.json("/api/documents/%d" % invoices)
        self.assertEqual(document["properties"]["title"], "Invoices 2003")
        self.assertEqual(document["properties"]["author"], "Zoe Meyer")
        self.assertEqual([(s["number"], s["name"], s["rows"], s["columns"]) for s in document["sheets"]],
                         [(1, "Invoices", 6, 2)])
        window = self.json("/api/documents/%d/sheets/1?range=A1:B3" % invoices)
        self.assertEqual([(c["cell"], c["text"]) for c in window["cells"]],
                         [("A1", "Invoice"), ("A2", "Meyer GmbH"), ("A3", "M\u00fcller"), ("B1", "Amount"),
                          ("B2", "4711"), ("B3", "1043.5")])
        self.assertEqual(window["cells"][4]["value"], 4711)
        big = self.document_id("big.sdc")
        deep = self.json("/api/documents/%d/sheets/1?range=B2999:C3000" % big)
        self.assertEqual([c["cell"] for c in deep["cells"]], ["B2999", "B3000", "C2999", "C3000"])
        status = self.json("/api/status")
        self.assertEqual((status["documents"], status["notWhole"]), (5, []))
        for path in ["/api/documents/999", "/api/documents/%d/sheets/9" % invoices, "/api/documents/abc",
                     "/api/documents/%d/sheets/1?range=nonsense" % invoices]:
            with self.subTest(path=path):
                status_code, _, body = self.server.get(path)
                self.assertIn(status_code, (400, 404), body)

    def test_pages_show_hits_sheets_and_documents(self):
        page = self.html("/?" + query("meyer"))
        self.assertIn("<mark>Meyer</mark> GmbH", page)
        link = re.search(r'href="(/documents/\d+/sheets/1\?at=A2)"', page)
        self.assertIsNotNone(link, page)
        sheet = self.html(link.group(1))
        self.assertRegex(sheet, r'<td id="hit" class="hit" title="A2">Meyer GmbH</td>')
        self.assertIn('<th scope="col">B</th>', sheet)
        self.assertIn('<th scope="row">6</th>', sheet)
        big = self.document_id("big.sdc")
        top = self.html("/documents/%d/sheets/1" % big)
        self.assertIn('<th scope="row">40</th>', top)
        self.assertNotIn('<th scope="row">41</th>', top)
        down = re.search(r'rel="next" href="([^"]+)">Down', top).group(1).replace("&amp;", "&")
        self.assertIn('<th scope="row">41</th>', self.html(down))
        document = self.html("/documents/%d" % self.document_id("sample.sdc"))
        for text in ["Sample budget", "Ann Example", "Draft", "A1:D5", "/download/xlsx", "/download/csv?sheet=2"]:
            self.assertIn(text, document)
        counts = self.html("/?" + query("kind:number"))
        self.assertRegex(counts, r"\d+ hits in \d+ documents")
        self.assertIn("The query:", self.html("/?" + query("value:abc"), expect=400))

    def test_every_answer_has_the_safety_headers(self):
        for path in ["/", "/?" + query("meyer"), "/style.css", "/api/status", "/api/search?q=meyer", "/nothing",
                     "/api/documents/999", "/documents/1/download/xlsx", "/?" + query("value:abc")]:
            with self.subTest(path=path):
                _, headers, _ = self.server.get(path)
                self.assertEqual(headers["content-security-policy"], "default-src 'self'")
                self.assertEqual(headers["x-content-type-options"], "nosniff")

    def test_hostile_texts_are_text(self):
        hostile = self.document_id("hostile.sdc")
        pages = [self.html("/?" + query("planted")), self.html("/documents/%d" % hostile),
                 self.html("/documents/%d/sheets/1" % hostile), self.html("/?" + query("alert"))]
        for page in pages:
            # Only the markup the server writes itself: no planted element,
            # handler or control character survives.
            self.assertNotRegex(page, r"<(script|img|b )")
            self.assertNotIn("onerror=alert", page.replace("onerror=alert(&#39;", ""))
            self.assertIsNone(re.search(r"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]", page))
            self.assertNotIn('href="javascript', page)
        self.assertIn("&lt;script&gt;alert(&#39;cell&#39;)&lt;/script&gt; planted", pages[2])
        self.assertIn("bell\\x07 escape\\x1B[31m planted", pages[2])
        self.assertIn("&lt;script&gt;alert(&#39;sheet&#39;)&lt;/script&gt;", pages[1])
        self.assertIn("&quot;&gt;&lt;img src=x onerror=alert(&#39;title&#39;)&gt;", pages[1])
        window = self.json("/api/documents/%d/sheets/1?range=A1:A5" % hostile)
        self.assertEqual([c["text"] for c in window["cells"]][1:], PLANTED)
        status, _, body = self.server.get("/api/documents/%d" % hostile)
        self.assertIsNone(re.search(rb"[\x00-\x09\x0b-\x1f]", body))
        self.assertEqual(json.loads(body)["properties"]["subject"], "javascript:alert('subject')")

    def test_downloads_are_the_writers_files(self):
        invoices = self.document_id("invoices.sdc")
        status, headers, body = self.server.get("/documents/%d/download/xlsx" % invoices)
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-disposition"], 'attachment; filename="invoices.xlsx"')
        book = openpyxl.load_workbook(io.BytesIO(body))
        self.assertEqual(book.sheetnames, ["Invoices"])
        self.assertEqual([c.value for c in book["Invoices"]["B"]], ["Amount", 4711, 1043.5, 2000, None, -3])
        status, _, body = self.server.get("/documents/%d/download/ods" % invoices)
        self.assertEqual(status, 200)
        ods = load_ods(io.BytesIO(body))
        self.assertIn("Meyer GmbH", str(ods.spreadsheet))
        status, _, body = self.server.get("/documents/%d/download/csv?sheet=2" % self.document_id("sample.sdc"))
        self.assertEqual(status, 200)
        command = subprocess.run([SDCFILTER, "csv", "--sheet", "2", self.archive.path("sample.sdc")],
                                 capture_output=True, check=True)
        self.assertEqual(body, command.stdout)
        status, _, body = self.server.get("/documents/%d/download/json" % invoices)
        self.assertEqual(status, 200)
        self.assertIn("Meyer GmbH", json.dumps(json.loads(body)))
        for path, expect in [("/documents/%d/download/exe" % invoices, 404),
                             ("/documents/%d/download/csv?sheet=9" % invoices, 404)]:
            with self.subTest(path=path):
                self.assertEqual(self.server.get(path)[0], expect)

    def test_a_document_changed_since_it_was_indexed_is_not_served(self):
        path = self.archive.path("notes.sdc")
        before = os.stat(path)
        notes = self.document_id("notes.sdc")
        try:
            os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns + 10**9))
            self.assertEqual(self.server.get("/documents/%d/download/xlsx" % notes)[0], 409)
        finally:
            os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
        self.assertEqual(self.server.get("/documents/%d/download/xlsx" % notes)[0], 200)

    def test_a_link_planted_at_a_documents_name_is_not_followed(self):
        # The link points at another document of the archive with the same
        # stamp, so only the refusal to follow it tells the two apart.
        path = self.archive.path("notes.sdc")
        other = self.archive.path("invoices.sdc")
        notes = self.document_id("notes.sdc")
        kept = path + ".kept"
        other_stamp = os.stat(other)
        os.rename(path, kept)
        try:
            os.symlink(other, path)
            stamp = os.stat(kept)
            os.utime(other, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
            self.assertEqual(self.server.get("/documents/%d/download/csv" % notes)[0], 410)
        finally:
            os.unlink(path)
            os.rename(kept, path)
            os.utime(other, ns=(other_stamp.st_atime_ns, other_stamp.st_mtime_ns))
        self.assertEqual(self.server.get("/documents/%d/download/csv" % notes)[0], 200)

    def test_the_log_has_a_line_per_request_without_query_values(self):
        self.server.get("/api/search?" + query("secretword", limit=3))
        log = self.server.log_text()
        self.assertRegex(log, r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z GET /api/search\?limit=&q= 200 \d+ [\d.]+ms\n")
        self.assertNotIn("secretword", log)


class TokenTest(unittest.TestCase):
    def setUp(self):
        self.archive = Archive()

    def tearDown(self):
        self.archive.close()

    def test_the_token_guards_every_endpoint(self):
        token_file = os.path.join(self.archive.folder, "token")
        token = "s3cret-token-of-some-length"
        with open(token_file, "w") as out:
            out.write(token + "\n")
        server = Server([self.archive.index, "--bind", "127.0.0.1", "--token", token_file], self.archive.folder)
        try:
            import base64
            basic = "Basic " + base64.b64encode(b"anyone:" + token.encode()).decode()
            for path in ["/", "/api/status", "/style.css", "/documents/1/download/xlsx", "/nothing"]:
                for headers, expect in [({}, 401), ({"Authorization": "Bearer wrong-token-of-some-length"}, 401),
                                        ({"Authorization": "Bearer " + token[:-1]}, 401),
                                        ({"Authorization": "Bearer " + token}, None),
                                        ({"Authorization": basic}, None)]:
                    with self.subTest(path=path, headers=headers):
                        status, answer, _ = server.get(path, headers=headers)
                        if expect is None:
                            self.assertNotEqual(status, 401)
                        else:
                            self.assertEqual(status, 401)
                            self.assertIn("Basic", answer["www-authenticate"])
                            self.assertEqual(answer["content-security-policy"], "default-src 'self'")
            status, _, _ = server.request("PUT", "/tika", body=b"x" * 100)
            self.assertEqual(status, 401)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_refusals_of_the_command_line(self):
        token_file = os.path.join(self.archive.folder, "short")
        with open(token_file, "w") as out:
            out.write("short\n")
        for arguments in [["--bind", "0.0.0.0"], ["--bind", "::"], ["--token", token_file],
                          ["--token", os.path.join(self.archive.folder, "missing")], ["--workers", "0"],
                          ["--port", "70000"], ["--max-upload", "x"], ["--frobnicate", "1"], ["--no-index"]]:
            with self.subTest(arguments=arguments):
                run = subprocess.run([SDCFILTER, "serve", self.archive.index, *arguments, "--port", "0"],
                                     capture_output=True, timeout=30, check=False)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(b"sdcfilter: ", run.stderr)
        run = subprocess.run([SDCFILTER, "serve", os.path.join(self.archive.folder, "none.index"), "--port", "0"],
                             capture_output=True, timeout=30, check=False)
        self.assertNotEqual(run.returncode, 0)

    def test_no_index_serves_without_one(self):
        server = Server(["--no-index"], self.archive.folder)
        try:
            self.assertEqual(json.loads(server.get("/api/status")[2])["index"], None)
            self.assertIn(b"without an index", server.get("/")[2])
            self.assertEqual(server.get("/api/documents/1")[0], 404)
        finally:
            self.assertEqual(server.stop(), 0)


class ParserTest(unittest.TestCase):
    """The parser endpoints through the server, asked as the clients ask."""

    @classmethod
    def setUpClass(cls):
        cls.archive = Archive()
        cls.server = Server(["--no-index", "--max-cells", "1000"], cls.archive.folder)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.archive.close()

    def put(self, name, path, headers):
        with open(self.archive.path(name), "rb") as document:
            return self.server.request("PUT", path, body=document.read(), headers=headers)

    def test_the_clients_requests(self):
        if not has_parser(self.server):
            self.skipTest("this build has no parser endpoints")
        named = {"Content-Disposition": "attachment; filename=invoices.sdc"}
        # (client, path, headers, what the client reads of the answer)
        cases = [
            ("tika-python from_file", "/rmeta/text", {"Accept": "application/json", **named},
             lambda body: (json.loads(body)[0]["X-TIKA:content"].count("Meyer GmbH"),
                           json.loads(body)[0]["resourceName"])),
            ("tika-python service=meta", "/meta", {"Accept": "application/json", **named},
             lambda body: (json.loads(body)["dc:title"], json.loads(body)["dc:creator"])),
            ("tika-python service=text", "/tika", {"Accept": "text/plain"},
             lambda body: "Meyer GmbH" in body.decode()),
            ("tika-python detector", "/detect/stream", {}, lambda body: body.decode().strip()),
            ("Solr's Tika backend", "/rmeta", {"Accept": "application/json", **named},
             lambda body: ("<table" in json.loads(body)[0]["X-TIKA:content"],
                           "Meyer GmbH" in json.loads(body)[0]["X-TIKA:content"])),
        ]
        expected = [(1, "invoices.sdc"), ("Invoices 2003", "Zoe Meyer"), True, "application/vnd.stardivision.calc",
                     (True, True)]
        for (client, path, headers, read), want in zip(cases, expected):
            with self.subTest(client=client):
                status, answer, body = self.put("invoices.sdc", path, headers)
                self.assertEqual(status, 200, body)
                self.assertEqual(answer["x-content-type-options"], "nosniff")
                self.assertEqual(read(body), want)
        status, _, body = self.server.get("/tika")
        self.assertEqual(status, 200)
        self.assertIn(b"Tika", body)

    def test_hostile_and_oversized_documents(self):
        if not has_parser(self.server):
            self.skipTest("this build has no parser endpoints")
        status, answer, body = self.put("hostile.sdc", "/tika", {"Accept": "text/html"})
        self.assertEqual(status, 200)
        self.assertNotRegex(body.decode(), r"<(script|img|b )")
        self.assertEqual(answer["content-security-policy"], "default-src 'self'")
        status, _, _ = self.put("big.sdc", "/tika", {"Accept": "text/plain"})
        self.assertEqual(status, 422)


class IndexUpdateTest(unittest.TestCase):
    def test_an_index_run_beside_the_server_shows_at_once(self):
        archive = Archive()
        server = Server([archive.index], archive.folder)
        try:
            before = json.loads(server.get("/api/status")[2])
            self.assertEqual(json.loads(server.get("/api/search?q=meyer")[2])["total"], 2)
            os.remove(archive.path("invoices.sdc"))
            subprocess.run([SDCFILTER, "index", "-q", archive.index, archive.documents], check=True)
            after = json.loads(server.get("/api/status")[2])
            self.assertEqual((before["documents"], after["documents"]), (5, 4))
            self.assertEqual(json.loads(server.get("/api/search?q=meyer")[2])["total"], 0)
        finally:
            self.assertEqual(server.stop(), 0)
            archive.close()


if __name__ == "__main__":
    unittest.main()
