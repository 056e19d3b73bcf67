/*
 * Loads the geotiff shared library at run time on first use and resolves the functions the report
 * needs into one static table. geoTiffLibrary answers that table, or null when the library cannot
 * be opened or any single symbol is missing.
 */
#include "geo/geotiff_library.h"

#include <dlfcn.h>

namespace qelfmt::geo {

namespace {

template <typename F>
bool resolve(void* handle, const char* name, F& function)
{
    // Casts dlsym's untyped result to the slot's function-pointer type; a missing symbol leaves
    // the slot null and ends the chain of resolves.
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

const GeoTiffLibrary* load()
{
    // Local: its symbols serve the report, not the libraries loaded later.
    void* handle = dlopen(QEL_GEOTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    static GeoTiffLibrary g;
    const bool complete = resolve(handle, "GTIFNew", g.New) && resolve(handle, "GTIFFree", g.Free) &&
                          resolve(handle, "GTIFPrint", g.Print) && resolve(handle, "GTIFAllocDefn", g.AllocDefn) &&
                          resolve(handle, "GTIFFreeDefn", g.FreeDefn) && resolve(handle, "GTIFGetDefn", g.GetDefn) &&
                          resolve(handle, "GTIFImageToPCS", g.ImageToPCS) &&
                          resolve(handle, "GTIFKeyName", g.KeyName) && resolve(handle, "GTIFValueName", g.ValueName) &&
                          resolve(handle, "GTIFDecToDMS", g.DecToDMS) &&
                          resolve(handle, "GTIFFreeMemory", g.FreeMemory) &&
                          resolve(handle, "GTIFGetPCSInfo", g.GetPCSInfo) &&
                          resolve(handle, "GTIFGetProjTRFInfo", g.GetProjTRFInfo) &&
                          resolve(handle, "GTIFGetGCSInfo", g.GetGCSInfo) &&
                          resolve(handle, "GTIFGetDatumInfo", g.GetDatumInfo) &&
                          resolve(handle, "GTIFGetEllipsoidInfo", g.GetEllipsoidInfo) &&
                          resolve(handle, "GTIFGetPMInfo", g.GetPMInfo) &&
                          resolve(handle, "GTIFGetUOMLengthInfo", g.GetUOMLengthInfo);
    // Never unloaded: it is the plug-in's from now on.
    return complete ? &g : nullptr;
}

} // namespace

const GeoTiffLibrary* geoTiffLibrary()
{
    // A function-local static, so load runs once, on the first call; every later call reuses that
    // answer, a null one included, without retrying.
    static const GeoTiffLibrary* const library = load();
    return library;
}

} // namespace qelfmt::geo
