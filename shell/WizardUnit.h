// TStartupWizardForm: the four-step guide shown at the first start. Each
// step offers one thing (associations, language, visible windows, update
// check); the wizard stores nothing itself, its buttons run the main form's
// commands given to it.
#pragma once

#include <QAction>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;

class TStartupWizardForm : public QDialog {
public:
    explicit TStartupWizardForm(QWidget* parent = nullptr);

    // The main form's commands.
    std::function<void()> OnChooseFormats;   // configuration dialog, "File Types" page
    std::function<void()> OnDetectLanguage;  // automatic language choice
    std::function<void()> OnSelectLanguage;  // a language file
    std::function<void()> OnCheckForUpdate;
    // The View items of the play list, thumbnail browser, folder manager and
    // image information windows (checked while their window shows). "Simple
    // View" hides those that show; "Advanced View" shows them again.
    QList<QAction*> WindowActions;

    void ShowStep(int n);

    QWidget* Panel[4] = {};
    QLabel* StepLabel[4] = {};
    QLabel* StepImage[4] = {};
    QPushButton *prevBtn = nullptr, *nextBtn = nullptr, *doneBtn = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr, *BitBtn4 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;

private:
    void RadioClick();
    int current_ = 0;
    QRadioButton* checked_ = nullptr;
    QList<QPointer<QAction>> hidden_; // what "Simple View" hid
};
