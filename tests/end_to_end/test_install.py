"""Installing drivers: the -install request through the system's installation service, through
the 64-bit helper when the service refuses a 32-bit caller, and with scripted answers."""
# The devices come and go through regdevice (installkit), and the stand-ins replace system DLLs of
# the shared prefix: these tests hold the prefix for themselves.
import os
import shutil
import subprocess

import cvn

from installkit import GEN_FAILURE, PREFIX, RESTART, driver_inf, installed_marks, registered, standins

HELPER = os.path.join(cvn.WIN64, "helper64", "install64.exe")
MAX_PATH = 260
FILENAME_EXCED_RANGE = 206
# A crash ends the process instead of waiting in Wine's debugger.
NO_DEBUGGER = "mscoree,mshtml=;winedbg.exe=d"


def write_inf(folder, hwid, mark, *levels):
    path = os.path.join(folder, *(levels or ("drv",)), "test.inf")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(driver_inf(hwid, mark).replace("\n", "\r\n").encode("ascii"))
    return path


def temp_cvn():
    """This prefix's TEMP\\CVN, as the program's own TEMP folder names it."""
    user = os.path.join(PREFIX, "drive_c", "users")
    found = []
    for name in os.listdir(user):
        path = os.path.join(user, name, "AppData", "Local", "Temp", "CVN")
        if os.path.isdir(path):
            found.append(path)
    return found


def install(folder, hwid, inf, *before, env=None):
    """-install takes exactly the last two arguments; other options go before it."""
    return cvn.run(list(before) + ["-install", hwid, cvn.winpath(inf)], folder, env=env)


@cvn.test
def install_request_installs_through_the_service_and_leaves_nothing_behind():
    folder = cvn.scratch("install_request")
    hwid = "ROOT\\CVNINST_REQUEST"
    inf = write_inf(folder, hwid, "request-ok")
    with registered(hwid):
        r = install(folder, hwid, inf, "-save-installed-id:ids.txt")
        marks = installed_marks()
    assert r.code == 1, r
    assert "request-ok" in marks, marks
    assert "Ret: 1,0" in r.output, r
    assert hwid in cvn.read(os.path.join(folder, "ids.txt")), "the installed ID was not saved"
    for path in temp_cvn():
        assert not [n for n in os.listdir(path) if n.startswith("run")], "left behind in " + path


@cvn.test
def install_request_needs_exactly_two_arguments():
    folder = cvn.scratch("install_args")
    r = cvn.run(["-nogui", "-install", "ROOT\\ONLY_ONE"], folder)
    assert "Unknown argument '-install'" in r.output, r
    assert "Install '" not in r.output, r


@cvn.test
def disableinstall_pretends_a_restart_without_installing():
    folder = cvn.scratch("install_disabled")
    hwid = "ROOT\\CVNINST_DISABLED"
    inf = write_inf(folder, hwid, "disabled-should-not-appear")
    with registered(hwid):
        r = cvn.run(["-disableinstall", "-install", hwid, cvn.winpath(inf)], folder)
        marks = installed_marks()
    assert r.code == RESTART | 1, r
    assert "disabled-should-not-appear" not in marks


@cvn.test
def a_32bit_caller_refused_by_the_service_installs_through_a_fresh_helper():
    folder = cvn.scratch("install_wow64")
    hwid = "ROOT\\CVNINST_WOW64"
    inf = write_inf(folder, hwid, "wow64-helper-ok")
    calls = os.path.join(folder, "calls.txt")
    # A planted helper must never run: it would exit with 77.
    for path in temp_cvn():
        shutil.copy(cvn.RUNEXIT, os.path.join(path, "install64.exe"))
    env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;newdev=n,b", "CVN_NEWDEV32": "wow64",
           "CVN_NEWDEV_LOG": cvn.winpath(calls)}
    with registered(hwid), standins(32):
        r = install(folder, hwid, inf, env=env)
        marks = installed_marks()
    assert r.code == 1, r
    assert "Created '" in r.output and "install64.exe" in r.output, r
    assert "wow64-helper-ok" in marks, marks
    assert cvn.read(calls, "utf-16-le").count("32|") == 1
    for path in temp_cvn():
        if os.path.exists(os.path.join(path, "install64.exe")):
            os.remove(os.path.join(path, "install64.exe"))


@cvn.test
def scripted_answers_give_their_codes_in_program_and_helper():
    folder = cvn.scratch("install_scripted")
    inf = write_inf(folder, "ROOT\\CVNINST_NONE", "scripted")
    cases = [
        ({"CVN_NEWDEV32": "reboot"}, RESTART | 1),
        ({"CVN_NEWDEV32": "fail:E000020B"}, 0xE000020B),
        ({"CVN_NEWDEV32": "fail:1"}, GEN_FAILURE),
        ({"CVN_NEWDEV32": "fail:0"}, GEN_FAILURE),
        ({"CVN_NEWDEV32": "wow64", "CVN_NEWDEV64": "reboot"}, RESTART | 1),
        ({"CVN_NEWDEV32": "wow64", "CVN_NEWDEV64": "fail:1"}, GEN_FAILURE),
        ({"CVN_NEWDEV32": "wow64", "CVN_NEWDEV64": "fail:0"}, GEN_FAILURE),
        ({"CVN_NEWDEV32": "wow64", "CVN_NEWDEV64": "fail:E000020B"}, 0xE000020B),
    ]
    with standins(32, 64):
        for script, expected in cases:
            env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;newdev=n"}
            env.update(script)
            r = install(folder, "ROOT\\CVNINST_NONE", inf, env=env)
            assert r.code == expected, (script, r)


@cvn.test
def odd_ids_and_paths_reach_the_helper_unchanged():
    folder = cvn.scratch("install_quoting")
    # Blanks, a doubled blank and characters that a shell would read: a path cannot hold a quote,
    # the ID holds quotes and ends with a backslash.
    odd = os.path.join(folder, "a  b", "c&d %TEMP% ^e;f,g=h'i")
    inf = write_inf(odd, "X", "quoting")
    hwid = 'PCI\\VEN_1&DEV_2 "x" \\'
    calls = os.path.join(folder, "calls.txt")
    env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;newdev=n", "CVN_NEWDEV32": "wow64", "CVN_NEWDEV64": "ok",
           "CVN_NEWDEV_LOG": cvn.winpath(calls)}
    with standins(32, 64):
        r = install(folder, hwid, inf, env=env)
    assert r.code == 1, r
    text = cvn.read(calls, "utf-16-le")
    for bits in (32, 64):
        assert "%d|%s|%s" % (bits, hwid, cvn.winpath(inf)) in text, text


# INF paths of more than MAX_PATH characters: long names, whose short forms are short, and 8.3
# names, whose short form is the path itself.
LONG_NAMES = ("a" * 200, "b" * 120)
SHORT_NAMES = ("abcdefgh",) * 30


@cvn.test
def inf_paths_of_max_path_or_more_reach_the_service_short_or_fail_with_206():
    folder = cvn.scratch("install_longpath")
    long_inf = write_inf(folder, "X", "long", *LONG_NAMES)
    short_inf = write_inf(folder, "X", "short", *SHORT_NAMES)
    assert len(cvn.winpath(long_inf)) > 330 and len(cvn.winpath(short_inf)) > MAX_PATH
    cases = [  # INF, program (or the helper called by another caller), script, exit code
        (long_inf, cvn.PRODUCT, {"CVN_NEWDEV32": "ok"}, 1),
        (long_inf, cvn.PRODUCT, {"CVN_NEWDEV32": "wow64", "CVN_NEWDEV64": "ok"}, 1),
        (long_inf, HELPER, {"CVN_NEWDEV64": "reboot"}, RESTART | 1),
        (short_inf, cvn.PRODUCT, {"CVN_NEWDEV32": "ok"}, FILENAME_EXCED_RANGE),
        (short_inf, HELPER, {"CVN_NEWDEV64": "ok"}, FILENAME_EXCED_RANGE),
    ]
    with standins(32, 64):
        for inf, exe, script, expected in cases:
            calls = os.path.join(folder, "calls.txt")
            if os.path.exists(calls):
                os.remove(calls)
            env = {"WINEDLLOVERRIDES": NO_DEBUGGER + ";newdev=n", "CVN_NEWDEV_LOG": cvn.winpath(calls)}
            env.update(script)
            args = ["ROOT\\CVNINST_LONG", cvn.winpath(inf)]
            r = cvn.run(args if exe == HELPER else ["-install"] + args, folder, exe=exe, env=env)
            case = (os.path.basename(exe), script, r)
            assert r.code == expected, case
            paths = cvn.read(calls, "utf-16-le").split("\n")[:-1] if os.path.exists(calls) else []
            assert all(len(p.split("|")[2]) < MAX_PATH for p in paths), (paths, case)
            if expected == FILENAME_EXCED_RANGE:
                assert paths == [], case
                assert "too long for the service" in r.output, case
            else:
                # The last call, the 64-bit one when the helper installed, took the short form.
                assert paths and "~" in paths[-1], (paths, case)


@cvn.test
def the_systems_service_installs_from_a_long_inf_path_through_its_short_form():
    # By -install, and by the helper alone (as another caller would run it).
    folder = cvn.scratch("install_longpath_service")
    hwid = "ROOT\\CVNINST_LONGPATH"
    cases = ((cvn.PRODUCT, "longpath-ok", LONG_NAMES), (HELPER, "longpath-helper-ok", ("c" * 200, "d" * 120)))
    for exe, mark, levels in cases:
        inf = write_inf(folder, hwid, mark, *levels)
        args = [hwid, cvn.winpath(inf)]
        with registered(hwid):
            r = cvn.run(args if exe == HELPER else ["-install"] + args, folder, exe=exe,
                        env={"WINEDLLOVERRIDES": NO_DEBUGGER})
            marks = installed_marks()
        assert r.code == 1, r
        assert "Short path '" in r.output, r
        assert mark in marks, marks


if __name__ == "__main__":
    cvn.main()
