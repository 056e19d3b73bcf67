// The JPEG metadata container as the codec host sees it: the metadata of
// the last image read, thumbnails and file information from EXIF data, and
// the kept segments put back into every JPEG file the program writes.
#pragma once

#include "formats/TavixFormatManager.h"
#include "exif_data.h"

class TExifMetadata : public TImageMetadata {
public:
    TExifMetadata() : data_(255) {}
    // Null when the file cannot be read or carries no metadata.
    static std::unique_ptr<TExifMetadata> Load(const QString& fileName);

    TimgData& Data() { return data_; }
    const TimgData& Data() const { return data_; }

    bool HasExif() const override { return data_.ExifFound(); }
    bool HasComment() const override { return data_.CommentSection != nullptr; }
    bool HasIptc() const override { return data_.IptcSection != nullptr; }
    QString ExifSummaryText() const override;
    QDateTime ExifPictureDate() const override;
    QList<IptcEntry> IptcRecords() override;
    bool ReadExifThumbnail(TBitmap& bitmap) override;
    int ExifImageWidth() const override { return data_.Exif ? data_.Exif->Width : 0; }
    int ExifImageHeight() const override { return data_.Exif ? data_.Exif->Height : 0; }

private:
    TimgData data_;
};

// Puts the kept segments of the last image into a JPEG file just written
// (the file name is the writer's temporary file), with the picture's size
// patched into the EXIF data. Throws when the file cannot be rewritten.
void RestoreJpegSegments(const QString& fileName, TImageMetadata& last);

// The EXIF orientation of a JPEG file (1 to 8, an integer in the file's
// byte order); 0 when the file carries none.
int ExifOrientationOfFile(const QString& fileName);

// Makes the codec host read metadata through TExifMetadata and restore it
// into the JPEG files it writes.
void InstallExifMetadata(TFormatManager& manager);
