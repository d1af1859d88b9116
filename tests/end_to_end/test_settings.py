"""A run without GUI in a fresh folder: folders, log, settings report, timing report and the saved
settings, which the next run reads back unchanged."""
import os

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


if __name__ == "__main__":
    cvn.main()
