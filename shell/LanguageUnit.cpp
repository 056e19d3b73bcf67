/*
 * Applies the language file to the main form, the image window, the play list, the compare pane,
 * the slide-show and tray menus, the configuration dialog and the message texts. It also lists the
 * keys each section uses and the current texts of those keys. Each section has one or more row
 * tables, and each row names a key, its default, what to set and a prefixed target string. Resolve
 * turns that string into an object or into a string the program keeps, and ApplyRows passes each
 * row to the matching TLangSection call. SectionKeys and CurrentSectionTexts walk the same tables,
 * while the message section is read by index through kMessageIds.
 */
#include "LanguageUnit.h"

#include "LangFile.h"
#include "QELStrings.h"
#include "shell/CommandTable.h"
#include "shell/CompareMode.h"
#include "shell/ConfigUnit.h"
#include "shell/LanguageForms.h"
#include "shell/MainSlideShow.h"
#include "shell/MainUnit.h"
#include "shell/MainOpening.h"
#include "shell/TavixLangUtils.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <map>

namespace {

// What a row sets.
enum class TK {
    Caption,
    Hint,
    Column, // a list column's caption, by index
    Item,   // a combo box's item, by index
    Text,   // a text the program keeps
    Copy,   // no key: the target takes the caption of `source`
};

// Shorthands for the two defaults, used in the tables below.
constexpr LangDefault E = LangDefault::Empty;
constexpr LangDefault K = LangDefault::Keep;

// Targets by prefix: "a:" an action of the main form by its key in
// FActions, "v:" an item of the image window, "l:" a control of the play
// list, "c:" a control of the configuration dialog, "cmp:" a hint of the
// compare pane, "slide:N" the slide-show type menu's item N, "popup:N" the
// configuration dialog's pop-up item N, "tray:close" the tray menu's close
// item. A null target is an item this build does not have.
struct TRow {
    // Number after the section's prefix. It is -1 for Copy rows, which read no key.
    int key;
    LangDefault d;
    TK kind;
    // Prefixed target as listed above. A null target is resolved to nothing but still counts in
    // SectionKeys and CurrentSectionTexts.
    const char* target;
    // Column index for Column rows and item index for Item rows; zero for the other kinds.
    int index = 0;
    const char* source = nullptr; // Copy rows
};

// One builder per row kind. CopyFrom always keeps, and its key of -1 is never read, since Copy
// rows are left out of the key lists.
TRow C(int key, LangDefault d, const char* target) { return {key, d, TK::Caption, target}; }
TRow H(int key, LangDefault d, const char* target) { return {key, d, TK::Hint, target}; }
TRow T(int key, LangDefault d, const char* target) { return {key, d, TK::Text, target}; }
TRow Col(int key, LangDefault d, const char* target, int column) { return {key, d, TK::Column, target, column}; }
TRow Item(int key, LangDefault d, const char* target, int item) { return {key, d, TK::Item, target, item}; }
TRow CopyFrom(const char* target, const char* source) { return {-1, K, TK::Copy, target, 0, source}; }

// Section names shared by the apply, key-list and current-text functions.
const QString kMainFormSection = QStringLiteral("MainForm_Strings");
const QString kMessageSection = QStringLiteral("MainUnit_Strings");
const QString kImageSection = QStringLiteral("ViewImage_Strings");
const QString kListSection = QStringLiteral("ListForm_Strings");
const QString kThumbSection = QStringLiteral("ThumbnailForm_Strings");
const QString kConfigSection = QStringLiteral("ConfigForm_Strings");
const QString kAssocSection = QStringLiteral("ExtAssociationForm_Strings");

// "MainForm_Strings" on the main form: tool-button hints, then the menus
// from File to Help, then the tool bar's captions and later additions.
const std::vector<TRow>& MainRows()
{
    // Rows run in order, so a later row on the same target sees the earlier row's value as its
    // current text. H(7, E) fills the Play List tool button's hint, and H(155, K) keeps that text
    // when key 155 is missing. The tray close text under keys 145 and 177 works the same way.
    // "a:Open.Tool" is handled by Resolve as the image window's Open item.
    static const std::vector<TRow> rows = {
        H(1, E, "a:Open.Tool"), H(2, E, "a:Prev"), H(3, E, "a:Play / Stop"), H(4, E, "a:Next"),
        H(5, E, "a:ToolBar.Thumbs"), H(7, E, "a:ToolBar.Play List"),
        // File
        C(8, E, "a:Menu.File"), C(9, E, "a:Open.Tool"), C(10, E, "a:Open Directory..."),
        C(11, E, "a:Open from internet URL..."), C(12, E, "a:Batch Conversion..."), C(13, E, "a:Batch File Rename..."),
        C(14, E, "a:Save As Multi-Page"), C(15, E, "a:Import"), C(16, E, "a:Export"), C(17, E, "a:Close"),
        // List
        C(18, E, "a:Menu.List"), C(19, E, "a:First"), C(20, E, "a:Prev"), C(21, E, "a:Next"), C(22, E, "a:Last"),
        C(23, E, "a:Save List..."), C(24, E, "a:Play / Stop"),
        // View
        C(25, E, "a:Menu.View"), C(26, E, "a:Play List"), C(28, E, "a:Thumbnails"), C(31, E, "a:Multi-Folder Manager"),
        C(33, E, "a:Window Tabs"), C(34, E, "a:Image Info"), C(35, E, "a:View.Histogram"), C(36, E, "a:Compare Image"),
        C(37, E, "a:&Full Screen Preview..."), C(38, E, "a:Full Screen Navigate..."),
        C(39, E, "a:Full Screen Panoramic..."),
        // Modify > Colors
        C(40, E, "a:Modify"), C(41, E, "a:Colors"), C(42, E, "a:Negative Image"), C(43, E, "a:Threshold..."),
        C(44, E, "a:Brightness..."), C(45, E, "a:Contrast..."), C(46, E, "a:Brightness/Contrast..."),
        C(47, E, "a:Contrast Enhancement"), C(48, E, "a:Auto"), C(49, E, "a:Lighter"), C(51, E, "a:Darker"),
        C(52, E, "a:Saturation Enhancement"), C(53, E, "a:Low"), C(54, E, "a:Medium"), C(55, E, "a:High"),
        C(56, E, "a:Custom"), C(57, E, "a:Adjust R/G/B"), C(58, E, "a:Adjust Histogram"),
        C(59, E, "a:Equalize histogram"), C(60, E, "a:Stretch histogram"), C(61, E, "a:Auto by min-max"),
        C(62, E, "a:Auto by 0.5% cut"), C(63, E, "a:Custom cut"),
        // Options
        C(64, E, "a:Menu.Options"), C(65, E, "a:Preferences..."), C(66, E, "a:Installed Formats..."),
        C(67, E, "a:Installed Filters..."),
        // Help, then later additions
        C(93, E, "a:Help"), C(94, E, "a:Help..."), C(95, E, "a:Hot Keys..."), C(96, E, "a:Check for Update..."),
        C(97, E, "a:TAVIX Home Page"), C(98, E, "a:TAVIX Software Page"), C(99, E, "a:Oculen Page"),
        C(100, E, "a:On-Line Documentation"), C(101, E, "a:Get More Plug-ins"), C(102, E, "a:About Tavix Oculen..."),
        C(103, E, "a:Logs..."), C(104, E, "a:Configure Pre-Process"), C(105, E, "a:Scripts"),
        C(106, E, "a:Pre-Process"), C(107, E, "slide:0"), C(108, E, "slide:1"), C(109, E, "a:Filter Browser..."),
        C(110, E, "a:Plug-in Filters..."), C(111, E, "a:Image"), C(112, E, "a:Resize..."),
        C(113, E, "a:Canvas size..."), C(122, E, "a:Filters"), C(123, E, "a:Effects"), C(124, K, "slide:2"),
        C(125, K, "slide:3"), C(127, K, "a:Open Directory Recursively..."), C(128, K, "a:Add Files..."),
        C(129, K, "a:Add Directory..."), C(130, K, "a:Add Directory Recursively..."), C(131, K, "a:Add URL..."),
        C(132, K, "a:Rotate..."), C(133, K, "a:Rotate Left 90 deg"), C(134, E, "a:Rotate Right 90 deg"),
        C(135, E, "a:Vertical Flip"), C(136, E, "a:Horizontal Mirror"), C(137, E, "a:Auto rotate by EXIF"),
        C(138, E, "a:Crop into selection"), C(139, E, "a:Add Image..."), C(140, E, "a:Swap Channels"),
        C(141, E, "a:Extract Channel"), C(142, E, "a:Convert Color Spaces"), C(143, E, "a:Combine from RGB..."),
        C(144, E, "a:Show Captions"), T(145, E, "tray:close"),
        // The tool bar's buttons (the view buttons with hint and caption).
        C(146, K, "a:ToolBar.Speed"), C(147, K, "a:ToolBar.Rotate Left"), C(148, K, "a:ToolBar.Rotate Right"),
        C(149, K, "a:ToolBar.Pre-Proc"), C(150, K, "a:ToolBar.Zoom 1:1"), C(151, K, "a:ToolBar.Fit Image"),
        C(152, K, "a:ToolBar.Stretch"), C(153, K, "a:ToolBar.Full Screen"), C(154, K, "a:ToolBar.Panoramic"),
        H(155, K, "a:ToolBar.Play List"), C(156, K, "a:ToolBar.Play List"), H(157, K, "a:ToolBar.Thumbs"),
        C(158, K, "a:ToolBar.Thumbs"), H(159, K, "a:ToolBar.Info"), C(160, K, "a:ToolBar.Info"),
        H(161, K, "a:ToolBar.Folders"), C(162, K, "a:ToolBar.Folders"), H(163, K, "a:ToolBar.Speed"),
        H(164, K, "a:ToolBar.Rotate Left"), H(165, K, "a:ToolBar.Rotate Right"), H(166, K, "a:ToolBar.Zoom 1:1"),
        H(167, K, "a:ToolBar.Fit Image"), H(168, K, "a:ToolBar.Stretch"),
        // Modify's deeper items.
        C(169, K, "a:RGB -> BGR"), C(170, K, "a:RGB -> RBG"), C(171, K, "a:RGB -> BRG"), C(172, K, "a:RGB -> GRB"),
        C(173, K, "a:RGB -> GBR"), C(174, K, "a:Red"), C(175, K, "a:Green"), C(176, K, "a:Blue"),
        T(177, K, "tray:close"), C(178, K, "a:Red and Green"), C(179, K, "a:Red and Blue"),
        C(180, K, "a:Green and Blue"), C(181, K, "a:RGB -> HSL"), C(182, K, "a:HSL -> RGB"),
        C(183, K, "a:RGB -> YUV (YCbCr)"), C(184, K, "a:YUV (YCbCr) -> RGB"), C(185, K, "a:RGB -> CMYK"),
        C(186, K, "a:CMYK -> RGB"), C(187, K, "a:Blur..."), C(188, K, "a:Gaussian Blur..."), C(189, K, "a:Smooth..."),
        C(190, K, "a:Sharpen..."), C(191, K, "a:Sharpen More..."), C(192, K, "a:Fast Find Edges..."),
        C(193, K, "a:De-Interlace..."), C(194, K, "a:Drop shadow"), C(195, K, "a:Straighten"),
        C(196, K, "a:Convert Colors"), C(197, K, "a:-> 16M RGB (24bit)"), C(198, K, "a:-> Grey (8bit)"),
        C(199, K, "a:-> 256c (8bit)"), C(200, K, "a:-> 16c (4bit)"), C(201, K, "a:-> 2c (1bit)"),
        C(202, K, "a:-> Mono (1bit)"), C(203, K, "a:-> RGBA (32bit)"), C(204, K, "a:Selection"),
        C(205, K, "a:Select none"), C(206, K, "a:Load Selection..."), C(207, K, "a:Save Selection..."),
        C(208, K, "a:Create Mask from Selection"), C(209, K, "a:Draw selection contours"),
        C(210, K, "a:Print scale bar"), C(211, K, "a:Lightest (Max)"), C(212, K, "a:Darkest (Min)"),
        C(213, K, "a:Difference"), C(214, K, "a:Add"), C(215, K, "a:Subtract"), C(216, K, "a:Average"),
        C(217, K, "a:Palette"), C(218, K, "a:View and Modify..."), C(219, K, "a:Use current palette to view all images"),
        C(220, K, "a:Use each image original palette"),
        // The play list's items that its own section leaves out.
        C(221, K, "l:ReloadDirectory1"), C(222, K, "l:CopySelectedFilesTo1"), C(223, K, "l:MoveSelectedFiles1"),
        C(224, K, "l:DeleteSelectedFiles1"), C(225, K, "l:OpenFiles1"),
        C(226, K, nullptr), C(227, K, nullptr), // free for later items
    };
    return rows;
}

// "MainForm_Strings" on the configuration dialog's General and Slide Show
// pages; every key keeps the current text.
const std::vector<TRow>& MainConfigRows()
{
    // These rows point into the configuration dialog, so they resolve only when
    // TranslateConfigForms passes that dialog. Keys 124 and 125 are used both here, for combo
    // items 2 and 3, and in MainRows for slide-show menu items 2 and 3.
    static const std::vector<TRow> rows = {
        C(119, K, "c:TabSheet1"), C(71, K, "c:trayCheck"), C(69, K, "c:multiInstCheck"),
        C(78, K, "c:mainCaptionsCheck"), C(79, K, "c:rememberListCheck"), C(118, K, "c:closeEscCheck"),
        C(126, K, "c:GroupBox1"), C(72, K, "c:LanguageBox"), C(73, K, "c:UseOriginalLanguageBtn"),
        C(74, K, "c:AutomaticSelectionBtn"), C(121, K, "c:languageLoadFromFileBtn"), C(120, K, "c:TabSheet8"),
        C(82, K, "c:slideTypeLabel"), Item(80, K, "c:slideTypeCombo", 0), Item(81, K, "c:slideTypeCombo", 1),
        Item(124, K, "c:slideTypeCombo", 2), Item(125, K, "c:slideTypeCombo", 3), C(83, K, "c:previewTimeLabel"),
        C(84, K, "c:playFullCheck"), C(85, K, "c:WinampBox"), C(86, K, "c:playSoundCheck"),
        C(87, K, "c:songPerImageCheck"), C(88, K, "c:winampCmdLabel"), C(89, K, "c:SmoothBox"),
        C(90, K, "c:stepLabel"), C(91, K, "c:speedLabel"), C(92, K, "c:maxSizeLabel"),
        C(114, K, "c:LimitByScreenBtn"), C(115, K, "c:NoLimitBtn"), C(116, K, "c:FillColorBtn"),
    };
    return rows;
}

// "ViewImage_Strings" on the image window and its compare pane. The items
// the image window shares with the main form are the main form's actions.
const std::vector<TRow>& ImageRows()
{
    // Key 2 appears twice, but the second row has no target, so only v:ReOpen1 changes, and the
    // key lists keep the first row's entry. Rows with "a:" targets reach the main-form actions
    // that the image window shows.
    static const std::vector<TRow> rows = {
        C(0, E, "v:File1"), C(1, E, "v:Open1"), C(2, E, "v:ReOpen1"), C(2, E, nullptr), // no second reopen item
        C(3, E, "v:Save1"), C(4, E, "v:SaveAs1"), C(5, E, "v:PrinterSetup1"), C(6, E, "v:Print1"),
        C(7, E, "a:Preferences..."), C(10, E, "v:Close1"), C(11, E, "v:Edit1"), C(12, E, "v:Copy1"),
        C(13, E, "v:Paste1"), C(14, E, "v:View1"), C(15, E, "v:Less1"), C(16, E, "v:More1"),
        C(17, E, "v:GotoZOOM1"), C(18, E, "v:Zoom111"), C(19, E, "a:&Full Screen Preview..."),
        C(22, E, "a:Full Screen Navigate..."), C(23, E, "a:Full Screen Panoramic..."), C(24, E, "a:Image Info"),
        C(26, E, "v:Tools1"), C(27, E, "v:Zoom1"), C(28, E, "v:Pointer1"), C(29, E, "v:Length1"),
        C(30, E, "v:Dropper1"), C(31, E, "v:RectangleSelection1"), C(32, E, "v:FreehandSelection1"),
        C(33, E, "v:SelectNone1"), C(34, E, "v:Window1"), C(35, E, "v:FitZoomToSCREEN1"),
        C(36, E, "v:FitImageToWindow1"), C(37, E, "v:AutoResize1"), C(38, E, "v:Help1"), C(40, E, "v:HandMove1"),
        C(41, E, "v:SelectionInfo1"), C(47, K, "v:PoligonSelection1"), T(42, K, "cmp:closeCmpBtn"),
        T(43, K, "cmp:OpenCmpBtn"), T(44, K, "cmp:linkCompareBtn"), T(45, K, "cmp:l2rBtn"), T(46, K, "cmp:r2lBtn"),
        C(48, K, "v:EllipseSelection1"),
    };
    return rows;
}

// "ListForm_Strings" on the play list.
const std::vector<TRow>& ListRows()
{
    // The null-target rows keep keys 5, 26 and 38 in the section's key list without touching any
    // control. The CopyFrom rows copy captions of main-form actions that ApplyLanguage has already
    // translated, since it applies MainRows before this table.
    static const std::vector<TRow> rows = {
        Col(0, E, "l:ListView", 0), Col(1, E, "l:ListView", 1), H(2, E, "l:ToolButton1"), H(3, E, "l:ToolButton2"),
        H(4, E, "l:ToolButton3"), H(5, E, nullptr), // the play list has no Preferences item
        C(6, E, "l:AddFiles1"), C(7, E, "l:AddDirectory1"), C(8, E, "l:AddURL1"), C(9, E, "l:OpenList1"),
        C(10, E, "l:SaveList1"), C(12, E, "l:ClearFile1"), C(13, E, "l:ClearAll1"), C(14, E, "l:Icon1"),
        C(15, E, "l:SmallIcon1"), C(16, E, "l:List1"), C(17, E, "l:Report1"), C(23, E, "l:Open1"),
        C(24, E, "l:Clear1"), C(25, E, "l:View1"), C(27, E, "l:SelectAll1"), H(28, K, "l:CloseButton"),
        H(29, K, "l:DockButton"), H(30, K, "l:ToolButton1"), C(31, K, "l:AddList1"),
        C(32, K, "l:invertSelection1"), C(26, K, nullptr), C(37, K, "l:topLabel"),
        C(38, K, nullptr), // no thumbnail-tree item in the play list
        Col(33, K, "l:ListView", 1), Col(34, K, "l:ListView", 2), Col(35, K, "l:ListView", 3),
        Col(36, K, "l:ListView", 4),
        // The play list's own "Open Files..." differs from the main form's
        // Open (it replaces the list), so it keeps its caption.
        CopyFrom("l:OpenDirectory1", "a:Open Directory..."),
        CopyFrom("l:OpenDirectoryRecursively1", "a:Open Directory Recursively..."),
        CopyFrom("l:AddDirectoryRecursively1", "a:Add Directory Recursively..."), C(39, K, "l:Sortby1"),
        C(40, K, "l:FileName1"), C(41, K, "l:FilePath1"), C(42, K, "l:FileType1"), C(43, K, "l:FileSize1"),
        C(44, K, "l:FileDateTime1"), C(45, K, "l:Numbersinfilename1"), C(46, K, "l:SmartSortbytextandnumbers1"),
    };
    return rows;
}

// "ConfigForm_Strings" on the configuration dialog, page by page.
const std::vector<TRow>& ConfigRows()
{
    // Every key keeps its current text. The popup rows write into the dialog's PopupCaptions
    // strings rather than into a control.
    static const std::vector<TRow> rows = {
        C(0, K, "c:ConfigForm"),
        // System
        C(1, K, "c:TabSheet2"), C(2, K, "c:blockAPMCheck"), C(3, K, "c:enqueueDirCheck"),
        C(4, K, "c:DownloadDirLabel"), C(5, K, "c:DownloadDirBtn"), C(6, K, "c:HotKeysBox"),
        C(7, K, "c:hotkeysCheck"), C(8, K, "c:prevEditLabel"), C(9, K, "c:playEditLabel"),
        C(10, K, "c:nextEditLabel"), C(11, K, "c:HotKeysHintLabel"),
        // File Types
        C(12, K, "c:TabSheet4"), C(13, K, "c:shellMenuCheck"), C(14, K, "c:IconBox"), C(15, K, "c:winIconCheck"),
        // Image View
        C(16, K, "c:TabSheet5"), C(17, K, "c:WheelBox"), C(18, K, "c:noStretchCheck"), C(19, K, "c:FullScreenBox"),
        C(20, K, "c:CancelBtn"), C(21, K, "c:OkBtn"), C(22, K, "c:ApplyBtn"), C(23, K, "c:showFileExtCheck"),
        C(24, K, "c:showFileInfoCheck"), C(25, K, "c:removeUnscCheck"), C(26, K, "c:monitorLabel"),
        // Play List
        C(27, K, "c:TabSheet6"), C(28, K, "c:sortOnOpenCheck"), C(29, K, "c:sortOnAddCheck"),
        C(30, K, "c:advanceWheelCheck"), C(31, K, "c:saveFullNameCheck"), C(32, K, "c:sortTypeLabel"),
        Item(33, K, "c:sortTypeCombo", 0), Item(35, K, "c:sortTypeCombo", 1), Item(36, K, "c:sortTypeCombo", 2),
        // Thumbnails
        C(37, K, "c:TabSheet7"), C(38, K, "c:showThumbTypeCheck"), C(39, K, "c:thumbFilterLabel"),
        C(40, K, "c:TreeBox"), C(41, K, "c:rememberTreeCheck"), C(42, K, "c:treeNumCheck"),
        C(43, K, "c:treeOnlyImagesCheck"),
        // Formats, Filters, Logs
        C(44, K, "c:TabSheet9"), Col(45, K, "c:formatList", 0), Col(46, K, "c:formatList", 1),
        Col(47, K, "c:formatList", 2), Col(48, K, "c:formatList", 3), Col(49, K, "c:formatList", 4),
        Col(50, K, "c:formatList", 5), C(51, K, "c:TabSheet10"), Col(52, K, "c:filterList", 0),
        Col(53, K, "c:filterList", 2), C(54, K, "c:TabSheet11"), T(55, K, "popup:0"), T(56, K, "popup:1"),
        T(57, K, "popup:2"), T(58, K, "popup:3"), C(59, K, "c:operationsLabel"), C(60, K, "c:errorsLabel"),
        // Scripts
        C(61, K, "c:TabSheet12"), C(62, K, "c:PreProcessBox"), C(63, K, "c:preProcImageCheck"),
        C(64, K, "c:preProcThumbCheck"),
        // The mouse-wheel actions (three choices on the Image View page).
        C(65, K, "c:wheelRadio0"), C(66, K, "c:wheelRadio1"), C(67, K, "c:wheelRadio2"),
        C(68, K, "c:scriptConfBtn"),
        // Update
        C(69, K, "c:TabSheet13"), C(70, K, "c:UpdateBox"), C(71, K, "c:checkUpdateBtn"),
        C(72, K, "c:currentVerLabelCaption"), C(73, K, "c:latestVerLabelCaption"),
        C(74, K, "c:statusLabelCaption"), C(75, K, "c:releaseDateLabelCaption"),
        C(76, K, "c:priorityLabelCaption"), C(77, K, "c:infoLabelCaption"), C(78, K, "c:UpdateConfigBox"),
        C(79, K, "c:autoUpdateCheck"), C(80, K, "c:daysLabel"),
    };
    return rows;
}

// The other sections' keys on the configuration dialog.
const std::vector<TRow>& AssocConfigRows()
{
    static const std::vector<TRow> rows = {C(5, K, "c:SelectAllBtn"), C(6, K, "c:SelectNoneBtn")};
    return rows;
}
const std::vector<TRow>& ImageConfigRows()
{
    static const std::vector<TRow> rows = {C(20, K, "c:stretchFullCheck"), C(21, K, "c:showFileNameCheck")};
    return rows;
}
const std::vector<TRow>& ListConfigRows()
{
    static const std::vector<TRow> rows = {C(19, K, "c:loopCheck"), C(20, K, "c:shuffleCheck")};
    return rows;
}
const std::vector<TRow>& ThumbConfigRows()
{
    // The only Empty row among the dialog's extra tables: a missing key 1 in the thumbnail section
    // blanks the thumbnail size label.
    static const std::vector<TRow> rows = {C(1, E, "c:thumbSizeLabel")};
    return rows;
}

// "MainUnit_Strings": S0000-S0053 are the message texts in this order
// (0 marks the global "Original language used!"), S0057 and S0058 the
// dock button's hints.
constexpr int kMessageIds[54] = {
    SReduceTo256Colors, 0, SWelcome, SWizardAssociate, SWizardReversible, SWizardLater, SWizardMenuOption,
    SAutorunIntro, SAutorunYouNeed, SAutorunStep1, SAutorunStep2, SAutorunStep3, SAutorunCreated, SAutorunRecord,
    SAutorunFile1, SAutorunFile2, SAutorunFile3, SAllImagesFromList, SDownloadSuccessful, SErrorDroppingFiles,
    SImagePreviewTime, SNewTimeMs, SSelectTransitionStep, STransitionStepHint, SProgressEscToStop, SRunning, SDoneIn,
    SSelectTransitionSpeed, STransitionSpeedHint, SFilterIsRunning, SErrorFilterExecution, SFastGaussianBlur,
    SNewAmount, SErrorCreatingSocket, SProcessingWithPlugin, SErrorPluginFilterExecution, SThreshold,
    SThresholdValue, SBrightness, SBrightnessAmount, SContrast, SContrastAmount, SSlowGaussianBlur, SSlowSmoothing,
    SSharpen, SSharpenMore, SCanvasWidth, SSetWidth, SCanvasHeight, SSetHeight, SSelectDownloadDir,
    SSelectMaxImageWidth, SNoLimitationIfZero, SSelectMaxImageHeight,
};
// Texts used as printf formats keep the English placeholders.
bool IsFormatText(int id)
{
    return id == SProgressEscToStop || id == SEscToStop || id == SDoneIn;
}

// --- targets ---------------------------------------------------------------------

struct TTarget {
    // Set when the row targets a control, action or menu.
    QObject* object = nullptr;
    // Set when the row targets a string the program keeps. It points into its owner, so it is
    // valid only while that owner lives.
    QString* text = nullptr;
};

// The windows that targets are looked up in. config is null outside TranslateConfigForms, so "c:"
// and "popup:" rows then resolve to nothing.
struct TForms {
    TMainForm* main = nullptr;
    TConfigForm* config = nullptr;
};

// Maps the image window's item names to its member pointers. A name not in the map, or a null
// window, gives null.
QObject* ImageWindowItem(TViewImageForm* v, const QString& name)
{
    if (!v)
        return nullptr;
    // The map is rebuilt on every call from the window's current members.
    const std::map<QString, QObject*> items = {
        {QStringLiteral("File1"), v->FileMenu},
        {QStringLiteral("Edit1"), v->EditMenu},
        {QStringLiteral("View1"), v->ViewMenu},
        {QStringLiteral("Window1"), v->ZoomMenu}, // the fit items' menu
        {QStringLiteral("Tools1"), v->ToolsMenu},
        {QStringLiteral("Options1"), v->OptionsMenu},
        {QStringLiteral("Help1"), v->HelpMenu},
        {QStringLiteral("Open1"), v->Open1},
        {QStringLiteral("ReOpen1"), v->ReOpen1},
        {QStringLiteral("Save1"), v->Save1},
        {QStringLiteral("SaveAs1"), v->SaveAs1},
        {QStringLiteral("PrinterSetup1"), v->PrinterSetup1},
        {QStringLiteral("Print1"), v->Print1},
        {QStringLiteral("Close1"), v->Close1},
        {QStringLiteral("Copy1"), v->Copy1},
        {QStringLiteral("Paste1"), v->Paste1},
        {QStringLiteral("Less1"), v->Less1},
        {QStringLiteral("More1"), v->More1},
        {QStringLiteral("GotoZOOM1"), v->GotoZOOM1},
        {QStringLiteral("Zoom111"), v->Zoom111},
        {QStringLiteral("FitZoomToSCREEN1"), v->FitZoomToSCREEN1},
        {QStringLiteral("FitImageToWindow1"), v->FitImageToWindow1},
        {QStringLiteral("AutoResize1"), v->AutoResize1},
        {QStringLiteral("Zoom1"), v->Zoom1},
        {QStringLiteral("Pointer1"), v->Pointer1},
        {QStringLiteral("Length1"), v->Length1},
        {QStringLiteral("Dropper1"), v->Dropper1},
        {QStringLiteral("RectangleSelection1"), v->RectangleSelection1},
        {QStringLiteral("FreehandSelection1"), v->FreehandSelection1},
        {QStringLiteral("PoligonSelection1"), v->PoligonSelection1},
        {QStringLiteral("EllipseSelection1"), v->EllipseSelection1},
        {QStringLiteral("SelectNone1"), v->SelectNone1},
        {QStringLiteral("SelectionInfo1"), v->SelectionInfo1},
        {QStringLiteral("HandMove1"), v->HandMove1},
    };
    auto it = items.find(name);
    return it != items.end() ? it->second : nullptr;
}

// The root itself is matched before its descendants, so a target can name the dialog itself as
// well as a control in it.
QObject* NamedIn(QObject* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    return root->findChild<QObject*>(name);
}

// Splits the target at its first colon: "slide:2" gives kind "slide" and name "2".
TTarget Resolve(const TForms& forms, const char* target)
{
    TTarget t;
    if (!target)
        return t;
    const QString s = QString::fromUtf8(target);
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    const QString kind = s.left(colon);
    const QString name = s.mid(colon + 1);
    TMainForm* f = forms.main;
    // "c:" and "popup:" targets need only the dialog, so they are handled before the main-form
    // check. Every other kind resolves to nothing while the main form is null.
    if (kind == QLatin1String("c")) {
        t.object = NamedIn(forms.config, name);
    } else if (kind == QLatin1String("popup")) {
        // The index is clamped to 0..3, so a name such as "popup:7" writes caption 3.
        if (forms.config)
            t.text = &forms.config->PopupCaptions[std::clamp(name.toInt(), 0, 3)];
    } else if (!f) {
        return t;
    } else if (kind == QLatin1String("a")) {
        // Open.Tool is not looked up in FActions; it resolves to the image window's Open1, or to
        // null while there is no image window.
        if (name == QLatin1String("Open.Tool"))
            t.object = f->ViewImageForm() ? f->ViewImageForm()->Open1 : nullptr;
        else if (auto it = f->FActions.find(name); it != f->FActions.end())
            t.object = it->second;
    } else if (kind == QLatin1String("v")) {
        t.object = ImageWindowItem(f->ViewImageForm(), name);
    } else if (kind == QLatin1String("l")) {
        // The list comes from the opening manager. A name that is not among the list's own
        // descendants is looked up in mainPanel.
        TListForm* list = f->FOpening ? f->FOpening->List() : nullptr;
        if (list) {
            t.object = list->findChild<QObject*>(name);
            if (!t.object)
                t.object = NamedIn(list->mainPanel, name); // docked: the content lives in the image window
        }
    } else if (kind == QLatin1String("cmp")) {
        if (f->FCommands && f->FCommands->Compare()) {
            // The row's name is the hint's key in ButtonHints, and the target points at that map
            // entry's value.
            auto& hints = f->FCommands->Compare()->ButtonHints;
            if (auto it = hints.find(name); it != hints.end())
                t.text = &it->second;
        }
    } else if (kind == QLatin1String("slide")) {
        QMenu* menu = f->FSlideShow ? f->FSlideShow->TypeMenu() : nullptr;
        // toInt gives 0 for a non-numeric name. An index outside the menu's actions leaves the
        // target null.
        const int i = name.toInt();
        if (menu && i >= 0 && i < menu->actions().size())
            t.object = menu->actions()[i];
    } else if (kind == QLatin1String("tray")) {
        // Any "tray:" name selects the close caption.
        if (f->FCommands)
            t.text = &f->FCommands->TrayCloseCaption;
    }
    return t;
}

// Reads what the row would replace, using the same accessors as the setters; Copy rows report the
// target's caption. An unresolved target yields an empty string.
QString CurrentText(const TRow& row, const TTarget& t)
{
    switch (row.kind) {
    case TK::Caption:
    case TK::Copy:
        return CaptionOf(t.object);
    case TK::Hint:
        return HintOf(t.object);
    case TK::Column: {
        auto* view = qobject_cast<QAbstractItemView*>(t.object);
        return view && view->model() ? view->model()->headerData(row.index, Qt::Horizontal).toString() : QString();
    }
    case TK::Item: {
        auto* combo = qobject_cast<QComboBox*>(t.object);
        return combo ? combo->itemText(row.index) : QString();
    }
    case TK::Text:
        return t.text ? *t.text : QString();
    }
    return QString();
}

// Each row is resolved when it runs, so a row sees what earlier rows have written. Null targets
// reach Caption, Hint, Column and Item, which ignore them; Text and Copy rows are checked here.
void ApplyRows(const TLangSection& section, const TForms& forms, const std::vector<TRow>& rows)
{
    for (const TRow& row : rows) {
        const TTarget t = Resolve(forms, row.target);
        switch (row.kind) {
        case TK::Caption:
            section.Caption(t.object, row.key, row.d);
            break;
        case TK::Hint:
            section.Hint(t.object, row.key, row.d);
            break;
        case TK::Column:
            section.Column(qobject_cast<QAbstractItemView*>(t.object), row.index, row.key, row.d);
            break;
        case TK::Item:
            section.Item(qobject_cast<QComboBox*>(t.object), row.index, row.key, row.d);
            break;
        case TK::Text:
            if (t.text)
                section.Text(*t.text, row.key, row.d);
            break;
        case TK::Copy:
            // The source is resolved against the same forms. If it is not found, CaptionOf gives
            // an empty string, and that empty caption is written.
            if (t.object)
                SetCaption(t.object, CaptionOf(Resolve(forms, row.source).object));
            break;
        }
    }
}

// Message index i is read from key "S" plus four digits. For example, index 24 is read from S0024
// into SProgressEscToStop, which is then checked as a format.
void ApplyMessageTexts(const TLangSection& s)
{
    for (int i = 0; i < 54; ++i) {
        const int id = kMessageIds[i];
        // Slot 1 holds 0, so it fills the global original-language text instead of a resource
        // string.
        if (id == 0) {
            s.Text(BuiltInLanguageText, i, E);
            continue;
        }
        // The default is Empty, so Value ignores the loaded string, and a missing message key
        // stores an empty text.
        QString text = s.Value(i, E, LoadResString(id));
        // A format text falls back to its built-in English when the translation's placeholders
        // differ.
        if (IsFormatText(id))
            text = CheckedFormat(BuiltInResString(id), text);
        SetResString(id, text);
    }
    // Keys 54 to 56 are not read. Keys 57 and 58 fill the dock button's two hints.
    s.Text(DetachHintText, 57, E);
    s.Text(AttachHintText, 58, E);
}

// The compare pane's buttons, when it is open, show the current hints.
void RefreshCompareHints(TMainForm* f)
{
    // There is nothing to refresh until the compare pane exists with its middle panel.
    TCompareMode* compare = f->FCommands ? f->FCommands->Compare() : nullptr;
    if (!compare || !compare->MidPanel())
        return;
    // Buttons are found by object names equal to the hint keys.
    for (const auto& [name, hint] : compare->ButtonHints)
        if (auto* b = compare->MidPanel()->findChild<QToolButton*>(name))
            b->setToolTip(hint);
}

struct TSectionRows {
    const QString* section;
    std::vector<const std::vector<TRow>*> rows;
};

// Every table of a section, the main form's before the dialog's.
std::vector<const std::vector<TRow>*> TablesOf(const QString& section)
{
    // The main form's table comes first, and both key walkers keep the first row for each key, so
    // that row's default and text win over the dialog's. An unknown section has no tables.
    if (section == kMainFormSection)
        return {&MainRows(), &MainConfigRows()};
    if (section == kImageSection)
        return {&ImageRows(), &ImageConfigRows()};
    if (section == kListSection)
        return {&ListRows(), &ListConfigRows()};
    if (section == kConfigSection)
        return {&ConfigRows()};
    if (section == kAssocSection)
        return {&AssocConfigRows()};
    if (section == kThumbSection)
        return {&ThumbConfigRows()};
    return {};
}

} // namespace

// --- the main form's operations ------------------------------------------------------

void TMainForm::LoadDefaultTexts()
{
    ResetProgramTexts();
}

void TMainForm::ApplyLanguage()
{
    // There is no file object while language files are switched off, and then nothing here
    // changes.
    const std::unique_ptr<TLangFile> file = OpenLanguageFile(FConfig.Language);
    if (!file)
        return;
    // Qt shows every text in Unicode: a language's character set needs no
    // font change here.
    const TForms forms{this, nullptr};
    // Resolve gets no dialog here, so "c:" and "popup:" rows in these tables resolve to nothing.
    const TLangSection main(*file, kMainFormSection);
    // Without the main form's section no other section is applied here, not even the message texts
    // or the tool windows.
    if (main.Exists()) {
        ApplyRows(main, forms, MainRows());
        // Message keys use the "S" prefix instead of "FS".
        if (const TLangSection s(*file, kMessageSection, "S"); s.Exists())
            ApplyMessageTexts(s);
        if (const TLangSection s(*file, kImageSection); s.Exists()) {
            ApplyRows(s, forms, ImageRows());
            RefreshCompareHints(this);
            // After the image rows, the image window's Options menu takes the main form's
            // translated Options menu caption.
            if (viewImage_ && viewImage_->OptionsMenu)
                viewImage_->OptionsMenu->setTitle(FActions[QStringLiteral("Menu.Options")]->text());
        }
        if (const TLangSection s(*file, kListSection); s.Exists()) {
            ApplyRows(s, forms, ListRows());
            // A list with entries goes on showing its position at the top.
            TListForm* list = FOpening ? FOpening->List() : nullptr;
            // Key 37 has just set topLabel from the file, so a list with entries gets its position
            // text back.
            if (list && list->Count() > 0 && list->topLabel)
                list->topLabel->setText(list->Model().PositionLabel());
        }
        // The tool windows open the file again, each on its own. The main
        // form's full-screen items are the image window's own actions.
        TranslateToolWindows(this);
    }
    // Runs whether or not the main form's section exists, after everything above.
    CopyMenuCaptionsToImageWindow();
    if (FCommands)
        FCommands->TranslateTrayMenu();
}

void TMainForm::TranslateConfigForms(TConfigForm* form)
{
    if (!form)
        return;
    const std::unique_ptr<TLangFile> file = OpenLanguageFile(FConfig.Language);
    if (!file)
        return;
    const TForms forms{this, form};
    const TLangSection main(*file, kMainFormSection);
    // The configuration dialog stays as it is when the main form's section is missing.
    if (!main.Exists())
        return;
    ApplyRows(main, forms, MainConfigRows());
    // The later sections are read whether or not they exist.
    ApplyRows(TLangSection(*file, kAssocSection), forms, AssocConfigRows());
    ApplyRows(TLangSection(*file, kImageSection), forms, ImageConfigRows());
    ApplyRows(TLangSection(*file, kListSection), forms, ListConfigRows());
    ApplyRows(TLangSection(*file, kThumbSection), forms, ThumbConfigRows());
    // Each temporary section refers to file, which lives until the function returns.
    ApplyRows(TLangSection(*file, kConfigSection), forms, ConfigRows());
}

void TranslateApplyCancel(const TLangFile& file, QAbstractButton* apply, QAbstractButton* cancel)
{
    // Keys 22 and 20 are also the configuration dialog's own Apply and Cancel captions in
    // ConfigRows, so both read the same translation. Null buttons are skipped by Caption.
    const TLangSection s(file, kConfigSection);
    s.Caption(apply, 22, K);
    s.Caption(cancel, 20, K);
}

QString AutomaticLanguageFile(int id, const QString& programFolder)
{
    // English and the neutral language are the built-in texts; numbers
    // outside the table and unnamed slots have no language of their own.
    if (id == 0 || id == 9 || id < 0 || id >= kLanguageSlots || LanguageName(id) == QLatin1String("ENGLISH"))
        return QString();
    // A slot whose name is N gives <programFolder>/Lang/orvek5_N.lng.
    const QString file =
        QDir(programFolder).filePath(QStringLiteral("Lang/orvek5_") + LanguageName(id) + QStringLiteral(".lng"));
    // Empty when that file is not there, the same result as for the built-in cases above.
    return QFileInfo::exists(file) ? file : QString();
}

// The sections listed as this unit's own. ThumbnailForm_Strings, which the thumbnail browser also
// reads, is not among them.
std::vector<QString> OwnSections()
{
    return {kMainFormSection, kMessageSection, kImageSection, kListSection, kConfigSection, kAssocSection};
}

// Pairs each key with whether it defaults to empty. A key appears once, with the default of its
// first row.
std::vector<std::pair<int, bool>> SectionKeys(const QString& section)
{
    std::vector<std::pair<int, bool>> keys;
    // Linear duplicate check, so keys stay in the order they were first seen.
    auto add = [&keys](int key, bool empty) {
        for (const auto& k : keys)
            if (k.first == key)
                return;
        keys.emplace_back(key, empty);
    };
    // Message keys 0 to 53, 57 and 58, all defaulting to empty, as ApplyMessageTexts reads them.
    if (section == kMessageSection) {
        for (int i = 0; i < 54; ++i)
            add(i, true);
        add(57, true);
        add(58, true);
    }
    // Copy rows are skipped because they read no key, but null-target rows still count.
    for (const std::vector<TRow>* table : TablesOf(section))
        for (const TRow& row : *table)
            if (row.kind != TK::Copy)
                add(row.key, row.d == E);
    return keys;
}

// Produces full key names with their current texts: key 7 of a table gives "FS0007".
std::vector<std::pair<QString, QString>> CurrentSectionTexts(TMainForm* form, TConfigForm* config,
                                                            const QString& section)
{
    std::vector<std::pair<QString, QString>> texts;
    // seen keeps only the first row for each key, as SectionKeys does.
    std::vector<int> seen;
    auto add = [&](const QString& prefix, int key, const QString& text) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return;
        seen.push_back(key);
        texts.emplace_back(prefix + QStringLiteral("%1").arg(key, 4, 10, QLatin1Char('0')), text);
    };
    // Message texts come from the resource strings, with index 1 taken from the original-language
    // text, and are returned without walking any table.
    if (section == kMessageSection) {
        for (int i = 0; i < 54; ++i)
            add(QStringLiteral("S"), i, kMessageIds[i] ? LoadResString(kMessageIds[i]) : BuiltInLanguageText);
        add(QStringLiteral("S"), 57, DetachHintText);
        add(QStringLiteral("S"), 58, AttachHintText);
        return texts;
    }
    const TForms forms{form, config};
    // An unresolved target contributes its key with an empty text.
    for (const std::vector<TRow>* table : TablesOf(section))
        for (const TRow& row : *table)
            if (row.kind != TK::Copy)
                add(QStringLiteral("FS"), row.key, CurrentText(row, Resolve(forms, row.target)));
    return texts;
}
