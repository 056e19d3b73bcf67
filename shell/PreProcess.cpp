/*
 * Runs the pre-process script on the image window's picture and, when the config allows, on
 * thumbnails the codec host prepares. InstallPreProcessCommands wires both to the form: the
 * opening hook, a thumbnail callback held only while the form lives, and the menu and tool-bar
 * commands.
 */
#include "PreProcess.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "formats/metadata/ExifMetadata.h"
#include "formats/TavixFormatManager.h"
#include "processing/TavixScriptManager.h"
#include "shell/ImageInfoCommands.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "windows/ImageInfoUnit.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QThread>
#include <QToolBar>
#include <QToolButton>

namespace {

QAction* ActionOf(TMainForm* form, const char* caption)
{
    // A caption missing from FActions gives null, and each caller then skips that command.
    auto it = form->FActions.find(QString::fromLatin1(caption));
    return it == form->FActions.end() ? nullptr : it->second;
}

// Clears the codec host's thumbnail hook when the main form goes.
class TPreProcessHook : public QObject {
public:
    explicit TPreProcessHook(TMainForm* form) : QObject(form)
    {
        // The hook is a child of the form, so its destructor clears the captured form pointer from
        // the codec host when the form is destroyed.
        FormatManager().SetPreProcessThumbnail([form](TBitmap& b) { PreProcessThumbnail(form, b); });
    }
    ~TPreProcessHook() override { FormatManager().SetPreProcessThumbnail(nullptr); }
};

} // namespace

void PreProcessImage(TMainForm* form)
{
    TViewImageForm* v = form->ViewImageForm();
    // With no image to process, the script is not even loaded.
    if (!v || !v->GetGraphic() || v->GetGraphic()->Empty())
        return;
    TScriptManager& scripts = ScriptManager();
    const QString file = TScriptManager::PreProcessScript();
    // A nonzero result means the load failed. The warning gives the file name without its folder,
    // and the image is left untouched.
    if (scripts.LoadScript(file) != 0) {
        HostServices().ReportWarning(0, QStringLiteral("Error loading script: \"%1\" (%2)")
                                            .arg(QFileInfo(file).fileName(), scripts.LastError()));
        return;
    }
    // The Scripts menu's road to the current image: it tells the image
    // window the image changed.
    scripts.RunCurrentScript();
    if (TImageInfoForm* panel = ImageInfoFormOf(form))
        if (auto* kept = dynamic_cast<TExifMetadata*>(FormatManager().LastExif()))
            panel->ShowMetadataPresence(&kept->Data());
}

void PreProcessThumbnail(TMainForm* form, TBitmap& bitmap)
{
    if (!form->FConfig.PreProcThumb || bitmap.Empty())
        return;
    // The script manager lives on the GUI thread.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    ScriptManager().RunScriptFileOn(TScriptManager::PreProcessScript(), &bitmap, QString());
}

void InstallPreProcessCommands(TMainForm* form)
{
    if (form->FOpening)
        form->FOpening->PreProcessImage = [form] { PreProcessImage(form); };
    new TPreProcessHook(form);

    QAction* command = ActionOf(form, "Pre-Process");
    if (command) {
        command->setEnabled(true);
        QObject::connect(command, &QAction::triggered, form, [form] { PreProcessImage(form); });
        // Meta-Data, Scripts and Pre-Process go together, ahead of the
        // filter browser and the plug-in filters.
        if (QAction* modify = ActionOf(form, "Modify"); modify && modify->menu()) {
            QMenu* menu = modify->menu();
            QAction* browser = ActionOf(form, "Filter Browser...");
            // The command moves ahead of the filter browser only when the browser is already in
            // this menu.
            if (browser && menu->actions().contains(browser))
                menu->insertAction(browser, command);
            // Each submenu goes in just before the command, so the order becomes Meta-Data,
            // Scripts, Pre-Process.
            for (const char* sub : {"Meta-Data", "Scripts"})
                if (QAction* a = ActionOf(form, sub); a && a->menu())
                    menu->insertAction(command, a);
        }
    }
    QAction* button = ActionOf(form, "ToolBar.Pre-Proc");
    if (!button)
        return;
    button->setEnabled(true);
    QObject::connect(button, &QAction::triggered, form, [form] { PreProcessImage(form); });
    // Its drop-down: configuring the script and running it.
    auto* toolButton = qobject_cast<QToolButton*>(form->mainToolBar->widgetForAction(button));
    if (!toolButton)
        return;
    auto* menu = new QMenu(toolButton);
    for (const char* caption : {"Configure Pre-Process", "Pre-Process"})
        if (QAction* a = ActionOf(form, caption))
            menu->addAction(a);
    toolButton->setMenu(menu);
    // A click on the button itself runs the pre-process; only its arrow opens the menu.
    toolButton->setPopupMode(QToolButton::MenuButtonPopup);
}
