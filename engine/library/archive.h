// Reads the INF and catalog entries of a 7z archive that the LZMA SDK's reader has opened. A solid
// block of one LZMA or LZMA2 coder (with or without the x86 filter) is decoded front to back in
// steps, and each entry is handed on as soon as its bytes are out, so that parsing overlaps the
// decoding of the rest of the block; other blocks go through the SDK's whole-block extraction.
#pragma once
#include <cstddef>
#include <functional>

#include "engine/base/wide.h"

extern "C" {
#include "7z.h"
}

struct archive_entry_t {
    UInt32 index; // in the archive's file list
    wstr_t name;  // as stored, with '/' made '\'
    bool is_cat;  // a catalog (.cat); otherwise an INF
};

// Given each entry that extracted, in archive order, with its bytes (valid during the call).
typedef std::function<void(const archive_entry_t &, const char *bytes, size_t size)> archive_take_t;
// Given each entry that did not extract, with the SDK's result. When a block fails, only its first
// wanted entry that did not come out whole is reported, and the others after it are skipped; the
// entries decoded whole before the failure come out.
typedef std::function<void(const archive_entry_t &, SRes res)> archive_fail_t;

// The INF and catalog entries of the archive, in archive order (directories left out).
std::vector<archive_entry_t> archive_wanted(const CSzArEx *db);
// True when block `folder` is decoded in steps.
bool archive_streamable(const CSzArEx *db, UInt32 folder);
// Reads every wanted entry once.
void archive_readentries(const CSzArEx *db, ILookInStream *in, const archive_take_t &take,
                         const archive_fail_t &fail);
