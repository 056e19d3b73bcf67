// The play list's open dialog offers the codec host's open filter (every
// readable format, then each format), and its RAW entry forces the RAW codec.
#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "shell/QELConfig.h"
#include "windows/ListUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

TEST(OpenDialog, OffersEveryReadableFormatAndTheRawEntryForcesRaw)
{
    FakeHostServices host;
    SetHostServices(&host);
    TQELConfig config;
    SetDefaultConfig(config);
    TListForm list(nullptr, &config);
    QStringList filters;
    int forcedAfterRaw = -2;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        filters = dialog->nameFilters();
        for (const QString& f : filters)
            if (f.contains(QLatin1String("*.raw")) && !f.contains(QLatin1String("*.jpg"))) {
                dialog->selectNameFilter(f);
                emit dialog->filterSelected(f);
                forcedAfterRaw = FormatManager().ForcedCodec();
                break;
            }
        dialog->reject();
    });
    QStringList files;
    EXPECT_FALSE(list.ChooseFiles(files));
    QStringList expected;
    FormatManager().GetOpenFilterList(expected);
    EXPECT_EQ(filters, expected);
    ASSERT_GT(filters.size(), 2);
    EXPECT_NE(filters.front(), QStringLiteral("All files (*)"));
    EXPECT_EQ(forcedAfterRaw, FormatManager().RawCodec());
    SetHostServices(nullptr);
}
