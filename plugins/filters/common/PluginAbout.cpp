/*
 * Shows the about text in a modal warning box with one OK button, and lets no exception leave the
 * call.
 */
#include "FilterPluginUtils.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace qelfp {

void showAboutBox(const char* text) noexcept
{
    try {
        // With no application, or one that is not a widget application, no box is shown.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        QMessageBox box(QMessageBox::Warning, QStringLiteral("About Plug-in"), QString::fromUtf8(text),
                        QMessageBox::Ok, QApplication::focusWidget());
        box.exec();
    } catch (...) {
    }
}

} // namespace qelfp
