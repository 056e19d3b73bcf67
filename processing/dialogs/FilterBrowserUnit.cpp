/*
 * Builds the filter browser on top of the preview dialog. A caption label goes above the preview's
 * left column, and a list of filter identifiers goes to its left. Choosing a row looks the
 * identifier up in the filter manager, shows its caption, and hands its filter and parameter list
 * to the preview, which runs at once. Execute prepares the dialog, shows it modally and answers
 * whether "Apply" ended it.
 */
#include "FilterBrowserUnit.h"

#include "processing/TavixFilterManager.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

TFilterBrowserForm::TFilterBrowserForm(QWidget* parent) : TFilterPreviewForm(parent)
{
    setObjectName(QStringLiteral("FilterBrowserForm"));
    setWindowTitle(QStringLiteral("Filter Browser"));
    headPanel = new QLabel(this);
    headPanel->setObjectName(QStringLiteral("headPanel"));
    headPanel->setFixedHeight(29);
    QFont f = headPanel->font();
    f.setPointSize(13);
    headPanel->setFont(f);
    headPanel->setFrameShape(QFrame::StyledPanel);
    leftLayout_->insertWidget(0, headPanel);
    filterListBox = new QListWidget(this);
    filterListBox->setObjectName(QStringLiteral("filterListBox"));
    filterListBox->setFixedWidth(237);
    // The list is filled once, here, from the identifiers the manager returns for the flag set
    // {1}.
    filterListBox->addItems(FilterManager().IdentifierListByFlags({1}));
    mainLayout_->insertWidget(0, filterListBox);
    // Clicks and arrow keys both move the current row.
    connect(filterListBox, &QListWidget::currentRowChanged, this, [this] { ShowSelected(); });
    connect(filterListBox, &QListWidget::itemClicked, this, [this] { ShowSelected(); });
    resize(783, 472);
}

void TFilterBrowserForm::Prepare(TBitmap* graphic)
{
    SetImage(graphic);
    if (filterListBox->count() > 0) {
        // With signals blocked, selecting row 0 does not run ShowSelected; the call below runs it
        // exactly once. That call also runs on an empty list, where it finds row -1 and returns.
        const QSignalBlocker block(filterListBox);
        filterListBox->setCurrentRow(0);
    }
    ShowSelected();
}

bool TFilterBrowserForm::Execute(TBitmap* graphic)
{
    Prepare(graphic);
    exec();
    return Applied();
}

int TFilterBrowserForm::SelectedRow() const
{
    const auto items = filterListBox->selectedItems();
    // With no selected item, the current row decides; it is -1 when there is none.
    if (items.isEmpty())
        return filterListBox->currentRow();
    return filterListBox->row(items.first());
}

void TFilterBrowserForm::ShowSelected()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString id = filterListBox->item(row)->text();
    const FilterHeader* h = FilterManager().FindFilter(id);
    // An identifier the manager no longer finds leaves the caption, the filter and chosen_ as they
    // were.
    if (!h)
        return;
    headPanel->setText(QString::fromUtf8(h->caption ? h->caption : ""));
    chosen_ = id;
    SetFilter(h->filter, h->params);
    RunPreview();
}
