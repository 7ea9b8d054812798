#!/usr/bin/env python3
"""CPU time of the launcher window over 10 s idle in "ready" under Xvfb.

Run by hand from a build folder:
  PAX_TESTCA=pax-launcher/tests/pax-launcher-testca PAX_PRODUCT=pax-launcher/pax-launcher \
  PAX_TEST_TLS_DIR=pax-test-tls PAX_PATCH_SERVER=../../pax-launcher/tests/tls/patch_server.py \
  python3 ../../bench/window_idle_cpu.py
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pax-launcher", "tests"))
from window_e2e import WindowEnv, is_ready  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    env = WindowEnv()
    try:
        env.publish([("data/a.bin", b"a" * 1000)])
        env.start()
        env.wait_shot(is_ready)
        time.sleep(1.0)
        pid = env.launcher.pid
        c0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(10.0)
        c1, t1 = cpu_seconds(pid), time.monotonic()
        share = (c1 - c0) / (t1 - t0) * 100.0
        print("window idle in ready: %.2f %% of one core over %.1f s (goal < 2 %%)" % (share, t1 - t0))
    finally:
        env.close()


if __name__ == "__main__":
    main()
