/*
 * Connects the window-tabs bar to the main form and its image window. CreateWindowTabs builds the
 * bar once as a child of the main form, wires its dock, zoom, centre, tool and wheel handlers, and
 * mirrors named main-form actions onto its buttons. InstallWindowTabs hooks the Window Tabs action
 * and chains onto the image window's scroll, zoom and tool events and the opener's preview
 * refresh, so the bar follows the picture. Every function finds the bar again by object name
 * through FindTabs. DestroyWindowTabs clears its callbacks into the main form and deletes it.
 */
#include "WindowTabsWiring.h"

#include "Bitmap.h"
#include "LanguageForms.h"
#include "MainOpening.h"
#include "MainUnit.h"
#include "windows/FullScreenLogic.h"
#include "windows/ViewImageUnit.h"
#include "windows/WindowTabsUnit.h"

#include <QAction>
#include <QImage>
#include <QPointer>
#include <QToolButton>

// --- wiring into the main form and the image window --------------------------------

namespace {

// nullptr when no action has this caption.
QAction* ActionOf(TMainForm* main, const char* caption)
{
    auto it = main->FActions.find(QString::fromLatin1(caption));
    return it == main->FActions.end() ? nullptr : it->second;
}

TWindowTabsForm* FindTabs(TMainForm* main)
{
    // Only a direct child of the main form with this object name is found.
    return main->findChild<TWindowTabsForm*>(QStringLiteral("WindowTabsForm"), Qt::FindDirectChildrenOnly);
}

void RefreshTabsView(TMainForm* main)
{
    TWindowTabsForm* tabs = FindTabs(main);
    TViewImageForm* v = main->ViewImageForm();
    // A bar that is neither docked nor visible is skipped; it gets the rectangle at a later
    // refresh.
    if (!tabs || !v || !(tabs->FDocked || tabs->isVisible()))
        return;
    const QRect r = v->GetVisibleRect();
    tabs->SetViewRect(r.x(), r.y(), r.width(), r.height());
}

void RefreshTabsPicture(TMainForm* main)
{
    TWindowTabsForm* tabs = FindTabs(main);
    TViewImageForm* v = main->ViewImageForm();
    if (!tabs || !v || !v->GetGraphic() || v->GetGraphic()->Empty())
        return;
    const TBitmap* g = v->GetGraphic();
    // The navigator is 40 pixels wide: a small copy is enough, taken
    // straight from the picture's own pixels (no full-size copy on the way).
    const QImage view = g->View();
    // Example: a 4000x3000 picture becomes 400x300, while a 300x200 one is copied at its own size.
    QImage small = view.width() > 400 || view.height() > 400
                       ? view.scaled(400, 400, Qt::KeepAspectRatio, Qt::FastTransformation)
                       : view.copy();
    tabs->SetPreview(small.convertToFormat(QImage::Format_RGB32));
    // The scale comes from the full picture size, not the small copy, fitted to the 40-pixel
    // navigator.
    tabs->FScale = fullscreen::OverviewScale(QSize(g->Width(), g->Height()), 40);
    tabs->SetZoom(v->FZoomStep);
    // The view rectangle comes last, after the new scale and zoom are set.
    RefreshTabsView(main);
}

} // namespace

TWindowTabsForm* CreateWindowTabs(TMainForm* main)
{
    // Returns the existing bar, so repeated calls never build a second one.
    if (TWindowTabsForm* t = FindTabs(main))
        return t;
    TViewImageForm* v = main->ViewImageForm();
    if (!v)
        return nullptr;
    // Parented to the main form, which is where FindTabs looks.
    auto* tabs = new TWindowTabsForm(main);
    tabs->FHostPanel = v->mbotDockPanel;
    tabs->FConfig = &main->FConfig;
    tabs->OnDock = [main](QWidget* f) { main->ToolWindowDocked(f); };
    tabs->OnUndock = [main](QWidget* f) { main->ToolWindowUndocked(f); };
    tabs->OnWindowClose = [main](QWidget* f) { main->ToolWindowClosed(f); };
    tabs->OnWindowShow = [main](QWidget* f) { main->ToolWindowShown(f); };
    tabs->OnHostPanelResize = [main](QWidget* f, bool relative, int w, int h) {
        main->ToolWindowHostResize(f, relative, w, h);
    };
    // A guarded pointer: once the image window is gone, the zoom, centre and tool-button handlers
    // do nothing.
    QPointer<TViewImageForm> view(v);
    tabs->OnZoom = [view](int step) {
        // TMainForm.SetImageZoom: only a different step is set.
        if (view && view->FZoomStep != step)
            view->SetZoom(step);
    };
    tabs->OnCenter = [view](QPoint p) {
        if (view)
            view->CenterOn(p);
    };
    // Mirrors a main-form action onto a bar button. The enabled and checked state follow the
    // action's changed signal, and a click triggers the action only while it is enabled. A missing
    // action leaves the button disabled. Each connection uses the button or the action as its
    // context, so it ends when that object is destroyed.
    auto bind = [main](QToolButton* b, const char* caption) {
        QAction* a = ActionOf(main, caption);
        if (!a) {
            b->setEnabled(false);
            return;
        }
        b->setEnabled(a->isEnabled());
        QObject::connect(a, &QAction::changed, b, [a, b] {
            b->setEnabled(a->isEnabled());
            if (b->isCheckable())
                b->setChecked(a->isChecked());
        });
        QObject::connect(b, &QToolButton::clicked, a, [a] {
            if (a->isEnabled())
                a->trigger();
        });
        if (b->isCheckable())
            b->setChecked(a->isChecked());
    };
    bind(tabs->playListBtn, "Play List");
    bind(tabs->ThumbsBtn, "Thumbnails");
    bind(tabs->ImgInfoBtn, "Image Info");
    bind(tabs->MFMBtn, "Multi-Folder Manager");
    bind(tabs->cmpBtn, "Compare Image");
    QAction* toolItems[6] = {v->Zoom1, v->HandMove1, v->Length1, v->Dropper1, v->RectangleSelection1,
                             v->FreehandSelection1};
    // Parallel by index to toolItems and to tabs->ToolButtons; the loop pairs them one to one for
    // six entries.
    void (TViewImageForm::*toolSlots[6])() = {&TViewImageForm::Zoom1Click,      &TViewImageForm::HandMove1Click,
                                              &TViewImageForm::Length1Click,    &TViewImageForm::Dropper1Click,
                                              &TViewImageForm::RectangleSelection1Click,
                                              &TViewImageForm::FreehandSelection1Click};
    for (int i = 0; i < 6; ++i) {
        if (toolItems[i])
            tabs->ToolButtons[i]->setToolTip(toolItems[i]->text().remove(QLatin1Char('&')));
        auto slot = toolSlots[i];
        QObject::connect(tabs->ToolButtons[i], &QToolButton::clicked, tabs, [view, slot] {
            if (view)
                (view.data()->*slot)();
        });
    }
    // Copies the initial state from the image window; later changes arrive through the hooks set
    // in InstallWindowTabs.
    tabs->SetTool(v->FCurrentTool);
    tabs->SetZoom(v->FZoomStep);
    tabs->SetWheelHandlers([main] { if (main->FOpening) main->FOpening->Prev1Click(); },
                           [main] { if (main->FOpening) main->FOpening->Next1Click(); });
    // The placement is loaded before translation and the first picture, so the bar is already
    // docked or floating when it is filled.
    tabs->LoadPlacement(QStringLiteral("Oculen5"));
    TranslateWindowTabsForm(main->FConfig.Language, tabs, v);
    RefreshTabsPicture(main);
    return tabs;
}

void InstallWindowTabs(TMainForm* main)
{
    TViewImageForm* v = main->ViewImageForm();
    QAction* item = ActionOf(main, "Window Tabs");
    if (!v || !item)
        return;
    item->setEnabled(true);
    QObject::connect(item, &QAction::triggered, main, [main] {
        // Tested before CreateWindowTabs, because that call makes the bar exist.
        const bool fresh = !FindTabs(main);
        TWindowTabsForm* tabs = CreateWindowTabs(main);
        if (!tabs)
            return;
        // A new bar shows where its placement put it (docked or floating).
        if (!fresh)
            tabs->ToggleWindow();
        else if (!tabs->FDocked)
            tabs->show();
        RefreshTabsPicture(main);
    });
    // The image window's view changes, new pictures and tool choices feed
    // the bar (chained after whatever was set before).
    auto oldScroll = v->OnScroll;
    // Each hook calls the handler it replaces first, then updates the bar.
    v->OnScroll = [main, oldScroll](QObject* s) {
        if (oldScroll)
            oldScroll(s);
        RefreshTabsView(main);
    };
    auto oldZoom = v->OnZoomChanged;
    v->OnZoomChanged = [main, oldZoom](QObject* s) {
        if (oldZoom)
            oldZoom(s);
        if (TWindowTabsForm* tabs = FindTabs(main))
            tabs->SetZoom(main->ViewImageForm()->FZoomStep);
    };
    auto oldTool = v->OnToolSelected;
    v->OnToolSelected = [main, oldTool](int tool) {
        if (oldTool)
            oldTool(tool);
        if (TWindowTabsForm* tabs = FindTabs(main))
            tabs->SetTool(main->ViewImageForm()->FCurrentTool);
    };
    if (main->FOpening) {
        auto oldPicture = main->FOpening->RefreshTabsPreview;
        main->FOpening->RefreshTabsPreview = [main, oldPicture] {
            if (oldPicture)
                oldPicture();
            RefreshTabsPicture(main);
        };
    }
}

void DestroyWindowTabs(TMainForm* main)
{
    if (TWindowTabsForm* tabs = FindTabs(main)) {
        // These callbacks are cleared first, so FormDestroy and the deletion cannot call back into
        // the main form through them.
        tabs->OnWindowClose = nullptr;
        tabs->OnDock = nullptr;
        tabs->OnUndock = nullptr;
        tabs->OnHostPanelResize = nullptr;
        tabs->FormDestroy();
        delete tabs;
    }
}
