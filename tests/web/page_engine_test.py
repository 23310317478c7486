#!/usr/bin/python3
"""The offline page with its real engine (WebAssembly) in headless
Chromium, against the native converter: the sample and a random database
through all three workbook formats give the same workbook values and the
same database bytes; a refused or damaged workbook gives the same boxes;
cancel leaves no download.

    page_engine_test.py PAGE NATIVE_Z347CONV
"""
import os
import random
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "examples"))

import browser  # noqa: E402
import make_sample  # noqa: E402

PAGE = CLI = None
SUCCESS = [("information", "Information", "Конвертация прошла успешно")]


def random_database(seed, goods):
    """Goods, groups and discounts with random values in their ranges."""
    rng = random.Random(seed)
    letters = "АБВГДЕЄЖЗИІЇЙКЛМНОПРСТУФХЦЧШЩЬЮЯабвгдеєжзиіїйклмнопрстуфхцчшщьюя 0123456789%,.-"
    out = bytearray(make_sample.HEADER)
    for n in range(goods):
        name = "".join(rng.choice(letters) for _ in range(rng.randint(1, 31))).strip() or "Х"
        out += make_sample.good(
            rng.randint(1, 100), rng.randint(1, 999999), rng.randint(0, 999),
            rng.randint(0, 999999999999), rng.randint(0, 4), rng.randint(0, 1),
            rng.randint(0, 1), rng.randint(0, 1), rng.randint(0, 2),
            rng.randint(0, 99999999), rng.randint(0, 99999999),
            rng.randint(0, 20), name)
    for number in rng.sample(range(1, 101), 30):
        out += make_sample.group(number, "Група %d" % number)
    for number in rng.sample(range(1, 21), 8):
        start = rng.randint(0, 9000) * 86400
        out += make_sample.discount(
            number, rng.randint(0, 10000), rng.randint(0, 5000),
            rng.randint(5000, 9999999), rng.randint(0, 1), rng.randint(0, 1),
            rng.randint(0, 1), start, start + rng.randint(0, 300) * 86400,
            rng.randint(0, 720), rng.randint(720, 1439),
            tuple(rng.randint(0, 1) for _ in range(7)))
    return bytes(out)


def xlsx_values(path):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    return {ws.title: [list(r) for r in ws.iter_rows(values_only=True)]
            for ws in book.worksheets}


def xls_values(path):
    import xlrd
    book = xlrd.open_workbook(path)
    return {s.name: [[(c.ctype, c.value) for c in s.row(r)] for r in range(s.nrows)]
            for s in book.sheets()}


def ods_values(path):
    """Each cell's type and value as content.xml holds them."""
    ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
          "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
          "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}
    office = "{%s}" % ns["office"]
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    sheets = {}
    for table in root.iter("{%s}table" % ns["table"]):
        rows = []
        for row in table.iter("{%s}table-row" % ns["table"]):
            cells = []
            for cell in row.iter("{%s}table-cell" % ns["table"]):
                kind = cell.get(office + "value-type")
                value = (cell.get(office + "value") or cell.get(office + "date-value")
                         or cell.get(office + "time-value")
                         or "".join(cell.itertext()))
                cells.append((kind, value, cell.get("{%s}number-columns-repeated"
                                                    % ns["table"])))
            rows.append((cells, row.get("{%s}number-rows-repeated" % ns["table"])))
        sheets[table.get("{%s}name" % ns["table"])] = rows
    return sheets


VALUES = {".xlsx": xlsx_values, ".xls": xls_values, ".ods": ods_values}


def cli_lines(boxes):
    """The boxes as the command line prints them: an error box that the
    next box says again is left out, as the command line does."""
    lines = []
    for i, (kind, _caption, text) in enumerate(boxes):
        if kind == "error" and i + 1 < len(boxes):
            following = boxes[i + 1]
            head, _, rest = following[2].partition("\n")
            if (following[0] == "error" and rest and text.startswith(head + ": ")
                    and text[len(head) + 2:] in rest):
                continue
        lines.extend(text.split("\n"))
    return lines


@unittest.skipUnless(browser.available(), "chromium and chromedriver needed")
class PageEngineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="z347-engine-")
        cls.browser = browser.Browser()
        cls.browser.open(PAGE)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.browser.clear_downloads()

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def cli(self, *args):
        """The native converter on names in the scratch folder, as the page
        names them: its output lines without the program's prefix."""
        done = subprocess.run([CLI, *args], cwd=self.folder, capture_output=True,
                              text=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        lines = (done.stderr + done.stdout).splitlines()
        return done.returncode, [line.removeprefix("z347conv: ") for line in lines]

    def page_convert(self, input_id, path, kind=None):
        b = self.browser
        if kind:
            b.script("document.getElementById('workbook-kind').value = arguments[0]",
                     kind)
        b.choose(input_id, path)
        return b.boxes()

    def test_databases_give_the_natives_workbooks_and_come_back_byte_for_byte(self):
        with open(os.path.join(ROOT, "examples", "sample.bin"), "rb") as f:
            databases = {"sample": f.read(), "random": random_database(31, 700)}
        b = self.browser
        for stem, data in databases.items():
            source = self.write(stem + ".bin", data)
            for kind in (".xlsx", ".xls", ".ods"):
                with self.subTest(database=stem, kind=kind):
                    b.clear_downloads()
                    self.assertEqual(self.page_convert("bin2xls", source, kind), SUCCESS)
                    book = self.write(stem + "-page" + kind, b.downloaded(stem + kind))
                    status, _ = self.cli("bin2xls", stem + ".bin", stem + "-native" + kind)
                    self.assertEqual(status, 0)
                    native = os.path.join(self.folder, stem + "-native" + kind)
                    self.assertEqual(VALUES[kind](book), VALUES[kind](native))
                    # The way back, in the page and natively, from the page's book.
                    b.clear_downloads()
                    self.assertEqual(self.page_convert("xls2bin", book), SUCCESS)
                    self.assertEqual(b.downloaded(stem + "-page.bin"), data)
                    status, _ = self.cli("xls2bin", stem + "-page" + kind,
                                         stem + "-native.bin")
                    self.assertEqual(status, 0)
                    with open(os.path.join(self.folder, stem + "-native.bin"), "rb") as f:
                        self.assertEqual(f.read(), data)

    def test_refused_and_damaged_workbooks_show_the_natives_boxes(self):
        import openpyxl
        status, _ = self.cli("bin2xls", os.path.join(ROOT, "examples", "sample.bin"),
                             "good.xlsx")
        self.assertEqual(status, 0)
        book = openpyxl.load_workbook(os.path.join(self.folder, "good.xlsx"))
        goods = book.worksheets[0]
        goods["J3"] = "abc"
        goods["A5"] = 2.5
        book.worksheets[1]["A2"] = "x"
        book.save(os.path.join(self.folder, "refused.xlsx"))
        with open(os.path.join(self.folder, "good.xlsx"), "rb") as f:
            whole = f.read()
        self.write("cut.xlsx", whole[:len(whole) // 2])   # a zip cut short
        self.write("notes.xlsx", b"not a workbook at all\n" * 10)
        self.write("cut.bin", b"Z347DATA\x30\x00\x05")    # a record cut short
        for input_id, name in (("xls2bin", "refused.xlsx"), ("xls2bin", "cut.xlsx"),
                               ("xls2bin", "notes.xlsx"), ("bin2xls", "cut.bin")):
            with self.subTest(name=name):
                self.browser.clear_downloads()
                boxes = self.page_convert(input_id, os.path.join(self.folder, name),
                                          ".xlsx")
                self.assertTrue(boxes)
                self.assertTrue(all(kind == "error" and caption == "Error"
                                    for kind, caption, _ in boxes), boxes)
                target = os.path.splitext(name)[0] + (".bin" if input_id == "xls2bin"
                                                      else ".xlsx")
                status, lines = self.cli(input_id, name, target)
                self.assertEqual(status, 1)
                self.assertEqual(cli_lines(boxes), lines)
                time.sleep(0.5)
                self.assertEqual(self.browser.download_names(), [])

    def test_cancel_leaves_no_download(self):
        source = self.write("large.bin", random_database(7, 60000))
        b = self.browser
        b.script("document.getElementById('workbook-kind').value = '.xlsx'")
        b.choose("bin2xls", source)
        b.wait_for(lambda: b.script("return document.getElementById('progress').open"),
                   60, "the progress dialog")
        b.find("#progress button").click()
        self.assertEqual(b.boxes(), [(
            "information", "Information",
            "Конвертация отменена\nФайл «large.xlsx»: ничего не записано")])
        time.sleep(3)
        self.assertEqual(b.download_names(), [])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PAGE, CLI = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
