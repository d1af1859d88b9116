// Snapshot files on disk. The bytes come from snapshot_encode and go to snapshot_decode; this file
// only writes and reads them. A snapshot is written under a temporary name of this process's own
// and renamed, so that a failed write never leaves a partial file under the real name and two runs
// saving in the same second never write into one file.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/base/ownfiles.h"
#include "engine/base/system.h"
#include "engine/machine/snapshot.h"
#include "engine/machine/sysinfo.h"

static const wchar_t TEMP_SUFFIX[] = L".tmp";

static bool write_all(const std::wstring &name, const std::vector<uint8_t> &bytes) {
    FILE *file = _wfopen(name.c_str(), L"wb");
    if (file == nullptr) {
        log_err("ERROR in state_save(): failed _wfopen(%ws)\n", errno_msg());
        return false;
    }
    // The runtime library may report a last write that failed (a full disk) only to fflush, and
    // close the file as if all were well.
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        log_err("ERROR in state_save(): failed fwrite(%ws)\n", errno_msg());
        DeleteFileW(name.c_str());
    }
    return written;
}

// Moves the finished temporary file to its name and returns the name it took. A stamped name is
// never replaced: when another run (or an earlier load of this one) has it, the snapshot takes
// name_2, name_3 ... The plain state.snp of FLAG_NOSTAMP is replaced, as every load rewrites it.
// Empty, with the failure logged, when no name could be taken. Each name counts as the run's own
// before it is tried, so that no folder monitor sees it arrive unannounced.
static std::wstring claim_name(const std::wstring &temporary, const std::wstring &filename) {
    if (flags.load() & FLAG_NOSTAMP) {
        ownfile_add(filename.c_str());
        if (MoveFileExW(temporary.c_str(), filename.c_str(), MOVEFILE_REPLACE_EXISTING)) return filename;
    } else {
        for (int n = 1; n <= NAME_TRIES; n++) {
            std::wstring name = numbered_name(filename, n);
            ownfile_add(name.c_str());
            if (MoveFileExW(temporary.c_str(), name.c_str(), 0)) return name;
            DWORD error = GetLastError();
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
        }
    }
    print_error(static_cast<int>(GetLastError()), L"MoveFileEx()");
    return std::wstring();
}

void state_save(const state_t *state, const wchr_t *filename) {
    if (flags.load() & FLAG_NOSNAPSHOT) return;
    log_file("Saving state in '%ws'...", filename);
    if (!can_write(filename)) {
        log_err("ERROR in state_save(): Write-protected,'%ws'\n", filename);
        return;
    }
    std::vector<uint8_t> bytes = snapshot_encode(state);
    if (bytes.empty()) {
        log_err("ERROR in state_save(): failed lzma_compress\n");
        return;
    }
    std::wstring temporary =
        std::wstring(filename) + L"." + std::to_wstring(GetCurrentProcessId()) + TEMP_SUFFIX;
    ownfile_add(temporary.c_str());
    if (!write_all(temporary, bytes)) return;
    std::wstring saved = claim_name(temporary, filename);
    if (saved.empty()) {
        DeleteFileW(temporary.c_str());
        return;
    }
    if (saved == filename)
        log_file("OK\n");
    else
        log_file("OK, as '%ws'\n", saved.c_str());
}

static bool read_all(FILE *file, std::vector<uint8_t> *bytes) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        if (bytes->size() + n > SNAPSHOT_BODY_MAX) return false;
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    return std::ferror(file) == 0;
}

int state_load(state_t *state, const wchr_t *filename) {
    log_con("Loading state from '%ws'...", filename);
    FILE *file = _wfopen(filename, L"rb");
    if (file == nullptr) {
        log_err("FAILED(%ws)\n", errno_msg());
        return 0;
    }
    std::vector<uint8_t> bytes;
    bool complete = read_all(file, &bytes);
    std::fclose(file);
    snapshot_result_t result =
        complete ? snapshot_decode(state, bytes.data(), bytes.size()) : SNAPSHOT_INVALID;
    if (result == SNAPSHOT_BADVERSION) {
        log_err("FAILED(invalid version)\n");
        return 0;
    }
    if (result != SNAPSHOT_OK) {
        log_err("FAILED(invalid snapshot)\n");
        return 0;
    }
    state_applyemulation(state);
    state_detectlaptop(state);
    log_file("OK\n");
    return 1;
}
