"""A small demonstration in build/demo: a driverpack of our own, devices for its drivers in the
demo's own Wine prefix (./dev chose it) that run older drivers of ours, and the program on them:
its window (`window`), or an unattended installation whose outcome is told afterwards
(`unattended`)."""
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

# The drivers that the devices run when the program starts: older releases of the driverpack's,
# installed with -install at the start of every run, so that every run starts from them and the
# driverpack's read as updates. The network adapter's is signed and for its exact ID, so its update
# is only newer and the generic driver, for the family ID, is a worse match: the alternative under
# the adapter's expand button. The others are unsigned, so their signed updates also match better.
# (path below older/, hardware ID, device name, DriverVer, signed)
INSTALLED = [
    ("net\\net.inf", DEVICES[0][0], "Corvane Demo Network Adapter", "03/15/2019,2.0.0.0", True),
    ("cardreader\\reader.inf", DEVICES[1][0], "Corvane Demo Card Reader", "05/10/2016,3.0.0.0", False),
    ("sensor\\sensor.inf", DEVICES[2][0], "Corvane Demo Sensor", "01/08/2020,1.0.0.0", False),
]

# The default filters: each device's best update shows, its other drivers under its expand button.
OPTIONS = ["-license", "-nosnapshot", "-noslowsysinfo", "-preservecfg"]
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


def driver_inf(rel, hwid, name, ver, signed=True):
    """The test INF for one driver, naming a catalog beside it when signed. Its AddReg also writes
    the values that Windows writes into the driver key and Wine leaves out, so that the device scan
    reads the installed driver's date, version and matching ID as it would on Windows."""
    inf = installkit.driver_inf(hwid, mark(rel, ver), name, ver)
    date, version = ver.split(",")
    month, day, year = (int(n) for n in date.split("/"))
    key = ['HKR,,DriverDesc,,"%s"' % name,
           "HKR,,ProviderName,,%Prov%",
           'HKR,,DriverDate,,"%d-%d-%d"' % (month, day, year),
           'HKR,,DriverVersion,,"%s"' % version,
           'HKR,,MatchingDeviceId,,"%s"' % hwid.lower()]
    inf = inf.replace("[Inst.Reg]\n", "[Inst.Reg]\n" + "\n".join(key) + "\n", 1)
    if signed:
        inf = inf.replace("DriverVer=", "CatalogFile=%s.cat\nDriverVer=" % cat_stem(rel), 1)
    return inf


def driver_files(rel, hwid, name, ver, signed=True):
    """The INF of one driver and, when signed, its catalog: path -> contents."""
    files = {rel: driver_inf(rel, hwid, name, ver, signed)}
    if signed:
        files[rel.rsplit("\\", 1)[0] + "\\" + cat_stem(rel) + ".cat"] = catalog()
    return files


def cat_stem(rel):
    return os.path.splitext(rel.split("\\")[-1])[0]


def mark(rel, ver):
    """What a driver writes into its driver key, so that the outcome can tell which one a device runs."""
    return "cvndemo:%s %s" % (rel.replace("\\", "/"), ver.split(",")[1])


def prepare():
    """A fresh build/demo (the prefix stays) with the driverpack in drivers/ and the older drivers
    in older/."""
    for name in os.listdir(DEMO) if os.path.isdir(DEMO) else []:
        if name != "prefix":
            path = os.path.join(DEMO, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
    for rel, hwid, name, ver, signed in INSTALLED:
        cvn.write_files(os.path.join(DEMO, "older"), driver_files(rel, hwid, name, ver, signed))
    files = {}
    for driver in DRIVERS:
        files.update(driver_files(*driver))
    return cvn.driverpack(os.path.join(DEMO, "drivers"), PACK, files)


def install_older():
    """The program installs each device's older driver, one -install request each; False, with
    the failure told, when one fails."""
    for rel, hwid, name, ver, signed in INSTALLED:
        inf = os.path.join(DEMO, "older", *rel.split("\\"))
        result = cvn.run(["-install", hwid, cvn.winpath(inf)], DEMO)
        if result.code != 1:
            print("[demo] -install of %s %s for %s gave 0x%08X:\n%s" %
                  (name, ver.split(",")[1], hwid, result.code, result.output), flush=True)
            return False
    return True


def outcome(code, marks):
    installed, failed = code & INSTALLED_MASK, (code >> FAILED_SHIFT) & FAILED_MASK
    lines = ["exit code 0x%08X: %d installed, %d failed, %s" %
             (code, installed, failed, "a restart is needed" if code & RESTART else "no restart needed")]
    for rel, hwid, name, ver in DRIVERS:
        if mark(rel, ver) in marks:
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
        if not install_older():
            return 1
        print("[demo] the devices run older drivers, installed with -install: " +
              ", ".join("%s %s" % (name, ver.split(",")[1]) for _, _, name, ver, _ in INSTALLED), flush=True)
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
