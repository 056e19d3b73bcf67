/*
 * Implements the palette editor dialog and the cell widget it is built from. SetGraphic copies the
 * image's palette into working_ and into saved_, then BuildCells makes one TColorPanel per entry
 * on ColorsPanel and routes each cell's click callbacks back into the form. Edits live only in the
 * cells until CollectCells copies their colours into working_, which Apply, OK, "Use to view all"
 * and Save each do before using the table. Cancel, Esc and the close button write saved_ back only
 * if Apply had run, and Execute returns the result code set along the way.
 */
#include "PaletteUnit.h"

#include "Bitmap.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int CellSize = 20;
// A pitch of 22 leaves a 2-pixel gap between 20-pixel cells; with 16 per row and a 4-pixel margin,
// the last cell ends at 4 + 15*22 + 20 = 354, inside the 358-pixel panel.
constexpr int CellPitch = 22;
constexpr int CellsPerRow = 16;
const QString PaletteFilter = QStringLiteral("Windows Palette (*.PAL) (*.pal *.PAL)");

QColor ToColor(const TTavRGB& c)
{
    return QColor(c.red, c.green, c.blue);
}

} // namespace

// --- TColorPanel ---------------------------------------------------------

TColorPanel::TColorPanel(QWidget* parent) : QWidget(parent)
{
    setFixedSize(CellSize, CellSize);
    setCursor(Qt::PointingHandCursor);
}

void TColorPanel::SetColor(const QColor& colour)
{
    colour_ = colour;
    update();
}

void TColorPanel::SetFrameColor(const QColor& colour)
{
    frame_ = colour;
    update();
}

void TColorPanel::paintEvent(QPaintEvent*)
{
    // The tooltip is rebuilt on every paint, so it shows Index even when Index is set after
    // construction.
    setToolTip(QString::asprintf("I: %d", Index));
    QPainter p(this);
    // Filling the whole rect with frame_ and then the rect inset by 1 with colour_ leaves a
    // 1-pixel border in the frame colour.
    p.fillRect(rect(), frame_);
    p.fillRect(rect().adjusted(1, 1, -1, -1), colour_);
}

void TColorPanel::mousePressEvent(QMouseEvent* event)
{
    // The press is remembered so that a release counts as a click only when both the press and the
    // release used the left button.
    pressedLeft_ = event->button() == Qt::LeftButton;
}

void TColorPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // A right release fires OnRightUp wherever the pointer is and whatever was pressed; it returns
    // before pressedLeft_ is reset.
    if (event->button() == Qt::RightButton) {
        if (OnRightUp)
            OnRightUp(this);
        return;
    }
    // The click fires only if the release is still inside the cell, so dragging off the cell
    // before releasing cancels it.
    if (event->button() == Qt::LeftButton && pressedLeft_ && rect().contains(event->position().toPoint()) && OnClick)
        OnClick(this);
    pressedLeft_ = false;
}

void TColorPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // By Qt's event order a double click is preceded by a press and a release, so OnClick fires
    // once before OnDoubleClick.
    if (event->button() == Qt::LeftButton && OnDoubleClick)
        OnDoubleClick(this);
}

// --- TPaletteForm --------------------------------------------------------

TPaletteForm::TPaletteForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PaletteForm"));
    setWindowTitle(QStringLiteral("Palette"));
    // Default picker: an invalid colour means the user cancelled, so it answers false and leaves
    // the passed colour untouched.
    PickColor = [this](QColor& colour) {
        const QColor c = QColorDialog::getColor(colour, this);
        if (!c.isValid())
            return false;
        colour = c;
        return true;
    };

    auto* top = new QHBoxLayout(this);
    ColorsPanel = new QWidget(this);
    ColorsPanel->setObjectName(QStringLiteral("ColorsPanel"));
    // 358 pixels holds the full 16 by 16 grid of cells.
    ColorsPanel->setFixedSize(358, 358);
    ColorsPanel->setAutoFillBackground(true);
    top->addWidget(ColorsPanel, 0, Qt::AlignTop);

    auto* right = new QVBoxLayout;
    auto* grad = new QGroupBox(QStringLiteral("Change section:"), this);
    auto* gl = new QGridLayout(grad);
    auto makeSpin = [grad](const char* name, const char* hint) {
        auto* s = new QSpinBox(grad);
        s->setObjectName(QString::fromLatin1(name));
        // 0..255 covers every index of a palette of up to 256 entries.
        s->setRange(0, 255);
        s->setToolTip(QString::fromLatin1(hint));
        return s;
    };
    BGradEdit = makeSpin("BGradEdit", "First element of section");
    EGradEdit = makeSpin("EGradEdit", "Last element of section");
    StartPanel = new TColorPanel(grad);
    StartPanel->setObjectName(QStringLiteral("StartPanel"));
    StartPanel->setToolTip(QStringLiteral("First color of gradient"));
    StopPanel = new TColorPanel(grad);
    StopPanel->setObjectName(QStringLiteral("StopPanel"));
    StopPanel->setToolTip(QStringLiteral("Last color of gradient"));
    auto* firstLabel = new QLabel(QStringLiteral("First:"), grad);
    firstLabel->setObjectName(QStringLiteral("Label3"));
    gl->addWidget(firstLabel, 0, 0);
    gl->addWidget(BGradEdit, 0, 1);
    gl->addWidget(StartPanel, 0, 2);
    auto* lastLabel = new QLabel(QStringLiteral("Last:"), grad);
    lastLabel->setObjectName(QStringLiteral("Label4"));
    gl->addWidget(lastLabel, 1, 0);
    gl->addWidget(EGradEdit, 1, 1);
    gl->addWidget(StopPanel, 1, 2);
    GradientBtn = new QPushButton(QStringLiteral("Create Gradient"), grad);
    GradientBtn->setObjectName(QStringLiteral("GradientBtn"));
    GradientBtn->setToolTip(QStringLiteral("Now change colors of palette to gradient!"));
    gl->addWidget(GradientBtn, 2, 0, 1, 3);
    auto* help = new QLabel(QStringLiteral("Click left button to select first color and right for last."), grad);
    help->setWordWrap(true);
    gl->addWidget(help, 3, 0, 1, 3);
    right->addWidget(grad);

    auto* info = new QGridLayout;
    const char* captions[4] = {"Palette Index:", "Red:", "Green:", "Blue:"};
    // Pointers to the four label members, so the loop can create and store each value label.
    QLabel** values[4] = {&indexLabel, &RLabel, &GLabel, &BLabel};
    for (int i = 0; i < 4; ++i) {
        auto* caption = new QLabel(QString::fromLatin1(captions[i]), this);
        if (i == 0)
            caption->setObjectName(QStringLiteral("ColorLabel"));
        info->addWidget(caption, i, 0);
        *values[i] = new QLabel(QStringLiteral("  0"), this);
        info->addWidget(*values[i], i, 1);
    }
    auto* htmlLabel = new QLabel(QStringLiteral("HTML :"), this);
    htmlLabel->setObjectName(QStringLiteral("Label1"));
    info->addWidget(htmlLabel, 4, 0);
    HTMLEdit = new QLineEdit(this);
    HTMLEdit->setObjectName(QStringLiteral("HTMLEdit"));
    HTMLEdit->setReadOnly(true);
    info->addWidget(HTMLEdit, 4, 1);
    CopyBtn = new QPushButton(QStringLiteral("Copy"), this);
    CopyBtn->setObjectName(QStringLiteral("CopyBtn"));
    CopyBtn->setToolTip(QStringLiteral("Copy HTML color code into clipboard"));
    info->addWidget(CopyBtn, 4, 2);
    right->addLayout(info);

    auto* files = new QHBoxLayout;
    AllBtn = new QPushButton(QStringLiteral("Use to view all"), this);
    AllBtn->setObjectName(QStringLiteral("AllBtn"));
    AllBtn->setToolTip(QStringLiteral("Use this palette to view all non 24bit images"));
    loadBtn = new QPushButton(QStringLiteral("Load..."), this);
    loadBtn->setObjectName(QStringLiteral("loadBtn"));
    loadBtn->setToolTip(QStringLiteral("Load Palette"));
    saveBtn = new QPushButton(QStringLiteral("Save..."), this);
    saveBtn->setObjectName(QStringLiteral("saveBtn"));
    saveBtn->setToolTip(QStringLiteral("Save Palette"));
    files->addWidget(AllBtn);
    files->addWidget(loadBtn);
    files->addWidget(saveBtn);
    right->addLayout(files);
    right->addStretch();
    auto* buttons = new QHBoxLayout;
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setToolTip(QStringLiteral("Do not apply this palette"));
    ApplyBtn = new QPushButton(QStringLiteral("Apply"), this);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    ApplyBtn->setToolTip(QStringLiteral("Apply this palette to image"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(ApplyBtn);
    right->addLayout(buttons);
    top->addLayout(right);

    connect(ApplyBtn, &QPushButton::clicked, this, &TPaletteForm::ApplyBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TPaletteForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TPaletteForm::CancelBtnClick);
    connect(AllBtn, &QPushButton::clicked, this, &TPaletteForm::AllBtnClick);
    connect(CopyBtn, &QPushButton::clicked, this, &TPaletteForm::CopyBtnClick);
    connect(GradientBtn, &QPushButton::clicked, this, &TPaletteForm::GradientBtnClick);
    connect(loadBtn, &QPushButton::clicked, this, &TPaletteForm::loadBtnClick);
    connect(saveBtn, &QPushButton::clicked, this, &TPaletteForm::saveBtnClick);
    // An empty text leaves startIndex_ unchanged.
    connect(BGradEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (!BGradEdit->cleanText().isEmpty())
            startIndex_ = v;
    });
    connect(EGradEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (!EGradEdit->cleanText().isEmpty())
            stopIndex_ = v;
    });
    // A left click or a right release on either swatch opens the picker; this changes only the
    // gradient's end colour, never a palette cell.
    auto pickShape = [this](TColorPanel* shape) {
        QColor c = shape->Color();
        if (PickColor && PickColor(c))
            shape->SetColor(c);
    };
    StartPanel->OnClick = pickShape;
    StopPanel->OnClick = pickShape;
    StartPanel->OnRightUp = pickShape;
    StopPanel->OnRightUp = pickShape;
    result_ = 0;
    resize(482 + 40, 398);
}

void TPaletteForm::SetGraphic(TBitmap* graphic)
{
    graphic_ = graphic;
    // A null graphic leaves an empty table and no cells.
    working_.clear();
    if (graphic)
        GetPaletteTriplets(*graphic, working_);
    // saved_ is the table Cancel restores after an Apply; applied_ is cleared so a fresh image
    // starts with nothing to restore.
    saved_ = working_;
    applied_ = false;
    BuildCells();
}

int TPaletteForm::Execute()
{
    exec();
    return result_;
}

void TPaletteForm::ClearCells()
{
    // Cells are deleted explicitly, which removes them from ColorsPanel; first_ and last_ are
    // cleared because they pointed at them.
    for (TColorPanel* c : cells_)
        delete c;
    cells_.clear();
    first_ = last_ = nullptr;
}

void TPaletteForm::BuildCells()
{
    ClearCells();
    for (int i = 0; i < int(working_.size()); ++i) {
        auto* c = new TColorPanel(ColorsPanel);
        c->Index = i;
        c->SetColor(ToColor(working_[std::size_t(i)]));
        c->SetFrameColor(Qt::black);
        // Row-major placement; for example index 37 is column 5 and row 2, at x = 4 + 5*22 = 114
        // and y = 4 + 2*22 = 48.
        c->move(4 + (i % CellsPerRow) * CellPitch, 4 + (i / CellsPerRow) * CellPitch);
        c->OnClick = [this](TColorPanel* p) { CellClick(p); };
        c->OnRightUp = [this](TColorPanel* p) { CellRightUp(p); };
        c->OnDoubleClick = [this](TColorPanel* p) { CellDoubleClick(p); };
        c->show();
        cells_.push_back(c);
    }
    // Both markers start on the last cell, though its frame stays black until it is clicked.
    if (!cells_.empty())
        first_ = last_ = cells_.back();
}

void TPaletteForm::CellClick(TColorPanel* cell)
{
    // Only one cell carries the red frame: the previous first cell goes back to black.
    if (first_)
        first_->SetFrameColor(Qt::black);
    cell->SetFrameColor(Qt::red);
    first_ = cell;
    const QColor c = cell->Color();
    indexLabel->setText(QString::asprintf("%3d", cell->Index));
    RLabel->setText(QString::asprintf("%3d", c.red()));
    GLabel->setText(QString::asprintf("%3d", c.green()));
    BLabel->setText(QString::asprintf("%3d", c.blue()));
    // Two lowercase hex digits per channel, e.g. (255, 128, 0) gives "#ff8000".
    HTMLEdit->setText(QString::asprintf("#%.2x%.2x%.2x", c.red(), c.green(), c.blue()));
    StartPanel->SetColor(c);
    BGradEdit->setValue(cell->Index);
    // Set directly as well, because setValue emits no valueChanged when the spin box already holds
    // this index.
    startIndex_ = cell->Index;
}

void TPaletteForm::CellRightUp(TColorPanel* cell)
{
    if (last_)
        last_->SetFrameColor(Qt::black);
    cell->SetFrameColor(Qt::blue);
    last_ = cell;
    StopPanel->SetColor(cell->Color());
    EGradEdit->setValue(cell->Index);
    // Set directly for the same reason as startIndex_ in CellClick.
    stopIndex_ = cell->Index;
}

void TPaletteForm::CellDoubleClick(TColorPanel* cell)
{
    // Only the cell changes; working_ takes the new colour at the next CollectCells.
    QColor c = cell->Color();
    if (PickColor && PickColor(c))
        cell->SetColor(c);
}

QColor TPaletteForm::GradientColor(int k) const
{
    const QColor s = StartPanel->Color(), e = StopPanel->Color();
    // The distance between the indices is the number of steps; 0 is raised to 1 so the division
    // never divides by zero.
    int d = std::abs(startIndex_ - stopIndex_);
    if (d == 0)
        d = 1;
    auto mix = [&](int a, int b) {
        // Linear interpolation, rounded and clamped to 0..255; e.g. channel 0 to 255 over indices
        // 10..14 gives d = 4, and k = 1 yields 63.75, rounded to 64.
        return std::clamp(int(std::nearbyint(double(a) + double(b - a) / double(d) * double(k))), 0, 255);
    };
    return QColor(mix(s.red(), e.red()), mix(s.green(), e.green()), mix(s.blue(), e.blue()));
}

void TPaletteForm::GradientBtnClick()
{
    const int n = int(cells_.size());
    // Needs start strictly below stop and both inside the cell list; an equal or reversed range
    // does nothing.
    if (!(startIndex_ >= 0 && startIndex_ < stopIndex_ && stopIndex_ < n))
        return;
    // Inclusive range: k runs 0..d, so the first and last cells take the two swatch colours
    // exactly.
    for (int i = startIndex_; i <= stopIndex_; ++i)
        cells_[std::size_t(i)]->SetColor(GradientColor(i - startIndex_));
}

void TPaletteForm::CollectCells()
{
    // Copies each cell's colour into working_ at its Index, growing the table if an index lies
    // past its end and skipping negative indices.
    for (TColorPanel* c : cells_) {
        if (c->Index < 0)
            continue;
        if (std::size_t(c->Index) >= working_.size())
            working_.resize(std::size_t(c->Index) + 1);
        const QColor col = c->Color();
        working_[std::size_t(c->Index)] = TTavRGB{uint8_t(col.red()), uint8_t(col.green()), uint8_t(col.blue())};
    }
}

void TPaletteForm::WriteTable(const TTavColorTable& table)
{
    // An empty table is never written; the last index is passed, e.g. 255 for a 256-entry table.
    if (graphic_ && !table.empty())
        SetBitmapPaletteRGB(*graphic_, table, int(table.size()) - 1);
}

void TPaletteForm::DoApply()
{
    if (OnApply)
        OnApply(this);
}

// Order matters: the cells are collected before writing, OnApply fires after the image holds the
// new table, and applied_ tells Cancel there is something to restore.
void TPaletteForm::ApplyBtnClick()
{
    CollectCells();
    WriteTable(working_);
    result_ = PaletteWritten;
    DoApply();
    applied_ = true;
}

void TPaletteForm::OkBtnClick()
{
    ApplyBtnClick();
    accept();
}

void TPaletteForm::CancelBtnClick()
{
    // Cancel restores the palette saved by SetGraphic only if Apply or OK wrote one; the result
    // stays PaletteWritten because the image was written.
    if (applied_) {
        WriteTable(saved_);
        result_ = PaletteWritten;
        DoApply();
    }
    // The base reject is called directly, since this class's reject leads back to CancelBtnClick.
    QDialog::reject();
}

void TPaletteForm::reject()
{
    // Esc and the window's close button take the Cancel road.
    CancelBtnClick();
}

// Writes the table and closes with UseToViewAll, without firing OnApply or setting applied_.
void TPaletteForm::AllBtnClick()
{
    CollectCells();
    WriteTable(working_);
    result_ = UseToViewAll;
    accept();
}

void TPaletteForm::CopyBtnClick()
{
    // Selecting the text shows which code went to the clipboard.
    HTMLEdit->selectAll();
    QApplication::clipboard()->setText(HTMLEdit->text());
}

bool TPaletteForm::LoadPalette(const QString& name)
{
    TTavColorTable table;
    // A failed or empty load changes nothing and answers false. A loaded table of another length
    // rebuilds the cells at that count; saved_ is untouched, so Cancel still restores the image's
    // own palette.
    if (LoadPaletteTriplets(name, table) != 0 || table.empty())
        return false;
    working_ = table;
    BuildCells();
    return true;
}

bool TPaletteForm::SavePalette(const QString& name)
{
    // Collects first so that cell edits not yet applied are saved too.
    CollectCells();
    return SavePaletteTriplets(name, working_) == 0;
}

void TPaletteForm::loadBtnClick()
{
    QFileDialog dialog(this, QStringLiteral("Load Palette"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(PaletteFilter);
    dialog.setDefaultSuffix(QStringLiteral("pal"));
    // The image's ".pal" name is preselected when one was given.
    if (!PaletteFile.isEmpty())
        dialog.selectFile(PaletteFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        LoadPalette(dialog.selectedFiles().first());
}

void TPaletteForm::saveBtnClick()
{
    QFileDialog dialog(this, QStringLiteral("Save Palette"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(PaletteFilter);
    dialog.setDefaultSuffix(QStringLiteral("pal"));
    if (!PaletteFile.isEmpty())
        dialog.selectFile(PaletteFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SavePalette(dialog.selectedFiles().first());
}
