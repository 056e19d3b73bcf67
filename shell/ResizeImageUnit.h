// The resize dialog: new width and height in pixels or in percent of the
// source, the resampling method and the aspect-ratio lock, with live size
// estimates. Every change goes at once into the parameter list of the
// resize filter ("QEL_IMAGE_RESIZE": 0 width, 1 height, 2 method, 3 ratio,
// 4 use-ratio flag). Used as a modal dialog, or its Panel is re-parented
// into another window by the filter's configuration callback.
#pragma once

#include "qel_contract.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TResizeImageForm : public QDialog {
    Q_OBJECT
public:
    explicit TResizeImageForm(QWidget* owner = nullptr);
    ~TResizeImageForm() override;

    // Takes the source size and the method from the record's parameter list;
    // nullptr detaches the dialog from any record.
    void SetParameters(FilterRecord* record);
    void SetSize(int width, int height);
    // Modal; true when "Resize" was pressed.
    bool Execute();
    void WriteParameters();
    void UpdateEstimate();

    // Moves the Panel into host (filling it) for embedded use.
    void EmbedPanel(QWidget* host);

    // The estimates as bytes: uncompressed, JPEG at 85 % and GIF with 256
    // colours, in 64 bits (large images exceed 32).
    struct Estimate {
        int64_t raw, jpeg, gif;
    };
    static Estimate EstimateSizes(int64_t width, int64_t height, int bitsPerPixel);
    // The three lines sizeLabel shows.
    static QString EstimateText(const Estimate& e);

    QWidget* Panel = nullptr;
    QComboBox* TypeCombo = nullptr;
    QCheckBox* MaintainCB = nullptr;
    QLineEdit* AspectEdit = nullptr;
    QSpinBox* WEdit = nullptr;
    QSpinBox* HEdit = nullptr;
    QSpinBox* PWEdit = nullptr;
    QSpinBox* PHEdit = nullptr;
    QLabel* sizeLabel = nullptr;
    QPushButton* BitBtn1 = nullptr; // Resize
    QPushButton* BitBtn2 = nullptr; // Cancel

    bool Accepted = false;
    int BitsPerPixel = 24;
    double Aspect = 1.0;
    double SavedAspect = 1.0;
    int OrigWidth = 0;
    int OrigHeight = 0;
    QSpinBox* LastEdited = nullptr;
    QSpinBox* FocusedEdit = nullptr;
    FilterRecord* Params = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WEditChange();
    void HEditChange();
    // force: run also when the box holds the listed value (the lock was
    // switched on again and the other side must follow).
    void SizeEditChange(QSpinBox* edit, bool force = false);
    void PWEditChange();
    void PHEditChange();
    void PercentEditChange(QSpinBox* percent, QSpinBox* size, int orig);
    void MaintainCBClick();
    void ShowAspect();
    FilterParamList* List() const;

    QPointer<QWidget> panelGuard_;
};

// The configuration panel of the built-in filter "QEL_IMAGE_RESIZE": open
// makes a resize dialog bound to the record (one at a time) and gives its
// panel to the parent window; close unbinds and frees it.
void ResizePanelOpen(QelWindow parent, FilterRecord* record);
void ResizePanelClose(QelWindow parent, FilterRecord* unused);
// Puts both into the filter's parameter list, so the filter's configuration
// (scripts, the filter dialogs) shows the resize dialog's panel.
void InstallResizePanel();
