#include "LanguageForms.h"

void TranslateToolWindows(TMainForm*) {}
