// The image library as theme images use it: size first, then 32-bit BGRA pixels, freed with free().
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/check.h"
#include "webp/decode.h"

namespace {

// 3 x 2, lossless: (0,0) red at half alpha, (2,1) opaque blue, the rest transparent.
const unsigned char IMAGE_3X2[] = {
    0x52, 0x49, 0x46, 0x46, 0x28, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50, 0x38, 0x4C,
    0x1C, 0x00, 0x00, 0x00, 0x2F, 0x02, 0x40, 0x00, 0x10, 0x17, 0x10, 0xF3, 0x2F, 0x20, 0x28, 0xF2,
    0x7F, 0x34, 0x01, 0x41, 0xD1, 0x75, 0xCB, 0x05, 0xFC, 0xC2, 0x05, 0x20, 0x22, 0xFA, 0x1F, 0x02,
};

} // namespace

TEST(decodes_size_and_bgra_pixels) {
    int width = 0, height = 0;
    REQUIRE(WebPGetInfo(IMAGE_3X2, sizeof IMAGE_3X2, &width, &height));
    CHECK_EQ(width, 3);
    CHECK_EQ(height, 2);
    uint8_t *pixels = WebPDecodeBGRA(IMAGE_3X2, sizeof IMAGE_3X2, &width, &height);
    REQUIRE(pixels);
    const uint8_t first[] = {0, 0, 255, 128};
    const uint8_t last[] = {255, 0, 0, 255};
    CHECK(std::memcmp(pixels, first, 4) == 0);
    CHECK(std::memcmp(pixels + (1 * 3 + 2) * 4, last, 4) == 0);
    CHECK_EQ(pixels[4 + 3], 0);
    std::free(pixels);
}

TEST(rejects_cut_and_foreign_data) {
    int width = 0, height = 0;
    for (size_t cut = 0; cut < sizeof IMAGE_3X2; cut += 7)
        CHECK(WebPDecodeBGRA(IMAGE_3X2, cut, &width, &height) == nullptr);
    const unsigned char not_an_image[] = "RIFF....WEBPVP8 nothing here";
    CHECK(!WebPGetInfo(not_an_image, sizeof not_an_image, &width, &height));
}
