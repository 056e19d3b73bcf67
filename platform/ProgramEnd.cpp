#include "ProgramEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace programend {

namespace {

bool ending = false;
QPointer<QTimer> retry;

// Quit reaches the application as a Quit event only when the main loop
// runs; that is how a try is known to have been taken.
class QuitWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            seen = true;
        return false;
    }
    bool seen = false;
};

bool TryQuit()
{
    static QPointer<QuitWatch> watch;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return true;
    if (!watch) {
        watch = new QuitWatch;
        watch->setParent(app);
        app->installEventFilter(watch);
    }
    watch->seen = false;
    QCoreApplication::quit();
    return watch->seen;
}

} // namespace

void EndProgram()
{
    ending = true;
    if (TryQuit())
        return;
    if (retry)
        return;
    retry = new QTimer(QCoreApplication::instance());
    retry->setInterval(50);
    QObject::connect(retry.data(), &QTimer::timeout, retry.data(), [] {
        if (TryQuit())
            retry->deleteLater();
    });
    retry->start();
}

bool Ending()
{
    return ending;
}

void Reset()
{
    ending = false;
    delete retry.data();
}

} // namespace programend
