/*
 * Builds the Add Image dialog in code and copies its controls into private fields as they change:
 * signal handlers write the radios, spin boxes, fuse check and slider into writeMode_, sizeRule_,
 * key_, fuseOn_ and fusePercent_. SetParams pushes a record into both widgets and fields, and
 * GetParams reads the fields back. Execute runs the dialog modally and reports whether OK closed
 * it. The Browse button fills the read-only file name field from a file dialog that uses
 * OpenFilter and OpenFolder when they are set.
 */
#include "AddImageUnit.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

TAddImageForm::TAddImageForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AddImageForm"));
    setWindowTitle(QStringLiteral("Add Image"));
    setWindowFlag(Qt::Tool);
    auto* top = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    FileNameEdit = new QLineEdit(this);
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    // Read-only, so a name enters only through Browse or SetFileName.
    FileNameEdit->setReadOnly(true);
    BrowseBtn = new QPushButton(QStringLiteral("Browse"), this);
    BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
    fileRow->addWidget(FileNameEdit, 1);
    fileRow->addWidget(BrowseBtn);
    top->addLayout(fileRow);
    connect(BrowseBtn, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this, QStringLiteral("Open"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Filter and folder are applied only when non-empty; a cancelled file dialog leaves the
        // field as it was.
        if (!OpenFilter.isEmpty())
            dialog.setNameFilter(OpenFilter);
        if (!OpenFolder.isEmpty())
            dialog.setDirectory(OpenFolder);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            FileNameEdit->setText(dialog.selectedFiles().first());
    });

    auto* what = new QGroupBox(QStringLiteral("What to write"), this);
    what->setObjectName(QStringLiteral("GroupBox1"));
    auto* whatLayout = new QVBoxLayout(what);
    const char* writeCaptions[5] = {
        "ALL - C -> ALL (All less one color write to all colors)", "C - ALL -> ALL (Only one color write to all colors)",
        "ALL -> ALL - C (All colors write to all less one color)", "ALL -> C - ALL (All colors write to only one color)",
        "ALL -> ALL (All colors write to All colors)"};
    const char* writeNames[5] = {"AmCwARadio", "CmAwARadio", "AwAmCRadio", "AwCmARadio", "AwARadio"};
    for (int i = 0; i < 5; ++i) {
        WriteRadios[i] = new QRadioButton(QString::fromLatin1(writeCaptions[i]), what);
        WriteRadios[i]->setObjectName(QString::fromLatin1(writeNames[i]));
        whatLayout->addWidget(WriteRadios[i]);
        // The radio's array index becomes writeMode_, and SetParams checks radios by that same
        // index, so reordering the arrays changes the stored modes.
        connect(WriteRadios[i], &QRadioButton::toggled, this, [this, i](bool on) { if (on) writeMode_ = uint8_t(i); });
    }
    // Checking the first radio fires its handler, so writeMode_ starts out matching the shown
    // choice.
    WriteRadios[0]->setChecked(true);
    top->addWidget(what);

    auto* colour = new QGroupBox(QStringLiteral("Select color"), this);
    colour->setObjectName(QStringLiteral("GroupBox2"));
    auto* colourLayout = new QHBoxLayout(colour);
    const char* spinLabels[3] = {"R :", "G :", "B :"};
    QSpinBox** spins[3] = {&RSpin, &GSpin, &BSpin};
    const char* spinNames[3] = {"RSpin", "GSpin", "BSpin"};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(spinLabels[i]), colour);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        colourLayout->addWidget(label);
        auto* s = new QSpinBox(colour);
        s->setObjectName(QString::fromLatin1(spinNames[i]));
        s->setRange(0, 255);
        *spins[i] = s;
        colourLayout->addWidget(s);
        // An empty text keeps the last value.
        connect(s, &QSpinBox::valueChanged, this, [this, i, s](int v) {
            if (!s->cleanText().isEmpty())
                key_[i] = uint8_t(std::clamp(v, 0, 255));
        });
    }
    top->addWidget(colour);

    auto* size = new QGroupBox(QStringLiteral("Size to use"), this);
    size->setObjectName(QStringLiteral("GroupBox4"));
    auto* sizeLayout = new QGridLayout(size);
    const char* sizeCaptions[4] = {"Current image", "New selected image", "Maximum of both", "Minimum of both"};
    const char* sizeNames[4] = {"CurImgRadio", "SelImgRadio", "MaxBothRadio", "MinBothRadio"};
    for (int i = 0; i < 4; ++i) {
        SizeRadios[i] = new QRadioButton(QString::fromLatin1(sizeCaptions[i]), size);
        SizeRadios[i]->setObjectName(QString::fromLatin1(sizeNames[i]));
        // Two per grid row: indices 0 and 1 on the first row, 2 and 3 on the second.
        sizeLayout->addWidget(SizeRadios[i], i / 2, i % 2);
        connect(SizeRadios[i], &QRadioButton::toggled, this, [this, i](bool on) { if (on) sizeRule_ = uint8_t(i); });
    }
    SizeRadios[0]->setChecked(true);
    top->addWidget(size);

    auto* fuse = new QGroupBox(QStringLiteral("Fuse"), this);
    fuse->setObjectName(QStringLiteral("GroupBox3"));
    auto* fuseLayout = new QGridLayout(fuse);
    FuseCheck = new QCheckBox(QStringLiteral("Fuse"), fuse);
    FuseCheck->setObjectName(QStringLiteral("FuseCheck"));
    TrackBar1 = new QSlider(Qt::Horizontal, fuse);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 100);
    // Arrow and page keys move the fuse percentage by 2.
    TrackBar1->setSingleStep(2);
    TrackBar1->setPageStep(2);
    // Set before TrackBar1Change is connected, so this starting value does not tick the fuse
    // check.
    TrackBar1->setValue(100);
    SPLabel = new QLabel(QStringLiteral("100%"), fuse);
    SPLabel->setObjectName(QStringLiteral("SPLabel"));
    CPLabel = new QLabel(QStringLiteral("0%"), fuse);
    CPLabel->setObjectName(QStringLiteral("CPLabel"));
    // The check spans both rows on the left, and the slider spans both rows in column 2, between
    // the "Selected" and "Current" labels.
    fuseLayout->addWidget(FuseCheck, 0, 0, 2, 1);
    auto* selectedLabel = new QLabel(QStringLiteral("Selected"), fuse);
    selectedLabel->setObjectName(QStringLiteral("Label6"));
    fuseLayout->addWidget(selectedLabel, 0, 1);
    fuseLayout->addWidget(TrackBar1, 0, 2, 2, 1);
    auto* currentLabel = new QLabel(QStringLiteral("Current"), fuse);
    currentLabel->setObjectName(QStringLiteral("Label7"));
    fuseLayout->addWidget(currentLabel, 0, 3);
    fuseLayout->addWidget(SPLabel, 1, 1);
    fuseLayout->addWidget(CPLabel, 1, 3);
    // fuseOn_ follows the check box directly; the slider's handler also ticks it.
    connect(FuseCheck, &QCheckBox::toggled, this, [this](bool on) { fuseOn_ = on; });
    connect(TrackBar1, &QSlider::valueChanged, this, &TAddImageForm::TrackBar1Change);
    top->addWidget(fuse);

    auto* note = new QLabel(QStringLiteral("Selected image is added."), this);
    note->setObjectName(QStringLiteral("Label4"));
    top->addWidget(note);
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
    resize(375, 414);
}

bool TAddImageForm::Execute()
{
    // Cleared on each call so an earlier OK does not carry over when the dialog is closed another
    // way.
    okPressed_ = false;
    exec();
    return okPressed_;
}

void TAddImageForm::TrackBar1Change(int position)
{
    // Moving the slider always switches fusing on; position 30 shows "30%" for the selected image
    // and "70%" for the current one.
    FuseCheck->setChecked(true);
    SPLabel->setText(QString::asprintf("%d%%", position));
    CPLabel->setText(QString::asprintf("%d%%", 100 - position));
    fusePercent_ = position;
    fuseOn_ = true;
}

void TAddImageForm::SetParams(const AddImageParams& params)
{
    // Each setValue may fire the spin handler, but key_ is written explicitly below in any case.
    RSpin->setValue(params.keyRed);
    GSpin->setValue(params.keyGreen);
    BSpin->setValue(params.keyBlue);
    key_[0] = params.keyRed;
    key_[1] = params.keyGreen;
    key_[2] = params.keyBlue;
    // Out-of-range values fall to the last choice: writeMode 7 checks radio 4, and sizeRule 9
    // checks radio 3.
    WriteRadios[std::min<int>(params.writeMode, 4)]->setChecked(true);
    SizeRadios[std::min<int>(params.sizeRule, 3)]->setChecked(true);
    {
        // The blocker keeps TrackBar1Change from running, since it would tick the fuse check
        // whatever params.fuseOn says, so the labels are set by hand; fusePercent 150 clamps to
        // 100 and shows "100%" and "0%".
        const QSignalBlocker b(TrackBar1);
        TrackBar1->setValue(std::clamp(int(params.fusePercent), 0, 100));
        SPLabel->setText(QString::asprintf("%d%%", TrackBar1->value()));
        CPLabel->setText(QString::asprintf("%d%%", 100 - TrackBar1->value()));
    }
    FuseCheck->setChecked(params.fuseOn != 0);
    // Written again here because checking a radio that is already checked emits no toggled signal,
    // which would leave the field stale.
    writeMode_ = uint8_t(std::min<int>(params.writeMode, 4));
    sizeRule_ = uint8_t(std::min<int>(params.sizeRule, 3));
    fuseOn_ = params.fuseOn != 0;
    fusePercent_ = std::clamp(int(params.fusePercent), 0, 100);
}

void TAddImageForm::GetParams(AddImageParams& params) const
{
    // Reads only the fields kept by the signal handlers and SetParams, not the widgets.
    params.writeMode = writeMode_;
    params.sizeRule = sizeRule_;
    params.keyRed = key_[0];
    params.keyGreen = key_[1];
    params.keyBlue = key_[2];
    params.fuseOn = fuseOn_ ? 1 : 0;
    params.fusePercent = fusePercent_;
}

QString TAddImageForm::FileName() const
{
    return FileNameEdit->text();
}

void TAddImageForm::SetFileName(const QString& name)
{
    FileNameEdit->setText(name);
}
