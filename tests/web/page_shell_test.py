#!/usr/bin/python3
"""The page around the engine, in headless Chromium: the window's title,
buttons and file filters, the proposed names, the boxes, the download, the
progress dialog and cancel. The page is put together here, by the same
make_page.py as the real one, with a scripted stand-in for the engine
(scripted_engine.js), so each outcome can be played exactly.

    page_shell_test.py    (Debian's chromium and chromium-driver needed)
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WEB = os.path.join(ROOT, "web")
sys.path.insert(0, HERE)

import browser  # noqa: E402

TITLE = "Z347 DB Converter v.1.0.0.1"


def make_page(folder):
    page = os.path.join(folder, "z347conv.html")
    subprocess.run([sys.executable, os.path.join(WEB, "make_page.py"),
                    "page.html", "page.css", "page.js", "worker.js",
                    os.path.join(HERE, "scripted_engine.js"), page],
                   cwd=WEB, check=True)
    return page


@unittest.skipUnless(browser.available(), "chromium and chromedriver needed")
class PageShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="z347-page-")
        cls.page = make_page(cls.folder)
        cls.browser = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.browser.clear_downloads()
        self.browser.open(self.page)

    def script_file(self, name, boxes, output=None, ms=0, progress=()):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"boxes": boxes, "output": output, "ms": ms,
                       "progress": list(progress)}, f)
        return path

    def run_script(self, input_id, name, boxes, output=None, ms=0,
                   progress=()):
        self.browser.choose(input_id,
                            self.script_file(name, boxes, output, ms, progress))
        return self.browser.boxes()

    def test_the_page_is_the_window(self):
        b = self.browser
        self.assertEqual(b.driver.title, TITLE)
        self.assertEqual(b.find(".titlebar").text, TITLE)
        upper, lower = b.find("#btn-xls2bin"), b.find("#btn-bin2xls")
        self.assertEqual(upper.text, "Xls --> Bin")
        self.assertEqual(lower.text, "Bin --> Xls")
        self.assertLess(upper.location["y"], lower.location["y"])
        self.assertEqual(b.script("return document.activeElement.id"),
                         "btn-xls2bin")
        self.assertEqual(b.find("input#xls2bin").get_attribute("accept"),
                         ".xls,.xlsx,.ods")
        self.assertEqual(b.find("input#bin2xls").get_attribute("accept"), ".bin")
        self.assertEqual(
            b.script("return [...document.querySelectorAll('#workbook-kind option')]"
                     ".map(o => o.value)"), [".xlsx", ".xls", ".ods"])
        self.assertEqual(b.find("#workbook-kind").get_attribute("value"), ".xlsx")
        self.assertIn("не покидают этот компьютер", b.find(".offline").text)

    def test_the_page_cannot_connect_anywhere(self):
        with open(self.page, encoding="utf-8") as f:
            text = f.read()
        policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"',
                           text).group(1)
        self.assertIn("connect-src 'none'", policy)
        self.assertIn("default-src 'none'", policy)
        self.assertNotRegex(text, r"(?i)(https?|wss?|ftp)://")
        # The policy holds in the worker too: a fetch there is refused.
        b = self.browser
        b.script("""
            window.fetchResult = null;
            const w = new Worker(URL.createObjectURL(new Blob([
              "fetch('data:text/plain,x').then(() => postMessage('fetched'),"
              + " () => postMessage('refused'));"])));
            w.onmessage = (e) => { window.fetchResult = e.data; };""")
        self.assertEqual(b.wait_for(lambda: b.script("return window.fetchResult")),
                         "refused")

    def test_success_downloads_under_the_proposed_name(self):
        cases = [
            ("xls2bin", "shop.xlsx", None, "shop.bin", 0),
            ("xls2bin", "shop.ods", None, "shop.bin", 0),
            ("xls2bin", "shop", None, "shop.bin", 0),
            ("xls2bin", "my.data.xls", None, "my.data.bin", 0),
            ("bin2xls", "shop.bin", ".xlsx", "shop.xlsx", 1),
            ("bin2xls", "shop.bin", ".xls", "shop.xls", 1),
            ("bin2xls", "shop.bin", ".ods", "shop.ods", 1),
            ("bin2xls", "Магазин 2.bin", ".xlsx", "Магазин 2.xlsx", 1),
        ]
        b = self.browser
        for input_id, source, kind, target, to_workbook in cases:
            with self.subTest(source=source, kind=kind):
                b.clear_downloads()
                if kind:
                    b.script("document.getElementById('workbook-kind').value = "
                             "arguments[0]", kind)
                boxes = self.run_script(
                    input_id, source,
                    [["information", "Information", "Конвертация прошла успешно"]],
                    output="converted")
                self.assertEqual(boxes, [("information", "Information",
                                          "Конвертация прошла успешно")])
                content = b.downloaded(target).decode("utf-8")
                output, calls = content.split("\n", 1)
                self.assertEqual(output, "converted")
                self.assertEqual(json.loads(calls)[-1],
                                 {"name": "z347_convert", "toWorkbook": to_workbook,
                                  "source": source, "target": target})
                self.assertEqual(b.download_names(), [target])

    def test_boxes_come_in_order_and_a_failure_downloads_nothing(self):
        cells = "\n".join(f"Товари, H{row}: «Ціна»: «abc», ожидается число"
                          for row in range(2, 400))
        boxes = [
            ["error", "Error", "Ошибка чтения данных товаров, строка 5: нет"],
            ["error", "Error", "Ошибка преобразования данных\n" + cells],
            ["error", "Z347 DB Converter", "Не удалось запустить."],
        ]
        shown = []
        b = self.browser
        b.choose("xls2bin", self.script_file("bad.xlsx", boxes))
        # The long list scrolls inside the box, which stays on the screen.
        box = b.wait_for(b.open_box, what="the first box")
        while box is not None:
            geometry = b.script("""
                const d = document.getElementById('box');
                const r = d.getBoundingClientRect();
                const list = d.querySelector('.details');
                return [r.top, r.bottom, window.innerHeight,
                        list.scrollHeight > list.clientHeight,
                        getComputedStyle(list).overflowY];""")
            top, bottom, height, list_scrolls, overflow = geometry
            self.assertGreaterEqual(top, 0)
            self.assertLessEqual(bottom, height)
            if box[3].count("\n") > 50:
                self.assertTrue(list_scrolls)
                self.assertEqual(overflow, "auto")
            shown.append((box[0], box[1], box[2] + ("\n" + box[3] if box[3] else "")))
            b.find("#box button").click()
            b.wait_for(lambda: b.open_box() != box, 10, "the next box")
            box = b.open_box()
        self.assertEqual(shown, [tuple(x) for x in boxes])
        self.assertEqual(b.download_names(), [])
        # The box's first line is the outcome, the rest its details.
        b.choose("xls2bin", self.script_file("bad.xlsx", boxes[1:2]))
        kind, caption, first, details = b.wait_for(b.open_box)
        self.assertEqual((kind, caption, first), ("error", "Error",
                                                  "Ошибка преобразования данных"))
        self.assertEqual(details, cells)
        b.boxes()

    def test_a_long_conversion_shows_progress_and_cancel_leaves_no_download(self):
        b = self.browser
        for how in ("button", "escape"):
            with self.subTest(how=how):
                b.choose("bin2xls", self.script_file(
                    "big.bin", [["information", "Information",
                                 "Конвертация прошла успешно"]],
                    output="converted", ms=6000,
                    progress=[["Товари", 1200, 100000, 0.012]]))
                b.wait_for(lambda: b.script(
                    "return document.getElementById('progress').open"), 10,
                    "the progress dialog")
                b.wait_for(lambda: "1 200" in b.find("#progress .label").text, 10,
                           "the progress")
                self.assertIn("100 000", b.find("#progress .label").text)
                if how == "button":
                    b.find("#progress button").click()
                else:
                    b.script("document.getElementById('progress').dispatchEvent("
                             "new Event('cancel', {cancelable: true}))")
                self.assertEqual(b.boxes(), [(
                    "information", "Information",
                    "Конвертация отменена\nФайл «big.xlsx»: ничего не записано")])
                time.sleep(6.5)  # past the end the cancelled run would have had
                self.assertEqual(b.download_names(), [])
        # The page converts again afterwards, with a new engine.
        self.assertEqual(self.run_script(
            "xls2bin", "shop.xlsx",
            [["information", "Information", "Конвертация прошла успешно"]],
            output="converted"), [("information", "Information",
                                   "Конвертация прошла успешно")])
        self.assertEqual(b.download_names(), ["shop.bin"])

    def test_a_short_conversion_shows_no_progress(self):
        b = self.browser
        b.script("""
            window.progressShown = false;
            new MutationObserver(() => {
              if (document.getElementById('progress').open) window.progressShown = true;
            }).observe(document.getElementById('progress'), {attributes: true});""")
        self.run_script("xls2bin", "small.xlsx",
                        [["information", "Information", "Конвертация прошла успешно"]],
                        output="converted", ms=100)
        self.assertFalse(b.script("return window.progressShown"))
        self.run_script("xls2bin", "large.xlsx",
                        [["information", "Information", "Конвертация прошла успешно"]],
                        output="converted", ms=1500)
        self.assertTrue(b.script("return window.progressShown"))


if __name__ == "__main__":
    unittest.main()
