"""Kills the 32-bit program at random moments while it indexes a library and saves its indexes, and
checks after every kill that the next run is correct: the same index files, driverpack report and
ranking as a clean run, no half index file under a real name, no temporary file left once a run
has ended, and a whole settings.cfg. Slow and not part of ./dev test; after ./dev build run

    python3 bench/kill.py [KILLS [SEED]]

(50 kills by default). It uses the worktree's prefix, starts its server and stops it at the end,
and registers a device there for the time of the run, so that the ranking has drivers to show.
The library (12 archives of 200 INFs, made with 7zz once) and the runs live in build/kill."""
import os
import random
import shutil
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def dev_env():
    """The variables that ./dev gives its tools (Wine loader, prefix, server)."""
    out = subprocess.run([os.path.join(ROOT, "dev"), "env"], stdout=subprocess.PIPE, check=True, text=True)
    return dict(line.split("=", 1) for line in out.stdout.splitlines() if "=" in line)


os.environ.update(dev_env())
sys.dont_write_bytecode = True  # no caches beside the sources
sys.path.insert(0, os.path.join(ROOT, "tests", "end_to_end"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import bench  # noqa: E402  (the benchmark's INF and archive makers)
import cvn  # noqa: E402
from test_load import CAFE_INF, DEVICE_IDS  # noqa: E402  (the load test's device and its drivers)

WINE64 = os.environ["CVN_WINE64"]
WINESERVER = os.environ["CVN_WINESERVER"]
HOME = os.path.join(ROOT, "build", "kill")
ARCHIVES, INFS, BINARY_BYTES = 12, 200, 4096
LIBRARY_FORMAT = "2"
# What the program prints when it enters each phase of a run, in order.
PHASES = [("indexing", "Indexing "), ("saving", "Saving indexes for"), ("after saving", "\ndone\n")]


def make_library():
    """The driverpack folder: the archives, and a small pack of drivers for the registered device
    in a sub-folder whose name has a blank."""
    folder = os.path.join(HOME, "library")
    done = os.path.join(folder, ".done")
    if os.path.exists(done) and open(done).read() == LIBRARY_FORMAT:
        return folder
    print("making the library: %d archives of %d INFs, once" % (ARCHIVES, INFS), flush=True)
    shutil.rmtree(folder, ignore_errors=True)
    src = os.path.join(HOME, "src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(folder)
    for a in range(ARCHIVES):
        bench.make_archive((folder, src, a, INFS, BINARY_BYTES))
    cvn.driverpack(os.path.join(folder, "more packs"), "DP_Cafe.7z", {"cafe\\cafe.inf": CAFE_INF})
    shutil.rmtree(os.path.join(folder, "src_DP_Cafe.7z"), ignore_errors=True)
    with open(done, "w") as f:
        f.write(LIBRARY_FORMAT)
    return folder


def new_work(name, library):
    work = os.path.join(HOME, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.symlink(library, os.path.join(work, "drivers"))
    return work


def index_folder(work):
    return os.path.join(work, "indexes", "CVN")


def files_of(folder):
    if not os.path.isdir(folder):
        return {}
    out = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def block(log, start, end):
    a, b = log.find(start), log.find(end)
    assert 0 <= a < b, "no %s block in the log" % start
    return log[a:b]


def outcome(work):
    """What a finished run leaves that the next run and the user rely on."""
    log = cvn.read(os.path.join(work, "logs", "log.txt"))
    with open(os.path.join(work, "settings.cfg"), "rb") as f:
        settings = f.read()
    return {"indexes": files_of(index_folder(work)), "settings": settings,
            "driverpacks": block(log, "Driverpacks\n", "  Sum: "),
            "ranking": [line for line in block(log, "{matcher_print", "}matcher_print").split("\n")
                        if "VEN_CAFE" in line]}


def complete_run(work, *args):
    result = cvn.run(["-nogui", "-nostamp"] + list(args), cwd=work, timeout=300)
    assert result.code == 0, result
    return result


def compare(got, want):
    """The faults of a finished run against the clean run, as texts."""
    faults = []
    stray = sorted(set(got["indexes"]) - set(want["indexes"]))
    missing = sorted(set(want["indexes"]) - set(got["indexes"]))
    differ = sorted(n for n in set(got["indexes"]) & set(want["indexes"]) if got["indexes"][n] != want["indexes"][n])
    for what, names in (("stray", stray), ("missing", missing), ("different", differ)):
        if names:
            faults.append("%s index files: %s" % (what, ", ".join(names)))
    for key in ("settings", "driverpacks", "ranking"):
        if got[key] != want[key]:
            faults.append("%s differ" % key)
    return faults


def after_kill_faults(work, want):
    """Whatever a killed run left must be whole: an index file under its real name is the clean
    run's, settings.cfg is absent or whole."""
    faults = []
    for name, data in files_of(index_folder(work)).items():
        if name.endswith(".tmp"):
            continue
        if name not in want["indexes"]:
            faults.append("killed run left a foreign index file %s" % name)
        elif data != want["indexes"][name]:
            faults.append("killed run left a half index file %s (%d of %d bytes)"
                          % (name, len(data), len(want["indexes"][name])))
    settings = os.path.join(work, "settings.cfg")
    if os.path.exists(settings):
        with open(settings, "rb") as f:
            if f.read() != want["settings"]:
                faults.append("killed run left a broken settings.cfg")
    return faults


def phase_of(output):
    phase = "start-up"
    for name, marker in PHASES:
        if marker in output:
            phase = name
    return phase


def product_pids():
    """The processes of this worktree's program: Wine names each after its Windows path."""
    me = cvn.winpath(cvn.PRODUCT).lower()
    pids = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("latin-1").lower()
        except (OSError, ValueError):
            continue
        if entry.isdigit() and line.startswith(me):
            pids.append(int(entry))
    return pids


def killed_run(work, delay, args):
    """Starts the program, kills its Windows process with SIGKILL after delay seconds, and returns
    the phase it was in, or "ended" when it was done. (The Wine loader's own process is start.exe,
    which starts the program as a process of its own.)"""
    out_path = os.path.join(HOME, "killed.out")
    with open(out_path, "wb") as out:
        proc = subprocess.Popen([WINE64, cvn.winpath(cvn.PRODUCT), "-nogui", "-nostamp"] + args, cwd=work,
                                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            proc.wait(timeout=delay)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
            pids = product_pids()
            assert len(pids) == 1, "not one program process to kill: %s" % pids
            os.kill(pids[0], signal.SIGKILL)
            proc.wait(timeout=60)
    cvn.wait_for(lambda: not product_pids(), what="the killed program to be gone")
    output = cvn.read(out_path).replace("\r\n", "\n")
    return "ended" if ended else phase_of(output)


def timed_reference(work):
    """The clean run, with the moments at which it entered each phase."""
    out_path = os.path.join(HOME, "reference.out")
    seen = {}
    start = time.time()
    with open(out_path, "wb") as out:
        proc = subprocess.Popen([WINE64, cvn.PRODUCT, "-nogui", "-nostamp"], cwd=work, stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        while proc.poll() is None:
            text = cvn.read(out_path).replace("\r\n", "\n")
            for name, marker in PHASES:
                if marker in text and name not in seen:
                    seen[name] = time.time() - start
            time.sleep(0.02)
    assert proc.returncode == 0, cvn.read(out_path)
    return seen, time.time() - start


def prepare(work, mode, rng, want):
    """Sets up the index folder for the next killed run: none, all (indexed again with -reindex) or
    a random part of the clean run's files."""
    folder = index_folder(work)
    if mode == "no indexes":
        shutil.rmtree(folder, ignore_errors=True)
        return []
    if mode == "reindex":
        return ["-reindex"]
    for name in want["indexes"]:
        if rng.random() < 0.5 and os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    return []


def main():
    kills = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    os.makedirs(HOME, exist_ok=True)
    library = make_library()
    subprocess.run([WINESERVER, "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINE64, "wineboot"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with cvn.registered(*DEVICE_IDS):
            failures = kill_loop(library, kills, rng)
    finally:
        subprocess.run([WINESERVER, "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sys.exit(1 if failures else 0)


def kill_loop(library, kills, rng):
    ref = new_work("reference", library)
    phases, total = timed_reference(ref)
    want = outcome(ref)
    assert want["ranking"], "the clean run ranks no driver for the registered device"
    complete_run(ref)
    assert not compare(outcome(ref), want), "a run from the index files differs from the clean run"
    print("clean run: %.1f s; indexing from %.1f s, saving from %.1f s, saved at %.1f s; %d index files"
          % (total, phases.get("indexing", 0), phases.get("saving", 0), phases.get("after saving", 0),
             len(want["indexes"])), flush=True)
    work = new_work("work", library)
    counts, failures = {}, 0
    modes = ["no indexes", "reindex", "some indexes"]
    for i in range(kills):
        mode = modes[i % len(modes)]
        args = prepare(work, mode, rng, want)
        # A third of the kills while the archives are indexed, a third while the indexes are
        # saved, a third anywhere; a run that indexes about half of the archives takes about half
        # the time.
        scale = 0.55 if mode == "some indexes" else 1.0
        saving = phases.get("saving", total * 0.5)
        window = [(0.2, saving), (saving - 0.2, total), (0.2, total)][i // 3 % 3]
        delay = scale * rng.uniform(*window)
        phase = killed_run(work, delay, args)
        counts[phase] = counts.get(phase, 0) + 1
        faults = after_kill_faults(work, want)
        complete_run(work)
        leftovers = [os.path.relpath(os.path.join(top, n), work) for top, _, names in os.walk(work)
                     for n in names if n.endswith(".tmp")]
        if leftovers:
            faults.append("temporary files left after a finished run: " + ", ".join(leftovers))
        faults += compare(outcome(work), want)
        failures += bool(faults)
        print("%2d  %-12s kill at %5.2f s (%-12s) %s" % (i + 1, mode, delay, phase,
                                                       "; ".join(faults) if faults else "correct"), flush=True)
    print("%d kills: %s; %d runs after them wrong" % (kills, ", ".join("%d %s" % (n, p) for p, n in sorted(counts.items())),
                                                     failures))
    return failures


if __name__ == "__main__":
    main()
