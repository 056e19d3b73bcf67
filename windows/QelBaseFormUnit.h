// TQelBaseForm: base of the tool windows that never dock (the histogram
// window). It keeps its placement in the registry store like the dockable
// bases, and writes "DockedWhenClosed" (always false) for their sake.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

struct TQELConfig;

class TQelBaseForm : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QWidget* sender)>;
    using THostResizeEvent = std::function<void(QWidget* sender, bool relative, int width, int height)>;

    TQelBaseForm(QWidget* owner, const QString& formName);
    ~TQelBaseForm() override;

    TNotifyEvent OnWindowClose;
    TNotifyEvent OnWindowShow;
    THostResizeEvent OnHostPanelResize;

    bool FDocked = false;           // never set in this base
    bool FDockedWhenClosed = false; // never set in this base
    TQELConfig* FConfig = nullptr;
    QString FRegistrySection;

    virtual void DoWindowClose();
    virtual void DoWindowShow();
    virtual void DoHostPanelResize(bool relative, int width, int height);
    virtual void LoadPlacement(const QString& section);
    virtual void SavePlacement();
    bool EscapeShortCut();
    // As TQelWindowForm::FormDestroy.
    virtual void FormDestroy();
    QString PlacementKey() const;

protected:
    virtual void FormClose();
    virtual void FormShow();
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool destroyed_ = false;
};
