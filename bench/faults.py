"""Folders that are hard to write to, run through the 32-bit program: names with blanks and letters
outside ASCII, a log folder that cannot be written, and a full disk. Each case must end with a clear
console line for what failed, keep the old index files, snapshot and settings.cfg whole, and leave a
next run that is correct. Slow, not part of ./dev test, and needs root (it mounts small tmpfs
folders under build/faults and unmounts them); after ./dev build run

    python3 bench/faults.py [CASE...]

It uses the worktree's prefix, starts its server and stops it at the end."""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no caches beside the sources
sys.path.insert(0, os.path.join(ROOT, "bench"))
import kill  # noqa: E402  (sets up the environment; its library and device)

cvn = kill.cvn
HOME = os.path.join(ROOT, "build", "faults")
BIG_PACK = "DP_Pack00.7z"  # its index (about 600 KB) fills the small disks below


def program_folder(name, where="prog"):
    """A folder with a copy of the program and the two driverpacks (one small, one big)."""
    top = os.path.join(HOME, name)
    prog = os.path.join(top, where)
    os.makedirs(os.path.join(prog, "drivers"))
    shutil.copy(cvn.PRODUCT, os.path.join(prog, "CVN.exe"))
    shutil.copy(os.path.join(kill.make_library(), BIG_PACK), os.path.join(prog, "drivers"))
    cvn.driverpack(os.path.join(prog, "drivers"), "DP Café.7z", {"cafe\\cafe.inf": kill.CAFE_INF})
    shutil.rmtree(os.path.join(prog, "src_DP Café.7z"))
    return prog


def run(prog, args, cwd=None):
    result = cvn.run(["-nogui"] + args, cwd=cwd or prog, exe=os.path.join(prog, "CVN.exe"), timeout=300)
    assert result.code == 0, result
    return result.output


class tmpfs:
    """A small file system of our own at path for the time of a with block."""

    def __init__(self, path, options):
        self.path, self.options = path, options

    def __enter__(self):
        os.makedirs(self.path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", self.options, "tmpfs", self.path], check=True)
        return self.path

    def __exit__(self, *exc):
        subprocess.run(["umount", self.path], check=True)


def files(folder):
    out = {}
    for top, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                out[os.path.relpath(os.path.join(top, name), folder)] = f.read()
    return out


def need(condition, what, output=""):
    if not condition:
        raise AssertionError(what + ("\n" + output[-3000:] if output else ""))


# --- the cases ------------------------------------------------------------------------------------

def foreign_letters():
    """Program, driverpack, index and log folders with blanks, accents, Cyrillic and CJK; the
    settings that name them come back in the next run, which reads the indexes."""
    prog = program_folder("letters", "Prögram Ördner/Программа 程序")
    shutil.move(os.path.join(prog, "drivers"), os.path.join(prog, "Tréiber Ordner"))
    out = run(prog, ["-drp_dir:Tréiber Ordner", "-index_dir:Индексы\\CVN 索引", "-log_dir:журнал 日志"])
    need(os.path.exists(os.path.join(prog, "Индексы", "CVN 索引", "DP_Café.bin")), "no index file", out)
    logs = cvn.find(os.path.join(prog, "журнал 日志"), r"log\.txt$")
    need(len(logs) == 1, "no log file", out)
    need("\n  index_dir='" + "?" * 7 + "\\CVN ??'\n" in cvn.read(logs[0]), "the log's index_dir line is cut")
    out = run(prog, [])
    need("Indexing" not in out, "the next run did not read the indexes", out)


def log_under_a_file():
    prog = program_folder("log_under_file")
    with open(os.path.join(prog, "afile"), "w") as f:
        f.write("x")
    out = run(prog, ["-log_dir:afile\\logs"])
    need("ERROR in log_start(): Write-protected,'afile\\logs\\" in out, "no line for the log folder", out)
    need("  log_dir='C:\\users\\" in out and "\\CVN_logs'" in out, "the log did not move to TEMP", out)


def read_only_log():
    prog = program_folder("log_read_only")
    with tmpfs(os.path.join(prog, "ro logs"), "ro,size=64k"):
        out = run(prog, ["-log_dir:ro logs"])
    need("ERROR in log_start(): Write-protected,'ro logs\\" in out, "no line for the log folder", out)
    need(os.path.exists(os.path.join(prog, "indexes", "CVN", "DP_Café.bin")), "no index file", out)


def full_disk(leave):
    """Index, log and snapshot folders and settings.cfg on one small disk, filled up to `leave`
    bytes before a run that would write them all again."""
    prog = program_folder("full_disk_%d" % leave)
    args = ["-drp_dir:..\\drivers", "-filters:1000"]
    with tmpfs(os.path.join(prog, "disk"), "size=1m") as disk:
        run(prog, args, cwd=disk)
        before = files(disk)
        free = os.statvfs(disk).f_bavail * os.statvfs(disk).f_frsize
        with open(os.path.join(disk, "filler"), "wb") as f:
            f.write(bytes(max(0, free - leave)))
        out = run(prog, args + ["-reindex", "-filters:1001"], cwd=disk)
        after = files(disk)
        for name, data in before.items():
            # With room left the small files are written, whole.
            if not name.endswith("log.txt") and not (leave and name == "settings.cfg"):
                need(after.get(name) == data, "%s changed on the full disk" % name, out)
        need(not [n for n, data in after.items() if n.endswith(".snp") and not data], "an empty snapshot", out)
        need(after["settings.cfg"] == before["settings.cfg"].replace(b"-filters:1000", b"-filters:1001") or
             after["settings.cfg"] == before["settings.cfg"], "settings.cfg is not whole", out)
        need("ERROR in driverpack_saveindex(): failed to write 'indexes\\CVN\\DP_Pack00.bin'" in out,
             "no line for the index", out)
        need("'Disk full." in out and "'Success." not in out, "the index's error is not the full disk", out)
        if leave == 0:
            need("ERROR in state_save(): failed fwrite(No space left on device)" in out, "no line for the snapshot", out)
            need("ERROR in settings_save(): failed to write 'settings.cfg'" in out, "no line for settings.cfg", out)
            need("ERROR in log_file(): failed to write 'logs\\" in out, "no line for the log", out)
        os.remove(os.path.join(disk, "filler"))
        out = run(prog, args, cwd=disk)
        need("Indexing" not in out and "damaged" not in out, "the next run did not read the old indexes", out)


CASES = {"foreign_letters": foreign_letters, "log_under_a_file": log_under_a_file, "read_only_log": read_only_log,
         "full_disk": lambda: full_disk(0), "nearly_full_disk": lambda: full_disk(20000)}


def main():
    only = sys.argv[1:]
    shutil.rmtree(HOME, ignore_errors=True)
    subprocess.run([kill.WINESERVER, "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    failed = 0
    try:
        for name, case in CASES.items():
            if only and name not in only:
                continue
            try:
                case()
                print("%-18s ok" % name, flush=True)
            except AssertionError as e:
                failed += 1
                print("%-18s FAILED: %s" % (name, e), flush=True)
    finally:
        subprocess.run([kill.WINESERVER, "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
