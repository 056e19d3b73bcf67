/*
 * Builds the four-step start-up wizard as one dialog: a coloured banner with a numbered marker per
 * step, four stacked panels of which only the current one shows, and Prev/Next/Done buttons that
 * move between them. ShowStep alone decides which panel, marker and buttons are live, so the
 * constructor ends by calling it once. The panel buttons hold no logic of their own; each runs the
 * matching std::function the main form assigned, and does nothing while that function is empty.
 * The view radio buttons act on the main form's window actions through RadioClick, remembering
 * what they hid so the other choice can show it again.
 */
#include "WizardUnit.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The step pictures: 0 for the other steps, 1 for the current one.
QPixmap StepPicture(int image)
{
    // Drawn at run time, so no image resources are needed; the transparent fill lets the banner
    // colour show around the circle.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    // Image 1 (current step) gets a warm fill, any other value the dark fill that matches the
    // banner.
    p.setBrush(image == 1 ? QColor(255, 200, 0) : QColor(0, 70, 110));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    return pm;
}

// A small picture of a window layout: simple (one pane) or advanced.
QPixmap ViewPicture(bool advanced)
{
    // A 120 x 80 sketch: a one-pixel black border, a title strip along the top, then either one
    // large pane or three panes.
    QPixmap pm(120, 80);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 119, 79);
    p.fillRect(1, 1, 118, 10, QColor(0, 102, 153));
    if (advanced) {
        // Advanced: a left column, a strip at the bottom right and the main pane above it.
        p.fillRect(2, 13, 30, 64, QColor(220, 220, 220));
        p.fillRect(34, 60, 84, 17, QColor(200, 200, 200));
        p.fillRect(34, 13, 84, 45, QColor(150, 180, 210));
    } else {
        p.fillRect(2, 13, 116, 64, QColor(150, 180, 210));
    }
    return pm;
}

QPlainTextEdit* Memo(const QString& text, QWidget* parent)
{
    // A read-only, frameless text box used for each step's explanation; its height is capped at
    // 110 so the buttons below stay in view.
    auto* m = new QPlainTextEdit(text, parent);
    m->setReadOnly(true);
    m->setFrameShape(QFrame::NoFrame);
    m->setMaximumHeight(110);
    return m;
}

QPushButton* Button(const QString& caption, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    // The object name is set from the Latin-1 name, so every button can be found by name.
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TStartupWizardForm::TStartupWizardForm(QWidget* parent) : QDialog(parent)
{
    // The update check knows the wizard by this name.
    setObjectName(QStringLiteral("StartupWizardForm"));
    setWindowTitle(QStringLiteral("Start-up Wizard"));
    setModal(true);
    resize(520, 400);

    // The banner is laid out first, then each of the four panels with stretch factor 1, then the
    // button row.
    auto* top = new QVBoxLayout(this);
    auto* banner = new QWidget(this);
    banner->setAutoFillBackground(true);
    QPalette bp = banner->palette();
    bp.setColor(QPalette::Window, QColor(0, 102, 153));
    banner->setPalette(bp);
    auto* bl = new QHBoxLayout(banner);
    // One image/number pair per step, each followed by a stretch, so the four pairs spread across
    // the banner.
    for (int i = 0; i < 4; ++i) {
        StepImage[i] = new QLabel(banner);
        StepImage[i]->setObjectName(QStringLiteral("imgStep%1").arg(i + 1));
        StepLabel[i] = new QLabel(QString::number(i + 1), banner);
        StepLabel[i]->setObjectName(QStringLiteral("step%1Label").arg(i + 1));
        QFont f = StepLabel[i]->font();
        f.setBold(true);
        // Four points larger than the default font, to make the step numbers stand out.
        f.setPointSize(f.pointSize() + 4);
        StepLabel[i]->setFont(f);
        bl->addWidget(StepImage[i]);
        bl->addWidget(StepLabel[i]);
        bl->addStretch();
    }
    top->addWidget(banner);

    // Step 1: associations.
    Panel[0] = new QWidget(this);
    {
        auto* l = new QVBoxLayout(Panel[0]);
        l->addWidget(Memo(QStringLiteral("Thank you for installing TAVIX Oculen 5!\n\n"
                                         "You can make this program the one that opens image files when you "
                                         "double click them. Choose the image formats to associate with it."),
                          Panel[0]));
        BitBtn4 = Button(QStringLiteral("Choose Formats to Associate"), "BitBtn4", Panel[0]);
        l->addWidget(BitBtn4);
        l->addStretch();
        // Each panel button only forwards to its command, checking first that the main form set
        // one.
        connect(BitBtn4, &QPushButton::clicked, this, [this] {
            if (OnChooseFormats)
                OnChooseFormats();
        });
    }
    // Step 2: language.
    Panel[1] = new QWidget(this);
    {
        auto* l = new QVBoxLayout(Panel[1]);
        l->addWidget(Memo(QStringLiteral("The program can speak a language other than English. Detect your "
                                         "language automatically, or select a language file."),
                          Panel[1]));
        auto* row = new QHBoxLayout;
        BitBtn1 = Button(QStringLiteral("Detect Automatically"), "BitBtn1", Panel[1]);
        BitBtn2 = Button(QStringLiteral("Select Language"), "BitBtn2", Panel[1]);
        row->addWidget(BitBtn1);
        row->addWidget(BitBtn2);
        l->addLayout(row);
        l->addStretch();
        connect(BitBtn1, &QPushButton::clicked, this, [this] {
            if (OnDetectLanguage)
                OnDetectLanguage();
        });
        connect(BitBtn2, &QPushButton::clicked, this, [this] {
            if (OnSelectLanguage)
                OnSelectLanguage();
        });
    }
    // Step 3: visible windows.
    Panel[2] = new QWidget(this);
    {
        auto* l = new QVBoxLayout(Panel[2]);
        auto* pics = new QHBoxLayout;
        auto* g = new QButtonGroup(Panel[2]);
        // Both radio buttons go into one QButtonGroup, which makes them exclusive.
        RadioButton1 = new QRadioButton(QStringLiteral("Simple View"), Panel[2]);
        RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
        RadioButton2 = new QRadioButton(QStringLiteral("Advanced View"), Panel[2]);
        RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
        // Advanced View starts checked, and checked_ records it, so a first click on Advanced View
        // is ignored by RadioClick.
        RadioButton2->setChecked(true);
        checked_ = RadioButton2;
        g->addButton(RadioButton1);
        g->addButton(RadioButton2);
        // Pairs each radio button with the picture it stands under: false gives the one-pane
        // sketch, true the three-pane one.
        for (auto [radio, advanced] : {std::pair{RadioButton1, false}, std::pair{RadioButton2, true}}) {
            auto* col = new QVBoxLayout;
            auto* pic = new QLabel(Panel[2]);
            pic->setPixmap(ViewPicture(advanced));
            col->addWidget(pic);
            col->addWidget(radio);
            pics->addLayout(col);
        }
        l->addLayout(pics);
        l->addWidget(Memo(QStringLiteral("You can always change visible windows later and customize the window "
                                         "according to your personal desire!!!"),
                          Panel[2]));
        // A click on the unchecked button switches the view.
        connect(RadioButton1, &QRadioButton::clicked, this, &TStartupWizardForm::RadioClick);
        connect(RadioButton2, &QRadioButton::clicked, this, &TStartupWizardForm::RadioClick);
    }
    // Step 4: update check.
    Panel[3] = new QWidget(this);
    {
        auto* l = new QVBoxLayout(Panel[3]);
        l->addWidget(Memo(QStringLiteral("Now you can check for Oculen updates.\n"
                                         "It's possible to do it later through Configuration panel."),
                          Panel[3]));
        BitBtn3 = Button(QStringLiteral("Check for update"), "BitBtn3", Panel[3]);
        l->addWidget(BitBtn3);
        l->addStretch();
        connect(BitBtn3, &QPushButton::clicked, this, [this] {
            if (OnCheckForUpdate)
                OnCheckForUpdate();
        });
    }
    for (int i = 0; i < 4; ++i) {
        Panel[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        // All panels share the middle of the dialog; ShowStep hides all but one.
        top->addWidget(Panel[i], 1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    prevBtn = Button(QStringLiteral("Prev"), "prevBtn", this);
    nextBtn = Button(QStringLiteral("Next"), "nextBtn", this);
    doneBtn = Button(QStringLiteral("Done"), "doneBtn", this);
    for (QPushButton* b : {prevBtn, nextBtn, doneBtn})
        buttons->addWidget(b);
    top->addLayout(buttons);
    // Before the first ShowStep, Prev and Done start disabled, as for step 0.
    prevBtn->setEnabled(false);
    doneBtn->setEnabled(false);
    // Prev and Next step by one from current_; ShowStep clamps the result, so a step outside 0 to
    // 3 can never be reached.
    connect(prevBtn, &QPushButton::clicked, this, [this] { ShowStep(current_ - 1); });
    connect(nextBtn, &QPushButton::clicked, this, [this] { ShowStep(current_ + 1); });
    connect(doneBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Sets the initial state: panel 1 shown, the others hidden, the first marker highlighted.
    ShowStep(0);
}

void TStartupWizardForm::RadioClick()
{
    // Only the radio buttons are connected to this slot, so a null cast result means it was called
    // some other way.
    auto* clicked = qobject_cast<QRadioButton*>(sender());
    if (!clicked || clicked == checked_)
        return;
    checked_ = clicked;
    // Simple View: every enabled, checked window action is triggered to hide its window, and is
    // recorded so Advanced View can undo exactly that.
    if (clicked == RadioButton1) {
        // The image window alone, whatever shows at the moment.
        hidden_.clear();
        for (QAction* a : WindowActions)
            if (a && a->isEnabled() && a->isChecked()) {
                a->trigger();
                hidden_ << a;
            }
    } else {
        // Advanced View triggers again only the recorded actions that still exist (QPointer
        // becomes null once an action is deleted), are enabled and are unchecked now, so windows
        // the user already showed are left alone.
        for (const QPointer<QAction>& a : hidden_)
            if (a && a->isEnabled() && !a->isChecked())
                a->trigger();
        hidden_.clear();
    }
    // Gives focus back to the wizard after the triggered actions have shown or hidden other
    // windows.
    activateWindow();
}

void TStartupWizardForm::ShowStep(int n)
{
    // For example, Prev on step 0 asks for -1, which clamps to 0; Next on step 3 asks for 4, which
    // clamps to 3.
    current_ = std::clamp(n, 0, 3);
    // The last step turns off Next and turns on Done; the first turns off Prev.
    if (current_ == 3) {
        nextBtn->setEnabled(false);
        doneBtn->setEnabled(true);
    } else if (current_ == 0) {
        nextBtn->setEnabled(true);
        prevBtn->setEnabled(false);
    } else {
        prevBtn->setEnabled(true);
        nextBtn->setEnabled(true);
    }
    for (int i = 0; i < 4; ++i) {
        Panel[i]->setVisible(i == current_);
        // The current step gets picture 1 and a yellow number; every other step gets picture 0 and
        // a white number.
        StepImage[i]->setPixmap(StepPicture(i == current_ ? 1 : 0));
        QPalette p = StepLabel[i]->palette();
        p.setColor(QPalette::WindowText, i == current_ ? Qt::yellow : Qt::white);
        StepLabel[i]->setPalette(p);
    }
}
