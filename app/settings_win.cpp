#include "app/settings.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <vector>

#include "app/cli.h"
#include "app/install/extractor.h"
#include "app/install/installer.h"
#include "engine/base/log.h"
#include "engine/base/system.h"
#include "engine/base/wide.h"

std::wstring drp_dir, index_dir, output_dir, data_dir, log_dir, finish_cmd, finishrb_cmd;
std::wstring lang, theme, extractdir, drpext_dir, snapshot_file;
int32_t filters, expertmode, license_accepted, ret_code;

namespace {

constexpr wchar_t DEFAULT_LOG_DIR[] = L"logs";
constexpr int32_t DEFAULT_FILTERS = 0x4A6;
constexpr int32_t DEFAULT_LOG_VERBOSE = 0x1FF;
constexpr int32_t PATH_FLAGS =
    FLAG_AUTOINSTALL | FLAG_AUTOCLOSE | FLAG_NORESTOREPNT | FLAG_PRESERVECFG | FLAG_NOEMPTYNOTICE;

constexpr wchar_t SETTINGS_FILE[] = L"settings.cfg";
// Stands in for the program's path, so that every argument of a saved line is split by the same
// rules (the system splits the first argument of a command line by rules of its own).
constexpr wchar_t SAVED_LINE_ARG0[] = L"saved ";

// How an argument is compared with an option's name.
enum match_t {
    MATCH_EXACT,  // the whole argument, case-sensitive
    MATCH_START,  // the argument begins with the name, case-sensitive; the value follows it
    MATCH_NOCASE, // the argument begins with the name, ignoring case
    MATCH_ANYWHERE,
    MATCH_EXACT_TWO, // exact, and exactly two arguments follow it
};

struct parser_t {
    std::wstring line;              // the line as split
    std::vector<std::wstring> args; // its arguments, a leading '/' already made '-'
    size_t index;                   // the argument being applied
};

struct option_t;
typedef void apply_fn(parser_t &p, const option_t &o, const std::wstring &value);

struct option_t {
    const wchar_t *name;
    match_t match;
    apply_fn *apply;
    std::wstring *text; // the text setting that takes the value
    int32_t *number;    // the number setting that takes the value or `bits`
    int32_t bits;       // FLAG_* bits to set, or the number to store
};

void apply_text(parser_t &, const option_t &o, const std::wstring &value) {
    *o.text = value;
    flags |= o.bits;
}

// Every folder is taken relative to the current folder, so an empty value names the current folder
// itself, as "." does; kept empty, every path made from it (folder + "\\" + name) would lie in the
// root of the current drive.
std::wstring folder_value(const std::wstring &value) { return value.empty() ? std::wstring(L".") : value; }

void apply_folder(parser_t &, const option_t &o, const std::wstring &value) {
    *o.text = folder_value(value);
    flags |= o.bits;
}

void apply_logdir(parser_t &, const option_t &, const std::wstring &value) {
    log_dir = folder_value(value);
    settings_expand_logdir();
}

// Like the standard text-to-integer conversion: leading blanks and a sign, digits up to the first
// other character, 0 without digits.
void apply_decimal(parser_t &, const option_t &o, const std::wstring &value) {
    *o.number = static_cast<int32_t>(std::wcstol(value.c_str(), nullptr, 10));
}

void apply_constant(parser_t &, const option_t &o, const std::wstring &) { *o.number = o.bits; }

void apply_flags(parser_t &, const option_t &o, const std::wstring &) { flags |= o.bits; }

void apply_snapshot(parser_t &, const option_t &, const std::wstring &value) {
    snapshot_file = value;
    runmode = RUNMODE_SNAPSHOT;
}

void apply_path(parser_t &p, const option_t &o, const std::wstring &) {
    if (p.index + 1 >= p.args.size()) {
        log_err("ERROR in settings_parse(): -PATH without a folder is ignored\n");
        return;
    }
    drpext_dir = folder_value(p.args[++p.index]);
    flags |= o.bits;
}

// The extractor's command of a -7z request that is argument `index` of line: the rest of the line
// as typed.
std::wstring sevenzip_command(std::wstring_view line, size_t index) {
    return L"7za " + settings_tail(line, static_cast<int>(index));
}

// The archive extractor runs on the rest of the line as typed, and the run ends with its result.
void apply_7z(parser_t &p, const option_t &, const std::wstring &) {
    std::wstring command = sevenzip_command(p.line, p.index);
    log_con("Executing '%ws'\n", command.c_str());
    registerall();
    runmode = RUNMODE_EXIT;
    ret_code = sevenzip_console_main(command);
    log_con("Ret: %d\n", ret_code);
}

// One driver for one hardware ID; the run ends with the installation's result.
void apply_install(parser_t &p, const option_t &, const std::wstring &) {
    const std::wstring hwid = p.args[p.index + 1], inf = p.args[p.index + 2];
    p.index += 2;
    install_request(hwid.c_str(), inf.c_str());
}

void apply_saveinstalledid(parser_t &p, const option_t &, const std::wstring &) {
    cli_parse_saveinstalledid(p.args[p.index]);
}

void apply_help(parser_t &, const option_t &, const std::wstring &) { cli_request.show_help = 1; }

void apply_hwidinstalled(parser_t &p, const option_t &, const std::wstring &) {
    cli_parse_hwidinstalled(p.args[p.index]);
}

// -cfg: names the file that was read before parsing.
void apply_nothing(parser_t &, const option_t &, const std::wstring &) {}

// The first option whose test an argument passes takes it, so the order matters.
const option_t options[] = {
    {L"-drp_dir:", MATCH_START, apply_folder, &drp_dir},
    {L"-index_dir:", MATCH_START, apply_folder, &index_dir},
    {L"-output_dir:", MATCH_START, apply_folder, &output_dir},
    {L"-data_dir:", MATCH_START, apply_folder, &data_dir},
    {L"-log_dir:", MATCH_START, apply_logdir},
    {L"-finish_cmd:", MATCH_START, apply_text, &finish_cmd},
    {L"-finishrb_cmd:", MATCH_START, apply_text, &finishrb_cmd},
    {L"-lang:", MATCH_START, apply_text, &lang},
    {L"-theme:", MATCH_START, apply_text, &theme},
    {L"-expertmode", MATCH_EXACT, apply_constant, nullptr, &expertmode, 1},
    {L"-filters:", MATCH_START, apply_decimal, nullptr, &filters},
    {L"-license", MATCH_EXACT, apply_constant, nullptr, &license_accepted, 1},
    {L"-norestorepnt", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_NORESTOREPNT},
    {L"-nofeaturescore", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_NOFEATURESCORE},
    {L"-showdrpnames", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_SHOWDRPNAMES},
    {L"-preservecfg", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_PRESERVECFG},
    {L"-showconsole", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_SHOWCONSOLE},
    {L"-7z", MATCH_EXACT, apply_7z},
    {L"-PATH", MATCH_EXACT, apply_path, nullptr, nullptr, PATH_FLAGS},
    {L"-install", MATCH_EXACT_TWO, apply_install},
    {L"-reindex", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_REINDEX},
    {L"-index_hr", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_INDEX_HR},
    {L"-lzma", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_LZMA},
    {L"-nogui", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_NOGUI | FLAG_AUTOCLOSE},
    {L"-noslowsysinfo", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_NOSLOWSYSINFO},
    {L"-autoinstall", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_AUTOINSTALL},
    {L"-autoclose", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_AUTOCLOSE},
    {L"-nologfile", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_NOLOGFILE},
    {L"-nosnapshot", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_NOSNAPSHOT},
    {L"-nostamp", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_NOSTAMP},
    {L"-extractdir:", MATCH_START, apply_folder, &extractdir, nullptr, FLAG_EXTRACTDIR},
    {L"-keepunpackedindex", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_KEEPUNPACKEDINDEX},
    {L"-keeptempfiles", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_KEEPTEMPFILES},
    {L"-disableinstall", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_DISABLEINSTALL},
    {L"-failsafe", MATCH_EXACT, apply_flags, nullptr, nullptr, FLAG_FAILSAFE},
    {L"-verbose:", MATCH_START, apply_decimal, nullptr, &log_verbose},
    {L"-ls:", MATCH_START, apply_snapshot},
    {L"-a:32", MATCH_EXACT, apply_constant, nullptr, &virt_arch, 32},
    {L"-a:64", MATCH_EXACT, apply_constant, nullptr, &virt_arch, 64},
    {L"-v:", MATCH_START, apply_decimal, nullptr, &virt_ver},
    {L"-save-installed-id", MATCH_NOCASE, apply_saveinstalledid},
    {L"-?", MATCH_ANYWHERE, apply_help},
    {L"-HWIDInstalled:", MATCH_NOCASE, apply_hwidinstalled},
    {L"-cfg:", MATCH_NOCASE, apply_nothing},
};

bool option_matches(const option_t &o, const std::wstring &arg, size_t following) {
    std::wstring_view name = o.name;
    switch (o.match) {
    case MATCH_EXACT: return arg == name;
    case MATCH_START: return std::wstring_view(arg).substr(0, name.size()) == name;
    case MATCH_NOCASE: return settings_starts_nocase(arg, name);
    case MATCH_ANYWHERE: return arg.find(name) != std::wstring::npos;
    case MATCH_EXACT_TWO: return arg == name && following == 2;
    }
    return false;
}

const option_t *find_option(const std::wstring &arg, size_t following) {
    for (const option_t &o : options)
        if (option_matches(o, arg, following)) return &o;
    return nullptr;
}

std::vector<std::wstring> split_line(const std::wstring &line) {
    std::vector<std::wstring> args;
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(line.c_str(), &count);
    if (!argv) {
        print_error(static_cast<int>(GetLastError()), L"CommandLineToArgvW()");
        return args;
    }
    args.assign(argv, argv + count);
    LocalFree(argv);
    return args;
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Offset just past argument `index` of line, by the rules the system uses to split a command line:
// argument 0 ends at the next quote when it begins with one, else at the next blank; the others
// end at a blank outside quotes, where a quote after an odd run of backslashes is a character and
// a run of quotes counts modulo 3.
size_t arg_end(std::wstring_view s, int index) {
    size_t i = 0;
    if (i < s.size() && s[i] == L'"') {
        for (i++; i < s.size();)
            if (s[i++] == L'"') break;
    } else {
        while (i < s.size() && !is_blank(s[i])) i++;
    }
    for (int k = 1; k <= index; k++) {
        while (i < s.size() && is_blank(s[i])) i++;
        int quotes = 0, backslashes = 0;
        while (i < s.size() && !(quotes == 0 && is_blank(s[i]))) {
            wchar_t c = s[i++];
            if (c == L'\\') {
                backslashes++;
                continue;
            }
            if (c == L'"') {
                if (backslashes % 2 == 0) quotes++;
                while (i < s.size() && s[i] == L'"') {
                    quotes++;
                    i++;
                }
                quotes %= 3;
                if (quotes == 2) quotes = 0;
            }
            backslashes = 0;
        }
    }
    return i;
}

// One argument in double quotes that the system's split gives back as it is: a run of
// backslashes is doubled before a quote and before the closing quote, and a quote is escaped.
void append_quoted(std::wstring &out, std::wstring_view option, const std::wstring &value) {
    std::wstring arg = std::wstring(option) + value;
    out += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            backslashes++;
        } else {
            if (c == L'"') out.append(backslashes + 1, L'\\');
            backslashes = 0;
        }
        out += c;
    }
    out.append(backslashes, L'\\');
    out += L"\" ";
}

bool utf8_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80                ? 0
                    : c >= 0xC2 && c < 0xE0 ? 1
                    : c >= 0xE0 && c < 0xF0 ? 2
                    : c >= 0xF0 && c < 0xF5 ? 3
                                            : -1;
        if (extra < 0 || i + extra >= s.size()) return false;
        unsigned cp = c & (0x7F >> extra);
        for (int k = 1; k <= extra; k++) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        static const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

void settings_init() {
    drp_dir = L"drivers";
    index_dir = L"indexes\\CVN";
    output_dir = L"indexes\\CVN\\txt";
    data_dir = L"tools\\CVN";
    log_dir = DEFAULT_LOG_DIR;
    finish_cmd.clear();
    finishrb_cmd.clear();
    lang.clear();
    theme = L"(default)";
    extractdir.clear();
    drpext_dir.clear();
    snapshot_file = L"untitled.snp";
    filters = DEFAULT_FILTERS;
    expertmode = 0;
    license_accepted = 0;
    ret_code = 0;
    flags = FLAG_LZMA;
    log_verbose = DEFAULT_LOG_VERBOSE;
    virt_arch = 0;
    virt_ver = 0;
    runmode = RUNMODE_LIVE;
}

bool settings_starts_nocase(std::wstring_view s, std::wstring_view prefix) {
    if (s.size() < prefix.size()) return false;
    auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    for (size_t i = 0; i < prefix.size(); i++)
        if (fold(s[i]) != fold(prefix[i])) return false;
    return true;
}

void settings_expand_logdir() {
    DWORD need = ExpandEnvironmentStringsW(log_dir.c_str(), log_dir_full, std::size(log_dir_full));
    if (need == 0 || need > std::size(log_dir_full)) {
        log_err("ERROR in settings_expand_logdir(): log folder too long, using '%ws'\n", DEFAULT_LOG_DIR);
        wcscpy(log_dir_full, DEFAULT_LOG_DIR);
    }
    // A variable that expands to nothing leaves the log in the current folder, as an empty value does.
    if (!log_dir_full[0]) wcscpy(log_dir_full, L".");
}

void settings_parse(const wchar_t *text, int first) {
    if (runmode == RUNMODE_EXIT) return;
    log_con("Args:[%ws]\n", text);
    parser_t p;
    p.line = first == 0 ? std::wstring(SAVED_LINE_ARG0) + text : std::wstring(text);
    p.args = split_line(p.line);
    for (p.index = first == 0 ? 1 : first; p.index < p.args.size(); p.index++) {
        std::wstring &arg = p.args[p.index];
        if (!arg.empty() && arg[0] == L'/') arg[0] = L'-';
        const option_t *o = find_option(arg, p.args.size() - 1 - p.index);
        if (!o) {
            log_err("Unknown argument '%ws'\n", arg.c_str());
            continue;
        }
        size_t n = std::min(arg.size(), wcslen(o->name));
        o->apply(p, *o, arg.substr(n));
        if (runmode == RUNMODE_EXIT) return;
    }
}

void settings_route_console(const wchar_t *cmdline) {
    const std::wstring line = cmdline;
    std::vector<std::wstring> args = split_line(line);
    for (size_t i = 1; i < args.size(); i++) {
        std::wstring arg = args[i];
        if (!arg.empty() && arg[0] == L'/') arg[0] = L'-';
        const option_t *o = find_option(arg, args.size() - 1 - i);
        if (!o || o->apply != apply_7z) continue;
        if (sevenzip_data_to_stdout(sevenzip_command(line, i))) log_console_to(stderr);
        return;
    }
}

std::wstring settings_tail(std::wstring_view line, int index) {
    size_t end = arg_end(line, index);
    if (end < line.size() && is_blank(line[end])) end++; // the separating character
    return std::wstring(line.substr(end));
}

std::wstring settings_line() {
    std::wstring line;
    append_quoted(line, L"-drp_dir:", drp_dir);
    append_quoted(line, L"-index_dir:", index_dir);
    append_quoted(line, L"-output_dir:", output_dir);
    append_quoted(line, L"-data_dir:", data_dir);
    append_quoted(line, L"-log_dir:", log_dir);
    append_quoted(line, L"-finish_cmd:", finish_cmd);
    append_quoted(line, L"-finishrb_cmd:", finishrb_cmd);
    line += L"-filters:" + std::to_wstring(filters) + L" ";
    append_quoted(line, L"-lang:", lang);
    append_quoted(line, L"-theme:", theme);
    if (license_accepted) line += L"-license ";
    if (expertmode) line += L"-expertmode ";
    if (flags & FLAG_NORESTOREPNT) line += L"-norestorepnt ";
    if (flags & FLAG_NOFEATURESCORE) line += L"-nofeaturescore ";
    if (flags & FLAG_SHOWDRPNAMES) line += L"-showdrpnames ";
    if (flags & FLAG_SHOWCONSOLE) line += L"-showconsole ";
    return line;
}

void settings_save() {
    if (flags & FLAG_PRESERVECFG) return;
    if (!can_write(nullptr)) {
        log_err("ERROR in settings_save(): Write-protected,'settings.cfg'\n");
        return;
    }
    std::string line = text_narrow(settings_line(), CODEPAGE_UTF8);
    if (DWORD error = file_replace(SETTINGS_FILE, line.data(), line.size(), true)) {
        print_error(static_cast<int>(error), L"settings_save()");
        log_err("ERROR in settings_save(): failed to write '%ws'\n", SETTINGS_FILE);
    }
}

std::wstring settings_decode(std::string_view bytes) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (bytes.substr(0, BOM.size()) == BOM) bytes.remove_prefix(BOM.size());
    return text_widen(bytes, utf8_valid(bytes) ? CODEPAGE_UTF8 : CODEPAGE_ANSI);
}

bool settings_readline(const wchar_t *file, std::wstring &line) {
    FILE *f = _wfopen(file, L"rb");
    if (!f) return false;
    std::string bytes;
    char chunk[4096];
    size_t n;
    while (bytes.find('\n') == std::string::npos && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    std::fclose(f);
    bytes = bytes.substr(0, bytes.find('\n'));
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    line = settings_decode(bytes);
    return true;
}
