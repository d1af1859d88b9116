"""Names and INF texts under other system code pages: a letter the code page lacks stays '?' and
never becomes a look-alike, full-width punctuation is no INF syntax, double-byte letters fold as
letters, and console lines show names in the console's code page."""
import contextlib
import os
import re

import cvn
import installkit as ti

# Unattended runs that show a working device's driver (Wine reports no problem codes), change
# nothing of the settings or the system but the drivers, and write no snapshot.
PRODUCT_ARGS = ["-license", "-nosnapshot", "-noslowsysinfo", "-preservecfg", "-norestorepnt", "-filters:1206"]


def fullwidth(text):
    """The full-width forms of the ASCII letters and punctuation of text (U+FF01 to U+FF5E)."""
    return "".join(chr(ord(c) + 0xFEE0) if "!" <= c <= "~" else c for c in text)


def ids_of(text_index):
    return sorted(set(re.findall(r"PCI\\VEN_8B8B&DEV_[0-9A-F]{4}", text_index)))


def text_indexes(folder, encoding):
    """Every text index of the run below folder, as one text."""
    txt = os.path.join(folder, "indexes", "CVN", "txt")
    return "".join(cvn.read(path, encoding) for path in cvn.find(txt, r"\.txt$"))


@cvn.test
def a_letter_the_code_page_lacks_fails_its_own_driver_and_takes_no_other_folder():
    # Under 1252 the folder Fő must not become Fo, which holds an older driver for the same device.
    hwid = "ROOT\\CVNCP_LOOKALIKE"
    folder = cvn.scratch("cp_lookalike")
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_H.7z", {
        "F\u0151\\x.inf": ti.driver_inf(hwid, "cp-newer", driver_ver="05/01/2020,1.0.0.0"),
        "Fo\\x.inf": ti.driver_inf(hwid, "cp-older", driver_ver="05/01/2010,1.0.0.0"),
    })
    with cvn.codepage("de_DE") as cp, cvn.registered(hwid, env=cp.env):
        r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall"], folder, exe=cvn.FAST, env=cp.env)
        marks = ti.installed_marks(env=cp.env)
    # Listed under a name of its own, it fails alone; Fo's driver is not installed in its place.
    log = cvn.read(cvn.find(os.path.join(folder, "logs"), r"_log\.txt$")[-1], cp.encoding)
    assert "| F?\\x.inf |" in log, log
    assert "'F?\\x.inf' holds letters that the system's code page lacks" in r.output, r
    assert "Extracting via" not in r.output, r
    assert "cp-older" not in marks and "cp-newer" not in marks, marks
    assert r.code == 0x10000, r


def inf_text(models, strings, maker_lines):
    return ("[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Net\r\nProvider=Corvane\r\n"
            "DriverVer=01/01/2020,1.0.0.0\r\n\r\n[Manufacturer]\r\n" + maker_lines + "\r\n" + models +
            "\r\n[Inst]\r\nAddReg=\r\n\r\n[Strings]\r\n" + strings)


def index_hr(folder, cp):
    r = cvn.run(["-license", "-nogui", "-index_hr", "-nosnapshot", "-preservecfg"], folder, exe=cvn.FAST, env=cp.env)
    assert r.code == 0, r
    return text_indexes(folder, cp.encoding)


@cvn.test
def fullwidth_punctuation_of_a_utf16_inf_is_no_inf_syntax():
    # Under 1252 a look-alike ';' would make the rest of a line a comment, and '[' ']' a section.
    models = ("[Models.NTamd64]\r\n"
              "Widget=Inst,PCI\\VEN_8B8B&DEV_0001\r\n" +
              fullwidth("Widget;Pro") + "=Inst,PCI\\VEN_8B8B&DEV_0002\r\n" +
              fullwidth("Widget,Lite") + "=Inst,PCI\\VEN_8B8B&DEV_0003\r\n" +
              fullwidth("Widget=Mini") + "=Inst,PCI\\VEN_8B8B&DEV_0004\r\n" +
              fullwidth("Widget%X%") + "=Inst,PCI\\VEN_8B8B&DEV_0005\r\n" +
              fullwidth("[Beta]Widget") + "=Inst,PCI\\VEN_8B8B&DEV_0006\r\n"
              "Widget Next=Inst,PCI\\VEN_8B8B&DEV_0007\r\n")
    text = inf_text(models, "", "Corvane=Models,NTamd64\r\n")
    folder = cvn.scratch("cp_fullwidth")
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_W.7z", {"w\w.inf": b"\xff\xfe" + text.encode("utf-16-le")})
    with cvn.codepage("de_DE") as cp:
        shown = index_hr(folder, cp)
    assert ids_of(shown) == ["PCI\\VEN_8B8B&DEV_%04d" % n for n in range(1, 8)], shown
    assert "mini=inst" not in shown.lower(), shown


@cvn.test
def double_byte_letters_fold_as_letters_in_code_page_and_utf16_infs():
    # In 932 the second byte of a letter may be an ASCII capital: ア is 83 41 and ヂ 83 61, カ is
    # 83 4A and ニ 83 6A. Folded byte by byte, %アイ% and %ヂツ% would be one key and カメラ the
    # section ニメラ.
    models = ("[\u30e2\u30c7\u30eb\u30a2.NTamd64]\r\n"
              "%\u30a2\u30a4%=Inst,PCI\\VEN_8B8B&DEV_1001\r\n"
              "%\u30c2\u30c4%=Inst,PCI\\VEN_8B8B&DEV_1002\r\n"
              "[\u30cb\u30e1\u30e9.NTamd64]\r\n"
              "%\u30a2\u30a4%=Inst,PCI\\VEN_8B8B&DEV_1003\r\n")
    makers = ("%\u30a2\u30a4%=\u30e2\u30c7\u30eb\u30a2,NTamd64\r\n"
              "%\u30c2\u30c4%=\u30ab\u30e1\u30e9,NTamd64\r\n")
    strings = "\u30a2\u30a4=\"\u7b2c\u4e00\u88c5\u7f6e\"\r\n\u30c2\u30c4=\"\u7b2c\u4e8c\u88c5\u7f6e\"\r\n"
    text = inf_text(models, strings, makers)
    folder = cvn.scratch("cp_doublebyte")
    cvn.driverpack(os.path.join(folder, "drivers"), "DP_J.7z", {
        "a\\x.inf": text.encode("cp932"),
        "u\\x.inf": b"\xff\xfe" + text.encode("utf-16-le"),
    })
    with cvn.codepage("ja_JP") as cp:
        shown = index_hr(folder, cp)
    found = re.findall(r"PCI\\VEN_8B8B&DEV_[0-9A-F]{4}", shown)
    assert sorted(found) == ["PCI\\VEN_8B8B&DEV_1001"] * 2 + ["PCI\\VEN_8B8B&DEV_1002"] * 2, shown
    assert shown.count("{\u7b2c\u4e8c\u88c5\u7f6e}") == 2, shown  # the second maker's name
    assert re.search(r"DEV_1002 .*\t\u7b2c\u4e8c\u88c5\u7f6e\r?\n", shown), shown
    assert shown.count("[\u30e2\u30c7\u30eb\u30a2.ntamd64]") == 2, shown


def continued_inf(hwid, mark, construct):
    """installkit's INF for hwid with a line that a backslash ends: the ID goes on after another ID
    ("id") or after the install section ("install"), or [Manufacturer] names its decorations on the
    next line, which alone hold the ID ("maker")."""
    inf = ti.driver_inf(hwid, mark)
    line = "%Dev%=Inst," + hwid
    if construct == "id":
        return inf.replace(line, "%Dev%=Inst,ROOT\\CVNCONT_NONE,\\\n    " + hwid)
    if construct == "install":
        return inf.replace(line, "%Dev%=Inst,\\ ; the ID follows\n\t" + hwid)
    inf = inf.replace("%Prov%=Models,NTx86,NTamd64", "%Prov%=Models,\\\nNTx86,NTamd64")
    return inf.replace("[Models]\n" + line + "\n", "[Models]\n")


@cvn.test
def lines_that_a_backslash_continues_give_their_ids_and_install():
    # Each INF as 8-bit text of the code page and as UTF-16. Under 932 a line may also end with 表
    # (95 5C): its second byte continues nothing, so the next line keeps its own install section.
    constructs = {"id": "ROOT\\CVNCONT_ID", "install": "ROOT\\CVNCONT_INSTALL", "maker": "ROOT\\CVNCONT_MAKER"}
    table = "ROOT\\CVNCONT_TABLE"
    wrong = "%Dev%=Wrong,ROOT\\CVNCONT_NONE,\u8868\n"
    table_inf = (re.sub(r"\[Models[^]]*\]\n", lambda m: m.group(0) + wrong, ti.driver_inf(table, "cont-table")) +
                 "[Wrong]\nAddReg=Wrong.Reg\n[Wrong.Reg]\nHKR,,CvnMark,,\"cont-wrong\"\n[Wrong.Services]\nAddService=,2\n")
    for locale in ("de_DE", "ja_JP"):
        texts = {"c_" + name + "\\x.inf": continued_inf(hwid, "cont-" + name, name)
                 for name, hwid in constructs.items()}
        if locale == "ja_JP":
            texts["t\\x.inf"] = table_inf
        files = {}
        for rel, text in texts.items():
            text = text.replace("\n", "\r\n")
            files[rel] = text.encode(cvn.codepage(locale).encoding)
            files[rel.replace("\\", "_u\\")] = b"\xff\xfe" + text.encode("utf-16-le")
        folder = cvn.scratch("cp_continued_" + locale)
        cvn.driverpack(os.path.join(folder, "drivers"), "DP_C.7z", files)
        devices = list(constructs.values()) + ([table] if locale == "ja_JP" else [])
        with cvn.codepage(locale) as cp, contextlib.ExitStack() as registered:
            for hwid in devices:
                registered.enter_context(cvn.registered(hwid, env=cp.env))
            r = cvn.run(PRODUCT_ARGS + ["-nogui", "-autoinstall", "-index_hr"], folder, env=cp.env)
            marks = ti.installed_marks(env=cp.env)
            shown = text_indexes(folder, cp.encoding)
        for hwid in devices:  # every models line that names it, in both encodings
            lines = sum(text.count(hwid) for text in texts.values())
            assert shown.count(hwid + " ") == 2 * lines, (locale, hwid, shown)
        for name in list(constructs) + (["table"] if locale == "ja_JP" else []):
            assert "cont-" + name in marks, (locale, name, marks)
        assert "cont-wrong" not in marks, (locale, marks)
        assert r.code == len(devices), (locale, r)


@cvn.test
def console_lines_show_names_in_the_consoles_code_page():
    folder = cvn.scratch("cp_console")
    inf = os.path.join(folder, "\u0421\u0435\u0442\u044c", "\u0441\u0435\u0442\u044c.inf")
    cvn.write_files(folder, {os.path.relpath(inf, folder): ti.driver_inf("ROOT\\CVNCP_CONSOLE", "cp-console")})
    archive = os.path.join(os.path.dirname(inf), "\u043d\u0435\u0442.7z")  # missing: the lines are what counts
    with cvn.codepage("ru_RU") as cp:
        install = cvn.run(["-install", "ROOT\\CVNCP_CONSOLE", cvn.winpath(inf)], folder, exe=cvn.FAST, env=cp.env)
        seven = cvn.run(["-7z", "t", cvn.winpath(archive)], folder, exe=cvn.FAST, env=cp.env)
    shown = install.output.encode("latin-1").decode(cp.oem)
    assert "Args:[%s -install ROOT\\CVNCP_CONSOLE %s]" % (cvn.winpath(cvn.FAST), cvn.winpath(inf)) in shown, shown
    assert "Install 'ROOT\\CVNCP_CONSOLE','%s'" % cvn.winpath(inf) in shown, shown
    shown = seven.output.encode("latin-1").decode(cp.oem)
    assert "Executing '7za t %s'" % cvn.winpath(archive) in shown, shown
    assert "^^ 7za t %s" % cvn.winpath(archive) in shown, shown  # the extractor's own line
    assert seven.code == 2, seven


if __name__ == "__main__":
    cvn.main()
