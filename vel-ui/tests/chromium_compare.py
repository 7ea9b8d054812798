#!/usr/bin/env python3
"""Lays out each page of chromium_pages/ with `velui-probe layout` and with a
headless chromium, and checks that every element with an id gets the same
rectangle within 1 px. Both sides use the built-in font files (chromium
through @font-face from a temporary folder).

Usage: chromium_compare.py PROBE FONT_DIR PAGE.html [PAGE.html...]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

FONTS = """<style>
@font-face{font-family:E;font-weight:400;src:url(NotoSans_400Regular.ttf)}
@font-face{font-family:E;font-weight:700;src:url(NotoSans_700Bold.ttf)}
@font-face{font-family:E;font-weight:400;src:url(NotoSansThai_400Regular.ttf);unicode-range:U+0E00-0E7F}
@font-face{font-family:E;font-weight:700;src:url(NotoSansThai_700Bold.ttf);unicode-range:U+0E00-0E7F}
html{font-family:E;font-size:16px}
</style>"""

# Reports the border-box rectangle of every element with an id into the page
# title, which --dump-dom prints.
SCRIPT = """<script>
document.fonts.ready.then(() => {
  const out = {};
  for (const e of document.querySelectorAll('[id]')) {
    const r = e.getBoundingClientRect();
    out[e.id] = [r.x, r.y, r.width, r.height];
  }
  document.title = 'RECTS' + JSON.stringify(out) + 'END';
});
</script>"""


def chromium_rects(folder, page_name):
    cmd = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
           "--window-size=960,560", "--virtual-time-budget=3000", "--dump-dom",
           "file://" + os.path.join(folder, page_name)]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=120).stdout
    m = re.search(r"RECTS(.*?)END", out, re.S)
    if not m:
        raise RuntimeError("chromium reported no rectangles:\n" + out[-2000:])
    return json.loads(m.group(1).replace("&quot;", '"').replace("&amp;", "&"))


def probe_rects(probe, page_path):
    out = subprocess.run([probe, "layout", page_path], capture_output=True, text=True, check=True).stdout
    rects = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 6:
            continue
        m = re.search(r"#([^.#\s]+)", parts[1])
        if m and parts[1] != "#text":
            rects[m.group(1)] = [float(v) for v in parts[2:6]]
    return rects


def main():
    probe, font_dir, pages = sys.argv[1], sys.argv[2], sys.argv[3:]
    failures = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            html = f.read()
        with tempfile.TemporaryDirectory() as folder:
            for name in os.listdir(font_dir):
                if name.endswith(".ttf"):
                    shutil.copy(os.path.join(font_dir, name), folder)
            ours = os.path.join(folder, "ours.html")
            with open(ours, "w", encoding="utf-8") as f:
                f.write(html)
            with open(os.path.join(folder, "theirs.html"), "w", encoding="utf-8") as f:
                f.write("<!doctype html>" + FONTS + html + SCRIPT)
            expected = chromium_rects(folder, "theirs.html")
            got = probe_rects(probe, ours)
        for key, want in sorted(expected.items()):
            have = got.get(key)
            if have is None:
                print(f"{page}: #{key}: no box (chromium {want})")
                failures += 1
                continue
            if any(abs(a - b) > 1.0 for a, b in zip(have, want)):
                print(f"{page}: #{key}: ours {have} chromium {[round(v, 3) for v in want]}")
                failures += 1
        print(f"{page}: {len(expected)} elements compared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
