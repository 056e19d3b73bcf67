// Product constants: identifiers, folder names, script files and script
// group names. Folder constants carry no trailing separator; the data-folder
// constants begin with one and are appended to the user's data folder
// (FileUtils' GetUserDataFolder: $XDG_DATA_HOME), which has none.
#pragma once

inline constexpr const char* AppIdentifier = "TAVIXOculen5";
inline constexpr const char* ProductTitle = "TAVIX Oculen n5";
inline constexpr const char* ProductFolder = "Oculen5";
inline constexpr const char* FilterPluginFolder = "plugin_filters";
inline constexpr const char* FormatPluginFolder = "plugin_formats";
inline constexpr const char* ScriptFolder = "scripts";
inline constexpr const char* MakerDataFolder = "/TAVIX";
inline constexpr const char* ProductDataFolder = "/TAVIX/Oculen5";
inline constexpr const char* PreProcessScriptFile = "/TAVIX/Oculen5/preProcess.qsc";
inline constexpr const char* BatchConvertScriptFile = "/TAVIX/Oculen5/batchConvert.qsc";
inline constexpr const char* StandardScriptGroup = "Standard";
inline constexpr const char* UserScriptGroup = "User defined";
