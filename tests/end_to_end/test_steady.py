"""Rescans and theme changes leave what the running program holds where it was: dist/CVN.exe with
its window, asked for a load by F5 and given its theme again by saving the theme file, round after
round; tests/support/procstat reads its handles, GDI and USER objects and private bytes."""
import os
import re
import shutil
import subprocess
import tempfile

import cvn
import installkit as ti

PROCSTAT = os.path.join(cvn.WIN64, "tests", "procstat.exe")
MAIN_TITLE = "Corvane v0.1"
ROUNDS = 30
# What may have grown after all rounds: a passing object (a load's thread, a repaint's brush) may be
# alive at one reading, but anything kept once per round goes far beyond.
SLACK = {"handles": 3, "gdi": 3, "user": 1, "private": 1 << 20}
# The theme draws the main window with an image, so every apply loads one.
THEME = ('THEME_NAME = "Pictured"\r\nMAINWND_WX = %d\r\nMAINWND_WY = %d\r\n'
         'MAINWND_BITMAP_FILENAME = "picture.webp"\r\nBUTTON_BITMAP_CHECKED = "picture.webp"\r\n')
SIZES = ((700, 500), (720, 520))


def xdo(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True).stdout


def main_window():
    ids = xdo("search", "--onlyvisible", "--name", "^%s$" % re.escape(MAIN_TITLE)).split()
    return ids[0] if ids else None


def size(window):
    values = dict(l.split("=", 1) for l in xdo("getwindowgeometry", "--shell", window).split() if "=" in l)
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def reading():
    out = subprocess.run([cvn.WINE64, PROCSTAT], capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
    values = dict(re.findall(r"(\w+)=(-?\d+)", out))
    assert set(values) == set(SLACK) and all(int(v) >= 0 for v in values.values()), out
    return {k: int(v) for k, v in values.items()}


def figures():
    """Two readings running that agree on the counts (painting makes objects that pass)."""
    seen = []

    def steady():
        seen.append(reading())
        counts = [{k: v for k, v in r.items() if k != "private"} for r in seen[-2:]]
        return len(seen) >= 2 and counts[0] == counts[1]

    cvn.wait_for(steady, what="steady figures")
    return seen[-1]


@cvn.test
def rescans_and_theme_changes_leave_handles_and_memory_flat():
    folder = cvn.scratch("steady")
    hwid = "ROOT\\CVNSTEADY"
    cvn.driverpack(os.path.join(folder, "drivers"), "pack.7z", {"drv\\test.inf": ti.driver_inf(hwid, "steady")})
    themes = os.path.join(folder, "tools", "CVN", "themes")
    os.makedirs(themes)
    shutil.copy(os.path.join(cvn.ROOT, "resources", "images", "expand_up.webp"), os.path.join(themes, "picture.webp"))
    theme_file = os.path.join(themes, "pictured.txt")

    def save_theme(n):
        with open(theme_file, "w", newline="") as f:
            f.write(THEME % SIZES[n % 2])

    save_theme(0)
    out = tempfile.NamedTemporaryFile(delete=False)
    with cvn.registered(hwid):
        program = subprocess.Popen([cvn.WINE64, cvn.RUNEXIT, cvn.winpath(cvn.PRODUCT), "-license", "-preservecfg",
                                    "-theme:Pictured", "-filters:1206"], cwd=folder, stdout=out,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            def loads():
                return cvn.read(out.name).count("*** FINISH ***")

            main = cvn.wait_for(main_window, timeout=60, what="the main window")
            cvn.wait_for(lambda: loads() >= 1, timeout=60, what="the first load")

            def round_of(n):
                done = loads()
                xdo("windowfocus", main)
                xdo("key", "F5")
                cvn.wait_for(lambda: loads() > done, what="the load after F5")
                # A save the monitor meets while the file is still open is not applied: save again.
                for attempt in range(3):
                    save_theme(n)
                    try:
                        cvn.wait_for(lambda: size(main) == SIZES[n % 2], timeout=10, what="the saved theme")
                        break
                    except AssertionError:
                        if attempt == 2:
                            raise

            round_of(1)  # the first of each lays down what every later one reuses
            before = figures()
            for n in range(ROUNDS):
                round_of(n)
            after = figures()
            grown = {k: after[k] - before[k] for k in SLACK if after[k] - before[k] > SLACK[k]}
            assert not grown, "grown over %d rounds: %r (before %r, after %r)" % (ROUNDS, grown, before, after)
            xdo("windowfocus", main)
            xdo("key", "alt+F4")
            program.wait(timeout=60)
        finally:
            if program.poll() is None:  # after a failure: the window's process, then the runner
                window = main_window()
                pid = xdo("getwindowpid", window).strip() if window else ""
                if pid.isdigit():
                    os.kill(int(pid), 9)
                program.kill()
            text = cvn.read(out.name)
            os.unlink(out.name)
    assert text.rstrip().endswith("exit=0x00000000"), text[-2000:]


if __name__ == "__main__":
    cvn.main()
