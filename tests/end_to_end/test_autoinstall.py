"""The installer thread under a stand-in main window (tests/support/installrun): the automatic
installation extracts the recommended driver from its driverpack, installs it through the system's
service, rescans, runs the finish command, removes only what it extracted and sets the exit code;
damaged archives, stops and a closed window end cleanly."""
# The devices come and go through regdevice (installkit), and the stand-ins replace system DLLs of
# the shared prefix: these tests hold the prefix for themselves.
import contextlib
import os
import random
import re
import shutil
import struct
import subprocess

import cvn
import installkit as ti

INSTALLRUN = {32: os.path.join(cvn.WIN32, "tests", "installrun.exe"),
              64: os.path.join(cvn.WIN64, "tests", "installrun.exe")}
FAILED = 0x10000
RESTART = 0x40000000
STR_INST_STOPPING = 179  # "Installation stopped"
PATH_NOT_FOUND = 3
# A crash ends the process instead of waiting in Wine's debugger.
NO_DEBUGGER = {"WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d"}


def pack(folder, hwid, mark, name="pack.7z", extra=None, root=False):
    """A driverpack in folder/drivers with one INF for hwid (in drv\\ or at the root)."""
    files = {"test.inf" if root else "drv\\test.inf": ti.driver_inf(hwid, mark)}
    files.update(extra or {})
    return cvn.driverpack(os.path.join(folder, "drivers"), name, files)


# The default filters and -filters:1206 (FLT_OLD added): a working device (Wine reports no problem
# codes) then shows a driver whose INF has no catalog.
LOOSE_FILTERS = "-filters:1206"
# The product's unattended runs: no questions, no snapshot, settings and system left as they were.
PRODUCT_ARGS = ["-license", "-nosnapshot", "-noslowsysinfo", "-preservecfg", "-norestorepnt", LOOSE_FILTERS]


def installrun(folder, *args, bits=32, env=None, timeout=180, restorepoint=False):
    base = ["-license", "-nosnapshot", "-noslowsysinfo", "-preservecfg", LOOSE_FILTERS]
    if not restorepoint:
        base.append("-norestorepnt")
    return cvn.run(base + list(args), folder, exe=INSTALLRUN[bits], env=env, timeout=timeout)


def unix_path(path):
    """Where a path on the prefix's C: drive or on Z: lies here."""
    if path[:2].upper() == "Z:":
        return path[2:].replace("\\", "/")
    return os.path.join(ti.PREFIX, "drive_c", *path[3:].split("\\"))


def leftovers(path):
    return [n for n in os.listdir(path) if n.startswith("run")] if os.path.isdir(path) else []


@cvn.test
def autoinstall_extracts_installs_rescans_finishes_and_cleans_up():
    # A run that asks for a restart (-disableinstall pretends one) ends with the restart command.
    for extra, code, finish in (([], 1, "-finish_cmd:"), (["-disableinstall"], RESTART | 1, "-finishrb_cmd:")):
        folder = cvn.scratch("auto_install" + ("_rb" if extra else ""))
        hwid = "ROOT\\CVNAUTO_A" + ("_RB" if extra else "")
        mark = "auto-installed" + ("-rb" if extra else "")
        pack(folder, hwid, mark)
        extract = os.path.join(folder, "ex")
        os.makedirs(extract)
        mine = os.path.join(extract, "mine.txt")
        with open(mine, "w") as f:
            f.write("the user's")
        finished, other = os.path.join(folder, "finished.txt"), os.path.join(folder, "other.txt")
        other_option = "-finishrb_cmd:" if finish == "-finish_cmd:" else "-finish_cmd:"
        with ti.registered(hwid):
            r = installrun(folder, "-autoinstall", "-autoclose", "-extractdir:" + cvn.winpath(extract),
                           finish + "echo done>" + cvn.winpath(finished),
                           other_option + "echo wrong>" + cvn.winpath(other), *extra)
            marks = ti.installed_marks()
        assert r.code == code, (extra, r)
        assert (mark in marks) == (not extra), marks
        assert "Extracting via 'app x -y -o" in r.output and ' "drv\\"\'' in r.output, r
        assert "Autoinstall rescan: 0 found" in r.output, r
        cvn.wait_for(lambda: os.path.exists(finished), what="the finish command " + finish)
        assert not os.path.exists(other), (extra, "the other finish command ran")
        assert os.path.exists(mine), "the user's file in -extractdir: is gone"
        assert leftovers(extract) == [], os.listdir(extract)


@cvn.test
def keeptempfiles_keeps_the_extracted_driver_and_disableinstall_installs_nothing():
    folder = cvn.scratch("auto_keep")
    hwid = "ROOT\\CVNAUTO_KEEP"
    pack(folder, hwid, "keep-should-not-appear")
    extract = os.path.join(folder, "ex")
    with ti.registered(hwid):
        r = installrun(folder, "-autoinstall", "-autoclose", "-keeptempfiles", "-disableinstall",
                       "-extractdir:" + cvn.winpath(extract))
        marks = ti.installed_marks()
    assert r.code == RESTART | 1, r
    assert "keep-should-not-appear" not in marks
    kept = leftovers(extract)
    assert len(kept) == 1, os.listdir(extract)
    assert os.path.exists(os.path.join(extract, kept[0], "1", "drv", "test.inf"))


@cvn.test
def a_root_inf_takes_its_whole_archive():
    folder = cvn.scratch("auto_root")
    hwid = "ROOT\\CVNAUTO_ROOT"
    pack(folder, hwid, "root-installed", root=True, extra={"sub\\driver.sys": b"x" * 100})
    extract = os.path.join(folder, "ex")
    with ti.registered(hwid):
        r = installrun(folder, "-autoinstall", "-autoclose", "-keeptempfiles", "-extractdir:" + cvn.winpath(extract))
        marks = ti.installed_marks()
    assert r.code == 1, r
    assert "root-installed" in marks, marks
    kept = leftovers(extract)
    assert os.path.exists(os.path.join(extract, kept[0], "1", "sub", "driver.sys")), r


@cvn.test
def a_damaged_archive_counts_as_a_failed_driver_and_ends():
    folder = cvn.scratch("auto_damaged")
    hwid = "ROOT\\CVNAUTO_DAMAGED"
    archive = pack(folder, hwid, "damaged-should-not-appear",
                   extra={"drv\\big.bin": random.Random(1).randbytes(200000)})
    with ti.registered(hwid):
        # The first run indexes the archive (and installs nothing: -disableinstall).
        installrun(folder, "-autoinstall", "-autoclose", "-disableinstall")
        data = bytearray(open(archive, "rb").read())
        for i in range(64, len(data) - 200, 997):
            data[i] ^= 0x55
        open(archive, "wb").write(bytes(data))
        r = installrun(folder, "-autoinstall", "-autoclose")
        marks = ti.installed_marks()
    assert "damaged-should-not-appear" not in marks
    assert r.code & 0x3FFF0000 == FAILED and r.code & 0xFFFF == 0, r


def layered_pack(folder, layers):
    """A driverpack folder/drivers/pack.7z made in steps: each layer (a 7-Zip method, files as
    cvn.write_files takes them) goes in by an update of the archive with that method."""
    src = os.path.join(folder, "src")
    archive = os.path.join(folder, "drivers", "pack.7z")
    os.makedirs(os.path.dirname(archive))
    for n, (method, files) in enumerate(layers):
        cvn.write_files(src, files)
        paths = [rel.replace("\\", "/") for rel in files]
        subprocess.run(["7zz", "a" if n == 0 else "u", "-bso0", "-bsp0", "-m0=" + method, archive] + paths, cwd=src,
                       check=True)


@cvn.test
def a_driver_folder_that_cannot_be_extracted_fails_only_its_own_driver():
    # Beside drivers of the same archive that come before it in the list (a list of one archive
    # keeps the order of the device IDs): a folder whose name Windows cannot create, and a folder
    # with one file in a method the program lacks (the archive updated with PPMd, then with its
    # first method again).
    cases = (  # INF -> (hardware ID, installed), the later layers, the exit code
        ("badname", {"good one\\drv\\a.inf": ("ROOT\\CVNAUTO_BADNAME_A", True),
                     "good two\\drv\\a.inf": ("ROOT\\CVNAUTO_BADNAME_B", True),
                     "bad .\\drv\\a.inf": ("ROOT\\CVNAUTO_BADNAME_C", False)}, [], FAILED | 2),
        ("method", {"good\\a.inf": ("ROOT\\CVNAUTO_METHOD_A", True), "X\\x.inf": ("ROOT\\CVNAUTO_METHOD_B", False)},
         [("PPMd", {"X\\x.sys": b"MZ" + bytes(range(256)) * 40}), ("LZMA2", {"X\\a.cat": b"catalog"})], FAILED | 1),
    )
    for name, drivers, later, code in cases:
        folder = cvn.scratch("auto_alone_" + name)
        infs = {path: ti.driver_inf(hwid, "alone-" + hwid[5:]) for path, (hwid, _) in drivers.items()}
        layered_pack(folder, [("LZMA2", infs)] + later)
        with contextlib.ExitStack() as devices:
            for hwid, _ in drivers.values():
                devices.enter_context(ti.registered(hwid))
            r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall"], folder, env=NO_DEBUGGER)
            marks = ti.installed_marks()
        log = cvn.read(cvn.find(os.path.join(folder, "logs"), r"_log\.txt$")[-1])
        assert r.code == code, (name, r, log[-3000:])
        for hwid, installed in drivers.values():
            assert ("alone-" + hwid[5:] in marks) == installed, (name, hwid, marks)
        assert log.rstrip().endswith("}stop logging"), (name, log[-3000:])


@cvn.test
def a_pack_damaged_after_three_drivers_installs_those_three():
    # Five drivers in one solid block, indexed while it was whole, then 512 bytes of zeros over
    # the fourth driver's data: the three before the damage come out and install, the fourth and
    # fifth fail. The damage used to fail all five, for LZMA, LZMA2 and BCJ2 alike.
    methods = {"LZMA": ["-m0=LZMA"], "LZMA2": ["-m0=LZMA2"],
               "BCJ2": ["-m0=BCJ2", "-m1=LZMA:d20", "-m2=LZMA:d19", "-m3=LZMA:d19", "-mb0:1", "-mb0s1:2", "-mb0s2:3"]}
    rng = random.Random(4)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
    for method, switches in methods.items():
        folder = cvn.scratch("auto_damaged_block_" + method)
        hwids = ["ROOT\\CVNAUTO_DMG%s_%d" % (method, n) for n in range(1, 6)]
        files = {}
        for n, hwid in enumerate(hwids, 1):
            files["d%d\\drv\\a.inf" % n] = ti.driver_inf(hwid, "damaged-block-" + hwid[5:])
            files["d%d\\drv\\d%d.sys" % (n, n)] = b" ".join(rng.choice(words) for _ in range(8000))[:40000]
        src = os.path.join(folder, "src")
        cvn.write_files(src, files)
        archive = os.path.join(folder, "drivers", "pack.7z")
        subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-ms=on", "-mhc=off"] + switches + [archive, "d1", "d2", "d3",
                        "d4", "d5"], cwd=src, check=True)
        with contextlib.ExitStack() as devices:
            for hwid in hwids:
                devices.enter_context(ti.registered(hwid))
            cvn.run(PRODUCT_ARGS + ["-nogui"], folder)
            with open(archive, "rb") as f:
                data = bytearray(f.read())
            at = 32 + struct.unpack_from("<Q", data, 12)[0] * 7 // 10  # in the fourth driver's data
            data[at:at + 512] = bytes(512)
            with open(archive, "wb") as f:
                f.write(bytes(data))
            r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall"], folder, env=NO_DEBUGGER)
            marks = ti.installed_marks()
        assert r.code == 2 * FAILED | 3, (method, r)
        for n, hwid in enumerate(hwids, 1):
            assert ("damaged-block-" + hwid[5:] in marks) == (n <= 3), (method, hwid)


def big_pack(folder, hwid, mark, name="pack.7z"):
    noise = random.Random(2).randbytes(24 * 1024 * 1024)
    return pack(folder, hwid, mark, name=name, extra={"drv\\big.bin": noise})


@cvn.test
def a_stop_during_extraction_ends_without_counting_and_removes_the_files():
    folder = cvn.scratch("auto_stop")
    hwid = "ROOT\\CVNAUTO_STOP"
    big_pack(folder, hwid, "stopped-should-not-appear")
    extract = os.path.join(folder, "ex")
    with ti.registered(hwid):
        r = installrun(folder, "-autoinstall", "-autoclose", "-extractdir:" + cvn.winpath(extract),
                       env={"CVN_TEST_ACT": "stop-extract"})
        marks = ti.installed_marks()
    assert "acted: stop-extract" in r.output, r
    assert "stopped-should-not-appear" not in marks
    assert r.code == 0, r
    assert leftovers(extract) == [], os.listdir(extract)


@cvn.test
def closing_the_window_during_extraction_stops_and_waits():
    folder = cvn.scratch("auto_close")
    hwid = "ROOT\\CVNAUTO_CLOSE"
    big_pack(folder, hwid, "closed-should-not-appear")
    extract = os.path.join(folder, "ex")
    with ti.registered(hwid):
        r = installrun(folder, "-autoinstall", "-extractdir:" + cvn.winpath(extract), env={"CVN_TEST_ACT": "close"})
        marks = ti.installed_marks()
    assert "acted: close" in r.output, r
    assert "closed-should-not-appear" not in marks
    assert leftovers(extract) == [], os.listdir(extract)


@cvn.test
def a_stop_or_a_new_list_during_installation_lets_that_driver_finish_and_counts_it():
    # shrink: the list handed over meanwhile has no row for the driver; its restart still counts.
    for act in ("stop-install", "shrink"):
        folder = cvn.scratch("auto_" + act)
        hwid = "ROOT\\CVNAUTO_" + act.upper().replace("-", "_")
        pack(folder, hwid, act)
        with ti.registered(hwid):
            r = installrun(folder, "-autoinstall", "-autoclose", "-disableinstall", env={"CVN_TEST_ACT": act})
        assert "acted: " + act in r.output, r
        assert r.code == RESTART | 1, (act, r)


@cvn.test
def the_32bit_installer_installs_through_the_helper_when_refused():
    folder = cvn.scratch("auto_wow64")
    hwid = "ROOT\\CVNAUTO_WOW64"
    pack(folder, hwid, "auto-wow64")
    env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;newdev=n,b", "CVN_NEWDEV32": "wow64"}
    with ti.registered(hwid), ti.standins(32):
        r = installrun(folder, "-autoinstall", "-autoclose", env=env)
        marks = ti.installed_marks()
    assert r.code == 1, r
    assert "auto-wow64" in marks, marks


@cvn.test
def unchecking_the_row_being_extracted_skips_it_without_counting():
    folder = cvn.scratch("auto_uncheck")
    hwid, later = "ROOT\\CVNAUTO_UNCHECK", "ROOT\\CVNAUTO_UNCHECK_LATER"
    # The list orders devices by driverpack name: the big one is extracted first.
    big_pack(folder, hwid, "unchecked-should-not-appear", name="a_big.7z")
    pack(folder, later, "unchecked-later", name="b_small.7z")
    with ti.registered(hwid), ti.registered(later):
        r = installrun(folder, "-autoinstall", "-autoclose", "-disableinstall", env={"CVN_TEST_ACT": "uncheck"})
        marks = ti.installed_marks()
    assert "acted: uncheck" in r.output, r
    assert "unchecked-should-not-appear" not in marks
    # The installation row says the run was stopped from that row while the next one installs.
    assert "installation row: %d\n" % STR_INST_STOPPING in r.output, r
    assert r.code == RESTART | 1, r
    assert "Autoinstall rescan: 0 found" in r.output, r


@cvn.test
def a_restore_point_made_or_refused_and_the_installation_goes_on():
    for script, line in (("made", "rt rest point{ 1(0)"), ("refused", "Failed to create restore point\n")):
        folder = cvn.scratch("auto_restore_" + script)
        hwid = "ROOT\\CVNAUTO_RESTORE_" + script.upper()
        pack(folder, hwid, "restore")
        env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;srclient=n", "CVN_SRCLIENT": script}
        with ti.registered(hwid), ti.standins(32, dll="srclient.dll"):
            r = installrun(folder, "-autoinstall", "-autoclose", env=env, restorepoint=True)
        assert line in r.output, (script, r)
        assert r.code == 1, (script, r)


@cvn.test
def extract_to_copies_the_program_and_the_drivers_and_removes_nothing():
    folder = cvn.scratch("auto_extractto")
    hwid = "ROOT\\CVNAUTO_EXTRACTTO"
    pack(folder, hwid, "extractto-should-not-appear")
    chosen = os.path.join(folder, "chosen")
    os.makedirs(chosen)
    with ti.registered(hwid):
        r = installrun(folder, "-extractdir:" + cvn.winpath(os.path.join(folder, "ex")),
                       env={"CVN_TEST_EXTRACTTO": cvn.winpath(chosen)})
        marks = ti.installed_marks()
    assert "extractto-should-not-appear" not in marks
    assert r.code == 0, r
    assert os.path.getsize(os.path.join(chosen, "cvnapp.exe")) == os.path.getsize(INSTALLRUN[32])
    assert os.path.exists(os.path.join(chosen, "drivers", "drv", "test.inf")), r
    assert "\n" + cvn.winpath(chosen) + "\n" in r.output, "the folder opened is the chosen one"
    assert not os.path.exists(os.path.join(folder, "ex")), "extract-to wrote into -extractdir:"


@cvn.test
def the_program_installs_automatically_without_a_window_and_from_a_path():
    folder = cvn.scratch("auto_product")
    hwid = "ROOT\\CVNAUTO_PRODUCT"
    pack(folder, hwid, "product-installed")
    extract = os.path.join(folder, "ex")
    finished = os.path.join(folder, "finished.txt")
    base = PRODUCT_ARGS
    with ti.registered(hwid):
        r = cvn.run(base + ["-nogui", "-autoinstall", "-extractdir:" + cvn.winpath(extract),
                            "-finish_cmd:echo done>" + cvn.winpath(finished)], folder)
        marks = ti.installed_marks()
    assert r.code == 1, r
    assert "product-installed" in marks, marks
    assert "Autoinstall rescan: 0 found" in r.output, r
    cvn.wait_for(lambda: os.path.exists(finished), what="the finish command")
    assert leftovers(extract) == [], os.listdir(extract)
    other = cvn.scratch("auto_product_path")
    hwid = "ROOT\\CVNAUTO_PATH"
    pack(other, hwid, "path-installed")
    with ti.registered(hwid):
        r = cvn.run(base + ["-nogui", "-PATH", cvn.winpath(os.path.join(other, "drivers"))], folder)
        marks = ti.installed_marks()
    assert r.code == 1, r
    assert "path-installed" in marks, marks
    # With its window on screen as well.
    shown = cvn.scratch("auto_product_shown")
    hwid = "ROOT\\CVNAUTO_SHOWN"
    pack(shown, hwid, "shown-installed")
    with ti.registered(hwid):
        r = cvn.run(base + ["-autoinstall", "-autoclose"], shown)
        marks = ti.installed_marks()
    assert r.code == 1, r
    assert "shown-installed" in marks, marks


def index_header(path):
    """The format version and the code page that an index file names (None for version 0x203)."""
    data = open(path, "rb").read()
    version = struct.unpack_from("<i", data, 3)[0]
    return version, struct.unpack_from("<I", data, 7)[0] if version != 0x203 else None


def to_unmarked_index(path):
    """Rewrites an index file in version 0x204 with code page 0, as that version wrote a file whose
    texts became ASCII by letters lost to '?'."""
    data = open(path, "rb").read()
    open(path, "wb").write(data[:3] + struct.pack("<iI", 0x204, 0) + data[11:])


def to_older_index(path):
    """Rewrites an index file in version 0x203, whose header ends after the version."""
    data = open(path, "rb").read()
    if struct.unpack_from("<i", data, 3)[0] != 0x203:
        data = data[:3] + struct.pack("<i", 0x203) + data[11:]
    open(path, "wb").write(data)


@cvn.test
def a_stick_indexed_under_one_code_page_installs_under_another():
    # A Cyrillic driver folder and INF name, and an archive of ASCII names whose index file is of
    # the version before the code page was recorded. Under 932 (which holds Cyrillic letters too)
    # the first archive is indexed again; the second is read from its file, and that is rewritten.
    # 1251 lacks the Japanese letters of two more archives: a folder's (the UTF-16 INF of DP_J
    # cannot install there) and a UTF-16 INF's text (DP_K). Their texts are '?' there, ASCII,
    # yet their files name 1251, so that 932 indexes them again and installs DP_J's driver; so it
    # does when they come as version 0x204 wrote them, naming no code page.
    folder = cvn.scratch("auto_codepage")
    devices = ("ROOT\\CVNAUTO_CP_NET", "ROOT\\CVNAUTO_CP_PLAIN", "ROOT\\CVNAUTO_CP_KANA")
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_Net.7z",
                   {"\u0421\u0435\u0442\u0435\u0432\u044b\u0435 \u043a\u0430\u0440\u0442\u044b\\"
                    "\u0441\u0435\u0442\u044c.inf": ti.driver_inf(devices[0], "cp-net")})
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_Plain.7z",
                   {"Plain\\p.inf": ti.driver_inf(devices[1], "cp-plain")})
    utf16 = lambda text: b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_J.7z",
                   {"\u30bd\\a.inf": utf16(ti.driver_inf(devices[2], "cp-kana"))})
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_K.7z",
                   {"k\\k.inf": utf16(ti.driver_inf("ROOT\\CVNAUTO_CP_TEXT", "cp-text", device="\u30bd"))})
    index = os.path.join(folder, "indexes", "CVN")
    net, plain = os.path.join(index, "DP_Net.bin"), os.path.join(index, "DP_Plain.bin")
    kana = [os.path.join(index, name) for name in ("DP_J.bin", "DP_K.bin")]
    for locale, codepage, code in (("ru_RU", 1251, FAILED + 2), ("ja_JP", 932, 3)):
        with cvn.codepage(locale) as cp, contextlib.ExitStack() as registered:
            for hwid in devices:
                registered.enter_context(ti.registered(hwid, env=cp.env))
            r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall"], folder, env=dict(NO_DEBUGGER, **cp.env))
            marks = ti.installed_marks(env=cp.env)
        assert r.code == code, (locale, r)
        assert ("cp-kana" in marks) == (locale == "ja_JP"), (locale, marks)
        indexed = [line.rsplit("\\", 1)[-1] for line in r.output.splitlines() if line.startswith("Indexing ")]
        want = ["DP_J.7z", "DP_K.7z", "DP_Net.7z"] + (["DP_Plain.7z"] if locale == "ru_RU" else [])
        assert sorted(indexed) == sorted(want), (locale, r)
        assert index_header(net) == (cvn.INDEX_VERSION, codepage), (locale, index_header(net))
        assert [index_header(path) for path in kana] == [(cvn.INDEX_VERSION, codepage)] * 2, (locale, r)
        assert index_header(plain) == (cvn.INDEX_VERSION, 0), (locale, index_header(plain))
        to_older_index(plain)
        for path in kana:
            to_unmarked_index(path)


@cvn.test
def an_unattended_run_that_cannot_unpack_fails_its_drivers_and_ends():
    folder = cvn.scratch("auto_nowhere")
    hwid = "ROOT\\CVNAUTO_NOWHERE"
    pack(folder, hwid, "nowhere-should-not-appear")
    plain = os.path.join(folder, "plain.txt")
    with open(plain, "w") as f:
        f.write("a file, not a folder")
    finished = os.path.join(folder, "finished.txt")
    with ti.registered(hwid):
        r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall", "-extractdir:" + cvn.winpath(os.path.join(plain, "CVN")),
                                    "-finish_cmd:echo done>" + cvn.winpath(finished)], folder, timeout=120)
        marks = ti.installed_marks()
    assert r.code == FAILED, r
    assert "nowhere-should-not-appear" not in marks
    log = cvn.read(cvn.find(os.path.join(folder, "logs"), r"_log\.txt$")[-1])
    assert "no folder to extract into" in log and "Autoinstall rescan: 0 found" in log, log[-3000:]
    cvn.wait_for(lambda: os.path.exists(finished), what="the finish command")


@cvn.test
def unattended_runs_take_long_inf_paths_through_their_short_form_or_fail_them_with_206():
    # Extracted, one INF lies below long names (its short form is short), the other below so many
    # 8.3 names that its short form is too long as well; then an INF of a plain archive below a
    # long -extractdir:. Both runs go on to their end and remove what they extracted.
    folder = cvn.scratch("auto_longpath")
    hwid, deep = "ROOT\\CVNAUTO_LONGPATH", "ROOT\\CVNAUTO_DEEPPATH"
    cvn.driverpack(os.path.join(folder, "drivers"), "pack.7z",
                   {"a" * 200 + "\\" + "b" * 120 + "\\a.inf": ti.driver_inf(hwid, "longpath-installed"),
                    "abcdefgh\\" * 30 + "a.inf": ti.driver_inf(deep, "deeppath-should-not-appear")})
    extract = os.path.join(folder, "ex")
    with ti.registered(hwid), ti.registered(deep):
        r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall", "-extractdir:" + cvn.winpath(extract)], folder,
                    env=NO_DEBUGGER)
        marks = ti.installed_marks()
    log = cvn.read(cvn.find(os.path.join(folder, "logs"), r"_log\.txt$")[-1])
    assert r.code == FAILED | 1, (r, log[-3000:])
    assert "longpath-installed" in marks and "deeppath-should-not-appear" not in marks, marks
    assert "Short path '" in log and "too long for the service" in log and "Ret 206(CE),0" in log, log[-3000:]
    assert "Autoinstall rescan: 0 found" in log, log[-3000:]
    assert leftovers(extract) == [], os.listdir(extract)
    # Refused as a 32-bit caller, the program starts the helper that it wrote below -extractdir:.
    for refused in (False, True):
        plain = cvn.scratch("auto_longpath_extractdir" + ("_wow64" if refused else ""))
        hwid = "ROOT\\CVNAUTO_LONGEXTRACTDIR" + ("_WOW64" if refused else "")
        mark = "longextractdir-installed" + ("-wow64" if refused else "")
        pack(plain, hwid, mark)
        extract = os.path.join(plain, "e" * 200, "f" * 100)
        env = dict(NO_DEBUGGER)
        if refused:
            env = {"WINEDLLOVERRIDES": NO_DEBUGGER["WINEDLLOVERRIDES"] + ";newdev=n,b", "CVN_NEWDEV32": "wow64"}
        with ti.registered(hwid), ti.standins(*([32] if refused else [])):
            r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall", "-extractdir:" + cvn.winpath(extract)], plain,
                        env=env)
            marks = ti.installed_marks()
        assert r.code == 1, (refused, r)
        assert mark in marks, (refused, marks)
        assert leftovers(extract) == [], os.listdir(extract)
        if refused:
            # Too deep there to be started, the helper went into a folder of its own, gone as well.
            log = cvn.read(cvn.find(os.path.join(plain, "logs"), r"_log\.txt$")[-1])
            helper_dir = re.search(r"\nDir: \((.*)\)\n", log).group(1)
            assert not helper_dir.startswith(cvn.winpath(extract)), helper_dir
            assert not os.path.exists(unix_path(helper_dir)), helper_dir


# Lines that one call writes whole, from the installer's, the worker's and the window's threads (and
# the index folder's sweep, straight to the console): a line of several calls that another line
# split shows one of them after its start.
WHOLE_LINE_STARTS = ("Installing $", "Install32 '", "Ret ", "Extracting via '", "Saving state in '", "{Sync",
                     "}Sync", "Autoinstall rescan:", "DeviceInfo", "Mode:", "Dir: (", "Deleting ")
RET_LINE = re.compile(r"Ret -?\d+(\([0-9A-F]+\),\d)?$")


def spliced_lines(text):
    """The lines of a log or of the console that hold another line inside them."""
    spliced = []
    for line in text.split("\n"):
        if any(line.find(start) > 0 for start in WHOLE_LINE_STARTS):
            spliced.append(line)
        elif line.startswith("Ret ") and not RET_LINE.match(line):
            spliced.append(line)
    return spliced


@cvn.test
def eight_drivers_installed_at_once_leave_no_spliced_line():
    # With the snapshot too, whose line is written in two calls on the worker's thread while the
    # installer's thread begins, and a stale index file that the sweep deletes while the worker's
    # console line of its report steps is open. The archives take a while to index, so that the
    # window is up when the load ends: then the installation begins as the worker starts its reports.
    noise = random.Random(3).randbytes(3 * 1024 * 1024)
    args = [a for a in PRODUCT_ARGS if a != "-nosnapshot"] + ["-nogui", "-autoinstall"]
    for bits, exe in ((32, cvn.PRODUCT), (64, cvn.FAST)):
        folder = cvn.scratch("auto_eight_%d" % bits)
        cvn.write_files(os.path.join(folder, "indexes", "CVN"), {"stale.bin": cvn.STALE_INDEX})
        devices = ["ROOT\\CVNAUTO_EIGHT_%d_%d" % (bits, n) for n in range(8)]
        for n, hwid in enumerate(devices):
            pack(folder, hwid, "eight-%d" % n, name="pack%d.7z" % n, extra={"drv\\big.bin": noise})
        with contextlib.ExitStack() as registered:
            for hwid in devices:
                registered.enter_context(ti.registered(hwid))
            r = cvn.run(args, folder, exe=exe, env=NO_DEBUGGER, timeout=300)
        log = cvn.read(cvn.find(os.path.join(folder, "logs"), r"_log\.txt$")[-1])
        assert r.code == 8, (bits, r, log[-3000:])
        assert log.count("Installing $") == 8 and log.count("  Class:        ") >= 8, (bits, log[-3000:])
        assert "Deleting " in r.output, (bits, r)
        assert spliced_lines(log) == [], (bits, spliced_lines(log))
        assert spliced_lines(r.output) == [], (bits, spliced_lines(r.output))


# Wine's names of the Windows versions the program knows, and how the log names each.
WINDOWS_VERSIONS = (("win2k", "Windows 2000 (5.0."), ("winxp", "Windows XP (5.1."), ("win7", "Windows 7 (6.1."),
                    ("win81", "Windows 8.1 (6.3."))
PER_PROGRAM = r"HKCU\Software\Wine\AppDefaults\cvnver.exe"


@cvn.test
def the_unattended_installation_works_on_every_windows_version():
    # Wine sets the version for a program by its file name: a copy of the program under a name of
    # its own sees it, and the other tests' runs do not.
    exe = os.path.join(cvn.scratch("auto_versions"), "cvnver.exe")
    shutil.copy(cvn.PRODUCT, exe)
    try:
        for wine_name, shown in WINDOWS_VERSIONS:
            ti.wine("reg", "add", PER_PROGRAM, "/v", "Version", "/d", wine_name, "/f")
            folder = cvn.scratch("auto_version_" + wine_name)
            hwid = "ROOT\\CVNAUTO_" + wine_name.upper()
            pack(folder, hwid, "version-" + wine_name)
            with ti.registered(hwid):
                r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall"], folder, exe=exe)
                marks = ti.installed_marks()
            log = cvn.read(cvn.find(os.path.join(folder, "logs"), r"_log\.txt$")[-1])
            assert r.code == 1, (wine_name, r)
            assert "version-" + wine_name in marks, (wine_name, marks)
            assert "Version:     " + shown in log, (wine_name, log[:1500])
    finally:
        ti.wine("reg", "delete", PER_PROGRAM, "/f")


if __name__ == "__main__":
    cvn.main()
