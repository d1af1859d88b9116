"""Drives the real program under the Wine prefix that ./dev prepared."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

ROOT = os.environ.get("CVN_ROOT", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DIST = os.environ.get("CVN_DIST", os.path.join(ROOT, "dist"))
WIN64 = os.environ.get("CVN_WIN64_DIR", os.path.join(ROOT, "build", "win64"))
WIN32 = os.environ.get("CVN_WIN32_DIR", os.path.join(ROOT, "build", "win32"))
SCRATCH = os.environ.get("CVN_SCRATCH", os.path.join(ROOT, "build", "scratch"))
WINE64 = os.environ["CVN_WINE64"]

PRODUCT = os.path.join(DIST, "CVN.exe")      # the 32-bit program
FAST = os.path.join(WIN64, "app", "CVN.exe")  # the same sources as a 64-bit program
RUNEXIT = os.path.join(WIN64, "tests", "runexit.exe")
REGDEVICE = os.path.join(WIN64, "tests", "regdevice.exe")


def winpath(path):
    """A Unix path as Wine's Z: drive sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def scratch(name):
    """A fresh, empty folder for one test."""
    path = os.path.join(SCRATCH, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


class Result:
    def __init__(self, code, output):
        self.code = code
        self.output = output

    def __repr__(self):
        return "exit 0x%08X\n%s" % (self.code, self.output)


def run(args, cwd, exe=PRODUCT, timeout=120, env=None):
    """Runs the program with a list of arguments in cwd; returns its full 32-bit exit code and
    what it printed. Output goes through a file so that Wine's background processes cannot hold
    a pipe open."""
    with tempfile.TemporaryFile() as out:
        full_env = dict(os.environ)
        full_env.update(env or {})
        subprocess.run([WINE64, RUNEXIT, winpath(exe)] + list(args), cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL, timeout=timeout, env=full_env)
        out.seek(0)
        text = out.read().decode("latin-1").replace("\r\n", "\n")
    m = re.search(r"\nexit=0x([0-9A-F]{8})\n?$", text)
    if not m:
        raise AssertionError("no exit code from runexit:\n" + text)
    return Result(int(m.group(1), 16), text[:m.start()])


def write_files(folder, files):
    """Writes files (path below folder -> INF text, written with CRLF, or bytes)."""
    for rel, data in files.items():
        path = os.path.join(folder, *rel.split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(data, str):
            data = data.replace("\n", "\r\n").encode("ascii")
        with open(path, "wb") as f:
            f.write(data)


def driverpack(folder, name, files):
    """Packs files (as write_files takes them) with 7zz into folder/name; the files are written to
    src_<name> beside folder first. Returns the archive."""
    src = os.path.join(os.path.dirname(os.path.abspath(folder)), "src_" + name)
    write_files(src, files)
    os.makedirs(folder, exist_ok=True)
    archive = os.path.abspath(os.path.join(folder, name))
    tops = sorted({rel.split("\\")[0] for rel in files})
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", archive] + tops, cwd=src, check=True)
    return archive


def seven_zip(header, data=b""):
    """A 7z archive around any header bytes, both of its checksums valid: the start header, data (where
    the header's packed streams begin), then header as the next header."""
    tail = struct.pack("<QQI", len(data), len(header), zlib.crc32(header))
    return b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail)) + tail + data + header


# Damaged archives whose checksums are valid: a header that lists a file with data but has no
# streams section (as found on a stick), one that claims 0x0FFFFFFF files and ends, and a packed
# header whose folder list says it lies in external data (38 bytes).
NO_STREAMS = seven_zip(bytes.fromhex("01050111" "0d0061002e0069006e00660000000000"))
MANY_FILES = seven_zip(bytes.fromhex("0105efffffff0000"))
EXTERNAL_FOLDERS = seven_zip(bytes.fromhex("17070b010100"))


def read(path, encoding="latin-1"):
    with open(path, "rb") as f:
        return f.read().decode(encoding)


# A run's log and snapshot names; a run that finds its name taken puts a counter before the suffix.
LOG_NAME = r"log(_\d+)?\.txt$"
SNAPSHOT_NAME = r"state(_\d+)?\.snp$"
# The index files' format version, and the start of an index file of a driverpack that is gone (the
# magic, the version and code page 0), which the sweep deletes.
INDEX_VERSION = 0x205
STALE_INDEX = b"CVM" + INDEX_VERSION.to_bytes(4, "little") + bytes(4) + b"stale index"


def find(folder, pattern):
    """Files in folder whose names match the regular expression."""
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if re.search(pattern, n))


def wait_for(predicate, timeout=30, what="condition"):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def regdevice(*args, env=None):
    """Adds ("add", ids...) or removes ("remove", first id) a device of the prefix (of env's prefix
    when env is given)."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    out = subprocess.run([WINE64, REGDEVICE] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL, env=full_env)
    assert out.returncode == 0, out.stdout


class registered:
    """A device with these hardware IDs (the first names it) in the prefix for the time of a with
    block. Tests that use it hold the prefix alone (tests/CMakeLists.txt looks for this name)."""

    def __init__(self, *ids, env=None):
        self.ids = ids
        self.env = env

    def __enter__(self):
        regdevice("remove", self.ids[0], env=self.env)  # a leftover of an interrupted run
        regdevice("add", *self.ids, env=self.env)
        return self

    def __exit__(self, *exc):
        regdevice("remove", self.ids[0], env=self.env)


class drive:
    """A drive letter of the shared prefix mapped onto a folder for the time of a with block (a link
    in its dosdevices folder), as the letter of a stick is. Wine names a program's current folder
    through the drive that maps the longest part of its path, so a run in that folder starts there
    (the folder itself is then the root "Y:\\")."""

    def __init__(self, target):
        self.target = os.path.abspath(target)
        self.link = None
        self.letter = None

    def __enter__(self):
        prefix = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "wine", "prefix"))
        for letter in "yxwvutsrqponmlkjih":
            link = os.path.join(prefix, "dosdevices", letter + ":")
            try:
                os.symlink(self.target, link)
            except FileExistsError:
                continue
            self.link, self.letter = link, letter.upper() + ":"
            return self
        raise AssertionError("no free drive letter in the prefix")

    def __exit__(self, *exc):
        os.remove(self.link)


def short_name(path):
    """The 8.3 name that Wine gives the last part of path (from cmd's dir /x), or None."""
    parent, name = os.path.split(os.path.abspath(path))
    out = subprocess.run([WINE64, "cmd", "/c", "dir", "/x", winpath(parent)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL).stdout.decode("latin-1")
    for line in out.splitlines():
        m = re.search(r"<DIR>\s+(\S+)\s+(.*?)\s*$", line)
        if m and m.group(2) == name and m.group(1) != name:
            return m.group(1)
    return None


# Locales whose system code pages the tests run under.
CODEPAGES = {"ru_RU": 1251, "ja_JP": 932, "zh_CN": 936, "de_DE": 1252}


class codepage:
    """A Wine prefix of its own whose system code page is the locale's (CODEPAGES), made once
    below the build folder, with its server for the time of a with block. Pass env to run(),
    regdevice() and registered(); encoding reads the program's 8-bit output, oem its console's."""

    def __init__(self, locale):
        self.locale = locale
        self.number = CODEPAGES[locale]
        self.encoding = "cp%d" % self.number
        self.oem = {1251: "cp866", 932: "cp932", 936: "cp936", 1252: "cp850"}[self.number]
        base = os.path.join(os.environ.get("CVN_BUILD_DIR", os.path.join(ROOT, "build")), "wine")
        locpath = os.path.join(base, "locales")
        self.env = {"WINEPREFIX": os.path.join(base, "prefix-" + locale), "LANG": locale + ".UTF-8",
                    "LC_ALL": locale + ".UTF-8", "LOCPATH": locpath}
        self.server = os.environ.get("CVN_WINESERVER", os.path.join(os.path.dirname(WINE64), "wineserver"))

    def _call(self, args, timeout=300):
        full_env = dict(os.environ)
        full_env.update(self.env)
        with tempfile.TemporaryFile() as out:
            code = subprocess.run(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  env=full_env, timeout=timeout).returncode
            out.seek(0)
            return code, out.read().decode("latin-1")

    def __enter__(self):
        locpath = self.env["LOCPATH"]
        if not os.path.isdir(os.path.join(locpath, self.locale + ".UTF-8")):
            os.makedirs(locpath, exist_ok=True)
            subprocess.run(["localedef", "-i", self.locale, "-f", "UTF-8", os.path.join(locpath, self.locale + ".UTF-8")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        prefix = self.env["WINEPREFIX"]
        if not os.path.isfile(os.path.join(prefix, "system.reg")):
            os.makedirs(prefix, exist_ok=True)
            self._call([WINE64, "wineboot", "-i"])
            self._call([self.server, "-w"])
            # A crash ends the program instead of waiting in the debugger.
            self._call([WINE64, "reg", "add", "HKCU\\Software\\Wine\\DllOverrides", "/v", "winedbg.exe",
                        "/d", "", "/f"])
        self._call([self.server, "-p"])
        code, text = self._call([WINE64, "reg", "query", "HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage",
                                 "/v", "ACP"])
        assert re.search(r"ACP\s+REG_SZ\s+%d\b" % self.number, text), "prefix of %s: %s" % (self.locale, text)
        return self

    def __exit__(self, *exc):
        self._call([self.server, "-k"])


_tests = []


def test(fn):
    _tests.append(fn)
    return fn


def main():
    """Runs the module's tests and prints the closing count."""
    passed = failed = 0
    only = sys.argv[1] if len(sys.argv) > 1 else ""
    for fn in _tests:
        if only not in fn.__name__:
            continue
        try:
            fn()
            passed += 1
        except Exception:
            failed += 1
            print("FAILED %s" % fn.__name__)
            traceback.print_exc()
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(0 if failed == 0 and passed > 0 else 1)
