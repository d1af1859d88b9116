# The LZMA SDK and libwebp, built from the sources that ./dev fetched (the SDK with our patch,
# cmake/lzma-9.22.patch), with their own flags: none of our warnings apply to them.
#
# cvn_lzma_c     the SDK's C part: Lzma86 for index files and snapshots, the 7z reader for the indexer.
#                Built for every target (the engine's decoders are tested on this host).
# cvn_sevenzip   Windows only: the SDK's 7z handler, decoders and console extraction code, extract-only.
# cvn_sevenzip_reader  this host's fuzz build only: the 7z reader of that C++ part, for the fuzzers.
# cvn_webp       Windows only: libwebp's decoder.
# CVN_LIBRARIES  what the application links.
if(NOT EXISTS "${CVN_LZMA_DIR}/C/Lzma86.h")
  message(FATAL_ERROR "LZMA SDK 9.22 not found in ${CVN_LZMA_DIR}; run ./dev build")
endif()
if(WIN32 AND NOT EXISTS "${CVN_WEBP_DIR}/src/webp/decode.h")
  message(FATAL_ERROR "libwebp not found in ${CVN_WEBP_DIR}; run ./dev build")
endif()

set(CVN_LIBRARY_FLAGS -O2 -w)
if(CVN_SANITIZE OR CVN_FUZZ)
  # Address errors still stop the tests; the SDK's unaligned little-endian reads are by design.
  list(APPEND CVN_LIBRARY_FLAGS -fno-sanitize=undefined)
endif()

# --- LZMA SDK, C part ----------------------------------------------------------------------------
set(CVN_LZMA_C_UNITS 7zAlloc 7zBuf 7zCrc 7zCrcOpt 7zDec 7zFile 7zIn 7zStream Alloc Bcj2 Bra Bra86 BraIA64
  CpuArch Delta LzFind Lzma2Dec Lzma86Dec Lzma86Enc LzmaDec LzmaEnc)
if(WIN32)
  list(APPEND CVN_LZMA_C_UNITS Threads)
endif()
list(TRANSFORM CVN_LZMA_C_UNITS PREPEND "${CVN_LZMA_DIR}/C/")
list(TRANSFORM CVN_LZMA_C_UNITS APPEND ".c")
add_library(cvn_lzma_c STATIC ${CVN_LZMA_C_UNITS})
# The encoder runs on the caller's thread only.
target_compile_definitions(cvn_lzma_c PRIVATE _7ZIP_ST)
target_compile_options(cvn_lzma_c PRIVATE ${CVN_LIBRARY_FLAGS})
target_include_directories(cvn_lzma_c SYSTEM PUBLIC "${CVN_LZMA_DIR}/C")
set(CVN_LIBRARIES cvn_lzma_c)

# WIN_LONG_PATH as in the library's own console build: a path past 260 characters is retried as \\?\.
set(CVN_SEVENZIP_DEFINES UNICODE _UNICODE EXTRACT_ONLY _NO_CRYPTO WIN_LONG_PATH)

# --- LZMA SDK, the extractor's 7z reader on this host (fuzz build only) --------------------------
# What opening a 7z archive needs of the C++ part, with the extractor's settings: the header
# reader, the block decoder and its coder mixer, the Copy, LZMA, LZMA2 and BCJ decoders. An object
# library, so that the decoders' registrations stay in the program. tests/support/sevenzip_native.h,
# put in front of every unit that uses the reader, gives the few Windows names it needs beyond its
# own MyWindows.h; sevenzip_native.cpp its thread and event functions.
if(CVN_FUZZ AND NOT WIN32)
  set(CVN_SEVENZIP_READER_UNITS
    Common/CRC Common/MyString Common/MyVector Common/MyWindows Common/StringConvert
    7zip/Common/CreateCoder 7zip/Common/CWrappers 7zip/Common/FilterCoder 7zip/Common/InBuffer
    7zip/Common/LimitedStreams 7zip/Common/LockedStream 7zip/Common/MethodId 7zip/Common/ProgressUtils
    7zip/Common/StreamBinder 7zip/Common/StreamObjects 7zip/Common/StreamUtils 7zip/Common/VirtThread
    7zip/Archive/Common/CoderMixer2 7zip/Archive/Common/CoderMixer2MT
    7zip/Archive/7z/7zDecode 7zip/Archive/7z/7zHeader 7zip/Archive/7z/7zIn
    7zip/Compress/BcjCoder 7zip/Compress/BcjRegister 7zip/Compress/BranchCoder
    7zip/Compress/CopyCoder 7zip/Compress/CopyRegister 7zip/Compress/Lzma2Decoder
    7zip/Compress/Lzma2Register 7zip/Compress/LzmaDecoder 7zip/Compress/LzmaRegister)
  list(TRANSFORM CVN_SEVENZIP_READER_UNITS PREPEND "${CVN_LZMA_DIR}/CPP/")
  list(TRANSFORM CVN_SEVENZIP_READER_UNITS APPEND ".cpp")
  add_library(cvn_sevenzip_native STATIC "${PROJECT_SOURCE_DIR}/tests/support/sevenzip_native.cpp")
  target_compile_options(cvn_sevenzip_native PRIVATE ${CVN_WARNINGS})
  target_include_directories(cvn_sevenzip_native PRIVATE "${PROJECT_SOURCE_DIR}")
  target_include_directories(cvn_sevenzip_native SYSTEM PRIVATE "${CVN_LZMA_DIR}/CPP" "${CVN_LZMA_DIR}/C")
  add_library(cvn_sevenzip_reader OBJECT ${CVN_SEVENZIP_READER_UNITS})
  set_target_properties(cvn_sevenzip_reader PROPERTIES CXX_STANDARD 98 CXX_EXTENSIONS ON)
  target_compile_options(cvn_sevenzip_reader PRIVATE ${CVN_LIBRARY_FLAGS})
  target_compile_definitions(cvn_sevenzip_reader PUBLIC ${CVN_SEVENZIP_DEFINES})
  target_compile_options(cvn_sevenzip_reader PUBLIC
    "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/sevenzip_native.h")
  target_include_directories(cvn_sevenzip_reader SYSTEM PUBLIC "${CVN_LZMA_DIR}/CPP")
  target_link_libraries(cvn_sevenzip_reader PUBLIC cvn_sevenzip_native cvn_lzma_c)
endif()

if(NOT WIN32)
  return()
endif()

# --- LZMA SDK, 7z extraction (C++) ---------------------------------------------------------------
set(CVN_SEVENZIP_UNITS
  7zip/UI/Console/ConsoleClose 7zip/UI/Console/ExtractCallbackConsole 7zip/UI/Console/OpenCallbackConsole
  7zip/UI/Console/PercentPrinter 7zip/UI/Console/UserInputUtils
  Common/CommandLineParser Common/IntToString Common/ListFileUtils Common/MyString Common/MyVector
  Common/StdInStream Common/StdOutStream Common/StringConvert Common/StringToInt
  Common/UTFConvert Common/Wildcard
  Windows/DLL Windows/Error Windows/FileDir Windows/FileFind Windows/FileIO Windows/FileName
  Windows/MemoryLock Windows/PropVariant Windows/PropVariantConversions Windows/Synchronization
  Windows/System Windows/Time
  7zip/Common/CreateCoder 7zip/Common/CWrappers 7zip/Common/FilePathAutoRename 7zip/Common/FileStreams
  7zip/Common/FilterCoder 7zip/Common/InBuffer 7zip/Common/InOutTempBuffer 7zip/Common/LimitedStreams
  7zip/Common/LockedStream 7zip/Common/MethodId 7zip/Common/MethodProps 7zip/Common/OffsetStream
  7zip/Common/OutBuffer 7zip/Common/ProgressUtils 7zip/Common/StreamBinder 7zip/Common/StreamObjects
  7zip/Common/StreamUtils 7zip/Common/VirtThread
  7zip/UI/Common/ArchiveCommandLine 7zip/UI/Common/ArchiveExtractCallback 7zip/UI/Common/ArchiveOpenCallback
  7zip/UI/Common/DefaultName 7zip/UI/Common/EnumDirItems 7zip/UI/Common/Extract
  7zip/UI/Common/ExtractingFilePath 7zip/UI/Common/LoadCodecs 7zip/UI/Common/OpenArchive
  7zip/UI/Common/PropIDUtils 7zip/UI/Common/SetProperties 7zip/UI/Common/SortUtils
  7zip/UI/Common/TempFiles 7zip/UI/Common/UpdateAction
  7zip/Archive/Common/CoderMixer2 7zip/Archive/Common/CoderMixer2MT 7zip/Archive/Common/CrossThreadProgress
  7zip/Archive/Common/DummyOutStream 7zip/Archive/Common/HandlerOut 7zip/Archive/Common/InStreamWithCRC
  7zip/Archive/Common/ItemNameUtils 7zip/Archive/Common/MultiStream 7zip/Archive/Common/OutStreamWithCRC
  7zip/Archive/Common/ParseProperties
  7zip/Archive/7z/7zCompressionMode 7zip/Archive/7z/7zDecode 7zip/Archive/7z/7zExtract
  7zip/Archive/7z/7zFolderOutStream 7zip/Archive/7z/7zHandler 7zip/Archive/7z/7zHeader
  7zip/Archive/7z/7zIn 7zip/Archive/7z/7zProperties
  7zip/Compress/Bcj2Coder 7zip/Compress/BcjCoder 7zip/Compress/BranchCoder 7zip/Compress/BranchMisc
  7zip/Compress/CopyCoder 7zip/Compress/Lzma2Decoder 7zip/Compress/LzmaDecoder)
# Left out: Common/NewHandler, which would replace operator new for the whole program; the
# standard one throws std::bad_alloc, which the library's COM wrappers and our entry handle alike.
list(TRANSFORM CVN_SEVENZIP_UNITS PREPEND "${CVN_LZMA_DIR}/CPP/")
list(TRANSFORM CVN_SEVENZIP_UNITS APPEND ".cpp")

# The units that register a format or codec from a static constructor. A static library gives the
# linker no reason to keep them, so each is compiled inside a generated unit of ours that adds one
# empty function; registerall() calls the ten, and that keeps every registration in the program.
set(CVN_SEVENZIP_ANCHORS
  crc            Common/CRC
  7z_format      7zip/Archive/7z/7zRegister
  bcj            7zip/Compress/BcjRegister
  bcj2           7zip/Compress/Bcj2Register
  branch_filters 7zip/Compress/BranchRegister
  copy           7zip/Compress/CopyRegister
  lzma           7zip/Compress/LzmaRegister
  lzma2          7zip/Compress/Lzma2Register
  delta          7zip/Compress/DeltaFilter
  byte_swap      7zip/Compress/ByteSwap)
set(CVN_SEVENZIP_ANCHOR_UNITS)
while(CVN_SEVENZIP_ANCHORS)
  list(POP_FRONT CVN_SEVENZIP_ANCHORS name unit)
  set(out "${CMAKE_BINARY_DIR}/generated/sevenzip/anchor_${name}.cpp")
  file(CONFIGURE OUTPUT "${out}" CONTENT
    "#include \"${CVN_LZMA_DIR}/CPP/${unit}.cpp\"\nextern \"C\" void sevenzip_anchor_${name}(void) {}\n")
  list(APPEND CVN_SEVENZIP_ANCHOR_UNITS "${out}")
endwhile()

add_library(cvn_sevenzip STATIC ${CVN_SEVENZIP_UNITS} ${CVN_SEVENZIP_ANCHOR_UNITS})
target_compile_definitions(cvn_sevenzip PUBLIC ${CVN_SEVENZIP_DEFINES})
target_compile_options(cvn_sevenzip PRIVATE ${CVN_LIBRARY_FLAGS})
set_target_properties(cvn_sevenzip PROPERTIES CXX_STANDARD 98 CXX_EXTENSIONS ON)
target_include_directories(cvn_sevenzip SYSTEM PUBLIC "${CVN_LZMA_DIR}/CPP")
target_link_libraries(cvn_sevenzip PUBLIC cvn_lzma_c oleaut32 user32)

# --- libwebp, decoder only -----------------------------------------------------------------------
file(GLOB CVN_WEBP_UNITS "${CVN_WEBP_DIR}/src/dec/*.c" "${CVN_WEBP_DIR}/src/dsp/*.c"
  "${CVN_WEBP_DIR}/src/utils/*.c")
add_library(cvn_webp STATIC ${CVN_WEBP_UNITS})
target_compile_options(cvn_webp PRIVATE ${CVN_LIBRARY_FLAGS})
target_include_directories(cvn_webp PRIVATE "${CVN_WEBP_DIR}")
target_include_directories(cvn_webp SYSTEM PUBLIC "${CVN_WEBP_DIR}/src")

list(APPEND CVN_LIBRARIES cvn_sevenzip cvn_webp)
