/*
 * Links file metadata (EXIF, IPTC, maker notes) to the format manager. Load reads a file's
 * metadata, ReadExifThumbnail decodes the embedded EXIF thumbnail into a bitmap, and
 * RestoreJpegSegments puts the loaded metadata back into a JPEG file just written.
 * InstallExifMetadata registers the loader and the restorer with the manager.
 */
#include "ExifMetadata.h"

#include "Bitmap.h"
#include "iptc_data.h"
#include "makernote_data.h"
#include "formats/jpeg/tavix_jpeg.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

std::unique_ptr<TExifMetadata> TExifMetadata::Load(const QString& fileName)
{
    auto meta = std::make_unique<TExifMetadata>();
    // Both a failed read and a file without metadata give null, so callers see a single "no
    // metadata" case.
    if (!meta->data_.LoadMetadata(fileName) || !meta->data_.MetadataFound())
        return nullptr;
    return meta;
}

QString TExifMetadata::ExifSummaryText() const
{
    return data_.Exif ? data_.Exif->SummaryText() : QString();
}

QDateTime TExifMetadata::ExifPictureDate() const
{
    return data_.Exif ? data_.Exif->DateTaken() : QDateTime();
}

bool TExifMetadata::ReadExifThumbnail(TBitmap& bitmap)
{
    if (!data_.ExifUsable())
        return false;
    data_.Exif->ReadThumbnailDirectory();
    try {
        std::unique_ptr<TJPEGImage> jpeg = data_.ExifThumbnail();
        if (!jpeg)
            return false;
        // GetBitmap decodes the thumbnail's bytes here; a corrupt thumbnail raises EJPEG, which
        // the catch below turns into false.
        TBitmap& decoded = jpeg->GetBitmap();
        if (decoded.Empty())
            return false;
        bitmap.Assign(decoded);
        return true;
    } catch (const std::exception&) {
        return false; // a broken thumbnail: the caller reads the picture instead
    }
}

QList<TImageMetadata::IptcEntry> TExifMetadata::IptcRecords()
{
    QList<IptcEntry> out;
    if (TIPTCdata* iptc = IptcOf(data_))
        for (const TTagEntry& e : iptc->Tags)
            out.push_back({e.Description, e.ValueText});
    return out;
}

int ExifOrientationOfFile(const QString& fileName)
{
    TimgData data(255);
    if (!data.LoadMetadata(fileName) || !data.Exif || data.Exif->FromTiff)
        return 0;
    const int o = data.Exif->TagInteger(QStringLiteral("Orientation"));
    // Any value outside 1..8 gives 0, the same answer as a file without EXIF or one read from
    // TIFF.
    return o >= 1 && o <= 8 ? o : 0;
}

void RestoreJpegSegments(const QString& fileName, TImageMetadata& last)
{
    // Only metadata loaded by this module can be restored; any other kind is ignored.
    auto* meta = dynamic_cast<TExifMetadata*>(&last);
    if (!meta)
        return;
    TimgData& data = meta->Data();
    // The directories of a TIFF file are no EXIF segment of a JPEG file.
    if (data.Exif && data.Exif->FromTiff)
        return;
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the written JPEG file");
    const QByteArray encoded = in.readAll();
    in.close();
    const QByteArray content = data.WithMetadata(encoded, true);
    // An empty result from WithMetadata means the written bytes were not taken as a JPEG file.
    if (content.isEmpty())
        throw std::runtime_error("the written file is no JPEG file");
    // QSaveFile replaces the target only on commit, so a failed rewrite leaves the freshly encoded
    // file as it was.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
        throw std::runtime_error("cannot rewrite the written JPEG file");
}

void InstallExifMetadata(TFormatManager& manager)
{
    // The lambda turns the TExifMetadata pointer into the base-class pointer the manager expects.
    manager.SetMetadataLoader([](const QString& fileName) -> std::unique_ptr<TImageMetadata> {
        return TExifMetadata::Load(fileName);
    });
    manager.SetJpegMetadataRestorer(RestoreJpegSegments);
    // Camera maker data is listed with the EXIF entries.
    InstallMakerNoteDecoder();
}
