// Stand-in file reader for the native build: the wide path is taken as UTF-8.
#include <cstdio>
#include <memory>

#include "app/ui/vault.h"

namespace {
struct file_closer_t {
    void operator()(FILE *f) const { std::fclose(f); }
};
} // namespace

readfile_t vault_readfile(const wchr_t *path, size_t max, std::string *bytes) {
    bytes->clear();
    std::string name = text_narrow(wview_t(path), CODEPAGE_UTF8);
    std::unique_ptr<FILE, file_closer_t> f(std::fopen(name.c_str(), "rb"));
    if (!f) return READFILE_FAILED;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
        if (bytes->size() + got > max) {
            bytes->clear();
            return READFILE_TOO_LARGE;
        }
        bytes->append(chunk, got);
    }
    return READFILE_OK;
}
