// TAboutForm: the borderless About box with its three pages (About, Credits,
// Hot Keys), a drawn title bar that drags the window and an animated bar
// along the bottom.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QTimer>

#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TAboutForm : public QDialog {
public:
    enum PageIndex { pgAbout = 0, pgCredits = 1, pgHotKeys = 2 };

    explicit TAboutForm(QWidget* parent = nullptr);

    // "Version: %s   ".
    void SetVersion(const QString& text);
    void ShowPageIndex(int index);
    int PageShown() const;

    // The title bar (dragged, it moves the box) and the animated bar.
    QWidget* PaintBox1 = nullptr; // 17-pixel title bar
    QWidget* PaintBox2 = nullptr; // 2-pixel animated bar
    QLabel* VerLabel = nullptr;
    QWidget* AboutPanel = nullptr;
    QPlainTextEdit* CreditsMemo = nullptr;
    QPlainTextEdit* HotkeysMemo = nullptr;
    QPushButton *AboutBtn = nullptr, *CreditsBtn = nullptr, *HotKeysBtn = nullptr, *BitBtn1 = nullptr;
    QTimer Timer1;

    // One step of the bottom bar's animation (the timer's tick).
    void Timer1Timer();

    // The Hot Keys page's text.
    static QString HotKeysText();
    // The maker's web address the About box links to.
    static QString WebPageAddress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintTop(QWidget* bar);
    void PaintBottom(QWidget* bar);

    QWidget* pages_[3] = {};
    bool dragging_ = false;
    bool dark_ = false;
    QPoint dragStart_;
    uint8_t counter_ = 0;
};
