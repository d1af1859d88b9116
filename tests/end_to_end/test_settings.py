"""A run without GUI in a fresh folder: folders, log, settings report, timing report and the saved
settings, which the next run reads back unchanged."""
import contextlib
import os
import shutil

import cvn

DEFAULT_LINE = ('"-drp_dir:drivers" "-index_dir:indexes\\CVN" "-output_dir:indexes\\CVN\\txt" '
                '"-data_dir:tools\\CVN" "-log_dir:logs" "-finish_cmd:" "-finishrb_cmd:" -filters:1190 '
                '"-lang:" "-theme:(default)" ')


def only_log(folder):
    logs = cvn.find(os.path.join(folder, "logs"), cvn.LOG_NAME)
    assert len(logs) == 1, logs
    return cvn.read(logs[0])


@cvn.test
def nogui_in_an_empty_folder():
    for exe in (cvn.PRODUCT, cvn.FAST):
        folder = cvn.scratch("settings_empty")
        result = cvn.run(["-nogui"], cwd=folder, exe=exe)
        assert result.code == 0, result
        for sub in ("drivers", "indexes/CVN", "indexes/CVN/txt", "logs"):
            assert os.path.isdir(os.path.join(folder, sub)), sub
        log = only_log(folder)
        assert log.startswith("{start logging\n"), log
        assert "Settings\n  drp_dir='drivers'\n  index_dir='indexes\\CVN'\n" in log, log
        assert "  autoclose=1\n  failsafe=0\n" in log, log
        assert "\nTimes\n  devicescan:" in log and "  total:  " in log, log
        assert log.endswith("}stop logging"), log
        assert cvn.read(os.path.join(folder, "settings.cfg")) == DEFAULT_LINE


@cvn.test
def second_run_reads_the_same_settings_back():
    folder = cvn.scratch("settings_again")
    cfg = os.path.join(folder, "first.cfg")
    with open(cfg, "w", encoding="utf-8") as f:
        # Quoted for the split: the inner quotes and the trailing backslash escaped.
        f.write('"-drp_dir:D:\\Treiber f\u00fcr \\"alle\\"\\\\"\n-norestorepnt\n-license\n-filters:7\n')
    result = cvn.run(["-nogui", "-cfg:first.cfg", "-theme:x y"], cwd=folder)
    assert result.code == 0, result
    saved = cvn.read(os.path.join(folder, "settings.cfg"), "utf-8")
    assert saved.startswith('"-drp_dir:D:\\Treiber f\u00fcr \\"alle\\"\\\\" '), saved
    assert '-filters:7 "-lang:" "-theme:x y" -license -norestorepnt ' in saved, saved

    os.remove(cfg)
    result = cvn.run(["-nogui"], cwd=folder)
    assert result.code == 0, result
    assert cvn.read(os.path.join(folder, "settings.cfg"), "utf-8") == saved


@cvn.test
def settings_under_tools_are_read_and_saved_here():
    folder = cvn.scratch("settings_tools")
    os.makedirs(os.path.join(folder, "tools", "CVN"))
    with open(os.path.join(folder, "tools", "CVN", "settings.cfg"), "w") as f:
        f.write('"-lang:German" -showdrpnames\nignored second line -expertmode\n')
    result = cvn.run(["-nogui"], cwd=folder)
    assert result.code == 0, result
    saved = cvn.read(os.path.join(folder, "settings.cfg"))
    assert '"-lang:German"' in saved and saved.endswith("-showdrpnames "), saved
    assert "-expertmode" not in saved


@cvn.test
def preservecfg_and_path_write_no_settings():
    folder = cvn.scratch("settings_preserve")
    assert cvn.run(["-nogui", "-preservecfg"], cwd=folder).code == 0
    result = cvn.run(["-nogui", "-PATH"], cwd=folder)
    assert result.code == 0, result
    assert "-PATH without a folder is ignored" in result.output, result
    # -PATH without its folder sets nothing, so this run saves.
    assert os.path.exists(os.path.join(folder, "settings.cfg"))
    os.remove(os.path.join(folder, "settings.cfg"))
    # An unattended run: its licence was accepted before, so no dialog waits for an answer.
    assert cvn.run(["-nogui", "-license", "-PATH", "elsewhere"], cwd=folder).code == 0
    assert not os.path.exists(os.path.join(folder, "settings.cfg"))


@cvn.test
def unknown_arguments_are_logged_and_skipped():
    folder = cvn.scratch("settings_unknown")
    result = cvn.run(["-nogui", "-NOGUI", "-install", "one"], cwd=folder)
    assert result.code == 0, result
    assert "Unknown argument '-NOGUI'" in result.output, result
    assert "Unknown argument 'one'" in result.output, result


# The stick's folders that hold the user's files, each with a readme of its own.
USER_FOLDERS = ("", "drivers", "logs", "tools\\CVN", "indexes\\CVN")


def make_stick(folder):
    """A stick in folder: a 10-byte readme.txt in each of USER_FOLDERS and a stale index file."""
    files = {(rel + "\\" if rel else "") + "readme.txt": ("%-10s" % ("mine " + rel.split("\\")[-1]))[:10].encode()
             for rel in USER_FOLDERS}
    files["indexes\\CVN\\DP_Gone.bin"] = cvn.STALE_INDEX
    cvn.write_files(folder, files)
    return files


def changed(folder, files):
    """The names of files whose bytes are not as make_stick wrote them."""
    return [rel for rel, data in files.items()
            if not os.path.isfile(os.path.join(folder, *rel.split("\\")))
            or open(os.path.join(folder, *rel.split("\\")), "rb").read() != data]


@cvn.test
def the_sweep_keeps_the_users_files_however_a_folder_is_spelled():
    base = cvn.scratch("settings_sweep")
    stick = os.path.join(base, "the usb stick")  # long enough to have a short name
    alias = os.path.join(base, "alias")           # a link to the stick
    os.makedirs(stick)
    os.symlink(stick, alias)
    here = cvn.winpath(stick)
    short = cvn.short_name(stick)
    assert short, "no short name for " + stick
    short_stick = cvn.winpath(base) + "\\" + short
    # (option, mapped): every spelling names a folder of the user's; with mapped, Y: (or a free
    # letter) is the stick and the current folder is that drive's root.
    rows = [
        ("-index_dir:\\\\?\\" + here, False),                    # the current folder
        ("-index_dir:\\\\?\\" + here + "\\drivers", False),     # the driverpack folder
        ("-index_dir:\\\\?\\" + here + "\\logs", False),        # the log folder
        ("-index_dir:\\\\?\\" + here + "\\tools\\CVN", False),  # the data folder
        ("-log_dir:\\\\?\\" + here + "\\indexes\\CVN", False),
        ("-drp_dir:\\\\?\\" + here + "\\indexes\\CVN", False),
        ("-data_dir:\\\\?\\" + here + "\\indexes\\CVN", False),
        ("-index_dir:\\\\.\\" + here + "\\drivers", False),
        ("-index_dir:" + short_stick, False),
        ("-index_dir:" + short_stick + "\\drivers", False),
        ("-index_dir:" + cvn.winpath(alias), False),
        ("-index_dir:" + cvn.winpath(alias) + "\\tools\\CVN", False),
        ("-index_dir:" + here + "\\drivers", True),
        ("-index_dir:" + here, True),                            # the current folder and a drive's root
    ]
    failures = []
    for exe in (cvn.PRODUCT, cvn.FAST):
        for option, mapped in rows:
            shutil.rmtree(stick)
            files = make_stick(stick)
            with contextlib.ExitStack() as stack:
                if mapped:
                    stack.enter_context(cvn.drive(stick))
                result = cvn.run(["-license", "-nogui", "-nostamp", option], cwd=stick, exe=exe)
            lost = changed(stick, files)
            if result.code != 0 or lost or "Not sweeping the index folder" not in result.output:
                failures.append("%s %s%s: lost %s\n%s" % (exe, option, " (mapped)" if mapped else "", lost, result))
        # Where it may sweep, only the index file of the removed driverpack goes.
        shutil.rmtree(stick)
        files = make_stick(stick)
        result = cvn.run(["-license", "-nogui", "-nostamp"], cwd=stick, exe=exe)
        lost = changed(stick, files)
        if lost != ["indexes\\CVN\\DP_Gone.bin"] or "Deleting " not in result.output or "Not sweeping" in result.output:
            failures.append("%s default folders: lost %s\n%s" % (exe, lost, result))
    assert not failures, "\n".join(failures)


@cvn.test
def empty_folder_values_name_the_current_folder():
    # The stick lies below the root of a drive of its own, beside another folder of driverpacks.
    base = cvn.scratch("settings_emptydirs")
    stick = os.path.join(base, "stick")
    cvn.driverpack(stick, "DP_Here.7z", {"here\\here.inf": INF % "HERE"})
    cvn.driverpack(os.path.join(base, "other"), "DP_Elsewhere.7z", {"else\\else.inf": INF % "ELSE"})
    with cvn.drive(base):
        result = cvn.run(["-license", "-nogui", "-nostamp", "-index_hr", "-drp_dir:", "-index_dir:", "-output_dir:",
                          "-log_dir:", "-data_dir:"], cwd=stick)
    assert result.code == 0, result
    assert "DP_Here.7z" in result.output and "DP_Elsewhere" not in result.output, result
    for name in ("DP_Here.bin", "DP_Here.txt", "log.txt"):
        assert os.path.isfile(os.path.join(stick, name)), (name, os.listdir(stick))
    assert sorted(os.listdir(base)) == ["other", "src_DP_Elsewhere.7z", "src_DP_Here.7z", "stick"], os.listdir(base)
    assert "drp_dir='.'" in cvn.read(os.path.join(stick, "log.txt"))


INF = r"""[Version]
Signature="$WINDOWS NT$"
Class=System
Provider=%%M%%
DriverVer=01/01/2020,1.0.0.0

[Manufacturer]
%%M%%=Models

[Models]
%%D%%=Inst,ROOT\CVN_%s

[Inst]

[Strings]
M="Maker"
D="Device"
"""


if __name__ == "__main__":
    cvn.main()
