#include "FirstPicture.h"

#include "Bitmap.h"
#include "HostServices.h"
#include "formats/TavixFormatManager.h"
#include "HttpGetURL.h"

#include <QFileInfo>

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
    std::condition_variable opened;
    bool applicationReady = false;
    bool abandoned = false;
    std::thread worker;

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
    return first;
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
    });
    host.SetReadAhead([st](const QString& file, TBitmap* graphic, int& result) {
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
    if (state_->worker.joinable())
        state_->worker.join();
    if (!state_->taken)
        state_->host.SetReadAhead(nullptr);
}

bool TFirstPictureRead::Taken() const
{
    return state_->taken;
}
