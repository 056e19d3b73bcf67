/*
 * Builds the RAW import dialog and keeps its working copy of RawImageParams in step with the
 * controls. Every control's change handler writes one field into that copy. A change to header,
 * depth or a switch to four channels drops the cached guesses, which depend on those values.
 * SetParams fills the controls while a flag stops them from clearing the guess list. Execute seeds
 * the guess template, runs the dialog modally and returns the result set by OK or Cancel. Guessing
 * goes through TGuessList: the first press builds the list from the current parameters, and later
 * presses cycle through it.
 */
#include "RawTypeUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace {

// A shared spin box for width, height and header, all of which accept any non-negative int.
QSpinBox* WideSpin(QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(0, INT_MAX); // the layout of a dump has no natural limit
    spin->setAccelerated(true);
    return spin;
}

} // namespace

TTypeForm::TTypeForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("File Format Preferences"));
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    tabs->addTab(page, QStringLiteral("RAW"));

    fileNameLabel_ = new QLabel(page);
    fileNameLabel_->setObjectName(QStringLiteral("fileNameLabel"));
    hintLabel_ = new QLabel(page);
    hintLabel_->setObjectName(QStringLiteral("hintLabel"));
    hintLabel_->setWordWrap(true);

    auto* channelsGroup = new QGroupBox(QStringLiteral(" Channels "), page);
    channelsCombo_ = new QComboBox(channelsGroup);
    channelsCombo_->setObjectName(QStringLiteral("channelsCombo"));
    channelsCombo_->addItems({QStringLiteral("1 - Single Channel"), QStringLiteral("3 - Three Channels - RGB"),
                              QStringLiteral("4 - Four Channels - RGBA")});
    depthCombo_ = new QComboBox(channelsGroup);
    depthCombo_->setObjectName(QStringLiteral("depthCombo"));
    depthCombo_->addItems({QStringLiteral("8 bits per channel"), QStringLiteral("16 bits per channel")});
    auto* channelsLayout = new QVBoxLayout(channelsGroup);
    channelsLayout->addWidget(channelsCombo_);
    channelsLayout->addWidget(depthCombo_);

    auto* sizeGroup = new QGroupBox(QStringLiteral(" Image Size (pixels) "), page);
    widthEdit_ = WideSpin(sizeGroup);
    widthEdit_->setObjectName(QStringLiteral("widthEdit"));
    heightEdit_ = WideSpin(sizeGroup);
    heightEdit_->setObjectName(QStringLiteral("heightEdit"));
    guessBtn_ = new QPushButton(QStringLiteral("Guess"), sizeGroup);
    guessBtn_->setObjectName(QStringLiteral("guessBtn"));
    swapBtn_ = new QPushButton(QStringLiteral("Swap"), sizeGroup);
    swapBtn_->setObjectName(QStringLiteral("swapBtn"));
    autoGuessCheck_ = new QCheckBox(QStringLiteral("Auto guess"), sizeGroup);
    autoGuessCheck_->setObjectName(QStringLiteral("autoGuessCheck"));
    autoGuessCheck_->setToolTip(QStringLiteral(
        "Automatically guess image size if previously saved size doesn't match with the new file."));
    auto* sizeLayout = new QGridLayout(sizeGroup);
    sizeLayout->addWidget(new QLabel(QStringLiteral("Width : "), sizeGroup), 0, 0);
    sizeLayout->addWidget(widthEdit_, 0, 1);
    sizeLayout->addWidget(new QLabel(QStringLiteral("x Height :"), sizeGroup), 0, 2);
    sizeLayout->addWidget(heightEdit_, 0, 3);
    sizeLayout->addWidget(guessBtn_, 1, 1);
    sizeLayout->addWidget(swapBtn_, 1, 3);
    sizeLayout->addWidget(autoGuessCheck_, 2, 1, 1, 3);

    auto* structureGroup = new QGroupBox(QStringLiteral(" File Structure "), page);
    headerEdit_ = WideSpin(structureGroup);
    headerEdit_->setObjectName(QStringLiteral("headerEdit"));
    orderCombo_ = new QComboBox(structureGroup);
    orderCombo_->setObjectName(QStringLiteral("orderCombo"));
    orderCombo_->addItems({QStringLiteral("RGB"), QStringLiteral("BGR")});
    interleavedCombo_ = new QComboBox(structureGroup);
    interleavedCombo_->setObjectName(QStringLiteral("interleavedCombo"));
    interleavedCombo_->addItems({QStringLiteral("Not Interleaved (RRR...GGG...BBB...)"),
                                 QStringLiteral("Interleaved (RGBRGBRGB...)")});
    auto* structureLayout = new QGridLayout(structureGroup);
    structureLayout->addWidget(new QLabel(QStringLiteral("Header size (bytes):"), structureGroup), 0, 0);
    structureLayout->addWidget(headerEdit_, 0, 1);
    structureLayout->addWidget(new QLabel(QStringLiteral("Order:"), structureGroup), 1, 0);
    structureLayout->addWidget(orderCombo_, 1, 1);
    structureLayout->addWidget(interleavedCombo_, 2, 0, 1, 2);

    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(fileNameLabel_);
    pageLayout->addWidget(channelsGroup);
    pageLayout->addWidget(sizeGroup);
    pageLayout->addWidget(structureGroup);
    pageLayout->addWidget(hintLabel_);
    pageLayout->addStretch();

    // OK is the default button, so Enter in the dialog accepts it.
    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setDefault(true);
    cancelBtn_ = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancelBtn_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);

    guessTimer_ = new QTimer(this);
    guessTimer_->setObjectName(QStringLiteral("guessTimer"));
    // Fires half a second after Execute starts. The handler stops the timer at once, so it runs
    // only one time per Execute.
    guessTimer_->setInterval(500);
    guessTimer_->setSingleShot(false);

    connect(okBtn_, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(cancelBtn_, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(guessBtn_, &QPushButton::clicked, this, [this] { guessBtnClick(); });
    // setValue emits textChanged, so both handlers below update params_ to the swapped size.
    connect(swapBtn_, &QPushButton::clicked, this, [this] {
        const int w = widthEdit_->value();
        widthEdit_->setValue(heightEdit_->value());
        heightEdit_->setValue(w);
    });
    connect(guessTimer_, &QTimer::timeout, this, [this] { guessTimerTimer(); });
    // Text is empty while the user clears the field; params_ keeps the last number until a new one
    // is typed.
    connect(widthEdit_, &QSpinBox::textChanged, this, [this](const QString& t) {
        if (!t.isEmpty())
            params_.width = widthEdit_->value();
    });
    connect(heightEdit_, &QSpinBox::textChanged, this, [this](const QString& t) {
        if (!t.isEmpty())
            params_.height = heightEdit_->value();
    });
    // The guesses depend on the header size. A new header drops them, unless SetParams is only
    // showing a guess.
    connect(headerEdit_, &QSpinBox::textChanged, this, [this](const QString& t) {
        if (t.isEmpty())
            return;
        const int header = headerEdit_->value();
        if (header != params_.header && !showing_)
            guesses_.Clear();
        params_.header = header;
    });
    // The combo index maps to channel counts 1, 3 and 4. Only a switch to four channels clears the
    // guesses, because only four channels change the sample count the guesses were made from.
    connect(channelsCombo_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        static constexpr int kChannels[] = {1, 3, 4};
        if (i < 0 || i > 2)
            return;
        if (kChannels[i] == 4 && params_.channels != 4 && !showing_)
            guesses_.Clear();
        params_.channels = kChannels[i];
    });
    connect(depthCombo_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (i < 0)
            return;
        // Every index other than 1 means 8 bits.
        const int bits = i == 1 ? 16 : 8;
        if (bits != params_.bits && !showing_)
            guesses_.Clear();
        params_.bits = bits;
    });
    connect(orderCombo_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        // The first item (RGB) is stored as order 1 and BGR as 0; SetParams reverses this mapping.
        if (i >= 0)
            params_.order = i == 0 ? 1 : 0;
    });
    connect(interleavedCombo_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (i >= 0)
            params_.interleaved = i;
    });
    // clicked is emitted only by user action, so setChecked in SetParams does not come through
    // here.
    connect(autoGuessCheck_, &QCheckBox::clicked, this, [this](bool on) { params_.autoGuess = on ? 1 : 0; });
}

TTypeForm::~TTypeForm() = default;

void TTypeForm::SetParams(const RawImageParams& p)
{
    // The controls' change handlers write the copy back field by field; a
    // guess being shown must not clear the list it comes from.
    showing_ = true;
    // Set first so the handlers compare against the new values and do not clear the guesses on a
    // mismatch.
    params_ = p;
    // A copy is taken because p may be params_ itself, which the handlers rewrite field by field
    // below.
    const RawImageParams copy = p;
    widthEdit_->setValue(copy.width);
    heightEdit_->setValue(copy.height);
    headerEdit_->setValue(copy.header);
    channelsCombo_->setCurrentIndex(copy.channels == 4 ? 2 : copy.channels == 3 ? 1 : 0);
    // Only the low byte of order is shown; an order of 0x100 shows as BGR.
    orderCombo_->setCurrentIndex((copy.order & 0xFF) == 0 ? 1 : 0);
    depthCombo_->setCurrentIndex(copy.bits == 16 ? 1 : 0);
    autoGuessCheck_->setChecked(copy.autoGuess != 0);
    interleavedCombo_->setCurrentIndex(copy.interleaved == 1 ? 1 : 0);
    // The controls can only show some values (channels other than 3 or 4 show as 1, interleaved
    // other than 1 shows as 0). Restoring the copy keeps the exact values given.
    params_ = copy;
    showing_ = false;
}

int TTypeForm::Execute()
{
    // Guesses from a previous file are dropped, and the template takes this file's size and
    // layout.
    guesses_.Clear();
    guesses_.SetTemplate(params_);
    fileNameLabel_->setText(params_.fileName ? QFileInfo(QString::fromUtf8(params_.fileName)).fileName() : QString());
    // Stays 0 when the dialog is closed by any route other than OK.
    result_ = 0;
    guessTimer_->start();
    // The read waits on this dialog: bring it to the front with the focus.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
    exec();
    guessTimer_->stop();
    return result_;
}

void TTypeForm::Guess()
{
    GuessRawSizes(guesses_);
}

void TTypeForm::guessBtnClick()
{
    // The list is built only on the first press, from the parameters in the controls at that
    // moment; later presses reuse it. If nothing fits, NextGuess returns the template and the
    // controls keep their values.
    if (guesses_.Count() == 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        guesses_.SetTemplate(params_);
        Guess();
        QApplication::restoreOverrideCursor();
    }
    SetParams(guesses_.NextGuess());
    // The label changes only when there is more than one guess to cycle through.
    if (guesses_.Count() > 1) {
        guessBtn_->setText(QStringLiteral("Guess More"));
        hintLabel_->setText(QStringLiteral("Press again to get more guesses..."));
    }
}

void TTypeForm::guessTimerTimer()
{
    guessTimer_->stop();
    // Guesses only when auto guess is on and the current sizes do not account for the file's bytes
    // exactly.
    if (params_.autoGuess != 0 && !RawParamsFit(params_))
        guessBtnClick();
}

void TTypeForm::BitBtn1Click()
{
    result_ = 1;
    accept();
}

void TTypeForm::BitBtn2Click()
{
    result_ = 0;
    reject();
}

void TTypeForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Esc goes through the Cancel path so result_ is set to 0 as well as the dialog being
        // rejected.
        BitBtn2Click();
        return;
    }
    QDialog::keyPressEvent(event);
}
