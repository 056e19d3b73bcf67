/*
 * Runs the Batch Rename dialog over the play list. FillList takes the selected entries, or all of
 * them, into rows_. Every mask, case, counter or overwrite change calls UpdatePreview, which
 * recomputes the names, reruns the check in ShowRows and redraws the list. ConvertBtnClick renames
 * the rows one by one on the GUI thread, pumping events between files so Esc can clear FRunning
 * and stop the loop. While FRunning is set, UpdatePreview does nothing and Rename All stays
 * disabled; renamed files are reported to the play-list model and to OnRenamed.
 */
#include "BatchRenameUnit.h"

#include "HostServices.h"
#include "windows/PlayListModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

TBatchRenameForm::TBatchRenameForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BatchRenameForm"));
    setWindowTitle(QStringLiteral("Batch Rename"));
    resize(640, 480);
    auto* main = new QVBoxLayout(this);
    // Each combo's index goes straight into NameCase or ExtCase, so the item order must stay
    // Unchanged, lower, UPPER to match ApplyCase's 0, 1 and 2.
    auto caseCombo = [](QWidget* owner) {
        auto* c = new QComboBox(owner);
        c->addItems({QStringLiteral("Unchanged"), QStringLiteral("lower"), QStringLiteral("UPPER")});
        return c;
    };

    auto label = [](const QString& text, QWidget* owner, const char* name) {
        auto* l = new QLabel(text, owner);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };

    auto* nameBox = new QGroupBox(QStringLiteral(" New file name mask "), this);
    nameBox->setObjectName(QStringLiteral("GroupBox5"));
    auto* nl = new QGridLayout(nameBox);
    MaskEdit = new QLineEdit(QStringLiteral("[N]"), nameBox);
    auto* NameBtn = new QPushButton(QStringLiteral("[N] Name"), nameBox);
    auto* CounterBtn = new QPushButton(QStringLiteral("[C] Counter"), nameBox);
    auto* YmdBtn = new QPushButton(QStringLiteral("[YMD] Date"), nameBox);
    auto* HmsBtn = new QPushButton(QStringLiteral("[hms] Time"), nameBox);
    nameCaseCombo = caseCombo(nameBox);
    nl->addWidget(MaskEdit, 0, 0, 1, 4);
    nl->addWidget(new QLabel(QStringLiteral("Case:"), nameBox), 0, 4);
    nl->addWidget(nameCaseCombo, 0, 5);
    nl->addWidget(NameBtn, 1, 0);
    nl->addWidget(CounterBtn, 1, 1);
    nl->addWidget(YmdBtn, 1, 2);
    nl->addWidget(HmsBtn, 1, 3);
    main->addWidget(nameBox);

    auto* row2 = new QHBoxLayout;
    auto* extBox = new QGroupBox(QStringLiteral("Extension"), this);
    auto* el = new QGridLayout(extBox);
    extMaskEdit = new QLineEdit(QStringLiteral("[E]"), extBox);
    auto* extBtn = new QPushButton(QStringLiteral("[E] Ext."), extBox);
    extCaseCombo = caseCombo(extBox);
    el->addWidget(extMaskEdit, 0, 0);
    el->addWidget(extBtn, 0, 1);
    el->addWidget(new QLabel(QStringLiteral("Case:"), extBox), 1, 0);
    el->addWidget(extCaseCombo, 1, 1);
    row2->addWidget(extBox);

    auto* counterBox = new QGroupBox(QStringLiteral(" Counter "), this);
    counterBox->setObjectName(QStringLiteral("GroupBox1"));
    auto* cl = new QGridLayout(counterBox);
    DigitsSpin = new QSpinBox(counterBox);
    // The same 1..10 range that UpdateRenamePreview clamps to.
    DigitsSpin->setRange(1, 10);
    DigitsSpin->setValue(1);
    StartSpin = new QSpinBox(counterBox);
    // Any int start is allowed; the preview counts in 64 bits, so later rows past the int maximum
    // do not wrap.
    StartSpin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    StartSpin->setValue(0);
    cl->addWidget(label(QStringLiteral("Digits:"), counterBox, "Label1"), 0, 0);
    cl->addWidget(DigitsSpin, 0, 1);
    cl->addWidget(label(QStringLiteral("Start at:"), counterBox, "Label2"), 1, 0);
    cl->addWidget(StartSpin, 1, 1);
    row2->addWidget(counterBox);

    // "&&" shows a single "&" in a Qt title instead of marking a mnemonic.
    auto* searchBox = new QGroupBox(QStringLiteral("Search && Replace"), this);
    searchBox->setObjectName(QStringLiteral("replaceGroup"));
    auto* sl = new QGridLayout(searchBox);
    searchEdit = new QLineEdit(searchBox);
    replaceEdit = new QLineEdit(searchBox);
    sl->addWidget(label(QStringLiteral("Search for:"), searchBox, "searchLabel"), 0, 0);
    sl->addWidget(searchEdit, 0, 1);
    sl->addWidget(label(QStringLiteral("Replace with:"), searchBox, "replaceLabel"), 1, 0);
    sl->addWidget(replaceEdit, 1, 1);
    row2->addWidget(searchBox);
    main->addLayout(row2);

    auto* fileBox = new QGroupBox(QStringLiteral(" File options"), this);
    fileBox->setObjectName(QStringLiteral("GroupBox3"));
    auto* fl = new QHBoxLayout(fileBox);
    OverwriteCheck = new QCheckBox(QStringLiteral("Overwrite files if exists"), fileBox);
    OverwriteCheck->setObjectName(QStringLiteral("OverwriteCheck"));
    fl->addWidget(OverwriteCheck);
    main->addWidget(fileBox);

    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setHeaderLabels({QStringLiteral("Old File Name"), QStringLiteral("New File Name")});
    ListView->header()->setSectionResizeMode(QHeaderView::Stretch);
    main->addWidget(ListView, 1);

    auto* bottom = new QHBoxLayout;
    StatusPanel0 = new QLabel(this);
    StatusPanel0->setMinimumWidth(60);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setMinimumWidth(50);
    ConvertBtn = new QPushButton(QStringLiteral("Rename All"), this);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    ConvertBtn->setObjectName(QStringLiteral("ConvertBtn"));
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    NameBtn->setObjectName(QStringLiteral("NameBtn"));
    CounterBtn->setObjectName(QStringLiteral("CounterBtn"));
    YmdBtn->setObjectName(QStringLiteral("YmdBtn"));
    HmsBtn->setObjectName(QStringLiteral("HmsBtn"));
    bottom->addWidget(StatusPanel0);
    bottom->addWidget(StatusPanel1, 1);
    bottom->addWidget(ConvertBtn);
    bottom->addWidget(CloseBtn);
    main->addLayout(bottom);

    connect(NameBtn, &QPushButton::clicked, this, [this] { InsertToken(MaskEdit, QStringLiteral("[N]")); });
    connect(CounterBtn, &QPushButton::clicked, this, [this] { InsertToken(MaskEdit, QStringLiteral("[C]")); });
    connect(YmdBtn, &QPushButton::clicked, this, [this] { InsertToken(MaskEdit, QStringLiteral("[YMD]")); });
    connect(HmsBtn, &QPushButton::clicked, this, [this] { InsertToken(MaskEdit, QStringLiteral("[hms]")); });
    connect(extBtn, &QPushButton::clicked, this, [this] { InsertToken(extMaskEdit, QStringLiteral("[E]")); });
    for (QLineEdit* e : {MaskEdit, extMaskEdit, searchEdit, replaceEdit})
        connect(e, &QLineEdit::textChanged, this, &TBatchRenameForm::UpdatePreview);
    for (QComboBox* c : {nameCaseCombo, extCaseCombo})
        connect(c, &QComboBox::currentIndexChanged, this, &TBatchRenameForm::UpdatePreview);
    // Tied to textChanged, and an empty text is skipped, so a field cleared while typing leaves
    // the preview as it was.
    for (QSpinBox* s : {DigitsSpin, StartSpin})
        connect(s, &QSpinBox::textChanged, this, [this](const QString& text) {
            if (!text.isEmpty())
                UpdatePreview();
        });
    // Overwrite changes only the colouring: rows whose target exists outside the batch are marked
    // only while it is off.
    connect(OverwriteCheck, &QCheckBox::toggled, this, &TBatchRenameForm::UpdatePreview);
    connect(ConvertBtn, &QPushButton::clicked, this, &TBatchRenameForm::ConvertBtnClick);
    // done() is called directly, so Close does not pass through the reject() override below.
    connect(CloseBtn, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    // The default asks with a Yes/No box; any answer but Yes keeps the existing file.
    AskReplace = [this](const QString& target) {
        return QMessageBox::question(this, QStringLiteral("Batch Rename"),
                                     QStringLiteral("\"%1\" exists. Overwrite?").arg(target)) == QMessageBox::Yes;
    };
}

void TBatchRenameForm::SetConfig(const TBatchRenConf& config)
{
    FConfig = config;
    // Signals are blocked while the fields are filled, so the preview is not rebuilt once per
    // field; Execute builds it afterwards.
    const QSignalBlocker b1(MaskEdit), b2(searchEdit), b3(replaceEdit), b4(DigitsSpin), b5(StartSpin),
        b6(nameCaseCombo), b7(extCaseCombo), b8(extMaskEdit);
    MaskEdit->setText(FConfig.BatchRenMask);
    searchEdit->setText(FConfig.BatchRenSearch);
    replaceEdit->setText(FConfig.BatchRenRep);
    DigitsSpin->setValue(FConfig.BatchRenDig);
    StartSpin->setValue(FConfig.BatchRenStart);
    // Stored case values above 2 are clamped to 2, the last combo item.
    nameCaseCombo->setCurrentIndex(std::min<int>(FConfig.BatchRenCase, 2));
    extCaseCombo->setCurrentIndex(std::min<int>(FConfig.BatchRenExtCase, 2));
    extMaskEdit->setText(FConfig.BatchRenExtMask);
}

void TBatchRenameForm::GetConfig(TBatchRenConf& config)
{
    FConfig.BatchRenMask = MaskEdit->text();
    FConfig.BatchRenSearch = searchEdit->text();
    FConfig.BatchRenRep = replaceEdit->text();
    FConfig.BatchRenDig = DigitsSpin->value();
    FConfig.BatchRenStart = StartSpin->value();
    // currentIndex() is -1 when nothing is selected; taking the max with 0 stores that as
    // Unchanged.
    FConfig.BatchRenCase = uint8_t(std::max(0, nameCaseCombo->currentIndex()));
    FConfig.BatchRenExtCase = uint8_t(std::max(0, extCaseCombo->currentIndex()));
    FConfig.BatchRenExtMask = extMaskEdit->text();
    config = FConfig;
}

bool TBatchRenameForm::Execute()
{
    // With no model or an empty list the dialog is not shown, and a popup explains why.
    if (FItems && FItems->Count() > 0) {
        FillList();
        UpdatePreview();
        exec();
    } else {
        HostServices().ShowPopupMessage(
            0, QStringLiteral("Batch rename uses files selected in Play List!\nPlease, open some files and try again."));
    }
    return FResult;
}

void TBatchRenameForm::FillList()
{
    rows_.clear();
    if (!FItems)
        return;
    // When nothing is selected, every entry is taken in list order.
    std::vector<int> indexes = FItems->SelectedRows();
    if (indexes.empty())
        for (int i = 0; i < FItems->Count(); ++i)
            indexes.push_back(i);
    for (int i : indexes) {
        TRenameRow r;
        r.ListIndex = i;
        // OldName comes from the entry's caption and OldPath from its path; the check and the
        // rename use OldPath's folder with NewName.
        r.OldName = QFileInfo(FItems->Entry(i).Caption).fileName();
        r.OldPath = FItems->Entry(i).Path;
        // NewName starts equal to OldName, so ShowRows, called before any preview, shows every row
        // as unchanged.
        r.NewName = r.OldName;
        rows_.push_back(r);
    }
    ShowRows();
}

TBatchRenameOptions TBatchRenameForm::Options() const
{
    TBatchRenameOptions o;
    o.Mask = MaskEdit->text();
    o.ExtMask = extMaskEdit->text();
    o.Search = searchEdit->text();
    o.Replace = replaceEdit->text();
    o.Digits = DigitsSpin->value();
    o.Start = StartSpin->value();
    // A -1 index (no selection) reaches ApplyCase as-is and leaves the text unchanged there.
    o.NameCase = nameCaseCombo->currentIndex();
    o.ExtCase = extCaseCombo->currentIndex();
    return o;
}

void TBatchRenameForm::UpdatePreview()
{
    // During a run, processEvents can deliver edits; they are ignored here so rows_ is not
    // rewritten under the rename loop.
    if (FRunning)
        return;
    // The clock is read on each call, so date and time tokens follow it from one preview to the
    // next.
    UpdateRenamePreview(rows_, Options(), QDateTime::currentDateTime());
    ShowRows();
}

void TBatchRenameForm::ShowRows()
{
    // The check runs on every display, so colours and the button always match the current names.
    blocking_ = CheckRenameRows(rows_);
    ListView->clear();
    for (const TRenameRow& r : rows_) {
        auto* item = new QTreeWidgetItem(ListView, {r.OldName, r.NewName});
        item->setData(0, Qt::UserRole, r.ListIndex);
        // Red marks a blocking row. Orange marks a row whose target exists outside the batch, and
        // only while overwrite is off. The tooltip carries the problem text.
        if (r.Blocking || (r.TargetExists && !OverwriteCheck->isChecked())) {
            item->setForeground(1, r.Blocking ? QBrush(Qt::red) : QBrush(QColor(0xB0, 0x60, 0)));
            item->setToolTip(1, r.Problem);
        }
    }
    // StatusPanel0 is emptied only when there are collisions; during a run, StatusPanel1's
    // progress text is left alone.
    if (blocking_ > 0) {
        StatusPanel0->setText(QString());
        StatusPanel1->setText(QStringLiteral("%1 new names collide (marked red)").arg(blocking_));
    } else if (!FRunning) {
        StatusPanel1->setText(QString());
    }
    // Rename All needs at least one row, no blocking problem and no run in progress.
    ConvertBtn->setEnabled(!FRunning && blocking_ == 0 && !rows_.empty());
}

void TBatchRenameForm::InsertToken(QLineEdit* edit, const QString& token)
{
    // On a non-empty field the token goes in at the cursor and replaces any selected text.
    if (edit->text().isEmpty())
        edit->setText(token);
    else
        edit->insert(token);
    // Focus goes back to the edit so typing can continue in the mask.
    edit->setFocus();
}

void TBatchRenameForm::keyPressEvent(QKeyEvent* event)
{
    // Esc is accepted here, so QDialog's default handling, which would reject and close, never
    // sees it; outside a run it does nothing.
    if (event->key() == Qt::Key_Escape) {
        FRunning = false;
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TBatchRenameForm::reject()
{
    // Esc stops a run and never closes; Close and the frame close.
    if (FRunning) {
        FRunning = false;
        return;
    }
    QDialog::reject();
}

void TBatchRenameForm::ConvertBtnClick()
{
    // A second click during a run is ignored.
    if (rows_.empty() || FRunning)
        return;
    // The preview is computed anew, so what is renamed is what the check saw.
    UpdateRenamePreview(rows_, Options(), QDateTime::currentDateTime());
    // Any blocking row stops the whole run before a file moves; ShowRows marks the rows.
    if (CheckRenameRows(rows_) > 0) {
        ShowRows();
        return;
    }
    FRunning = true;
    ConvertBtn->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    setWindowTitle(QStringLiteral("Press \"ESC\" to stop."));
    // Overwrite is read once, so toggling it mid-run does not affect this run.
    const bool overwrite = OverwriteCheck->isChecked();
    for (int i = 0; i < int(rows_.size()) && FRunning; ++i) {
        TRenameRow& r = rows_[size_t(i)];
        // StatusPanel0 shows how many rows have been handled so far, starting at 0.
        StatusPanel0->setText(QString::asprintf("%d", i));
        StatusPanel1->setText(r.OldName);
        // Events are pumped before each file so Esc and repaints are handled; a cleared FRunning
        // ends the loop at its next test.
        QApplication::processEvents();
        const QString target = RenameTarget(r);
        bool ok = false;
        QString error;
        // Rows the check found unchanged are skipped without a warning.
        if (r.NewName == r.OldName) {
            ok = false; // nothing to move
        } else {
            bool replace = overwrite;
            bool declined = false;
            // The target is tested again now because files can appear after the check. An existing
            // target without overwrite goes to AskReplace, and with no callback set the file is
            // left alone.
            if (!replace && QFileInfo::exists(target)) {
                replace = AskReplace && AskReplace(target);
                declined = !replace; // the user's No is no failure
            }
            if (!declined) {
                ok = RenameFile(r.OldPath, target, replace, error);
                // A failure is reported and the run goes on with the next row.
                if (!ok)
                    HostServices().ReportWarning(0, error);
            }
        }
        if (ok) {
            // The play list is changed only if the entry at ListIndex still has the old path,
            // since events pumped during the run may have changed the list.
            if (FItems && FItems->IsValid(r.ListIndex) && FItems->Entry(r.ListIndex).Path == r.OldPath)
                FItems->RenameEntry(r.ListIndex, r.NewName, target);
            if (OnRenamed)
                OnRenamed(r.OldPath, target);
            // A renamed row now shows as unchanged, and a failed or skipped row gets its old name
            // back, so the closing ShowRows matches the disk.
            r.OldName = r.NewName;
            r.OldPath = target;
        } else {
            r.NewName = r.OldName;
        }
    }
    // Read before FRunning is reset: false here means Esc cleared it during the loop.
    const bool stopped = !FRunning;
    FRunning = false;
    setWindowTitle(QStringLiteral("Batch Rename"));
    QApplication::restoreOverrideCursor();
    ShowRows();
    StatusPanel1->setText(stopped ? QStringLiteral("Stoped by user") : QStringLiteral("Done!"));
}
