// A RAW dump named on the command line: the program asks for its layout
// once, shows the picture and lists the dump's folder.
#include "HostServices.h"
#include "Registry.h"
#include "TestSupport.h"
#include "formats/raw/RawTypeUnit.h"
#include "shell/MainUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTimer>

#include <memory>

namespace {

using testsupport::Control;

TEST(RawStartup, ADumpOnTheCommandLineAsksForItsLayoutOnce)
{
    FakeHostServices host;
    SetHostServices(&host);
    const std::string section = std::string(registry::kTavixKey) + "\\Oculen5";
    registry::WriteBool(section, "EqueueDirIfOne", true);
    const QString dir = testsupport::MakeTempDir(QStringLiteral("rawstart"));
    const QString dump = QDir(dir).filePath(QStringLiteral("dump.raw"));
    {
        QFile f(dump);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64 * 48, '\x80'));
    }
    ASSERT_TRUE(testsupport::Run(QStringLiteral("convert"),
                                 {QStringLiteral("-size"), QStringLiteral("8x8"), QStringLiteral("xc:red"),
                                  QStringLiteral("BMP3:") + QDir(dir).filePath(QStringLiteral("other.bmp"))}));

    // Every "File Format Preferences" dialog that comes up is answered
    // with the dump's layout and OK.
    int dialogs = 0;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TTypeForm*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        ++dialogs;
        Control<QTimer>(*d, "guessTimer")->stop();
        Control<QSpinBox>(*d, "widthEdit")->setValue(64);
        Control<QSpinBox>(*d, "heightEdit")->setValue(48);
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(d, &ret);
    });
    answer.start();
    auto form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5"), dump}, false);
    QApplication::processEvents();
    answer.stop();

    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(form->ViewImageForm()->FFileName, dump);
    EXPECT_EQ(form->ViewImageForm()->GetGraphic()->Width(), 64);
    // The folder is listed (its dumps are left out, as the play list
    // leaves out every RAW file it finds by itself).
    EXPECT_EQ(form->ListCount(), 1);
    EXPECT_EQ(form->ListGetCurrentFile(), QDir(dir).filePath(QStringLiteral("other.bmp")));
    form.reset();
    SetHostServices(nullptr);
    registry::WriteBool(section, "EqueueDirIfOne", false);
}

} // namespace
