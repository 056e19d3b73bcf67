// View > "Multi-Folder Manager": the multi-folder file manager, created on
// first use and docked in the image window, and the main form's handling of
// its operations.
#pragma once

class TMainForm;

void InstallFileWorkCommand(TMainForm* form);
