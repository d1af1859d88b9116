"""The archive extractor against archives that 7zz makes: LZMA, LZMA2 and BCJ2, solid or not, with
sub-folders and names with blanks and accents; commands x, e, t and l with their results 0, 2, 7, 8
and 255; data on standard output; damaged headers whose checksums are valid; damaged solid blocks from
7zz, bsdtar and py7zr."""
import os
import random
import shutil
import struct
import subprocess
import zlib

import cvn

# The program's -7z request runs the extractor on the rest of its command line; 32-bit and 64-bit builds.
EXTRACTORS = [cvn.PRODUCT, cvn.FAST]

ARCHIVES = {
    "lzma_solid": ["-m0=LZMA", "-ms=on"],
    "lzma2_files": ["-m0=LZMA2", "-ms=off"],
    "bcj2_solid": ["-m0=BCJ2", "-m1=LZMA:d20", "-m2=LZMA:d19", "-m3=LZMA:d19", "-mb0:1", "-mb0s1:2", "-mb0s2:3",
                   "-ms=on"],
}

ACCENTED = os.path.join("drivers", "sub dir", "d\u00e9j\u00e0 vu", "b c.inf")
TREE = {
    os.path.join("drivers", "a.inf"): b"[Version]\r\n" * 300,
    ACCENTED: "accent \u00e9\r\n".encode("utf-8") * 50,
    os.path.join("other", "x.sys"): bytes(random.Random(1).getrandbits(8) for _ in range(5000)) + b"\xe8\0\0\0\0" * 300,
}

_made = {}


def library():
    """The source tree and one archive per method, made once."""
    if _made:
        return _made
    root = cvn.scratch("extract_library")
    src = os.path.join(root, "src")
    for rel, data in TREE.items():
        os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
        with open(os.path.join(src, rel), "wb") as f:
            f.write(data)
    for name, switches in ARCHIVES.items():
        path = os.path.join(root, name + ".7z")
        subprocess.run(["7zz", "a", "-bso0", "-bsp0"] + switches + [path, "drivers", "other"], cwd=src, check=True)
        _made[name] = path
    return _made


def extract(exe, args, cwd):
    return cvn.run(["-7z"] + list(args), cwd=cwd, exe=exe)


def files_below(folder):
    found = {}
    for base, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(base, n)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


@cvn.test
def x_keeps_paths_e_drops_them_t_writes_nothing():
    for exe in EXTRACTORS:
        for name, archive in library().items():
            work = cvn.scratch("extract_" + name)
            out = os.path.join(work, "out dir")
            result = extract(exe, ["x", "-y", "-o" + cvn.winpath(out), cvn.winpath(archive)], work)
            assert result.code == 0, (exe, name, result)
            assert files_below(out) == TREE, (exe, name)
            lines = result.output.split("\n")
            assert '^^ 7za x -y "-o%s" %s' % (cvn.winpath(out), cvn.winpath(archive)) in lines, result
            assert "\nEverything is Ok\n\nFolders: 4\nFiles: 3\nSize:\t   " in result.output, result

            flat = os.path.join(work, "flat")
            result = extract(exe, ["e", "-y", "-o" + cvn.winpath(flat), cvn.winpath(archive)], work)
            assert result.code == 0, (exe, name, result)
            assert files_below(flat) == {os.path.basename(k): v for k, v in TREE.items()}, (exe, name)

            result = extract(exe, ["t", cvn.winpath(archive)], work)
            assert result.code == 0, (exe, name, result)
            assert sorted(os.listdir(work)) == ["flat", "out dir"], (exe, name)


@cvn.test
def one_folder_with_blanks_and_accents_is_taken_alone():
    archive = library()["bcj2_solid"]
    for exe in EXTRACTORS:
        work = cvn.scratch("extract_filter")
        out = os.path.join(work, "out")
        folder = os.path.dirname(ACCENTED).replace(os.sep, "\\")
        result = extract(exe, ["x", "-y", cvn.winpath(archive), "-o" + cvn.winpath(out) + "\\", folder + "\\*"], work)
        assert result.code == 0, result
        assert files_below(out) == {ACCENTED: TREE[ACCENTED]}, files_below(out)


@cvn.test
def data_on_standard_output_comes_out_alone():
    # Everything the request says (its arguments, command, traces and result) goes to standard error.
    archive = library()["lzma_solid"]
    work = cvn.scratch("extract_stdout")
    rel = os.path.join("other", "x.sys")
    for exe in EXTRACTORS:
        with open(os.path.join(work, "data"), "wb") as out, open(os.path.join(work, "messages"), "wb") as err:
            code = subprocess.run([cvn.WINE64, exe, "-7z", "e", "-so", cvn.winpath(archive), rel.replace(os.sep, "\\")],
                                  cwd=work, stdout=out, stderr=err, stdin=subprocess.DEVNULL, timeout=120).returncode
        messages = cvn.read(os.path.join(work, "messages"))
        assert code == 0, (exe, messages)
        with open(os.path.join(work, "data"), "rb") as f:
            assert f.read() == TREE[rel], (exe, messages)
        for line in ("Args:[", "Executing '7za e -so ", "^^ 7za e -so ", "Ret: 0"):
            assert line in messages, (exe, line, messages)


@cvn.test
def a_listing_tests_and_writes_nothing():
    archive = library()["lzma2_files"]
    work = cvn.scratch("extract_list")
    mine = {"a.inf": b"the user's own", os.path.join("drivers", "a.inf"): b"also the user's"}
    cvn.write_files(work, mine)
    for exe in EXTRACTORS:
        for args in (["l", "-y"], ["l", "-y", "-o" + cvn.winpath(os.path.join(work, "out"))], ["l"]):
            result = extract(exe, args + [cvn.winpath(archive)], work)
            assert result.code == 0 and "\nEverything is Ok\n" in result.output, (exe, args, result)
            assert files_below(work) == mine, (exe, args)


@cvn.test
def damaged_headers_give_2_at_once():
    work = cvn.scratch("extract_damaged")
    damaged = {"no_streams.7z": cvn.NO_STREAMS, "many_files.7z": cvn.MANY_FILES, "external.7z": cvn.EXTERNAL_FOLDERS}
    cvn.write_files(work, damaged)
    for exe in EXTRACTORS:
        for name in damaged:
            for command in ("t", "x"):
                result = extract(exe, [command, "-y", "-o" + cvn.winpath(os.path.join(work, "out")), name], work)
                assert result.code == 2, (exe, name, result)
                assert "Error: Can not open file as archive" in result.output, (exe, name, result)
    assert not os.path.exists(os.path.join(work, "out"))


@cvn.test
def a_block_that_cannot_be_decoded_fails_alone_and_writes_nothing():
    # An archive updated with other methods, its middle block in PPMd, which is not built in; one
    # that holds only PPMd; an encrypted one, without a cipher. None may empty the user's own x.sys.
    work = cvn.scratch("extract_undecodable")
    src = os.path.join(work, "src")
    files = {"x.inf": b"[Version]\r\n" * 40, "x.sys": b"\xe8\0\0\0\0" * 900, "a.cat": b"catalog" * 90}
    cvn.write_files(os.path.join(src, "X"), files)
    archives = {name: os.path.join(work, name + ".7z") for name in ("mixed", "ppmd", "encrypted")}
    for name, method, rel in (("mixed", "LZMA2", "x.inf"), ("mixed", "PPMd", "x.sys"), ("mixed", "LZMA2", "a.cat"),
                              ("ppmd", "PPMd", "x.sys")):
        subprocess.run(["7zz", "u", "-bso0", "-bsp0", "-m0=" + method, archives[name], "X/" + rel], cwd=src, check=True)
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-pSECRET", archives["encrypted"], "X/x.sys"], cwd=src, check=True)
    decoded = {"x.inf": files["x.inf"], "a.cat": files["a.cat"]}
    for exe in EXTRACTORS:
        result = extract(exe, ["t", archives["mixed"]], work)
        assert result.code == 2 and "     Unsupported Method" in result.output, (exe, result)
        for name, archive in archives.items():
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            cvn.write_files(out, {"x.sys": b"the user's own"})
            result = extract(exe, ["e", "-y", "-o" + cvn.winpath(out), archive], work)
            assert result.code == 2 and "     Unsupported Method" in result.output, (exe, name, result)
            expected = dict(decoded if name == "mixed" else {}, **{"x.sys": b"the user's own"})
            assert files_below(out) == expected, (exe, name, files_below(out))


def streams_and_header(archive):
    """The packed streams of an archive with a plain header, and that header."""
    with open(archive, "rb") as f:
        data = f.read()
    offset, length = struct.unpack_from("<QQ", data, 12)
    return data[32:32 + offset], bytearray(data[32 + offset:32 + offset + length])


def nth(header, pattern, n):
    """Where the n-th (from 0) occurrence of pattern begins in header."""
    at = -1
    for _ in range(n + 1):
        at = header.index(pattern, at + 1)
    return at


@cvn.test
def a_failed_block_leaves_the_files_it_never_reached_and_the_next_blocks_come_out():
    # Each block's files are reported with its error; the user's files that its decoder never
    # reached keep their contents (the one being written keeps what was decoded of it before the
    # failure), and the blocks after it are extracted. A solid LZMA block with one bit of packed
    # data flipped and one whose property byte is 0xFF; three LZMA2 blocks whose second asks for a
    # dictionary the decoder refuses, or has five property bytes in place of one.
    work = cvn.scratch("extract_failed_block")
    src = os.path.join(work, "src")
    rng = random.Random(24)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(800)]
    files = {"a.txt": b" ".join(rng.choice(words) for _ in range(25000))[:148000], "b.txt": b"b.txt " * 200,
             "c.txt": b"c.txt " * 100}
    cvn.write_files(src, files)
    solid, three = os.path.join(work, "solid.7z"), os.path.join(work, "three.7z")
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-m0=LZMA", "-ms=on", "-mhc=off", solid, "a.txt", "b.txt"], cwd=src,
                   check=True)
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-m0=LZMA2", "-ms=off", "-mhc=off", three, "a.txt", "b.txt",
                    "c.txt"], cwd=src, check=True)
    with open(solid, "rb") as f:
        flipped = bytearray(f.read())
    flipped[32 + 2000] ^= 0x10
    streams, header = streams_and_header(solid)
    header[header.index(b"\x23\x03\x01\x01\x05") + 5] = 0xFF
    bad_props = cvn.seven_zip(bytes(header), streams)
    streams, header = streams_and_header(three)
    second = nth(header, b"\x01\x21\x21\x01", 1)  # one LZMA2 coder, one property byte
    refused = bytearray(header)
    refused[second + 4] = 41
    five = header[:second + 3] + b"\x05" + header[second + 4:second + 5] + bytes(4) + header[second + 5:]
    mine = {name: b"the user's own " + name.encode() for name in files}
    cases = [
        ("flipped", bytes(flipped), "     Data Error", 2, {"b.txt": mine["b.txt"], "c.txt": mine["c.txt"]}),
        ("bad_props", bad_props, "     Unsupported Method", 2, mine),
        ("refused_dictionary", cvn.seven_zip(bytes(refused), streams), "     Unsupported Method", 1,
         dict(mine, **{"a.txt": files["a.txt"], "c.txt": files["c.txt"]})),
        ("five_properties", cvn.seven_zip(bytes(five), streams), "     Unsupported Method", 1,
         dict(mine, **{"a.txt": files["a.txt"], "c.txt": files["c.txt"]})),
    ]
    for name, data, text, count, expected in cases:
        cvn.write_files(work, {name + ".7z": data})
    # The file being written when the data failed keeps what was decoded of it, as 7zz writes it.
    theirs = os.path.join(work, "theirs")
    subprocess.run(["7zz", "x", "-y", "-bso0", "-bse0", "-o" + theirs, "flipped.7z"], cwd=work)
    with open(os.path.join(theirs, "a.txt"), "rb") as f:
        decoded = f.read()
    assert 0 < len(decoded) < len(files["a.txt"])
    for exe in EXTRACTORS:
        for name, data, text, count, expected in cases:
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            cvn.write_files(out, mine)
            result = extract(exe, ["x", "-y", "-o" + cvn.winpath(out), name + ".7z"], work)
            assert result.code == 2, (exe, name, result)
            assert result.output.count(text) == count and "ERROR:" not in result.output, (exe, name, result)
            found = files_below(out)
            if "a.txt" not in expected:  # the file being written when the data failed
                partial = found.pop("a.txt")
                assert partial == decoded, (exe, name, len(partial), partial[:40])
            assert found == expected, (exe, name, {k: v[:40] for k, v in found.items()})


# Writers of one solid block holding a.bin then b.bin, by method: the command and where it runs.
SOLID_WRITERS = {
    "7zz LZMA": ["7zz", "a", "-bso0", "-bsp0", "-ms=on", "-mhc=off", "-m0=LZMA", "ab.7z", "a.bin", "b.bin"],
    "7zz LZMA2": ["7zz", "a", "-bso0", "-bsp0", "-ms=on", "-mhc=off", "-m0=LZMA2", "ab.7z", "a.bin", "b.bin"],
    "7zz BCJ2": ["7zz", "a", "-bso0", "-bsp0", "-ms=on", "-mhc=off"] + ARCHIVES["bcj2_solid"][:-1]
                + ["ab.7z", "a.bin", "b.bin"],
    "7zz x86 LZMA": ["7zz", "a", "-bso0", "-bsp0", "-ms=on", "-mhc=off", "-m0=BCJ", "-m1=LZMA", "ab.7z", "a.bin",
                     "b.bin"],
    "bsdtar LZMA": ["bsdtar", "--format", "7zip", "--options", "7zip:compression=lzma1", "-cf", "ab.7z", "a.bin",
                    "b.bin"],
    "bsdtar LZMA2": ["bsdtar", "--format", "7zip", "--options", "7zip:compression=lzma2", "-cf", "ab.7z", "a.bin",
                     "b.bin"],
    # Debian's py7zr lives with Debian's own interpreter.
    "py7zr x86 LZMA2": ["/usr/bin/python3", "-c", "import py7zr; f = py7zr.SevenZipFile('ab.7z', 'w', filters=["
                        "{'id': py7zr.FILTER_X86}, {'id': py7zr.FILTER_LZMA2}]); f.write('a.bin'); f.write('b.bin');"
                        " f.close()"],
}


def damaged_solid_blocks(work):
    """Per writer: a.bin and b.bin (text that every method packs) in one solid block, 512 bytes of
    zeros written over the packed data three quarters in, inside b.bin's part."""
    rng = random.Random(22)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
    files = {name: b" ".join(rng.choice(words) for _ in range(20000))[:100000] for name in ("a.bin", "b.bin")}
    archives = {}
    for writer, command in SOLID_WRITERS.items():
        src = os.path.join(work, writer.replace(" ", "_"))
        cvn.write_files(src, files)
        subprocess.run(command, cwd=src, check=True)
        with open(os.path.join(src, "ab.7z"), "rb") as f:
            data = bytearray(f.read())
        packed = struct.unpack_from("<Q", data, 12)[0]
        at = 32 + packed * 3 // 4
        data[at:at + 512] = bytes(512)
        archives[writer] = os.path.join(src, "damaged.7z")
        cvn.write_files(src, {"damaged.7z": bytes(data)})
    return files, archives


@cvn.test
def a_damaged_solid_block_gives_the_files_decoded_before_the_damage():
    # As 7zz does: a.bin comes out whole, b.bin reports its error and the result is 2; a.bin asked
    # for alone comes out with 0. The decoder's output of a step used to be lost with its error.
    work = cvn.scratch("extract_damaged_block")
    files, archives = damaged_solid_blocks(work)
    for writer, archive in archives.items():
        theirs = os.path.join(work, "theirs")
        shutil.rmtree(theirs, ignore_errors=True)
        code = subprocess.run(["7zz", "x", "-y", "-bso0", "-bse0", "-o" + theirs, archive]).returncode
        assert code == 2 and files_below(theirs)["a.bin"] == files["a.bin"], writer
    for exe in EXTRACTORS:
        for writer, archive in archives.items():
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            result = extract(exe, ["x", "-y", "-o" + cvn.winpath(out), cvn.winpath(archive)], work)
            assert result.code == 2, (exe, writer, result)
            assert "     Data Error" in result.output or "     CRC Failed" in result.output, (exe, writer, result)
            found = files_below(out)
            assert found["a.bin"] == files["a.bin"], (exe, writer, sorted(found))
            assert found.get("b.bin") != files["b.bin"], (exe, writer)
            shutil.rmtree(out)
            result = extract(exe, ["x", "-y", "-o" + cvn.winpath(out), cvn.winpath(archive), "a.bin"], work)
            assert result.code == 0 and "\nEverything is Ok\n" in result.output, (exe, writer, result)
            assert files_below(out) == {"a.bin": files["a.bin"]}, (exe, writer)


def lzma_dictionary(archive, size):
    """The archive, its one LZMA coder asking for a dictionary of size bytes; its header must be plain."""
    with open(archive, "rb") as f:
        data = bytearray(f.read())
    offset, length = struct.unpack_from("<QQ", data, 12)
    start = 32 + offset
    at = data.index(b"\x23\x03\x01\x01\x05\x5d", start) + 6
    data[at:at + 4] = struct.pack("<I", size)
    struct.pack_into("<I", data, 28, zlib.crc32(data[start:start + length]))
    struct.pack_into("<I", data, 8, zlib.crc32(data[12:32]))
    return bytes(data)


@cvn.test
def out_of_memory_gives_8_and_an_unanswered_question_255():
    work = cvn.scratch("extract_memory")
    plain = os.path.join(work, "plain.7z")
    subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-m0=LZMA", "-mhc=off", plain, "drivers"],
                   cwd=os.path.join(os.path.dirname(library()["lzma_solid"]), "src"), check=True)
    # 4 GiB of dictionary: more than a 32-bit process can have.
    cvn.write_files(work, {"greedy.7z": lzma_dictionary(plain, 0xFFFFFFFF)})
    result = extract(cvn.PRODUCT, ["t", "greedy.7z"], work)
    assert result.code == 8, result
    assert "Can't allocate required memory" in result.output, result
    # An overwrite question with nothing on standard input: stopped, the user's file untouched.
    cvn.write_files(work, {"a.inf": b"the user's own"})
    for exe in EXTRACTORS:
        result = extract(exe, ["e", "plain.7z", "drivers\\a.inf"], work)
        assert result.code == 255 and "\nBreak signaled\n" in result.output, (exe, result)
        assert cvn.read(os.path.join(work, "a.inf")) == "the user's own", exe


@cvn.test
def failures_give_2_and_malformed_commands_7():
    archive = library()["lzma2_files"]
    work = cvn.scratch("extract_fail")
    with open(archive, "rb") as f:
        data = bytearray(f.read())
    damaged = os.path.join(work, "damaged.7z")
    data[32 + 100] ^= 0x55  # inside the first file's packed data
    with open(damaged, "wb") as f:
        f.write(data)
    # No password is asked for: without a cipher an encrypted archive fails, its names open or not.
    encrypted = {}
    for header in ("off", "on"):
        encrypted[header] = os.path.join(work, "encrypted_%s.7z" % header)
        subprocess.run(["7zz", "a", "-bso0", "-bsp0", "-psecret", "-mhe=" + header, encrypted[header], "drivers"],
                       cwd=os.path.join(os.path.dirname(archive), "src"), check=True)
    cases = [
        (["x", "-y", "-o" + cvn.winpath(os.path.join(work, "o2")), cvn.winpath(encrypted["off"])], 2,
         "     Unsupported Method"),
        (["t", cvn.winpath(encrypted["on"])], 2, "\nError: "),
        (["x", "-y", "-o" + cvn.winpath(os.path.join(work, "o1")), cvn.winpath(os.path.join(work, "none.7z"))], 2,
         "\n\nError:\n"),
        (["t", cvn.winpath(damaged)], 2, "     Data Error"),
        (["x", "-y", "-q", cvn.winpath(archive)], 7, "\n\nError:\nIncorrect command line\n"),
        (["x"], 7, "\n\nError:\n"),
        (["a", cvn.winpath(os.path.join(work, "new.7z")), cvn.winpath(archive)], 7, "\n\nError:\n"),
        ([], 0, "Usage:"),
    ]
    for exe in EXTRACTORS:
        for args, code, text in cases:
            result = extract(exe, args, work)
            assert result.code == code, (exe, args, result)
            assert text in result.output, (exe, args, result)
    # Several archives in one run: a damaged one fails the run but not the good one after it.
    good = os.path.join(work, "good.7z")
    with open(archive, "rb") as f, open(good, "wb") as g:
        g.write(f.read())
    for exe in EXTRACTORS:
        result = extract(exe, ["t", cvn.winpath(os.path.join(work, "*.7z")), "-ax!encrypted*"], work)
        assert result.code == 2, result
        assert result.output.count("Sub items Errors: ") == 1, result
        assert result.output.count("\nEverything is Ok\n") == 1, result
    assert not os.path.exists(os.path.join(work, "new.7z"))
    assert not os.path.exists(os.path.join(work, "o1"))


if __name__ == "__main__":
    cvn.main()
