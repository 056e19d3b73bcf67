/*
 * Connects the configuration, update, hot-key and about commands to the main form. A single
 * TConfigForm is held in a static QPointer. PreparedConfigForm builds it on first use, wiring its
 * callbacks back into the main form, and on every use refreshes it with the live settings, player,
 * extensions and logs. ShowConfiguration, CheckForUpdate and the startup wizard all reach the
 * dialog through that function. InstallConfigCommands binds the Options items to dialog pages and
 * finds or creates the Help items. Tray and hot-key changes go through ConfigApplyHooks, whose
 * slots are called only when set.
 */
#include "ConfigCommands.h"

#include "TavixSysUtils.h"
#include "formats/TavixFormatManager.h"
#include "shell/AboutUnit.h"
#include "shell/ConfigUnit.h"
#include "shell/MainOpening.h"
#include "shell/MainSlideShow.h"
#include "shell/MainUnit.h"
#include "shell/LanguageForms.h"
#include "shell/WizardUnit.h"
#include "windows/ListUnit.h"
#include "windows/QelWindowUnit.h"
#include "processing/dialogs/ScriptEditUnit.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolBar>

namespace {

// The dialog lives as long as the main form; one per run.
QPointer<TConfigForm>& DialogSlot()
{
    // The QPointer clears itself if the dialog is destroyed, so PreparedConfigForm then builds a
    // fresh one.
    static QPointer<TConfigForm> dialog;
    return dialog;
}

QAction* FindOrAdd(TMainForm* form, const QString& caption, QMenu* menu)
{
    // An existing non-null action is reused as is. Otherwise a new one, owned by the form, is
    // recorded under its caption. A null menu leaves the new action in no menu at all, not even
    // the image window's.
    auto it = form->FActions.find(caption);
    if (it != form->FActions.end() && it->second)
        return it->second;
    auto* a = new QAction(caption, form);
    form->FActions[caption] = a;
    if (menu)
        menu->addAction(a);
    // The image window shows the main form's Help menu items too.
    QMenu* shown = form->ViewImageForm() ? form->ViewImageForm()->HelpMenu : nullptr;
    if (menu && shown && !shown->actions().contains(a))
        shown->addAction(a);
    return a;
}

void Bind(TMainForm* form, QAction* a, std::function<void()> fn)
{
    if (!a)
        return;
    // Enabling marks the command as bound. Each call adds one more connection, so binding an
    // action twice runs both.
    a->setEnabled(true);
    QObject::connect(a, &QAction::triggered, form, [fn = std::move(fn)] { fn(); });
}

QStringList ListedExtensions()
{
    return FormatManager().GetReadableExtensions();
}

void CenterOnScreen(QWidget* w)
{
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect r = s->availableGeometry();
    // Uses the current widget size on the primary screen's available area. Example: a 1920x1040
    // area has its center at (959, 519), so a 600x400 dialog moves to (659, 319).
    w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
}

void ShowAbout(TMainForm* form, bool hotKeys)
{
    TAboutForm box(form->ViewImageForm());
    // The hot-keys page shows the raw version string; the about page shows its display text.
    if (hotKeys) {
        box.SetVersion(QString::fromLatin1(kProgramVersion));
        box.ShowPageIndex(TAboutForm::pgHotKeys);
    } else {
        box.SetVersion(VersionToDisplayText(QString::fromLatin1(kProgramVersion)));
    }
    box.exec();
}

} // namespace

TConfigApplyHooks& ConfigApplyHooks()
{
    static TConfigApplyHooks hooks;
    return hooks;
}

TConfigForm* PreparedConfigForm(TMainForm* form)
{
    QPointer<TConfigForm>& d = DialogSlot();
    // Callbacks are wired once, when the dialog is created. They capture the form and the dialog,
    // which is the form's child.
    if (!d) {
        d = new TConfigForm(form);
        TConfigForm* c = d.data();
        c->OnLanguageChanged = [form] { form->ApplyLanguage(); };
        c->OnTranslate = [form, c] { form->TranslateConfigForms(c); };
        c->OnApplyToolbarCaptions = [form] {
            if (form->mainToolBar)
                form->mainToolBar->setToolButtonStyle(form->FConfig.ShowMainCaptions ? Qt::ToolButtonTextBesideIcon
                                                                                     : Qt::ToolButtonIconOnly);
        };
        c->OnTrayControls = [form](bool on) {
            if (ConfigApplyHooks().TrayControls)
                ConfigApplyHooks().TrayControls(form, on);
        };
        c->OnHotkeys = [form](bool on) {
            if (ConfigApplyHooks().Hotkeys)
                ConfigApplyHooks().Hotkeys(form, on);
        };
        c->OnListSortType = [form](int type) {
            if (form->FOpening && form->FOpening->List())
                form->FOpening->List()->SetSortType(type);
        };
        c->OnTransitionType = [form](int type) {
            if (form->FSlideShow)
                form->FSlideShow->SetTransitionType(type);
        };
        c->OnEditPreProcessScript = [c] {
            TScriptEditForm editor(c);
            TranslateScriptEditForm(ProgramLanguage(), &editor);
            editor.LoadScript(TConfigForm::PreProcessScriptFile());
            editor.Execute(1);
        };
    }
    TConfigForm* c = d.data();
    // Reassigned on every call so the dialog edits the form's live FConfig and sees the current
    // player, formats and logs.
    c->Settings = &form->FConfig;
    c->Player = form->FSlideShow ? &form->FSlideShow->Player() : nullptr;
    c->SetExtensions(ListedExtensions());
    if (form->FServices)
        c->SetLogs(form->FServices->Log(), form->FServices->Warnings());
    if (c->OnTranslate)
        c->OnTranslate();
    return c;
}

void ShowConfiguration(TMainForm* form, int page)
{
    // The running intervals are copied into FConfig for the dialog to show. They are pushed back
    // only when the dialog is accepted, so cancelling leaves the player as it was.
    if (form->FSlideShow) {
        form->FConfig.SlideInterval = form->FSlideShow->Player().GetInterval();
        form->FConfig.StepInterval = form->FSlideShow->StepTimer().interval();
    }
    TConfigForm* c = PreparedConfigForm(form);
    c->ShowPage(page);
    CenterOnScreen(c);
    if (c->ShowDialog()) {
        if (form->FOpening)
            form->FOpening->SetSlideInterval(form->FConfig.SlideInterval);
        if (form->FSlideShow)
            form->FSlideShow->SetStepInterval(form->FConfig.StepInterval);
    }
}

void CheckForUpdate(TMainForm* form)
{
    TConfigForm* c = PreparedConfigForm(form);
    c->ShowPage(TConfigForm::pgUpdate);
    c->checkUpdateBtnClick();
}

void AutoUpdateCheck(TMainForm* form)
{
    // Once the main loop runs: the window is up meanwhile, and quitting
    // during the check ends the program.
    QTimer::singleShot(0, form, [form] {
        if (UpdateCheckDue(form->FConfig.Update, DateTimeToDays(QDateTime::currentDateTime())))
            CheckForUpdate(form);
    });
}

void ShowStartupWizardIfFirstRun(TMainForm* form)
{
    // Skipped when FRunned is set, a slide show was requested, or CmdNoSplash is on. processEvents
    // lets pending events run before the wizard appears.
    if (form->FRunned || form->FSlideShowRequested || form->FConfig.CmdNoSplash)
        return;
    QApplication::processEvents();
    // Parented to the image window when there is one. The wizard deletes itself on close and
    // blocks input to other windows without blocking this call.
    auto* w = new TStartupWizardForm(form->ViewImageForm() ? static_cast<QWidget*>(form->ViewImageForm())
                                                           : static_cast<QWidget*>(form));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    w->OnChooseFormats = [form] { ShowConfiguration(form, TConfigForm::pgFileTypes); };
    w->OnDetectLanguage = [form] { PreparedConfigForm(form)->AutomaticSelectionBtnClick(); };
    w->OnSelectLanguage = [form] { PreparedConfigForm(form)->LoadLanguageFile(); };
    // Only actions that exist and are non-null are handed to the wizard.
    for (const char* caption : {"Play List", "Thumbnails", "Multi-Folder Manager", "Image Info"}) {
        auto it = form->FActions.find(QString::fromLatin1(caption));
        if (it != form->FActions.end() && it->second)
            w->WindowActions << it->second;
    }
    w->OnCheckForUpdate = [form] { CheckForUpdate(form); };
    CenterOnScreen(w);
    w->show();
}

bool UnassociateAllExtensions(TMainForm* form)
{
    Q_UNUSED(form);
    assoc::TFileAssociations a(QApplication::applicationFilePath());
    // Removes associations for "qls" plus every extension the format manager can read.
    return a.UnassociateAll(QStringList{QStringLiteral("qls")} + ListedExtensions());
}

void InstallConfigCommands(TMainForm* form)
{
    const std::pair<const char*, int> pages[] = {
        {"Preferences...", TConfigForm::pgGeneral},
        {"Installed Formats...", TConfigForm::pgFormats},
        {"Installed Filters...", TConfigForm::pgFilters},
        {"Logs...", TConfigForm::pgLogs},
        {"Configure Pre-Process", TConfigForm::pgScripts},
    };
    for (const auto& [caption, page] : pages) {
        auto it = form->FActions.find(QString::fromLatin1(caption));
        if (it == form->FActions.end() || !it->second)
            continue;
        // Commands someone else has bound already stay theirs.
        if (it->second->isEnabled() && caption != std::string_view("Preferences..."))
            continue;
        const int p = page;
        Bind(form, it->second, [form, p] { ShowConfiguration(form, p); });
    }
    // The Help menu is found as the submenu of the "Help" action. Without it, the three items
    // below are created in no menu.
    QMenu* help = nullptr;
    auto h = form->FActions.find(QStringLiteral("Help"));
    if (h != form->FActions.end() && h->second)
        help = h->second->menu();
    Bind(form, FindOrAdd(form, QStringLiteral("Check for Update..."), help),
         [form] { ShowConfiguration(form, TConfigForm::pgUpdate); });
    Bind(form, FindOrAdd(form, QStringLiteral("Hot Keys..."), help), [form] { ShowAbout(form, true); });
    Bind(form, FindOrAdd(form, QStringLiteral("About Tavix Oculen..."), help), [form] { ShowAbout(form, false); });
}

void QuitOnceRunning()
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    // Polls every 20 ms from a timer owned by the application.
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // Events processed during the start run outside any event loop.
        if (QThread::currentThread()->loopLevel() == 0)
            return;
        // Stops and deletes itself once quit has been requested, so the request is made only once.
        timer->stop();
        timer->deleteLater();
        QCoreApplication::quit();
    });
    timer->start();
}
