// The codec host's answers to the play list, apart from the list itself so
// that the list's code builds and runs without the codec host (the list-file
// fuzz target).
#include "PlayListModel.h"

#include "formats/TavixFormatManager.h"

#include <QFileInfo>

TPlayListFileFacts TPlayListFileFacts::CodecHost()
{
    TPlayListFileFacts f;
    f.IsSupportedExtension = [](const QString& name) {
        if (QFileInfo(name).suffix().compare(QLatin1String("raw"), Qt::CaseInsensitive) == 0)
            return false;
        int codec = -1, sub = -1;
        return FormatManager().FindReadableByExtension(name, codec, sub);
    };
    f.FormatNameOfName = [](const QString& name) { return FormatManager().ReadFormatNameOfFile(name); };
    f.FileRecord = [](const QString& path, QString& type, int64_t& size, QDateTime& date) {
        TImageFileInfo record;
        FormatManager().GetFileRecord(path, record);
        type = record.FormatName;
        size = record.FileSize;
        date = record.FileDate;
    };
    return f;
}
