// The image window as its user meets it: the zoom and file name of the
// caption, the size and pointer texts of the status line, the progress
// strip, and whether the picture would be left only after the save question.
#pragma once

#include "QELConfig.h"
#include "windows/ImageView.h"
#include "windows/ViewImageUnit.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPoint>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSize>
#include <QStatusBar>
#include <QWidget>

#include <climits>
#include <cmath>
#include <utility>

namespace testsupport {

// The caption reads "[2:1] photo.bmp - product".
inline QRegularExpressionMatch CaptionParts(const QWidget& window)
{
    static const QRegularExpression pattern(QStringLiteral("^\\[(\\d+):(\\d+)\\] (.*) - [^-]*$"));
    return pattern.match(window.windowTitle());
}

// The zoom step the caption names: "[2:1]" is 1, "[1:4]" is -2; INT_MIN
// when the caption names none.
inline int CaptionStep(const QWidget& window)
{
    const QRegularExpressionMatch m = CaptionParts(window);
    if (!m.hasMatch())
        return INT_MIN;
    const int a = m.captured(1).toInt(), b = m.captured(2).toInt();
    if (a < 1 || b < 1 || (a > 1 && b > 1))
        return INT_MIN;
    return a > 1 ? int(std::lround(std::log2(a))) : -int(std::lround(std::log2(b)));
}

// The file name the caption names (without its folder).
inline QString CaptionFile(const QWidget& window)
{
    const QRegularExpressionMatch m = CaptionParts(window);
    return m.hasMatch() ? m.captured(3) : QStringLiteral("<no caption: %1>").arg(window.windowTitle());
}

// The picture's size as the first status panel gives it: "(W*H*depth)".
inline QSize StatusImageSize(const TViewImageForm& view)
{
    static const QRegularExpression pattern(QStringLiteral("^\\((\\d+)\\*(\\d+)\\*"));
    const QRegularExpressionMatch m = pattern.match(view.StatusText(0));
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

// The image pixel under the pointer as the second status panel gives it:
// "( 75, 50)".
inline QPoint StatusPointer(const TViewImageForm& view)
{
    static const QRegularExpression pattern(QStringLiteral("^\\(\\s*(-?\\d+),\\s*(-?\\d+)\\)$"));
    const QRegularExpressionMatch m = pattern.match(view.StatusText(1));
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(INT_MIN, INT_MIN);
}

// Moves the pointer (no button held) over the shown image pixel p, as the
// mouse does; the status line then names the pixel.
inline void PointAtImage(TViewImageForm& view, QPoint p)
{
    const QPoint client = view.ImageToScreen(p) + view.ScrollBox->ImageOrigin();
    QWidget* port = view.ScrollBox->viewport();
    QMouseEvent move(QEvent::MouseMove, QPointF(client), port->mapToGlobal(QPointF(client)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
}

// True when leaving the picture would first put the save question (with
// "Warn if image modified" on). The question is answered Cancel, which
// leaves the picture and its changes as they were.
inline bool AsksToSaveChanges(TViewImageForm& view)
{
    TQELConfig fallback;
    TQELConfig* config = view.FConfig ? view.FConfig : &fallback;
    const bool warn = std::exchange(config->WarnModified, true);
    TQELConfig* before = std::exchange(view.FConfig, config);
    bool asked = false;
    auto runner = std::exchange(view.AskSaveQuestion, [&asked] {
        asked = true;
        return int(QMessageBox::Cancel);
    });
    view.AskSaveChangesQuestion();
    view.AskSaveQuestion = std::move(runner);
    view.FConfig = before;
    config->WarnModified = warn;
    return asked;
}

// The progress strip's bar and Stop button while the status line shows
// them; null when it does not.
inline QProgressBar* ShownProgressBar(const TViewImageForm& view)
{
    for (QProgressBar* bar : view.statusBar()->findChildren<QProgressBar*>())
        if (bar->isVisible())
            return bar;
    return nullptr;
}

inline QPushButton* ShownStopButton(const TViewImageForm& view)
{
    for (QPushButton* button : view.statusBar()->findChildren<QPushButton*>())
        if (button->isVisible())
            return button;
    return nullptr;
}

} // namespace testsupport
