// The headers of the program's seven codecs, field by field: texts, sizes,
// the sub-format rows, which procedure slots are filled and which of them
// share one function. The host copies these headers whole, so any drift here
// changes what every lookup and read sees.
#include "formats/BuiltinCodecs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr size_t kSlotCount = 35;
static_assert(offsetof(FormatHeader, test) + kSlotCount * sizeof(void*) == sizeof(FormatHeader));

void* SlotAt(const FormatHeader& h, size_t i)
{
    void* p = nullptr;
    std::memcpy(&p, reinterpret_cast<const char*>(&h) + offsetof(FormatHeader, test) + i * sizeof(void*),
                sizeof p);
    return p;
}

// One number per slot: 0 for an empty slot, else the order in which its
// function first appears in the header, so "3 ... 3" says two slots hold
// the same function. Trailing empty slots are left out.
std::string SlotPattern(const FormatHeader& h)
{
    std::map<void*, int> seen;
    std::string out;
    size_t last = 0;
    std::string parts[kSlotCount];
    for (size_t i = 0; i < kSlotCount; ++i) {
        void* p = SlotAt(h, i);
        int n = 0;
        if (p) {
            auto it = seen.find(p);
            n = it != seen.end() ? it->second : (seen[p] = int(seen.size()) + 1);
            last = i + 1;
        }
        parts[i] = std::to_string(n);
    }
    for (size_t i = 0; i < last; ++i)
        out += (i ? " " : "") + parts[i];
    return out;
}

std::string ShortNames(const FormatHeader& h)
{
    std::string out;
    for (uint32_t i = 0; i < h.formatCount; ++i)
        out += (i ? "|" : "") + std::string(h.formats[i].shortName);
    return out;
}

struct Expected {
    const char* name;
    const char* version;
    const char* description;
    uint32_t signatureSize;
    const char* shortNames;
    const char* slots;
};

// Index = codec index of registration.
const Expected kExpected[kBuiltinCodecCount] = {
    {"TAVIX RAW CODEC", "1.0.0", "RAW Image Codec", 0, "RAW", "1 2 3 4 0 5 3 6 7 8 9"},
    {"TAVIX C++ CODEC", "1.0.0", "C++ Image Codec", 0, "CPP", "1 2 3 4 0 5 3 6 7 0 8"},
    {"TAVIX DAT ASCII CODEC", "1.0.0", "DAT ASCII (X,Y,C) Image Codec", 0, "DAT", "1 2 3 4 0 5 3 6 7 0 8"},
    {"ExtFormats CODEC", "1.0.0", "ExtFormats Codec", 18,
     "TARGA|TIFF|EPS|PCX|RLA|SGI|PSD|PPM|AUTODESK|PCD|HALO|PSP|PNG", "1 2 3 4 0 5 3 6 7 8 9"},
    {"TAVIX JPEG CODEC", "1.0.0", "JPEG Image Format Codec", 3, "JPEG", "1 2 3 4 0 5 3 6 7 8 9"},
    {"TAVIX GIF CODEC", "1.0.2", "CompuServe Image Format Codec", 4, "GIF", "1 2 3 4 0 5 6 7 8 9 10"},
    {"TAVIX Windows Formats CODEC", "1.0.0", "Windows Image Formats Codec", 4, "BMP|ICO|CUR|WMF",
     "1 2 3 4 0 5 3 6 7 8 9 0 0 0 0 0 0 0 0 0 10"},
};

TEST(BuiltinCodecHeaders, EachHeaderHoldsWhatItsCodecDeclares)
{
    const FormatHeader* const* headers = BuiltinCodecHeaders();
    for (int i = 0; i < kBuiltinCodecCount; ++i) {
        const Expected& e = kExpected[i];
        SCOPED_TRACE(e.name);
        const FormatHeader& h = *headers[i];
        EXPECT_EQ(h.size, sizeof(FormatHeader));
        EXPECT_STREQ(h.name, e.name);
        EXPECT_STREQ(h.version, e.version);
        EXPECT_STREQ(h.description, e.description);
        EXPECT_EQ(h.signatureSize, e.signatureSize);
        EXPECT_EQ(h.reserved, 12u);
        ASSERT_NE(h.formats, nullptr);
        EXPECT_EQ(ShortNames(h), e.shortNames);
        EXPECT_EQ(SlotPattern(h), e.slots);
    }
}

TEST(BuiltinCodecHeaders, SharedSlotsAreOneFunction)
{
    const FormatHeader* const* h = BuiltinCodecHeaders();
    // RAW and GIF make their own sessions; the others start from the
    // contract's default one.
    const FmtInitSessionProc shared = h[1]->initSession;
    for (int i : {2, 3, 4, 6}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h[i]->initSession, shared);
    }
    EXPECT_NE(h[0]->initSession, shared);
    EXPECT_NE(h[5]->initSession, shared);
    FormatSession made, plain;
    std::memset(&made, 0xA5, sizeof made);
    shared(&made);
    qelDefaultSession(&plain);
    EXPECT_EQ(std::memcmp(&made, &plain, sizeof made), 0);

    // The two text dump codecs differ only in what they write.
    const FormatHeader& cpp = *h[1];
    const FormatHeader& dat = *h[2];
    EXPECT_EQ(cpp.test, dat.test);
    EXPECT_EQ(cpp.releaseSession, dat.releaseSession);
    EXPECT_EQ(cpp.open, dat.open);
    EXPECT_EQ(cpp.close, dat.close);
    EXPECT_EQ(cpp.pageCount, dat.pageCount);
    EXPECT_EQ(cpp.imageInfo, dat.imageInfo);
    EXPECT_NE(cpp.writePage, dat.writePage);
    EXPECT_NE(cpp.about, dat.about);
}

} // namespace
