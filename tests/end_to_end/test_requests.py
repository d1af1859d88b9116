"""The command-line requests: -cfg: files, the help window, the installed-ID list and its check,
and the archive extractor mode."""
import os
import shutil
import subprocess
import tempfile

import cvn

HWID = "PCI\\VEN_10EC&DEV_8168"


def write(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)


@cvn.test
def cfg_file_replaces_settings_cfg():
    folder = cvn.scratch("requests_cfg")
    write(os.path.join(folder, "settings.cfg"), '"-lang:from settings" -expertmode')
    write(os.path.join(folder, "opts.cfg"), "; comment\r\n  /showdrpnames\r\n-lang:fromcfg -?\r\n\"-theme:from cfg\"\r\n")
    # A "-?" in the file would open the help window and the run would not end.
    result = cvn.run(["-nogui", "-cfg:opts.cfg"], cwd=folder)
    assert result.code == 0, result
    saved = cvn.read(os.path.join(folder, "settings.cfg"))
    assert '"-lang:" "-theme:from cfg" -showdrpnames ' in saved, saved
    assert "-expertmode" not in saved, saved


@cvn.test
def missing_cfg_file_reads_no_settings():
    folder = cvn.scratch("requests_cfg_missing")
    write(os.path.join(folder, "settings.cfg"), "-expertmode")
    result = cvn.run(["-nogui", "/CFG:none.cfg"], cwd=folder)
    assert result.code == 0, result
    assert "Failed to open 'none.cfg'" in result.output, result
    assert "-expertmode" not in cvn.read(os.path.join(folder, "settings.cfg"))


@cvn.test
def hwid_installed_answers_through_the_exit_code():
    folder = cvn.scratch("requests_hwid")
    write(os.path.join(folder, "ids.txt"), "USB\\VID_046D&PID_C52B\r\n" + HWID + "&SUBSYS_1\r\n")
    cases = [
        (["-HWIDInstalled:" + HWID + "=ids.txt"], 1),
        (["-hwidinstalled:PCI\\VEN_8086&DEV_1234=ids.txt"], 0),
        (["-HWIDInstalled:" + HWID + "=missing.txt"], 0),
    ]
    for args, code in cases:
        result = cvn.run(args, cwd=folder)
        assert result.code == code, (args, result)
    # The check runs once logging has started, and ends the run before anything is created or saved.
    assert cvn.find(os.path.join(folder, "logs"), cvn.LOG_NAME)
    assert not os.path.exists(os.path.join(folder, "settings.cfg"))
    assert not os.path.exists(os.path.join(folder, "drivers"))

    # Too short for a hardware ID: the run ends while parsing, before any log.
    folder = cvn.scratch("requests_hwid_short")
    for args in (["-HWIDInstalled:VID_046D&PID_C5"], ["-HWIDInstalled:VID_046D&PID_C5", "-nogui"]):
        result = cvn.run(args, cwd=folder)
        assert result.code == 24, (args, result)
        assert "invalid parameter -HWIDInstalled:VID_046D&PID_C5" in result.output, result
    assert os.listdir(folder) == []


@cvn.test
def save_installed_id_starts_a_fresh_list():
    folder = cvn.scratch("requests_saveid")
    os.makedirs(os.path.join(folder, "list"))
    old = os.path.join(folder, "list", "ids.txt")
    write(old, HWID + "\r\n")
    result = cvn.run(["-nogui", "-save-installed-id:list\\ids.txt"], cwd=folder)
    assert result.code == 0, result
    assert not os.path.exists(old)
    # The run itself goes on as usual.
    assert os.path.exists(os.path.join(folder, "settings.cfg"))

    # With the check in the same line, the list named last is emptied and the check does not run.
    write(old, HWID + "\r\n")
    result = cvn.run(["-nogui", "-save-installed-id:other.txt", "-HWIDInstalled:" + HWID + "=list\\ids.txt"],
                     cwd=folder)
    assert result.code == 0, result
    assert not os.path.exists(old)


@cvn.test
def sevenzip_takes_the_text_after_its_argument():
    folder = cvn.scratch("requests_7z")
    # The program's own path holds "-7z" too; only the argument counts.
    exe_dir = os.path.join(folder, "tools -7z x")
    os.makedirs(exe_dir)
    exe = os.path.join(exe_dir, "CVN.exe")
    shutil.copy(cvn.PRODUCT, exe)
    result = cvn.run(["-7z"], cwd=folder, exe=exe)
    assert result.code == 0, result
    assert "Executing '7za '" in result.output, result
    result = cvn.run(["-nogui", "/7z", "t", "missing archive.7z"], cwd=folder, exe=exe)
    assert result.code == 2, result
    assert "Executing '7za t \"missing archive.7z\"'" in result.output, result
    assert not os.path.exists(os.path.join(folder, "logs"))
    assert not os.path.exists(os.path.join(folder, "settings.cfg"))


def wait_for_window(title):
    def found():
        r = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True)
        return r.stdout.split()[0] if r.returncode == 0 and r.stdout.strip() else None
    return cvn.wait_for(found, what="window '%s'" % title)


@cvn.test
def help_window_shows_and_closes_with_zero():
    folder = cvn.scratch("requests_help")
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen([cvn.WINE64, cvn.RUNEXIT, cvn.winpath(cvn.PRODUCT), "/?"], cwd=folder, stdout=out,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            window = wait_for_window("Command Line options help")
            if os.environ.get("CVN_SHOT"):
                subprocess.run(["import", "-window", "root", os.environ["CVN_SHOT"]], check=True)
            # Return presses the default button, Close.
            subprocess.run(["xdotool", "windowfocus", window], check=True)
            subprocess.run(["xdotool", "key", "Return"], check=True)
            proc.wait(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
        out.seek(0)
        text = out.read().decode("latin-1")
    assert "exit=0x00000000" in text, text
    assert len(cvn.find(os.path.join(folder, "logs"), cvn.LOG_NAME)) == 1
    assert not os.path.exists(os.path.join(folder, "settings.cfg"))


if __name__ == "__main__":
    cvn.main()
