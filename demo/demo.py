"""A small demonstration in build/demo: a driverpack of our own, devices for its drivers in the
demo's own Wine prefix (./dev chose it), and the program on them: its window (`window`), or an
unattended installation whose outcome is told afterwards (`unattended`)."""
import contextlib
import os
import shutil
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("CVN_BUILD_DIR", os.path.join(ROOT, "build"))
os.environ.setdefault("CVN_WIN64_DIR", os.path.join(BUILD, "win64"))
os.environ.setdefault("CVN_WIN32_DIR", os.path.join(BUILD, "win32"))
sys.path.insert(0, os.path.join(ROOT, "tests", "end_to_end"))

import cvn  # noqa: E402
import installkit  # noqa: E402

DEMO = os.path.join(BUILD, "demo")
PACK = "DP_CorvaneDemo.7z"

# Each device's hardware IDs, best first; the first names it.
DEVICES = [
    ["PCI\\VEN_C0DE&DEV_0001&SUBSYS_00011234", "PCI\\VEN_C0DE&DEV_0001"],
    ["USB\\VID_C0DE&PID_0002"],
    ["ROOT\\CVNDEMO_SENSOR"],
]

# (path in the driverpack, hardware ID, device name, DriverVer): the network adapter has two
# drivers, one for its exact ID and an older one for the whole family.
DRIVERS = [
    ("net\\net.inf", DEVICES[0][0], "Corvane Demo Network Adapter", "04/12/2021,2.1.0.0"),
    ("net\\legacy\\netold.inf", DEVICES[0][1], "Corvane Demo Network Adapter (generic)", "09/30/2014,1.0.0.0"),
    ("cardreader\\reader.inf", DEVICES[1][0], "Corvane Demo Card Reader", "11/02/2019,3.4.0.0"),
    ("sensor\\sensor.inf", DEVICES[2][0], "Corvane Demo Sensor", "06/20/2022,1.2.0.0"),
]

# Wine reports no problem codes, so the devices count as working: the default filters plus older
# drivers and the other candidates of a device, so that every demo row and its alternatives show.
OPTIONS = ["-license", "-nosnapshot", "-noslowsysinfo", "-preservecfg", "-norestorepnt", "-filters:1270"]
UNATTENDED = ["-nogui", "-autoinstall", "-autoclose"]
# The exit code after an installation: failed count x 65536 + installed count, and a restart bit.
RESTART = 0x40000000
INSTALLED_MASK = 0xFFFF
FAILED_SHIFT, FAILED_MASK = 16, 0x3FFF


# A catalog's OS attribute as the indexer reads it: "OSAttr" in UTF-16, the value 19 bytes after
# its start. The demo's drivers name every Windows from 2000 to 8.1, as a signed driver would.
OSATTR = "2:5.0,2:5.1,2:5.2,2:6.0,2:6.1,2:6.2,2:6.3"
OSATTR_GAP = 7  # bytes between the end of "OSAttr" and its value


def catalog():
    return b"0\x82" + "OSAttr".encode("utf-16-le") + b"\0" * OSATTR_GAP + OSATTR.encode("utf-16-le") + b"\0\0"


def signed_inf(rel, hwid, name, ver):
    """The test INF for one driver, naming a catalog beside it."""
    inf = installkit.driver_inf(hwid, mark(rel), name, ver)
    return inf.replace("DriverVer=", "CatalogFile=%s.cat\nDriverVer=" % cat_stem(rel), 1)


def cat_stem(rel):
    return os.path.splitext(rel.split("\\")[-1])[0]


def mark(rel):
    return "cvndemo:" + rel.replace("\\", "/")


def prepare():
    """A fresh build/demo (the prefix stays) with the driverpack in drivers/."""
    for name in os.listdir(DEMO) if os.path.isdir(DEMO) else []:
        if name != "prefix":
            path = os.path.join(DEMO, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
    files = {}
    for rel, hwid, name, ver in DRIVERS:
        files[rel] = signed_inf(rel, hwid, name, ver)
        files[rel.rsplit("\\", 1)[0] + "\\" + cat_stem(rel) + ".cat"] = catalog()
    return cvn.driverpack(os.path.join(DEMO, "drivers"), PACK, files)


def outcome(code, marks):
    installed, failed = code & INSTALLED_MASK, (code >> FAILED_SHIFT) & FAILED_MASK
    lines = ["exit code 0x%08X: %d installed, %d failed, %s" %
             (code, installed, failed, "a restart is needed" if code & RESTART else "no restart needed")]
    for rel, hwid, name, ver in DRIVERS:
        if mark(rel) in marks:
            lines.append("  installed %s %s for %s (%s)" % (name, ver.split(",")[1], hwid, rel))
    if not installed and not failed:
        lines.append("  nothing was installed")
    return "\n".join(lines)


def main(mode):
    archive = prepare()
    print("[demo] driverpack %s with %d drivers; %d devices in the prefix %s" %
          (os.path.relpath(archive, ROOT), len(DRIVERS), len(DEVICES), os.path.relpath(os.environ["WINEPREFIX"], ROOT)),
          flush=True)
    args = OPTIONS + (UNATTENDED if mode == "unattended" else [])
    with contextlib.ExitStack() as stack:
        for ids in DEVICES:
            stack.enter_context(cvn.registered(*ids))
        if mode == "window":
            print("[demo] the window is open; close it to end the demonstration", flush=True)
        result = cvn.run(args, DEMO, timeout=None)
        marks = installkit.installed_marks()
    print("[demo] " + outcome(result.code, marks))
    logs = cvn.find(os.path.join(DEMO, "logs"), r"log\.txt$")
    if logs:
        print("[demo] log: " + os.path.relpath(logs[-1], ROOT))
    return 0 if (result.code >> FAILED_SHIFT) & FAILED_MASK == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "unattended"))
