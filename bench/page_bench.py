#!/usr/bin/python3
"""The offline page against the native converter, in the same run: a
database of GOODS goods (100,000 unless given) converted each way, in the
page under headless Chromium (from choosing the file to the download
complete) and by the native command line, each RUNS times (best kept),
and the page's size.

    bench/page_bench.py PAGE NATIVE_Z347CONV [GOODS] [RUNS]

Build both for speed: `bash scripts/setup.sh web` for the page, a Release
build (-DZ347_BUILD_TESTS=OFF) for z347conv.
"""
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

import browser  # noqa: E402
from page_engine_test import random_database  # noqa: E402


def native_seconds(cli, folder, *args):
    start = time.perf_counter()
    subprocess.run([cli, *args], cwd=folder, check=True, capture_output=True)
    return time.perf_counter() - start


def page_seconds(b, input_id, path, target):
    b.clear_downloads()
    start = time.perf_counter()
    b.choose(input_id, path)
    b.downloaded(target, seconds=1800)
    seconds = time.perf_counter() - start
    b.boxes()
    return seconds


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    page, cli = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    goods = int(sys.argv[3]) if len(sys.argv) > 3 else 100_000
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    folder = tempfile.mkdtemp(prefix="z347-page-bench-")
    with open(os.path.join(folder, "goods.bin"), "wb") as f:
        f.write(random_database(1, goods))
    b = browser.Browser()
    try:
        b.open(page)
        b.wait_for(lambda: b.script(
            "return document.readyState === 'complete'"))
        print(f"page {os.path.getsize(page):,} bytes; {goods:,} goods, best of {runs}")
        for kind in (".xlsx", ".xls", ".ods"):
            if kind == ".xls" and goods > 65535:
                continue  # more rows than the format holds
            b.script("document.getElementById('workbook-kind').value = arguments[0]",
                     kind)
            there = [page_seconds(b, "bin2xls", os.path.join(folder, "goods.bin"),
                                  "goods" + kind) for _ in range(runs)]
            with open(os.path.join(folder, "page" + kind), "wb") as f:
                f.write(b.downloaded("goods" + kind))
            back = [page_seconds(b, "xls2bin", os.path.join(folder, "page" + kind),
                                 "page.bin") for _ in range(runs)]
            native_there = [native_seconds(cli, folder, "bin2xls", "goods.bin",
                                           "native" + kind) for _ in range(runs)]
            native_back = [native_seconds(cli, folder, "xls2bin", "native" + kind,
                                          "native.bin") for _ in range(runs)]
            for way, p, n in (("bin2xls", there, native_there),
                              ("xls2bin", back, native_back)):
                print(f"{way} {kind:5}  page {min(p):7.2f} s  native {min(n):7.2f} s"
                      f"  page/native {min(p) / min(n):5.2f}")
    finally:
        b.close()


if __name__ == "__main__":
    main()
