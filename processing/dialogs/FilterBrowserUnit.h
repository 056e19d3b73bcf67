// The filter browser: the preview dialog with the list of previewable
// filters beside it. Choosing a row previews that filter at once with its
// parameter editors; "Apply" ends the dialog with the chosen filter.
#pragma once

#include "FilterPreviewUnit.h"

#include <QString>

class QLabel;
class QListWidget;

class TFilterBrowserForm : public TFilterPreviewForm {
    Q_OBJECT
public:
    explicit TFilterBrowserForm(QWidget* parent = nullptr);

    bool Execute(TBitmap* graphic);
    // Everything Execute does before the window shows.
    void Prepare(TBitmap* graphic);
    int SelectedRow() const;
    void ShowSelected();
    QString ChosenIdentifier() const { return chosen_; }

    QLabel* headPanel = nullptr;
    QListWidget* filterListBox = nullptr;

private:
    QString chosen_;
};
