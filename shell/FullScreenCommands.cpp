/*
 * Wires the image window's full-screen views to the main form. The views' command hooks call into
 * the main form or its opening object. The three full-screen actions are found or made and
 * connected to the views, and disabled tool-bar buttons are joined to the same views. The player's
 * start hook is wrapped so that a show can open in the preview. Without an image window nothing is
 * installed, window tabs included.
 */
#include "FullScreenCommands.h"

#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "ProgramEnd.h"
#include "windows/FullScreenViews.h"
#include "windows/ViewImageUnit.h"
#include "shell/WindowTabsWiring.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace {

// The action of a caption (with or without its "&"), made here when the
// command table has none yet.
QAction* FullScreenAction(TMainForm* main, const QString& caption, QKeySequence key)
{
    // The caption is looked up as given and then without its '&', so "&Full Screen Preview..."
    // also finds an entry stored as "Full Screen Preview..."; an entry holding a null action
    // counts as missing.
    QString plain = caption;
    plain.remove(QLatin1Char('&'));
    QAction* a = nullptr;
    for (const QString& c : {caption, plain}) {
        auto it = main->FActions.find(c);
        if (it != main->FActions.end() && it->second) {
            a = it->second;
            break;
        }
    }
    TViewImageForm* v = main->ViewImageForm();
    // A new action is stored under the caption as given and added to the image window and its View
    // menu, so its shortcut acts in that window.
    if (!a) {
        a = new QAction(caption, main);
        main->FActions[caption] = a;
        if (v && v->ViewMenu)
            v->ViewMenu->addAction(a);
        if (v)
            v->addAction(a);
    }
    // A key the command table already set wins; the F-key is only a default.
    if (a->shortcut().isEmpty())
        a->setShortcut(key);
    a->setEnabled(true);
    return a;
}

void TriggerIfThere(TMainForm* main, const char* caption)
{
    // A missing or disabled action is passed over, so a rotate key in full screen does nothing
    // while that command is unavailable.
    auto it = main->FActions.find(QString::fromLatin1(caption));
    if (it != main->FActions.end() && it->second && it->second->isEnabled())
        it->second->trigger();
}

} // namespace

void InstallFullScreenCommands(TMainForm* main)
{
    TViewImageForm* v = main->ViewImageForm();
    if (!v)
        return;
    TFullScreenViews& views = v->FullScreenViews();
    views.Commands.PlayStop = [main] { main->Play1Click(); };
    views.Commands.StartSlideShow = [main] { if (main->FOpening) main->FOpening->StartSlideShow(); };
    views.Commands.StopSlideShow = [main] { if (main->FOpening) main->FOpening->StopSlideShow(); };
    views.Commands.Prev = [main] { if (main->FOpening) main->FOpening->Prev1Click(); };
    views.Commands.Next = [main] { if (main->FOpening) main->FOpening->Next1Click(); };
    views.Commands.RotateLeft = [main] { TriggerIfThere(main, "Rotate Left"); };
    views.Commands.RotateRight = [main] { TriggerIfThere(main, "Rotate Right"); };
    views.StopSlideShow = [main] { if (main->FOpening) main->FOpening->StopSlideShow(); };
    // The wheel runs against the key order: up steps back, down steps forward.
    views.WheelUp = [main] { if (main->FOpening) main->FOpening->Prev1Click(); };
    views.WheelDown = [main] { if (main->FOpening) main->FOpening->Next1Click(); };
    // Ending the program from a full-screen view takes the main form's own
    // road (the play list is remembered, the settings saved).
    views.QuitApplication = [main] {
        main->FormClose();
        programend::EndProgram();
    };

    QAction* preview = FullScreenAction(main, QStringLiteral("&Full Screen Preview..."), QKeySequence(Qt::Key_F9));
    QAction* navigate = FullScreenAction(main, QStringLiteral("Full Screen Navigate..."), QKeySequence(Qt::Key_F10));
    QAction* pano = FullScreenAction(main, QStringLiteral("Full Screen Panoramic..."), QKeySequence(Qt::Key_F11));
    QObject::connect(preview, &QAction::triggered, v, [v] { v->StartFullScreenPreview(); });
    QObject::connect(navigate, &QAction::triggered, v, [v] { v->FullScreenViews().ShowNavigate(false); });
    QObject::connect(pano, &QAction::triggered, v, [v] { v->FullScreenViews().ShowPanoramic(false); });
    // The tool-bar buttons "Full Screen" and "Panoramic", when the command
    // table has them.
    for (const char* c : {"Full Screen", "fullBtn"})
        if (auto it = main->FActions.find(QString::fromLatin1(c)); it != main->FActions.end() && it->second)
            if (it->second != preview && !it->second->isEnabled()) {
                // Only a button action that is still disabled is enabled and connected, and one
                // that is the preview action itself is skipped because it is connected above.
                it->second->setEnabled(true);
                QObject::connect(it->second, &QAction::triggered, v, [v] { v->StartFullScreenPreview(); });
            }
    if (auto it = main->FActions.find(QStringLiteral("Panoramic")); it != main->FActions.end() && it->second)
        if (it->second != pano && !it->second->isEnabled()) {
            it->second->setEnabled(true);
            QObject::connect(it->second, &QAction::triggered, v, [v] { v->FullScreenViews().ShowPanoramic(false); });
        }

    // "Play in Full Screen": a show that starts goes to the preview.
    if (main->FOpening) {
        auto start = main->FOpening->PlayerStart;
        // The earlier hook is kept and called first, and its result is returned unchanged. With an
        // empty hook, playing is false and nothing opens. When start() gives true and
        // PlayFullScreen is set, the preview opens after the show has started.
        main->FOpening->PlayerStart = [main, start] {
            const bool playing = start && start();
            if (playing && main->FConfig.PlayFullScreen && main->ViewImageForm())
                main->ViewImageForm()->StartFullScreenPreview();
            return playing;
        };
    }

    // Reached only with an image window, so the tabs bar is never installed without one.
    InstallWindowTabs(main);
}
