"""Timings of the 64-bit program, as ratios to a reference taken in the same run, so that figures from
different machines can be compared. Run through ./dev bench [MiB [measurement...]], which builds and
starts Wine first; MiB of driver binaries (400 by default) sizes the library, and naming measurements
(cold, warm, growth, matching, list_view, extract_ten, window) runs only those. A summary line
closes the report.

Each measurement is a function below registered with @measurement; it returns (name, ratio, target,
note) lines, target None for a figure without a promise. The driverpack library is generated once per
size with 7zz and kept in build/bench; the small tools bench/*_win.cpp are compiled here against the
64-bit libraries."""
import multiprocessing
import os
import random
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("CVN_BUILD_DIR", os.path.join(ROOT, "build"))
WINE64 = os.environ["CVN_WINE64"]
FAST = os.path.join(BUILD, "win64", "app", "CVN.exe")
REPEATS = 3
MIB = 1 << 20

_measurements = []


def measurement(fn):
    _measurements.append(fn)
    return fn


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- the library ----------------------------------------------------------------------------------

# The full library; a quicker run passes fewer MiB of driver binaries and everything scales with it.
FULL_MIB = 400
FULL_ARCHIVES = 40
INFS_PER_ARCHIVE = 200
MODELS_LINES_PER_INF = 125      # on average: 40 x 200 x 125 = 1,000,000 hardware IDs
# Bumped whenever the library's shape changes, so that a library made before is made again.
LIBRARY_FORMAT = "3"


def inf_lines(rng, n, models_lines, sections=2):
    """An INF of `models_lines` hardware-ID lines spread over `sections` models sections, each
    line's name from [Strings]."""
    models = ["Models%d.NTamd64" % s for s in range(sections)]
    lines = ["[Version]", 'Signature="$Windows NT$"', "Class=Net", "CatalogFile=drv%03d.cat" % n,
             "DriverVer=01/02/2013,1.2.%d.0" % n, "[Manufacturer]"]
    lines += ["%%Vendor%d%%=Models%d,NTamd64" % (s, s) for s in range(sections)]
    strings = ["[Strings]"] + ['Vendor%d="Vendor %d"' % (s, s) for s in range(sections)]
    for s, model in enumerate(models):
        lines.append("[%s]" % model)
        for d in range(models_lines * (s + 1) // sections - models_lines * s // sections):
            lines.append("%%Dev%d_%d%% = Install%d, PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X" %
                         (s, d, d % 7, rng.getrandbits(16), rng.getrandbits(16), rng.getrandbits(32)))
            strings.append('Dev%d_%d="Network adapter %d of kind %d"' % (s, d, d, s))
    for k in range(7):
        lines += ["[Install%d.NTamd64]" % k, "CopyFiles=Files%d" % k, "[Install%d.NTamd64.Services]" % k,
                  "AddService=drv%d,2,Service%d" % (k, k)]
    return lines + strings


def inf_bytes(lines, utf16):
    text = "\r\n".join(lines) + "\r\n"
    return text.encode("utf-16") if utf16 else text.encode("latin-1")


def binary(rng, size):
    """Code-like bytes: fresh runs mixed with repeated fragments and calls, packing about 2:1 as
    driver binaries do."""
    fragments = [rng.randbytes(60) + b"\xe8" + bytes(3) for _ in range(256)]
    out = bytearray()
    while len(out) < size:
        out += rng.randbytes(64) if rng.random() < 0.4 else fragments[rng.randrange(len(fragments))]
    return bytes(out[:size])


def library_shape(mib):
    """(archives, INFs per archive, binary bytes per driver) for a library of about mib MiB."""
    archives = max(2, FULL_ARCHIVES * mib // FULL_MIB)
    per_driver = mib * MIB // (archives * INFS_PER_ARCHIVE)
    return archives, INFS_PER_ARCHIVE, per_driver


def make_archive(job):
    """One solid archive of driver folders: odd ones through BCJ2 as 7z packs x86 code, every other
    even one through the x86 filter before LZMA2 (-mf=BCJ), the rest LZMA2 alone."""
    folder, src_root, a, infs, per_driver = job
    rng = random.Random(a)
    src = os.path.join(src_root, "pack%02d" % a)
    for d in range(infs):
        drv = os.path.join(src, "vendor %d" % (d % 5), "drv%03d" % d)
        os.makedirs(drv)
        lines = inf_lines(rng, d, rng.randint(MODELS_LINES_PER_INF // 2 + 1, MODELS_LINES_PER_INF * 3 // 2))
        sys_size = rng.randint(per_driver // 2, per_driver * 3 // 2) - 4096
        files = {"drv%03d.inf" % d: inf_bytes(lines, d % 2 == 1), "drv%03d.cat" % d: binary(rng, 4096),
                 "drv%03d.sys" % d: binary(rng, max(sys_size, 1024))}
        for name, data in files.items():
            with open(os.path.join(drv, name), "wb") as f:
                f.write(data)
    if a % 2:
        method = ["-m0=BCJ2", "-m1=LZMA:d24", "-m2=LZMA:d19", "-m3=LZMA:d19", "-mb0:1", "-mb0s1:2", "-mb0s2:3"]
    else:
        method = ["-m0=LZMA2:d24"] + (["-mf=BCJ"] if a % 4 == 2 else [])
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-ms=on", "-mmt=2"] + method +
                   [os.path.join(folder, "DP_Pack%02d.7z" % a), "."], cwd=src, check=True)
    subprocess.run(["rm", "-rf", src], check=True)


def make_library(mib):
    """The driverpack folder for a library of about mib MiB of driver binaries, made once."""
    folder = os.path.join(BUILD, "bench", "library-%d" % mib)
    done = os.path.join(folder, ".done")
    if os.path.exists(done) and open(done).read() == LIBRARY_FORMAT:
        return folder
    archives, infs, per_driver = library_shape(mib)
    print("making the library: %d archives of %d INFs (%d MiB), once" % (archives, infs, mib), flush=True)
    src_root = os.path.join(BUILD, "bench", "src-%d" % mib)
    subprocess.run(["rm", "-rf", folder, src_root], check=True)
    os.makedirs(folder)
    with multiprocessing.Pool(max(1, os.cpu_count() // 2)) as pool:
        pool.map(make_archive, [(folder, src_root, a, infs, per_driver) for a in range(archives)])
    subprocess.run(["rm", "-rf", src_root], check=True)
    with open(done, "w") as f:
        f.write(LIBRARY_FORMAT)
    return folder


# --- the tools ------------------------------------------------------------------------------------

TOOLS = ["bench_index", "bench_peak", "bench_parse", "bench_match", "bench_list", "bench_window"]
# The program's compiled resources (the built-in theme and language), for the tools that draw.
RESOURCES = os.path.join(BUILD, "win64", "app", "CMakeFiles", "CVN.dir", "__", "resources", "cvn.rc.res")
DRAWS = {"bench_list"}
CXXFLAGS = ["-O2", "-std=c++20", "-municode", "-Wall", "-Wextra", "-Werror", "-Wno-unused-parameter",
            "-Wno-missing-field-initializers", "-DUNICODE", "-D_UNICODE", "-D_WIN32_WINNT=0x0500"]


def link_libraries():
    """The 64-bit program's own link line, so that the tools link what it links."""
    win64 = os.path.join(BUILD, "win64")
    with open(os.path.join(win64, "build.ninja")) as f:
        lines = f.read().split("\n")
    at = next(i for i, line in enumerate(lines) if line.startswith("build app/CVN.exe"))
    libs = next(line for line in lines[at:] if line.strip().startswith("LINK_LIBRARIES")).split("=", 1)[1].split()
    return [lib if lib.startswith("-") else os.path.join(win64, lib) for lib in libs] + ["-lpsapi"]


def build_tools():
    """Compiles each bench/<tool>_win.cpp when it or the libraries are newer than its program."""
    out = os.path.join(BUILD, "bench", "tools")
    os.makedirs(out, exist_ok=True)
    libs = link_libraries()
    lzma = os.path.join(os.environ["CVN_DEPS_DIR"], "lzma", "lzma-9.22", "C")
    inputs = [os.path.abspath(__file__), os.path.join(ROOT, "bench", "bench_win.h"), RESOURCES] + [lib for lib in libs if lib.endswith(".a")]
    for tool in TOOLS:
        src = os.path.join(ROOT, "bench", tool + "_win.cpp")
        exe = os.path.join(out, tool + ".exe")
        if os.path.exists(exe) and os.path.getmtime(exe) > max(os.path.getmtime(i) for i in inputs + [src]):
            continue
        resources = [RESOURCES] if tool in DRAWS else []
        subprocess.run(["x86_64-w64-mingw32-g++"] + CXXFLAGS +
                       ["-I" + ROOT, "-I" + os.path.join(BUILD, "win64", "generated"), "-I" + lzma, src] +
                       resources + libs + ["-static", "-o", exe], check=True)
    return {tool: os.path.join(out, tool + ".exe") for tool in TOOLS}


# --- running --------------------------------------------------------------------------------------

def run(args, cwd):
    """Runs a program to its end and returns (seconds, output); output goes to a file, as Wine needs."""
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        code = subprocess.run(args, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
        out.seek(0)
        text = out.read().decode("latin-1")
    if code != 0:
        sys.exit("bench: %s gave %d\n%s" % (args, code, text[-2000:]))
    return elapsed, text


def best_time(args, cwd, repeats=REPEATS):
    """The shortest of `repeats` runs, in seconds."""
    return min(run(args, cwd)[0] for _ in range(repeats))


def figures(text):
    """The "name value..." lines that the tools print, as name -> list of numbers."""
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 2:
            try:
                out[parts[0]] = [float(p) for p in parts[1:]]
            except ValueError:
                pass
    return out


def tool(name, args, cwd):
    return figures(run([WINE64, TOOLS_EXE[name]] + args, cwd)[1])


# The names of the figures with a target, met and missed, for the summary.
verdicts = {"ok": [], "MISSED": []}


def line(name, ratio, target, note=""):
    """One line of the report; target None is a figure without a promise."""
    verdict = "" if target is None else ("ok" if ratio <= target else "MISSED")
    if verdict:
        verdicts[verdict].append(name)
    print("%-46s %8.3f   %-8s %-7s %s" % (name, ratio, "-" if target is None else "<= %g" % target, verdict, note),
          flush=True)


TOOLS_EXE = {}


# --- the program's own runs -----------------------------------------------------------------------

class Run:
    """The folders of the program's runs over one library: indexes, logs and a working folder."""

    def __init__(self, library):
        self.library = library
        self.root = os.path.join(os.path.dirname(library), "run-" + os.path.basename(library))
        self.index = os.path.join(self.root, "index")
        self.logs = os.path.join(self.root, "logs")
        self.last_save = 0.0  # seconds the last run took to save its indexes
        os.makedirs(self.logs, exist_ok=True)

    def command(self, *extra):
        return [WINE64, FAST, "-nogui", "-noslowsysinfo", "-nosnapshot", "-preservecfg",
                "-drp_dir:" + winpath(self.library), "-index_dir:" + winpath(self.index),
                "-log_dir:" + winpath(self.logs)] + list(extra)

    def indexes_seconds(self, command):
        """Runs the program and reads the indexing time from the times of its new log."""
        before = set(os.listdir(self.logs))
        _, output = run(command, self.root)
        new = sorted(set(os.listdir(self.logs)) - before)
        logs = [n for n in new if re.search(r"_log(_\d+)?\.txt$", n)]
        if not logs:
            sys.exit("bench: the program wrote no log\n" + output[-2000:])
        with open(os.path.join(self.logs, logs[-1]), "rb") as f:
            text = f.read().decode("latin-1")
        for name in new:
            os.remove(os.path.join(self.logs, name))
        found = re.search(r"^\s+indexes:\s+(\d+)", text, re.M)
        if not found:
            sys.exit("bench: no indexing time in the log")
        saved = re.search(r"^\s+indexsave:\s+(\d+)", text, re.M)
        self.last_save = int(saved.group(1)) / 1000.0 if saved else 0.0
        return int(found.group(1)) / 1000.0, output


def archives_of(library):
    return sorted(n for n in os.listdir(library) if n.endswith(".7z"))


# --- the measurements -----------------------------------------------------------------------------

# Rounds of the cold measurement: each reads the whole library twice, so fewer than REPEATS.
COLD_ROUNDS = 2


@measurement
def cold(library, ctx):
    """Indexing from scratch against our extractor testing the same archives (LZMA2, LZMA2 behind the
    x86 filter, BCJ2), start-up taken off; the two taken in turn, the best of each, so that both see
    the same machine."""
    r = ctx["run"]
    every = winpath(os.path.join(library, "*.7z"))
    start_up = best_time([WINE64, FAST, "-7z"], library)
    indexing = test = save = float("inf")
    for _ in range(COLD_ROUNDS):
        indexing = min(indexing, r.indexes_seconds(r.command("-reindex"))[0])
        save = min(save, r.last_save)
        test = min(test, best_time([WINE64, FAST, "-7z", "t", every], library, 1) - start_up)
    host = best_time(["7zz", "t", "-bso0", "-bsp0", "-mmt=1", "*.7z"], library, 1)
    ctx["test_all"] = test
    ctx["cold"] = indexing
    return [("cold: indexes / -7z t", indexing / test, 1.2, "%.2f s / %.2f s" % (indexing, test)),
            ("extractor: -7z t / host 7zz t", test / host, None, "%.2f s / %.2f s" % (test, host)),
            ("cold: saving the indexes / indexes", save / indexing, None, "%.2f s / %.2f s" % (save, indexing))]


@measurement
def warm(library, ctx):
    """Loading the saved indexes against decoding the index files alone; the peak working set of
    the whole program against the unpacked indexes."""
    r = ctx["run"]
    decoded = tool("bench_index", ["decode", winpath(r.index)], r.root)
    decode, unpacked = decoded["decode"][0], decoded["unpacked_bytes"][0]
    loads, peaks = [], []
    for _ in range(REPEATS):
        seconds, output = r.indexes_seconds([WINE64, TOOLS_EXE["bench_peak"], winpath(FAST)] + r.command()[2:])
        loads.append(seconds)
        peaks.append(figures(output)["peak_working_set"][0])
    ctx["warm"] = min(loads)
    peak = min(peaks)
    if peak <= 0:
        sys.exit("bench: the peak working set could not be read")
    return [("warm: load / decoding alone", min(loads) / decode, 1.5, "%.3f s / %.3f s" % (min(loads), decode)),
            ("warm: peak / (1.5 x unpacked indexes + 64 MiB)", peak / (1.5 * unpacked + 64 * MIB), 1.0,
             "peak %.0f MiB, unpacked %.0f MiB" % (peak / MIB, unpacked / MIB))]


@measurement
def growth(library, ctx):
    """Four times the models lines and sections in one INF, and four times the INFs in one archive."""
    folder = os.path.join(BUILD, "bench", "growth")
    made = os.path.join(folder, ".done")
    if not os.path.exists(made):
        subprocess.run(["rm", "-rf", folder], check=True)
        rng = random.Random(4)
        for scale in (1, 4):
            for utf16 in (False, True):
                name = os.path.join(folder, "inf%d%s.inf" % (scale, "u" if utf16 else ""))
                os.makedirs(folder, exist_ok=True)
                with open(name, "wb") as f:
                    f.write(inf_bytes(inf_lines(rng, 1, 500 * scale, 2 * scale), utf16))
            pack = os.path.join(folder, "archive%d" % scale)
            os.makedirs(pack)
            src = os.path.join(folder, "src%d" % scale)
            for d in range(50 * scale):
                drv = os.path.join(src, "drv%03d" % d)
                os.makedirs(drv)
                with open(os.path.join(drv, "drv%03d.inf" % d), "wb") as f:
                    f.write(inf_bytes(inf_lines(rng, d, 125), d % 2 == 1))
                with open(os.path.join(drv, "drv%03d.sys" % d), "wb") as f:
                    f.write(binary(rng, 20000))
            subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-ms=on", os.path.join(pack, "DP_Growth.7z"), "."],
                           cwd=src, check=True)
            subprocess.run(["rm", "-rf", src], check=True)
        open(made, "w").close()
    out = []
    for kind, suffix in (("ANSI", ""), ("UTF-16", "u")):
        one = tool("bench_parse", [winpath(os.path.join(folder, "inf1%s.inf" % suffix))], folder)["parse"]
        four = tool("bench_parse", [winpath(os.path.join(folder, "inf4%s.inf" % suffix))], folder)["parse"]
        out.append(("growth: INF x4 lines+sections (%s)" % kind, four[0] / one[0], 5.0,
                    "%d -> %d IDs, %.2f -> %.2f ms" % (one[1], four[1], one[0] * 1e3, four[0] * 1e3)))
    times = {}
    for scale in (1, 4):
        pack = os.path.join(folder, "archive%d" % scale)
        index = os.path.join(folder, "index%d" % scale)
        os.makedirs(index, exist_ok=True)
        times[scale] = min(cold_seconds(pack, index) for _ in range(REPEATS))
    out.append(("growth: archive x4 INFs (indexing)", times[4] / times[1], 5.0,
                "%.0f -> %.0f ms" % (times[1] * 1e3, times[4] * 1e3)))
    return out


def cold_seconds(pack, index):
    _, text = run([WINE64, TOOLS_EXE["bench_index"], winpath(pack), winpath(index)], pack)
    found = re.search(r"cold ([0-9.]+) s", text)
    return float(found.group(1))


@measurement
def matching(library, ctx):
    """300 devices of 10 IDs against the library, and against synthetic libraries of 250,000 and
    1,000,000 IDs in 40 driverpacks with the same candidates, then four times the candidates. The
    lookups do the same work whatever the library's size, so the 1.25 allowed for four times the
    IDs is what the larger tables may cost in cache misses."""
    r = ctx["run"]
    f = tool("bench_match", [winpath(library), winpath(r.index)], r.root)
    warm_load, match = f["warm_load"][0], f["match_library"][0]
    cands = f["candidates"]
    return [("match: 300x10 IDs / warm load", match / warm_load, 0.05,
             "%.1f ms / %.0f ms, %d IDs" % (match * 1e3, warm_load * 1e3, f["library_ids"][0])),
            ("match: x4 IDs in library, same candidates", f["match_large"][0] / f["match_small"][0], 1.25,
             "%.1f -> %.1f ms, %d candidates" % (f["match_small"][0] * 1e3, f["match_large"][0] * 1e3, cands[0])),
            ("match: x4 candidates, same library", f["match_large_4x_candidates"][0] / f["match_large"][0], 5.0,
             "%d -> %d candidates" % (cands[1], cands[2]))]


@measurement
def list_view(library, ctx):
    """Painting the list window's back buffer, and the hand-over with carry-over against it; the
    paint plan alone shows the model's share of a paint."""
    f = tool("bench_list", [], BUILD)
    many, few, handover = f["paint_5000"][0], f["paint_50"][0], f["handover_5000"][0]
    plan_many, plan_few = f["paint_plan_5000"][0], f["paint_plan_50"][0]
    steps = "; fill %.2f, filter %.2f, carry %.2f, layout %.2f ms" % tuple(t * 1e3 for t in f["handover_steps"])
    return [("list: paint 5000 / 50 rows", many / few, 2.0,
             "%.2f ms / %.2f ms, %d colours" % (many * 1e3, few * 1e3, f["painted_colours"][0])),
            ("list: hand-over 5000 rows / 10 paints", handover / (10 * many), 1.0,
             "%.2f ms / %.2f ms%s" % (handover * 1e3, 10 * many * 1e3, steps)),
            ("list: paint plan 5000 / 50 rows (model only)", plan_many / plan_few, None,
             "%.1f us / %.1f us" % (plan_many * 1e6, plan_few * 1e6))]


@measurement
def extract_ten(library, ctx):
    """Ten checked drivers of one solid archive in one extractor run, with the command line that the
    installer builds (INF folders ending in a backslash), against testing that archive."""
    archive = archives_of(library)[1]
    path = winpath(os.path.join(library, archive))
    out = os.path.join(BUILD, "bench", "extracted")
    folders = ' '.join('"vendor %d\\drv%03d\\"' % (d % 5, d) for d in range(0, 200, 20))
    exe = winpath(FAST)

    def exactly(line):
        return [WINE64, TOOLS_EXE["bench_peak"], "--line", exe, line]

    def extract():
        subprocess.run(["rm", "-rf", out], check=True)
        return run(exactly('app -7z x -y "%s" -o"%s" %s' % (path, winpath(out), folders)), library)[0]
    took = min(extract() for _ in range(REPEATS))
    infs = sum(1 for _, _, names in os.walk(out) for n in names if n.endswith(".inf"))
    test = best_time(exactly('app -7z t "%s"' % path), library)
    ratio = took / test
    return [("extract: 10 drivers / -7z t, one archive", ratio if infs == 10 else float("inf"), 1.2,
             "%d of 10 INFs out, %.2f s / %.2f s" % (infs, took, test))]


# A tenth of a second: a window that takes longer to answer is one that a person sees stall.
NOTICED_SECONDS = 0.1
# The progress row steps once per archive as it is indexed and once as its index is saved; it may
# stand still over a few steps' share of the load, no longer, as archives differ in size and method.
STILL_STEPS = 3.0


@measurement
def window(library, ctx):
    """The window while the whole library is indexed afresh: the longest it takes to answer against
    what a person notices, and the longest the list's picture stands still against one progress
    step's share of the load. An index folder of its own, so that the others keep theirs."""
    r = ctx["run"]
    index = os.path.join(r.root, "index-window")
    args = [winpath(FAST), "-license", "-reindex", "-noslowsysinfo", "-nosnapshot", "-preservecfg",
            "-drp_dir:" + winpath(library), "-index_dir:" + winpath(index), "-log_dir:" + winpath(r.logs)]
    indexing, output = r.indexes_seconds([WINE64, TOOLS_EXE["bench_window"]] + args)
    f = figures(output)
    load, archives = f["load"][0], len(archives_of(library))
    if load <= 0 or f["replies"][0] == 0:
        sys.exit("bench: the window's load was not seen")
    share = load / (2 * archives)
    out = [("window: longest reply while indexing / 0.1 s", f["reply_longest"][0] / NOTICED_SECONDS, 1.0,
            "%.0f ms longest, %.1f ms median, %d replies in %.1f s" %
            (f["reply_longest"][0] * 1e3, f["reply_median"][0] * 1e3, f["replies"][0], load)),
           ("window: longest still progress / step's share", f["still_longest"][0] / share, STILL_STEPS,
            "%.2f s / %.2f s, %d changes, %d steps" % (f["still_longest"][0], share, f["progress_changes"][0],
                                                        2 * archives))]
    if "cold" in ctx:
        out.append(("window: indexes with the window / without", indexing / ctx["cold"], None,
                    "%.2f s / %.2f s" % (indexing, ctx["cold"])))
    return out


def summary():
    met, missed = verdicts["ok"], verdicts["MISSED"]
    print("summary: %d of %d targets met%s" % (len(met), len(met) + len(missed),
                                               "; missed: " + ", ".join(missed) if missed else ""), flush=True)


def main():
    """./dev bench [MiB [measurement...]]: every measurement, or only those named."""
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else FULL_MIB
    only = set(sys.argv[2:])
    library = make_library(mib)
    archives, infs, _ = library_shape(mib)
    print("library: %d archives, %d INFs, about %d MiB of driver binaries, in %s" %
          (archives, archives * infs, mib, library), flush=True)
    TOOLS_EXE.update(build_tools())
    ctx = {"run": Run(library)}
    print("%-46s %8s   %-8s %s" % ("measurement", "ratio", "target", ""))
    for fn in _measurements:
        if only and fn.__name__ not in only:
            continue
        for name, ratio, target, note in fn(library, ctx):
            line(name, ratio, target, note)
    summary()


if __name__ == "__main__":
    main()
