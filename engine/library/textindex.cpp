#include "engine/library/textindex.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/base/log.h"
#include "engine/base/options.h"
#include "engine/inf/decor.h"

namespace {

void appendf(std::string *out, const char *format, ...) {
    char small[1024];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        out->append(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        out->append(big.data(), static_cast<size_t>(n));
    }
    va_end(again);
}

// Half-open runs of records that belong to one parent record: descs of a manufacturer, IDs of a
// desc. The parser appends them in order, so each parent's children follow one another.
template <class R>
void child_runs(const R *records, int32_t count, int32_t parents, int32_t R::*parent,
                std::vector<int32_t> *first, std::vector<int32_t> *end) {
    first->assign(static_cast<size_t>(parents), 0);
    end->assign(static_cast<size_t>(parents), 0);
    for (int32_t i = count - 1; i >= 0; i--) {
        int32_t p = records[i].*parent;
        if (p < 0 || p >= parents) continue;
        if ((*end)[p] == 0) (*end)[p] = i + 1;
        (*first)[p] = i;
    }
}

struct printer_t {
    const driverpack_t *drp;
    std::string *out;
    std::vector<int32_t> desc_first, desc_end, hwid_first, hwid_end;
    std::unordered_map<int32_t, std::vector<int32_t>> by_checksum;
    int32_t last = 0; // index of the last printed hwid_t
    int32_t counts[DECOR_COUNT];
    int32_t plain = 0;

    const char *text(int32_t off) const { return drp->text + off; }

    void inf_head(int32_t i) {
        const inffile_t &inf = drp->inffile_list[i];
        appendf(out, "  %s%s (%d bytes)\n", text(inf.infpath), text(inf.inffilename), inf.infsize);
        for (int32_t j : by_checksum[inf.checksum]) {
            if (j != i) {
                const inffile_t &other = drp->inffile_list[j];
                appendf(out, "**%s%s\n", text(other.infpath), text(other.inffilename));
            }
        }
        const version_t &v = inf.version;
        appendf(out, "    date\t\t\t%d/%d/%d\n", v.day, v.month, v.year);
        appendf(out, "    version\t\t\t%d.%d.%d.%d\n", v.ver1, v.ver2, v.ver3, v.ver4);
        for (int32_t k = 0; k < VERSIONKEY_COUNT; k++) {
            if (!inf.fields[k]) continue;
            appendf(out, "    %-28s%s\n", versionkey_table[k].name, text(inf.fields[k]));
            if (inf.cats[k]) appendf(out, "      %s\n", text(inf.cats[k]));
        }
    }

    void hwid_lines(int32_t h, int32_t decor, bool plain_base) {
        if (h != 0 && h != last + 1) appendf(out, "Skip:%d,%d\n", last, h);
        if (decor != -1) counts[decor]++;
        if (plain_base) plain++;
        const hwid_t &hwid = drp->HWID_list[h];
        const desc_t &desc = drp->desc_list[hwid.desc_index];
        char pos[16] = "  ";
        if (hwid.inf_pos != 0) std::snprintf(pos, sizeof pos, "%-2d", hwid.inf_pos);
        appendf(out, "       %s %-50s%-20s\t%s\n", pos, text(hwid.HWID), text(desc.install), text(desc.desc));
        appendf(out, "          feature:%-42hX%-20s\n\n", static_cast<unsigned short>(desc.feature),
                text(desc.install_picked));
        last = h;
    }

    int32_t section_entry(const manufacturer_t &man, int32_t s) const {
        int32_t off;
        std::memcpy(&off, drp->text + man.sections + s * 4, sizeof off);
        return off;
    }

    void section(int32_t m, int32_t s) {
        const manufacturer_t &man = drp->manufacturer_list[m];
        std::string name = text(section_entry(man, 0));
        if (s > 0) name.append(".").append(text(section_entry(man, s)));
        int32_t decor = calc_decorindex(name.c_str());
        if (decor == -1) {
            if (s > 0) appendf(out, "!!![%s]\n", name.c_str());
        } else if (counts[decor] == -1) {
            counts[decor] = 0;
        }
        appendf(out, "        [%s]\n", name.c_str());
        for (int32_t d = desc_first[m]; d < desc_end[m]; d++) {
            if (drp->desc_list[d].section_index != s) continue;
            for (int32_t h = hwid_first[d]; h < hwid_end[d]; h++) hwid_lines(h, decor, decor == -1 && s == 0);
        }
    }

    void decors() {
        appendf(out, "  Decors:\n");
        appendf(out, "    %-15s%d\n", "plain", plain);
        for (int32_t r = 0; r < DECOR_COUNT; r++) {
            if (counts[r] != -1) appendf(out, "    %-15s%d\n", decor_table[r].name, counts[r]);
        }
        appendf(out, "\n");
    }

    void inf(int32_t i, int32_t *m) {
        inf_head(i);
        for (int32_t &c : counts) c = -1;
        plain = 0;
        for (; *m < drp->manufacturer_handle.itemcount && drp->manufacturer_list[*m].inffile_index == i;
             (*m)++) {
            const manufacturer_t &man = drp->manufacturer_list[*m];
            if (man.manufacturer) appendf(out, "      {%s}\n", text(man.manufacturer));
            for (int32_t s = 0; s < man.sections_n; s++) section(*m, s);
        }
        decors();
    }
};

} // namespace

std::string driverpack_printtext(const driverpack_t *drp) {
    std::string out;
    int32_t infs = drp->inffile_handle.itemcount;
    appendf(&out, "%s\\%s (%d inf files)\n", text_narrow(driverpack_getdrppath(drp)).c_str(),
            text_narrow(driverpack_getdrpfilename(drp)).c_str(), infs);
    printer_t printer{drp, &out};
    child_runs(drp->desc_list, drp->desc_handle.itemcount, drp->manufacturer_handle.itemcount,
               &desc_t::manufacturer_index, &printer.desc_first, &printer.desc_end);
    child_runs(drp->HWID_list, drp->HWID_handle.itemcount, drp->desc_handle.itemcount, &hwid_t::desc_index,
               &printer.hwid_first, &printer.hwid_end);
    for (int32_t i = 0; i < infs; i++) printer.by_checksum[drp->inffile_list[i].checksum].push_back(i);
    int32_t m = 0;
    for (int32_t i = 0; i < infs; i++) {
        while (m < drp->manufacturer_handle.itemcount && drp->manufacturer_list[m].inffile_index < i) m++;
        printer.inf(i, &m);
    }
    appendf(&out, "  HWIDS:%d/%d\n", printer.last + 1, drp->HWID_handle.itemcount);
    return out;
}

void collection_print(const collection_t *col) {
    if (!(log_verbose & LOG_VERBOSE_DRP)) return;
    log_file("Driverpacks\n");
    int32_t sum = 0;
    for (const driverpack_t *drp : col->driverpack_list) {
        log_file("  %6d  %ws\\%ws\n", drp->HWID_handle.itemcount, driverpack_getdrppath(drp),
                 driverpack_getdrpfilename(drp));
        sum += drp->HWID_handle.itemcount;
    }
    log_file("  Sum: %d\n\n", sum);
}
