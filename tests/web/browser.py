"""Headless Chromium through Selenium for the page's tests: a fresh
profile each time, no network of its own, downloads into a folder, and the
helpers the tests share (choosing a file, reading the boxes, waiting)."""
import os
import shutil
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def available():
    return os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="z347-chromium-")
        self.downloads = tempfile.mkdtemp(prefix="z347-downloads-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--disable-quic", "--window-size=1024,768",
                     "--user-data-dir=" + self.profile):
            options.add_argument(flag)
        options.add_experimental_option("prefs", {
            "download.default_directory": self.downloads,
            "download.prompt_for_download": False,
        })
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER),
                                       options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": self.downloads})

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)

    def open(self, page):
        self.driver.get("file://" + os.path.abspath(page))
        self.wait_for(lambda: self.script(
            "return document.readyState === 'complete'"))

    def script(self, code, *args):
        return self.driver.execute_script(code, *args)

    def find(self, css):
        return self.driver.find_element(By.CSS_SELECTOR, css)

    def wait_for(self, condition, seconds=60, what="the page"):
        end = time.monotonic() + seconds
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError(f"waited {seconds} s for {what}")
            time.sleep(0.05)

    def choose(self, input_id, path):
        """Chooses `path` in the file dialog of input#input_id."""
        self.find("input#" + input_id).send_keys(os.path.abspath(path))

    def idle(self):
        return not self.script("return document.body.classList.contains('busy')")

    def open_box(self):
        """The box on screen: (kind, caption, first text, details), or None."""
        return self.script("""
            const d = document.getElementById('box');
            if (!d.open) return null;
            const details = d.querySelector('.details');
            return [d.className, d.querySelector('.caption').textContent,
                    d.querySelector('.text').textContent,
                    details.hidden ? '' : details.textContent];""")

    def boxes(self, seconds=300):
        """Every box of the conversion under way, each closed with OK in
        turn, until the page is idle again: a list of (kind, caption,
        text) with the text whole, as the engine gave it."""
        seen = []
        end = time.monotonic() + seconds
        while True:
            box = self.open_box()
            if box is not None:
                kind, caption, first, details = box
                seen.append((kind, caption,
                             first + ("\n" + details if details else "")))
                self.find("#box button").click()
                self.wait_for(lambda: self.open_box() != box or
                              self.open_box() is None, 10, "the box to close")
                continue
            if self.idle():
                return seen
            if time.monotonic() > end:
                raise AssertionError("the conversion did not end")
            time.sleep(0.05)

    def downloaded(self, name, seconds=60):
        """The bytes of the download `name`, once it is complete."""
        path = os.path.join(self.downloads, name)
        self.wait_for(lambda: os.path.exists(path) and not os.path.exists(
            path + ".crdownload"), seconds, "the download of " + name)
        with open(path, "rb") as f:
            return f.read()

    def download_names(self):
        return sorted(os.listdir(self.downloads))

    def clear_downloads(self):
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
