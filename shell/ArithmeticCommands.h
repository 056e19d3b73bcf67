// The main form's "Arithmetic" commands: the files selected in the play list
// folded into the current image, pixel by pixel (TMainForm::ApplyArithmetic).
#pragma once

#include <QStringList>

class QMenu;
class TMainForm;
class TPlayListModel;

// The play list's selection made to fit the operation (codes 0 to 5, as
// TArithmeticOp), with the pop-ups that say so: the paths to fold, in list
// order. Empty when the list is.
QStringList ChooseArithmeticFiles(TPlayListModel& list, int code);

// "Arithmetic" under the parent with its six commands; each action also
// enters the main form's action map by caption.
void AddArithmeticMenu(QMenu* parent, TMainForm* form);
