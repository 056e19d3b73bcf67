/*
 * Keeps a list of script entries and one current TQelScript that every load reads into. AddScript
 * and ScanFolder list a file only after it reads, and LoadScript fills the current script. The Run
 * methods then execute that script on a given bitmap or, through a runner the main form sets, on
 * the current image. Listing a new script marks the menu out of date so the shell rebuilds it.
 */
#include "TavixScriptManager.h"

#include "Bitmap.h"
#include "CommonTypesUnit.h"
#include "FileUtils.h"
#include "HostServices.h"
#include "Library.h"

#include <QDir>
#include <QFileInfo>

bool TScriptManager::IsScriptFile(const QString& fileName)
{
    // Only the last suffix counts and case is ignored: "Edge.QSC" and "a.b.qsc" are scripts,
    // "a.qsc.bak" is not.
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("qsc");
}

bool TScriptManager::IsListed(const QString& path) const
{
    // Exact, case-sensitive comparison of the path strings as they were stored.
    for (const TScriptEntry& e : entries_)
        if (e.path == path)
            return true;
    return false;
}

bool TScriptManager::AddScript(const QString& path, const QString& group)
{
    if (!QFileInfo(path).isFile())
        return false;
    // An already listed path answers true without being read again, so scanning a folder a second
    // time adds no duplicate entries.
    if (IsListed(path))
        return true;
    if (LoadScript(path) != 0) {
        QString text = QStringLiteral("Error loading script: \"%1\"").arg(QFileInfo(path).fileName());
        if (!lastError_.isEmpty())
            text += QStringLiteral(" (") + lastError_ + QLatin1Char(')');
        HostServices().ReportWarning(0, text);
        return false;
    }
    // Name and description come from the current script, which the successful LoadScript just
    // filled.
    entries_.push_back({group, current_->name, path, current_->description});
    menuOutOfDate_ = true;
    return true;
}

void TScriptManager::ScanFolder(const QString& folder, const QString& group)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    // Hidden and system files are included, and the name sort sets the order in which entries are
    // appended; a file that fails to read is reported and skipped without ending the scan.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& fi : files)
        if (IsScriptFile(fi.fileName()))
            AddScript(dir.filePath(fi.fileName()), group);
}

int TScriptManager::LoadScript(const QString& path)
{
    lastError_.clear();
    if (!QFileInfo(path).isFile()) {
        lastError_ = QStringLiteral("The file does not exist");
        return 1;
    }
    // Created on the first load with "-" for both texts and the filters given to SetFilters, then
    // reused by every later load.
    if (!current_)
        current_ = std::make_unique<TQelScript>(QStringLiteral("-"), QStringLiteral("-"), filters_);
    const int result = current_->LoadFromFile(path);
    // The error text is kept so AddScript and RunEntry can add it to their warnings.
    if (result != 0)
        lastError_ = current_->Error();
    return result;
}

int TScriptManager::RunScript(TBitmap* graphic, const QString& imageName)
{
    if (!current_)
        return 1;
    if (graphic)
        return host_ ? current_->RunOn(*graphic, imageName, *host_) : current_->RunOn(*graphic, imageName);
    // A name without a graphic has nothing to run on.
    if (!imageName.isEmpty() || !currentImage_)
        return 1;
    // Answers whatever the main form's runner returns; with no runner set the check above has
    // already answered 1.
    return currentImage_(*current_);
}

int TScriptManager::RunScriptFileOn(const QString& path, TBitmap* bitmap, const QString& imageName)
{
    if (LoadScript(path) != 0)
        return 1;
    return RunScript(bitmap, imageName);
}

int TScriptManager::RunEntry(int index)
{
    if (index < 0 || index >= int(entries_.size()))
        return 1;
    const QString path = entries_[std::size_t(index)].path;
    if (LoadScript(path) != 0) {
        // A listed file that was deleted since does nothing; one that no
        // longer reads says so.
        if (QFileInfo(path).isFile())
            HostServices().ReportWarning(0, QStringLiteral("Error loading script: \"%1\" (%2)")
                                                .arg(QFileInfo(path).fileName(), lastError_));
        return 1;
    }
    // The entry's file is read again on each click, so edits made to it since it was listed take
    // effect.
    return RunCurrentScript();
}

QString TScriptManager::UserScriptFolder()
{
    // The user data path and the script folder name, joined with '/'.
    return ProductDataPath() + QLatin1Char('/') + QString::fromLatin1(ScriptFolder);
}

QString TScriptManager::ProgramScriptFolder()
{
    return platform::ProgramFolder() + QLatin1Char('/') + QString::fromLatin1(ScriptFolder);
}

QString TScriptManager::PreProcessScript()
{
    // The file name is appended straight to GetUserDataFolder(); no separator is added here.
    return GetUserDataFolder() + QString::fromLatin1(PreProcessScriptFile);
}

QString TScriptManager::BatchConvertScript()
{
    return GetUserDataFolder() + QString::fromLatin1(BatchConvertScriptFile);
}

TScriptManager& ScriptManager()
{
    // Function-local static: built on the first call and shared by every caller afterwards.
    static TScriptManager manager;
    return manager;
}
