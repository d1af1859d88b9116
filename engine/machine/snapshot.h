// Snapshot files in memory: the state's fixed block and its three heaps in flat form (the body),
// compressed as one Lzma86 stream behind the magic and the version. A snapshot usually comes
// from another machine, so the reader checks every length, count, offset and terminator before
// it touches the state. state_save and state_load (state.h) put these bytes into files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/machine/state.h"

enum snapshot_result_t : int32_t {
    SNAPSHOT_OK = 0,
    SNAPSHOT_INVALID = 1,    // "FAILED(invalid snapshot)"
    SNAPSHOT_BADVERSION = 2, // "FAILED(invalid version)"
};

enum : int32_t {
    SNAPSHOT_FLAT_HEAD = 8,    // int32 used, int32 count before each heap's bytes
    SNAPSHOT_STREAM_HEAD = 14, // Lzma86: filter byte, 5 property bytes, uint64 unpacked size
    SNAPSHOT_STREAM_SIZE_AT = 6,
};
// No machine's state comes near this; a larger declared body is damage.
inline constexpr size_t SNAPSHOT_BODY_MAX = 256u * 1024 * 1024;

// The unpacked body of a state.
std::vector<char> snapshot_writebody(const state_t *state);
// Checks a body in full; when it is sound, replaces the state's fixed block and heaps by it and
// returns true. False with the state untouched otherwise.
bool snapshot_readbody(state_t *state, const char *body, size_t size);

// The file's bytes; empty when the encoder could not produce them.
std::vector<uint8_t> snapshot_encode(const state_t *state);
// Replaces the state by the file's bytes when header, stream and body are sound.
snapshot_result_t snapshot_decode(state_t *state, const uint8_t *file, size_t size);
