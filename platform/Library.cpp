/*
 * Loads plug-in libraries through the POSIX dynamic loader and finds the files to load. A handle
 * from LoadLibrary goes to GetProcAddress to look up symbols and to FreeLibrary when it is no
 * longer needed. ProgramFolder and LibraryFilesIn give the folder and the sorted candidate files.
 */
#include "Library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace platform {

QelModule LoadLibrary(const QString& path, QString* lastError)
{
    QByteArray native = QFile::encodeName(path);
    // RTLD_NOW resolves every symbol at load, so a library with an unresolved symbol fails here
    // instead of at a later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries
    // loaded afterwards.
    void* handle = dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    // The dlerror text is read at once, because the next loader call replaces it.
    if (!handle && lastError)
        *lastError = QString::fromLocal8Bit(dlerror());
    return handle;
}

void* GetProcAddress(QelModule module, const char* name)
{
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

void FreeLibrary(QelModule module)
{
    if (module)
        dlclose(module);
}

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the executable's link is resolved and its last path part
    // dropped: "/opt/app/bin/viewer" gives "/opt/app/bin".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QStringList LibraryFilesIn(const QString& folder)
{
    QDir dir(folder);
    QStringList result;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entries)
        if (fi.suffix().compare(QLatin1String("so"), Qt::CaseInsensitive) == 0)
            result << fi.absoluteFilePath();
    // This final sort compares code units, so "B.so" comes before "a.so".
    result.sort(Qt::CaseSensitive);
    return result;
}

} // namespace platform
