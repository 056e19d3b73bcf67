// Roads of the running program through the shell's dialogs: the wizard's
// "Simple View", Preferences' thumbnail size, Batch Rename with the file
// shown, the update check's status line, and quitting while the remembered
// play list still loads.
#include "HostServices.h"
#include "MessageBox.h"
#include "Registry.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "shell/BatchRenameUnit.h"
#include "shell/ConfigCommands.h"
#include "shell/ConfigUnit.h"
#include "shell/MainFormServices.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "shell/WizardUnit.h"
#include "windows/ListUnit.h"
#include "windows/QelWindowUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QHeaderView>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Values of the thumbnail window sit under the program key joined by a backslash with
// "ThumbnailForm".
const std::string kThumbnailKey = std::string(registry::kProgramKey) + "\\ThumbnailForm";

class ShellRoadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every message box is answered idOK so none blocks a test, and Runned is set so the
        // first-run wizard appears only where a test deletes it.
        platform::SetMessageBoxHook([](const QString&, const QString&, int, int) { return platform::idOK; });
        registry::WriteBool(registry::kProgramKey, "Runned", true);
    }
    void TearDown() override
    {
        Destroy();
        platform::SetMessageBoxHook(nullptr);
        // FileList is removed so a later test does not start with the play list window a previous
        // test asked for.
        registry::DeleteValue(registry::kProgramKey, "FileList");
    }
    void Create(const QStringList& args)
    {
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")} + args, false);
        QApplication::processEvents();
    }
    void Destroy()
    {
        form.reset();
        SetHostServices(nullptr);
    }
    QAction* Action(const char* caption) const
    {
        auto it = form->FActions.find(QString::fromLatin1(caption));
        return it == form->FActions.end() ? nullptr : it->second;
    }
    // Runs the modal dialog a command opens; answer() acts on it.
    template <class Dialog>
    bool RunDialog(const char* command, const std::function<void(Dialog*)>& answer)
    {
        // Polls every 10 ms while trigger() runs the dialog's modal loop; the first time a Dialog
        // is the active modal widget, answer runs once, and seen keeps it from running again while
        // the dialog closes. Unlike a single timer, polling still finds a dialog that opens late.
        // The timer stops when it leaves scope at return, and the result tells whether the dialog
        // was seen at all.
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget()); d && !seen) {
                seen = true;
                answer(d);
            }
        });
        poll.start();
        QAction* a = Action(command);
        EXPECT_NE(a, nullptr) << command;
        if (a)
            a->trigger();
        return seen;
    }

    std::unique_ptr<TMainForm> form;
};

// A tool window by its form name shows when it is docked or visible; a
// window never made does not show.
bool Showing(const char* formName)
{
    // A visible mainPanel counts too, which covers a docked window; the first widget found with
    // that form name decides the answer.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* t = dynamic_cast<TQelWindowForm*>(w); t && t->objectName() == QLatin1String(formName))
            return t->isVisible() || (t->mainPanel && t->mainPanel->isVisible());
    return false;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, which then differs from any content that
    // was written.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(ShellRoadsTest, SimpleViewShowsTheImageWindowAlone)
{
    // The first start with the play list shown: "Simple View" hides it and
    // opens nothing; "Advanced View" brings it back.
    registry::DeleteValue(registry::kProgramKey, "Runned");
    // FileList makes the list window show at start, which the ASSERT below requires before Simple
    // View can hide it.
    registry::WriteBool(registry::kProgramKey, "FileList", true);
    Create({});
    TStartupWizardForm* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* wizard = dynamic_cast<TStartupWizardForm*>(top); wizard && wizard->isVisible())
            w = wizard;
    ASSERT_NE(w, nullptr);
    const char* const windows[] = {"ListForm", "ThumbnailForm", "FileWorkForm", "ImageInfoForm"};
    ASSERT_TRUE(Showing("ListForm"));
    // Jumps straight to the panel with index 2 before its radio buttons are clicked.
    w->ShowStep(2);
    w->RadioButton1->click();
    QApplication::processEvents();
    for (const char* name : windows)
        EXPECT_FALSE(Showing(name)) << name;
    // The image window stays visible through Simple View.
    EXPECT_TRUE(form->ViewImageForm()->isVisible());
    w->RadioButton2->click();
    QApplication::processEvents();
    EXPECT_TRUE(Showing("ListForm"));
    // Advanced View brings back only the list; the other three windows stay closed.
    for (const char* name : {"ThumbnailForm", "FileWorkForm", "ImageInfoForm"})
        EXPECT_FALSE(Showing(name)) << name;
    w->close();
}

TEST_F(ShellRoadsTest, ThumbnailSizeFromPreferencesLastsWithoutTheBrowser)
{
    // The stored 150 is not the default, so the dialog must read it from the registry even though
    // the thumbnail browser was never made.
    registry::WriteInteger(kThumbnailKey, "ThumbSize", 150);
    Create({QStringLiteral("-nosplash")});
    int shown = 0;
    EXPECT_TRUE(RunDialog<TConfigForm>("Preferences...", [&](TConfigForm* c) {
        shown = c->thumbSizeSpin->value();
        c->thumbSizeSpin->setValue(180);
        c->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
    }));
    EXPECT_EQ(shown, 150); // the stored size, not the default
    // Pressing OK does not make the browser, yet 180 is expected in the registry after Destroy and
    // in FConfig on the next start.
    EXPECT_FALSE(Showing("ThumbnailForm"));
    Destroy();
    EXPECT_EQ(registry::ReadInteger(kThumbnailKey, "ThumbSize", 0), 180);
    Create({QStringLiteral("-nosplash")});
    EXPECT_EQ(form->FConfig.Thumbs.ThumbSize, 180);
    // The browser made afterwards shows that size too.
    Action("Thumbnails")->trigger();
    // Making the browser afterwards must not put another size into FConfig.
    EXPECT_EQ(form->FConfig.Thumbs.ThumbSize, 180);
    // Removed so other tests read the default size.
    registry::DeleteValue(kThumbnailKey, "ThumbSize");
}

TEST_F(ShellRoadsTest, BatchRenameTakesTheShownFileAndTheListAlong)
{
    const QString dir = testsupport::MakeTempDir(QStringLiteral("rename"));
    for (const char* name : {"a.bmp", "b.bmp"}) {
        QImage img(6, 4, QImage::Format_RGB888);
        img.fill(Qt::green);
        ASSERT_TRUE(img.save(dir + QLatin1Char('/') + QLatin1String(name), "BMP"));
    }
    // Two 6x4 BMPs in a fresh folder; the program starts showing a.bmp.
    Create({QStringLiteral("-nosplash"), dir + QStringLiteral("/a.bmp")});
    TViewImageForm* view = form->ViewImageForm();
    ASSERT_EQ(testsupport::CaptionFile(*view), QStringLiteral("a.bmp"));
    // An existing name answered No is left alone, and says nothing.
    ASSERT_TRUE(QFile::copy(dir + QStringLiteral("/b.bmp"), dir + QStringLiteral("/pic2.bmp")));
    // With the counter starting at 1 the test expects a.bmp to become pic1.bmp and b.bmp to aim at
    // pic2.bmp, which the copy above already holds; AskReplace answers no, so b.bmp keeps its
    // name.
    EXPECT_TRUE(RunDialog<TBatchRenameForm>("Batch File Rename...", [&](TBatchRenameForm* d) {
        d->AskReplace = [](const QString&) { return false; };
        d->MaskEdit->setText(QStringLiteral("pic[C]"));
        d->StartSpin->setValue(1);
        d->ConvertBtn->click();
        // Closing the dialog ends trigger's modal loop so RunDialog can return.
        static_cast<QDialog*>(d)->reject();
    }));
    const QString renamed = dir + QStringLiteral("/pic1.bmp");
    EXPECT_TRUE(QFileInfo::exists(renamed));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/a.bmp")));
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/b.bmp")));
    // The caption follows the rename, and the play list keeps its order: pic1.bmp at index 0 where
    // a.bmp was, b.bmp still at index 1.
    EXPECT_EQ(testsupport::CaptionFile(*view), QStringLiteral("pic1.bmp")) << view->windowTitle().toStdString();
    TPlayListModel& list = form->FOpening->List()->Model();
    EXPECT_EQ(list.IndexOfFile(renamed), 0);
    EXPECT_EQ(list.IndexOfFile(dir + QStringLiteral("/a.bmp")), -1);
    EXPECT_EQ(list.GetFile(1), dir + QStringLiteral("/b.bmp"));
    // The declined replace must not appear among the warnings as a failed move.
    for (const QString& w : form->FServices->Warnings())
        EXPECT_FALSE(w.contains(QStringLiteral("Cannot move file"))) << w.toStdString();
}

TEST_F(ShellRoadsTest, TheStatusLineEndsWithTheUpdateCheck)
{
    // A version file with this very version, served at once.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            // Content-Length is the body's size and the socket closes after writing, so the client
            // gets a complete reply at once.
            const QByteArray body = "Last version: 5.1.0.102\r\nBase URL: x\r\nInstaller name: y\r\n";
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n\r\n" + body);
            s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    });
    Create({QStringLiteral("-nosplash")});
    // Set after Create, so the check goes to this server rather than to the configured address.
    form->FConfig.Update.UpdateURL = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    CheckForUpdate(form.get());
    // CheckForUpdate is expected to have finished when it returns: the status line must read Done,
    // not a leftover Downloading, and the page's check button must be enabled again.
    EXPECT_FALSE(form->FServices->StatusText().contains(QStringLiteral("Downloading")))
        << form->FServices->StatusText().toStdString();
    EXPECT_EQ(form->FServices->StatusText(), QStringLiteral("Done"));
    EXPECT_TRUE(PreparedConfigForm(form.get())->checkUpdateBtn->isEnabled());
}

TEST_F(ShellRoadsTest, QuittingWhileTheRememberedListLoadsEndsTheProgramAndKeepsTheList)
{
    // Ctrl+Q while the start still reads the remembered list: the main loop
    // ends as soon as it runs, and the list file is not cut to what was read.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/TAVIX/Oculen5");
    QDir().mkpath(folder);
    const QString list = folder + QStringLiteral("/default.qls");
    // 300 entries under paths that do not exist give the load room to report a percentage below
    // 100.
    QByteArray bytes = "[Options]\r\nTavixOculen=5\r\nFiles=300\r\n[Files]\r\n";
    for (int i = 0; i < 300; ++i)
        bytes += "File" + QByteArray::number(i) + "=/nowhere/e" + QByteArray::number(i) + ".jpg\r\n";
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();

    bool asked = false;
    QTimer watch;
    // A zero-interval timer fires on every pass of any event loop, including those run inside the
    // TMainForm constructor; form is still unset then, so the main form is found among the
    // top-level widgets instead.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (asked)
            return;
        // The status line says how far the list is read.
        static const QRegularExpression reading(QStringLiteral("^Loading list : (\\d+)%$"));
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<TMainForm*>(top); main && main->FServices) {
                const QRegularExpressionMatch m = reading.match(main->FServices->StatusText());
                // "Loading list : 40%" triggers the Close action; "Loading list : 100%" does not,
                // since by then the list is fully read.
                if (m.hasMatch() && m.captured(1).toInt() < 100) {
                    asked = true;
                    main->FActions[QStringLiteral("Close")]->trigger();
                    return;
                }
            }
    });
    watch.start();
    Create({QStringLiteral("-nosplash")});
    watch.stop();
    ASSERT_TRUE(asked);
    // A guard: if the main loop does not end on its own, exit(7) after 5 s makes exec return 7 and
    // fail the check; the 4000 ms bound shows the end came from Close.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_LT(t.elapsed(), 4000);
    // The list file must be unchanged byte for byte, not rewritten with only the part read before
    // quitting.
    EXPECT_EQ(ReadAll(list), bytes);
}

TEST_F(ShellRoadsTest, TheThumbnailTreeShowsWholeFolderNames)
{
    // The folder name is 49 characters long, well past the 30 the width check asks for.
    const QString dir = testsupport::MakeTempDir(QStringLiteral("tree")) +
                        QStringLiteral("/holiday pictures of the summer of 2024 at the sea");
    QDir().mkpath(dir);
    QImage img(6, 4, QImage::Format_RGB888);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(dir + QStringLiteral("/a.bmp"), "BMP"));
    Create({QStringLiteral("-nosplash"), dir + QStringLiteral("/a.bmp")});
    Action("Thumbnails")->trigger();
    QApplication::processEvents();
    // Docked, its panel lies in the image window.
    QTreeWidget* tree = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("TreeView"))
            tree = qobject_cast<QTreeWidget*>(w);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->isVisible());
    // Wide enough at first for a name of some 30 characters.
    EXPECT_GE(tree->width(), tree->fontMetrics().averageCharWidth() * 30);
    QTreeWidgetItem* item = tree->currentItem();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->text(0).startsWith(QStringLiteral("holiday pictures"))) << item->text(0).toStdString();
    // The column takes the whole name, so nothing is cut to "h...".
    const QRect r = tree->visualItemRect(item);
    // visualItemRect is in viewport coordinates; adding the header offset moves its left edge into
    // section coordinates, so the sum is where the whole text would end.
    EXPECT_GE(tree->header()->sectionSize(0), r.left() + tree->header()->offset() +
                                                  tree->fontMetrics().horizontalAdvance(item->text(0)));
}
