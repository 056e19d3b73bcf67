// Play-list files (".qls"): the entries of a play list and the slide-show
// settings that were in force when it was saved, in sections of an INI
// text. Reading appends to the list; a ".qls" entry loads that list in its
// place.
#pragma once

#include "PlayListModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// The values of the section "Slideshow options", in its order.
struct TSlideShowSettings {
    int Type = 0;
    int TimerInterval = 5000;
    bool FullScreen = false;
    int Step = 5;
    uint32_t FillColor = 0;
    int BmpMaxW = 0;
    int BmpMaxH = 0;
    QString DownloadDir;
    bool ShowFileName = false;
    bool ShowFileExt = false;
    bool FullScreenStretch = false;
    bool ListRepeat = false;
    bool ListShuffle = false;
    bool ListAdvanceOnWheel = false;
    bool blockAPM = false;
    bool showTrayIcon = false;
    bool PlaySound = false;
    bool SongPerImage = false;
    QString WinampCmdLine;
};

// What a list file may change besides the entries. Without Get and Set the
// section is neither written nor read (a list owned by another window).
struct TPlayListSettingsLink {
    std::function<TSlideShowSettings()> Get;
    std::function<void(const TSlideShowSettings&)> Set;
    // Asked before a list that is not the user's own default list turns on
    // the music player or changes the arguments it is started with; false
    // keeps sound off and the arguments as they were.
    std::function<bool(const QString& commandLine)> ConfirmPlayer;
};

namespace playlistfiles {

// "name.qls" for any other or missing extension.
QString ListFileName(const QString& fileName);
// An entry as written: the path relative to the list's folder unless
// fullNames is set; internet locations and other roots stay as they are.
QString EntryToListText(const QString& path, const QString& listFolder, bool fullNames);
// An entry as read back: empty values, internet locations and absolute
// paths as they are, anything else relative to the list's folder ("\" is
// taken as a folder separator, as lists written on Windows have it).
QString EntryFromListText(const QString& value, const QString& listFolder);

// False, and nothing written, when the list's folder does not exist or the
// file cannot be written.
bool SaveList(const TPlayListModel& list, const QString& fileName, bool fullNames, const TPlayListSettingsLink* link);

// Appends the entries of the file and applies its settings. A list that is
// already being read (a list that includes itself, directly or through
// others) is not read again; trusted marks the user's own default list.
// The count a file states is bounded by what the file can hold, an entry by
// the length of a path, and what lists named by other lists add by
// kMaxIncludedEntries and kMaxIncludedLists; entries left out are said once
// per load through OnWarning.
class TListLoader {
public:
    TListLoader(TPlayListModel& list, const TPlayListSettingsLink* link) : list_(list), link_(link) {}
    void Load(const QString& fileName, bool trusted = false);
    bool Loading() const { return !loading_.isEmpty(); }

    // Progress of the list being loaded: entries read and the entries it
    // holds; answering false stops the load. Called every few entries.
    std::function<bool(int64_t done, int64_t total)> OnProgress;
    // Why entries were left out.
    std::function<void(const QString& text)> OnWarning;

    static constexpr int kMaxDepth = 16;
    // The longest path the system takes, in bytes.
    static constexpr int kMaxEntryBytes = 4096;
    // The shortest line an entry can take: "File0=" and a line end.
    static constexpr int kShortestEntryBytes = 7;
    static constexpr int64_t kMaxIncludedEntries = 100000;
    static constexpr int kMaxIncludedLists = 5000;

private:
    void LoadOne(const QString& fileName, bool trusted);
    void Flush();
    bool Pump();

    TPlayListModel& list_;
    const TPlayListSettingsLink* link_;
    QSet<QString> loading_;
    // State of one load, nested lists included.
    std::vector<TPlayListEntry> pending_;
    QHash<QString, QString> canonical_; // name -> the file it is
    int64_t included_ = 0;
    int listsIncluded_ = 0;
    int tooLong_ = 0;
    bool includesCut_ = false;
    bool stopped_ = false;
    QElapsedTimer clock_;
    int64_t lastPump_ = 0;
    int64_t done_ = 0, total_ = 0; // of the list loaded first
    static constexpr int64_t kPumpMs = 100;
};

} // namespace playlistfiles
