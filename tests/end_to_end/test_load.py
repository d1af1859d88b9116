"""A whole load without a GUI: a device registered in the prefix, a driverpack that holds drivers
for it, and what one run of the program logs and writes; every entry of archives that 7zz makes with
other settings (the x86 filter, end markers, blocks that end just past the reader's input step); the
snapshot of that run loaded again in both builds, with emulated bitness and Windows versions; and
the notebook test of a live scan against its own snapshot."""
import os
import random
import re
import struct
import subprocess
import threading
import time

import cvn


DEVICE_IDS = ["PCI\\VEN_CAFE&DEV_0001&SUBSYS_00011234", "PCI\\VEN_CAFE&DEV_0001"]
AC_ADAPTER_IDS = ["ACPI\\ACPI0003", "*ACPI0003"]

# Three models sections of one maker (plain, 32-bit and 64-bit), and a second INF in a folder
# whose drivers fit only the Windows version that their DriverVer names (7.x: Windows 7).
CAFE_INF = r"""[Version]
Signature="$WINDOWS NT$"
Class=System
ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}
Provider=%Maker%
DriverVer=03/15/2021,2.0.0.1

[Manufacturer]
%Maker%=Cafe,NTx86,NTamd64

[Cafe]
%Plain%=Cafe_Install,PCI\VEN_CAFE&DEV_0001

[Cafe.NTx86]
%X86%=Cafe_Install,PCI\VEN_CAFE&DEV_0001&SUBSYS_00011234

[Cafe.NTamd64]
%X64%=Cafe_Install,PCI\VEN_CAFE&DEV_0001&SUBSYS_00011234

[Cafe_Install]

[Strings]
Maker="Cafe Devices"
Plain="Cafe Controller (plain)"
X86="Cafe Controller (x86)"
X64="Cafe Controller (x64)"
"""

SEVEN_INF = r"""[Version]
Signature="$WINDOWS NT$"
Class=System
Provider=%Maker%
DriverVer=01/10/2019,7.0.0.1

[Manufacturer]
%Maker%=Seven

[Seven]
%Dev%=Seven_Install,PCI\VEN_CAFE&DEV_0001

[Seven_Install]

[Strings]
Maker="Cafe Devices"
Dev="Cafe Controller (Windows 7 only)"
"""

NOTEBOOK_INF = r"""[Version]
Signature="$WINDOWS NT$"
Class=System
Provider=%Maker%
DriverVer=05/05/2020,3.0.0.0

[Manufacturer]
%Maker%=Book

[Book]
%Dev%=Book_Install,PCI\VEN_CAFE&DEV_0001&SUBSYS_00011234

[Book_Install]

[Strings]
Maker="Cafe Devices"
Dev="Cafe Controller (notebooks)"
"""


def last_log(folder):
    logs = cvn.find(os.path.join(folder, "logs"), cvn.LOG_NAME)
    assert logs, "no log in " + folder
    return cvn.read(logs[-1])


def ranking(log):
    """The matcher report's rows for the test device, best first: (validity, score, section, text)."""
    start, end = log.find("{matcher_print"), log.find("}matcher_print")
    assert 0 <= start < end, log
    rows = []
    for line in log[start:end].split("\n"):
        if re.match(r"  \d \| ", line) and "VEN_CAFE" in line:
            cells = [c.strip() for c in line.split("|")]
            rows.append((int(cells[0]), int(cells[1], 16), cells[6], line))
    return rows


def by_section(rows):
    return {section: (validity, score) for validity, score, section, _ in rows}


def run_nogui(folder, *args, exe=cvn.PRODUCT):
    result = cvn.run(["-nogui"] + list(args), cwd=folder, exe=exe)
    assert result.code == 0, result
    return result


_live = {}


def live_load():
    """One live run with the device and the driverpack; made once: (folder, output, log, snapshot)."""
    if _live:
        return _live["value"]
    folder = cvn.scratch("load_live")
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_Cafe.7z",
               {"cafe\\cafe.inf": CAFE_INF, "matchver\\seven\\seven.inf": SEVEN_INF})
    with cvn.registered(*DEVICE_IDS):
        result = run_nogui(folder, "-index_hr")
    snapshots = cvn.find(os.path.join(folder, "logs"), cvn.SNAPSHOT_NAME)
    assert len(snapshots) == 1, snapshots
    # Kept apart, so that the snapshots of later runs can be told from it.
    machine = os.path.join(folder, "machine.snp")
    os.replace(snapshots[0], machine)
    _live["value"] = (folder, result.output, last_log(folder), machine)
    return _live["value"]


@cvn.test
def one_run_logs_system_device_and_ranked_candidates_and_writes_indexes_and_snapshot():
    folder, output, log, _ = live_load()
    # The only load of a run without GUI is overtaken by the shut-down, and still reported.
    assert "*** START *** 1,0\n" in output and "*** CANCEL ***\n" in output, output
    assert re.search(r"lowprioirity\.\[.*?6.*?7.*?8.*?9\]", output, re.S), output
    assert "Windows\n  Version:     Windows 7 (6.1." in log, log
    assert "HardwareID\n  %s\n  %s\n" % tuple(DEVICE_IDS) in log, log
    rows = ranking(log)
    sections = by_section(rows)
    assert sorted(sections) == ["cafe", "cafe.ntamd64", "cafe.ntx86", "seven"], rows
    # 64-bit Windows 7: the amd64 section is the manufacturer's best, so the plain and x86 ones
    # are not usable; the 7.x driver fits this Windows. Usable candidates come first.
    assert sections["cafe.ntamd64"][0] == 1 and sections["seven"][0] == 1, rows
    assert sections["cafe"][0] == 0 and sections["cafe.ntx86"][0] == 0, rows
    assert [r[0] for r in rows] == sorted((r[0] for r in rows), reverse=True), rows
    assert os.path.isfile(os.path.join(folder, "indexes", "CVN", "DP_Cafe.bin"))
    text_index = cvn.read(os.path.join(folder, "indexes", "CVN", "txt", "DP_Cafe.txt"))
    assert "PCI\\VEN_CAFE&DEV_0001&SUBSYS_00011234" in text_index, text_index


@cvn.test
def the_next_run_reads_the_index_and_ranks_the_same():
    folder, _, log, _ = live_load()
    os.remove(cvn.find(os.path.join(folder, "logs"), cvn.LOG_NAME)[0])
    with cvn.registered(*DEVICE_IDS):
        result = run_nogui(folder, "-nosnapshot")
    assert "Indexing " not in result.output, result
    assert [r[3] for r in ranking(last_log(folder))] == [r[3] for r in ranking(log)]


@cvn.test
def the_snapshot_ranks_alike_in_both_builds_without_the_device():
    folder, _, log, snapshot = live_load()
    expected = [r[3] for r in ranking(log)]
    for exe in (cvn.PRODUCT, cvn.FAST):
        for old in cvn.find(os.path.join(folder, "logs"), "(%s|%s)" % (cvn.LOG_NAME, cvn.SNAPSHOT_NAME)):
            os.remove(old)
        result = run_nogui(folder, "-ls:" + cvn.winpath(snapshot), exe=exe)
        assert "Loading state from" in result.output, result
        # A loaded machine is not asked for its motherboard, and is saved again under a new name.
        assert "ROOT\\CIMV2" not in result.output, result
        assert len(cvn.find(os.path.join(folder, "logs"), cvn.SNAPSHOT_NAME)) == 1, exe
        assert [r[3] for r in ranking(last_log(folder))] == expected, exe


@cvn.test
def damaged_archives_are_left_out_and_the_good_one_is_offered():
    folder = cvn.scratch("load_damaged")
    drivers = os.path.join(folder, "drivers")
    cvn.driverpack(drivers, "DP_Cafe.7z", {"cafe\\cafe.inf": CAFE_INF})
    damaged = {"DP_NoStreams.7z": cvn.NO_STREAMS, "DP_ManyFiles.7z": cvn.MANY_FILES}
    cvn.write_files(drivers, damaged)
    with cvn.registered(*DEVICE_IDS):
        result = run_nogui(folder, "-license")
    assert "*** CANCEL ***" in result.output, result
    log = last_log(folder)
    for name in damaged:
        assert re.search(r"ERROR in driverpack_indexarchive\(\): failed to list '.*\\%s' " % name, log), (name, log)
    assert {"cafe", "cafe.ntx86", "cafe.ntamd64"} <= set(by_section(ranking(log))), log
    assert os.path.isfile(os.path.join(folder, "indexes", "CVN", "DP_Cafe.bin"))


def small_inf(n):
    return ("[Version]\nSignature=\"$WINDOWS NT$\"\nClass=System\nProvider=%%M%%\nDriverVer=01/01/2020,1.0.0.%d\n\n"
            "[Manufacturer]\n%%M%%=Models\n\n[Models]\n%%D%%=Inst,PCI\\VEN_F00D&DEV_%04X\n\n[Inst]\n\n"
            "[Strings]\nM=\"Food Devices\"\nD=\"Food device %d\"\n" % (n, n, n)).replace("\n", "\r\n").encode("ascii")


def packed_size(archive):
    listing = subprocess.run(["7zz", "l", "-slt", archive], capture_output=True, text=True, check=True).stdout
    return max(int(size) for size in re.findall(r"^Packed Size = (\d+)$", listing, re.M))


def packed_to(archive, switches, target, n):
    """An archive of one block that packs to exactly target bytes: INF n, with random bytes after
    its text that make up the length."""
    src = os.path.join(os.path.dirname(os.path.dirname(archive)), "src_" + os.path.basename(archive))
    filler = random.Random(target).randbytes(target + 4096)
    length, tried = target - 300, set()
    while length not in tried and len(tried) < 64:
        tried.add(length)
        cvn.write_files(src, {"f\\food.inf": small_inf(n) + b";" + filler[:length]})
        if os.path.exists(archive):
            os.remove(archive)
        subprocess.run(["7zz", "a", "-bso0", "-bsp0"] + switches + [archive, "f"], cwd=src, check=True)
        got = packed_size(archive)
        if got == target:
            return
        length += target - got
        while length in tried and len(tried) < 64:
            length += 1
    raise AssertionError("no length packs %s to %d" % (switches, target))


def x86_binary(rnd, shared):
    """Driver code as the x86 filter sees it: calls (E8 and a small displacement) among other bytes,
    with a part that every binary shares, so that the decoder copies from converted code."""
    code = bytearray()
    while len(code) < 6000:
        code += rnd.randbytes(rnd.randint(1, 9)) + b"\xe8" + struct.pack("<i", rnd.randint(-40000, 40000))
    return bytes(code[:3000]) + shared + bytes(code[3000:])


@cvn.test
def every_inf_and_catalog_of_valid_archives_is_indexed():
    # The x86 filter over a solid block as 7-Zip's settings give it, then single blocks whose packed
    # sizes lie around multiples of the reader's 16 KiB input step, with and without end markers.
    folder = cvn.scratch("load_settings")
    drivers = os.path.join(folder, "drivers")
    rnd = random.Random(5)
    shared = rnd.randbytes(8000)
    files = {}
    for n in range(40):
        files["d%02d\\drv.sys" % n] = x86_binary(rnd, shared)
        files["d%02d\\food.inf" % n] = small_inf(n)
        files["d%02d\\food.cat" % n] = b"catalog " * 20 + bytes([n])
    src = os.path.join(folder, "src")
    cvn.write_files(src, files)
    expected = {}
    filtered = {"BCJ_LZMA2": ["-mf=BCJ"], "BCJ_LZMA": ["-m0=BCJ", "-m1=LZMA"], "BCJ_LZMA_eos": ["-m0=BCJ", "-m1=LZMA:eos"],
                "BCJ_Copy": ["-m0=BCJ", "-m1=Copy"]}
    for name, switches in filtered.items():
        archive = os.path.join(drivers, "DP_%s.7z" % name)
        subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-ms=on"] + switches + [archive] + sorted(os.listdir(src)),
                       cwd=src, check=True)
        expected["DP_" + name] = range(40)
    n = 100
    for method, switches in (("LZMA2", ["-m0=LZMA2"]), ("LZMA_eos", ["-m0=LZMA:eos"]), ("LZMA", ["-m0=LZMA"])):
        for target in (16384 * k + d for k in (1, 2) for d in range(-1, 6)):
            name = "DP_%s_%d" % (method, target)
            packed_to(os.path.join(drivers, name + ".7z"), switches, target, n)
            expected[name] = [n]
            n += 1
    run_nogui(folder, "-index_hr", exe=cvn.FAST)
    log = last_log(folder)
    assert "failed to extract" not in log, log
    for name, devices in expected.items():
        assert os.path.isfile(os.path.join(folder, "indexes", "CVN", name + ".bin")), name
        text_index = cvn.read(os.path.join(folder, "indexes", "CVN", "txt", name + ".txt"))
        missing = [d for d in devices if "PCI\\VEN_F00D&DEV_%04X" % d not in text_index]
        assert not missing, (name, missing)


@cvn.test
def a_snapshot_that_does_not_load_gives_a_machine_without_devices():
    folder = cvn.scratch("load_badsnapshot")
    result = run_nogui(folder, "-ls:" + cvn.winpath(os.path.join(folder, "missing.snp")))
    assert "FAILED(" in result.output and "*** CANCEL ***" in result.output, result
    assert "{matcher_print[devices=0," in last_log(folder)


@cvn.test
def emulated_bitness_and_version_change_validity_and_scores():
    folder, _, log, snapshot = live_load()
    native = by_section(ranking(log))

    def emulated(*args):
        for old in cvn.find(os.path.join(folder, "logs"), cvn.LOG_NAME):
            os.remove(old)
        run_nogui(folder, "-nosnapshot", "-ls:" + cvn.winpath(snapshot), *args)
        return by_section(ranking(last_log(folder)))

    x86 = emulated("-a:32")
    assert x86["cafe.ntx86"][0] == 1 and x86["cafe.ntamd64"][0] == 0 and x86["cafe"][0] == 0, x86
    x64 = emulated("-a:64")
    assert x64 == native, (x64, native)
    # Windows XP: the 7.x driver does not fit, and scores leave out the feature score.
    xp = emulated("-v:51")
    assert xp["seven"][0] == 0 and native["seven"][0] == 1, (xp, native)
    for section, (_, score) in xp.items():
        assert score < 0x10000 <= native[section][1], (section, xp, native)


@cvn.test
def a_notebook_and_its_own_snapshot_rank_alike():
    folder = cvn.scratch("load_notebook")
    with cvn.registered(*DEVICE_IDS), cvn.registered(*AC_ADAPTER_IDS):
        marker = re.search(r"Marker: '(.*)'", run_nogui(folder, "-nosnapshot").output)
        assert marker and marker.group(1), "no notebook marker"
        # The notebook folder of this machine's maker: valid only on a notebook.
        cvn.driverpack(os.path.join(folder, "drivers"), "DP_Book.7z",
                   {marker.group(1) + "\\cafe\\book.inf": NOTEBOOK_INF})
        run_nogui(folder)
        live_log = last_log(folder)
    snapshot = cvn.find(os.path.join(folder, "logs"), cvn.SNAPSHOT_NAME)[-1]
    for old in cvn.find(os.path.join(folder, "logs"), cvn.LOG_NAME):
        os.remove(old)
    run_nogui(folder, "-nosnapshot", "-ls:" + cvn.winpath(snapshot))
    snapshot_log = last_log(folder)
    # No system battery, but an AC adapter and no known monitor: a notebook, in both.
    for log in (live_log, snapshot_log):
        assert "  Type:        Laptop\n" in log, log
    live, loaded = ranking(live_log), ranking(snapshot_log)
    assert [r[3] for r in live] == [r[3] for r in loaded], (live, loaded)
    assert live and live[0][0] == 1, live


STAMPED = re.compile(r"^(\d{4}_\d\d_\d\d__\d\d_\d\d_\d\d__)(.*)_(log|state)(_\d+)?\.(txt|snp)$")


def runs_of(folder, exe, count):
    """Starts count -nogui -license runs at once and waits for all; returns their results."""
    results = [None] * count
    start = threading.Barrier(count)

    def one(i):
        start.wait()
        results[i] = run_nogui(folder, "-license", exe=exe)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(results), results
    return results


def own_files(logs, before):
    """The logs and snapshots of the runs since before (a listing of logs): (logs, snapshots)."""
    new = sorted(set(os.listdir(logs)) - set(before))
    for name in new:
        assert STAMPED.match(name), (name, new)
        data = open(os.path.join(logs, name), "rb").read()
        if name.endswith(".txt"):
            text = data.decode("latin-1")
            assert text.startswith("{start logging\n") and text.endswith("}stop logging"), (name, text[-200:])
            assert text.count("{start logging") == 1 and text.count("}stop logging") == 1 and "\0" not in text, name
        else:
            assert data.startswith(b"CVM\x01\x01\0\0"), name
    return [n for n in new if n.endswith(".txt")], [n for n in new if n.endswith(".snp")]


@cvn.test
def runs_of_one_second_keep_their_own_logs_and_snapshots():
    # Two runs started together, and a run whose names of this second and the next ones another
    # run already has: each run writes a whole log and a snapshot of its own, and leaves the other
    # run's files as they were.
    folder = cvn.scratch("load_together")
    os.makedirs(os.path.join(folder, "drivers"))
    logs = os.path.join(folder, "logs")
    os.makedirs(logs)
    for exe in (cvn.FAST, cvn.PRODUCT):
        before = os.listdir(logs)
        runs_of(folder, exe, 2)
        made_logs, made_snapshots = own_files(logs, before)
        assert len(made_logs) == 2 and len(made_snapshots) == 2, (exe, made_logs, made_snapshots)
    computer = STAMPED.match(made_logs[0]).group(2)
    now = time.time()
    others = {}
    for second in range(60):
        stamp = time.strftime("%Y_%m_%d__%H_%M_%S__", time.localtime(now + second)) + computer + "_"
        others[stamp + "log.txt"] = b"another run's log"
        others[stamp + "state.snp"] = b"another run's snapshot"
    cvn.write_files(logs, others)
    for exe in (cvn.FAST, cvn.PRODUCT):
        before = os.listdir(logs)
        runs_of(folder, exe, 1)
        made_logs, made_snapshots = own_files(logs, before)
        assert len(made_logs) == 1 and len(made_snapshots) == 1, (exe, made_logs, made_snapshots)
        assert all(STAMPED.match(n).group(4) for n in made_logs + made_snapshots), (exe, made_logs, made_snapshots)
    for name, data in others.items():
        assert open(os.path.join(logs, name), "rb").read() == data, name


if __name__ == "__main__":
    cvn.main()
