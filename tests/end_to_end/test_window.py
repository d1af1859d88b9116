"""The main window as a person uses it: real clicks and keys (xdotool) on dist/CVN.exe under the
display that ./dev started. Every step waits for what the program shows or writes: a window, its
place and size, a line on the console, a file."""
import ctypes
import getpass
import os
import re
import subprocess
import tempfile

import cvn
import installkit

MAIN_TITLE = "Corvane v0.1"
LICENSE_TITLE = "Corvane License"
# Wine draws the frame itself when no window manager runs: the client area starts this far
# inside the window's outer corner.
FRAME_X, FRAME_Y = 4, 24
# Dialog 301 is 340 x 349 dialog units; Accept spans x 87..157 and y 318..338 of them.
DIALOG_W, DIALOG_H = 340, 349
ACCEPT_X, ACCEPT_Y = 122, 328  # Decline spans x 10..80 on the same line
DECLINE_X = 45
# Built-in theme: size of the main window, its minimum, and where things lie in client pixels.
MAIN_SIZE = (880, 675)
MIN_SIZE = (480, 275)
EMPTY_SPOT = (5, 300)          # left of every panel: nothing is hit there, so a press drags
MARGIN_SPOT = (5, 60)           # the same margin, inside even the smallest window
SYSINFO_ROW = (20, 20)          # row 1 of the system-information panel
SNAPSHOT_BUTTON = (40, 275)     # tools panel (expert mode), row 2
DRVDIR_BUTTON = (40, 307)       # tools panel, row 4
LANG_COMBO = (70, 168)
THEME_COMBO = (70, 200)
HINT_SIZE = 2
FOLDER_CHOOSER = "Browse for Folder"
CLOSE_FROM_RIGHT, CLOSE_FROM_TOP = 14, 11
# The list window's rows (built-in theme): the list starts at x 155, rows at 15 and 37 apart.
LIST_X, ROW_TOP, ROW_STEP, ROW_MIDDLE = 155, 15, 37, 16


def list_row(slot):
    """A point inside the slot-th visible row of the list (counting from 0)."""
    return LIST_X + 250, ROW_TOP + slot * ROW_STEP + ROW_MIDDLE


# A theme file that changes the window's size, so applying it shows.
THEME_SIZE = (700, 500)


def xdo(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True).stdout


def find_window(title):
    ids = xdo("search", "--onlyvisible", "--name", "^%s$" % re.escape(title)).split()
    return ids[0] if ids else None


def geometry(window):
    values = dict(l.split("=", 1) for l in xdo("getwindowgeometry", "--shell", window).split() if "=" in l)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def client_point(window, point):
    x, y, _, _ = geometry(window)
    return x + FRAME_X + point[0], y + FRAME_Y + point[1]


def click(x, y, button=1):
    xdo("mousemove", x, y, "click", button)


def drag(start, end, steps=4):
    xdo("mousemove", start[0], start[1], "mousedown", 1)
    for i in range(1, steps + 1):
        xdo("mousemove", start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
    xdo("mouseup", 1)


def keys(*names):
    xdo("key", *names)


def screenshot(folder, name):
    """For a person to look at afterwards; nothing is asserted on it."""
    subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], capture_output=True)


class Program:
    """dist/CVN.exe running in the background, its console in a file."""

    def __init__(self, folder, args):
        self.folder = folder
        self.out = tempfile.NamedTemporaryFile(delete=False)
        self.process = subprocess.Popen([cvn.WINE64, cvn.RUNEXIT, cvn.winpath(cvn.PRODUCT)] + args, cwd=folder,
                                        stdout=self.out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def output(self):
        with open(self.out.name, "rb") as f:
            return f.read().decode("latin-1").replace("\r\n", "\n")

    def count(self, text):
        return self.output().count(text)

    def wait_count(self, text, count, what):
        cvn.wait_for(lambda: self.count(text) >= count, timeout=60, what=what)

    def log(self):
        logs = cvn.find(os.path.join(self.folder, "logs"), r"_log\.txt$")
        return cvn.read(logs[-1]) if logs else ""

    def finish(self):
        self.process.wait(timeout=60)
        text = self.output()
        os.unlink(self.out.name)
        m = re.search(r"\nexit=0x([0-9A-F]{8})\n?$", text)
        assert m, "no exit code:\n" + text
        return int(m.group(1), 16), text

    def kill(self):
        """After a failure: ends the program's windows' process and the runner, by their ids."""
        for title in (MAIN_TITLE, LICENSE_TITLE):
            window = find_window(title)
            pid = xdo("getwindowpid", window).strip() if window else ""
            if pid.isdigit():
                os.kill(int(pid), 9)
        if self.process.poll() is None:
            self.process.kill()


def data_files(folder):
    langs = os.path.join(folder, "tools", "CVN", "langs")
    themes = os.path.join(folder, "tools", "CVN", "themes")
    os.makedirs(langs)
    os.makedirs(themes)
    with open(os.path.join(langs, "testish.txt"), "wb") as f:
        f.write(b'STR_LANG_NAME = "Testish"\r\nSTR_LANG = "Tongue"\r\n')
    with open(os.path.join(themes, "plain.txt"), "wb") as f:
        f.write(b'THEME_NAME = "Plain"\r\nMAINWND_WX = %d\r\nMAINWND_WY = %d\r\n' % THEME_SIZE)


def settle(window):
    """Waits until a new window stands still: the same place and size twice running."""
    seen = []

    def settled():
        seen.append(geometry(window))
        return len(seen) >= 2 and seen[-1] == seen[-2]

    cvn.wait_for(settled, what="the window to settle")
    return seen[-1]


def answer_dialog(title, text=None, attempts=3):
    """Types text (replacing what the focused edit box holds) into a dialog and presses Return,
    again while the dialog stays open: a dialog that has just appeared may not take keys yet."""
    dialog = cvn.wait_for(lambda: find_window(title), what="the dialog " + title)
    settle(dialog)
    for attempt in range(attempts):
        if text is not None:
            keys("End", "shift+Home")
            xdo("type", "--delay", "20", text)
        keys("Return")
        try:
            cvn.wait_for(lambda: not find_window(title), timeout=10, what="the dialog to close")
            return
        except AssertionError:
            if attempt == attempts - 1:
                raise


def open_dialog(main, button, title, attempts=3):
    """Clicks a panel button that opens a dialog, again while none opens. The mouse first rests
    on an empty spot, so that no hint of an earlier hover lies over the button."""
    for attempt in range(attempts):
        xdo("mousemove", *client_point(main, EMPTY_SPOT))
        click(*client_point(main, button))
        try:
            cvn.wait_for(lambda: find_window(title), timeout=10, what="the dialog " + title)
            return
        except AssertionError:
            if attempt == attempts - 1:
                raise


def press_in_dialog(du_x, du_y):
    """Clicks a point of the licence dialog given in dialog units, once the dialog has settled
    (shown at the same place twice running); again while the dialog stays open."""
    dialog = cvn.wait_for(lambda: find_window(LICENSE_TITLE), timeout=60, what="the licence")
    for attempt in range(3):
        x, y, w, h = settle(dialog)
        click(x + w * du_x // DIALOG_W, y + h * du_y // DIALOG_H)
        try:
            cvn.wait_for(lambda: not find_window(LICENSE_TITLE), timeout=10, what="the licence to close")
            return
        except AssertionError:
            if attempt == 2:
                raise


def accept_license():
    press_in_dialog(ACCEPT_X, ACCEPT_Y)


def close_main(main):
    """The close button of the frame that Wine draws: the top right corner."""
    x, y, w, _ = geometry(main)
    click(x + w - CLOSE_FROM_RIGHT, y + CLOSE_FROM_TOP)


def visible_windows(window):
    """The visible windows of the program that owns window: its pop-ups (menus, the combo boxes'
    drop-down lists) are windows of their own. The hover hint window is left out: until the
    hints are drawn it has no size."""
    pid = xdo("getwindowpid", window).strip()
    return {w for w in xdo("search", "--onlyvisible", "--pid", pid).split() if min(geometry(w)[2:]) > HINT_SIZE}


def settled_windows(main):
    """The program's visible windows once they stop changing (a hint may come or go after the
    mouse moved): the same set three times running."""
    seen = []

    def steady():
        seen.append(visible_windows(main))
        return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]

    cvn.wait_for(steady, what="the hints to settle")
    return seen[-1]


def with_popup(main, point, button, presses):
    """Clicks point to open a pop-up menu or list, waits until it shows, picks an entry by keys
    and waits until it is gone. The mouse rests on the point first, so that the hint it brings up
    is not taken for the pop-up."""
    xdo("mousemove", *client_point(main, point))
    before = settled_windows(main)
    click(*client_point(main, point), button=button)
    cvn.wait_for(lambda: visible_windows(main) - before, what="the pop-up to open")
    keys(*presses)
    cvn.wait_for(lambda: not visible_windows(main) - before, what="the pop-up to close")


def choose_in_combo(main, combo, presses):
    with_popup(main, combo, 1, presses)


def loads_after(program, action, what):
    """Runs action and waits for the hand-over of the load it asked for."""
    requests, syncs, loads = (program.count(t) for t in ("WM_DEVICECHANGE(7,2)", "}Sync", "*** FINISH ***"))
    action()
    program.wait_count("WM_DEVICECHANGE(7,2)", requests + 1, what + " to ask for a load")
    program.wait_count("}Sync", syncs + 1, "the hand-over after " + what)
    program.wait_count("*** FINISH ***", loads + 1, "the load after " + what)


def click_notice(program, main, slot, attempts=3):
    """Clicks a notice row of the list, again while no load is asked for: a row that has just
    appeared may still be sliding into its place."""
    requests = program.count("WM_DEVICECHANGE(7,2)")
    for attempt in range(attempts):
        click(*client_point(main, list_row(slot)))
        try:
            cvn.wait_for(lambda: program.count("WM_DEVICECHANGE(7,2)") > requests, timeout=10, what="a load")
            return
        except AssertionError:
            if attempt == attempts - 1:
                raise


class desktop_at:
    """The prefix's desktop folder points at folder for a with block; its own link (or folder)
    comes back afterwards."""

    def __init__(self, folder):
        self.folder = folder
        self.link = os.path.join(installkit.PREFIX, "drive_c", "users", getpass.getuser(), "Desktop")
        self.saved = self.link + ".cvnsaved"

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        if os.path.lexists(self.link) and not os.path.lexists(self.saved):
            os.rename(self.link, self.saved)
        elif os.path.lexists(self.link):
            os.remove(self.link)  # a leftover of an interrupted run; the saved one is the prefix's
        os.symlink(self.folder, self.link)
        return self

    def __exit__(self, *exc):
        os.remove(self.link)
        if os.path.lexists(self.saved):
            os.rename(self.saved, self.link)


def drive_main_window(program, folder, main):
    cvn.wait_for(lambda: geometry(main)[2:] == MAIN_SIZE, what="the window at the theme's size")
    screenshot(folder, "main")

    x, y, w, h = geometry(main)
    start = client_point(main, EMPTY_SPOT)
    # Left and down, so that the cursor crosses no panel row (whose hints would pop up under it).
    drag(start, (start[0] - 100, start[1] + 60))
    cvn.wait_for(lambda: geometry(main)[:2] == (x - 100, y + 60), what="the window to follow the drag")

    x, y, w, h = geometry(main)

    def resize(start, end, size, what):
        # The mouse rests in the left margin first, so that no hint lies over the corner.
        xdo("mousemove", *client_point(main, MARGIN_SPOT))
        drag(start, end)
        cvn.wait_for(lambda: geometry(main)[2:] == size, what=what)

    resize((x + w - 2, y + h - 2), (x + w - 82, y + h - 52), (w - 80, h - 50), "the window to shrink")
    resize((x + w - 82, y + h - 52), (x + 100, y + 100), MIN_SIZE, "the window to stop at its minimum")
    resize((x + MIN_SIZE[0] - 2, y + MIN_SIZE[1] - 2), (x + w - 2, y + h - 2), (w, h), "the window to grow back")

    click(*client_point(main, EMPTY_SPOT))
    loads_after(program, lambda: keys("F5"), "F5")

    # System menu: the Windows versions, then 32-bit; this machine itself is 64-bit.
    assert "CPU_Arch:    64-bit" in program.log()
    loads_after(program, lambda: with_popup(main, SYSINFO_ROW, 3, ["Down", "Down", "Return"]), "32-bit emulation")
    assert program.log().rsplit("CPU_Arch:", 1)[1].strip().startswith("32-bit")

    # A snapshot of this machine, which the first load wrote: no slow system information (no "6").
    snapshot = cvn.find(os.path.join(folder, "logs"), cvn.SNAPSHOT_NAME)[0]

    def open_snapshot():
        open_dialog(main, SNAPSHOT_BUTTON, "Open")
        answer_dialog("Open", cvn.winpath(snapshot))

    loads_after(program, open_snapshot, "choosing a snapshot")
    assert program.output().rsplit("lowprioirity.[", 1)[1].startswith("7"), program.output()[-400:]
    screenshot(folder, "snapshot")
    # Its notice row, under the one about the empty driverpack folder, leads back to this machine.
    loads_after(program, lambda: click_notice(program, main, 1), "leaving the snapshot")
    assert program.output().rsplit("lowprioirity.[", 1)[1].startswith("6"), program.output()[-400:]

    # Another driverpack folder: the next load reads the one the chooser returns (Wine's chooser
    # returns its selection, the desktop, whatever is typed into its edit box). The desktop is an
    # empty folder of the test's own meanwhile, so that what lies in the home folder (a checkout
    # with archives, say) changes neither the load nor the notice rows.
    def choose_folder():
        open_dialog(main, DRVDIR_BUTTON, FOLDER_CHOOSER)
        answer_dialog(FOLDER_CHOOSER)

    with desktop_at(os.path.join(folder, "desktop")):
        loads_after(program, choose_folder, "choosing a driverpack folder")
        report = program.log().rsplit("*** START ***", 1)[1]
        assert re.search(r"Driverpacks\n\s+\d+\s+\S*Desktop\\unpacked\.7z", report), report[:800]
        screenshot(folder, "folder")
        # Its notice row comes after those about the empty folder and about no updates.
        loads_after(program, lambda: click_notice(program, main, 2), "leaving the driverpack folder")
    report = program.log().rsplit("*** START ***", 1)[1]
    assert re.search(r"Driverpacks\n\s+\d+\s+drivers\\unpacked\.7z", report), report[:800]

    choose_in_combo(main, THEME_COMBO, ["Down", "Return"])
    cvn.wait_for(lambda: geometry(main)[2:] == THEME_SIZE, what="the chosen theme to apply")
    choose_in_combo(main, LANG_COMBO, ["Up", "Return"])
    screenshot(folder, "chosen")


@cvn.test
def main_window_from_licence_to_a_second_start():
    folder = cvn.scratch("window_main")
    data_files(folder)
    program = Program(folder, ["-expertmode"])
    try:
        accept_license()
        main = cvn.wait_for(lambda: find_window(MAIN_TITLE), timeout=60, what="the main window")
        program.wait_count("*** FINISH ***", 1, "the first load")
        drive_main_window(program, folder, main)
        close_main(main)
        code, output = program.finish()
    finally:
        program.kill()
    assert code == 0, output
    settings = cvn.read(os.path.join(folder, "settings.cfg"))
    for saved in ('"-lang:Testish"', '"-theme:Plain"', "-license", "-expertmode"):
        assert saved in settings, settings

    # The licence was accepted once; the theme and language come back.
    program = Program(folder, [])
    try:
        main = cvn.wait_for(lambda: find_window(MAIN_TITLE), timeout=60, what="the main window again")
        assert not find_window(LICENSE_TITLE)
        cvn.wait_for(lambda: geometry(main)[2:] == THEME_SIZE, what="the remembered theme")
        program.wait_count("*** FINISH ***", 1, "the first load")
        close_main(main)
        code, output = program.finish()
    finally:
        program.kill()
    assert code == 0, output


@cvn.test
def declining_the_licence_ends_the_run():
    folder = cvn.scratch("window_decline")
    program = Program(folder, [])
    try:
        press_in_dialog(DECLINE_X, ACCEPT_Y)
        code, output = program.finish()
    finally:
        program.kill()
    assert code == 0, output
    assert not find_window(MAIN_TITLE)
    assert "-license" not in cvn.read(os.path.join(folder, "settings.cfg"))


def screen_size():
    w, h = xdo("getdisplaygeometry").split()
    return int(w), int(h)


@cvn.test
def a_theme_larger_than_the_screen_leaves_the_whole_window_on_it():
    folder = cvn.scratch("window_huge")
    themes = os.path.join(folder, "tools", "CVN", "themes")
    os.makedirs(themes)
    with open(os.path.join(themes, "huge.txt"), "wb") as f:
        f.write(b'THEME_NAME = "Huge"\r\nMAINWND_WX = 2147483647\r\nMAINWND_WY = 2147483647\r\n')
    program = Program(folder, ["-license", "-preservecfg", "-nosnapshot", "-noslowsysinfo", "-theme:Huge"])
    try:
        main = cvn.wait_for(lambda: find_window(MAIN_TITLE), timeout=60, what="the main window")
        program.wait_count("*** FINISH ***", 1, "the first load")
        x, y, w, h = settle(main)
        screenshot(folder, "huge")
        width, height = screen_size()
        # Title bar and frame included: the window takes the screen and no more.
        assert (x, y, w, h) == (0, 0, width, height), (x, y, w, h)
        close_main(main)
        code, output = program.finish()
    finally:
        program.kill()
    assert code == 0, output


def maximised():
    """Where a maximised window lies: its borders just off the work area, which is the whole
    screen here."""
    width, height = screen_size()
    return -FRAME_X, -FRAME_X, width + 2 * FRAME_X, height + 2 * FRAME_X


def toggle_maximised(main):
    """A double click on the title bar, which maximises the window or restores it."""
    x, y, w, _ = geometry(main)
    xdo("mousemove", x + w // 2, y + CLOSE_FROM_TOP, "click", "--repeat", 2, "--delay", 80, 1)


XA_ATOM, PROP_MODE_REPLACE = 4, 0  # from X11's headers


def wm_maximised(window, on):
    """Wine keeps a window maximised only while the window manager's state of its X window says
    so, and leaves the size of a maximised X window to the window manager. Xvfb runs none, so the
    tests play its part: the state (_NET_WM_STATE) is written here, the size by the caller."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    names = [b"_NET_WM_STATE_MAXIMIZED_VERT", b"_NET_WM_STATE_MAXIMIZED_HORZ"] if on else []
    atoms = (ctypes.c_ulong * 2)(*[x11.XInternAtom(display, n, 0) for n in names])
    x11.XChangeProperty(display, int(window), x11.XInternAtom(display, b"_NET_WM_STATE", 0), XA_ATOM, 32,
                        PROP_MODE_REPLACE, atoms, len(names))
    x11.XCloseDisplay(display)  # sends what was asked


@cvn.test
def a_maximised_window_stays_maximised_through_a_theme_change_and_restores_to_its_size():
    folder = cvn.scratch("window_maximised")
    data_files(folder)
    program = Program(folder, ["-license", "-preservecfg", "-nosnapshot", "-noslowsysinfo"])
    try:
        main = cvn.wait_for(lambda: find_window(MAIN_TITLE), timeout=60, what="the main window")
        program.wait_count("*** FINISH ***", 1, "the first load")
        settle(main)
        wm_maximised(main, True)
        toggle_maximised(main)
        cvn.wait_for(lambda: geometry(main)[:2] == maximised()[:2], what="the window to maximise")
        xdo("windowsize", main, *maximised()[2:])
        cvn.wait_for(lambda: geometry(main) == maximised(), what="the maximised window to fill the screen")
        choose_in_combo(main, THEME_COMBO, ["Down", "Return"])
        assert settle(main) == maximised(), geometry(main)
        screenshot(folder, "maximised")
        wm_maximised(main, False)
        toggle_maximised(main)
        cvn.wait_for(lambda: geometry(main)[2:] == THEME_SIZE, what="the window to restore to the theme's size")
        close_main(main)
        code, output = program.finish()
    finally:
        program.kill()
    assert code == 0, output


@cvn.test
def a_snapshot_loaded_before_the_window_shows_its_notice_in_the_first_list():
    folder = cvn.scratch("window_snapshot_first")
    cvn.run(["-nogui", "-noslowsysinfo"], folder)
    snapshot = cvn.find(os.path.join(folder, "logs"), cvn.SNAPSHOT_NAME)[0]
    program = Program(folder, ["-nosnapshot", "-preservecfg", "-ls:" + cvn.winpath(snapshot)])
    try:
        # The load ends while the licence waits, so the window opens on a list it did not hand over.
        program.wait_count("*** FINISH ***", 1, "the load before the window")
        accept_license()
        main = cvn.wait_for(lambda: find_window(MAIN_TITLE), timeout=60, what="the main window")
        settle(main)
        screenshot(folder, "snapshot_first")
        # Under the notice about the empty driverpack folder, the row that leads back to this machine.
        loads_after(program, lambda: click_notice(program, main, 1), "leaving the snapshot")
        assert program.output().rsplit("lowprioirity.[", 1)[1].startswith("6"), program.output()[-400:]
        close_main(main)
        code, output = program.finish()
    finally:
        program.kill()
    assert code == 0, output


# The main job through the window: a device of the prefix (registered( takes the lock of the
# tests that add devices), its driver in a driverpack, Select all and Install clicked, Wine's
# own service installing the driver, and the rescan that follows.
CLICK_HWID = "ROOT\\CVNCLICK_ONE"
CLICK_MARK = "clicked-installed"
# Panel buttons of the built-in theme, in client pixels.
INSTALL_BUTTON = (78, 87)
SELECT_ALL_BUTTON = (78, 104)


@cvn.test
def select_all_and_install_by_mouse_install_the_driver_and_rescan():
    folder = cvn.scratch("install_window")
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_Click.7z",
                   {"click\\click.inf": installkit.driver_inf(CLICK_HWID, CLICK_MARK, "Corvane click device")})
    with cvn.registered(CLICK_HWID):
        program = Program(folder, ["-license", "-nosnapshot", "-noslowsysinfo", "-norestorepnt", "-preservecfg",
                                   "-filters:1206"])
        try:
            main = cvn.wait_for(lambda: find_window(MAIN_TITLE), timeout=60, what="the main window")
            program.wait_count("*** FINISH ***", 1, "the first load")
            settle(main)
            click(*client_point(main, SELECT_ALL_BUTTON))
            # The count on the button follows the check marks; a click that came too early, while
            # the list was still sliding in, is simply repeated.
            for attempt in range(3):
                click(*client_point(main, INSTALL_BUTTON))
                try:
                    program.wait_count("Install32 '" + CLICK_HWID, 1, "the installation")
                    break
                except AssertionError:
                    if attempt == 2:
                        raise
                    click(*client_point(main, SELECT_ALL_BUTTON))
            program.wait_count("*** FINISH ***", 2, "the rescan after the installation")
            marks = installkit.installed_marks()
            close_main(main)
            code, output = program.finish()
        finally:
            program.kill()
    assert CLICK_MARK in marks, marks
    assert "Ret 1(1),0" in output, output[-2000:]
    assert code == 1, "exit 0x%08X\n%s" % (code, output[-2000:])


if __name__ == "__main__":
    cvn.main()
