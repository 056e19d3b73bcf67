// The main form's filter path: converting the current image to the pixel
// format a filter asks for, the preview dialog when its parameter kind asks
// for one, the call record filled from the image window, the busy bracket
// around the call, the handles taken back, and afterwards the modified flag
// or the reopen of a file the filter rewrote.
//
// A filter counts as done only when it answered 0: a refused or failed
// filter (or one that raised) gives "Error during filter execution", unless
// it said why through its message callback, and the image is put back as
// it was before the run, conversion included.
#pragma once

#include "PointListUnit.h"
#include "processing/TavixFilterManager.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class TBitmap;
class TPointList;

// What the filter path needs of the image window.
class IFilterPathView {
public:
    virtual ~IFilterPathView() = default;
    virtual TBitmap* Graphic() = 0;                  // the current image, may be null
    virtual QString FileName() const = 0;            // of the current image
    virtual QPoint PressPoint() const { return {}; } // last mouse press on the image
    virtual QRect SelectionRect() const { return {}; }
    virtual const TPointList* SelectionPoints() const { return nullptr; } // free-hand or polygon
    virtual void ImageChanged() = 0;                 // repaint, marks the image modified
    virtual bool Modified() const = 0;
    virtual void SetModified(bool modified) = 0;
    virtual void ReopenImage() = 0;                  // read the current file again
    // Before a filter rewrites the file of a changed image: the save
    // question; false when the user cancelled.
    virtual bool AskSaveChanges() { return true; }
    virtual void ProcessMessages() {}
    virtual void RefreshTabsPreview() {}
};

class TMainFilterPath : public IFilterRunner {
public:
    explicit TMainFilterPath(IFilterPathView& view, TFilterManager& manager = FilterManager());

    // The preview dialog; until it is set, filters that ask for it run
    // without it. Answers true when the user applied.
    using PreviewDialog = std::function<bool(TBitmap& image, FilterProc fn, FilterParamList* params, const QString& caption)>;
    void SetPreviewDialog(PreviewDialog dialog) { preview_ = std::move(dialog); }

    // IFilterRunner.
    int32_t RunFilter(const FilterHeader* header) override;
    int32_t RunFilterCopy(const FilterHeader* header) override;
    int32_t RunFilterOnBitmap(FilterProc fn, TBitmap& bitmap, FilterParamList* params, const QString& imageName) override;

    int32_t PreviewAndRunFilter(FilterProc fn, FilterParamList* params, const QString& caption);
    int32_t ExecuteFilterFunction(FilterProc fn, FilterParamList* params);
    int32_t RunFilterFunctionWithValue(FilterProc fn, int32_t value);
    int32_t RunFilterWithValue(FilterProc fn, TBitmap& bitmap, int32_t value, const QString& imageName);

    // The record of a call on the current image; the handle fields stay
    // empty. The selection points live in this object until the next fill.
    void FillFilterCallbacks(FilterRecord& record, FilterParamList* params);
    void FillFilterRecord(FilterRecord& record, FilterParamList* params);

    // Pixel-format conversion of the current image for a header's code;
    // pickerCodesOnly keeps to the codes the plug-in picker converts.
    void ConvertForCode(uint32_t code, bool pickerCodesOnly = false);
    // The colour-format commands.
    void ConvertTo24Bit();
    void ConvertTo32Bit();
    void ConvertDepth(int code);
    // The "Convert Colors" commands: 24 and 32 for the plain conversions,
    // otherwise a depth code run through the depth filter like any filter
    // (busy bracket, modified flag, end text or warning).
    void ConvertCommand(int code);

private:
    int32_t RunHeader(const FilterHeader* header, bool noPreview);
    int32_t Execute(FilterProc fn, FilterParamList* params, uint32_t kind);
    TBitmap* Image() const;

    IFilterPathView& view_;
    TFilterManager& manager_;
    PreviewDialog preview_;
    std::vector<FilterPoint> points_;
    std::unique_ptr<TPointList> sortedPoints_;
    std::unique_ptr<TBitmap> before_; // the image as it was before a menu run
};

class TViewImageForm;
class QAction;
class QMenu;

// The filter path's view of the image window (looked up at each call, so it
// may be made before the window exists).
std::unique_ptr<IFilterPathView> MakeImageWindowFilterView(std::function<TViewImageForm*()> window);

// "Colors" > "Convert Colors" with the seven colour-format commands, under
// the parent; each action is also entered in the action map by caption.
void AddConvertColorsMenu(QMenu* parent, TMainFilterPath& path, std::map<QString, QAction*>& actions);
