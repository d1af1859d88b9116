# The LZMA SDK and libwebp, built from the unmodified sources that ./dev fetched.
if(NOT EXISTS "${CVN_LZMA_DIR}/C/Lzma86.h")
  message(FATAL_ERROR "LZMA SDK 9.22 not found in ${CVN_LZMA_DIR}; run ./dev build")
endif()
if(NOT EXISTS "${CVN_WEBP_DIR}/src/webp/decode.h")
  message(FATAL_ERROR "libwebp not found in ${CVN_WEBP_DIR}; run ./dev build")
endif()
