"""The folder monitors in a running window: a theme file saved while the window shows it is
applied at once, and a change in the driverpack folder is only logged."""
import os
import re
import subprocess

import cvn

MINE = 'THEME_NAME = "Mine"\r\nMAINWND_INSIDE_COLOR = 0x00%s\r\n'
GREEN, RED = "D0E0D0", "4040E0"  # 0x00BBGGRR


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(text)


def log_text(folder):
    logs = cvn.find(os.path.join(folder, "logs"), cvn.LOG_NAME)
    return cvn.read(logs[-1]) if logs else ""


def main_window():
    """The geometry (X, Y, WIDTH, HEIGHT) of the main window once it is mapped, or None. Other tests
    may show windows of their own meanwhile: only a window of the main window's title counts."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Corvane v"], stdout=subprocess.PIPE,
                         text=True)
    for window in out.stdout.split():
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], stdout=subprocess.PIPE,
                                  text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if all(k in values for k in ("X", "Y", "WIDTH", "HEIGHT")):
            return values
    return None


def background(values):
    """The colour of the main window's background below the left panels, as RRGGBB."""
    if not values:
        return ""
    x, y = int(values["X"]) + 70, int(values["Y"]) + int(values["HEIGHT"]) - 60
    # Through PNG: import's own text output reads the screen's bytes in another order.
    shot = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "png:-"],
                          stdout=subprocess.PIPE).stdout
    pixel = subprocess.run(["convert", "png:-", "txt:-"], input=shot, stdout=subprocess.PIPE).stdout.decode()
    m = re.search(r"#([0-9A-F]{6})", pixel)
    return m.group(1) if m else ""


def rgb(bgr):
    return bgr[4:6] + bgr[2:4] + bgr[0:2]


@cvn.test
def saved_theme_is_applied_and_driverpack_changes_are_only_logged():
    folder = cvn.scratch("monitors")
    themes = os.path.join(folder, "tools", "CVN", "themes")
    write(os.path.join(themes, "mine.txt"), MINE % GREEN)
    os.makedirs(os.path.join(folder, "drivers"))
    watch_a_window(folder, themes)


def watch_a_window(folder, themes):
    with open(os.path.join(folder, "out.txt"), "wb") as out:
        program = subprocess.Popen([cvn.WINE64, cvn.FAST, "-license", "-theme:Mine", "-nosnapshot"], cwd=folder,
                                   stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        cvn.wait_for(main_window, what="the main window")
        cvn.wait_for(lambda: background(main_window()) == rgb(GREEN), what="the theme's background")
        write(os.path.join(themes, "mine.txt"), MINE % RED)
        cvn.wait_for(lambda: "Change mine.txt" in log_text(folder), what="the theme change")
        cvn.wait_for(lambda: background(main_window()) == rgb(RED), what="the saved theme's background")
        write(os.path.join(folder, "drivers", "new.inf"), "[Version]\r\n")
        cvn.wait_for(lambda: re.search(r"MONITOR: a:\d,m:\d,e:\d\d, +\d+,'drivers\\new\.inf'", log_text(folder)),
                     what="the driverpack folder's change")
        assert "Change new.inf" not in log_text(folder)
    finally:
        program.kill()
        program.wait()


if __name__ == "__main__":
    cvn.main()
