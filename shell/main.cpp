// orvek5: program entry. Before any window exists it decides whether this
// process becomes the running instance or hands its command line to the
// instance that runs already and ends.
#include "Bitmap.h"
#include "MessageBox.h"
#include "Registry.h"
#include "SessionBus.h"
#include "StartupMemory.h"
#include "formats/TavixFormatManager.h"
#include "shell/FirstPicture.h"
#include "shell/MainUnit.h"
#include "shell/SingleInstance.h"
#include "windows/ImageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

QStringList ProcessArguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

int ShowQtMessageBox(const QString& text, const QString& caption, int buttons, int icon)
{
    QMessageBox box;
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationDisplayName() : caption);
    box.setText(text);
    switch (icon) {
    case platform::miError: box.setIcon(QMessageBox::Critical); break;
    case platform::miQuestion: box.setIcon(QMessageBox::Question); break;
    case platform::miWarning: box.setIcon(QMessageBox::Warning); break;
    case platform::miInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (buttons) {
    case platform::mbOKCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case platform::mbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case platform::mbYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel: return platform::idCancel;
    case QMessageBox::Yes: return platform::idYes;
    case QMessageBox::No: return platform::idNo;
    default: return platform::idOK;
    }
}

// ORVEK5_QUIT_AFTER_FIRST_PAINT=1 (benchmarks): end once the image window
// has painted an image for the first time, and print how long that took.
// The time is that of the paint itself, taken as it starts: a reduced first
// picture is painted from within the open, which then waits for the full
// picture before the loop runs again. It watches the whole application, as
// that paint comes while the main form is still being made.
class TFirstPaintWatch : public QObject {
public:
    explicit TFirstPaintWatch(QElapsedTimer started) : started_(started) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            if (auto* box = qobject_cast<TImageScrollBox*>(watched->parent());
                box && box->viewport() == watched) {
                Settle();
                box_ = box;
                pendingAt_ = started_.elapsed();
                pendingPaints_ = box->ImagePaints();
                pending_ = true;
                QTimer::singleShot(0, this, [this] { Check(); });
            }
        }
        return QObject::eventFilter(watched, event);
    }
    // Once the main form is made: a quit asked for within the nested event
    // handling of its start would be lost.
    void Arm()
    {
        armed_ = true;
        Check();
    }
    void Check()
    {
        Settle();
        if (!armed_ || done_ || paintedAt_ < 0)
            return;
        done_ = true;
        std::fprintf(stderr, "first paint after %lld ms\n", static_cast<long long>(paintedAt_));
        // Posted, so that it also ends a loop not yet running.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    // Whether the last paint seen drew the image.
    void Settle()
    {
        if (pending_ && box_ && box_->ImagePaints() > pendingPaints_ && paintedAt_ < 0)
            paintedAt_ = pendingAt_;
        pending_ = false;
    }
    QElapsedTimer started_;
    QPointer<TImageScrollBox> box_;
    qint64 pendingAt_ = 0;
    qint64 pendingPaints_ = 0;
    bool pending_ = false;
    qint64 paintedAt_ = -1;
    bool armed_ = false;
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer started;
    started.start();
    const QStringList args = ProcessArguments(argc, argv);

    // The entry reads the flag with the default True: on the very first run
    // every start is a full instance.
    const bool multipleInstances =
        registry::TRegIniFile(registry::kTavixKey).ReadBool("Oculen5", "MultipleInstances", true);
    bool lockFailed = false;
    const bool firstInstance = singleinstance::AcquireInstanceLock(&lockFailed);
    const bool otherRuns = !firstInstance && !lockFailed;
    if (otherRuns && !multipleInstances) {
        try {
            singleinstance::HandOver(args);
            // Delivered or not (nothing listens, or it hung): this start ends.
            return 0;
        } catch (...) {
            // A broken hand-over starts a full instance instead.
        }
    }

    // The windows are built in heap memory mapped beforehand, not page by
    // page as they grow (some 3 MiB before the first picture is on the
    // screen).
    std::optional<platform::TWarmHeap> warmHeap;
    warmHeap.emplace(std::size_t(4) << 20);

    // The first picture is read on a worker while the main form builds its
    // windows; the image window's open takes it from there.
    std::unique_ptr<TFirstPictureRead> firstPicture;
    if (const QString first = TFirstPictureRead::FirstPictureOf(args); !first.isEmpty())
        firstPicture = std::make_unique<TFirstPictureRead>(FormatManager(), first);

    // The windows paint with the raster engine alone. Without this the X11
    // platform loads its OpenGL integration (GLX and the driver's libraries,
    // with their round trips to the server) as the first window is made:
    // some 10 ms of every start. A value the user has set stands, and the
    // programs this one starts do not inherit ours (below).
    const bool noGlIntegration = !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    if (noGlIntegration)
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // Where no session bus can be had, the menu bar's first look for one
    // would fork the process to run a dbus-launch that is not there.
    std::optional<platform::TNoSessionBus> noSessionBus;
    noSessionBus.emplace();
    QApplication app(argc, argv);
    if (firstPicture)
        firstPicture->ApplicationReady();
    // The list of the system's fonts is made once for the whole program, on
    // the first text the windows measure; a worker makes it while the main
    // form builds its first windows (some 5 ms).
    std::jthread fontList([] { (void)QFontDatabase::families(); });
    QApplication::setApplicationName(QStringLiteral("orvek5"));
    QApplication::setApplicationDisplayName(QStringLiteral("TAVIX Oculen n5"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetMessageBoxHook(ShowQtMessageBox);

    int rc = 0;
    {
        std::unique_ptr<TFirstPaintWatch> watch;
        if (qEnvironmentVariableIntValue("ORVEK5_QUIT_AFTER_FIRST_PAINT") == 1) {
            watch = std::make_unique<TFirstPaintWatch>(started);
            app.installEventFilter(watch.get());
        }
        auto form = std::make_unique<TMainForm>(args, firstInstance, firstPicture.get());
        // The platform chose its integration with the first window.
        if (noGlIntegration)
            qunsetenv("QT_XCB_GL_INTEGRATION");
        noSessionBus.reset();
        warmHeap.reset();
        fontList.join();
        if (watch)
            watch->Arm();
        // ORVEK5_QUIT_AFTER_MS=n (smoke tests): end after n milliseconds.
        bool quitAfterOk = false;
        const int quitAfter = qEnvironmentVariableIntValue("ORVEK5_QUIT_AFTER_MS", &quitAfterOk);
        if (quitAfterOk && quitAfter >= 0)
            QTimer::singleShot(quitAfter, qApp, &QCoreApplication::quit);
        rc = app.exec();
        if (watch)
            app.removeEventFilter(watch.get());
    }
    firstPicture.reset();
    FormatManager().Shutdown();
    platform::SetMessageBoxHook(nullptr);
    registry::Flush();
    (void)rc;
    return 0;
}
