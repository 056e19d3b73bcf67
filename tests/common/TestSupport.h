// Helpers shared by the tests.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace testsupport {

// The private folder that HOME and the XDG folders point at for this run.
QString TestHome();
// A fresh empty folder below TestHome().
QString MakeTempDir(const QString& tag);
// Runs a program with arguments; true when it exited 0. Output goes to out.
bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr, int timeoutMs = 60000);
// True when the program can be found on PATH.
bool HaveTool(const QString& program);
// The build's bin folder (bin/orvek5 and its plug-in folders).
QString BinDir();

// A window's control as the user meets it, by its object name; null when
// the window has none of that name.
template <typename W>
W* Control(const QObject& window, const char* name)
{
    return window.findChild<W*>(QString::fromLatin1(name));
}

} // namespace testsupport
