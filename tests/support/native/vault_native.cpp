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
    return vault_readopen(f.get(), max, bytes);
}
