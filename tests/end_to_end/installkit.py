"""What the installation tests share: a device in the prefix, the scripted newdev.dll stand-ins,
an INF that marks the driver key it installs, and a look at the installed drivers."""
import os
import shutil
import subprocess

import cvn

PREFIX = os.environ.get("WINEPREFIX", os.path.join(cvn.ROOT, "build", "wine", "prefix"))
SYSTEM64 = os.path.join(PREFIX, "drive_c", "windows", "system32")
SYSTEM32 = os.path.join(PREFIX, "drive_c", "windows", "syswow64")
STANDIN_DIR = {32: os.path.join(cvn.WIN32, "tests", "standin"), 64: os.path.join(cvn.WIN64, "tests", "standin")}
SYSTEM_CLASS = r"HKLM\System\CurrentControlSet\Control\Class\{4d36e97d-e325-11ce-bfc1-08002be10318}"
GEN_FAILURE = 31
WOW64 = 0xE0000235
RESTART = 0x80000000

INF = r"""[Version]
Signature="$Windows NT$"
Class=System
ClassGuid={4d36e97d-e325-11ce-bfc1-08002be10318}
Provider=%Prov%
DriverVer=05/01/2021,2.0.0.0

[Manufacturer]
%Prov%=Models,NTx86,NTamd64

[Models]
%Dev%=Inst,HWID
[Models.NTx86]
%Dev%=Inst,HWID
[Models.NTamd64]
%Dev%=Inst,HWID

[Inst]
AddReg=Inst.Reg
[Inst.Reg]
HKR,,CvnMark,,"MARK"
[Inst.Services]
AddService=,2

[Strings]
Prov="Corvane Test"
Dev="Corvane test device"
"""


def driver_inf(hwid, mark, device="Corvane test device", driver_ver="05/01/2021,2.0.0.0"):
    """The INF above for one hardware ID, marking its driver key with mark."""
    return (INF.replace("HWID", hwid).replace("MARK", mark).replace("Corvane test device", device)
            .replace("05/01/2021,2.0.0.0", driver_ver))


def wine(*args, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    with open(os.devnull, "wb") as null:
        out = subprocess.run([cvn.WINE64] + list(args), stdout=subprocess.PIPE, stderr=null, stdin=subprocess.DEVNULL,
                             env=full_env)
    return out.stdout.decode("latin-1")


regdevice = cvn.regdevice
registered = cvn.registered


class standins:
    """A scripted stand-in DLL (newdev.dll unless named) in the system folders of the bitnesses
    given, for a with block; the prefix's own file comes back afterwards."""

    def __init__(self, *bits, dll="newdev.dll"):
        self.bits = bits
        self.dll = dll
        self.placed = []

    def __enter__(self):
        for bits in self.bits:
            target = os.path.join(SYSTEM32 if bits == 32 else SYSTEM64, self.dll)
            saved = target + ".cvnsaved"
            if os.path.exists(target) and not os.path.exists(saved):
                os.rename(target, saved)
            shutil.copy(os.path.join(STANDIN_DIR[bits], self.dll), target)
            self.placed.append((target, saved))
        return self

    def __exit__(self, *exc):
        for target, saved in self.placed:
            os.remove(target)
            if os.path.exists(saved):
                os.rename(saved, target)


def installed_marks(env=None):
    """The driver keys of the prefix (of env's prefix when env is given)."""
    return wine("reg", "query", SYSTEM_CLASS, "/s", env=env)
