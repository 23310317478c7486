#!/usr/bin/env python3
"""Puts the page together as one file: the template with its style, its
script, and the worker's script (the engine that emscripten wrote, the
WebAssembly inlined, followed by worker.js), under a Content-Security-Policy
that allows the page's own two inline blocks by their digests, WebAssembly,
and a worker made from the page's own text, and no connection of any kind.

    make_page.py TEMPLATE STYLE SCRIPT WORKER ENGINE OUTPUT
"""
import base64
import hashlib
import re
import sys


def digest(text):
    raw = hashlib.sha256(text.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(raw).decode("ascii") + "'"


def main(template, style, script, worker, engine, output):
    read = lambda path: open(path, encoding="utf-8").read()
    page = read(template)
    style_text, script_text = read(style), read(script)
    worker_text = read(engine) + "\n" + read(worker)
    # Inside <script> the HTML parser looks only for these; none may occur.
    for name, text in (("style", style_text), ("script", script_text),
                       ("worker", worker_text)):
        for mark in ("</script", "<!--", "</style"):
            if mark in text.lower():
                sys.exit(f"make_page: {name} holds {mark!r}")
    csp = "; ".join([
        "default-src 'none'",
        "connect-src 'none'",
        "script-src " + digest(script_text) + " 'wasm-unsafe-eval'",
        "worker-src blob:",
        "style-src " + digest(style_text),
        "img-src 'none'",
        "form-action 'none'",
        "base-uri 'none'",
    ])
    for key, value in (("@CSP@", csp), ("@STYLE@", style_text),
                       ("@SCRIPT@", script_text), ("@WORKER@", worker_text)):
        if page.count(key) != 1:
            sys.exit(f"make_page: the template must hold {key} once")
        page = page.replace(key, value)
    # Offline by construction: nothing in the file names a place elsewhere.
    found = re.search(r"(?:https?|wss?|ftp)://[^\s\"'`<>)]*", page)
    if found:
        sys.exit(f"make_page: the page names {found.group(0)!r}")
    with open(output, "w", encoding="utf-8") as out:
        out.write(page)


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
