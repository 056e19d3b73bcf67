// The IPTC-NAA records of a JPEG file: the datasets of the IPTC resource
// in the APP13 segment ("Photoshop 3.0"), as a list of named entries that
// callers find, set, extend and delete, and the APP13 payload built from
// that list again.
#pragma once

#include "exif_data.h"

#include <QString>

#include <vector>

class TIPTCdata {
public:
    static constexpr int kTableRows = 49;
    // The dataset table: record, dataset, name, description, maximum length.
    static const std::vector<TTagEntry>& Table();

    explicit TIPTCdata(TimgData* owner) : Owner(owner) { Tags.reserve(25); }
    virtual ~TIPTCdata() = default;

    TimgData* Owner = nullptr;
    std::vector<TTagEntry> Tags;

    virtual int IndexOfTag(const QString& name) const;
    virtual void DeleteTag(const QString& name);
    virtual int SetTag(const QString& name, const QString& value);
    virtual int AppendTagValue(const QString& name, const QString& value);
    virtual void StoreTagValue(const QString& name, const QString& value);
    virtual QString TagValue(const QString& name, const QString& defaultValue = QString()) const;
    virtual bool LoadFromFile(const QString& fileName);

    int TagCount() const { return int(Tags.size()); }
    TTagEntry TagAt(int index) const;
    void ClearTags() { Tags.clear(); }

    void ParseOwnerSection();
    void ParseBlock(const QByteArray& bytes);
    // The APP13 payload; throws std::length_error when the datasets do not
    // fit one segment, so nothing corrupt is ever written.
    QByteArray BuildBlock() const;
    // Puts the built block into the owner and writes the owner's metadata
    // segments into the JPEG file in place (its compressed data untouched,
    // the file replaced atomically). Throws std::runtime_error on failure;
    // the file is then untouched.
    void WriteToJpegFile(const QString& fileName, const QString& sourceName = QString());

private:
    void Add(const TTagEntry& entry);
};

// The IPTC object of a container, made and parsed on first use; null when
// the container holds no IPTC segment.
TIPTCdata* IptcOf(TimgData& data);
// The IPTC object of a container, made (with an empty IPTC segment when
// the container has none) when it is missing.
TIPTCdata& EnsureIptc(TimgData& data);
