#include "MainKeys.h"

#include "shell/KeyTable.h"
#include "shell/MainFormServices.h"
#include "shell/MainOpening.h"
#include "shell/MainSlideShow.h"
#include "shell/MainUnit.h"
#include "windows/ListUnit.h"
#include "windows/ThumbnailUnit.h"
#include "windows/ViewImageUnit.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeView>


#include <map>

// --- the decision -------------------------------------------------------------------

namespace {

// The key table's navigation keys by Qt key.
const std::map<int, TNavigationAction>& NavigationKeys()
{
    static const std::map<int, TNavigationAction> keys = [] {
        std::map<int, TNavigationAction> m;
        for (const TNavigationKey& k : kNavigationKeys) {
            const QKeySequence seq = QKeySequence::fromString(QLatin1String(k.key), QKeySequence::PortableText);
            if (!seq.isEmpty())
                m[seq[0].key()] = k.action;
        }
        return m;
    }();
    return keys;
}

bool IsNavigation(int key, TNavigationAction action)
{
    const auto it = NavigationKeys().find(key);
    return it != NavigationKeys().end() && it->second == action;
}

} // namespace

TKeyAction DecideShortCut(const TKeyContext& c)
{
    const bool fullScreenFamily = c.form == TActiveForm::Preview || c.form == TActiveForm::FullScreenView;
    // Esc stops what runs, in this order, wherever the focus is but in the
    // full-screen views (they close themselves on Esc).
    if (IsNavigation(c.key, TNavigationAction::Escape) && !c.modifiers && !fullScreenFamily) {
        if (c.listLoading)
            return TKeyAction::StopListLoading;
        if (c.thumbsLoading)
            return TKeyAction::StopThumbsLoading;
        if (c.busy)
            return TKeyAction::StopBusy;
        // A floating tool window closes itself on Esc first.
        if (c.closeWithEsc && c.form != TActiveForm::Other)
            return TKeyAction::Close;
        return c.form == TActiveForm::Other ? TKeyAction::None : TKeyAction::Swallow;
    }
    // While an operation runs no other key acts, shortcuts of the menus
    // included: they would reach an image whose pixels a filter holds.
    if (c.busy)
        return TKeyAction::Swallow;
    if (c.modifiers)
        return TKeyAction::None;
    const bool navigates = c.form == TActiveForm::ImageWindow || c.form == TActiveForm::Preview ||
                           c.form == TActiveForm::Thumbnails || c.form == TActiveForm::FileWork;
    if (!navigates || c.inputHasFocus)
        return TKeyAction::None;
    const auto it = NavigationKeys().find(c.key);
    if (it == NavigationKeys().end())
        return TKeyAction::None;
    switch (it->second) {
    case TNavigationAction::FullScreen:
        return TKeyAction::FullScreen;
    case TNavigationAction::Next:
        return TKeyAction::Next;
    case TNavigationAction::Prev:
        return TKeyAction::Prev;
    case TNavigationAction::PlayStop:
        return TKeyAction::PlayStop;
    case TNavigationAction::Escape:
        break;
    }
    return TKeyAction::None;
}

TKeyAction MediaKeyAction(int key)
{
    switch (key) {
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPause:
        return TKeyAction::PlayStop;
    case Qt::Key_MediaStop:
        return TKeyAction::StopBusy; // reused below as "stop the show"
    case Qt::Key_MediaNext:
        return TKeyAction::Next;
    case Qt::Key_MediaPrevious:
        return TKeyAction::Prev;
    default:
        return TKeyAction::None;
    }
}

// --- the filter over the program's windows -----------------------------------------

TMainKeyFilter::TMainKeyFilter(TMainForm* form, QObject* parent) : QObject(parent), form_(form) {}

namespace {

TActiveForm FormKind(QWidget* w)
{
    if (!w)
        return TActiveForm::Other;
    const QString name = w->window()->objectName();
    if (name == QLatin1String("ViewImageForm"))
        return TActiveForm::ImageWindow;
    if (name == QLatin1String("PreviewForm"))
        return TActiveForm::Preview;
    if (name == QLatin1String("NavigateForm") || name == QLatin1String("PanoramicForm") ||
        name == QLatin1String("BottomBarForm"))
        return TActiveForm::FullScreenView;
    if (name == QLatin1String("ThumbnailForm"))
        return TActiveForm::Thumbnails;
    if (name == QLatin1String("FileWorkForm"))
        return TActiveForm::FileWork;
    return TActiveForm::Other;
}

TThumbnailForm* Thumbs(TMainForm* form)
{
    return form->findChild<TThumbnailForm*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

bool TMainKeyFilter::InputHasFocus(bool forKeys, QWidget* focus) const
{
    if (!focus)
        return false;
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
        qobject_cast<QAbstractSpinBox*>(focus) || (qobject_cast<QComboBox*>(focus) && static_cast<QComboBox*>(focus)->isEditable()))
        return true;
    // Lists and trees take their keys (the thumbnail browser's tree and
    // tiles, the information panel's lists), except the play list's: keys
    // there still walk the list.
    TListForm* list = form_->FOpening ? form_->FOpening->List() : nullptr;
    QWidget* view = focus;
    while (view && !qobject_cast<QAbstractItemView*>(view))
        view = view->parentWidget() && qobject_cast<QAbstractItemView*>(view->parentWidget()) ? view->parentWidget() : nullptr;
    if (auto* iv = qobject_cast<QAbstractItemView*>(view)) {
        // The list view and the icon view share one parent.
        QWidget* lists = list && list->ListView ? list->ListView->parentWidget() : nullptr;
        const bool isPlayList = list && (iv == static_cast<QAbstractItemView*>(list->ListView) ||
                                         (lists && lists->isAncestorOf(iv)));
        if (!isPlayList)
            return true;
        return !forKeys && !form_->FConfig.AdvanceOnWheel;
    }
    return false;
}

TKeyContext TMainKeyFilter::Context(QWidget* receiver, int key, Qt::KeyboardModifiers modifiers) const
{
    TKeyContext c;
    c.key = key;
    c.modifiers = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    c.form = FormKind(receiver);
    QWidget* focus = QApplication::focusWidget();
    if (!focus || (receiver && focus->window() != receiver->window()))
        focus = receiver;
    c.inputHasFocus = InputHasFocus(true, focus);
    c.listLoading = form_->FOpening && form_->FOpening->List()->Model().Loading();
    TThumbnailForm* t = Thumbs(form_);
    c.thumbsLoading = t && t->IsLoading();
    c.busy = form_->FConfig.Busy;
    c.closeWithEsc = form_->FConfig.CloseWithEsc;
    return c;
}

void TMainKeyFilter::Perform(TKeyAction action)
{
    auto trigger = [this](const char* caption) {
        auto it = form_->FActions.find(QString::fromLatin1(caption));
        if (it != form_->FActions.end() && it->second->isEnabled())
            it->second->trigger();
    };
    switch (action) {
    case TKeyAction::StopListLoading:
        form_->FOpening->List()->Model().StopLoading();
        break;
    case TKeyAction::StopThumbsLoading:
        if (TThumbnailForm* t = Thumbs(form_))
            t->StopLoading();
        break;
    case TKeyAction::StopBusy:
        // The operation's next cancel query answers true.
        form_->FConfig.Busy = false;
        break;
    case TKeyAction::Close:
        trigger("Close");
        break;
    case TKeyAction::FullScreen:
        if (form_->ViewImageForm())
            form_->ViewImageForm()->StartFullScreenPreview();
        break;
    case TKeyAction::Next:
        trigger("Next");
        break;
    case TKeyAction::Prev:
        trigger("Prev");
        break;
    case TKeyAction::PlayStop:
        trigger("Play / Stop");
        break;
    case TKeyAction::None:
    case TKeyAction::Swallow:
        break;
    }
}

bool TMainKeyFilter::KeyPressed(QWidget* receiver, int key, Qt::KeyboardModifiers modifiers)
{
    const TKeyAction media = MediaKeyAction(key);
    if (media != TKeyAction::None) {
        if (form_->FConfig.Busy)
            return true;
        if (key == Qt::Key_MediaStop) {
            // Stop only: the show ends, the button shows its stopped state.
            if (form_->FOpening)
                form_->FOpening->StopSlideShow();
            return true;
        }
        Perform(media);
        return true;
    }
    const TKeyAction a = DecideShortCut(Context(receiver, key, modifiers));
    if (a == TKeyAction::None)
        return false;
    Perform(a);
    return true;
}

bool TMainKeyFilter::SelectsAllItself(QWidget* focus) const
{
    if (!focus)
        return false;
    if (qobject_cast<QAbstractItemView*>(focus) || qobject_cast<QAbstractItemView*>(focus->parentWidget()))
        return true;
    TThumbnailForm* t = Thumbs(form_);
    QWidget* tiles = t ? t->View() : nullptr;
    return tiles && (focus == tiles || tiles->isAncestorOf(focus));
}

bool TMainKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    // A key press travels from the focused control up to its window; it is
    // decided once, where it starts.
    QWidget* focus = QApplication::focusWidget();
    if (focus ? w != focus : !w->isWindow())
        return false;
    // Only the program's own windows (modal dialogs keep their keys).
    if (QApplication::activeModalWidget() && w->window() != QApplication::activeModalWidget())
        return false;
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->isAutoRepeat() && k->key() == Qt::Key_Escape)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the key ahead of the menus' shortcuts where it is decided
        // here: while busy (swallowed), and for the Esc cascade.
        const TKeyContext c = Context(w, k->key(), k->modifiers());
        const TKeyAction a = DecideShortCut(c);
        // Ctrl+A is "Add Files..." of the List menu, but a list or the
        // thumbnails with the focus select all of their own entries.
        const bool selectsAll = !c.busy && k->matches(QKeySequence::SelectAll) && SelectsAllItself(w);
        const bool claim = (c.busy && a == TKeyAction::Swallow) || a == TKeyAction::StopListLoading ||
                           a == TKeyAction::StopThumbsLoading || a == TKeyAction::Close ||
                           MediaKeyAction(k->key()) != TKeyAction::None || selectsAll;
        if (claim) {
            event->accept();
            return true;
        }
        return false;
    }
    if (KeyPressed(w, k->key(), k->modifiers())) {
        event->accept();
        return true;
    }
    return false;
}

