/*
 * Shows a short message as lime text in a black box at the parent's top-left corner, sized to the
 * label plus a 4-pixel margin. A timed message starts the view timer, whose callback hides the box
 * through CloseLabel; OnShown fires on each show, and OnClosed only when a visible box is hidden.
 */
#include "LabelUnit.h"

#include <QLabel>

TLabelForm::TLabelForm(QWidget* view) : QWidget(view)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    ParamLabel = new QLabel(this);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    f.setBold(true);
    ParamLabel->setFont(f);
    ParamLabel->setStyleSheet(QStringLiteral("color: rgb(0,255,0); background: transparent;"));
    ParamLabel->move(4, 4);
    // The callback stops the timer and puts its interval back to 1000 ms, so each message closes
    // once.
    labTimer_ = new fullscreen::TViewTimer(this, 1000, [this] {
        labTimer_->SetInterval(1000);
        labTimer_->Stop();
        CloseLabel();
    });
    hide();
}

void TLabelForm::DoClosed()
{
    if (OnClosed)
        OnClosed();
}

void TLabelForm::DoShown()
{
    if (OnShown)
        OnShown();
}

void TLabelForm::ShowText(const QString& text, int ms)
{
    move(4, 4);
    labTimer_->Stop();
    labTimer_->SetInterval(ms > 0 ? ms : 1000);
    ParamLabel->setText(text);
    ParamLabel->adjustSize();
    if (ms > 0)
        labTimer_->Start();
    resize(ParamLabel->width() + 8, ParamLabel->height() + 8);
    show();
    raise();
    DoShown();
}

void TLabelForm::ShowFmt(const QString& format, int value, int ms)
{
    ShowText(QString::asprintf(format.toUtf8().constData(), value), ms);
}

void TLabelForm::CloseLabel()
{
    labTimer_->Stop();
    // A box that is already hidden stays quiet, so repeated closes report OnClosed only once.
    if (isVisible()) {
        hide();
        DoClosed();
    }
}

QString TLabelForm::Text() const
{
    return ParamLabel->text();
}
