// Shared pieces of the codec host's tests: copies of the recording codec
// under other names (each an independent codec) and small files.
#pragma once

#include "RecordingCodec.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

namespace codechost {

inline QString WriteFile(const QString& dir, const QString& name, const QByteArray& content, qint64 size = -1)
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    if (size >= 0)
        f.resize(size);
    return path;
}

// A copy of the recording codec library, loaded for its controls.
inline std::unique_ptr<RecordingCodec> CopyRecordingCodec(const QString& dir, const QString& name)
{
    const QString path = QDir(dir).filePath(name);
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(QEL_RECORDING_CODEC_PATH), path))
        return nullptr;
    auto rec = std::make_unique<RecordingCodec>(path);
    if (!rec->Loaded())
        return nullptr;
    rec->Reset();
    return rec;
}

// The log without the signature tests, which every content lookup adds.
inline QStringList SlotCalls(const RecordingCodec& rec)
{
    QStringList out;
    for (const QString& line : rec.Log())
        if (!line.startsWith(QLatin1String("test ")))
            out << line;
    return out;
}

} // namespace codechost
