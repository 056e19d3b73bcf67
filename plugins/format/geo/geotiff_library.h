// libgeotiff, loaded the first time a GeoTIFF report is written.
//
// The library brings PROJ and, through it, SQLite, curl, GnuTLS and Kerberos:
// some fifty libraries and 20-30 ms of loading that every start of the
// program would pay while the format plug-in loads, GeoTIFF or not. Only the
// report (its key listing, definition and corner coordinates) needs it; the
// family reads and writes the georeferencing tags itself.
#pragma once

#include <geo_normalize.h>
#include <geotiff.h>

namespace qelfmt::geo {

// The functions the report calls, with libgeotiff's own signatures.
struct GeoTiffLibrary {
    decltype(&GTIFNew) New;
    decltype(&GTIFFree) Free;
    decltype(&GTIFPrint) Print;
    decltype(&GTIFAllocDefn) AllocDefn;
    decltype(&GTIFFreeDefn) FreeDefn;
    decltype(&GTIFGetDefn) GetDefn;
    decltype(&GTIFImageToPCS) ImageToPCS;
    decltype(&GTIFKeyName) KeyName;
    decltype(&GTIFValueName) ValueName;
    decltype(&GTIFDecToDMS) DecToDMS;
    decltype(&GTIFFreeMemory) FreeMemory;
    decltype(&GTIFGetPCSInfo) GetPCSInfo;
    decltype(&GTIFGetProjTRFInfo) GetProjTRFInfo;
    decltype(&GTIFGetGCSInfo) GetGCSInfo;
    decltype(&GTIFGetDatumInfo) GetDatumInfo;
    decltype(&GTIFGetEllipsoidInfo) GetEllipsoidInfo;
    decltype(&GTIFGetPMInfo) GetPMInfo;
    decltype(&GTIFGetUOMLengthInfo) GetUOMLengthInfo;
};

// Loaded once, on first call, from any thread; null when the library or
// one of its functions cannot be found.
const GeoTiffLibrary* geoTiffLibrary();

} // namespace qelfmt::geo
