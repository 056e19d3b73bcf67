// The TIFF family's metadata: directory entries handed to the host as
// MetaTags, and the comment text of the file's description fields and the
// variants' data.
#include "tiff/tiff_family.h"
#include "tiff/tiff_internal.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace qelfmt {

using namespace tiff;

namespace {

// These tags are copied by default even though they lie at or below the 532 cut in
// tiffReadMetadata.
bool isDescriptionTag(uint32_t tag)
{
    switch (tag) {
    case 269: case 270: case 271: case 272: case 285: case 305: case 306: case 315: case 316: return true;
    default: return false;
    }
}

// Puts a copy of the bytes in the list; the item's data is host memory.
int putTag(FormatSession* s, uint32_t tag, uint16_t type, const std::vector<uint8_t>& bytes)
{
    // A type of unknown size, or an empty value, is refused before any allocation.
    const uint32_t size = typeSize(type);
    if (bytes.empty() || size == 0)
        return 1;
    void* data = malloc(bytes.size());
    if (!data)
        return 1;
    memcpy(data, bytes.data(), bytes.size());
    // An item already in the list under this tag is released first, so a repeated copy replaces
    // it.
    const int at = metaTagIndex(&s->metaTags, META_GROUP_TIFF, tag);
    if (at >= 0)
        metaTagRelease(&s->metaTags.items[at]);
    // The item's count is in values, not bytes: 12 bytes of a 4-byte type give 3. On success the
    // list owns data; on failure it is freed here.
    if (metaTagSet(s, &s->metaTags, META_GROUP_TIFF, tag, type, static_cast<uint32_t>(bytes.size() / size), data) != 0) {
        free(data);
        return 1;
    }
    return 0;
}

int copyOneTag(FormatSession* s, FileState* st, size_t dir, uint16_t tag)
{
    if (st->dirs.empty())
        return 1;
    if (st->variant == kStk && tag == 33629) {
        // UIC2 holds six LONGs per plane, though its count says one.
        const DirEntry* e = findEntry(st, dir, tag);
        if (!e)
            return 1;
        // Bounding count by fileSize / 24 keeps count × 24 from overflowing and refuses values
        // larger than the file.
        if (e->count == 0 || e->count > static_cast<uint64_t>(st->fileSize) / 24)
            return 1;
        // Example: a count of 5 reads 120 bytes, which putTag stores as 30 four-byte values.
        const uint64_t bytes = e->count * 24;
        std::vector<uint8_t> data(static_cast<size_t>(bytes));
        if (!readAt(st, valueOffset(st, *e), data.data(), data.size()))
            return 1;
        // Swapped as 4-byte units to match the type passed to putTag.
        if (st->bigEndian)
            swapByType(data, 4);
        return putTag(s, tag, 4, data);
    }
    uint16_t type = 0;
    const std::vector<uint8_t> data = entryData(st, dir, tag, &type);
    if (data.empty())
        return 1;
    return putTag(s, tag, type, data);
}

// ---- comment text ------------------------------------------------------------

struct Text {
    std::string out;
    void whole(const std::string& s) { out += s; }
    // A line whose pattern ends in a doubled newline goes in with one.
    void line(const std::string& s)
    {
        // Drops the last character, so "Zoom: 3\n\n" goes in as "Zoom: 3\n"; an empty string adds
        // nothing.
        if (!s.empty())
            out.append(s, 0, s.size() - 1);
    }
    void header(const char* title)
    {
        // Adds a " \n" line, then a blank line and the bracketed title on its own line.
        line(" \n\n");
        line(formatC("\n[%s]\n\n", title));
    }
};

void tagSection(Text& t, const FileState* st, uint16_t tag, const char* title)
{
    // Looks only in directory 0, as every section of the comment does.
    if (!hasTag(st, 0, tag))
        return;
    t.header(title);
    t.whole(tagText(st, tag));
}

const char* onOff(int32_t v)
{
    return v ? "On" : "Off";
}

void psiaSection(Text& t, const FileState* st)
{
    const PsiaFields& p = st->psia;
    t.line("[PSIA Metadata]\n\n");
    t.line(formatC("Source:          %s\n\n", p.source.c_str()));
    t.line(formatC("Head Mode:       %s\n\n", p.headMode.c_str()));
    t.line(formatC("Low Pass Filter: %.2f\n\n", p.lowPass));
    t.line(formatC("Auto Flatten:    %s\n\n", onOff(p.autoFlatten)));
    t.line(formatC("AC Track:        %s\n\n", onOff(p.acTrack)));
    t.line(formatC("Data Width:      %d (pixels)\n\n", p.width));
    t.line(formatC("Data Height:     %d (pixels)\n\n", p.height));
    t.line(formatC("Rotation:        %.2f (deg)\n\n", p.rotation));
    t.line(formatC("Sine Scan:       %s\n\n", onOff(p.sineScan)));
    t.line(formatC("Over Scan:       %.2f (%%)\n\n", p.overScan));
    t.line(p.fastDir ? "Fast Scan Dir:   Left to Right\n\n" : "Fast Scan Dir:   Right to Left\n\n");
    t.line(p.slowDir ? "Slow Scan Dir:   Bottom to Top\n\n" : "Slow Scan Dir:   Top to Bototm\n\n");
    t.line(p.fastAxis ? "Fast Scan Axis:  Y\n\n" : "Fast Scan Axis:  X\n\n");
    const char* z = p.zUnit.c_str();
    t.line(formatC("X Scan Size:     %.2f (%s)\n\n", p.xScan, z));
    t.line(formatC("Y Scan Size:     %.2f (%s)\n\n", p.yScan, z));
    t.line(formatC("X Scan Offset:   %.2f (%s)\n\n", p.xOffset, z));
    t.line(formatC("Y Scan Offset:   %.2f (%s)\n\n", p.yOffset, z));
    t.line(formatC("Scan Rate:       %.2f (Hz)\n\n", p.scanRate));
    t.line(formatC("Set Point:       %.4f (%s)\n\n", p.setPoint, p.setPointUnit.c_str()));
    t.line(formatC("Tip Bias:        %.2f (V)\n\n", p.tipBias));
    t.line(formatC("Sample Bias:     %.2f (V)\n\n", p.sampleBias));
    t.line(formatC("Data Gain:       %.4E (%s/step)\n\n", p.dataGain, z));
    // Min and max are raw steps scaled by the data gain; the average is printed unscaled.
    t.line(formatC("Data Min:        %.4G (%s)\n\n", p.dataMin * p.dataGain, z));
    t.line(formatC("Data Max:        %.4G (%s)\n\n", p.dataMax * p.dataGain, z));
    t.line(formatC("Data Avg:        %d\n\n", p.dataAvg));
    t.line(formatC("Z Scale:         %.2f\n\n", p.zScale));
    t.line(formatC("Z Offset:        %.2f\n\n", p.zOffset));
    t.line(formatC("NCompression:    %d\n\n", p.compression));
    if (hasTag(st, 0, 50436)) {
        std::string comments = tagText(st, 50436);
        // Trailing newlines are trimmed so the Comments line ends with exactly the one that line()
        // keeps.
        while (!comments.empty() && comments.back() == '\n')
            comments.pop_back();
        if (!comments.empty())
            t.line(formatC("Comments: %s\n\n", comments.c_str()));
    }
}

// The description without the colour tables that follow "[LUT Ch0]".
std::string fluoviewDescription(const FileState* st)
{
    std::string d = descriptionText(st);
    const auto cut = d.find("[LUT Ch0]");
    if (cut != std::string::npos)
        d.resize(cut);
    return d;
}

void fluoviewSection(Text& t, const FileState* st)
{
    const FluoviewFields& f = st->fluoview;
    t.whole("[Fluoview Metadata]\n");
    t.whole(formatC("Number of Channels:    %d\n", f.channels));
    t.whole(formatC("Number of Time Frames: %d\n", f.timeFrames));
    t.whole(formatC("Number of Z slices:    %d\n", f.zSlices));
    // Resolution lines come from dimensions whose names start with Z, X or Y, in the order the
    // dimensions are stored.
    for (const FluoviewDim& d : f.dims) {
        const char* pattern = nullptr;
        if (d.name.rfind("Z", 0) == 0)
            pattern = "Z Resolution: %.6f %s\n\n";
        else if (d.name.rfind("X", 0) == 0)
            pattern = "X Resolution: %.6f %s\n\n";
        else if (d.name.rfind("Y", 0) == 0)
            pattern = "Y Resolution: %.6f %s\n\n";
        if (pattern)
            t.line(formatC(pattern, d.resolution, d.units.c_str()));
    }
    const bool described = hasTag(st, 0, 270);
    const std::string description = described ? fluoviewDescription(st) : std::string();
    static const char* const names[4] = {"Red  ", "Green", "Blue ", "Alpha"};
    if (described) {
        // Each "Channel <n> Dye=<word>" of the description, first one per
        // channel; the channel count itself comes from the file and may be
        // far larger than the description.
        std::map<int, std::string> dyes;
        const std::string key = "Channel ";
        for (size_t at = description.find(key); at != std::string::npos; at = description.find(key, at + 1)) {
            size_t p = at + key.size();
            int n = 0;
            size_t digits = 0;
            // At most nine digits are read, so n stays within int.
            while (p < description.size() && isdigit(static_cast<unsigned char>(description[p])) && digits < 9) {
                n = n * 10 + (description[p] - '0');
                ++p;
                ++digits;
            }
            if (!digits || description.compare(p, 5, " Dye=") != 0)
                continue;
            p += 5;
            while (p < description.size() && (description[p] == ' ' || description[p] == '\t'))
                ++p;
            // The dye is the word after the key, read with a bounded width.
            size_t e = p;
            while (e < description.size() && e - p < 255 && !isspace(static_cast<unsigned char>(description[e])))
                ++e;
            // Example: "Channel 2 Dye=FITC" gives channel 2 and dye "FITC", kept only if the file
            // has at least two channels and no earlier line named channel 2.
            if (e > p && n >= 1 && n <= f.channels && !dyes.count(n))
                dyes[n] = description.substr(p, e - p);
        }
        for (const auto& [i, dye] : dyes) {
            // Channels above 4 share the fourth colour entry; the clamp keeps an out-of-range
            // table value inside the names table.
            const int colour = std::clamp(f.colourOfChannel[std::min(i - 1, 3)], 0, 3);
            t.whole(std::string(names[colour]) + ": " + dye + "\n");
        }
    }
    // The page name and the cut description follow the dye lines, since tiffCommentText leaves
    // tags 270 and 285 to this section for Fluoview.
    t.whole(" \n");
    if (hasTag(st, 0, 285))
        t.whole(tagText(st, 285));
    t.whole(description);
}

void stkSection(Text& t, const FileState* st)
{
    const StkFields& k = st->stk;
    t.line(" \n\n");
    t.line("[MetaMorph Stack (STK) Fields]\n\n");
    t.line(" \n\n");
    t.line(formatC("Name:                %s\n\n", k.name.c_str()));
    t.line(formatC("Auto Scale:          %d\n\n", k.autoScale));
    t.line(formatC("Min Scale:           %d\n\n", k.minScale));
    t.line(formatC("Max Scale:           %d\n\n", k.maxScale));
    t.line(formatC("Spatial Calibration: %d\n\n", k.spatialCalibration));
    t.line(formatC("X Calibration:       %d/%d\n\n", static_cast<int32_t>(k.xCalibration.num),
                   static_cast<int32_t>(k.xCalibration.den)));
    t.line(formatC("Y Calibration:       %d/%d\n\n", static_cast<int32_t>(k.yCalibration.num),
                   static_cast<int32_t>(k.yCalibration.den)));
    t.line(formatC("Calibration Units:   %s\n\n", k.calibrationUnits.c_str()));
    t.line(formatC("Thresh State:        %d\n\n", k.threshState));
    t.line(formatC("Thresh State Red:    %d\n\n", k.threshRed));
    t.line(formatC("Thresh State Green:  %d\n\n", k.threshGreen));
    t.line(formatC("Thresh State Blue:   %d\n\n", k.threshBlue));
    t.line(formatC("Thresh State Lo:     %d\n\n", k.threshLo));
    t.line(formatC("Thresh State Hi:     %d\n\n", k.threshHi));
    t.line(formatC("Zoom:                %d\n\n", k.zoom));
    for (size_t p = 0; p < k.createDate.size(); ++p) {
        int y, mo, d, h, mi, s;
        julianDayToDate(k.createDate[p], &y, &mo, &d);
        millisecondsToTime(k.createTime[p], &h, &mi, &s);
        // Pages are printed with three digits, so page 7 shows as 007.
        t.line(formatC("Page %3.3d: %.4d-%.2d-%.2d %.2d:%.2d:%.2d\n\n", static_cast<int>(p), y, mo, d, h, mi, s));
    }
}

} // namespace

int tiffReadMetadata(FormatSession* s, int page, int kind, int tag, int type)
{
    FileState* st = stateOf(s);
    // Write sessions and kind 4 are refused.
    if (!s || !st || !st->tif || st->mode == FMT_MODE_WRITE || kind == 4)
        return 1;
    // A page outside the family's walk falls back to directory 0.
    if (page < 0 || static_cast<size_t>(page) >= st->dirs.size())
        page = 0;
    s->page = page;
    const size_t dir = static_cast<size_t>(page);
    if (tag != -1)
        return tag >= 0 && tag <= 65535 ? copyOneTag(s, st, dir, static_cast<uint16_t>(tag)) : 1;
    if ((kind == -1 || kind == 0) && dir < st->dirs.size()) {
        for (const DirEntry& e : st->dirs[dir].entries) {
            bool take;
            if (type != -1)
                take = e.type == type;
            else
                take = (e.tag > 532 && !isPrivateOrGeoTag(e.tag)) || isDescriptionTag(e.tag);
            if (take)
                copyOneTag(s, st, dir, e.tag);
        }
        // Kind 0 asks for plain tags only; kind -1 goes on to the geo metadata and kind 3 gets
        // only that.
        if (kind == 0)
            return 0;
    }
    if ((kind == -1 || kind == 3) && (hasTag(st, 0, 33550) || hasTag(st, 0, 33922) || hasTag(st, 0, 34264)))
        geoMetadata(s, st);
    return 0;
}

char* tiffCommentText(FormatSession* s)
{
    FileState* st = stateOf(s);
    if (!st || st->mode == FMT_MODE_WRITE)
        return nullptr;
    Text t;
    // Only pages read from more than 8 bits per sample were normalised, so only they report the
    // original range.
    if (st->fileBits > 8) {
        t.whole(formatC("Normalized from %d bits per sample.\n", st->fileBits));
        t.whole(formatC("Original min: %d\n", static_cast<int>(st->minSample)));
        t.whole(formatC("Original max: %d\n\n", static_cast<int>(st->maxSample)));
    }
    if (st->tif) {
        const std::string report = geoReport(st->tif);
        if (!report.empty()) {
            t.header("Geo Metadata");
            t.whole(report);
        }
    }
    if (st->variant == kPsia)
        psiaSection(t, st);
    if (st->variant == kFluoview)
        fluoviewSection(t, st);
    tagSection(t, st, 269, "Document Name");
    if (st->variant == kStk) {
        if (hasTag(st, 0, 270)) {
            t.header("Image Description");
            std::vector<uint8_t> v = entryData(st, 0, 270);
            // The STK description is cut at its first NUL, unlike descriptionText, which turns
            // NULs into newlines.
            std::string d(v.begin(), v.end());
            const auto nul = d.find('\0');
            if (nul != std::string::npos)
                d.resize(nul);
            t.whole(d);
        }
    } else if (st->variant != kFluoview) {
        tagSection(t, st, 270, "Image Description");
    }
    if (st->variant != kFluoview)
        tagSection(t, st, 285, "Page Name");
    tagSection(t, st, 271, "Make");
    tagSection(t, st, 272, "Model");
    tagSection(t, st, 305, "Software");
    tagSection(t, st, 306, "Date Time");
    tagSection(t, st, 315, "Artist");
    tagSection(t, st, 316, "Host Computer");
    if (st->variant == kStk)
        stkSection(t, st);
    // The sections appear in a fixed order: normalisation, geo, variant sections, then the
    // description tags, with the STK fields last.
    return newText(t.out);
}

} // namespace qelfmt
