// The play list's open dialog offers the codec host's open filter (every
// readable format, then each format); only its RAW entry, chosen when the
// dialog is confirmed, forces the RAW codec.
#include "Bitmap.h"
#include "HostServices.h"
#include "TestSupport.h"
#include "formats/TavixFormatManager.h"
#include "QELConfig.h"
#include "windows/ListUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>

namespace {

// Runs the list's open dialog, choosing `file` under the first filter for
// which `pick` answers true.
bool ChooseWith(TListForm& list, const QString& file, const std::function<bool(const QString&)>& pick,
                QStringList* filters = nullptr)
{
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (filters)
            *filters = dialog->nameFilters();
        for (const QString& f : dialog->nameFilters())
            if (pick(f)) {
                dialog->selectNameFilter(f);
                break;
            }
        dialog->setDirectory(QFileInfo(file).absolutePath());
        dialog->selectFile(file);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QStringList files;
    return list.ChooseFiles(files);
}

} // namespace

TEST(OpenDialog, OffersEveryReadableFormatAndOnlyTheRawEntryForcesRaw)
{
    FakeHostServices host;
    SetHostServices(&host);
    TQELConfig config;
    SetDefaultConfig(config);
    TListForm list(nullptr, &config);
    const QString dir = testsupport::MakeTempDir(QStringLiteral("opendialog"));
    const QString dump = QDir(dir).filePath(QStringLiteral("dump.raw"));
    {
        QFile f(dump);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, 'x'));
    }
    QStringList filters;
    const auto rawOnly = [](const QString& f) { return f.contains(QLatin1String("*.raw")) && f.count(QLatin1String("*.")) == 1; };
    ASSERT_TRUE(ChooseWith(list, dump, rawOnly, &filters));
    EXPECT_EQ(FormatManager().ForcedCodec(), FormatManager().RawCodec());
    QStringList expected;
    FormatManager().GetOpenFilterList(expected);
    EXPECT_EQ(filters, expected);
    ASSERT_GT(filters.size(), 2);
    EXPECT_NE(filters.front(), QStringLiteral("All files (*)"));

    // The entry of every readable format lists "*.raw" too, and forces nothing.
    TBitmap bmp;
    FormatManager().SetRawDialog([](RawImageParams&) { return false; });
    FormatManager().LoadGraphic(dump, &bmp); // a read ends the one-shot force
    FormatManager().SetRawDialog({});
    ASSERT_EQ(FormatManager().ForcedCodec(), -1);
    ASSERT_TRUE(ChooseWith(list, dump, [&](const QString& f) { return f == filters.front(); }));
    EXPECT_EQ(FormatManager().ForcedCodec(), -1);
    SetHostServices(nullptr);
}
