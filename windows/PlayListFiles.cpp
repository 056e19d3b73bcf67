#include "PlayListFiles.h"

#include "IniFile.h"
#include "PlayListModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

namespace playlistfiles {

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kFiles = QStringLiteral("Files");
const QString kSlideshow = QStringLiteral("Slideshow options");

bool IsLocation(const QString& value)
{
    return value.contains(QLatin1String("http://"), Qt::CaseInsensitive)
           || value.contains(QLatin1String("https://"), Qt::CaseInsensitive)
           || value.contains(QLatin1String("ftp://"), Qt::CaseInsensitive);
}

// "C:" or "\" starts a Windows path that has no meaning here; it is kept
// as it stands rather than being joined to the list's folder.
bool IsForeignAbsolute(const QString& value)
{
    return value.startsWith(QLatin1Char('\\')) || (value.size() >= 2 && value[1] == QLatin1Char(':') && value[0].isLetter());
}

// An entry as the INI reader gives it back: a value it would trim, or whose
// surrounding quotes it would take off, is written in quotes of its own.
QString ProtectedValue(const QString& value)
{
    const bool quoted = value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
                        value.back() == value.front();
    return quoted || value != value.trimmed() ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

} // namespace

QString ListFileName(const QString& fileName)
{
    const QFileInfo fi(fileName);
    const QString folder = fileName.left(fileName.size() - fi.fileName().size());
    const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
    return folder + base + QStringLiteral(".qls");
}

QString EntryToListText(const QString& path, const QString& listFolder, bool fullNames)
{
    if (fullNames || path.isEmpty() || IsLocation(path) || !QDir::isAbsolutePath(path))
        return path;
    // Names compare with their case: on this system two folders may differ
    // in case alone.
    return QDir(listFolder).relativeFilePath(path);
}

QString EntryFromListText(const QString& value, const QString& listFolder)
{
    if (value.isEmpty() || IsLocation(value) || value.startsWith(QLatin1Char('/')) || IsForeignAbsolute(value))
        return value;
    QString relative = value;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QDir(listFolder).filePath(relative));
}

bool SaveList(const TPlayListModel& list, const QString& fileName, bool fullNames, const TPlayListSettingsLink* link)
{
    const QFileInfo target(fileName);
    if (!target.absoluteDir().exists())
        return false;
    const QString name = ListFileName(target.absoluteFilePath());
    const QString folder = QFileInfo(name).absolutePath();
    TIniFile ini(name);
    ini.EraseSection(kFiles, true);
    ini.WriteInteger(kOptions, QStringLiteral("TavixOculen"), 5);
    ini.WriteInteger(kOptions, QStringLiteral("Files"), list.Count());
    for (int i = 0; i < list.Count(); ++i)
        ini.WriteString(kFiles, QStringLiteral("File%1").arg(i),
                        ProtectedValue(EntryToListText(list.Entry(i).Path, folder, fullNames)));
    if (link && link->Get) {
        const TSlideShowSettings s = link->Get();
        ini.WriteInteger(kSlideshow, QStringLiteral("Type"), s.Type & 0xFF);
        ini.WriteInteger(kSlideshow, QStringLiteral("TimerInterval"), s.TimerInterval);
        ini.WriteBool(kSlideshow, QStringLiteral("FullScreen"), s.FullScreen);
        ini.WriteInteger(kSlideshow, QStringLiteral("Step"), s.Step & 0xFF);
        ini.WriteInteger(kSlideshow, QStringLiteral("FillColor"), int(s.FillColor));
        ini.WriteInteger(kSlideshow, QStringLiteral("BmpMaxW"), s.BmpMaxW);
        ini.WriteInteger(kSlideshow, QStringLiteral("BmpMaxH"), s.BmpMaxH);
        ini.WriteString(kSlideshow, QStringLiteral("DownloadDir"), s.DownloadDir);
        ini.WriteBool(kSlideshow, QStringLiteral("ShowFileName"), s.ShowFileName);
        ini.WriteBool(kSlideshow, QStringLiteral("ShowFileExt"), s.ShowFileExt);
        ini.WriteBool(kSlideshow, QStringLiteral("FullScreenStretch"), s.FullScreenStretch);
        ini.WriteBool(kSlideshow, QStringLiteral("ListRepeat"), s.ListRepeat);
        ini.WriteBool(kSlideshow, QStringLiteral("ListShuffle"), s.ListShuffle);
        ini.WriteBool(kSlideshow, QStringLiteral("ListAdvanceOnWheel"), s.ListAdvanceOnWheel);
        ini.WriteBool(kSlideshow, QStringLiteral("blockAPM"), s.blockAPM);
        ini.WriteBool(kSlideshow, QStringLiteral("showTrayIcon"), s.showTrayIcon);
        ini.WriteBool(kSlideshow, QStringLiteral("PlaySound"), s.PlaySound);
        ini.WriteBool(kSlideshow, QStringLiteral("SongPerImage"), s.SongPerImage);
        ini.WriteString(kSlideshow, QStringLiteral("WinampCmdLine"), s.WinampCmdLine);
    }
    return ini.UpdateFile();
}

void TListLoader::Load(const QString& fileName, bool trusted)
{
    if (Loading()) {
        // A list named while another is read (an entry that is a list).
        LoadOne(fileName, trusted);
        return;
    }
    pending_.clear();
    canonical_.clear();
    included_ = 0;
    listsIncluded_ = 0;
    tooLong_ = 0;
    includesCut_ = false;
    stopped_ = false;
    lastPump_ = -kPumpMs; // the first entry shows that a load runs
    done_ = 0;
    total_ = 0;
    clock_.start();
    LoadOne(fileName, trusted);
    Flush();
    list_.RebuildShuffleOrder();
    const QString name = QFileInfo(fileName).fileName();
    if (tooLong_ > 0 && OnWarning)
        OnWarning(tooLong_ == 1 ? QStringLiteral("Play list \"%1\": an entry longer than a path can be (%2 bytes) "
                                                 "was left out")
                                      .arg(name)
                                      .arg(kMaxEntryBytes)
                                : QStringLiteral("Play list \"%1\": %2 entries longer than a path can be (%3 bytes) "
                                                 "were left out")
                                      .arg(name)
                                      .arg(tooLong_)
                                      .arg(kMaxEntryBytes));
    if (includesCut_ && OnWarning)
        OnWarning(QStringLiteral("Play list \"%1\": the lists it names add at most %2 entries from %3 lists; the "
                                 "rest was left out")
                      .arg(name)
                      .arg(kMaxIncludedEntries)
                      .arg(kMaxIncludedLists));
}

// The entries go to the list at once at the end: a view that is shown
// would otherwise lay out the list anew for every batch.
void TListLoader::Flush()
{
    if (pending_.empty())
        return;
    list_.AppendEntries(std::move(pending_));
    pending_.clear();
}

bool TListLoader::Pump()
{
    // Every few entries only: the clock is cheap, the window is not.
    if (!OnProgress || clock_.elapsed() - lastPump_ < kPumpMs)
        return !stopped_;
    if (!OnProgress(done_, total_))
        stopped_ = true;
    lastPump_ = clock_.elapsed();
    return !stopped_;
}

void TListLoader::LoadOne(const QString& fileName, bool trusted)
{
    if (int(loading_.size()) >= kMaxDepth || stopped_)
        return;
    const bool nested = !loading_.isEmpty();
    if (nested && (listsIncluded_ >= kMaxIncludedLists || included_ >= kMaxIncludedEntries)) {
        includesCut_ = true;
        return;
    }
    const QFileInfo fi(fileName);
    // Lists that name each other name the same files again and again.
    auto known = canonical_.constFind(fileName);
    if (known == canonical_.cend())
        known = canonical_.insert(fileName, fi.exists() ? fi.canonicalFilePath() : fi.absoluteFilePath());
    const QString key = *known;
    // A list never reads itself again while it is being read.
    if (loading_.contains(key))
        return;
    if (nested)
        ++listsIncluded_;
    loading_.insert(key);
    const TIniFile ini(fileName);
    // Lines too long for the INI reader are entries too long as well.
    tooLong_ += ini.DroppedLines();
    const QString folder = fi.absolutePath();
    // Each entry takes a line of its own: a count beyond what the file can
    // hold is no count this file was written with.
    const int64_t stated = ini.ReadInteger(kOptions, QStringLiteral("Files"), 0);
    const int64_t count = std::clamp<int64_t>(stated, 0, fi.size() / kShortestEntryBytes);
    if (!nested)
        total_ = count;
    for (int64_t i = 0; i < count; ++i) {
        if (!nested)
            done_ = i;
        if (!Pump())
            break;
        if (nested && included_ >= kMaxIncludedEntries) {
            includesCut_ = true;
            break;
        }
        const QString value = ini.ReadString(kFiles, QStringLiteral("File%1").arg(i), QString());
        const QString path = EntryFromListText(value, folder);
        if (path.size() * 3 > kMaxEntryBytes && path.toUtf8().size() > kMaxEntryBytes) {
            ++tooLong_;
            continue;
        }
        if (TPlayListModel::IsListFile(path)) {
            LoadOne(path, false); // its entries take its place, in order
            continue;
        }
        pending_.push_back(list_.EntryFor(path));
        if (nested)
            ++included_;
    }
    if (!nested)
        Flush();
    if (link_ && link_->Get && link_->Set) {
        TSlideShowSettings s = link_->Get();
        const TSlideShowSettings before = s;
        s.Type = ini.ReadInteger(kSlideshow, QStringLiteral("Type"), s.Type) & 0xFF;
        s.TimerInterval = ini.ReadInteger(kSlideshow, QStringLiteral("TimerInterval"), s.TimerInterval);
        s.FullScreen = ini.ReadBool(kSlideshow, QStringLiteral("FullScreen"), s.FullScreen);
        s.Step = ini.ReadInteger(kSlideshow, QStringLiteral("Step"), s.Step) & 0xFF;
        s.FillColor = uint32_t(ini.ReadInteger(kSlideshow, QStringLiteral("FillColor"), int(s.FillColor)));
        s.BmpMaxW = ini.ReadInteger(kSlideshow, QStringLiteral("BmpMaxW"), s.BmpMaxW);
        s.BmpMaxH = ini.ReadInteger(kSlideshow, QStringLiteral("BmpMaxH"), s.BmpMaxH);
        // A list names its download folder; it must exist and is never made.
        const QString dir = ini.ReadString(kSlideshow, QStringLiteral("DownloadDir"), s.DownloadDir);
        if (dir == s.DownloadDir || QFileInfo(dir).isDir())
            s.DownloadDir = dir;
        s.ShowFileName = ini.ReadBool(kSlideshow, QStringLiteral("ShowFileName"), s.ShowFileName);
        s.ShowFileExt = ini.ReadBool(kSlideshow, QStringLiteral("ShowFileExt"), s.ShowFileExt);
        s.FullScreenStretch = ini.ReadBool(kSlideshow, QStringLiteral("FullScreenStretch"), s.FullScreenStretch);
        s.ListRepeat = ini.ReadBool(kSlideshow, QStringLiteral("ListRepeat"), s.ListRepeat);
        s.ListShuffle = ini.ReadBool(kSlideshow, QStringLiteral("ListShuffle"), s.ListShuffle);
        s.ListAdvanceOnWheel = ini.ReadBool(kSlideshow, QStringLiteral("ListAdvanceOnWheel"), s.ListAdvanceOnWheel);
        s.blockAPM = ini.ReadBool(kSlideshow, QStringLiteral("blockAPM"), s.blockAPM);
        s.showTrayIcon = ini.ReadBool(kSlideshow, QStringLiteral("showTrayIcon"), s.showTrayIcon);
        // The one key whose absence switches its setting off.
        s.PlaySound = ini.ReadBool(kSlideshow, QStringLiteral("PlaySound"), false);
        s.SongPerImage = ini.ReadBool(kSlideshow, QStringLiteral("SongPerImage"), s.SongPerImage);
        s.WinampCmdLine = ini.ReadString(kSlideshow, QStringLiteral("WinampCmdLine"), s.WinampCmdLine);
        // A list from elsewhere may not start a program, or choose its
        // arguments, without the user's word.
        const bool asksPlayer = (s.PlaySound && !before.PlaySound) || s.WinampCmdLine != before.WinampCmdLine;
        if (!trusted && asksPlayer && !(link_->ConfirmPlayer && link_->ConfirmPlayer(s.WinampCmdLine))) {
            s.PlaySound = false;
            s.WinampCmdLine = before.WinampCmdLine;
        }
        link_->Set(s);
    }
    loading_.remove(key);
}

} // namespace playlistfiles
