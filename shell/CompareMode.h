// Compare mode: a second image window whose scroll box sits in the image
// window's right pane, beside the current image, with a column of buttons
// (open, close, track, copy either way, swap). While "Track Base Image
// Movements" is on, the compare view follows the image window's zoom and
// scroll position; it never leads.
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>

class QToolButton;
class QWidget;
class TMainForm;
class TViewImageForm;

class TCompareMode : public QObject {
public:
    explicit TCompareMode(TMainForm* form);
    ~TCompareMode() override;

    // Binds the image window's compare hooks and its view events.
    void Install();

    void CompareImage1Click(); // toggles
    void StartCompare();
    void EndCompare();
    void OpenCompareImage();
    void CopyImageToCompare();
    void CopyCompareToImage();
    void SwapCompareImages();
    void ImageScrolled(QObject* view);
    void ImageZoomed(QObject* view);

    QWidget* MidPanel() const { return midPanel_; }
    // The compare window's open dialog (tests replace it): true when an
    // image was chosen and read.
    std::function<bool(TViewImageForm& compare)> RunOpenDialog;
    // The hints of the compare pane's buttons by button name (the language
    // file renames them; buttons made later take them too).
    std::map<QString, QString> ButtonHints;

private:
    TViewImageForm* Main() const;
    TMainForm* form_;
    std::unique_ptr<TViewImageForm> compare_;
    QWidget* pane_ = nullptr; // in the right dock panel while compare mode is on
    QWidget* midPanel_ = nullptr;
    QToolButton* linkButton_ = nullptr;
};
