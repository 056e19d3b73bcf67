// The shared main of the test programs.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace testsupport {
QString& HomeSlot();
}

int main(int argc, char** argv)
{
    // A private home for every run: settings, caches and user folders of the
    // code under test never touch the real ones.
    std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                       "/orvek5-test-XXXXXX";
    char* dir = mkdtemp(tmpl.data());
    if (!dir)
        return 2;
    std::string home = dir;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    QDir().mkpath(QString::fromStdString(home + "/run"));
    QFile::setPermissions(QString::fromStdString(home + "/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testsupport::HomeSlot() = QString::fromStdString(home);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    int rc = RUN_ALL_TESTS();
    if (!std::getenv("QEL_KEEP_TEST_HOME"))
        QDir(QString::fromStdString(home)).removeRecursively();
    return rc;
}
