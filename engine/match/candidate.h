// A candidate driver: one hardware-ID record of a driverpack that matched one of a device's IDs.
// It stores only its driverpack and the index of its hwid_t; everything else is read through the
// accessors below, which walk hwid_t -> desc_t (the models line) -> manufacturer_t -> inffile_t.
// Nobody else reads driverpack records for a candidate.
#pragma once
#include <cstdint>

#include "engine/base/wide.h"
#include "engine/inf/inf.h"
#include "engine/inf/parse.h"

struct driverpack_t;
struct devicematch_t;

struct hwidmatch_t {
    driverpack_t *drp;          // driverpack holding the candidate
    int32_t HWID_index;         // its hwid_t in that driverpack
    devicematch_t *devicematch; // owning device entry (null for a bound record or an empty slot)
    int32_t identifierscore;    // where the ID matched (calc_identscore)
    int32_t decorscore;         // decoration score of its models section for the analysed system
    int32_t ostagscore;         // OS-folder tag score of its INF path, 0..7
    int32_t validity;           // VALIDITY_*
    int32_t status;             // STATUS_* bits
    uint32_t score;             // lower is better
};

// Callers of the section functions pass buffers of this many bytes; longer names are cut.
enum : int32_t { SECTION_NAME_MAX = 4096 };

// Makes a record that belongs to no matcher usable with the accessors.
void hwidmatch_bind(hwidmatch_t *hwidmatch, driverpack_t *drp, int32_t HWID_index);

const wchr_t *hwidmatch_getdrppath(const hwidmatch_t *hwidmatch);
const wchr_t *hwidmatch_getdrpfilename(const hwidmatch_t *hwidmatch);
const char *hwidmatch_getinfpath(const hwidmatch_t *hwidmatch); // ends with a backslash
const char *hwidmatch_getinffilename(const hwidmatch_t *hwidmatch);
// [Version] key 0..10; an empty text when the INF has none.
const char *hwidmatch_getversionkey(const hwidmatch_t *hwidmatch, int32_t key);
// OS attribute of the catalog named by catalog key 3..7; an empty text when there is none.
const char *hwidmatch_getcatosattr(const hwidmatch_t *hwidmatch, int32_t key);
const version_t *hwidmatch_getversion(const hwidmatch_t *hwidmatch);
int32_t hwidmatch_getinfchecksum(const hwidmatch_t *hwidmatch);
const char *hwidmatch_getmanufacturer(const hwidmatch_t *hwidmatch);
// The models-section name: base name for decoration 0, else "base.decoration". dst holds
// SECTION_NAME_MAX bytes.
void driverpack_getsection(const driverpack_t *drp, char *dst, int32_t decoration, int32_t manufacturer);
void hwidmatch_getsection(const hwidmatch_t *hwidmatch, char *dst);
const char *hwidmatch_getdesc(const hwidmatch_t *hwidmatch);
const char *hwidmatch_getinstallsection(const hwidmatch_t *hwidmatch);   // as written on the line
const char *hwidmatch_getinstallsectionnt(const hwidmatch_t *hwidmatch); // picked, lower case
uint8_t hwidmatch_getfeaturescore(const hwidmatch_t *hwidmatch);         // 255 when none
int16_t hwidmatch_getinfpos(const hwidmatch_t *hwidmatch);               // 0 = first ID of the line
const char *hwidmatch_gethwid(const hwidmatch_t *hwidmatch);             // upper case

// The line's manufacturer record (an empty record when the indexes do not lead to one), its index
// (-1 then), and the entries of a manufacturer's section list: 0 the base name, i >= 1 a decoration.
const manufacturer_t &hwidmatch_getmanufacturerrecord(const hwidmatch_t *hwidmatch);
int32_t hwidmatch_getmanufacturerindex(const hwidmatch_t *hwidmatch);
int32_t driverpack_getsectioncount(const driverpack_t *drp, int32_t manufacturer);
const char *driverpack_getsectionentry(const driverpack_t *drp, int32_t manufacturer, int32_t i);
