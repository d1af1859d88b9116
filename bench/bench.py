"""Timings of the 64-bit program, as ratios to a reference taken in the same run, so that figures from
different machines can be compared. Run through ./dev bench [MiB], which builds and starts Wine first.

Each measurement is a function below registered with @measurement; it returns (name, ratio, note)
lines. The driverpack library is generated once per size with 7zz and kept in build/bench."""
import os
import random
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("CVN_BUILD_DIR", os.path.join(ROOT, "build"))
WINE64 = os.environ["CVN_WINE64"]
FAST = os.path.join(BUILD, "win64", "app", "CVN.exe")
EXTRACTOR = os.path.join(BUILD, "win64", "tests", "sevenzip.exe")  # until the program takes -7z
REPEATS = 3
MIB = 1 << 20

_measurements = []


def measurement(fn):
    _measurements.append(fn)
    return fn


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# --- the library ----------------------------------------------------------------------------------

def inf_text(rng, n):
    lines = ["[Version]", 'Signature="$Windows NT$"', "Class=Net", "DriverVer=01/02/2014,1.2.%d.0" % n,
             "[Manufacturer]", "%Vendor%=Models,NTx86,NTamd64"]
    for model in ("Models.NTx86", "Models.NTamd64"):
        lines.append("[%s]" % model)
        for d in range(rng.randint(20, 200)):
            lines.append("%%Dev%d%% = Install%d, PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X" %
                         (d, d % 7, rng.getrandbits(16), rng.getrandbits(16), rng.getrandbits(32)))
    lines += ["[Strings]", 'Vendor="Vendor %d"' % n]
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


def binary(rng, size):
    """Code-like bytes: fresh runs mixed with repeated fragments and calls, packing about 2:1 as
    driver binaries do."""
    fragments = [rng.randbytes(60) + b"\xe8" + bytes(3) for _ in range(256)]
    out = bytearray()
    while len(out) < size:
        out += rng.randbytes(64) if rng.random() < 0.4 else fragments[rng.randrange(len(fragments))]
    return bytes(out[:size])


def make_library(mib):
    """Solid archives of driver folders, about mib MiB unpacked in all; made once per size."""
    folder = os.path.join(BUILD, "bench", "library-%d" % mib)
    done = os.path.join(folder, ".done")
    if os.path.exists(done):
        return folder
    rng = random.Random(mib)
    src_root = os.path.join(BUILD, "bench", "src-%d" % mib)
    subprocess.run(["rm", "-rf", folder, src_root], check=True)
    os.makedirs(folder)
    per_archive = 4 * MIB
    archives = max(1, mib * MIB // per_archive)
    for a in range(archives):
        src = os.path.join(src_root, "pack%02d" % a)
        written = 0
        d = 0
        while written < per_archive:
            drv = os.path.join(src, "vendor %d" % (d % 5), "drv%03d" % d)
            os.makedirs(drv)
            files = {"drv%03d.inf" % d: inf_text(rng, d), "drv%03d.cat" % d: binary(rng, 4096),
                     "drv%03d.sys" % d: binary(rng, rng.randint(20000, 300000))}
            for name, data in files.items():
                with open(os.path.join(drv, name), "wb") as f:
                    f.write(data)
                written += len(data)
            d += 1
        method = ["-m0=BCJ2", "-m1=LZMA:d24", "-m2=LZMA:d19", "-m3=LZMA:d19", "-mb0:1", "-mb0s1:2", "-mb0s2:3"] \
            if a % 2 else ["-m0=LZMA2:d24"]
        subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-ms=on"] + method +
                       [os.path.join(folder, "DP_Pack%02d.7z" % a), "."], cwd=src, check=True)
    subprocess.run(["rm", "-rf", src_root], check=True)
    open(done, "w").close()
    return folder


# --- timing ---------------------------------------------------------------------------------------

def best_time(args, cwd):
    """The shortest of REPEATS runs, in seconds; output goes to a file, as Wine needs."""
    best = None
    for _ in range(REPEATS):
        with tempfile.TemporaryFile() as out:
            start = time.perf_counter()
            code = subprocess.run(args, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL).returncode
            elapsed = time.perf_counter() - start
            if code != 0:
                out.seek(0)
                sys.exit("bench: %s gave %d\n%s" % (args, code, out.read().decode("latin-1")[-2000:]))
        best = elapsed if best is None else min(best, elapsed)
    return best


def extractor_command():
    """CVN.exe -7z when the program takes it, else the extractor's own test program."""
    with tempfile.TemporaryFile() as out:
        subprocess.run([WINE64, FAST, "-7z"], stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        out.seek(0)
        if b"^^ 7za" in out.read():
            return [WINE64, FAST, "-7z"], "CVN.exe -7z"
    return [WINE64, EXTRACTOR], "extractor test program (no -7z yet)"


@measurement
def extract_test(library):
    """`-7z t` over every archive against the host's 7zz doing the same, and against an empty run."""
    command, what = extractor_command()
    archives = sorted(n for n in os.listdir(library) if n.endswith(".7z"))
    ours = sum(best_time(command + ["t", winpath(os.path.join(library, a))], library) for a in archives)
    reference = sum(best_time(["7zz", "t", "-bso0", "-bsp0", "-mmt=1", a], library) for a in archives)
    empty = best_time(command, library) * len(archives)
    return [("7z t / host 7zz t", ours / reference, what),
            ("7z t / start-up only", ours / empty, "%d archives" % len(archives))]


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 8
    library = make_library(mib)
    print("library: %d MiB unpacked in %s" % (mib, library))
    for fn in _measurements:
        for name, ratio, note in fn(library):
            print("%-28s %8.2f   %s" % (name, ratio, note))


if __name__ == "__main__":
    main()
