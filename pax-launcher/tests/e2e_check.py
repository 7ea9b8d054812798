#!/usr/bin/env python3
"""End-to-end runs of the launcher's headless check against the loopback patch server.

Every run gets a launcher folder of its own holding a copy of the binary and a
launcher.cfg that points at the loopback server (the built-in base is public).
"""
import gzip
import hashlib
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

TESTCA = os.environ["PAX_TESTCA"]
PRODUCT = os.environ["PAX_PRODUCT"]
TLS = os.environ["PAX_TEST_TLS_DIR"]
SERVER = os.environ["PAX_PATCH_SERVER"]
# Sanitizer builds reserve address space and hold freed memory: no limits, no figures.
SANITIZED = os.environ.get("PAX_SANITIZED") == "1"
MiB = 1 << 20

UNREACHABLE = "ติดต่อเซิร์ฟเวอร์อัปเดตไม่ได้ — เช็กอินเทอร์เน็ตแล้วกดลองใหม่"
OK_LINE = re.compile(r"RESULT ok version=(\S*) server=(\S*) files=(\d+) downloaded_bytes=(\d+) ms=(\d+)\n\Z")


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Env:
    """A server folder, a running loopback server and a launcher folder."""

    def __init__(self, cert="good", lifetime=240):
        self.tmp = tempfile.mkdtemp(prefix="pax-e2e-")
        self.root = os.path.join(self.tmp, "srv")
        self.app = os.path.join(self.tmp, "app")
        self.game = os.path.join(self.app, "game")
        os.makedirs(os.path.join(self.root, "patch", "test", "files"))
        os.makedirs(self.app)
        self.rules_path = os.path.join(self.tmp, "rules.json")
        self.log_path = os.path.join(self.tmp, "requests.log")
        self.set_rules({})
        port_file = os.path.join(self.tmp, "port")
        self.proc = subprocess.Popen(
            [sys.executable, SERVER, "--root", self.root, "--cert", os.path.join(TLS, cert + ".pem"),
             "--key", os.path.join(TLS, cert + ".key"), "--port-file", port_file, "--log", self.log_path,
             "--rules", self.rules_path, "--lifetime", str(lifetime)])
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("patch server did not start")
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())
        self.base = "https://127.0.0.1:%d/patch" % self.port
        self.write_cfg("base %s\nchannel test\n" % self.base)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write_cfg(self, text):
        with open(os.path.join(self.app, "launcher.cfg"), "w", encoding="utf-8") as f:
            f.write(text)

    def set_rules(self, rules):
        with open(self.rules_path, "w", encoding="utf-8") as f:
            json.dump(rules, f)

    def publish(self, files, version="1.2.3", server="game.example:7000", manifest=None):
        """files: list of (path, bytes); the manifest lists them in that order."""
        for p, data in files:
            local = os.path.join(self.root, "patch", "test", "files", p)
            os.makedirs(os.path.dirname(local), exist_ok=True)
            with open(local, "wb") as f:
                f.write(data)
        if manifest is None:
            manifest = json.dumps({"version": version, "server": server,
                                   "files": [{"p": p, "s": len(d), "h": sha(d)} for p, d in files]})
        with open(os.path.join(self.root, "patch", "test", "manifest.json"), "w", encoding="utf-8") as f:
            f.write(manifest)

    def requests(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [line.split(" ", 1)[1].rstrip("\n") for line in f]

    def file_requests(self):
        return [r for r in self.requests() if "/files/" in r]

    def run(self, binary=TESTCA, args=("--check", "out.txt"), env=None, cwd=None, timeout=150, limit_as=None):
        """Runs the launcher; its peak resident size is left in self.peak_rss (bytes).
        limit_as: an address-space limit (bytes) for the launcher process."""
        exe = os.path.join(self.app, os.path.basename(binary))
        if not os.path.exists(exe):
            shutil.copy2(binary, exe)

        def limit():
            if limit_as is not None:
                resource.setrlimit(resource.RLIMIT_AS, (limit_as, limit_as))

        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.Popen([exe, *args], cwd=cwd or self.app, env=env, stdout=out, stderr=err,
                                    preexec_fn=limit)
            killer = threading.Timer(timeout, proc.kill)
            killer.start()
            try:
                _, status, usage = os.wait4(proc.pid, 0)
            finally:
                killer.cancel()
            proc.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            proc.stdout, proc.stderr = out.read(), err.read()
        self.peak_rss = usage.ru_maxrss * 1024
        self.last = proc
        out = os.path.join(cwd or self.app, "out.txt")
        if args == ("--check", "out.txt") and os.path.exists(out):
            with open(out, encoding="utf-8") as f:
                text = f.read()
            os.remove(out)
            return text
        return None

    def start(self, binary=TESTCA):
        """Starts a headless check without waiting for it."""
        exe = os.path.join(self.app, os.path.basename(binary))
        if not os.path.exists(exe):
            shutil.copy2(binary, exe)
        return subprocess.Popen([exe, "--check", "out.txt"], cwd=self.app,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def game_files(self):
        found = []
        for dirpath, _, names in os.walk(self.game):
            for n in names:
                found.append(os.path.relpath(os.path.join(dirpath, n), self.game))
        return sorted(found)

    def cache(self):
        with open(os.path.join(self.game, ".state.json"), encoding="utf-8") as f:
            return json.load(f)

    def read(self, p):
        with open(os.path.join(self.game, p), "rb") as f:
            return f.read()


class EnvCase(unittest.TestCase):
    cert = "good"

    def setUp(self):
        self.env = Env(self.cert)
        self.addCleanup(self.env.close)

    def assert_ok(self, line, files, downloaded):
        m = OK_LINE.match(line or "")
        self.assertIsNotNone(m, line)
        self.assertEqual((m.group(1), m.group(2)), ("1.2.3", "game.example:7000"))
        self.assertEqual(int(m.group(3)), files)
        self.assertEqual(int(m.group(4)), downloaded)
        self.assertEqual(self.env.last.returncode, 0)


NESTED = [
    ("readme.txt", b"hello\n"),
    ("data/maps/level1.pak", bytes(range(256)) * 1500),
    ("ข้อมูล/ชื่อ ไฟล์.dat", "ไทย".encode() * 100),
    ("empty.bin", b""),
]


class CheckRun(EnvCase):
    def test_fresh_install_into_nested_folders_then_a_run_from_the_cache(self):
        e = self.env
        e.publish(NESTED)
        self.assert_ok(e.run(), 4, sum(len(d) for _, d in NESTED))
        for p, d in NESTED:
            self.assertEqual(e.read(p), d, p)
        self.assertEqual(e.game_files(), sorted([p for p, _ in NESTED] + [".state.json"]))
        cache = e.cache()
        self.assertEqual(set(cache), {p for p, _ in NESTED})
        for p, d in NESTED:
            self.assertEqual(cache[p][0], len(d))
            self.assertEqual(cache[p][1], int(os.stat(os.path.join(e.game, p)).st_mtime))
            self.assertEqual(cache[p][2], sha(d))
        self.assertIn("/patch/test/files/%E0%B8%82%E0%B9%89%E0%B8%AD%E0%B8%A1%E0%B8%B9%E0%B8%A5/"
                      "%E0%B8%8A%E0%B8%B7%E0%B9%88%E0%B8%AD%20%E0%B9%84%E0%B8%9F%E0%B8%A5%E0%B9%8C.dat",
                      e.requests())

        # Second run: everything current, nothing fetched.
        before = len(e.requests())
        self.assert_ok(e.run(), 4, 0)
        self.assertEqual(e.requests()[before:], ["/patch/test/manifest.json"])

    def test_a_file_changed_in_place_with_same_size_and_second_counts_as_current(self):
        e = self.env
        e.publish(NESTED[:2])
        self.assert_ok(e.run(), 2, sum(len(d) for _, d in NESTED[:2]))
        target = os.path.join(e.game, "readme.txt")
        st = os.stat(target)
        with open(target, "wb") as f:
            f.write(b"HELLO\n")
        os.utime(target, ns=(st.st_atime_ns, st.st_mtime_ns))
        self.assert_ok(e.run(), 2, 0)
        self.assertEqual(e.read("readme.txt"), b"HELLO\n")
        # Another second: hashed again, found different, fetched again.
        os.utime(target, (st.st_atime + 5, st.st_mtime + 5))
        self.assert_ok(e.run(), 2, 6)
        self.assertEqual(e.read("readme.txt"), b"hello\n")

    def test_gzip_and_a_redirect_chain_of_five(self):
        e = self.env
        data = b"compress me " * 5000
        e.publish([("big.txt", data)])
        rules = {"/patch/test/files/big.txt": {"redirect": "/hop/1"}}
        for i in range(1, 4):
            rules["/hop/%d" % i] = {"redirect": "/hop/%d" % (i + 1)}
        rules["/hop/4"] = {"redirect": "/patch/test/files/real.txt"}  # the fifth
        with open(os.path.join(e.root, "patch", "test", "files", "real.txt"), "wb") as f:
            f.write(data)
        rules["/patch/test/files/real.txt"] = {"gzip": True}
        e.set_rules(rules)
        # Progress counts the decoded bytes.
        self.assert_ok(e.run(), 1, len(data))
        self.assertEqual(e.read("big.txt"), data)
        self.assertEqual(e.requests().count("/patch/test/files/real.txt"), 1)

    def test_a_redirect_chain_of_six_fails(self):
        e = self.env
        e.publish([("a.bin", b"a")])
        url = e.base + "/test/files/a.bin"
        rules = {"/patch/test/files/a.bin": {"redirect": "/hop/1"}}
        for i in range(1, 6):
            rules["/hop/%d" % i] = {"redirect": "/hop/%d" % (i + 1)}
        e.set_rules(rules)
        line = e.run()
        self.assertTrue(line.startswith("RESULT error โหลด %s ไม่ได้: %s: Too Many Redirects" % (url, url)), line)
        self.assertEqual(e.game_files(), [])

    def test_download_failures(self):
        cases = [
            ("status 404", {"status": 404}, lambda url: "RESULT error โหลด %s ไม่ได้: %s: status code 404\n" % (url, url)),
            ("wrong body", {"body": "something else"}, lambda url: "RESULT error ไฟล์ที่โหลดมาไม่ครบ (b.bin) — ลองใหม่\n"),
            ("truncated", {"close_after": 1000}, lambda url: "RESULT error เน็ตหลุดระหว่างโหลด: "),
        ]
        for name, rule, expected in cases:
            with self.subTest(name):
                e = Env()
                try:
                    files = [("a.txt", b"first"), ("sub/b.bin", os.urandom(50000)), ("c.txt", b"third")]
                    e.publish(files)
                    e.set_rules({"/patch/test/files/sub/b.bin": rule})
                    line = e.run()
                    url = e.base + "/test/files/sub/b.bin"
                    self.assertTrue(line.startswith(expected(url)), line)
                    # File 1 stays installed and cached; nothing of files 2 and 3.
                    self.assertEqual(e.game_files(), [".state.json", "a.txt"])
                    self.assertEqual(list(e.cache()), ["a.txt"])
                    self.assertEqual(e.file_requests(), ["/patch/test/files/a.txt", "/patch/test/files/sub/b.bin"])
                finally:
                    e.close()

    def test_manifest_failures_write_nothing(self):
        cases = [
            ("malformed", '{"version": "1", "files": [', "RESULT error Failed to read JSON: "),
            ("empty", "", "RESULT error Failed to read JSON: EOF while parsing a value at line 1 column 0\n"),
            ("no files", '{"version":"1","server":"s"}',
             "RESULT error Failed to read JSON: missing field `files` at line 1 column 28\n"),
            ("refused path", json.dumps({"version": "1", "server": "s", "files": [
                {"p": "ok.txt", "s": 1, "h": sha(b"x")}, {"p": "sub/../../evil", "s": 1, "h": sha(b"x")}]}),
             "RESULT error รายการไฟล์ผิดรูป: sub/../../evil\n"),
        ]
        for name, manifest, expected in cases:
            with self.subTest(name):
                e = Env()
                try:
                    e.publish([("ok.txt", b"x")], manifest=manifest)
                    line = e.run()
                    self.assertTrue(line.startswith(expected), line)
                    self.assertFalse(os.path.exists(e.game) and os.listdir(e.game))
                    self.assertEqual(e.file_requests(), [])
                finally:
                    e.close()

    def test_a_killed_run_costs_the_next_one_hashing_not_downloading(self):
        e = self.env
        files = [("f%03d.bin" % i, os.urandom(100)) for i in range(60)]
        e.publish(files)
        e.set_rules({"/patch/test/files/f050.bin": {"stall_after": 0, "stall_seconds": 120}})
        cache_file = os.path.join(e.game, ".state.json")
        proc = e.start()
        try:
            deadline = time.monotonic() + 60
            while "/patch/test/files/f050.bin" not in e.requests() and time.monotonic() < deadline:
                time.sleep(0.05)
            # No file is installed while f050.bin stalls, yet the cache is written.
            deadline = time.monotonic() + 10
            while not os.path.exists(cache_file) and time.monotonic() < deadline:
                time.sleep(0.05)
        finally:
            proc.kill()
            proc.wait()
        for p, d in files[:50]:
            self.assertEqual(e.read(p), d, p)
        self.assertEqual(set(e.cache()), {p for p, _ in files[:50]})
        e.set_rules({})
        before = len(e.file_requests())
        self.assert_ok(e.run(), 60, 1000)
        self.assertEqual(e.file_requests()[before:], ["/patch/test/files/%s" % p for p, _ in files[50:]])
        self.assertEqual(set(e.cache()), {p for p, _ in files})

    def test_a_missing_manifest_is_an_unreachable_server(self):
        e = self.env
        self.assertEqual(e.run(), "RESULT error %s\n" % UNREACHABLE)

    def test_unreachable_server(self):
        e = self.env
        e.write_cfg("base https://127.0.0.1:1/patch\n")
        self.assertEqual(e.run(), "RESULT error %s\n" % UNREACHABLE)
        self.assertEqual(e.last.returncode, 0)


class CommandLine(EnvCase):
    def test_output_path_rules(self):
        e = self.env
        e.publish([("a.txt", b"a")])
        work = os.path.join(e.tmp, "work")
        os.makedirs(work)
        cases = [
            (("--check",), "check.txt"),
            (("--check", "--check"), "--check"),
            (("--check", "-o"), "-o"),
            (("x", "--check", "res.txt", "--check", "other.txt"), "res.txt"),
        ]
        for args, name in cases:
            with self.subTest(args=args):
                e.run(args=args, cwd=work)
                self.assertEqual(os.listdir(work), [name])
                with open(os.path.join(work, name), encoding="utf-8") as f:
                    self.assertTrue(f.read().startswith("RESULT ok version=1.2.3 "))
                os.remove(os.path.join(work, name))
        # An unwritable result file changes nothing about the exit status.
        e.run(args=("--check", "no/such/folder/out.txt"), cwd=work)
        self.assertEqual(e.last.returncode, 0)
        self.assertEqual(os.listdir(work), [])
        # Anything else is window mode, which without a display ends with the window fault.
        no_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for args in [("--CHECK",), ("-check",), ()]:
            with self.subTest(args=args):
                e.run(args=args, cwd=work, env=no_display)
                self.assertEqual(e.last.returncode, 101)
                self.assertEqual(os.listdir(work), [])
                self.assertIn(b"internal fault: window\n", e.last.stderr)

    def test_settings_file_channel_and_invalid_utf8(self):
        e = self.env
        e.publish([("a.txt", b"a")])
        os.makedirs(os.path.join(e.root, "patch", "beta"))
        with open(os.path.join(e.root, "patch", "beta", "manifest.json"), "w") as f:
            json.dump({"version": "beta-1", "server": "b", "files": []}, f)
        e.write_cfg("channel beta\r\nbase %s\r\n" % e.base)
        self.assertTrue(e.run().startswith("RESULT ok version=beta-1 server=b files=0 downloaded_bytes=0 "))


class TlsGuard(EnvCase):
    def test_product_trusts_no_environment_or_system_store(self):
        e = self.env
        e.publish([("a.txt", b"a")])
        ca = os.path.join(TLS, "ca.pem")
        # A certificate folder in the hashed layout that OpenSSL's default lookup reads.
        hashed = os.path.join(e.tmp, "certs")
        os.makedirs(hashed)
        name = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", ca], check=True,
                              stdout=subprocess.PIPE, text=True).stdout.strip()
        shutil.copy(ca, os.path.join(hashed, name + ".0"))
        env = dict(os.environ, SSL_CERT_FILE=ca, SSL_CERT_DIR=hashed, CURL_CA_BUNDLE=ca)
        self.assertEqual(e.run(binary=PRODUCT, env=env), "RESULT error %s\n" % UNREACHABLE)
        self.assertEqual(e.requests(), [])
        # The same server is fine for the test build.
        self.assertTrue(e.run().startswith("RESULT ok "))

    def test_proxy_settings_in_the_environment_are_not_used(self):
        e = self.env
        e.publish([("a.txt", b"a")])
        dead = "http://127.0.0.1:1"  # nothing listens: a consulted proxy fails the run
        env = {k: v for k, v in os.environ.items() if k.lower() != "no_proxy"}
        env.update(https_proxy=dead, HTTPS_PROXY=dead, all_proxy=dead, ALL_PROXY=dead)
        self.assertTrue(e.run(env=env).startswith("RESULT ok "))

    def test_bad_certificates_are_refused(self):
        for cert in ["wronghost", "expired", "other"]:
            with self.subTest(cert):
                e = Env(cert)
                try:
                    e.publish([("a.txt", b"a")])
                    self.assertEqual(e.run(), "RESULT error %s\n" % UNREACHABLE)
                    self.assertEqual(e.requests(), [])
                finally:
                    e.close()

    def test_plain_http_base_is_refused(self):
        e = self.env
        e.publish([("a.txt", b"a")])
        e.write_cfg("base http://127.0.0.1:%d/patch\n" % e.port)
        self.assertEqual(e.run(), "RESULT error %s\n" % UNREACHABLE)
        self.assertEqual(e.requests(), [])

    def test_redirect_to_plain_http_is_refused(self):
        e = self.env
        e.publish([("a.txt", b"a")])
        url = e.base + "/test/files/a.txt"
        e.set_rules({"/patch/test/files/a.txt": {"redirect": "http://127.0.0.1:%d/x" % e.port}})
        line = e.run()
        self.assertTrue(line.startswith("RESULT error โหลด %s ไม่ได้: %s: Unknown Scheme" % (url, url)), line)


def gzip_of(parts):
    """gzip data of the concatenated byte strings `parts` (a generator), made piecewise."""
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    out = [z.compress(p) for p in parts]
    out.append(z.flush())
    return b"".join(out)


def repeat(piece, count):
    for _ in range(count):
        yield piece


class Limits(EnvCase):
    def put_file(self, name, data):
        local = os.path.join(self.env.root, "patch", "test", "files", name)
        with open(local, "wb") as f:
            f.write(data)

    def test_bodies_past_their_bound_fail_before_memory_runs_out(self):
        e = self.env
        bomb = gzip_of(repeat(bytes(MiB), 1024))  # 1 GiB of zeros
        manifest_bomb = gzip_of([b'{"version":"'] + list(repeat(b"v" * MiB, 1024)) + [b'","server":"s","files":[]}'])
        small = {"version": "1.2.3", "server": "game.example:7000",
                 "files": [{"p": "f.bin", "s": 1000, "h": sha(b"x" * 1000)}]}
        lost = "RESULT error เน็ตหลุดระหว่างโหลด: body exceeds %d bytes\n" % (1000 + 1000 // 8 + MiB)
        json_cut = "RESULT error Failed to read JSON: body exceeds %d bytes\n" % (64 * MiB)
        cases = [
            # name, manifest bytes, f.bin bytes, rules, expected line, peak resident bound
            ("gzip bomb as a game file", json.dumps(small).encode(), bomb,
             {"/patch/test/files/f.bin": {"encoded": "gzip"}}, lost, 100 * MiB),
            ("endless game file", json.dumps(small).encode(), b"",
             {"/patch/test/files/f.bin": {"endless": True}}, lost, 100 * MiB),
            ("gzip bomb as the manifest", manifest_bomb, b"",
             {"/patch/test/manifest.json": {"encoded": "gzip"}}, json_cut, 160 * MiB),
            ("endless manifest", b"", b"", {"/patch/test/manifest.json": {"endless": True}}, json_cut, 160 * MiB),
        ]
        for name, manifest, body, rules, expected, peak in cases:
            with self.subTest(name):
                with open(os.path.join(e.root, "patch", "test", "manifest.json"), "wb") as f:
                    f.write(manifest)
                self.put_file("f.bin", body)
                e.set_rules(rules)
                # Without the bound the run would take the machine's memory: stop it at 3 GiB.
                line = e.run(limit_as=None if SANITIZED else 3 << 30)
                self.assertEqual(line, expected)
                if not SANITIZED:
                    self.assertLess(e.peak_rss, peak)
                self.assertEqual(e.game_files(), [])

    def test_sizes_off_the_manifest_within_the_margin_still_install(self):
        e = self.env
        limit = 1000 + 1000 // 8 + MiB  # the largest body a 1000-byte entry takes
        for size, ok in [(10, True), (limit, True), (limit + 1, False)]:
            with self.subTest(size=size):
                data = os.urandom(size)
                e.publish([("f.bin", data)], manifest=json.dumps({
                    "version": "1.2.3", "server": "game.example:7000",
                    "files": [{"p": "f.bin", "s": 1000, "h": sha(data)}]}))
                line = e.run()
                if ok:
                    self.assert_ok(line, 1, 1000)
                    self.assertEqual(e.read("f.bin"), data)
                else:
                    self.assertEqual(line, "RESULT error เน็ตหลุดระหว่างโหลด: body exceeds %d bytes\n" % limit)

    @unittest.skipIf(SANITIZED, "address-space limits need a build without sanitizers")
    def test_allocation_failures_still_give_a_result_line(self):
        e = self.env
        big_version = gzip_of([b'{"version":"'] + list(repeat(b"v" * MiB, 700)) + [b'","server":"s","files":[]}'])
        cases = [
            # name, manifest, rules, .state.json text (a generator of parts) or None, limit, expected line start
            ("700 MiB version in a gzipped manifest", big_version,
             {"/patch/test/manifest.json": {"encoded": "gzip"}}, None, 2 << 30,
             "RESULT error Failed to read JSON: body exceeds"),
            ("400 MB key in the cache", None, {}, [b'{"'] + list(repeat(b"k" * 1000000, 400)) + [b'":[1,2,"h"]}'],
             1400 * MiB, "RESULT ok version=1.2.3 server=game.example:7000 files=1 downloaded_bytes=0 "),
        ]
        for name, manifest, rules, cache, limit_as, expected in cases:
            with self.subTest(name):
                os.makedirs(e.game, exist_ok=True)
                with open(os.path.join(e.game, "a.txt"), "wb") as f:
                    f.write(b"a")
                e.publish([("a.txt", b"a")])
                if manifest is not None:
                    with open(os.path.join(e.root, "patch", "test", "manifest.json"), "wb") as f:
                        f.write(manifest)
                if cache is not None:
                    with open(os.path.join(e.game, ".state.json"), "wb") as f:
                        for part in cache:
                            f.write(part)
                e.set_rules(rules)
                line = e.run(limit_as=limit_as)
                self.assertEqual(e.last.returncode, 0, e.last.stderr)
                self.assertTrue((line or "").startswith(expected), (line or "")[:200])


class Stall(EnvCase):
    def test_a_body_that_stalls_for_a_minute_fails(self):
        e = self.env
        e.publish([("a.bin", os.urandom(100000))])
        e.set_rules({"/patch/test/files/a.bin": {"stall_after": 5000, "stall_seconds": 120}})
        start = time.monotonic()
        line = e.run()
        self.assertTrue(line.startswith("RESULT error เน็ตหลุดระหว่างโหลด: "), line)
        self.assertGreaterEqual(time.monotonic() - start, 60)
        self.assertEqual(e.game_files(), [])


if __name__ == "__main__":
    unittest.main()
