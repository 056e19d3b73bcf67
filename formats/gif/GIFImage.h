// The GIF object model: an image with its logical screen, global colour
// table and frames; each frame with its placement, local table, pixels (one
// colour index per byte) and extensions. Reading and writing GIF 87a/89a
// and composing frames the way an animation shows them.
#pragma once

#include "platform/Bitmap.h"
#include "readers/ColorReductionSupport.h" // GIFException

#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>


class QPainter;
class TGIFImage;
class TGIFPainter;
class TGIFSubImage;

// How an image is drawn (TGIFImage::FDrawFlags).
enum TGIFDrawFlag : unsigned {
    gdDrawInThread = 1u << 0,      // an animation runs on a painter thread; clear: inside Draw
    gdDrawTransparent = 1u << 1,   // transparent pixels leave what is below
    gdDrawAnimated = 1u << 2,      // an image of several frames is animated
    gdDrawRepeat = 1u << 3,        // the animation repeats as its loop extension says
    gdDrawRepeatForever = 1u << 4, // the animation repeats without end
    gdDrawCheckCanvas = 1u << 5,
    gdDrawOnTarget = 1u << 6,
    gdDrawResetOnRepeat = 1u << 7,
    gdDrawTiled = 1u << 8,         // frames tiled at natural size; clear: scaled into the rectangle
    gdDrawDithered = 1u << 9,
    gdDrawDitherOnLowColour = 1u << 10,
    gdInitialDrawFlags = 0x060F,
};

// The bytes of a file read once, shared by the frames that keep their
// pixels in them until they are drawn.
struct TGIFBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// A colour table: entries as colours (red in the low byte).
class TGIFColorMap {
public:
    int Count() const { return int(colours_.size()); }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool on) { sorted_ = on; }
    void Clear() { colours_.clear(); sorted_ = false; }
    int FindColour(TColor c) const;
    int AppendColour(TColor c);
    int AppendColourOnce(TColor c);
    TColor ColourAt(int index) const; // entry 0 for an index out of range
    int DepthBits() const;            // 0 for none; else bits for Count()
    const std::vector<TColor>& Colours() const { return colours_; }
    void RemoveColour(int index);
    // Replaces the entries (at most 256); the sorted flag stays.
    void SetColours(std::vector<TColor> colours);

private:
    std::vector<TColor> colours_;
    bool sorted_ = false;
};

class TGIFExtension {
public:
    virtual ~TGIFExtension() = default;
    virtual uint8_t ExtensionLabel() const = 0;
    virtual void SaveBody(std::vector<uint8_t>& out) const = 0;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    uint8_t ExtensionLabel() const override { return 0xF9; }
    void SaveBody(std::vector<uint8_t>& out) const override;
    // The colour's index in the frame's active table (appended when it is
    // not there) becomes the transparent index; no range check.
    void SetTransparentFromColor(TColor colour);
    TGIFSubImage* ownerFrame = nullptr; // the frame it belongs to
    int Disposal() const { return (flags >> 2) & 7; }
    void SetDisposal(int d) { flags = uint8_t((flags & ~0x1C) | ((d & 7) << 2)); }
    bool Transparent() const { return flags & 1; }
    void SetTransparent(bool on) { flags = uint8_t(on ? flags | 1 : flags & ~1); }
    uint8_t flags = 0;
    uint16_t delay = 0; // hundredths of a second
    uint8_t transparentIndex = 0;
};

class TGIFTextExtension : public TGIFExtension {
public:
    uint8_t ExtensionLabel() const override { return 0x01; }
    void SaveBody(std::vector<uint8_t>& out) const override;
    std::array<uint8_t, 13> block{{12}};
    std::vector<std::string> lines;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    uint8_t ExtensionLabel() const override { return 0xFE; }
    void SaveBody(std::vector<uint8_t>& out) const override;
    std::vector<std::string> lines;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    uint8_t ExtensionLabel() const override { return 0xFF; }
    void SaveBody(std::vector<uint8_t>& out) const override;
    virtual void WriteAppData(std::vector<uint8_t>& out) const = 0;
    std::array<uint8_t, 11> appId{};
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    void WriteAppData(std::vector<uint8_t>& out) const override;
    std::vector<std::vector<uint8_t>> blocks;
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    TGIFAppExtNSLoop();
    void WriteAppData(std::vector<uint8_t>& out) const override;
    uint16_t repeatCount = 0; // 0: for ever
    uint32_t bufferBytes = 0;
};

class TGIFSubImage {
public:
    int left = 0, top = 0, width = 0, height = 0;
    uint8_t flags = 0; // descriptor flags: bit 6 interlaced, 3-4 reserved kept
    TGIFColorMap localTable;
    // One colour index a pixel. A frame read with its pixels deferred holds
    // none until EnsurePixels decodes them.
    mutable std::vector<uint8_t> pixels;
    std::vector<std::unique_ptr<TGIFExtension>> extensions;
    bool hasTransparency = false;
    TGIFGraphicControlExtension* control = nullptr; // first control extension
    TGIFImage* ownerGif = nullptr; // the image the frame belongs to, once in one

    bool Interlaced() const { return flags & 0x40; }
    void SetInterlaced(bool on) { flags = uint8_t(on ? flags | 0x40 : flags & ~0x40); }
    bool IsEmptyFrame() const { return width <= 0 || height <= 0; }
    int TransparentIndex() const { return control && hasTransparency ? control->transparentIndex : -1; }
    int Disposal() const { return control ? control->Disposal() : 0; }
    TGIFGraphicControlExtension* EnsureControl();
    int GifVersion() const;

    QRect PlacementRect() const { return QRect(left, top, width, height); }
    // Whether some pixel holds the index.
    bool IndexOccurs(int index) const;
    // The frame's pixels as an 8-bit bitmap of the frame's size. Plain: the
    // palette is the active table. Dithered: the colours go through
    // Floyd-Steinberg onto the 216-colour cube. When `mask` is given and the
    // frame is transparent with at least one transparent pixel, it receives
    // a 1-bit bitmap of the frame's size, 1 where the pixel is transparent
    // (else it is emptied).
    std::unique_ptr<TBitmap> RenderedBitmap(const TGIFImage& image, bool dithered = false,
                                            std::unique_ptr<TBitmap>* mask = nullptr) const;
    // Where the frame lands when the screen is drawn into `r` (scaled,
    // rounded to the nearest pixel, products in 64 bits).
    QRect FitRect(const TGIFImage& image, const QRect& r) const;
    // Draws the frame where it lies on the screen drawn into `r`: scaled
    // with the screen, or at its natural size in tiles of the screen's
    // size across `r`; with `transparent`, its transparent pixels leave
    // the canvas as it was.
    void DrawOnCanvas(const TGIFImage& image, QPainter& canvas, const QRect& r, bool transparent, bool tiled) const;
    // Cuts the frame to the box of its pixels that are not transparent; a
    // frame of transparent pixels only becomes empty. Answers whether it
    // changed.
    bool TrimTransparent();
    // Drops the pixels, table, extensions and placement.
    void DiscardFrame();

    // Deferred pixels: the frame's image data stays in the file's bytes
    // (shared by the frames of one read) and is decoded on first use.
    void DeferPixels(std::shared_ptr<const TGIFBytes> source, size_t at);
    bool PixelsDeferred() const { return source_ != nullptr; }
    // Decodes deferred pixels that are not decoded (warnings go to the
    // image when one is given). Data damaged past repair throws
    // GIFException, again at every later use.
    void EnsurePixels(const TGIFImage* image = nullptr) const;
    // Frees decoded pixels that can be decoded again.
    void ReleaseDeferredPixels() const;
    // Decodes and forgets the bytes: the pixels are the frame's own from
    // now on and may be changed.
    void Materialize(const TGIFImage* image = nullptr);
    // The decoder's first warning about the frame's pixels (a damaged or
    // cut stream), kept once they are decoded; empty when none.
    const std::string& DecodeWarning() const { return decodeWarning_; }

private:
    std::shared_ptr<const TGIFBytes> source_;
    size_t sourceAt_ = 0;
    mutable std::string decodeError_;
    mutable std::string decodeWarning_;
};

// Steps of TGIFImage::TidyFrames.
enum TGIFTidyStep : unsigned {
    tidyColourTables = 1,   // sort tables by use, drop unused entries
    tidyCleanup = 2,        // drop unused transparency, needless disposal and extensions
    tidyMergeUnchanged = 4, // pixels equal to what is shown below become transparent
    tidyCropTransparent = 8,
    tidyReduceColours = 16,
    tidyAll = 31,
};

class TGIFImage {
public:
    using WarningEvent = std::function<void(const std::string& text)>;
    using ProgressEvent = std::function<void(int stage, int percent, const QString& text)>;
    using PainterEvent = std::function<void(TGIFPainter&)>;

    TGIFImage();
    // Stops every painter and tells those still listed that it is gone.
    ~TGIFImage();
    // Takes the other image's frames (its painters are stopped first).
    TGIFImage(TGIFImage&& other) noexcept;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;
    TGIFImage& operator=(TGIFImage&&) = delete;

    int screenWidth = 0, screenHeight = 0;
    uint8_t screenFlags = 0;
    uint8_t backgroundIndex = 0;
    uint8_t aspect = 0;
    TGIFColorMap globalTable;
    std::vector<std::unique_ptr<TGIFSubImage>> frames;

    // The pixel coding on save: 0 LZW, 1 run-length (gif::TGIFEncoding).
    uint8_t FEncoding = 0;

    // Drawing (Draw): the flags, the play speed of animations (percent;
    // 0 stops at the first frame, below 0 plays without pauses), the
    // frame a still drawing shows (-1: the first).
    unsigned FDrawFlags = gdInitialDrawFlags;
    int FPlaySpeed = 100;
    int FPinnedFrame = -1;

    WarningEvent OnGifWarning;
    ProgressEvent OnProgress;
    // The composed bitmap changed (a painter showed a frame): a window
    // that draws the image repaints. Runs on the GUI thread.
    std::function<void()> OnChange;
    // Copied into every painter the image starts.
    PainterEvent OnPlayStart, OnFrameShow, OnFrameShown, OnPlayRepeat, OnPlayEnd;

    void Clear();
    // Replaces the content with the GIF in the bytes. Throws GIFException on
    // fatal damage (frames read before stay); warnings go to OnGifWarning.
    void LoadFromBytes(const uint8_t* data, size_t size);
    void LoadFromFile(const QString& fileName);
    // The same with each frame's pixels left in the bytes until they are
    // needed: for reading pages, where most frames are drawn once. Fatal
    // damage inside a frame's pixel data then shows when that frame is
    // drawn.
    void LoadDeferred(std::shared_ptr<const TGIFBytes> bytes);
    // Decodes every deferred frame and makes its pixels its own.
    void MaterializeFrames();
    // Throws GIFException("Unsupported GIF version") for an image without
    // frames, and the encoder's errors.
    std::vector<uint8_t> SaveToBytes() const;
    // Writes a temporary file beside the target and renames it over.
    void SaveToFile(const QString& fileName) const;

    int FrameCount() const { return int(frames.size()); }
    const TGIFColorMap& ActiveTable(const TGIFSubImage& f) const
    {
        return f.localTable.Count() > 0 ? f.localTable : globalTable;
    }
    int MaxBitsPerPixel() const;
    TColor ScreenBackgroundColor() const;
    int GifVersion() const;

    // Makes a frame of a bitmap: paletted bitmaps keep their table; deeper
    // ones get the 216-colour cube. transparentIndex >= 0 adds a control
    // extension marking that index transparent. The screen grows to hold
    // the frame. Returns the new frame's index.
    int AddFrame(const TBitmap& bitmap, int transparentIndex = -1);

    // The first frame on the logical screen (a copy of its rendered bitmap
    // when it covers the screen exactly; else the screen's size with the
    // frame drawn at its place over the background colour), 8 bits with the
    // active table when it fits; none for an image without frames.
    std::unique_ptr<TBitmap> ComposedBitmap() const;

    // Stores the background index; one outside a non-empty global table
    // warns "Invalid color index" and becomes 0.
    void SetScreenBackground(int index);
    // The same for a frame's transparent index against its active table.
    void SetTransparentIndex(TGIFSubImage& f, int index);
    // Places a frame (new zeroed pixels when its size changes); a screen too
    // small for it grows, with warnings unless it was empty.
    void Reposition(TGIFSubImage& f, int left, int top, int width, int height);
    // Throws when a frame would stick out of the new screen.
    void SetScreenSize(int width, int height);

    // Sorts a table by how often the pixels it serves use each entry (most
    // used first), drops entries no pixel uses and remaps those pixels.
    // False for a table of fewer than 2 entries.
    bool SortByUse(TGIFColorMap& table);
    bool CanAddTransparency(const TGIFSubImage& f) const;
    // A colour index for a frame that gets a transparent colour now.
    int NewTransparentIndex(TGIFSubImage& f);
    // Pixels of `f` that show what `below` shows there become transparent.
    void HideUnchanged(TGIFSubImage& f, const TGIFSubImage& below);
    // Makes the animation smaller without changing what it shows.
    void TidyFrames(unsigned steps);

    void ReportWarning(const std::string& text) const
    {
        if (OnGifWarning)
            OnGifWarning(text);
    }

    // Draws the image into `r` of the canvas. A still image (or with
    // gdDrawAnimated clear) draws its pinned or first frame. An animation
    // starts the image's own painter, which plays into the composed
    // bitmap; this and every later Draw show that bitmap as it stands
    // (OnChange tells when to draw again).
    void Draw(QPainter& canvas, const QRect& r);
    // Asks every painter of the image to stop and waits for the threaded
    // ones to end; frees the composed bitmap. Everything here that changes
    // the frames or the screen (Clear, the loads, AddFrame, SetScreenSize,
    // TidyFrames) and the destructor do this first; who changes `frames`
    // or a frame directly calls it first.
    void StopAllPainters();
    // The same for the painter Draw started.
    void HaltOwnPainter();
    // The painter Draw started, while it plays; none else.
    TGIFPainter* OwnPainter() const;
    // The bitmap the own painter plays into (screen-sized, 24-bit); none
    // before an animated Draw.
    const TBitmap* Composed() const { return FComposed.get(); }
    // The painters listed with the image (tests, and a window that wants
    // to know whether anything plays).
    int PainterCount() const;

private:
    friend class TGIFPainter;
    void AddPainter(TGIFPainter* p);
    void RemovePainter(TGIFPainter* p);
    void DropComposed();
    void TileDraw(QPainter& canvas, const QRect& r, const TBitmap& bitmap) const;

    struct TPainterList {
        std::recursive_mutex lock;
        std::vector<TGIFPainter*> painters; // FPainterList
        std::unique_ptr<TGIFPainter> own;   // FOwnPainter
        TPainterList();
        ~TPainterList();
    };
    std::unique_ptr<TPainterList> FPainterList;
    std::unique_ptr<TBitmap> FComposed;
    bool FDrawingNow = false;

    void Parse(const uint8_t* data, size_t size, const std::shared_ptr<const TGIFBytes>& deferFrom);
};

// Shows frames in order on a screen-sized canvas, applying each frame's
// disposal before the next one is drawn: 2 clears its rectangle to the
// background colour, 3 puts back what was there before it. The canvas is
// 24-bit; an indexed composer keeps 8-bit colour indexes instead when all
// the colours the frames and the background can show fit one table of 256
// (most animations), which is a third of the memory and copies as it is.
class TGIFComposer {
public:
    explicit TGIFComposer(const TGIFImage& image, bool indexed = false);
    // The canvas after frame `index` (0-based) is drawn; walks forward from
    // where it stands, or starts again from the latest frame before it that
    // hides everything drawn earlier (a frame that covers the screen
    // without transparency). Deferred pixels of the frames drawn are freed
    // again once drawn.
    const TBitmap& ComposeTo(int index);
    // The canvas holds indexes into Colours() (8 bits).
    bool Indexed() const { return indexed_; }
    const std::vector<TColor>& Colours() const { return palette_; }
    // What the decoder said (its first warning) about a frame that the
    // canvas after frame `index` is made of; empty when nothing.
    std::string DamageAt(int index) const;

private:
    void Reset(bool fill);
    void DrawFrame(int index);
    void Fill(int x0, int y0, int w, int h);
    // Where composing frame `index` can start.
    int StartFor(int index) const;
    bool HidesAllBefore(const TGIFSubImage& f) const;
    QRect OnScreen(const TGIFSubImage& f) const;

    const TGIFImage& image_;
    TBitmap canvas_;
    bool indexed_ = false;
    std::vector<TColor> palette_;              // indexed canvas' colours
    std::vector<std::array<uint8_t, 256>> luts_; // table index -> palette index
    std::vector<int> lutOf_;                   // a frame's lut
    uint8_t background_ = 0;                   // palette index of the background
    std::vector<uint8_t> saved_;               // the screen under a disposal-3 frame
    QRect savedRect_;
    int current_ = -1;
};
