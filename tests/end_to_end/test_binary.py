"""The product is one 32-bit console program that runs on Windows 2000: it needs no DLL beside it
and imports only functions that Windows 2000 has (newer ones are looked up at run time)."""
import os
import re
import subprocess

import cvn

ALLOWED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "win2000_imports.txt")


def pe_dump(path):
    return subprocess.run(["i686-w64-mingw32-objdump", "-p", path], capture_output=True, text=True,
                          check=True).stdout


def imports(dump):
    found, dll = set(), None
    for line in dump.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        m = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\w+)$", line)
        if m and dll:
            found.add("%s!%s" % (dll, m.group(1)))
    return found


def allowed():
    with open(ALLOWED) as f:
        return {l.strip().lower() for l in f if l.strip() and not l.startswith("#")}


@cvn.test
def product_is_a_32bit_console_program():
    dump = pe_dump(cvn.PRODUCT)
    assert "file format pei-i386" in dump, "not a 32-bit program"
    assert re.search(r"Subsystem\s+00000003", dump), "not a console program"
    assert "large address aware" in dump, "not large-address aware"


@cvn.test
def product_imports_only_windows_2000_functions():
    extra = sorted(i for i in imports(pe_dump(cvn.PRODUCT)) if i.lower() not in allowed())
    assert not extra, "imports not known to exist on Windows 2000:\n  " + "\n  ".join(extra)


if __name__ == "__main__":
    cvn.main()
