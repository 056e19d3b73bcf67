// File associations on the freedesktop desktop: the program registers itself
// as the default handler of image types, per MIME type, and can undo it.
//
// - Two desktop entries in $XDG_DATA_HOME/applications: "TAVIXOculen5.File"
//   for every image type and "TAVIXOculen5.FileNoIcon" for ".ico" and ".cur"
//   (files that show themselves as their icon). Their MimeType lists name the
//   types they are the default of.
// - With the shell-menu option a third entry, "Tavix.Oculen5", offers
//   "View folder in TAVIX Oculen n5" for folders (never made their default).
// - The defaults themselves: "[Default Applications]" of
//   $XDG_CONFIG_HOME/mimeapps.list, one line per MIME type.
// - The default an association replaced is kept per MIME type in the
//   settings store (key "Software\TAVIX\Oculen5\TAVIXOculen5_Back"), also
//   when it was empty, and put back when the association is removed.
//
// Several extensions share one MIME type (jpg, jpeg, jpe): a type is the
// program's when any chosen extension names it, and an extension reads as
// associated when all its types are the program's.
//
// Widget-free; every write replaces its file atomically.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace assoc {

inline constexpr const char* kProgIdBase = "TAVIXOculen5";
inline constexpr const char* kFileId = "TAVIXOculen5.File.desktop";
inline constexpr const char* kNoIconId = "TAVIXOculen5.FileNoIcon.desktop";
inline constexpr const char* kFolderId = "Tavix.Oculen5.desktop";
inline constexpr const char* kBackKey = "Software\\TAVIX\\Oculen5\\TAVIXOculen5_Back";
// The number of the program's own file icons (FileIcon 0 to 7).
inline constexpr int kIconCount = 8;

// $XDG_DATA_HOME/applications and $XDG_CONFIG_HOME/mimeapps.list.
QString ApplicationsFolder();
QString MimeAppsFile();

// The MIME types a file with this extension ("jpg" or ".jpg") has; empty
// when the desktop knows none.
QStringList MimeTypesOfExtension(const QString& ext);

// The first desktop entry of a type's "[Default Applications]" line; empty
// without one.
QString DefaultApplication(const QString& mimeType);

// One of the program's file icons, drawn (32 x 32).
QImage ProgramIcon(int index);

class TFileAssociations {
public:
    // program: the program's full file name, used in the entries' commands.
    explicit TFileAssociations(QString program);

    // The desktop entries (file types, and the folder entry when
    // add2ShellMenu, else removed), then each item ("jpg", list order) made
    // the default when selected and undone when not. False when any file
    // could not be written; the remaining steps still run.
    bool WriteAssociations(const QStringList& items, const std::vector<bool>& selected, bool add2ShellMenu,
                           int fileIcon);
    // One extension with its dot (".jpg"); false when a file could not be
    // written.
    bool AssociateExtension(const QString& ext);
    bool UnassociateExtension(const QString& ext);
    // The selection of the list as the desktop holds it.
    std::vector<bool> ReadAssociations(const QStringList& items) const;
    // Only the icon of the file-type entry.
    bool WriteDefaultIcon(int fileIcon);
    // Undoes every listed extension; types of other extensions stay.
    bool UnassociateAll(const QStringList& items);

    // The icon the file-type entry names: the desktop's standard image icon
    // for a negative index, else the program's icon file of that index
    // (written on demand beside the user's data).
    QString IconText(int fileIcon);

    const QString& Program() const { return program_; }

private:
    bool AssociateMime(const QString& mime, const QString& id);
    bool UnassociateMime(const QString& mime);
    bool WriteEntry(const QString& id, int fileIcon, bool keepIcon);
    bool RefreshEntryTypes();

    QString program_;
    int fileIcon_ = -1;
};

} // namespace assoc
