// The option-panel host of the codec host: the program's own panels chosen
// by short name, else the codec's own createOptions/applyOptions slots.
#include "fmtConfigUnit.h"

#include <QPointer>

#include "HostServices.h"
#include "TavixFormatManager.h"
#include "formats/jpeg/qel_jpeg_config.h"
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include "formats/gif/qel_gif_config.h"
#include "formats/raw/qel_raw_config.h"
#include "qel_tiff_config.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

// Option widgets go into contents_, which the scroll area takes over. The dialog can then be
// smaller than the panel and scroll instead of squeezing it.
TfmtConfigForm::TfmtConfigForm(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Configure Format"));
    setWindowFlag(Qt::Tool, true);
    setSizeGripEnabled(true);
    resize(444, 213);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    confPanel_ = new QScrollArea(this);
    confPanel_->setFrameShape(QFrame::NoFrame);
    contents_ = new QWidget;
    confPanel_->setWidget(contents_);
    confPanel_->setWidgetResizable(true);
    layout->addWidget(confPanel_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 4, 8, 8);
    bottom->addStretch(1);
    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setDefault(true);
    bottom->addWidget(okBtn_);
    layout->addLayout(bottom);
    connect(okBtn_, &QPushButton::clicked, this, &TfmtConfigForm::OkBtnClick);
}

// Sets the minimum size from the children's bounding rectangle plus an 8-pixel margin, and never
// below 1. It must run after the panels are built, or the rectangle is empty.
void TfmtConfigForm::FitContents()
{
    const QRect r = contents_->childrenRect();
    contents_->setMinimumSize(std::max(1, r.right() + 8), std::max(1, r.bottom() + 8));
}

void TfmtConfigForm::OkBtnClick()
{
    accept();
}

// The program's panels; at most one exists at a time.
// The JPEG panel is a widget on the dialog's option area, which Qt deletes
// with the dialog: it is held by a guarded pointer, never deleted twice.
struct TJpegPanelHolder {
    QPointer<TJpegConfig> widget;
    explicit operator bool() const { return !widget.isNull(); }
    TJpegConfig* operator->() const { return widget.data(); }
    TJpegConfig* get() const { return widget.data(); }
    // When Qt has already deleted the widget, data() is null, and deleting null does nothing.
    void reset()
    {
        delete widget.data();
        widget = nullptr;
    }
    // Takes the panel from the unique_ptr, deleting any earlier panel first.
    TJpegPanelHolder& operator=(std::unique_ptr<TJpegConfig> panel)
    {
        reset();
        widget = panel.release();
        return *this;
    }
    TJpegPanelHolder() = default;
    TJpegPanelHolder(const TJpegPanelHolder&) = delete;
    TJpegPanelHolder& operator=(const TJpegPanelHolder&) = delete;
    ~TJpegPanelHolder() { reset(); }
};

struct TFormatPanels {
    TJpegPanelHolder jpeg;
    std::unique_ptr<TTiffConfig> tiff;
    std::unique_ptr<TRawConfig> raw;
    std::unique_ptr<TGifConfig> gif;
    // True while any one of the four panels exists.
    bool Any() const { return jpeg || tiff || raw || gif; }
    void Free()
    {
        gif.reset();
        jpeg.reset();
        tiff.reset();
        raw.reset();
    }
};

// Matches the short name exactly. The result is Any(), so it is also true when a panel from an
// earlier call is still alive. Only the JPEG panel is shown here.
bool TFormatManager::CreatePanel(const QString& shortName, QWidget* box, FormatSession* session,
                                 TSaveOptionsDialog* dialog, TFormatPanels& panels)
{
    if (shortName == QLatin1String("JPEG")) {
        panels.jpeg = std::make_unique<TJpegConfig>(box, session);
        panels.jpeg->show();
    } else if (shortName == QLatin1String("GIF")) {
        panels.gif = std::make_unique<TGifConfig>(box, session);
    } else if (shortName == QLatin1String("TIFF")) {
        panels.tiff = std::make_unique<TTiffConfig>(box, session);
    } else if (shortName == QLatin1String("RAW")) {
        // The host's own parameters, whatever codec offers "RAW": another
        // codec's codecData is not a RawImageParams.
        std::function<bool(QString&)> append;
        if (dialog)
            append = [this, dialog](QString& name) { return AppendRawSizeByFilterIndex(name, dialog->FilterIndex()); };
        panels.raw = std::make_unique<TRawConfig>(box, session, &rawParams_, dialog, std::move(append));
    }
    return panels.Any();
}

void TFormatManager::ConfigureFormat(int codec, int subFormat)
{
    // Works on the codec's template session. formatIndex is set before any panel or slot reads it.
    FormatSession* t = FormatTemplate(codec, subFormat);
    if (!t)
        return;
    const FormatHeader& h = codecs_[size_t(codec)]->header;
    t->formatIndex = subFormat;
    const QString name = ShortNameOf(codec, subFormat);
    TfmtConfigForm form(static_cast<QWidget*>(HostServices().MainWindow()));
    form.setWindowTitle(form.windowTitle() + QStringLiteral(": ") + name);
    QWidget* box = form.ConfPanel();
    TFormatPanels panels;
    const bool own = CreatePanel(name, box, t, nullptr, panels);
    bool slot = false;
    if (h.createOptions) {
        h.createOptions(t, box);
        slot = true;
    }
    // With neither a program panel nor a codec slot there is nothing to show, so no dialog opens.
    if (!own && !slot)
        return;
    form.FitContents();
    form.exec();
    // Panels are freed while the dialog and its option area still exist. The codec slot reads its
    // controls afterwards, and the box stays alive until form goes out of scope.
    panels.Free();
    // A library that built its controls takes their values, also beside a
    // panel of the program.
    if (slot && h.applyOptions)
        h.applyOptions(t, box);
}

void TFormatManager::ConfigureFormatByName(const QString& shortName)
{
    int codec, sub;
    if (FindFormat(shortName, codec, sub))
        ConfigureFormat(codec, sub);
}

void TFormatManager::ConfigureWriteFormat(int position)
{
    QStringList list;
    GetWriteFormatList(list);
    // position is zero-based in the write list. ShowSaveOptionsByIndex uses the dialog's one-based
    // filter index instead.
    if (position < 0 || position >= list.size())
        return;
    int codec, sub;
    if (FindWritableFormat(FormatNameOfFilterText(list[position]), codec, sub))
        ConfigureFormat(codec, sub);
}

namespace {

// Sets panelCodec and panelSub only when the name is found. Callers rely on FreeSaveOptions having
// left panelCodec_ below zero to detect a miss.
void ShowSaveOptions(TFormatManager& fm, const QString& name, int& panelCodec,
                     int& panelSub)
{
    int codec, sub;
    if (name.isEmpty() || !fm.FindWritableFormat(name, codec, sub))
        return;
    panelCodec = codec;
    panelSub = sub;
}

} // namespace

// The previous format's options are taken and its panels removed before the new ones are built.
// Unlike ConfigureFormat, the codec slot is used only when the program has no panel of its own.
void TFormatManager::ShowSaveOptionsByIndex(TSaveOptionsDialog& dialog)
{
    FreeSaveOptions(dialog);
    QStringList list;
    GetWriteFormatList(list);
    const int i = dialog.FilterIndex();
    if (i < 1 || i > list.size())
        return;
    ShowSaveOptions(*this, FormatNameOfFilterText(list[i - 1]), panelCodec_, panelSub_);
    if (panelCodec_ < 0)
        return;
    FormatSession* t = FormatTemplate(panelCodec_, panelSub_);
    if (!panels_)
        panels_ = std::make_shared<TFormatPanels>();
    if (!CreatePanel(ShortNameOf(panelCodec_, panelSub_), dialog.ConfigurePanel(), t, &dialog, *panels_)) {
        const FormatHeader& h = codecs_[size_t(panelCodec_)]->header;
        if (h.createOptions)
            h.createOptions(t, dialog.ConfigurePanel());
    }
}

// An empty name returns before anything is freed, so the current panel stays.
void TFormatManager::ShowSaveOptionsByName(TSaveOptionsDialog& dialog)
{
    const QString name = FormatNameOfFilterText(dialog.SelectedFilterText());
    if (name.isEmpty())
        return;
    FreeSaveOptions(dialog);
    ShowSaveOptions(*this, name, panelCodec_, panelSub_);
    if (panelCodec_ < 0)
        return;
    FormatSession* t = FormatTemplate(panelCodec_, panelSub_);
    if (!panels_)
        panels_ = std::make_shared<TFormatPanels>();
    if (!CreatePanel(ShortNameOf(panelCodec_, panelSub_), dialog.ConfigurePanel(), t, &dialog, *panels_)) {
        const FormatHeader& h = codecs_[size_t(panelCodec_)]->header;
        if (h.createOptions)
            h.createOptions(t, dialog.ConfigurePanel());
    }
}

// Always leaves panelCodec_ below zero. A codec's applyOptions runs only when no program panel
// existed. The CodecCount check keeps the codec index inside codecs_.
void TFormatManager::FreeSaveOptions(TSaveOptionsDialog& dialog)
{
    // The program's panels live on the dialog's option area: they go with
    // it whatever the host remembers of the format shown.
    if (panels_ && panels_->Any()) {
        panels_->Free();
        panelCodec_ = -1;
        panelSub_ = -1;
        return;
    }
    if (panelCodec_ < 0)
        return;
    if (panelCodec_ < CodecCount()) {
        const FormatHeader& h = codecs_[size_t(panelCodec_)]->header;
        FormatSession* t = FormatTemplate(panelCodec_, panelSub_);
        if (h.applyOptions && t)
            h.applyOptions(t, dialog.ConfigurePanel());
    }
    panelCodec_ = -1;
    panelSub_ = -1;
}
