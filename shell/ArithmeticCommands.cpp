#include "ArithmeticCommands.h"

#include "QELStrings.h"
#include "Bitmap.h"
#include "HostServices.h"
#include "processing/arithmetic.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "windows/ListUnit.h"
#include "windows/PlayListModel.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

QStringList ChooseArithmeticFiles(TPlayListModel& list, int code)
{
    IHostServices& host = HostServices();
    const QString tooFew = QStringLiteral("Arithmetics use files selected in Play List!\rPlease, open some files and try again.");
    if (list.Count() == 0) {
        host.ShowPopupMessage(0, tooFew);
        return {};
    }
    std::vector<int> selected = list.SelectedRows();
    // Lightest and darkest take every selected file, or the whole list. A
    // single selected row is only the list's current entry, not a choice.
    const bool chosen = selected.size() >= 2;
    const int count = code >= aoDifference ? 2 : chosen ? int(selected.size()) : list.Count();
    // Folding needs two files at least.
    if (count < 2 || list.Count() < 2) {
        host.ShowPopupMessage(0, tooFew);
        return {};
    }
    if (int(selected.size()) < count) {
        host.ShowPopupMessage(2, QStringLiteral("Arithmetics use files selected in Play List!\rFiles are selected automatically."));
        for (int i = 0; i < count && i < list.Count(); ++i)
            list.SetSelected(i, true);
        selected = list.SelectedRows();
    } else if (int(selected.size()) > count) {
        host.ShowPopupMessage(2, QStringLiteral("This operation needs at most %1 files").arg(count) +
                                     QStringLiteral("\rFirst selections will be used."));
    }
    QStringList files;
    for (int row : selected) {
        if (files.size() >= count)
            break;
        files << list.GetFile(row);
    }
    return files;
}

void TMainForm::ApplyArithmetic(int code)
{
    TViewImageForm* v = ViewImageForm();
    if (code < aoMax || code > aoAverage || !v || !FOpening || !FOpening->List())
        return;
    const QStringList files = ChooseArithmeticFiles(FOpening->List()->Model(), code);
    if (files.size() < 2)
        return;
    // The first file takes the place of the current image: unsaved edits get
    // the save question first, and Cancel keeps them.
    if (v->FModified && v->AskSaveChanges && !v->AskSaveChanges())
        return;
    TBitmap* target = v->GetGraphic();
    if (!target)
        return;
    IHostServices& host = HostServices();
    TArithmeticProgress progress;
    progress.report = [&host](int row, int height, const QString& text) {
        host.ReportProgress(row, std::max(height, 1), text);
    };
    bool cancelled = false;
    progress.cancelled = [&host, &cancelled] { return cancelled = cancelled || host.CancelRequested(); };
    host.BeginBusy();
    int result = 1;
    try {
        result = ApplyArithmeticToFiles(files, code, target, &progress);
        if (result == 0 && FOpening->RefreshTabsPreview)
            FOpening->RefreshTabsPreview();
    } catch (...) {
        result = 1;
    }
    host.EndBusy();
    // Nothing folded (the first file unreadable, a single file) or stopped by
    // the user: the image is as it was and keeps its flag.
    if (result != 0) {
        if (!cancelled)
            host.ReportWarning(0, LoadResString(SErrorFilterExecution));
        return;
    }
    // The picture may have taken the size of the files folded into it.
    v->ImageChanged();
    v->FModified = true;
}

void AddArithmeticMenu(QMenu* parent, TMainForm* form)
{
    if (!parent || !form)
        return;
    QMenu* menu = parent->addMenu(QStringLiteral("Arithmetic"));
    form->FActions[QStringLiteral("Arithmetic")] = menu->menuAction();
    // LightestMax1Click .. Average1Click, codes 0 to 5.
    static const char* const captions[] = {"Lightest (Max)", "Darkest (Min)", "Difference", "Add", "Subtract", "Average"};
    for (int code = aoMax; code <= aoAverage; ++code) {
        const QString caption = QString::fromLatin1(captions[code]);
        QAction* a = menu->addAction(caption);
        form->FActions[caption] = a;
        QObject::connect(a, &QAction::triggered, form, [form, code] { form->ApplyArithmetic(code); });
    }
}
