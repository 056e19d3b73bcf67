// TLabelForm: the short messages of the navigation and panoramic views, a
// small black box with lime text in the view's top-left corner.
#pragma once

#include "FullScreenLogic.h"

#include <QWidget>

#include <functional>

class QLabel;

class TLabelForm : public QWidget {
public:
    explicit TLabelForm(QWidget* view);

    std::function<void()> OnClosed, OnShown;
    virtual void DoClosed();
    virtual void DoShown();

    // ms <= 0: the message stays until the window is closed.
    void ShowText(const QString& text, int ms);
    void ShowFmt(const QString& format, int value, int ms);
    void CloseLabel();
    QString Text() const;
    QLabel* ParamLabel = nullptr;

private:
    fullscreen::TViewTimer* labTimer_;
};
