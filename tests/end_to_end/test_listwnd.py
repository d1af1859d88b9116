"""The driver list of the real program under X: rows appear and animate into place, take clicks
on their check boxes and expand buttons, and scroll with the mouse wheel. Rows are found on the
screen as boxes along one pixel column; no window internals are read."""
import os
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


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True).stdout


# Other tests' windows open in the middle of the same screen; this one moves to a corner and
# comes to the top before every look and click.
CORNER = (400, 349)  # a 1280 x 1024 screen less the main window's 880 x 675
window = None


def raise_window():
    xdotool("windowraise", window)


def window_origin():
    global window
    ids = xdotool("search", "--name", TITLE).split()
    if not ids:
        return None
    window = ids[0]
    xdotool("windowmove", window, *CORNER)
    time.sleep(0.5)
    m = re.search(r"Position: (\d+),(\d+)", xdotool("getwindowgeometry", window))
    return (int(m.group(1)), int(m.group(2))) if m and (int(m.group(1)), int(m.group(2))) == CORNER else None


def click(x, y, button=1):
    raise_window()
    xdotool("mousemove", x, y, "click", button)


def pixels(x, y, w, h):
    """The screen's pixels of a rectangle as a list of rows of (r, g, b)."""
    raise_window()
    out = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "txt:-"],
                         capture_output=True, text=True).stdout
    grid = [[None] * w for _ in range(h)]
    for m in re.finditer(r"^(\d+),(\d+): \(([\d.]+),([\d.]+),([\d.]+)", out, re.M):
        px, py = int(m.group(1)), int(m.group(2))
        if px < w and py < h:
            grid[py][px] = tuple(int(float(m.group(i))) for i in (3, 4, 5))
    return grid


def background(origin):
    """The main window's background, which the list shows between its rows."""
    return pixels(origin[0] + 100, origin[1] + 600, 1, 1)[0][0]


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
    """The left edge of a row's box on its middle line: the first pixel that is not background,
    coming from the left panel's side."""
    middle = (row[0] + row[1]) // 2
    line = pixels(origin[0], middle, COLUMN_X, 1)[0]
    back = background(origin)
    for i in range(100, COLUMN_X):
        if line[i] and line[i] != back:
            return origin[0] + i
    raise AssertionError("no left edge")


def row_right(origin, row):
    """The right edge of a row's box on its middle line: the last pixel that is not background."""
    middle = (row[0] + row[1]) // 2
    line = pixels(origin[0] + COLUMN_X, middle, 870 - COLUMN_X, 1)[0]
    back = background(origin)
    for i in range(len(line) - 1, 0, -1):
        if line[i] and line[i] != back:
            return origin[0] + COLUMN_X + i
    raise AssertionError("no right edge")


@cvn.test
def rows_check_expand_and_scroll_with_real_clicks():
    folder = cvn.scratch("listwnd")
    os.makedirs(os.path.join(folder, "drivers"))
    for name, (desc, date, ver, hwid) in DRIVERS.items():
        with open(os.path.join(folder, "drivers", name), "w", newline="\r\n") as f:
            f.write(INF.format(name=desc, date=date, ver=ver, hwid=hwid))
    with open(os.path.join(folder, "out.txt"), "wb") as out:
        program = subprocess.Popen([cvn.WINE64, cvn.winpath(cvn.PRODUCT), "-license", ALL_FILTERS], cwd=folder,
                                   stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    try:
        origin = cvn.wait_for(window_origin, timeout=60, what="the main window")
        # Two notices, the restore point, then the devices: the mouse's first driver row is the third.
        rows = settled_rows(origin, least=6)
        mouse = rows[2]
        left = row_left(origin, mouse)
        box_x, box_y = left + 5, mouse[0] + 4
        before = dark_pixels(box_x, box_y, CHECKBOX)
        click(origin[0] + COLUMN_X - 200, (mouse[0] + mouse[1]) // 2)
        checked = cvn.wait_for(lambda: dark_pixels(box_x, box_y, CHECKBOX) > before + 10, what="a check mark")
        assert checked

        # The expand button at the right end of the row shows the mouse's hidden driver.
        click(row_right(origin, mouse) - 25, (mouse[0] + mouse[1]) // 2)
        xdotool("mousemove", origin[0] + 100, origin[1] + 600)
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
        subprocess.run(["import", "-window", "root", os.path.join(folder, "failed.png")])
        raise
    finally:
        program.kill()
        program.wait()


if __name__ == "__main__":
    cvn.main()
