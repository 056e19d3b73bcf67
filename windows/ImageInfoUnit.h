// TImageInfoForm: the dockable tool window that describes the current image
// on five pages (file and pixel figures, EXIF with the camera maker's data,
// IPTC fields to edit, the codec's metadata text, statistics) and writes
// the EXIF and IPTC data back into the JPEG file. The write changes only
// the file's metadata segments: its compressed picture stays byte for byte.
#pragma once

#include "formats/metadata/exif_data.h"
#include "windows/QelMainWindowUnit.h"

#include <QLabel>
#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TBitmap;

// An underlined label with a hand cursor that acts when clicked.
class TLinkLabel : public QLabel {
public:
    TLinkLabel(const QString& caption, QWidget* parent);
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TImageInfoForm : public TQelMainWindowForm {
    Q_OBJECT
public:
    explicit TImageInfoForm(QWidget* owner);
    ~TImageInfoForm() override;

    // Fills every page for `graphic` read from `fileName`; `metaText` is the
    // codec's comment text of the last read.
    void ShowImageInfo(const TBitmap* graphic, const QString& fileName, const QString& metaText);
    // The EXIF page and the presence rows of the Info page.
    void ShowMetadataPresence(TimgData* container);
    void ShowMetaText(const QString& text);

    // The link handlers.
    void writeExifLabelClick();
    void writeIptcLabelClick();
    void removeThumbExifLabelClick();
    void loadMetaDataLabelClick();
    void clearMetaDataLabelClick();
    void showHistLabelClick();
    void getStatLabelClick();
    void Copy1Click();
    void iptcHintBtnClick();

    // What the main form does for the links: load metadata from another
    // file (answers the file then shown, empty when cancelled), show the
    // histogram, fill the statistics view, copy the statistics.
    std::function<QString()> OnLoadMetadata;
    std::function<void()> OnShowHistogram;
    std::function<void()> OnUpdateHistogram;
    std::function<void()> OnCopyStatistics;

    void LoadPlacement(const QString& section) override;
    void SavePlacement() override;
    void Dock() override;
    void Undock() override;

    // One IPTC field: its table row and its edit box (a line edit or, for
    // long datasets, a plain-text edit).
    struct IptcField {
        int row = 0;
        QLabel* label = nullptr;
        QWidget* edit = nullptr;
    };
    QString FieldText(const IptcField& field) const;
    void SetFieldText(const IptcField& field, const QString& text);
    // The field of an IPTC dataset name; null when it has none.
    const IptcField* FieldOf(const QString& name) const;

    TimgData& Container() { return data_; }
    QString CurrentFile;
    QString ShownMetaText;
    int NextFieldTop = 0;

    QLabel* topLabel = nullptr;
    QTabWidget* PageControl = nullptr;
    QTreeWidget* GenListView = nullptr;
    QTreeWidget* ExifListView = nullptr;
    QWidget* exifPanel = nullptr;
    TLinkLabel* writeExifLabel = nullptr;
    TLinkLabel* removeThumbExifLabel = nullptr;
    QScrollArea* iptcScrollBox = nullptr;
    QWidget* iptcPanel = nullptr;
    TLinkLabel* writeIptcLabel = nullptr;
    QToolButton* iptcHintBtn = nullptr;
    QPlainTextEdit* MetaMemo = nullptr;
    QWidget* metadataPanel = nullptr;
    TLinkLabel* loadMetaDataLabel = nullptr;
    TLinkLabel* clearMetaDataLabel = nullptr;
    QTreeWidget* statView = nullptr;
    QWidget* statPanel = nullptr;
    TLinkLabel* showHistLabel = nullptr;
    TLinkLabel* getStatLabel = nullptr;
    QMenu* statPopup = nullptr;
    std::vector<IptcField> IptcFields;

private:
    void BuildIptcFields();
    void ShowIptc(TimgData* container);
    void ClearIptcFields();
    void RelayoutExifList();

    TimgData data_{255};
    int pageIndex_ = 0;
};

// A row of a list view: the label with anything up to its last backslash
// or colon removed, and its value; an empty label makes a separator row.
void AddInfoRow(QTreeWidget* view, const QString& label, const QString& value);
