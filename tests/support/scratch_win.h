// Scratch folders and log capture for the Windows unit tests.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/options.h"

inline void remove_tree(const std::wstring &path) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// The scratch folders of this process, removed when it ends.
struct scratch_list_t {
    std::vector<std::wstring> folders;
    ~scratch_list_t() {
        for (const std::wstring &folder : folders) remove_tree(folder);
    }
};
inline scratch_list_t scratch_list;

// A fresh folder under TEMP for this process and name; an old one of the same name is removed.
inline std::wstring scratch_folder(const wchar_t *name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"cvn_" + name + L"_" + std::to_wstring(GetCurrentProcessId());
    remove_tree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    scratch_list.folders.push_back(folder);
    return folder;
}

inline std::string read_file(const std::wstring &path) {
    std::string text;
    FILE *file = _wfopen(path.c_str(), L"rb");
    if (!file) return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
}

inline bool file_exists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool write_file(const std::wstring &path, const std::string &text) {
    FILE *file = _wfopen(path.c_str(), L"wb");
    if (!file) return false;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    return true;
}

// Runs fn with a log file open in a scratch folder and returns what the log got between its
// opening lines and "}stop logging".
template <class F> std::string capture_log(F fn) {
    std::wstring folder = scratch_folder(L"capture");
    int32_t saved_flags = flags;
    flags |= FLAG_NOSTAMP;
    flags &= ~FLAG_NOLOGFILE;
    wcscpy(log_dir_full, folder.c_str());
    log_start(log_dir_full);
    fn();
    log_stop();
    flags = saved_flags;
    std::string text = read_file(folder + L"\\log.txt");
    size_t start = text.find("\n\n");
    size_t end = text.rfind("}stop logging");
    if (start == std::string::npos || end == std::string::npos || end < start + 2) return "<no log>";
    return text.substr(start + 2, end - start - 2);
}
