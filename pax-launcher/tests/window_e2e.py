#!/usr/bin/env python3
"""End-to-end runs of the launcher window under Xvfb against the loopback patch server.

Each case starts its own X server on a free display, its own loopback server and a
launcher folder with a launcher.cfg pointing at that server. The window is driven
with xdotool and read back with ImageMagick's `import`.
"""
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_check import TESTCA, Env, sha  # noqa: E402

WEB_SITE = "https://www.tavrin.example/"
GAME_FAILED = "เปิดเกมไม่ได้: "

# Page colours.
BACKGROUND = (0x0D, 0x10, 0x17)
TRACK = (0x1D, 0x24, 0x31)
FILL = (0xE9, 0xB9, 0x49)
PLAY_GREY = (0x2A, 0x31, 0x3F)
PLAY_GOLD_LEFT = (0xE9, 0xB9, 0x49)
PLAY_GOLD_RIGHT = (0xF3, 0xD2, 0x7A)
PLAY_HOVER = (0xF3, 0xD2, 0x7A)
LINK_HOVER = (0x1D, 0x24, 0x31)
STATUS_BAD = (0xFF, 0x8F, 0x7A)

# Page geometry that does not depend on font metrics: the bottom area is 48 px in from
# both sides and ends 44 px above the bottom; the play button is 220 px wide and the
# first link starts 12 px after it.
BOTTOM = 560 - 44
LEFT = 48
PLAY_RIGHT = LEFT + 220
LINK_LEFT = PLAY_RIGHT + 12
# Probe columns of the play button clear of its 12 px corners and of its centred label.
PLAY_X0 = LEFT + 14
PLAY_X1 = PLAY_RIGHT - 14


# Every wait below is a poll against this deadline: beside the sanitizer build and the other
# suites a step that takes milliseconds alone can take seconds.
DEADLINE = 30


def wait_for(predicate, what, timeout=DEADLINE):
    """Polls `predicate` until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def near(a, b, tol=3):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


class Display:
    """An Xvfb server on a display number it picks itself."""

    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        data = b""
        deadline = time.monotonic() + DEADLINE
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                os.close(r)
                self.close()
                raise RuntimeError("Xvfb did not start")
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended at start")
            data += chunk
        os.close(r)
        self.name = ":" + data.decode().strip()

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def send_delete_window(display, window):
    """Asks a window to close the way a window manager does (WM_DELETE_WINDOW)."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    d = x.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError("cannot open display")
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = window
    ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(d, window, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


class Shot:
    def __init__(self, data, width, height):
        self.data, self.width, self.height = data, width, height

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def column(self, x, y0, y1):
        return [self.at(x, y) for y in range(y0, y1)]

    def find_row(self, x, colour, y0, y1, tol=3):
        """The first y in [y0, y1) (scanning upwards from y1) whose pixel is near `colour`."""
        for y in range(y1 - 1, y0 - 1, -1):
            if near(self.at(x, y), colour, tol):
                return y
        return None


class WindowEnv(Env):
    """A loopback server, a launcher folder, an X server and a folder of fake programs."""

    def __init__(self):
        super().__init__()
        try:
            self.display = Display()
        except Exception:
            super().close()
            raise
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        self.opened = os.path.join(self.tmp, "opened.txt")
        self.fake_program(os.path.join(self.bin, "xdg-open"), self.opened)
        self.launcher = None
        self.window = None

    def close(self):
        # A build the launcher started itself (self-update) runs from this folder too.
        for pid in self.pids_running_from_app():
            if not self.launcher or pid != self.launcher.pid:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if self.launcher:
            if self.launcher.poll() is None:
                self.launcher.kill()
                self.launcher.wait()
            self.launcher.stdout.close()
            self.launcher.stderr.close()
        self.display.close()
        super().close()

    def pids_running_from_app(self):
        found = []
        for name in os.listdir("/proc"):
            if name.isdigit():
                try:
                    exe = os.readlink("/proc/%s/exe" % name)
                except OSError:
                    continue
                if exe.startswith(self.app + os.sep):
                    found.append(int(name))
        return found

    def fake_program(self, path, record):
        """A script that writes its arguments (one a line) and then its folder to `record`."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done > "%s.tmp"\n'
                    'pwd >> "%s.tmp"\nmv "%s.tmp" "%s"\n' % (record, record, record, record))
        os.chmod(path, 0o755)

    def env(self):
        env = dict(os.environ, DISPLAY=self.display.name, PATH=self.bin + ":" + os.environ.get("PATH", ""))
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        return env

    def x(self, *args, check=True):
        return subprocess.run(list(args), env=self.env(), check=check, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30).stdout

    def start(self, binary=TESTCA, wait_window=True):
        exe = os.path.join(self.app, os.path.basename(binary))
        if not os.path.exists(exe):
            shutil.copy2(binary, exe)
        self.exe = exe
        self.launcher = subprocess.Popen([exe], cwd=self.app, env=self.env(), stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
        if wait_window:
            self.window = self.find_window()
        return self.window

    def windows(self):
        out = self.x("xdotool", "search", "--name", "^Tavrin$", check=False)
        return [int(w) for w in out.split()]

    def window_pid(self, window):
        out = self.x("xdotool", "getwindowpid", str(window), check=False).strip()
        return int(out) if out.isdigit() else None

    def windows_of(self, pid):
        return [w for w in self.windows() if self.window_pid(w) == pid]

    def find_window(self, pid=None):
        """A shown Tavrin window of the process `pid` when given (else of the launcher).

        By process, not by id: once a client has gone, X may give its window id to the next one."""
        pid = pid or self.launcher.pid

        def shown():
            for w in self.windows_of(pid):
                if b"IsViewable" in self.x("xwininfo", "-id", str(w), check=False):
                    return w
            if self.launcher.poll() is not None and pid == self.launcher.pid:
                # Not blocking: a build the launcher started may hold the other end.
                os.set_blocking(self.launcher.stderr.fileno(), False)
                raise AssertionError("launcher ended with %d: %r" % (self.launcher.returncode,
                                                                    self.launcher.stderr.read()))
            return None
        return wait_for(shown, "a Tavrin window of process %d" % pid)

    def geometry(self, window=None):
        info = self.x("xwininfo", "-id", str(window or self.window)).decode()
        get = lambda key: int(info.split(key)[1].split()[0])  # noqa: E731
        return get("Width:"), get("Height:")

    def shot(self):
        w, h = self.geometry()
        data = self.x("import", "-window", str(self.window), "-depth", "8", "rgb:-")
        return Shot(data, w, h)

    def wait_shot(self, predicate):
        def matching():
            s = self.shot()
            return s if predicate(s) else None
        return wait_for(matching, "the window to show the expected state")

    def move(self, x, y):
        self.x("xdotool", "mousemove", "--window", str(self.window), str(x), str(y))

    def click(self, x, y, button=1):
        self.move(x, y)
        self.x("xdotool", "click", str(button))

    def wait_exit(self):
        return self.launcher.wait(DEADLINE)

    def wait_file(self, path):
        wait_for(lambda: os.path.exists(path), path)
        with open(path) as f:
            return f.read()

    def manifest_requests(self):
        return [r for r in self.requests() if r.endswith("/manifest.json")]


def play_top(s):
    """The top row of the play button, found by its colour at its left padding."""
    for colour in (PLAY_GREY, PLAY_GOLD_LEFT, PLAY_HOVER):
        y = s.find_row(PLAY_X0, colour, 300, BOTTOM)
        if y is not None:
            top = y
            while top > 300 and near(s.at(PLAY_X0, top - 1), colour, 12):
                top -= 1
            return top
    return None


def bar_row(s):
    """A row through the middle of the progress bar: above the play row, track or fill."""
    top = play_top(s)
    if top is None:
        return None
    for y in range(top - 1, top - 60, -1):
        if near(s.at(LEFT + 100, y), TRACK) or near(s.at(LEFT + 100, y), FILL):
            return y - 3  # the bar is 8 px high; step into its middle
    return None


def is_ready(s):
    top = play_top(s)
    return top is not None and near(s.at(PLAY_X0, BOTTOM - 3), PLAY_GOLD_LEFT, 6)


def has_colour(s, colour, x0, y0, x1, y1, tol=2):
    return any(near(s.at(x, y), colour, tol) for y in range(y0, y1) for x in range(x0, x1))


class WindowCase(unittest.TestCase):
    def setUp(self):
        self.env = WindowEnv()
        self.addCleanup(self.env.close)

    def publish_game(self, files=(("data/a.bin", b"a" * 1000),), server="game.example:7000"):
        self.env.publish(list(files), server=server)

    def status_area(self, s):
        top = play_top(s)
        # The status line: 22 px high, 10 px above the 8 px bar, which is 18 px above the row.
        return (LEFT, top - 18 - 8 - 10 - 22, LEFT + 600, top - 18 - 8 - 10)


class Window(WindowCase):
    def test_first_state_window_title_size_and_colours(self):
        e = self.env
        self.publish_game()
        e.set_rules({"/patch/test/manifest.json": {"stall_after": 0, "stall_seconds": 60}})
        e.start()
        self.assertEqual(e.geometry(), (960, 560))
        self.assertEqual(e.x("xdotool", "getwindowname", str(e.window)).decode().strip(), "Tavrin")
        # Not resizable: the window asks for a fixed size.
        hints = e.x("xprop", "-id", str(e.window), "WM_NORMAL_HINTS").decode()
        self.assertIn("program specified minimum size: 960 by 560", hints)
        self.assertIn("program specified maximum size: 960 by 560", hints)
        s = e.wait_shot(lambda s: play_top(s) is not None)
        self.assertEqual(s.at(5, 5), BACKGROUND)
        self.assertEqual(s.at(955, 555), BACKGROUND)
        self.assertTrue(near(s.at(PLAY_X0, BOTTOM - 3), PLAY_GREY), s.at(PLAY_X0, BOTTOM - 3))
        y = bar_row(s)
        self.assertIsNotNone(y)
        for x in (LEFT + 10, LEFT + 400, 960 - 48 - 10):
            self.assertTrue(near(s.at(x, y), TRACK), (x, y, s.at(x, y)))

    def test_download_ready_hover_and_play(self):
        e = self.env
        big = os.urandom(400000)
        self.publish_game([("data/a.bin", big)], server="10.0.0.9:7000 x")
        # The stall is how long the quarter-full bar stays up to be seen; then the body ends in an error.
        e.set_rules({"/patch/test/files/data/a.bin": {"stall_after": 100000, "stall_seconds": 8}})
        os.makedirs(os.path.join(e.game, "data", "characters"))
        with open(os.path.join(e.game, "data", "characters", "login.txt"), "w") as f:
            f.write("server old:1\nname   Somchai  \nlast 3\n")
        record = os.path.join(e.tmp, "game-run.txt")
        e.fake_program(os.path.join(e.game, "vel-game.exe"), record)
        e.start()

        # Downloading: a quarter of the bar is filled.
        def quarter(s):
            y = bar_row(s)
            return y is not None and near(s.at(LEFT + 100, y), FILL) and near(s.at(960 - 48 - 100, y), TRACK)
        s = e.wait_shot(quarter)
        y = bar_row(s)
        fill_end = max(x for x in range(LEFT, 960 - 48) if near(s.at(x, y), FILL, 8))
        self.assertAlmostEqual(fill_end - LEFT, 864 * 100000 / 400000, delta=6)
        self.assertTrue(near(s.at(PLAY_X0, BOTTOM - 3), PLAY_GREY))

        # The stalled body ends in an error; re-check then fetches the whole file.
        s = e.wait_shot(lambda s: play_top(s) is not None and has_colour(s, STATUS_BAD, *self.status_area(s)))
        e.set_rules({})
        e.click(LINK_LEFT + 4, (play_top(s) + BOTTOM) // 2)

        # Ready: full bar, gold gradient button.
        s = e.wait_shot(is_ready)
        y = bar_row(s)
        self.assertTrue(near(s.at(960 - 48 - 10, y), FILL), s.at(960 - 48 - 10, y))
        self.assertTrue(near(s.at(PLAY_X0, BOTTOM - 3), PLAY_GOLD_LEFT, 6))
        self.assertTrue(near(s.at(PLAY_X1, BOTTOM - 3), PLAY_GOLD_RIGHT, 6))

        # Hover colours.
        e.move(LEFT + 100, BOTTOM - 3)
        s = e.wait_shot(lambda s: near(s.at(PLAY_X0, BOTTOM - 3), PLAY_HOVER))
        self.assertTrue(near(s.at(PLAY_X1, BOTTOM - 3), PLAY_HOVER))
        row_mid = (play_top(s) + BOTTOM) // 2
        e.move(LINK_LEFT + 3, row_mid)
        s = e.wait_shot(lambda s: near(s.at(LINK_LEFT + 3, row_mid), LINK_HOVER))
        self.assertTrue(near(s.at(PLAY_X0, BOTTOM - 3), PLAY_GOLD_LEFT, 6))

        # Right, middle and other clicks on play do nothing; a left click starts the game and ends
        # the launcher. The hover after those clicks shows the window has handled them (X delivers
        # in order).
        for button in (2, 3, 8, 9):
            e.click(LEFT + 100, BOTTOM - 3, button=button)
        e.move(LINK_LEFT + 3, row_mid)
        e.wait_shot(lambda s: near(s.at(LINK_LEFT + 3, row_mid), LINK_HOVER))
        self.assertIsNone(e.launcher.poll())
        self.assertFalse(os.path.exists(record))
        e.click(LEFT + 100, BOTTOM - 3)
        self.assertEqual(e.wait_exit(), 0)
        self.assertEqual(e.wait_file(record).split("\n"), ["--server", "10.0.0.9:7000 x", e.game, ""])
        with open(os.path.join(e.game, "data", "characters", "login.txt")) as f:
            self.assertEqual(f.read(), "server 10.0.0.9:7000 x\nname Somchai\n")
        self.assertEqual(e.read("data/a.bin"), big)

    def test_missing_game_shows_the_error_and_recheck_runs_again(self):
        e = self.env
        self.publish_game()
        e.start()
        s = e.wait_shot(is_ready)
        e.click(LEFT + 100, BOTTOM - 3)
        s = e.wait_shot(lambda s: has_colour(s, STATUS_BAD, *self.status_area(s)))
        self.assertTrue(near(s.at(PLAY_X0, BOTTOM - 3), PLAY_GREY))  # no longer ready
        self.assertIsNone(e.launcher.poll())
        self.assertTrue(os.path.isfile(os.path.join(e.game, "data", "characters", "login.txt")))

        before = len(e.manifest_requests())
        row_mid = (play_top(s) + BOTTOM) // 2
        e.click(LINK_LEFT + 10, row_mid)
        s = e.wait_shot(is_ready)
        wait_for(lambda: len(e.manifest_requests()) > before, "a manifest request")
        self.assertEqual(len(e.manifest_requests()), before + 1)
        self.assertFalse(has_colour(s, STATUS_BAD, *self.status_area(s)))

    def test_recheck_during_a_stalled_download_adds_no_run(self):
        e = self.env
        self.publish_game([("a.bin", os.urandom(200000))])
        e.set_rules({"/patch/test/files/a.bin": {"stall_after": 1000, "stall_seconds": 60}})
        e.start()
        s = e.wait_shot(lambda s: any("/files/a.bin" in r for r in e.requests()) and play_top(s) is not None)
        row_mid = (play_top(s) + BOTTOM) // 2
        for _ in range(5):
            e.click(LINK_LEFT + 10, row_mid)
        # Seeing the link's hover go after moving off it shows the clicks were handled; a second run
        # would then ask for the manifest at once, so watch the log for a moment.
        e.wait_shot(lambda s: near(s.at(LINK_LEFT + 3, row_mid), LINK_HOVER))
        e.move(5, 5)
        e.wait_shot(lambda s: not near(s.at(LINK_LEFT + 3, row_mid), LINK_HOVER))
        watch_until = time.monotonic() + 1.0
        while time.monotonic() < watch_until:
            self.assertEqual(len(e.manifest_requests()), 1)
            time.sleep(0.05)
        self.assertIsNone(e.launcher.poll())

    def test_web_link_opens_the_site(self):
        e = self.env
        self.publish_game()
        e.start()
        s = e.wait_shot(is_ready)
        row_mid = (play_top(s) + BOTTOM) // 2
        # The web link starts 12 px after the re-check link, whose hover background shows its box.
        e.move(LINK_LEFT + 3, row_mid)
        s = e.wait_shot(lambda s: near(s.at(LINK_LEFT + 3, row_mid), LINK_HOVER))
        # Inside the hovered box every pixel is its background or its text over it.
        retry_right = LINK_LEFT + 3
        while not near(s.at(retry_right + 1, row_mid), BACKGROUND, 1):
            retry_right += 1
        self.assertGreater(retry_right, LINK_LEFT + 40)
        web = retry_right + 1 + 12 + 4
        e.click(web, row_mid)
        s = e.wait_shot(lambda s: near(s.at(web, row_mid), LINK_HOVER))
        lines = e.wait_file(e.opened).split("\n")
        self.assertEqual(len(lines), 3, lines)  # one argument, then the folder
        self.assertEqual(lines[0], WEB_SITE)
        self.assertIsNone(e.launcher.poll())

    def test_closing_during_a_stalled_download_exits_at_once(self):
        e = self.env
        data = os.urandom(300000)
        self.publish_game([("a.bin", data)])
        stall = 120
        e.set_rules({"/patch/test/files/a.bin": {"stall_after": 50000, "stall_seconds": stall}})
        e.start()

        # A sixth of the bar (144 px) filled: the download is in its stall.
        def stalled(s):
            y = bar_row(s)
            return y is not None and near(s.at(LEFT + 60, y), FILL)
        e.wait_shot(stalled)
        start = time.monotonic()
        send_delete_window(e.display.name, e.window)
        self.assertEqual(e.wait_exit(), 0)
        # Far below the stall: the launcher did not wait for the download to end.
        self.assertLess(time.monotonic() - start, stall / 4)
        # Nothing half-written under the file's own name.
        target = os.path.join(e.game, "a.bin")
        self.assertTrue(not os.path.exists(target) or e.read("a.bin") == data)

    def test_self_update_swaps_the_build_and_the_old_window_closes(self):
        e = self.env
        self.publish_game()
        with open(TESTCA, "rb") as f:
            new_build = f.read() + b"\0new build\0"
        with open(os.path.join(e.root, "patch", "build.bin"), "wb") as f:
            f.write(new_build)
        with open(os.path.join(e.root, "patch", "launcher.json"), "w") as f:
            f.write('{"sha256":"%s","file":"build.bin"}' % sha(new_build))
        # The old build may be gone before its window is ever seen, so no waiting for it here.
        e.start(wait_window=False)
        self.assertEqual(e.wait_exit(), 0)
        # The new build was started (and has exec'd) before the old one ended.
        [pid] = [p for p in e.pids_running_from_app() if p != e.launcher.pid]
        e.find_window(pid)
        # The old window goes with its process; X may take a moment to notice the disconnect.
        wait_for(lambda: [e.window_pid(w) for w in e.windows()] == [pid], "only the new build's window")
        with open(e.exe, "rb") as f:
            self.assertEqual(f.read(), new_build)


if __name__ == "__main__":
    unittest.main()
