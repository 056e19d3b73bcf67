/*
 * Applies the language file to the tool windows and dialogs, each through its own table of key
 * rows. Each row names a control, caption or hint, and a default. Every Translate function opens
 * the file again through OpenLanguageFile, builds a TLangSection for its window's section and
 * passes its rows to Apply. Apply resolves each control by object name, looking in a docked
 * window's panel as a fallback, and writes the value. Some controls copy a caption from an item of
 * the main form or the image window instead, found by ItemOf. The main-form pointer kept here lets
 * dialogs reach the language settings.
 */
#include "LanguageForms.h"

#include "BatchConvertUnit.h"
#include "BatchRenameUnit.h"
#include "LangFile.h"
#include "LanguageUnit.h"
#include "MainUnit.h"
#include "QELConfig.h"
#include "processing/dialogs/AddImageUnit.h"
#include "processing/dialogs/CombChanUnit.h"
#include "windows/FileWorkUnit.h"
#include "processing/dialogs/FilterPreviewUnit.h"
#include "windows/ImageInfoUnit.h"
#include "processing/dialogs/PaletteUnit.h"
#include "processing/dialogs/ScriptEditUnit.h"
#include "windows/ThumbnailUnit.h"
#include "windows/ViewImageUnit.h"
#include "windows/WindowTabsUnit.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QTreeWidget>

#include <initializer_list>

namespace {

// The QPointer clears itself when the main form is destroyed, so LanguageMainForm and
// ProgramLanguage see null after that.
QPointer<TMainForm>& MainFormRef()
{
    static QPointer<TMainForm> form;
    return form;
}

enum class Part { Caption, Hint };

// One key of a section: the control it goes to (by object name; none is
// the window itself), caption or hint, and its default.
struct TKeyRow {
    // Number of the key within the section, written after the section's prefix.
    int key;
    const char* control;
    Part part;
    LangDefault d;
};

// One-letter shorthands used only in this file's row tables.
constexpr auto C = Part::Caption;
constexpr auto H = Part::Hint;
constexpr auto E = LangDefault::Empty;
constexpr auto K = LangDefault::Keep;

// A control of a window. A docked tool window's panel lives in its host,
// so the panel is searched as well.
QObject* Control(QWidget* form, const char* name)
{
    // Rows with a null control address the form itself, for example its window title.
    if (!name)
        return form;
    const QString n = QString::fromLatin1(name);
    // findChild searches all descendants by object name, not only direct children.
    if (QObject* o = form->findChild<QObject*>(n))
        return o;
    // Only a TQelWindowForm with a mainPanel is searched a second time. Otherwise, or when the
    // panel has no such name, the result is null, and Caption or Hint skips the row.
    if (auto* w = qobject_cast<TQelWindowForm*>(form); w && w->mainPanel)
        return w->mainPanel->findChild<QObject*>(n);
    return nullptr;
}

void Apply(const TLangSection& s, QWidget* form, std::initializer_list<TKeyRow> rows)
{
    // Rows run in table order, so when two rows set the same part of one control, the later key
    // decides. In the folder manager, keys 1 and 15 both set mvBtn's caption, and key 15 is
    // applied last.
    for (const TKeyRow& r : rows) {
        QObject* target = Control(form, r.control);
        if (r.part == Part::Caption)
            s.Caption(target, r.key, r.d);
        else
            s.Hint(target, r.key, r.d);
    }
}

// An item of another window, by object name, or an action of the main
// form's command table by its handler ("Filters1" for "Filters1Click").
const QObject* ItemOf(const QObject* window, const char* name)
{
    if (!window)
        return nullptr;
    const QString n = QString::fromLatin1(name);
    // An object with that name wins over the command-table search.
    if (const QObject* o = window->findChild<QObject*>(n))
        return o;
    // Command-table actions carry their handler name in data(), so "Filters1" is matched as
    // "Filters1Click".
    const QString handler = n + QStringLiteral("Click");
    for (const QAction* a : window->findChildren<QAction*>())
        if (a->data().toString() == handler)
            return a;
    return nullptr;
}

void CopyCaption(const QObject* from, QObject* to)
{
    // Nothing happens unless both ends were found, so a missing source leaves the target's caption
    // as it was.
    if (from && to)
        SetCaption(to, CaptionOf(from));
}

void CopyCaptionToHint(const QObject* from, QObject* to)
{
    // The source's caption becomes the target's hint; SetHint also sets the status tip when the
    // target is an action.
    if (from && to)
        SetHint(to, CaptionOf(from));
}

} // namespace

void SetLanguageMainForm(TMainForm* form)
{
    MainFormRef() = form;
}

TMainForm* LanguageMainForm()
{
    return MainFormRef().data();
}

const TQELLanguage& ProgramLanguage()
{
    // A default-constructed settings object, returned while no main form is registered. It is
    // static, so the returned reference stays valid.
    static const TQELLanguage off;
    TMainForm* form = MainFormRef().data();
    return form ? form->FConfig.Language : off;
}

// --- tool windows ------------------------------------------------------------

void TranslateFileWorkForm(const TQELLanguage& language, TFileWorkForm* form)
{
    // Three guards run in turn: a missing window, language files switched off, or a file without
    // this window's section. Each one returns before any control changes; the other Translate
    // functions use the same order.
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("FileWorkForm_Strings"));
    if (!s.Exists())
        return;
    // Every key here defaults to empty, so a file that has this section but lacks a key blanks
    // that control. delBtn's hint and caption are set by keys 2 and 3 and again by 18 and 19, and
    // the later pair stays.
    Apply(s, form, {{0, "mvBtn", H, E},          {1, "mvBtn", C, E},         {2, "delBtn", H, E},
                    {3, "delBtn", C, E},         {4, "FolderBar", C, E},     {5, "Selectfolder1", C, E},
                    {6, "Removefolder1", C, E},  {7, "Addnewfolder1", C, E}, {8, "Addnewfoldersbutton1", C, E},
                    {9, "Copy1", C, E},          {10, "Move1", C, E},        {11, "Folder1", C, E},
                    {12, "Open1", C, E},         {13, "Save1", C, E},        {14, "AddButton", C, E},
                    {15, "mvBtn", C, E},         {16, "copyButton", H, E},   {17, "copyButton", C, E},
                    {18, "delBtn", H, E},        {19, "delBtn", C, E},       {20, "CloseButton", H, E},
                    {21, "DockButton", H, E},    {22, "Copy2", C, E},        {23, "Move2", C, E}});
    // The two mode buttons show the (now translated) names of their modes.
    form->ShowFolderMode();
    form->ShowFileMode();
}

void TranslateThumbnailForm(const TQELLanguage& language, TThumbnailForm* form)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("ThumbnailForm_Strings"));
    if (!s.Exists())
        return;
    // Keys 1 and 2 are not used here, and keys 21 to 27 go to the sort names below.
    Apply(s, form, {{0, "Preferences1", C, E},      {3, "Copyto1", C, E},          {4, "MoveTo1", C, E},
                    {5, "Rename1", C, E},           {6, "Delete1", C, E},          {7, "CloseButton", H, K},
                    {8, "ToolButton1", H, K},       {9, "ToolButton2", H, K},      {10, "ToolButton3", H, K},
                    {11, "ToolButton6", H, K},      {12, "AddtoList1", C, K},      {13, "AddFolderToList1", C, K},
                    {14, "OpenFolderinList1", C, K}, {15, "Reload1", C, K},        {16, "RescanFolders1", C, K},
                    {17, "OpenWith1", C, K},        {18, "SelectAll1", C, K},      {19, "DeselectAll1", C, K},
                    {20, "ExifDateTime1", C, K},    {28, "ShowCurrent1", C, K}});
    // The seven sort short names take keys 21 to 27 in order, each keeping its current name when
    // its key is missing. SetSortShortName is called on the class rather than on this form, and
    // ShowSortOrder then redisplays the current order.
    for (int i = 0; i < 7; ++i)
        TThumbnailForm::SetSortShortName(i, s.Value(21 + i, K, TThumbnailForm::SortShortNames()[i]));
    form->ShowSortOrder();

    // The sort menu's captions come from the play list's section. Without that section the
    // thumbnail keys above stay applied and only these rows are skipped.
    const TLangSection list(*file, QStringLiteral("ListForm_Strings"));
    if (!list.Exists())
        return;
    Apply(list, form, {{39, "sortPanel", C, K}, {40, "Name1", C, K}, {42, "Type1", C, K}, {43, "Size1", C, K},
                       {44, "DateTime1", C, K}, {45, "NumbersinFileNameignoretext1", C, K},
                       {46, "SmartSortbytextandnumbers1", C, K}});
}

void TranslateImageInfoForm(const TQELLanguage& language, TImageInfoForm* form, const QObject* mainForm)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("ImageInfoForm_Strings"));
    if (!s.Exists())
        return;
    // Key 0, with a null control, sets the window's own title.
    Apply(s, form, {{0, nullptr, C, K},        {1, "TabSheet1", C, K},     {2, "writeIptcLabel", C, K},
                    {4, "iptcHintBtn", H, K},  {5, "TabSheet4", C, K},     {6, "TabSheet5", C, K},
                    {7, "showHistLabel", C, K}, {8, "getStatLabel", C, K}, {9, "statHintLabel", C, K}});
    // Each pair is a label of this window and the main-form item whose caption it copies. A null
    // mainForm makes ItemOf return null, so the labels keep their text.
    const std::pair<const char*, const char*> copies[] = {
        {"writeExifLabel", "WriteEXIFIPTCtagsintoJPEGfile1"},
        {"removeThumbExifLabel", "RemovethumbnailfromEXIFmetadataleavefileintact1"},
        {"loadMetaDataLabel", "Loadmetadatafromexternalfile1"},
        {"clearMetaDataLabel", "Clearmetadatafrommemoryleavefileintact1"},
    };
    for (const auto& [label, item] : copies)
        CopyCaption(ItemOf(mainForm, item), Control(form, label));
}

void TranslateWindowTabsForm(const TQELLanguage& language, TWindowTabsForm* form, const QObject* imageWindow)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("WindowTabsForm_Strings"));
    if (!s.Exists())
        return;
    Apply(s, form, {{0, "playListBtn", H, K}, {1, "playListBtn", C, K}, {2, "ThumbsBtn", H, K},
                    {3, "ThumbsBtn", C, K},   {4, "ImgInfoBtn", H, K},  {5, "ImgInfoBtn", C, K},
                    {6, "MFMBtn", H, K},      {7, "MFMBtn", C, K},      {8, "cmpBtn", C, K},
                    {9, "ShowCaptions1", C, K}, {10, "cmpBtn", H, K}});
    // The six tool buttons, ToolButton1 to ToolButton6, take as hints the captions of the image
    // window's tools in this order: for i = 2, ToolButton3 gets Dropper1's caption.
    const char* tools[6] = {"Zoom1", "Length1", "Dropper1", "RectangleSelection1", "FreehandSelection1", "HandMove1"};
    // The Latin-1 temporary lives until the end of the full expression, so the name pointer
    // Control receives stays valid during that call.
    for (int i = 0; i < 6; ++i)
        CopyCaptionToHint(ItemOf(imageWindow, tools[i]),
                          Control(form, QStringLiteral("ToolButton%1").arg(i + 1).toLatin1().constData()));
}

void TranslateToolWindows(TMainForm* form)
{
    if (!form)
        return;
    const TQELLanguage& language = form->FConfig.Language;
    // The switch is checked once here so that no window is looked up when language files are off;
    // each Translate call below still opens the file itself.
    if (!language.ExternalLanguage)
        return;
    // Only direct children of the main form are searched, and a window that is not found is passed
    // as null and skipped.
    constexpr auto direct = Qt::FindDirectChildrenOnly;
    TranslateFileWorkForm(language, form->findChild<TFileWorkForm*>(QString(), direct));
    TranslateThumbnailForm(language, form->findChild<TThumbnailForm*>(QString(), direct));
    // The window tabs bar copies its tool hints from the image window, and the information panel
    // copies its captions from the main form.
    TranslateWindowTabsForm(language, form->findChild<TWindowTabsForm*>(QString(), direct), form->ViewImageForm());
    TranslateImageInfoForm(language, form->findChild<TImageInfoForm*>(QString(), direct), form);
}

// --- dialogs -------------------------------------------------------------------

void TranslateBatchConversionForm(const TQELLanguage& language, TBatchConversionForm* form, const QObject* mainForm)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("BatchConversionForm_Strings"));
    if (!s.Exists())
        return;
    Apply(s, form, {{0, nullptr, C, E},       {1, "GroupBox1", C, E},    {2, "Label2", C, E},
                    {3, "Label3", C, E},      {4, "ResizeCheck", C, E},  {5, "RatioCheck", C, E},
                    {6, "GroupBox2", C, E},   {7, "ConvertCheck", C, E}, {11, "ConvertBtn", C, E},
                    {12, "CloseBtn", C, E},   {13, "GroupBox3", C, E},   {14, "OverwriteCheck", C, E},
                    {15, "GroupBox4", C, E},  {16, "GroupBox5", C, E},   {17, "BrowseBtn", C, E}});
    // The folder-browse title is a string the dialog keeps, and a missing key 18 empties it.
    s.Text(form->SaveFolderTitle, 18, E);
    // The main form's "Filters" menu, as the language file named it.
    const QObject* filters = ItemOf(mainForm, "Filters1");
    if (const auto* main = qobject_cast<const TMainForm*>(mainForm); main && !filters) {
        const auto it = main->FActions.find(QStringLiteral("Filters"));
        if (it != main->FActions.end())
            filters = it->second;
    }
    CopyCaption(filters, Control(form, "FilterBox"));
    // A second table, applied after FilterBox. Keys 19 to 25 keep their current captions when
    // missing, unlike the Empty keys above.
    Apply(s, form, {{19, "interpLabel", C, K}, {20, "Label1", C, K},      {21, "fmtOptionsBtn", C, K},
                    {24, "scriptCheck", C, K}, {25, "scriptBtn", C, K}});
}

void TranslateBatchRenameForm(const TQELLanguage& language, TBatchRenameForm* form)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("BatchRenameForm_Strings"));
    if (!s.Exists())
        return;
    // The window title and the list's first two column captions come before the table. Column
    // checks each index against the model.
    s.Caption(form, 0, E);
    s.Column(form->ListView, 0, 1, E);
    s.Column(form->ListView, 1, 2, E);
    Apply(s, form, {{3, "CloseBtn", C, E},      {4, "ConvertBtn", C, E},    {5, "GroupBox3", C, E},
                    {6, "OverwriteCheck", C, E}, {7, "GroupBox5", C, E},    {8, "NameBtn", C, E},
                    {9, "CounterBtn", C, E},    {10, "YmdBtn", C, E},       {11, "HmsBtn", C, E},
                    {12, "GroupBox1", C, E},    {13, "Label1", C, E},       {14, "Label2", C, E},
                    {15, "replaceGroup", C, K}, {16, "searchLabel", C, K},  {17, "replaceLabel", C, K}});
}

void TranslateAddImageForm(const TQELLanguage& language, TAddImageForm* form)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("AddImageForm_Strings"));
    if (!s.Exists())
        return;
    Apply(s, form, {{0, nullptr, C, E},        {1, "Label4", C, E},        {2, "GroupBox1", C, E},
                    {3, "AmCwARadio", C, E},   {4, "CmAwARadio", C, E},    {5, "AwAmCRadio", C, E},
                    {6, "AwCmARadio", C, E},   {7, "AwARadio", C, E},      {8, "GroupBox2", C, E},
                    {9, "Label1", C, E},       {10, "Label2", C, E},       {11, "Label3", C, E},
                    {12, "BrowseBtn", C, E},   {13, "OkBtn", C, E},        {14, "CancelBtn", C, E},
                    {15, "GroupBox3", C, E},   {16, "Label6", C, E},       {17, "Label7", C, E},
                    {18, "FuseCheck", C, E},   {19, "GroupBox4", C, E},    {20, "CurImgRadio", C, E},
                    {21, "SelImgRadio", C, E}, {22, "MaxBothRadio", C, E}, {23, "MinBothRadio", C, E}});
}

void TranslatePaletteForm(const TQELLanguage& language, TPaletteForm* form)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("PaletteForm_Strings"));
    if (!s.Exists())
        return;
    // Paired keys give a button its hint and then its caption, for example 1 and 2 on ApplyBtn.
    // StartPanel, StopPanel and the two gradient edits get hints only.
    Apply(s, form, {{0, nullptr, C, E},        {1, "ApplyBtn", H, E},     {2, "ApplyBtn", C, E},
                    {3, "CancelBtn", H, E},    {4, "CancelBtn", C, E},    {5, "ColorLabel", C, E},
                    {6, "CopyBtn", H, E},      {7, "CopyBtn", C, E},      {8, "Label1", C, E},
                    {9, "Label3", C, E},       {10, "Label4", C, E},      {11, "StartPanel", H, E},
                    {12, "StopPanel", H, E},   {13, "GradientBtn", H, E}, {14, "GradientBtn", C, E},
                    {15, "BGradEdit", H, E},   {16, "EGradEdit", H, E},   {17, "AllBtn", H, E},
                    {18, "AllBtn", C, E}});
}

void TranslateCombineChannelsForm(const TQELLanguage& language, TCombineChannelsForm* form)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("CombineChannelsForm_Strings"));
    if (!s.Exists())
        return;
    Apply(s, form, {{0, nullptr, C, E},      {1, "Label1", C, E},      {2, "Label2", C, E},
                    {3, "Label3", C, E},     {4, "RBrowseBtn", C, E},  {5, "OkBtn", C, E},
                    {6, "CancelBtn", C, E},  {7, "GroupBox4", C, E},   {8, "MaxRadio", C, E},
                    {9, "MinRadio", C, E},   {10, "GBrowseBtn", C, E}, {11, "BBrowseBtn", C, E}});
}

void TranslateFilterPreviewForm(const TQELLanguage& language, TFilterPreviewForm* form)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("FilterPreviewForm_Strings"));
    if (!s.Exists())
        return;
    Apply(s, form, {{0, "PreviewBtn", C, K}, {1, "fitCheck", C, K}});
    // Apply and Cancel take the configuration dialog's captions for them, read from the same file
    // object.
    TranslateApplyCancel(*file, form->ApplyBtn, form->CancelBtn);
}

void TranslateScriptEditForm(const TQELLanguage& language, TScriptEditForm* form)
{
    if (!form)
        return;
    const auto file = OpenLanguageFile(language);
    if (!file)
        return;
    const TLangSection s(*file, QStringLiteral("ScriptEditForm_Strings"));
    if (!s.Exists())
        return;
    Apply(s, form, {{0, nullptr, C, K},       {1, "warningLabel", C, K}, {2, "OkBtn", H, K},
                    {3, "OkBtn", C, K},       {4, "CancelBtn", H, K},    {5, "CancelBtn", C, K},
                    {6, "loadBtn", H, K},     {7, "loadBtn", C, K},      {8, "saveBtn", H, K},
                    {9, "saveBtn", C, K}});
    // Only the currently selected script entry is translated, with key 10. An empty combo box's
    // index of -1 is skipped by Item.
    s.Item(form->scriptsCombo, form->scriptsCombo->currentIndex(), 10, K);
    Apply(s, form, {{11, "Label1", C, K},     {12, "Label2", C, K},      {13, "fileLabel", C, K},
                    {14, "filterLabel", C, K}, {15, "scriptLabel", C, K}, {16, "confBtn", C, K},
                    {17, "addBtn", C, K},     {18, "delBtn", C, K},      {19, "upBtn", C, K},
                    {20, "downBtn", C, K}});
}
