"""Installing drivers: the -install request through the system's installation service, through
the 64-bit helper when the service refuses a 32-bit caller, and with scripted answers."""
import os
import shutil
import subprocess

import cvn

REGDEVICE = os.path.join(cvn.WIN64, "tests", "regdevice.exe")
PREFIX = os.environ.get("WINEPREFIX", os.path.join(cvn.ROOT, "build", "wine", "prefix"))
SYSTEM64 = os.path.join(PREFIX, "drive_c", "windows", "system32")
SYSTEM32 = os.path.join(PREFIX, "drive_c", "windows", "syswow64")
STANDIN = {32: os.path.join(cvn.WIN32, "tests", "standin", "newdev.dll"),
           64: os.path.join(cvn.WIN64, "tests", "standin", "newdev.dll")}
SYSTEM_CLASS = r"HKLM\System\CurrentControlSet\Control\Class\{4d36e97d-e325-11ce-bfc1-08002be10318}"
GEN_FAILURE = 31
WOW64 = 0xE0000235
RESTART = 0x80000000

INF = r"""[Version]
Signature="$Windows NT$"
Class=System
ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}
Provider=%Prov%
DriverVer=05/01/2021,2.0.0.0

[Manufacturer]
%Prov%=Models,NTx86,NTamd64

[Models]
%Dev%=Inst,HWID
[Models.NTx86]
%Dev%=Inst,HWID
[Models.NTamd64]
%Dev%=Inst,HWID

[Inst]
AddReg=Inst.Reg
[Inst.Reg]
HKR,,CvnMark,,"MARK"
[Inst.Services]
AddService=,2

[Strings]
Prov="Corvane Test"
Dev="Corvane test device"
"""


def wine(*args):
    with open(os.devnull, "wb") as null:
        out = subprocess.run([cvn.WINE64] + list(args), stdout=subprocess.PIPE, stderr=null, stdin=subprocess.DEVNULL)
    return out.stdout.decode("latin-1")


def regdevice(*args):
    out = subprocess.run([cvn.WINE64, REGDEVICE] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL)
    assert out.returncode == 0, out.stdout


class registered:
    """A device with this hardware ID in the prefix for the time of a with block."""

    def __init__(self, hwid):
        self.hwid = hwid

    def __enter__(self):
        regdevice("remove", self.hwid)
        regdevice("add", self.hwid)
        return self

    def __exit__(self, *exc):
        regdevice("remove", self.hwid)


class standins:
    """The scripted newdev.dll in the system folders of the bitnesses given, for a with block; the
    prefix's own file comes back afterwards."""

    def __init__(self, *bits):
        self.bits = bits
        self.placed = []

    def __enter__(self):
        for bits in self.bits:
            target = os.path.join(SYSTEM32 if bits == 32 else SYSTEM64, "newdev.dll")
            saved = target + ".cvnsaved"
            if os.path.exists(target) and not os.path.exists(saved):
                os.rename(target, saved)
            shutil.copy(STANDIN[bits], target)
            self.placed.append((target, saved))
        return self

    def __exit__(self, *exc):
        for target, saved in self.placed:
            os.remove(target)
            if os.path.exists(saved):
                os.rename(saved, target)


def write_inf(folder, hwid, mark):
    path = os.path.join(folder, "drv", "test.inf")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(INF.replace("HWID", hwid).replace("MARK", mark).replace("\n", "\r\n").encode("ascii"))
    return path


def installed_marks():
    return wine("reg", "query", SYSTEM_CLASS, "/s")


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
    odd = os.path.join(folder, 'a b\\c"d')
    os.makedirs(odd, exist_ok=True)
    inf = write_inf(folder, "X", "quoting")
    hwid = 'PCI\\VEN_1&DEV_2 "x" \\'
    calls = os.path.join(folder, "calls.txt")
    env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;newdev=n", "CVN_NEWDEV32": "wow64", "CVN_NEWDEV64": "ok",
           "CVN_NEWDEV_LOG": cvn.winpath(calls)}
    with standins(32, 64):
        r = install(folder, hwid, inf, env=env)
    assert r.code == 1, r
    text = cvn.read(calls, "utf-16-le")
    assert "64|%s|%s" % (hwid, cvn.winpath(inf)) in text, text


if __name__ == "__main__":
    cvn.main()
