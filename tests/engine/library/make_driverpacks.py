#!/usr/bin/env python3
"""Makes the driverpack folder of the indexing tests with 7zz and writes it, file by file, into
driverpacks.h beside this script. Run it again after changing the tree: python3 make_driverpacks.py"""
import os
import random
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

NET_INF = r"""[Version]
Signature="$Windows NT$"
Class=Net
ClassGUID={4d36e972-e325-11ce-bfc1-08002be10318}
Provider=%Acme%
CatalogFile.NTx86=net1.cat
DriverVer=05/12/2010,1.2.3.4

[Manufacturer]
%Acme%=Acme,NTx86,NTamd64.6.1

[Acme]
%LAN.Desc%=LAN_Inst,PCI\VEN_1234&DEV_0001,PCI\VEN_1234

[Acme.NTx86]
%LAN.Desc%=LAN_Inst,PCI\VEN_1234&DEV_0001

[Acme.NTamd64.6.1]
%LAN.Desc%=LAN_Inst,PCI\VEN_1234&DEV_0001&SUBSYS_{sub}

[LAN_Inst]
FeatureScore=0x05

[Strings]
Acme="Acme Networks"
LAN.Desc="Acme LAN Adapter"
"""

def inf(name, ids, klass="System"):
    lines = "".join("%%D%d%%=Inst,%s\r\n" % (i, hwid) for i, hwid in enumerate(ids))
    strings = "".join('D%d="%s device %d"\r\n' % (i, name, i) for i in range(len(ids)))
    return ("[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=%s\r\nProvider=%%P%%\r\nDriverVer=01/02/2012,6.1.0.%d\r\n\r\n"
            "[Manufacturer]\r\n%%P%%=Models\r\n\r\n[Models]\r\n%s\r\n[Inst]\r\n\r\n[Strings]\r\nP=\"%s maker\"\r\n%s"
            % (klass, len(ids), lines, name, strings)).encode("latin-1")

def catalog(osattr):
    u16 = lambda s: s.encode("utf-16-le")
    return b"\x30\x82junk" + u16("OSAttr") + b"\x00\x30\x1e\x00\x00\x00\x00" + u16(osattr + "\0") + b"\x00tail" * 8

def net_inf(sub):
    return NET_INF.replace("{sub}", sub).replace("\n", "\r\n").encode("latin-1")

RANDOM = random.Random(7)
BINARY = bytes(RANDOM.getrandbits(8) for _ in range(3000)) + b"\xe8\0\0\0\0" * 200

# archive (below drivers) -> (7zz switches, {entry: bytes})
ARCHIVES = {
    "DP_LAN_solid.7z": (["-m0=LZMA", "-ms=on"], {
        "lan/net1.inf": net_inf("1"),
        "lan/net1.cat": catalog("2:5.1,2:6.0"),
        "usb/u16.inf": b"\xff\xfe" + inf("Usb16", ["USB\\VID_0001&PID_0002"]).decode("latin-1").encode("utf-16-le"),
        "bin/x.sys": BINARY,
    }),
    "old/DP_LAN_solid.7z": (["-m0=LZMA2", "-ms=off"], {
        "lan/net1.inf": net_inf("2"),
        "lan/net1.cat": catalog("2:5.1"),
    }),
    "my packs/d\u00e9j\u00e0 vu/DP Sound \u00e9.7z": (
        ["-m0=BCJ2", "-m1=LZMA:d20", "-m2=LZMA:d19", "-m3=LZMA:d19", "-mb0:1", "-mb0s1:2", "-mb0s2:3", "-ms=on"], {
            "audio/d\u00e9j\u00e0 vu/snd.inf": inf("Sound", ["HDAUDIO\\FUNC_01&VEN_10EC", "HDAUDIO\\FUNC_01"], "Media"),
            "audio/snd.sys": BINARY,
        }),
    "DP_x_old.7z": (["-m0=LZMA2"], {"x/xa.inf": inf("Xa", ["ACPI\\XA0001"])}),
    "old/DP_x.7z": (["-m0=LZMA"], {"x/xb.inf": inf("Xb", ["ACPI\\XB0001"])}),
    "bzip.7z": (["-m0=BZip2"], {"bz/bz.inf": inf("Bz", ["ACPI\\BZ0001"])}),
    # The x86 filter before LZMA, over x86 calls and an INF whose text has 0xE8 bytes in it.
    "DP_bcj.7z": (["-m0=BCJ", "-m1=LZMA", "-ms=on"], {
        "a/x.sys": BINARY,
        "b/caf\u00e9.inf": inf("Soci\u00e9t\u00e8 \u00e8\u00e8\u00e8", ["PCI\\VEN_E8E8&DEV_00E8"]),
        "c/y.sys": BINARY[::-1] + BINARY,
    }),
}
LOOSE = {
    "loose.inf": inf("Loose", ["ACPI\\PNP0A03"]),
    "lan/loose2.inf": inf("Loose2", ["PCI\\VEN_8086&DEV_1000"]),
    "lan/loose2.cat": catalog("2:6.1"),
    "readme.txt": b"not a driver\r\n",
}

def make(root):
    drivers = os.path.join(root, "drivers")
    for rel, (switches, entries) in ARCHIVES.items():
        src = tempfile.mkdtemp(dir=root)
        for entry, data in entries.items():
            path = os.path.join(src, *entry.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        archive = os.path.join(drivers, *rel.split("/"))
        os.makedirs(os.path.dirname(archive), exist_ok=True)
        tops = sorted(os.listdir(src))
        subprocess.run(["7zz", "a", "-bso0", "-bsp0"] + switches + [archive] + tops, cwd=src, check=True)
    # An archive cut in the middle: its list cannot be read.
    with open(os.path.join(drivers, "DP_LAN_solid.7z"), "rb") as f:
        whole = f.read()
    with open(os.path.join(drivers, "broken.7z"), "wb") as f:
        f.write(whole[: len(whole) // 2])
    for rel, data in LOOSE.items():
        path = os.path.join(drivers, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return drivers

def c_bytes(data):
    rows = []
    for i in range(0, len(data), 24):
        rows.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 24]) + ",")
    return "\n".join(rows)

def main():
    root = tempfile.mkdtemp()
    try:
        drivers = make(root)
        files = []
        for base, _, names in os.walk(drivers):
            for n in sorted(names):
                path = os.path.join(base, n)
                with open(path, "rb") as f:
                    files.append((os.path.relpath(path, drivers).replace(os.sep, "\\"), f.read()))
        files.sort()
        out = ["// The driverpack folder of the indexing tests, made by make_driverpacks.py with 7zz: archives",
               "// with LZMA, LZMA2, BCJ2 and BZip2, solid and not, in sub-folders with blanks and accents, one",
               "// cut in the middle, and loose INF and catalog files. Paths are UTF-8, below the folder.",
               "// Written by the script, not by hand: clang-format leaves it as it is.", "// clang-format off",
               "#pragma once", "#include <cstddef>", "", "namespace fixture {", ""]
        for i, (_, data) in enumerate(files):
            out.append("inline const unsigned char DRIVERPACK_FILE_%d[] = {" % i)
            out.append(c_bytes(data))
            out.append("};")
        out.append("")
        out.append("struct driverpack_file_t { const char *path; const unsigned char *bytes; size_t size; };")
        out.append("inline const driverpack_file_t DRIVERPACK_FILES[] = {")
        for i, (rel, _) in enumerate(files):
            # Each escape ends its literal piece, so that no following letter is read as a hex digit.
            lit = "".join('\\x%02X""' % b if b >= 0x80 else "\\\\" if b == 0x5C else chr(b) for b in rel.encode("utf-8"))
            out.append('    {"%s", DRIVERPACK_FILE_%d, sizeof DRIVERPACK_FILE_%d},' % (lit, i, i))
        out.append("};")
        out.append("")
        out.append("} // namespace fixture")
        with open(os.path.join(HERE, "driverpacks.h"), "w") as f:
            f.write("\n".join(out) + "\n")
    finally:
        shutil.rmtree(root)

if __name__ == "__main__":
    main()
