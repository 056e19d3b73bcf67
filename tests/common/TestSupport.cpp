/*
 * Collects the helpers the tests share. HomeSlot keeps the run's home path by reference, and
 * TestHome reads it. MakeTempDir makes numbered folders below that home. Run drives a child
 * process to its end, HaveTool searches PATH, and BinDir returns a build-time constant.
 */
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace testsupport {

QString& HomeSlot()
{
    static QString home;
    return home;
}

QString TestHome()
{
    return HomeSlot();
}

QString MakeTempDir(const QString& tag)
{
    static int counter = 0;
    // One counter serves all tags, so names never repeat within a run: after two earlier calls,
    // MakeTempDir("prog") gives t_prog_3.
    QString path = QDir(TestHome()).filePath(QStringLiteral("t_%1_%2").arg(tag).arg(++counter));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

bool Run(const QString& program, const QStringList& args, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return false;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (out)
        *out = p.readAll();
    // A crash counts as failure even if out was filled; so does a nonzero exit code.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool HaveTool(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString BinDir()
{
    return QStringLiteral(QEL_TEST_BIN_DIR);
}

} // namespace testsupport
