/*
 * Builds the Combine RGB Channels dialog in code: one row per channel, each with a read-only file
 * name field and a Browse button, plus a Maximum/Minimum size choice kept in sizeRule_. Browse
 * fills a row's field through a file dialog, and FileName and SetFileName reach the fields by
 * channel index. Execute runs the dialog modally and answers whether OK closed it.
 */
#include "CombChanUnit.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TCombineChannelsForm::TCombineChannelsForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CombineChannelsForm"));
    setWindowTitle(QStringLiteral("Combine RGB Channels"));
    setWindowFlag(Qt::Tool);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* labels[3] = {"R:", "G:", "B:"};
    // Pointers to the member fields let the loop store each new widget by index, so index 0 is
    // red, 1 green and 2 blue, the same order FileName and SetFileName use.
    QLineEdit** edits[3] = {&RFileNameEdit, &GFileNameEdit, &BFileNameEdit};
    QPushButton** buttons[3] = {&RBrowseBtn, &GBrowseBtn, &BBrowseBtn};
    const char* editNames[3] = {"RFileNameEdit", "GFileNameEdit", "BFileNameEdit"};
    const char* buttonNames[3] = {"RBrowseBtn", "GBrowseBtn", "BBrowseBtn"};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(labels[i]), this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editNames[i]));
        edit->setReadOnly(true);
        edit->setMinimumWidth(180);
        auto* browse = new QPushButton(QStringLiteral("Browse"), this);
        browse->setObjectName(QString::fromLatin1(buttonNames[i]));
        *edits[i] = edit;
        *buttons[i] = browse;
        grid->addWidget(label, i, 0);
        grid->addWidget(edit, i, 1);
        grid->addWidget(browse, i, 2);
        // Each button captures its own field, so Browse writes only into that row.
        connect(browse, &QPushButton::clicked, this, [this, edit] { Browse(edit); });
    }
    top->addLayout(grid);
    auto* size = new QGroupBox(QStringLiteral("Size to use"), this);
    size->setObjectName(QStringLiteral("GroupBox4"));
    auto* sizeLayout = new QHBoxLayout(size);
    MaxRadio = new QRadioButton(QStringLiteral("Maximum"), size);
    MaxRadio->setObjectName(QStringLiteral("MaxRadio"));
    MinRadio = new QRadioButton(QStringLiteral("Minimum"), size);
    MinRadio->setObjectName(QStringLiteral("MinRadio"));
    // Checked before the toggled handlers are connected, so this does not write sizeRule_.
    MaxRadio->setChecked(true);
    sizeLayout->addWidget(MaxRadio);
    sizeLayout->addWidget(MinRadio);
    connect(MaxRadio, &QRadioButton::toggled, this, [this](bool on) { if (on) sizeRule_ = 0; });
    connect(MinRadio, &QRadioButton::toggled, this, [this](bool on) { if (on) sizeRule_ = 1; });
    top->addWidget(size);
    auto* row = new QHBoxLayout;
    row->addStretch();
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    row->addWidget(OkBtn);
    row->addWidget(CancelBtn);
    top->addLayout(row);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        // Set before accept so Execute can tell OK from any other way of closing the dialog.
        okPressed_ = true;
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(293 + 120, 177);
}

bool TCombineChannelsForm::Execute()
{
    // Cleared on each call so an earlier OK does not carry over.
    okPressed_ = false;
    exec();
    return okPressed_;
}

void TCombineChannelsForm::SetParams(const CombineChannelsParams& params)
{
    // Any value other than 1 means Maximum, so sizeRule 5 gives 0; the field is set directly
    // because a radio that is already checked emits no toggled signal.
    sizeRule_ = params.sizeRule == 1 ? 1 : 0;
    (sizeRule_ == 1 ? MinRadio : MaxRadio)->setChecked(true);
}

QString TCombineChannelsForm::FileName(int channel) const
{
    const QLineEdit* e[3] = {RFileNameEdit, GFileNameEdit, BFileNameEdit};
    // An index outside 0 to 2 answers an empty string, and SetFileName ignores such an index.
    return channel >= 0 && channel < 3 ? e[channel]->text() : QString();
}

void TCombineChannelsForm::SetFileName(int channel, const QString& name)
{
    QLineEdit* e[3] = {RFileNameEdit, GFileNameEdit, BFileNameEdit};
    if (channel >= 0 && channel < 3)
        e[channel]->setText(name);
}

void TCombineChannelsForm::Browse(QLineEdit* field)
{
    QFileDialog dialog(this, QStringLiteral("Open"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Filter and folder are applied only when non-empty; a cancelled file dialog leaves the field
    // unchanged.
    if (!OpenFilter.isEmpty())
        dialog.setNameFilter(OpenFilter);
    if (!OpenFolder.isEmpty())
        dialog.setDirectory(OpenFolder);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        field->setText(dialog.selectedFiles().first());
}
