"""The driver list of the real program under X: rows appear and animate into place, take clicks
on their check boxes and expand buttons, and scroll with the mouse wheel. Rows are found on the
screen as boxes along one pixel column; no window internals are read.

The list shows the prefix's devices, so this test takes the lock of the tests that add devices to
it (their marker is the word regdevice)."""
import os
import random
import re
import subprocess
import time

import cvn

INF = """[Version]
Signature="$Windows NT$"
Class=HIDClass
ClassGUID={{745a17a0-74d3-11d0-b6fe-00a0c90f57da}}
Provider=%Acme%
DriverVer={date},{ver}

[Manufacturer]
%Acme%=Acme,NTamd64,NTx86

[Acme.NTamd64]
"{name}"=Inst,{hwid}

[Acme.NTx86]
"{name}"=Inst,{hwid}

[Inst]

[Strings]
Acme="Acme"
"""

# Drivers for the devices that Wine always has; two for the mouse, so that its row expands.
DRIVERS = {
    "mouse_new.inf": ("Mouse driver 2024", "05/12/2024", "9.1.0.0", r"HID\VID_845E&PID_0001"),
    "mouse_old.inf": ("Mouse driver 2003", "05/12/2003", "1.0.0.0", r"HID\VID_845E&PID_0001"),
    "kbd.inf": ("Keyboard driver", "01/02/2022", "5.0.0.0", r"HID\VID_845E&PID_0002"),
}
ALL_FILTERS = "-filters:8190"
TITLE = "Corvane v0.1"
# The pixel column that crosses every row right of its texts and left of its expand button,
# counted from the main window's left edge.
COLUMN_X = 700
CHECKBOX = 19  # ITEM_CHECKBOX_SIZE of the built-in theme
# Where the mouse goes when it should hover nothing: between the panels and the list.
AWAY = (152, 40)
# From the window's top edge, a line of the list above its first row (under the title bar).
ABOVE_ROWS = 30


# A screen of this test's own, so that no other test's window covers the list or takes its clicks.
SCREEN = {"DISPLAY": ""}


def on_screen():
    return dict(os.environ, **SCREEN)


def start_screen():
    for n in random.sample(range(600, 900), 20):
        if os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n):
            continue
        server = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if cvn.wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % n) or server.poll() is not None,
                        what="the screen") and server.poll() is None:
            SCREEN["DISPLAY"] = ":%d" % n
            return server
    raise AssertionError("no free display")


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          env=on_screen()).stdout


def window_origin():
    ids = xdotool("search", "--name", TITLE).split()
    if not ids:
        return None
    m = re.search(r"Position: (\d+),(\d+)", xdotool("getwindowgeometry", ids[0]))
    return (int(m.group(1)), int(m.group(2))) if m else None


def click(x, y, button=1):
    xdotool("mousemove", x, y, "click", button)


def pixels(x, y, w, h):
    """The screen's pixels of a rectangle as a list of rows of (r, g, b)."""
    out = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "txt:-"],
                         capture_output=True, text=True, env=on_screen()).stdout
    grid = [[None] * w for _ in range(h)]
    for m in re.finditer(r"^(\d+),(\d+): \(([\d.]+),([\d.]+),([\d.]+)", out, re.M):
        px, py = int(m.group(1)), int(m.group(2))
        if px < w and py < h:
            grid[py][px] = tuple(int(float(m.group(i))) for i in (3, 4, 5))
    return grid


def background(origin):
    """The list's background, above its first row."""
    return pixels(origin[0] + COLUMN_X, origin[1] + ABOVE_ROWS, 1, 1)[0][0]


def rows_at(origin, height=675):
    """The row boxes crossing the pixel column: (top, bottom, colour) in screen y, top to bottom.
    A row is a run of one colour at least 20 pixels high between outlines."""
    x, y = origin[0] + COLUMN_X, origin[1]
    column = [r[0] for r in pixels(x, y, 1, height)]
    back = background(origin)
    runs, start = [], None
    for i in range(1, len(column)):
        if column[i] != column[i - 1] or i == len(column) - 1:
            if start is not None and i - start >= 20 and column[start] != back:
                runs.append((y + start, y + i, column[start]))
            start = i
    return runs


def settled_rows(origin, least=1):
    """The rows once three looks in a row agree (the animation has ended), at least `least` of them."""
    looks = []

    def same():
        looks.append(rows_at(origin))
        time.sleep(0.3)
        recent = looks[-3:]
        done = len(recent) == 3 and recent[0] == recent[1] == recent[2] and len(recent[0]) >= least
        return recent[0] if done else None

    return cvn.wait_for(same, timeout=90, what="the list to settle")


def first_of(rows, colour):
    return next(i for i, row in enumerate(rows) if row[2] == colour)


def dark_pixels(x, y, size):
    return sum(1 for row in pixels(x, y, size, size) for p in row if p and max(p) < 80)


def row_left(origin, row):
    """The left edge of a row's box on its middle line: its fill shows between the outline and the
    check box, so the leftmost pixel of the fill's colour lies just inside the edge."""
    middle = (row[0] + row[1]) // 2
    line = pixels(origin[0], middle, COLUMN_X, 1)[0]
    fill = line[-1]
    return origin[0] + next(i for i, p in enumerate(line) if p == fill) - 1


def row_right(origin, row):
    """The right edge of a row's box on its middle line: going right from the pixel column, the
    pixel before the first three of background (the expand button lies inside the box)."""
    middle = (row[0] + row[1]) // 2
    line = pixels(origin[0] + COLUMN_X, middle, 870 - COLUMN_X, 1)[0]
    back = background(origin)
    for i in range(len(line) - 2):
        if line[i] == line[i + 1] == line[i + 2] == back:
            return origin[0] + COLUMN_X + i - 1
    raise AssertionError("no right edge at y %d from x %d: background %s, line %s" %
                         (middle, origin[0] + COLUMN_X, back, sorted(set(line), key=str)[:8]))


@cvn.test
def rows_check_expand_and_scroll_with_real_clicks():
    folder = cvn.scratch("listwnd")
    os.makedirs(os.path.join(folder, "drivers"))
    for name, (desc, date, ver, hwid) in DRIVERS.items():
        with open(os.path.join(folder, "drivers", name), "w", newline="\r\n") as f:
            f.write(INF.format(name=desc, date=date, ver=ver, hwid=hwid))
    screen = start_screen()
    with open(os.path.join(folder, "out.txt"), "wb") as out:
        program = subprocess.Popen([cvn.WINE64, cvn.winpath(cvn.PRODUCT), "-license", ALL_FILTERS], cwd=folder,
                                   stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=on_screen())
    try:
        cvn.wait_for(window_origin, timeout=60, what="the main window")
        # The window opens at the screen's corner and then centres itself; take its place once the
        # list has filled.
        settled_rows((0, 0), least=6)
        origin = window_origin()
        # Two notices, the restore point, then the devices: the mouse's first driver row is the third.
        # A load that follows the first one may still move the rows; then the click is tried again.
        for attempt in range(3):
            rows = settled_rows(origin, least=6)
            mouse = rows[2]
            box_x, box_y = row_left(origin, mouse) + 5, mouse[0] + 4
            before = dark_pixels(box_x, box_y, CHECKBOX)
            click(box_x + CHECKBOX // 2, box_y + CHECKBOX // 2)
            try:
                cvn.wait_for(lambda: abs(dark_pixels(box_x, box_y, CHECKBOX) - before) > 10, timeout=5,
                             what="the check mark to change")
                break
            except AssertionError:
                if attempt == 2:
                    raise
        xdotool("mousemove", origin[0] + AWAY[0], origin[1] + AWAY[1])
        rows = settled_rows(origin, least=6)
        mouse = rows[2]

        # The expand button at the right end of the row shows the mouse's hidden driver.
        click(row_right(origin, mouse) - 25, (mouse[0] + mouse[1]) // 2)
        xdotool("mousemove", origin[0] + AWAY[0], origin[1] + AWAY[1])
        expanded = settled_rows(origin)
        # The rows of devices without drivers, last in the list, start one row lower.
        nodriver = rows[-1][2]
        assert first_of(expanded, nodriver) == first_of(rows, nodriver) + 1, (rows, expanded)

        # The wheel scrolls the list: the rows below the pinned notices move up.
        click(origin[0] + COLUMN_X, origin[1] + 400, 5)
        click(origin[0] + COLUMN_X, origin[1] + 400, 5)
        scrolled = settled_rows(origin)
        top = lambda rows: rows[first_of(rows, nodriver)][0]
        assert top(scrolled) < top(expanded), (expanded, scrolled)
    except AssertionError:
        subprocess.run(["import", "-window", "root", os.path.join(folder, "failed.png")], env=on_screen())
        raise
    finally:
        program.kill()
        program.wait()
        screen.kill()
        screen.wait()


if __name__ == "__main__":
    cvn.main()
