// The archive extractor: the archive library's console extraction, cut down to extraction and driven
// from a command string. The library's exceptions end here as results and messages.
#include "Common/MyInitGuid.h" // first: this unit defines the library's interface ids

#include "app/install/extractor.h"

#include <windows.h>

#include <cstdio>
#include <new>

#include "7zVersion.h"
#include "Common/CommandLineParser.h"
#include "Common/MyException.h"
#include "Common/StdOutStream.h"
#include "7zip/UI/Common/ArchiveCommandLine.h"
#include "7zip/UI/Common/ExitCode.h"
#include "7zip/UI/Common/Extract.h"
#include "7zip/UI/Common/LoadCodecs.h"
#include "7zip/UI/Console/ConsoleClose.h"
#include "7zip/UI/Console/ExtractCallbackConsole.h"
#include "7zip/UI/Console/OpenCallbackConsole.h"
#include "7zip/UI/Console/UserInputUtils.h"

// The library's globals that its console program would define: the module whose resources the codec
// loader asks for (this program), and the stream that messages go to.
HINSTANCE g_hInstance = nullptr;
CStdOutStream *g_StdStream = nullptr;

extract_progress_t extract_progress = {};

extern "C" {
void sevenzip_anchor_crc(void);
void sevenzip_anchor_7z_format(void);
void sevenzip_anchor_bcj(void);
void sevenzip_anchor_bcj2(void);
void sevenzip_anchor_branch_filters(void);
void sevenzip_anchor_copy(void);
void sevenzip_anchor_lzma(void);
void sevenzip_anchor_lzma2(void);
void sevenzip_anchor_delta(void);
void sevenzip_anchor_byte_swap(void);
}

void registerall() {
    sevenzip_anchor_crc();
    sevenzip_anchor_7z_format();
    sevenzip_anchor_bcj();
    sevenzip_anchor_bcj2();
    sevenzip_anchor_branch_filters();
    sevenzip_anchor_copy();
    sevenzip_anchor_lzma();
    sevenzip_anchor_lzma2();
    sevenzip_anchor_delta();
    sevenzip_anchor_byte_swap();
}

namespace {

const char EXTRACT_BANNER[] = "\n7-Zip " MY_VERSION_COPYRIGHT_DATE "\n";
const char EXTRACT_USAGE[] =
    "\nUsage: <command> [<switches>...] <archive_name> [<file_names>...] [<@listfiles...>]\n"
    "\n"
    "<Commands>\n"
    "  e: Extract files from archive (without using directory names)\n"
    "  t: Test integrity of archive\n"
    "  x: eXtract files with full paths\n"
    "<Switches>\n"
    "  -ai[r[-|0]]{@listfile|!wildcard}: Include archives\n"
    "  -ax[r[-|0]]{@listfile|!wildcard}: eXclude archives\n"
    "  -i[r[-|0]]{@listfile|!wildcard}: Include filenames\n"
    "  -o{Directory}: set Output directory\n"
    "  -r[-|0]: Recurse subdirectories\n"
    "  -so: write data to stdout\n"
    "  -t{Type}: Set type of archive\n"
    "  -x[r[-|0]]{@listfile|!wildcard}: eXclude filenames\n"
    "  -y: assume Yes on all queries\n";

const char TEXT_NO_FORMATS[] = "7-Zip cannot find the code that works with archives.";
const char TEXT_UNSUPPORTED_TYPE[] = "Unsupported archive type";
const char TEXT_UNSUPPORTED_COMMAND[] = "Unsupported command";
const char TEXT_NO_MEMORY[] = "\n\nERROR: Can't allocate required memory!\n";
const char TEXT_BREAK[] = "\nBreak signaled\n";
const char TEXT_ERROR[] = "\n\nError:\n";
const char TEXT_INTERNAL[] = "\n\nInternal Error #";
const char TEXT_UNKNOWN[] = "\n\nUnknown Error\n";
const char TEXT_FILE_INDENT[] = "     ";

constexpr DWORD PLATFORM_NT = VER_PLATFORM_WIN32_NT;

// The library's console callback with the progress going to the installer and the per-file chatter
// left out.
struct extract_callback_t final : CExtractCallbackConsole {
    bool out_of_memory = false; // an archive failed to open or extract for want of memory

    STDMETHOD(SetTotal)(UInt64 total) override;
    STDMETHOD(SetCompleted)(const UInt64 *completed) override;
    STDMETHOD(PrepareOperation)
    (const wchar_t *name, bool is_folder, Int32 mode, const UInt64 *position) override;
    STDMETHOD(SetOperationResult)(Int32 result, bool encrypted) override;
    HRESULT BeforeOpen(const wchar_t *name) override;
    STDMETHOD(AskOverwrite)
    (const wchar_t *exist_name, const FILETIME *exist_time, const UInt64 *exist_size, const wchar_t *new_name,
     const FILETIME *new_time, const UInt64 *new_size, Int32 *answer) override;
    HRESULT OpenResult(const wchar_t *name, HRESULT result, bool encrypted) override;
    HRESULT ExtractResult(HRESULT result) override;
};

STDMETHODIMP extract_callback_t::SetTotal(UInt64 total) {
    if (extract_progress.settotal) extract_progress.settotal(static_cast<int64_t>(total));
    return NConsoleClose::TestBreakSignal() ? E_ABORT : S_OK;
}

// A console break stops the run in progress too, not only the runs after it.
STDMETHODIMP extract_callback_t::SetCompleted(const UInt64 *completed) {
    if (NConsoleClose::TestBreakSignal()) return E_ABORT;
    if (!completed || !extract_progress.setcompleted) return S_OK;
    return extract_progress.setcompleted(static_cast<int64_t>(*completed));
}

STDMETHODIMP extract_callback_t::PrepareOperation(const wchar_t *, bool, Int32, const UInt64 *) {
    return S_OK;
}

const char *operation_result_text(Int32 result, bool encrypted) {
    namespace op = NArchive::NExtract::NOperationResult;
    switch (result) {
    case op::kUnSupportedMethod: return "Unsupported Method";
    case op::kCRCError: return encrypted ? "CRC Failed in encrypted file. Wrong password?" : "CRC Failed";
    case op::kDataError: return encrypted ? "Data Error in encrypted file. Wrong password?" : "Data Error";
    default: return "Unknown Error";
    }
}

STDMETHODIMP extract_callback_t::SetOperationResult(Int32 result, bool encrypted) {
    if (result == NArchive::NExtract::NOperationResult::kOK) return S_OK;
    NumFileErrors++;
    NumFileErrorsInCurrentArchive++;
    (*OutStream) << TEXT_FILE_INDENT << operation_result_text(result, encrypted);
    return S_OK;
}

// Nothing printed and no archive counted; the errors of the archive before stay with it.
HRESULT extract_callback_t::BeforeOpen(const wchar_t *) {
    NumFileErrorsInCurrentArchive = 0;
    return S_OK;
}

// The library's question, asked as it asks it. Its reader throws at the end of standard input,
// which the handler's exception guard would report as a failed allocation; with nobody to answer,
// the run stops as a break and the file stays as it is. (The question is asked here rather than
// through the library's method: a COM method is declared as never throwing, so a handler around a
// call of one may be left out.)
STDMETHODIMP extract_callback_t::AskOverwrite(const wchar_t *exist_name, const FILETIME *, const UInt64 *,
                                              const wchar_t *new_name, const FILETIME *, const UInt64 *,
                                              Int32 *answer) {
    (*OutStream) << "file " << exist_name << "\nalready exists. Overwrite with " << endl;
    (*OutStream) << new_name;
    NUserAnswerMode::EEnum reply;
    try {
        reply = ScanUserYesNoAllQuit(OutStream);
    } catch (const char *) {
        (*OutStream) << endl;
        return E_ABORT;
    }
    namespace overwrite = NOverwriteAnswer;
    switch (reply) {
    case NUserAnswerMode::kQuit: return E_ABORT;
    case NUserAnswerMode::kNo: *answer = overwrite::kNo; break;
    case NUserAnswerMode::kNoAll: *answer = overwrite::kNoToAll; break;
    case NUserAnswerMode::kYesAll: *answer = overwrite::kYesToAll; break;
    case NUserAnswerMode::kYes: *answer = overwrite::kYes; break;
    case NUserAnswerMode::kAutoRenameAll: *answer = overwrite::kAutoRename; break;
    default: return E_FAIL;
    }
    return S_OK;
}

// The library prints its message for a failed allocation and counts the archive as failed; the run
// then ends as out of memory rather than as a damaged archive.
HRESULT extract_callback_t::OpenResult(const wchar_t *name, HRESULT result, bool encrypted) {
    if (result == E_OUTOFMEMORY) out_of_memory = true;
    return CExtractCallbackConsole::OpenResult(name, result, encrypted);
}

HRESULT extract_callback_t::ExtractResult(HRESULT result) {
    if (result == E_OUTOFMEMORY) out_of_memory = true;
    return CExtractCallbackConsole::ExtractResult(result);
}

// The process's command line and the command string, first in every run's output. Data written to
// standard output (-so) must come out unmixed, so there they go to standard error.
void print_traces(const wchar_t *command, bool data_on_stdout) {
    FILE *to = data_on_stdout ? stderr : stdout;
    std::fprintf(to, "^^ %s\n", text_narrow(GetCommandLineW(), CODEPAGE_OEM).c_str());
    std::fprintf(to, "^^ %s\n", text_narrow(command, CODEPAGE_OEM).c_str());
    std::fflush(to);
}

// Extraction commands keep their meaning; a listing runs as a test, which writes nothing. Commands
// that would write or inspect an archive are refused rather than answered with a silent success.
void check_command(const CArchiveCommand &command) {
    if (!command.IsFromExtractGroup() && command.CommandType != NCommandType::kList)
        throw CArchiveCommandLineException(TEXT_UNSUPPORTED_COMMAND);
}

CExtractOptions extract_options(const CArchiveCommandLineOptions &options) {
    CExtractOptions eo;
    eo.StdInMode = options.StdInMode;
    eo.StdOutMode = options.StdOutMode;
    bool test = options.Command.IsTestMode() || options.Command.CommandType == NCommandType::kList;
    eo.PathMode = test ? NExtract::NPathMode::kFullPathnames : options.Command.GetPathMode();
    eo.TestMode = test;
    eo.OverwriteMode = options.OverwriteMode;
    eo.OutputDir = options.OutputDir;
    eo.YesToAll = options.YesToAll;
    eo.Properties = options.Properties;
    return eo;
}

void print_summary(CStdOutStream &out, const CDecompressStat &stat) {
    if (stat.NumFolders != 0) out << "Folders: " << stat.NumFolders << endl;
    if (stat.NumFiles != 1 || stat.NumFolders != 0) out << "Files: " << stat.NumFiles << endl;
    out << "Size:\t   " << stat.UnpackSize << endl;
    out << "Compressed: " << stat.PackSize << endl;
}

int extract_run(CCodecs *codecs, const CIntVector &formats, CArchiveCommandLineOptions &options,
                CStdOutStream &out) {
    // The callback lives on this frame; the reference held here keeps the library's reference
    // counting from ever deleting it.
    extract_callback_t callback;
    callback.AddRef();
    callback.OutStream = &out;
    callback.Init();

    COpenCallbackConsole open_callback;
    open_callback.OutStream = &out;

    CExtractOptions eo = extract_options(options);
    UString error_text;
    CDecompressStat stat;
    stat.Clear();
    HRESULT result = DecompressArchives(
        codecs, formats, options.ArchivePathsSorted, options.ArchivePathsFullSorted,
        options.WildcardCensor.Pairs.Front().Head, eo, &open_callback, &callback, error_text, stat);
    if (!error_text.IsEmpty()) {
        out << endl << "Error: " << error_text;
        if (result == S_OK) result = E_FAIL;
    }
    out << endl;
    if (callback.NumArchiveErrors != 0 || callback.NumFileErrors != 0) {
        if (result != S_OK) throw CSystemException(result);
        return callback.out_of_memory ? EXTRACT_NOMEMORY : static_cast<int>(NExitCode::kFatalError);
    }
    if (result != S_OK) throw CSystemException(result);
    NConsoleClose::CheckCtrlBreak(); // a break that came after the last progress call
    print_summary(out, stat);
    return NExitCode::kSuccess;
}

// Returns 0 or 2, or throws one of the library's exceptions.
int sevenzip_console_run(wview_t command) {
    SetFileApisToOEM();
    const UString text(wstr_t(command).c_str());
    UStringVector tokens;
    NCommandLineParser::SplitCommandLine(text, tokens);
    if (tokens.Size() == 1) {
        print_traces(text, false);
        g_StdOut << EXTRACT_BANNER << EXTRACT_USAGE;
        return NExitCode::kSuccess;
    }
    tokens.Delete(0);

    CArchiveCommandLineOptions options;
    CArchiveCommandLineParser parser;
    try {
        parser.Parse1(tokens, options);
    } catch (...) {
        print_traces(text, false);
        throw;
    }
    print_traces(text, options.StdOutMode);
    CStdOutStream &out = options.StdOutMode ? g_StdErr : g_StdOut;
    g_StdStream = &out;
    parser.Parse2(options);
    check_command(options.Command);

    CCodecs *codecs = new CCodecs;
    CMyComPtr<IUnknown> codecs_ref = codecs;
    HRESULT loaded = codecs->Load();
    if (loaded != S_OK) throw CSystemException(loaded);
    if (codecs->Formats.Size() == 0) throw TEXT_NO_FORMATS;
    CIntVector formats;
    if (!codecs->FindFormatForArchiveType(options.ArcType, formats)) throw TEXT_UNSUPPORTED_TYPE;
    return extract_run(codecs, formats, options, out);
}

// The library's parser on the switches of a command, as a run reads them.
bool parse_switches(wview_t command, CArchiveCommandLineOptions *options) {
    UStringVector tokens;
    NCommandLineParser::SplitCommandLine(UString(wstr_t(command).c_str()), tokens);
    if (tokens.Size() < 2) return false;
    tokens.Delete(0);
    CArchiveCommandLineParser parser;
    try {
        parser.Parse1(tokens, *options);
    } catch (...) {
        return false;
    }
    return true;
}

bool windows_is_nt() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExW(&version) && version.dwPlatformId == PLATFORM_NT;
}

int print_no_memory() {
    (*g_StdStream) << TEXT_NO_MEMORY;
    return EXTRACT_NOMEMORY;
}

int print_break() {
    (*g_StdStream) << endl << TEXT_BREAK;
    return EXTRACT_STOPPED;
}

int print_system_error(HRESULT code) {
    if (code == E_OUTOFMEMORY) return print_no_memory();
    if (code == E_ABORT) return print_break();
    (*g_StdStream) << endl << endl << "System error:" << endl << "" << endl;
    return EXTRACT_ERROR;
}

template <typename text_t> int print_error_text(const text_t &text, int result) {
    (*g_StdStream) << TEXT_ERROR << text << endl;
    return result;
}

// The console control handler is installed for the length of one run; its constructor may throw.
// A console break, once counted, stops this run and every later one of the process.
int run_with_ctrl_handler(wview_t command) {
    NConsoleClose::CCtrlHandlerSetter ctrl_handler;
    return sevenzip_console_run(command);
}

} // namespace

bool sevenzip_data_to_stdout(wview_t command) {
    CArchiveCommandLineOptions options;
    return parse_switches(command, &options) && options.StdOutMode;
}

int sevenzip_console_main(wview_t command) {
    g_StdStream = &g_StdOut;
    if (!windows_is_nt()) {
        (*g_StdStream) << "Unsupported Windows version";
        return EXTRACT_ERROR;
    }
    registerall();
    try {
        return run_with_ctrl_handler(command);
    } catch (const std::bad_alloc &) {
        return print_no_memory();
    } catch (const NConsoleClose::CCtrlBreakException &) {
        return print_break();
    } catch (const CArchiveCommandLineException &e) {
        return print_error_text(e, EXTRACT_CMDLINE);
    } catch (const CSystemException &e) {
        return print_system_error(e.ErrorCode);
    } catch (NExitCode::EEnum code) {
        (*g_StdStream) << TEXT_INTERNAL << static_cast<int>(code) << endl;
        return code;
    } catch (const UString &s) {
        return print_error_text(s, EXTRACT_ERROR);
    } catch (const AString &s) {
        return print_error_text(s, EXTRACT_ERROR);
    } catch (const char *s) {
        return print_error_text(s, EXTRACT_ERROR);
    } catch (int code) {
        (*g_StdStream) << TEXT_INTERNAL << code << endl;
        return EXTRACT_ERROR;
    } catch (...) {
        (*g_StdStream) << TEXT_UNKNOWN;
        return EXTRACT_ERROR;
    }
}
