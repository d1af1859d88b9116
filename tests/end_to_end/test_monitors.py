"""The folder monitors in a running window: a theme file saved while the window shows it is
applied at once, and a change in the driverpack folder is only logged. From a drive's root, the
run's own files there are no change to the drive check, which still sees the user's."""
import os
import re
import shutil
import subprocess

import cvn

MINE = 'THEME_NAME = "Mine"\r\nMAINWND_INSIDE_COLOR = 0x00%s\r\n'
GREEN, RED = "D0E0D0", "4040E0"  # 0x00BBGGRR
# The names of what a run writes into its log folder and its current folder.
OWN_FILE = re.compile(r"(log(_\d+)?\.txt|state(_\d+)?\.snp|settings\.cfg|\.tmp)$", re.I)
MONITOR_LINE = re.compile(r"([+-])MONITOR: a:(\d),m:\d,e:\d\d, *-?\d+,'(.*)'")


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


def own_file_lines(log):
    """The MONITOR lines of a log that name a file of the run's own."""
    return [m.group(0) for m in MONITOR_LINE.finditer(log) if OWN_FILE.search(m.group(3))]


def stick(name):
    """A scratch folder holding the drive's root (stick), with the program in it as a user keeps
    it, and beside it the program's output."""
    folder = cvn.scratch(name)
    root = os.path.join(folder, "stick")
    os.makedirs(root)
    shutil.copy(cvn.FAST, os.path.join(root, "CVN.exe"))
    return folder, root


@cvn.test
def a_log_in_the_drive_root_lets_a_run_without_window_end():
    # The log, the snapshot and settings.cfg all land in the root that the drive check watches;
    # each change the monitor logged there used to be one more change to log.
    # The log's folder spelled as the drive's letter, in its long-path form, and through the drive
    # that holds the stick's folder; and the console's lines sent into a file in the root by cmd,
    # as a technician's script does.
    for spelling, console_in_root in ((".", False), ("{Y}\\", False), ("\\\\?\\{Y}\\", False), ("{Z}", False),
                                      (".", True)):
        folder, root = stick("driveroot")
        with cvn.drive(root) as y, open(os.path.join(folder, "out.txt"), "wb") as out:
            spelling = spelling.format(Y=y.letter, Z=cvn.winpath(root))
            args = [cvn.WINE64, y.letter + "\\CVN.exe", "-nogui", "-log_dir:" + spelling]
            if console_in_root:
                args = [cvn.WINE64, "cmd", "/c", "%s\\CVN.exe -nogui -log_dir:%s > %s\\out.txt" % (y.letter, spelling, y.letter)]
            program = subprocess.Popen(args, cwd=root, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            try:
                code = program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
                raise AssertionError("-log_dir:%s at the drive's root did not end" % spelling)
        assert code == 0, (spelling, code)
        logs = cvn.find(root, cvn.LOG_NAME)
        assert len(logs) == 1 and cvn.find(root, cvn.SNAPSHOT_NAME), (spelling, os.listdir(root))
        assert os.path.exists(os.path.join(root, "settings.cfg")), spelling
        assert own_file_lines(cvn.read(logs[0])) == [], spelling


@cvn.test
def the_drive_check_sees_a_users_file_beside_the_runs_own():
    folder, root = stick("driveroot_window")

    def log():
        return cvn.read(cvn.find(root, cvn.LOG_NAME)[0])

    with cvn.drive(root) as y, open(os.path.join(folder, "out.txt"), "wb") as out:
        program = subprocess.Popen([cvn.WINE64, y.letter + "\\CVN.exe", "-license", "-log_dir:."], cwd=root,
                                   stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            cvn.wait_for(main_window, what="the main window")
            cvn.wait_for(lambda: cvn.find(root, cvn.SNAPSHOT_NAME), what="the first snapshot")
            write(os.path.join(root, "autorun.inf"), "[autorun]\r\nopen=x.exe\r\n")
            cvn.wait_for(lambda: re.search(r"\+MONITOR: a:1,.*autorun\.inf'", log()), what="the user's file")
            assert own_file_lines(log()) == [], own_file_lines(log())[:3]
        finally:
            program.kill()
            program.wait()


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
