// Play-list files (".qls") from hostile bytes, read by the list-file reader
// into a play list: the count a file states, the entries' lengths, lists
// that name themselves or each other, and the settings a list may change.
#include "windows/PlayListFiles.h"
#include "windows/PlayListModel.h"

#include "HostServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FakeHostServices host;
    static const QString folder = [] {
        SetHostServices(&host);
        const QString f = QDir::tempPath() + QStringLiteral("/fuzz_playlist_%1").arg(getpid());
        QDir().mkpath(f);
        return f;
    }();
    // The input is the list and, named "b.qls" beside it, a list it may name.
    const QString list = folder + QStringLiteral("/a.qls");
    for (const QString& name : {list, folder + QStringLiteral("/b.qls")}) {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    TPlayListFileFacts facts;
    facts.IsSupportedExtension = [](const QString&) { return true; };
    facts.FormatNameOfName = [](const QString&) { return QStringLiteral("JPEG"); };
    facts.FileRecord = [](const QString&, QString& type, int64_t& bytes, QDateTime&) {
        type = QStringLiteral("JPEG");
        bytes = 0;
    };
    TPlayListModel model(nullptr, facts);
    TSlideShowSettings settings;
    TPlayListSettingsLink link;
    link.Get = [&] { return settings; };
    link.Set = [&](const TSlideShowSettings& s) { settings = s; };
    link.ConfirmPlayer = [](const QString&) { return false; };
    playlistfiles::TListLoader loader(model, &link);
    loader.Load(list);
    using L = playlistfiles::TListLoader;
    // Two files of the input's size, each holding at most one entry a line,
    // and what the lists they name may add.
    const int64_t most = 2 * int64_t(size) / L::kShortestEntryBytes + L::kMaxIncludedEntries;
    if (model.Count() > most || loader.Loading())
        std::abort();
    for (int i = 0; i < model.Count(); ++i) {
        const QString& p = model.Entry(i).Path;
        if (p.toUtf8().size() > L::kMaxEntryBytes || TPlayListModel::IsListFile(p))
            std::abort();
    }
    // A list without sound from elsewhere may not start the player.
    if (settings.PlaySound)
        std::abort();
    // What it saves reads back the same.
    const QString saved = folder + QStringLiteral("/saved.qls");
    if (playlistfiles::SaveList(model, saved, true, nullptr)) {
        TPlayListModel again(nullptr, facts);
        playlistfiles::TListLoader(again, nullptr).Load(saved);
        if (again.Count() != model.Count())
            std::abort();
        for (int i = 0; i < model.Count(); ++i)
            if (again.Entry(i).Path != model.Entry(i).Path)
                std::abort();
    }
    return 0;
}
