// Loading shared libraries at run time (plug-ins).
#pragma once

#include "qel_contract.h"

#include <QString>

namespace platform {

// Loads a library; null on failure. lastError (when given) gets the reason.
QelModule LoadLibrary(const QString& path, QString* lastError = nullptr);
// The address of an exported symbol, or null.
void* GetProcAddress(QelModule module, const char* name);
void FreeLibrary(QelModule module);

// The folder of the running program, without a trailing separator.
QString ProgramFolder();
// The library files (".so", any case) of a folder in sorted file-name order;
// folders are skipped.
QStringList LibraryFilesIn(const QString& folder);

} // namespace platform
