#include "FirstPicture.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "HttpGetURL.h"
#include "readers/JpegEighth.h"
#include "readers/JpegErrorManager.h"
#include "windows/ThumbCache.h"
// after jpeglib.h
#include "qel_jpeg_limits.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace {

// What the worker's read told the program's services, in order.
struct TToldBusy {
    enum Kind { Begin, End, EndQuiet } kind;
};
struct TToldWarning {
    int kind;
    QString text;
};
struct TToldLog {
    int kind;
    QString text;
};
struct TToldStatus {
    QString text;
};
struct TToldPopup {
    int kind;
    QString text;
};
struct TToldPages {
    QString name;
    int pages;
};
using TTold = std::variant<TToldBusy, TToldWarning, TToldLog, TToldStatus, TToldPopup, TToldPages>;

// The services the worker's read sees: they keep everything and show
// nothing. No progress is shown and no stop is asked for: the read runs
// before the image window is up. Outside a bracket a cancel query answers
// "stop", as the program's host does.
class TKeepingHost : public IHostServices {
public:
    void BeginBusy() override
    {
        busy_ = true;
        told.emplace_back(TToldBusy{TToldBusy::Begin});
    }
    void EndBusy() override
    {
        busy_ = false;
        told.emplace_back(TToldBusy{TToldBusy::End});
    }
    void EndBusyQuiet() override
    {
        busy_ = false;
        told.emplace_back(TToldBusy{TToldBusy::EndQuiet});
    }
    bool IsBusy() const override { return busy_; }
    void ReportProgress(int64_t, int64_t, const QString&) override {}
    bool CancelRequested() override { return !busy_; }
    void ReportWarning(int kind, const QString& text) override { told.emplace_back(TToldWarning{kind, text}); }
    void LogOperation(int kind, const QString& text) override { told.emplace_back(TToldLog{kind, text}); }
    void SetStatusText(const QString& text) override { told.emplace_back(TToldStatus{text}); }
    void ShowPopupMessage(int kind, const QString& text) override { told.emplace_back(TToldPopup{kind, text}); }
    bool CopyFileLogged(const QString&, const QString&) override { return false; }
    bool MoveFileLogged(const QString&, const QString&) override { return false; }
    bool DeleteFileLogged(const QString&) override { return false; }

    std::vector<TTold> told;

private:
    bool busy_ = false;
};

void TellAgain(const TTold& t, const std::function<void(const QString&, int)>& addPages)
{
    IHostServices& s = HostServices();
    if (const auto* b = std::get_if<TToldBusy>(&t)) {
        if (b->kind == TToldBusy::Begin)
            s.BeginBusy();
        else if (b->kind == TToldBusy::End)
            s.EndBusy();
        else
            s.EndBusyQuiet();
    } else if (const auto* w = std::get_if<TToldWarning>(&t)) {
        s.ReportWarning(w->kind, w->text);
    } else if (const auto* l = std::get_if<TToldLog>(&t)) {
        s.LogOperation(l->kind, l->text);
    } else if (const auto* st = std::get_if<TToldStatus>(&t)) {
        s.SetStatusText(st->text);
    } else if (const auto* p = std::get_if<TToldPopup>(&t)) {
        s.ShowPopupMessage(p->kind, p->text);
    } else if (const auto* pg = std::get_if<TToldPages>(&t)) {
        if (addPages)
            addPages(pg->name, pg->pages);
    }
}

// The reduced copy is decoded at 1 / 2^shift of the picture's size; 0 is the
// full size, which makes no copy.
constexpr int kFullSize = 0;
constexpr int kCoarsest = 3; // an eighth, the smallest DCT scale

// The smallest shift whose picture still covers the display size; 0 when
// only the full size does. The library rounds scaled sizes up.
int ShiftCovering(QSize picture, QSize display)
{
    for (int shift = kCoarsest; shift > kFullSize; --shift) {
        const int64_t w = (int64_t(picture.width()) + (1 << shift) - 1) >> shift;
        const int64_t h = (int64_t(picture.height()) + (1 << shift) - 1) >> shift;
        if (w >= display.width() && h >= display.height())
            return shift;
    }
    return kFullSize;
}

// A JPEG file decoded with the library's DCT scaling, streamed from the
// file (the compressed bytes are never held whole). Only baseline files in
// colour or grey get a copy: each scan of a progressive file needs the
// coefficients of the whole picture, and the codecs differ in how they
// hand out CMYK. The entries that call the library keep only this record
// across their jumps back.
struct TReducedJpeg {
    TJpegErrorManager err{};
    jpeg_decompress_struct cinfo{};
    bool created = false;
    bool started = false; // a decode has used up the header read
    std::FILE* file = nullptr;
    QelImage* image = nullptr;
    bool grey = false;

    ~TReducedJpeg()
    {
        qelImageFree(image);
        if (created)
            jpeg_destroy_decompress(&cinfo);
        if (file)
            std::fclose(file);
    }
};

// Opens the file and reads its header: the picture's size, empty when it
// gets no reduced copy.
QSize OpenReduced(TReducedJpeg& j, const QString& name)
{
    j.file = std::fopen(QFile::encodeName(name).constData(), "rb");
    if (!j.file)
        return QSize();
    std::fseek(j.file, 0, SEEK_END);
    const long fileSize = std::ftell(j.file);
    std::fseek(j.file, 0, SEEK_SET);
    j.cinfo.err = StandardJpegErrors(j.err);
    if (setjmp(j.err.jump))
        return QSize();
    jpeg_create_decompress(&j.cinfo);
    j.created = true;
    j.cinfo.mem->max_memory_to_use = 256L * 1024 * 1024;
    jpeg_stdio_src(&j.cinfo, j.file);
    jpeg_read_header(&j.cinfo, TRUE);
    const bool colour = j.cinfo.num_components == 3 &&
                        (j.cinfo.jpeg_color_space == JCS_YCbCr || j.cinfo.jpeg_color_space == JCS_RGB);
    j.grey = j.cinfo.num_components == 1 && j.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if ((!colour && !j.grey) || jpeg_has_multiple_scans(&j.cinfo) || !qelJpegSizePlausible(&j.cinfo, fileSize))
        return QSize();
    return QSize(int(j.cinfo.image_width), int(j.cinfo.image_height));
}

// Decodes at 1 / 2^shift into j.image, the colour conversion and the row
// layout the codecs give the full picture: 1 when done, 0 when the file
// failed, -1 when `stop` answered true.
int DecodeReduced(TReducedJpeg& j, int shift, const std::function<bool()>& stop)
{
    qelImageFree(j.image);
    j.image = nullptr;
    if (setjmp(j.err.jump))
        return 0;
    if (j.started) {
        // Again from the start, at another scale.
        jpeg_abort_decompress(&j.cinfo);
        std::fseek(j.file, 0, SEEK_SET);
        jpeg_stdio_src(&j.cinfo, j.file);
        jpeg_read_header(&j.cinfo, TRUE);
    }
    j.started = true;
    j.cinfo.scale_num = 1;
    j.cinfo.scale_denom = 1u << shift;
    j.cinfo.out_color_space = j.grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&j.cinfo);
    j.image = qelImageCreate(int32_t(j.cinfo.output_width), int32_t(j.cinfo.output_height), j.grey ? 8 : 24);
    if (!j.image)
        return 0;
    if (j.grey) {
        j.image->colorCount = 256;
        for (int i = 0; i < 256; ++i)
            j.image->colors[i] = QelRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
    const int height = int(j.cinfo.output_height);
    const int group = std::clamp(j.cinfo.rec_outbuf_height, 1, 16);
    JSAMPROW rows[16];
    while (int(j.cinfo.output_scanline) < height) {
        if (stop())
            return -1;
        const int y = int(j.cinfo.output_scanline);
        const int n = std::min(group, height - y);
        for (int i = 0; i < n; ++i)
            rows[i] = qelImageRow(j.image, y + i);
        if (jpeg_read_scanlines(&j.cinfo, rows, JDIMENSION(n)) == 0)
            return 0; // no row came: the file ends in a way the library cannot fill
    }
    jpeg_finish_decompress(&j.cinfo);
    return 1;
}

} // namespace

struct TFirstPictureRead::State {
    TFormatManager& host;
    QString name;
    // The worker's own codec host, made on the GUI thread (its creation
    // installs program-wide readers) and loaded on the worker.
    std::unique_ptr<TFormatManager> reader;
    TKeepingHost keeping;
    TBitmap picture;
    int result = 1;
    bool needsDialog = false;
    std::atomic<bool> taken{false};
    // The read waits for the application object (some codecs draw text);
    // loading the codecs does not.
    std::mutex gate;
    std::condition_variable opened; // any change of the fields below
    bool applicationReady = false;
    bool abandoned = false;
    bool readDone = false; // the full read has ended
    std::thread worker;

    // The reduced copy, of a JPEG only: its worker reads the header and
    // decodes at once, at the smallest scale until the GUI thread has chosen
    // the scale (another one starts the decode again).
    std::thread scaler;
    bool headerKnown = false;
    QSize pictureSize; // from the header; empty when no copy can be made
    std::atomic<int> shift{-1}; // -1 until the window has said; kFullSize for no copy
    bool copyDone = false;
    std::unique_ptr<TBitmap> copy;
    ShowReduced show;
    std::atomic<bool> stopCopy{false};

    State(TFormatManager& h, const QString& n) : host(h), name(n) {}
};

QString TFirstPictureRead::FirstPictureOf(const QStringList& args)
{
    if (args.size() < 2 || args[1].toLower() == QLatin1String("-unassociateall"))
        return QString();
    QString first;
    for (int i = 1; i < args.size(); ++i) {
        const QString lower = args[i].toLower();
        if (lower == QLatin1String("-play"))
            return QString(); // a slide show opens nothing at the start
        if (lower == QLatin1String("-dir")) {
            if (first.isEmpty() && i + 1 < args.size())
                return QString(); // a folder's files come first
            ++i;
            continue;
        }
        if (args[i].startsWith(QLatin1Char('-')) || !first.isEmpty())
            continue;
        first = args[i];
        if (first.isEmpty())
            return QString();
    }
    if (first.isEmpty() || IsInternetLocation(first) || TFormatManager::HasPageSuffix(first))
        return QString();
    const QFileInfo fi(first);
    const QString ext = fi.suffix().toLower();
    if (!fi.isFile() || ext == QLatin1String("qls") || ext == QLatin1String("raw"))
        return QString();
    // The name the play list gives the file, as the host will be asked for
    // it: a name typed relative to the shell's folder is made absolute.
    return QDir::cleanPath(fi.absoluteFilePath());
}

TFirstPictureRead::TFirstPictureRead(TFormatManager& host, const QString& name)
    : state_(std::make_unique<State>(host, name))
{
    State* st = state_.get();
    st->reader = std::make_unique<TFormatManager>();
    TFormatManager& reader = *st->reader;
    reader.SetAddPagesToPlayList(
        [st](const QString& file, int pages) { st->keeping.told.emplace_back(TToldPages{file, pages}); });
    // A RAW read asks for its parameters first: that read is the GUI's.
    reader.SetRawDialog([st](RawImageParams&) {
        st->needsDialog = true;
        return false;
    });
    st->worker = std::thread([st] {
        SetThreadHostServices(&st->keeping);
        try {
            st->reader->LoadPlugins();
            st->reader->LoadSettings();
            // What loading says, the program's own host says as well.
            st->keeping.told.clear();
            bool go = false;
            {
                std::unique_lock<std::mutex> lock(st->gate);
                st->opened.wait(lock, [st] { return st->applicationReady || st->abandoned; });
                go = !st->abandoned;
            }
            if (go)
                st->result = st->reader->LoadGraphic(st->name, &st->picture);
            else
                st->needsDialog = true;
        } catch (...) {
            st->result = 1;
            st->needsDialog = true; // read again where it can say why
        }
        SetThreadHostServices(nullptr);
        std::lock_guard<std::mutex> lock(st->gate);
        st->readDone = true;
        st->opened.notify_all();
    });
    if (LooksLikeJpeg(name))
        st->scaler = std::thread([st] { MakeReducedCopy(*st); });
    host.SetReadAhead([st](const QString& file, TBitmap* graphic, int& result) {
        if (graphic && file == st->name)
            ShowReducedCopyWhileReading(*st);
        StopReducedCopy(*st);
        if (st->worker.joinable())
            st->worker.join();
        if (file != st->name || st->needsDialog || !graphic)
            return false;
        st->taken = true;
        // The block goes over as it is; the codec host's own read does the same.
        QelPalette* palette = st->picture.ReleasePalette();
        QelImage* image = st->picture.ReleaseHandle();
        if (st->result == 0 && image)
            graphic->AttachHandles(image, palette);
        else {
            qelImageFree(image);
            qelPaletteFree(palette);
        }
        // The program's services hear what the read told, in its order.
        const std::vector<TTold> told = std::move(st->keeping.told);
        st->keeping.told.clear();
        for (const TTold& t : told)
            TellAgain(t, st->host.AddPagesToPlayList());
        st->host.TakeLastReadFrom(*st->reader, st->result == 0);
        st->reader.reset();
        result = st->result;
        return true;
    });
}

void TFirstPictureRead::ApplicationReady()
{
    std::lock_guard<std::mutex> lock(state_->gate);
    state_->applicationReady = true;
    state_->opened.notify_all();
}

TFirstPictureRead::~TFirstPictureRead()
{
    {
        std::lock_guard<std::mutex> lock(state_->gate);
        state_->abandoned = !state_->applicationReady;
        state_->opened.notify_all();
    }
    StopReducedCopy(*state_);
    if (state_->worker.joinable())
        state_->worker.join();
    if (!state_->taken)
        state_->host.SetReadAhead(nullptr);
}

QString TFirstPictureRead::ReducedCopyName() const
{
    std::lock_guard<std::mutex> lock(state_->gate);
    return state_->show && state_->shift > kFullSize ? state_->name : QString();
}

bool TFirstPictureRead::Taken() const
{
    return state_->taken;
}

void TFirstPictureRead::MakeReducedCopy(State& st)
{
    TReducedJpeg j;
    const QSize size = OpenReduced(j, st.name);
    {
        std::lock_guard<std::mutex> lock(st.gate);
        st.headerKnown = true;
        st.pictureSize = size;
        st.opened.notify_all();
    }
    // Until the window has said how large the picture will be, the copy is
    // made at the smallest scale; a window that needs more makes it start
    // again at its scale.
    int shift = kCoarsest;
    bool eighthTried = false;
    std::unique_ptr<TBitmap> made;
    while (!size.isEmpty() && !st.stopCopy) {
        const int asked = st.shift;
        if (asked == kFullSize)
            break;
        if (asked > 0)
            shift = asked;
        // An eighth is decoded by several threads where the file allows it
        // (a scan without restart markers is otherwise one thread's work).
        bool threaded = false;
        if (shift == kCoarsest && !eighthTried) {
            eighthTried = true;
            qelImageFree(j.image);
            j.image = ReadJpegEighth(QFile::encodeName(st.name).constData());
            threaded = j.image != nullptr;
        }
        int r = 1;
        if (!threaded)
            r = DecodeReduced(j, shift, [&st, shift] {
                const int now = st.shift;
                return st.stopCopy || (now >= 0 && now != shift);
            });
        if (r == 0)
            break;
        if (r < 0)
            continue;
        std::unique_lock<std::mutex> lock(st.gate);
        st.opened.wait(lock, [&st] { return st.shift >= 0 || st.stopCopy; });
        if (st.shift == shift && !st.stopCopy) {
            made = std::make_unique<TBitmap>();
            made->AttachHandles(j.image, nullptr);
            j.image = nullptr;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(st.gate);
    st.copy = std::move(made);
    st.copyDone = true;
    st.opened.notify_all();
}

void TFirstPictureRead::OfferReducedCopy(const DisplayFor& displayFor, ShowReduced show)
{
    State* st = state_.get();
    if (!st->scaler.joinable() || st->taken)
        return;
    QSize picture;
    {
        std::unique_lock<std::mutex> lock(st->gate);
        if (st->shift >= 0 || st->stopCopy)
            return;
        st->opened.wait(lock, [st] { return st->headerKnown || st->stopCopy; });
        picture = st->pictureSize;
    }
    int shift = kFullSize;
    if (!picture.isEmpty() && displayFor) {
        const QSize display = displayFor(picture);
        if (!display.isEmpty())
            shift = ShiftCovering(picture, display);
    }
    std::lock_guard<std::mutex> lock(st->gate);
    st->shift = shift;
    if (shift != kFullSize)
        st->show = std::move(show);
    st->opened.notify_all();
}

// From the program host's read of the picture: the copy goes on the screen
// unless the full picture is there already.
void TFirstPictureRead::ShowReducedCopyWhileReading(State& st)
{
    std::unique_ptr<TBitmap> copy;
    ShowReduced show;
    QSize picture;
    {
        std::unique_lock<std::mutex> lock(st.gate);
        if (!st.show || st.shift <= kFullSize)
            return;
        st.opened.wait(lock, [&st] { return st.copyDone || st.readDone; });
        if (st.readDone || !st.copy)
            return;
        copy = std::move(st.copy);
        show = std::move(st.show);
        picture = st.pictureSize;
    }
    show(*copy, picture, st.name);
}

// The copy's worker ends (at once when it is no longer needed).
void TFirstPictureRead::StopReducedCopy(State& st)
{
    {
        std::lock_guard<std::mutex> lock(st.gate);
        st.stopCopy = true;
        st.opened.notify_all();
    }
    if (st.scaler.joinable())
        st.scaler.join();
    st.copy.reset();
}
