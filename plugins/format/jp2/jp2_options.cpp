// The JPEG-2000 options panel: the compression factor on a slider.
#include "jp2/jp2_codec.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <algorithm>

namespace qelfmt {

namespace {

// One panel at a time, as the host shows one format's options at a time.
QPointer<QLabel> g_label;
// QPointer fields become null when their widget is deleted elsewhere, e.g. with the parent window.
QPointer<QSlider> g_slider;
QPointer<QFrame> g_box;
QPointer<QLineEdit> g_edit;
// The factor last chosen on the slider; apply uses it when the slider is already gone.
int g_factor = 100;
// Set by create and cleared by apply, so an apply without a panel, or a second apply, changes
// nothing.
bool g_active = false;

// Deleting through QPointer data() is a no-op for widgets already deleted.
void destroyPanel()
{
    delete g_edit.data();
    delete g_slider.data();
    delete g_box.data();
    delete g_label.data();
}

} // namespace

void createJp2Options(FormatSession* session, QelWindow parent)
{
    auto* owner = static_cast<QWidget*>(parent);
    if (!session || !owner)
        return;
    // A new panel replaces any earlier one.
    destroyPanel();
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    owner->setFont(font);
    // Out-of-range stored values are clamped, e.g. 0 shows as 1.
    g_factor = std::clamp(session->options[FMT_OPT_QUALITY], 1, 100);

    auto* label = new QLabel(QStringLiteral("Compression Factor:"), owner);
    label->setGeometry(10, 10, 200, 20);
    auto* slider = new QSlider(Qt::Horizontal, owner);
    slider->setObjectName(QStringLiteral("trackbar1"));
    slider->setGeometry(60, 30, 200, 30);
    slider->setRange(1, 100);
    slider->setPageStep(4);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setValue(g_factor);
    auto* box = new QFrame(owner);
    box->setObjectName(QStringLiteral("bestQuality"));
    box->setGeometry(270, 30, 100, 20);
    box->setToolTip(QStringLiteral("(Best Quality)"));
    box->setAutoFillBackground(true);
    QPalette white = box->palette();
    white.setColor(QPalette::Window, Qt::white);
    box->setPalette(white);
    auto* edit = new QLineEdit(QString::number(g_factor), owner);
    edit->setObjectName(QStringLiteral("edit1"));
    edit->setGeometry(10, 30, 50, 30);
    edit->setReadOnly(true);
    // The edit is the connection's context, so the lambda stops running once the edit is deleted.
    QObject::connect(slider, &QSlider::valueChanged, edit, [edit](int v) {
        g_factor = v;
        edit->setText(QString::number(v));
    });
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(slider), static_cast<QWidget*>(box),
                       static_cast<QWidget*>(edit)})
        w->show();
    g_label = label;
    g_slider = slider;
    g_box = box;
    g_edit = edit;
    g_active = true;
}

// Copies the chosen factor into the session's quality option and removes the panel.
void applyJp2Options(FormatSession* session, QelWindow)
{
    if (!session || !g_active)
        return;
    g_active = false;
    // Prefers the live slider value and falls back to the last value from valueChanged.
    if (g_slider)
        g_factor = g_slider->value();
    session->options[FMT_OPT_QUALITY] = g_factor;
    destroyPanel();
}

} // namespace qelfmt
