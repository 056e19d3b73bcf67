// The main form's command table as plain data: every item of the menus,
// every tool button and its drop-down, and the keys of the commands, in
// menu order. The program builds and checks its menus and tool bar from it
// (shell/CommandTable.cpp), and the build writes the help page from it
// (tools/MakeHelpPage.cpp). Plain C++ without Qt, so that the help page's
// small host program needs nothing else.
#pragma once

#include "processing/BuiltinFilterRows.h"

#include <cstring>
#include <string>
#include <string_view>

enum class TCommandKind {
    Filter,   // TFilterManager::ExecuteFilter(target)
    Handler,  // the handler named by target
    Existing, // an action made elsewhere, found by its caption: only placed here
    Feature,  // placed here, connected and enabled by its feature (note says which)
    Listed,   // placed and connected by another part of the program: the row
              // names it (its place, caption and key) for the help page and
              // the checks; tool buttons name the command they run in target
};

struct TCommandEntry {
    const char* menu;    // "Modify/Colors/Swap Channels", "View", "ToolBar", "ToolBar/Open", ...
    const char* caption; // the item's caption, also its key in FActions
    const char* handler; // the main form's handler this row stands for
    TCommandKind kind;
    const char* target;  // filter identifier, handler key, or the command a button runs
    const char* note;    // feature rows: the install function that connects them
    bool hidden = false; // items the menus hold but do not show
    const char* shortcut = nullptr; // the key, as Qt's portable text ("Ctrl+O", "F1", "Home")
};

namespace commandtable {

// Placed by the table, connected by the feature's own install function.
inline constexpr const char* kBatchFeature = "InstallBatchCommands";
inline constexpr const char* kFullScreenFeature = "InstallFullScreenCommands";
inline constexpr const char* kInfoFeature = "InstallImageInfo";
inline constexpr const char* kDialogsFeature = "InstallDialogCommands";
inline constexpr const char* kConfigFeature = "InstallConfigCommands";
inline constexpr const char* kPreProcFeature = "InstallPreProcessCommands";
inline constexpr const char* kExportFeature = "InstallExportCommands";

// The tool bar's rows are "ToolBar"; a button's drop-down is
// "ToolBar/<button>"; the tool bar's own pop-up menu is "ToolBarPopup".
inline constexpr const char* kToolBar = "ToolBar";
inline constexpr const char* kToolBarPopup = "ToolBarPopup";

using K = TCommandKind;

// The row that runs a built-in filter: its place, caption, handler and key
// come from the filter's own row.
constexpr TCommandEntry FilterItem(std::string_view identifier)
{
    const TBuiltinFilterRow& row = BuiltinFilterRow(identifier);
    if (!row.place.menu)
        throw "this built-in filter has no menu item of its own";
    return TCommandEntry{row.place.menu, row.place.caption, row.place.handler, TCommandKind::Filter,
                         row.identifier, "",                row.place.hidden,  row.place.shortcut};
}

// clang-format off
inline constexpr TCommandEntry kRows[] = {
    // File
    {"File", "Open...", "Open1Click", K::Listed, "", "", false, "Ctrl+O"},
    {"File", "ReLoad Image", "ReOpen1Click", K::Listed, "", "", false, "Ctrl+Z"},
    {"File", "Save...", "Save1Click", K::Listed, "", "", false, "Ctrl+S"},
    {"File", "Save As...", "SaveAs1Click", K::Listed, "", "", false, "F2"},
    {"File", "Printer Setup...", "PrinterSetup1Click", K::Listed, "", ""},
    {"File", "Print...", "Print1Click", K::Listed, "", ""},
    {"File", "Open Directory...", "OpenDirectory1Click", K::Listed, "", "", false, "Ctrl+D"},
    {"File", "Open Directory Recursively...", "OpenDirectoryRecursively1Click", K::Listed, "", "", false, "Ctrl+R"},
    {"File", "Open from internet URL...", "OpenfrominternetURL1Click", K::Listed, "", "", false, "Ctrl+U"},
    {"File", "Batch Conversion...", "BatchConversion1Click", K::Feature, "", kBatchFeature},
    {"File", "Batch File Rename...", "BatchFileRename1Click", K::Feature, "", kBatchFeature},
    {"File", "Save As Multi-Page", "Saveasmultipage1Click", K::Handler, "multipage", ""},
    {"File/Import", "Video for Windows", "VideoforWindows1Click", K::Feature, "", kExportFeature},
    {"File/Export", "Create autorun for CD slideshow...", "CreateautorunClick", K::Feature, "", kExportFeature},
    {"File/Export", "Create thumbnails HTML...", "ThumbnailsHTML1Click", K::Feature, "", kExportFeature},
    {"File", "Close", "Close1Click", K::Listed, "", "", false, "Ctrl+Q"},

    // Edit
    {"Edit", "Copy", "Copy1Click", K::Listed, "", "", false, "Ctrl+C"},
    {"Edit", "Paste", "Paste1Click", K::Listed, "", "", false, "Ctrl+V"},

    // List
    {"List", "First", "First1Click", K::Listed, "", "", false, "Home"},
    {"List", "Prev", "Prev1Click", K::Listed, "", ""},
    {"List", "Play / Stop", "Play1Click", K::Listed, "", ""},
    {"List", "Next", "Next1Click", K::Listed, "", ""},
    {"List", "Last", "Last1Click", K::Listed, "", "", false, "End"},
    {"List", "Add Files...", "AddFiles1Click", K::Listed, "", "", false, "Ctrl+A"},
    {"List", "Add Directory...", "AddDirectory1Click", K::Listed, "", ""},
    {"List", "Add Directory Recursively...", "AddDirectoryRecursively1Click", K::Listed, "", ""},
    {"List", "Add URL...", "AddURL1Click", K::Listed, "", ""},
    {"List", "Save List...", "SaveList1Click", K::Listed, "", ""},

    // View
    {"View/Zoom", "Zoom Out", "Less1Click", K::Listed, "", "", false, "F5"},
    {"View/Zoom", "Zoom In", "More1Click", K::Listed, "", "", false, "F6"},
    {"View/Zoom", "Goto Zoom", "GotoZOOM1Click", K::Listed, "", ""},
    {"View/Zoom", "Zoom = 0 (1:1)", "Zoom111Click", K::Listed, "", "", false, "F8"},
    {"View/Zoom", "Fit Zoom to SCREEN", "FitZoomToSCREEN1Click", K::Listed, "", ""},
    {"View/Zoom", "Fit Image to WINDOW", "FitImageToWindow1Click", K::Listed, "", ""},
    {"View/Zoom", "Fit Window to Image (Auto Resize Window)", "AutoResize1Click", K::Listed, "", ""},
    {"View", "Play List", "FileList1Click", K::Listed, "", ""},
    {"View", "Thumbnails", "Thumbnails1Click", K::Listed, "", ""},
    {"View", "Multi-Folder Manager", "Filecopier1Click", K::Feature, "", kBatchFeature},
    {"View", "Window Tabs", "WindowTabs1Click", K::Feature, "", kFullScreenFeature},
    {"View", "Image Info", "Imageinfo1Click", K::Feature, "", kInfoFeature, false, "F1"},
    {"View", "Histogram", "Histogram1Click", K::Listed, "", ""},
    {"View", "Compare Image", "CompareImage1Click", K::Handler, "compare", ""},
    {"View", "Full Screen Navigate...", "FullScreenNavigate1Click", K::Feature, "", kFullScreenFeature, false, "F10"},
    {"View", "Full Screen Panoramic...", "FullScreenPanoramic1Click", K::Feature, "", kFullScreenFeature, false, "F11"},
    {"View", "Full Screen Preview...", "FullWindowPreview1Click", K::Listed, "", "", false, "F9"},

    // Tools: the image window's tool table (windows/ToolTable.h) gives
    // these items their keys.
    {"Tools", "Zoom", "Zoom1Click", K::Listed, "", ""},
    {"Tools", "Hand Move", "HandMove1Click", K::Listed, "", ""},
    {"Tools", "Pointer", "Pointer1Click", K::Listed, "", ""},
    {"Tools", "Line Length", "Length1Click", K::Listed, "", ""},
    {"Tools", "Color picker", "Dropper1Click", K::Listed, "", ""},
    {"Tools", "Rectangle Selection", "RectangleSelection1Click", K::Listed, "", ""},
    {"Tools", "Freehand Selection", "FreehandSelection1Click", K::Listed, "", ""},
    {"Tools", "Polygon Selection", "PoligonSelection1Click", K::Listed, "", ""},
    {"Tools", "Ellipse Selection", "EllipseSelection1Click", K::Listed, "", ""},
    {"Tools", "Select None", "SelectNone1Click", K::Listed, "", "", false, "Del"},
    {"Tools", "Selection Info...", "SelectionInfo1Click", K::Listed, "", ""},

    // Modify > Colors
    {"Modify/Colors/Convert Colors", "-> 16M RGB (24bit)", "N16M24bit1Click", K::Listed, "", ""},
    {"Modify/Colors/Convert Colors", "-> Grey (8bit)", "Grey8bit1Click", K::Listed, "", ""},
    {"Modify/Colors/Convert Colors", "-> 256c (8bit)", "N256c8bit1Click", K::Listed, "", ""},
    {"Modify/Colors/Convert Colors", "-> 16c (4bit)", "N16c4bit1Click", K::Listed, "", ""},
    {"Modify/Colors/Convert Colors", "-> 2c (1bit)", "N2c1bit1Click", K::Listed, "", ""},
    {"Modify/Colors/Convert Colors", "-> Mono (1bit)", "Mono1bit1Click", K::Listed, "", ""},
    {"Modify/Colors/Convert Colors", "-> RGBA (32bit)", "RGBA32bit1Click", K::Listed, "", ""},
    FilterItem("QEL_COLOR_NEGATIVE"),
    FilterItem("QEL_COLOR_THRESHOLD"),
    FilterItem("QEL_COLOR_BRIGHTNESS"),
    FilterItem("QEL_COLOR_CONTRAST"),
    FilterItem("QEL_COLOR_BRIGHTNESS_CONTRAST"),
    FilterItem("QEL_COLOR_CONTRAST_ENHANCE"),
    FilterItem("QEL_COLOR_CONTRAST_ENHANCE_LIGHTER"),
    FilterItem("QEL_COLOR_CONTRAST_ENHANCE_DARKER"),
    FilterItem("QEL_COLOR_SATURATION_ENHANCE_LOW"),
    FilterItem("QEL_COLOR_SATURATION_ENHANCE_MED"),
    FilterItem("QEL_COLOR_SATURATION_ENHANCE_HIGH"),
    FilterItem("QEL_COLOR_SATURATION_ENHANCE"),
    FilterItem("QEL_COLOR_ADJUST_RGB"),
    {"Modify/Colors", "Adjust Histogram", "AdjustHistogram1Click", K::Feature, "", kDialogsFeature},
    FilterItem("QEL_HISTOGRAM_EQUALIZE"),
    FilterItem("QEL_HISTOGRAM_STRETCH"),
    FilterItem("QEL_HISTOGRAM_STRETCH_HALF_PERCENT"),
    FilterItem("QEL_HISTOGRAM_STRETCH_CUSTOM"),
    FilterItem("QEL_CHANNEL_SWAP_RGB_BGR"),
    FilterItem("QEL_CHANNEL_SWAP_RGB_RBG"),
    FilterItem("QEL_CHANNEL_SWAP_RGB_BRG"),
    FilterItem("QEL_CHANNEL_SWAP_RGB_GRB"),
    FilterItem("QEL_CHANNEL_SWAP_RGB_GBR"),
    {"Modify/Colors/Extract Channel", "Red", "Red1Click", K::Handler, "extract.red", ""},
    {"Modify/Colors/Extract Channel", "Green", "Green1Click", K::Handler, "extract.green", ""},
    {"Modify/Colors/Extract Channel", "Blue", "Blue1Click", K::Handler, "extract.blue", ""},
    FilterItem("QEL_CHANNELS_EXTRACT_RED_GREEN"),
    FilterItem("QEL_CHANNELS_EXTRACT_RED_BLUE"),
    FilterItem("QEL_CHANNELS_EXTRACT_GREEN_BLUE"),
    FilterItem("QEL_COLOR_SPACE_RGB_HSL"),
    FilterItem("QEL_COLOR_SPACE_HSL_RGB"),
    FilterItem("QEL_COLOR_SPACE_RGB_YUV"),
    FilterItem("QEL_COLOR_SPACE_YUV_RGB"),
    FilterItem("QEL_COLOR_SPACE_RGB_CMYK"),
    FilterItem("QEL_COLOR_SPACE_CMYK_RGB"),
    {"Modify/Colors", "Combine from RGB...", "CombinefromRGB1Click", K::Feature, "", kDialogsFeature},

    // Modify > Palette
    {"Modify/Palette", "View and Modify...", "Pelette1Click", K::Listed, "", ""},
    {"Modify/Palette", "Order Palette by Luminance", "OrderByLuminance1Click", K::Listed, "", ""},
    {"Modify/Palette", "Use current palette to view all images", "Usecurrentpaletteasdefault1Click", K::Listed, "", ""},
    {"Modify/Palette", "Use each image original palette", "Useimagepalette1Click", K::Listed, "", ""},
    {"Modify/Palette", "Load Palette...", "LoadPalette1Click", K::Listed, "", ""},
    {"Modify/Palette", "Save Palette...", "SavePalette1Click", K::Listed, "", ""},

    // Modify > Image
    {"Modify/Image", "Resize...", "Resize1Click", K::Handler, "resize", ""},
    {"Modify/Image", "Canvas size...", "Canvassize1Click", K::Handler, "canvas", ""},
    FilterItem("QEL_IMAGE_ROTATE"),
    FilterItem("QEL_IMAGE_ROTATE_90_LEFT"),
    FilterItem("QEL_IMAGE_ROTATE_90_RIGHT"),
    {"Modify/Image", "Straighten", "Straighten1Click", K::Handler, "straighten", ""},
    FilterItem("QEL_IMAGE_FLIP"),
    FilterItem("QEL_IMAGE_MIRROR"),
    FilterItem("QEL_IMAGE_ROTATE_BY_EXIF"),
    {"Modify/Image", "Crop into selection", "Cropintoselection1Click", K::Handler, "crop", ""},
    {"Modify/Image", "Add Image...", "AddImage1Click", K::Feature, "", kDialogsFeature},

    // Modify > Selection
    {"Modify/Selection", "Select none", "Selectnone1Click", K::Listed, "", ""},
    {"Modify/Selection", "Load Selection...", "LoadSelection1Click", K::Listed, "", ""},
    {"Modify/Selection", "Save Selection...", "SaveSelection1Click", K::Listed, "", ""},
    {"Modify/Selection", "Create Mask from Selection", "CreateMask1Click", K::Listed, "", ""},
    {"Modify/Selection", "Create Selection from Mask", "LoadSelectionfromMask1Click", K::Listed, "", ""},
    {"Modify/Selection", "Print scale bar", "Printscalebar1Click", K::Listed, "", ""},
    {"Modify/Selection", "Draw selection contours", "Drawselectioncontours1Click", K::Listed, "", ""},
    {"Modify/Selection", "Obtain selected area", "Obtainselectedarea1Click", K::Listed, "", ""},

    // Modify > Filters, Arithmetic, Effects, Meta-Data
    FilterItem("QEL_FILTER_BLUR"),
    FilterItem("QEL_FILTER_BLUR_GAUSSIAN"),
    FilterItem("QEL_FILTER_BLUR_SMOOTH"),
    FilterItem("QEL_FILTER_SHARPEN"),
    FilterItem("QEL_FILTER_SHARPEN_MORE"),
    FilterItem("QEL_FILTER_EDGES_FIND"),
    FilterItem("QEL_IMAGE_DEINTERLACE"),
    {"Modify/Arithmetic", "Lightest (Max)", "LightestMax1Click", K::Listed, "", ""},
    {"Modify/Arithmetic", "Darkest (Min)", "DarkestMin1Click", K::Listed, "", ""},
    {"Modify/Arithmetic", "Difference", "Difference1Click", K::Listed, "", ""},
    {"Modify/Arithmetic", "Add", "Add1Click", K::Listed, "", ""},
    {"Modify/Arithmetic", "Subtract", "Subtract1Click", K::Listed, "", ""},
    {"Modify/Arithmetic", "Average", "Average1Click", K::Listed, "", ""},
    FilterItem("QEL_EFFECT_DROP_SHADOW"),
    {"Modify/Meta-Data", "Load meta-data from external file", "Loadmetadatafromexternalfile1Click", K::Feature, "", kInfoFeature},
    {"Modify/Meta-Data", "Write EXIF/IPTC tags into JPEG file", "WriteEXIFIPTCtagsintoJPEGfile1Click", K::Feature, "", kInfoFeature},
    {"Modify/Meta-Data", "Clear meta-data from memory (leave file intact)", "Clearmetadatafrommemoryleavefileintact1Click", K::Feature, "", kInfoFeature},
    {"Modify/Meta-Data", "Remove thumbnail from EXIF meta-data  (leave file intact)", "RemovethumbnailfromEXIFmetadataleavefileintact1Click", K::Feature, "", kInfoFeature},
    // The scripts themselves follow the editor, as the script manager finds them.
    {"Modify/Scripts", "Script Editor...", "Createnewscript1Click", K::Listed, "", ""},
    {"Modify", "Pre-Process", "PreProcess2Click", K::Feature, "", kPreProcFeature, false, "Ctrl+P"},
    {"Modify", "Filter Browser...", "FilterBrowser1Click", K::Feature, "", kDialogsFeature},
    // The plug-in libraries' own sub-menus under Modify reach their filters.
    {"Modify", "Plug-in Filters...", "PluginFilters1Click", K::Feature, "", kDialogsFeature, true},

    // Options
    {"Options", "Preferences...", "Preferences1Click", K::Feature, "", kConfigFeature},
    {"Options", "Installed Formats...", "InstalledFormats1Click", K::Feature, "", kConfigFeature},
    {"Options", "Installed Filters...", "InstalledFilters1Click", K::Feature, "", kConfigFeature},
    {"Options", "Logs...", "ErrorLog1Click", K::Feature, "", kConfigFeature},
    {"Options", "Configure Pre-Process", "ConfigurePreProcess1Click", K::Feature, "", kConfigFeature},

    // Help
    {"Help", "Help...", "Help2Click", K::Handler, "help", ""},
    {"Help", "Hot Keys...", "HotKeys1Click", K::Feature, "", kConfigFeature},
    {"Help", "Check for Update...", "CheckUpdate1Click", K::Feature, "", kConfigFeature},
    {"Help", "TAVIX Home Page", "TavixHomePage1Click", K::Handler, "web.TavixHomePage", ""},
    {"Help", "TAVIX Software Page", "TavixSoftwarePage1Click", K::Handler, "web.TavixSoftwarePage", ""},
    {"Help", "Oculen Page", "OculenPage1Click", K::Handler, "web.OculenPage", ""},
    {"Help", "On-Line Documentation", "OnLineDocumentation1Click", K::Handler, "web.OnLineDocumentation", ""},
    {"Help", "Get More Plug-ins", "GetMorePlugins1Click", K::Handler, "web.GetMorePlugins", ""},
    {"Help", "About Tavix Oculen...", "About1Click", K::Feature, "", kConfigFeature},

    // The tool bar: Open with its drop-down of the open commands, Prev, Play
    // with the slide-show types, Next, then the table's own buttons.
    {"ToolBar", "Open", "Open1Click", K::Listed, "Open...", ""},
    {"ToolBar/Open", "Open...", "Open1Click", K::Existing, "", ""},
    {"ToolBar/Open", "Open Directory...", "OpenDirectory1Click", K::Existing, "", ""},
    {"ToolBar/Open", "Open Directory Recursively...", "OpenDirectoryRecursively1Click", K::Existing, "", ""},
    {"ToolBar/Open", "Open from internet URL...", "OpenfrominternetURL1Click", K::Existing, "", ""},
    {"ToolBar", "Prev", "Prev1Click", K::Listed, "Prev", ""},
    {"ToolBar", "Play", "Play1Click", K::Listed, "Play / Stop", ""},
    {"ToolBar/Play", "Normal Slide Show", "NormalSlideshow1Click", K::Listed, "", ""},
    {"ToolBar/Play", "Smooth Transition", "SmoothTransition3Click", K::Listed, "", ""},
    {"ToolBar/Play", "Slide Down", "SlideDown2Click", K::Listed, "", ""},
    {"ToolBar/Play", "Slide Left", "SlideLeft2Click", K::Listed, "", ""},
    {"ToolBar", "Next", "Next1Click", K::Listed, "Next", ""},
    {"ToolBar", "Speed", "SpeedBtnClick", K::Handler, "speed", ""},
    {"ToolBar", "Rotate Left", "rotLButtonClick", K::Filter, "QEL_IMAGE_ROTATE_90_LEFT", ""},
    {"ToolBar", "Rotate Right", "rotRButtonClick", K::Filter, "QEL_IMAGE_ROTATE_90_RIGHT", ""},
    {"ToolBar", "Pre-Proc", "PreProcess2Click", K::Feature, "", kPreProcFeature},
    {"ToolBar/Pre-Proc", "Configure Pre-Process", "ConfigurePreProcess1Click", K::Listed, "", ""},
    {"ToolBar/Pre-Proc", "Pre-Process", "PreProcess2Click", K::Listed, "", ""},
    {"ToolBar", "Zoom 1:1", "zoom11BtnClick", K::Handler, "zoom11", ""},
    {"ToolBar", "Fit Image", "fitBtnClick", K::Handler, "fit", ""},
    {"ToolBar", "Stretch", "ToolButton9Click", K::Handler, "stretch", ""},
    {"ToolBar", "Full Screen", "fullBtnClick", K::Feature, "", kFullScreenFeature},
    {"ToolBar", "Panoramic", "panoBtnClick", K::Feature, "", kFullScreenFeature},
    {"ToolBar", "Play List", "ListToolButtonClick", K::Existing, "Play List", ""},
    {"ToolBar", "Thumbs", "ThumbToolButtonClick", K::Existing, "Thumbnails", ""},
    {"ToolBar", "Info", "infoBtnClick", K::Existing, "Image Info", ""},
    {"ToolBar", "Folders", "folderBtnClick", K::Existing, "Multi-Folder Manager", ""},
    // The tool bar's pop-up menu.
    {"ToolBarPopup", "Show Captions", "ShowCaptions1Click", K::Handler, "captions", ""},
};
// clang-format on

inline constexpr int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));

inline bool IsToolBarRow(const TCommandEntry& row)
{
    return std::strcmp(row.menu, kToolBar) == 0;
}

// A drop-down of a tool button: the button's caption, or nullptr.
inline const char* DropDownOf(const TCommandEntry& row)
{
    const std::size_t n = std::strlen(kToolBar);
    return std::strncmp(row.menu, kToolBar, n) == 0 && row.menu[n] == '/' ? row.menu + n + 1 : nullptr;
}

} // namespace commandtable
