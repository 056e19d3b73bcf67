// The self-closing message pop-up shown over the image window: a light
// yellow strip on the owner's bottom edge that closes itself once the mouse
// pointer is not on it at a 6-second check, or at a click.
#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

class TTavMessageForm : public QWidget {
    Q_OBJECT
public:
    // Message kinds; any other kind shows no icon.
    enum Kind { mkWarning = 0, mkError = 1, mkInformation = 2, mkQuestion = 3 };

    static constexpr int kWidth = 510;
    static constexpr int kHeight = 54;
    static constexpr int kCloseInterval = 6000; // ms between close checks

    explicit TTavMessageForm(QWidget* owner = nullptr);

    // Sets the text and the kind's icon and shows the pop-up without waiting.
    void ShowMessage(int kind, const QString& text);

    // The close check of closeTimer: closes when the pointer is outside.
    void CloseTimerTimer();

    QLabel* msgLabel = nullptr;
    QLabel* iconImage = nullptr;
    QLabel* closeImage = nullptr;
    QTimer* closeTimer = nullptr;

    // Where the pointer is, in global coordinates (tests replace it).
    std::function<QPoint()> CursorPos;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
