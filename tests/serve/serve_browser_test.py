"""The search page in real Chromium (headless, driven by Selenium): a word
query and a value: query typed into the page, a hit followed to its sheet
view with the cell marked, the XLSX downloaded from the document page and
opened with openpyxl, and the document with planted scripts shown as text
with no script run, no dialog and no error in the browser's log.

With SDC_SERVE_SCREENSHOTS=DIR the search page and the sheet view are saved
there (docs/ holds them for the README)."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from serve_support import Archive, Server  # noqa: E402

import openpyxl  # noqa: E402
from selenium import webdriver  # noqa: E402
from selenium.common.exceptions import NoAlertPresentException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

WAIT_SECONDS = 30


def browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1200,800", "--no-first-run", "--disable-extensions",
                     "--disable-background-networking", "--disable-sync", "--disable-component-update"]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(WAIT_SECONDS)
    return driver


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = Archive()
        cls.server = Server([cls.archive.index], cls.archive.folder)
        cls.base = "http://127.0.0.1:%d" % cls.server.port
        cls.downloads = tempfile.mkdtemp(dir=cls.archive.folder)
        cls.driver = browser(cls.downloads)
        cls.shots = os.environ.get("SDC_SERVE_SCREENSHOTS")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        cls.archive.close()

    def wait(self):
        return WebDriverWait(self.driver, WAIT_SECONDS)

    def setUp(self):
        self.driver.get_log("browser")  # what an earlier test left

    def search(self, text):
        self.driver.get(self.base + "/")
        box = self.driver.find_element(By.ID, "q")
        box.clear()
        box.send_keys(text, Keys.ENTER)
        self.wait().until(expected_conditions.presence_of_element_located((By.ID, "count")))

    def hit_rows(self):
        return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
                for row in self.driver.find_elements(By.CSS_SELECTOR, "#hits tbody tr")]

    def assertNothingRan(self):
        with self.assertRaises(NoAlertPresentException):
            self.driver.switch_to.alert.text
        errors = [entry for entry in self.driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])

    def test_a_word_query_leads_to_the_cell(self):
        self.search("invoice")
        rows = self.hit_rows()
        self.assertIn("Invoices!A1", [row[1] for row in rows])
        self.assertIn("invoice 4711 paid", [row[2] for row in rows])
        marks = [mark.text for mark in self.driver.find_elements(By.TAG_NAME, "mark")]
        self.assertTrue(marks and all(mark.lower() == "invoice" for mark in marks), marks)
        if self.shots:
            self.driver.find_element(By.CSS_SELECTOR, "details.documents summary").click()
            self.driver.save_screenshot(os.path.join(self.shots, "serve-search.png"))
        self.search("meyer")
        link = self.driver.find_element(By.LINK_TEXT, "Invoices!A2")
        link.click()
        hit = self.wait().until(expected_conditions.presence_of_element_located((By.ID, "hit")))
        self.assertEqual(hit.text, "Meyer GmbH")
        self.assertIn("hit", hit.get_attribute("class"))
        # The style sheet (our own, from this server) reached the page: the hit is outlined.
        self.assertNotEqual(hit.value_of_css_property("outline-style"), "none")
        self.assertNothingRan()

    def test_a_value_query_and_the_sheet_around_it(self):
        self.search("value:1000..2000 sheet:Invoices")
        rows = self.hit_rows()
        self.assertEqual([[r[0].rsplit("/", 1)[1], r[1], r[2], r[3], r[4]] for r in rows],
                         [["invoices.sdc", "Invoices!B3", "1043.5", "Amount", "M\u00fcller"],
                          ["invoices.sdc", "Invoices!B4", "2000", "Amount", "Ma\u00df"]])
        self.search("value:4711")
        addresses = [row[1] for row in self.hit_rows()]
        self.assertEqual(addresses, ["Ledger!A4712", "Ledger!C9423", "Invoices!B2"])
        self.driver.find_element(By.LINK_TEXT, "Invoices!B2").click()
        hit = self.wait().until(expected_conditions.presence_of_element_located((By.ID, "hit")))
        self.assertEqual(hit.text, "4711")
        # The sheet view of the big ledger, down from its top.
        self.search("path:*/big.sdc value:2999")
        self.driver.find_element(By.LINK_TEXT, "Ledger!A3000").click()
        hit = self.wait().until(expected_conditions.presence_of_element_located((By.ID, "hit")))
        self.assertEqual(hit.text, "2999")
        headers = [th.text for th in self.driver.find_elements(By.CSS_SELECTOR, "#sheet thead th")]
        self.assertEqual(headers[:5], ["", "A", "B", "C", "D"])
        if self.shots:
            self.driver.save_screenshot(os.path.join(self.shots, "serve-sheet.png"))
        self.assertNothingRan()

    def test_the_document_page_downloads_the_workbook(self):
        self.search("meyer")
        self.driver.find_element(By.PARTIAL_LINK_TEXT, "invoices.sdc").click()
        link = self.wait().until(expected_conditions.presence_of_element_located((By.ID, "download-xlsx")))
        self.assertIn("Invoices 2003", self.driver.page_source)
        link.click()
        target = os.path.join(self.downloads, "invoices.xlsx")
        deadline = time.monotonic() + WAIT_SECONDS
        while not os.path.exists(target) and time.monotonic() < deadline:
            time.sleep(0.1)
        book = openpyxl.load_workbook(target)
        self.assertEqual(book["Invoices"]["A2"].value, "Meyer GmbH")
        self.assertEqual(book["Invoices"]["B2"].value, 4711)
        self.assertNothingRan()

    def test_planted_scripts_stay_text(self):
        self.search("planted")
        rows = self.hit_rows()
        values = sorted(row[2] for row in rows)
        self.assertIn("<script>alert('cell')</script> planted", values)
        self.assertIn("\"><img src=x onerror=alert('img')> planted", values)
        self.assertIn("javascript:alert('url') planted", values)
        pages = [self.driver.current_url]
        self.driver.find_element(By.PARTIAL_LINK_TEXT, "hostile.sdc").click()
        self.wait().until(expected_conditions.presence_of_element_located((By.ID, "download-xlsx")))
        body = self.driver.find_element(By.TAG_NAME, "body").text
        self.assertIn("<script>alert('sheet')</script>", body)
        self.assertIn("\"><img src=x onerror=alert('title')>", body)
        self.assertIn("<b onmouseover=alert(1)>", body)
        pages.append(self.driver.current_url)
        self.driver.find_element(By.LINK_TEXT, "<script>alert('sheet')</script>").click()
        self.wait().until(expected_conditions.presence_of_element_located((By.ID, "sheet")))
        self.assertIn("bell\\x07 escape\\x1B[31m planted", self.driver.find_element(By.ID, "sheet").text)
        pages.append(self.driver.current_url)
        for page in pages:
            with self.subTest(page=page):
                self.driver.get(page)
                self.assertEqual(self.driver.execute_script("return document.scripts.length"), 0)
                self.assertEqual(self.driver.execute_script("return document.images.length"), 0)
                self.assertEqual(self.driver.execute_script(
                    "return document.querySelectorAll('[onerror],[onmouseover],a[href^=javascript]').length"), 0)
                self.assertNothingRan()


if __name__ == "__main__":
    unittest.main()
