#include "HistogramCommands.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "processing/arithmetic.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "windows/HistogramUnit.h"
#include "windows/ListUnit.h"

#include <QMenu>
#include <QMessageBox>

void RefreshHistogramForm(TMainForm* form, THistogramForm* window)
{
    if (window && window->isVisible())
        ComputeHistogram(form, window);
}

void ComputeHistogram(TMainForm* form, THistogramForm* window)
{
    if (!window || !form->ViewImageForm())
        return;
    TBitmap* g = form->ViewImageForm()->GetGraphic();
    if (!g || g->Empty())
        return;
    // The pixels of a free-hand or polygon selection, when it holds any.
    FilterRecord record{};
    if (form->FilterPath())
        form->FilterPath()->FillFilterRecord(record, nullptr);
    if (record.pointList && record.pointCount > 0) {
        HostServices().BeginBusy();
        window->ShowSelectionHistogram(g, &record);
        HostServices().EndBusyQuiet();
    } else {
        window->ShowHistogram(g);
    }
}

void AddArithmeticMenu(QMenu* parent, TMainForm* form)
{
    QMenu* menu = parent->addMenu(QStringLiteral("Image Arithmetic"));
    static const char* captions[] = {"Lightest (Max)", "Darkest (Min)", "Difference", "Add", "Subtract", "Average"};
    for (int op = 0; op < 6; ++op) {
        QAction* a = menu->addAction(QString::fromLatin1(captions[op]));
        form->FActions[QString::fromLatin1(captions[op])] = a;
        QObject::connect(a, &QAction::triggered, form, [form, op] {
            TViewImageForm* v = form->ViewImageForm();
            if (!v || !form->FOpening)
                return;
            TPlayListModel& list = form->FOpening->List()->Model();
            QStringList files;
            for (int row : list.SelectedRows())
                files << list.GetFile(row);
            if (op >= aoDifference && files.size() > 2)
                files = files.mid(0, 2);
            if (files.size() < 2) {
                QMessageBox::information(v, QStringLiteral("Image Arithmetic"),
                                         QStringLiteral("Select at least two files in the play list."));
                return;
            }
            // The first file replaces the image shown: unsaved edits would go.
            if (v->GetGraphic() && v->GetGraphic()->Modified &&
                QMessageBox::question(v, QStringLiteral("Image Arithmetic"),
                                      QStringLiteral("The current image has unsaved changes that will be replaced. Proceed?")) !=
                    QMessageBox::Yes)
                return;
            TBitmap* target = v->GetGraphic();
            if (!target)
                return;
            TArithmeticProgress progress;
            progress.report = [](int row, int h, const QString& text) { HostServices().ReportProgress(row, std::max(h, 1), text); };
            progress.cancelled = [] { return HostServices().CancelRequested(); };
            HostServices().BeginBusy();
            int result = 1;
            try {
                result = ApplyArithmeticToFiles(files, op, target, &progress);
            } catch (...) {
                result = 1;
            }
            HostServices().EndBusy();
            if (result != 0)
                HostServices().ReportWarning(0, QStringLiteral("Error during filter execution"));
            else
                v->ImageChanged();
        });
    }
}
