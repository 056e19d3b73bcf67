// TIFF images read without libtiff: the first directory of a file stored
// in strips, either byte order, eight compression schemes, the horizontal
// predictor, a colour map, min-is-white, CMYK, L*a*b* and YCbCr; and the
// TIFF preview of a DOS-binary EPS file.
#pragma once

#include "readers/ExtCompression.h"
#include "readers/ExtFormatGraphic.h"

#include <memory>

class TTIFFGraphic : public TExtFormatGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    bool ReadImageHeader(TExtStream& stream, int imageIndex) override;
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "TIF/TIFF"; }

    struct TDirEntry {
        uint16_t Tag = 0, Type = 0;
        uint32_t Count = 0;
        uint8_t Value[4] = {}; // the value field as stored
        uint32_t Offset = 0;   // the value field as a 32-bit value
    };
    std::vector<TDirEntry> Directory;
    uint16_t ColourMapWords[768] = {};
    uint32_t ChromaSiting = 1;
    TFloatArray ChromaWeights;

    bool FindTag(uint16_t tag, size_t& index) const;
    uint32_t ReadIntTag(uint16_t tag, uint32_t defaultValue);
    uint32_t ReadIntTagCount(uint16_t tag, uint32_t defaultValue, uint32_t& count);
    float ReadFloatTag(uint16_t tag, float defaultValue);
    void ReadByteArrayTag(uint16_t tag, TByteArray& out);
    void ReadLongArrayTag(uint16_t tag, TCardinalArray& out);
    void ReadFloatArrayTag(uint16_t tag, TFloatArray& out);

protected:
    // Reads the directory at `offset` (from the stream origin) into Directory.
    void ReadDirectory(uint64_t offset);

private:
    bool Big() const { return (ImageHeader.LayoutFlags & lfBigEndian) != 0; }
    uint16_t U16(const uint8_t* p) const;
    uint32_t U32(const uint8_t* p) const;
    // The bytes of an entry's values (from the value field or the file).
    bool EntryBytes(const TDirEntry& e, std::vector<uint8_t>& out, uint32_t& elementSize);
    double Element(const TDirEntry& e, const std::vector<uint8_t>& bytes, uint32_t i) const;

    // The steps of LoadFromStream.
    struct TStripLayout;
    void CheckPixelLayout(TStripLayout& l);
    std::unique_ptr<TDecoder> CreateDecoder(const TStripLayout& l);
    void PrepareBitmap(TExtStream& stream, TStripLayout& l, bool decoded);
    bool ReadStrips(TExtStream& stream, const TStripLayout& l, TDecoder* decoder, std::vector<uint8_t>& image,
                    std::vector<uint8_t>& packed);
    bool TransferRows(const TStripLayout& l, std::vector<uint8_t>& image, std::vector<uint8_t>& packed);
};

class TEPSGraphic : public TTIFFGraphic {
public:
    static bool AcceptsStream(TExtStream& stream);
    void LoadFromStream(TExtStream& stream) override;
    std::string FormatName() const override { return "EPS"; }
};
