/*
 * Checks the update logic from version strings up to the preferences page. The plain functions
 * come first: comparing version numbers, reading the version file's fields and deciding when an
 * automatic check is due. TUpdateManager is then run against HTTP servers in this process, which
 * its transfers serve through their own event loop: a normal fetch and download, an endless body
 * that must hit the size cap, and a trickling body that must hit the deadline. Last, a config form
 * bound to a default TQELConfig is driven by clicks while a hook records each message box and
 * answers with a chosen button.
 */
#include "shell/UpdateCheck.h"

#include "MessageBox.h"
#include "TestSupport.h"
#include "ConvertError.h"
#include "shell/ConfigUnit.h"
#include "HttpGetURL.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QTimer>

#include <map>
#include <memory>

namespace {

// A small HTTP server on 127.0.0.1; the transfers' own event loop serves it.
class LocalServer {
public:
    LocalServer()
    {
        // Port 0 lets the system pick a free port, which Url reads back.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // Each connection gets its own buffer, shared with its lambda, so a request split
                // over several reads is joined before it is parsed.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    // The path is the second word of the request line: "GET /upd/oculen_info.txt
                    // HTTP/1.1" gives "/upd/oculen_info.txt".
                    const QByteArray path = buffer->split(' ').value(1);
                    requests << path;
                    auto it = files.find(path);
                    const bool found = it != files.end();
                    const QByteArray body = found ? it->second : QByteArray("not here");
                    // Unknown paths get a 404 with a short body; Connection: close and the
                    // disconnect end every reply.
                    s->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                             QByteArray("Connection: close\r\nContent-Length: ") + QByteArray::number(body.size()) +
                             "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString Url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    std::map<QByteArray, QByteArray> files;
    QList<QByteArray> requests;

private:
    QTcpServer server_;
};

// A server that answers slowly or without end: a byte every period, or
// as much as the connection takes.
class EndlessServer {
public:
    EndlessServer(int periodMs, qint64 announced = -1) : periodMs_(periodMs), announced_(announced)
    {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    // One reply per connection; with announced below 0 no Content-Length is sent,
                    // so the body has no end but the closing of the connection.
                    QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
                    if (announced_ >= 0)
                        head += "Content-Length: " + QByteArray::number(announced_) + "\r\n";
                    s->write(head + "\r\n");
                    if (periodMs_ > 0) {
                        auto* t = new QTimer(s);
                        QObject::connect(t, &QTimer::timeout, s, [s] { s->write("L"); });
                        t->start(periodMs_);
                    } else {
                        // With a period of 0 it floods: each write that goes out tops the queue up
                        // by 64 KiB while fewer than 256 KiB wait, so the client always has data
                        // to read.
                        QObject::connect(s, &QTcpSocket::bytesWritten, s, [s] {
                            if (s->bytesToWrite() < 256 * 1024)
                                s->write(QByteArray(64 * 1024, 'L'));
                        });
                        s->write(QByteArray(64 * 1024, 'L'));
                    }
                });
            }
        });
    }
    QString Url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    int connections = 0;

private:
    QTcpServer server_;
    int periodMs_;
    qint64 announced_;
};

// Six CRLF-ended lines in the layout ParseVersionFile reads; the three given values fill the first
// three lines.
QByteArray VersionFile(const QString& version, const QString& base, const QString& installer)
{
    return ("Last version: " + version + "\r\nBase URL: " + base + "\r\nInstaller name: " + installer +
            "\r\nReleased:  01/02/2027 10:00:00\r\nPriority:      High\r\nInfo text: Faster and better\r\n")
        .toUtf8();
}

} // namespace

TEST(UpdateCheck, VersionComparison)
{
    struct Case {
        const char* latest;
        int needed;
    } cases[] = {
        {"5.1.0.102", 0}, {"5.1.0.103", 1}, {"5.2.0.0", 1}, {"6.0.0.0", 1},
        {"5.0.9.999", 0}, {"5.1.0.101", 0}, {"4.9.9.9999", 0}, {"05.01.00.0103", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latest);
        EXPECT_EQ(UpdateNeeded(QString::fromLatin1(kProgramVersion), QString::fromLatin1(c.latest)), c.needed);
    }
    for (const char* bad : {"", "5.1.0", "5.1.0.x", "v5.1.0.103", "5.1.0.103 beta"}) {
        SCOPED_TRACE(bad);
        // Fewer than four parts, a non-digit part, a prefix or a trailing word each throw
        // EConvertError instead of returning a result.
        EXPECT_THROW(UpdateNeeded(QString::fromLatin1(kProgramVersion), QString::fromLatin1(bad)), EConvertError);
    }
}

TEST(UpdateCheck, VersionFileFieldsByLineAndLabelWidth)
{
    TVersionInfo info;
    ParseVersionFile("Last version: 5.2.0.1\nBase URL: http://x/\nInstaller name: new.tar.gz\n", info);
    EXPECT_EQ(info.LatestVersion, QStringLiteral("5.2.0.1"));
    EXPECT_EQ(info.BaseURL, QStringLiteral("http://x/"));
    EXPECT_EQ(info.InstallerName, QStringLiteral("new.tar.gz"));
    // Exactly three lines: the rest keeps its first values.
    EXPECT_EQ(info.ReleaseDate, QStringLiteral("00/00/0000 00:00:00"));
    EXPECT_EQ(info.Priority, QStringLiteral("None"));
    EXPECT_EQ(info.Info, QStringLiteral("None"));

    // CR line ends, a line no longer than its label.
    TVersionInfo six;
    ParseVersionFile("Last version: 6.0.0.0\rBase URL: \rInstaller name: a\rReleased:  today\rPriority:      "
                     "Low\rInfo text: many words",
                     six);
    EXPECT_EQ(six.LatestVersion, QStringLiteral("6.0.0.0"));
    // "Base URL: " holds nothing after its label, so the field is empty; the padded Released and
    // Priority labels still yield "today" and "Low".
    EXPECT_EQ(six.BaseURL, QString());
    EXPECT_EQ(six.ReleaseDate, QStringLiteral("today"));
    EXPECT_EQ(six.Priority, QStringLiteral("Low"));
    EXPECT_EQ(six.Info, QStringLiteral("many words"));

    // Too short: nothing changes.
    TVersionInfo two;
    two.LatestVersion = QStringLiteral("keep");
    ParseVersionFile("Last version: 9.9.9.9\r\nBase URL: y\r\n", two);
    EXPECT_EQ(two.LatestVersion, QStringLiteral("keep"));
}

TEST(UpdateCheck, AutomaticCheckByDays)
{
    // Times are day counts held in doubles, and a check is due once UpdateDays have passed since
    // UpdateLast: 30.0 days before now is due, 29.9 is not, 299.99 of 300 is not. A last time of
    // 0.0 lies far back, so it is due; with UpdateAuto off it is not.
    const double now = 46000.5;
    struct Case {
        bool autoOn;
        int days;
        double last;
        bool due;
    } cases[] = {
        {true, 30, 0.0, true},          {true, 30, now - 29.9, false}, {true, 30, now - 30.0, true},
        {true, 1, now - 1.5, true},     {false, 30, 0.0, false},       {true, 300, now - 299.99, false},
    };
    for (const Case& c : cases) {
        TQELUpdate u;
        u.UpdateAuto = c.autoOn;
        u.UpdateDays = c.days;
        u.UpdateLast = c.last;
        EXPECT_EQ(UpdateCheckDue(u, now), c.due) << c.days << " " << c.last;
    }
}

TEST(UpdateCheck, ManagerFetchesTheFileAndTheNewVersion)
{
    LocalServer server;
    const QString other = server.Url(QStringLiteral("/mirror/"));
    // The version file names a mirror folder as its Base URL, and the installer lies only there.
    server.files["/upd/oculen_info.txt"] = VersionFile(QStringLiteral("5.1.0.103"), other, QStringLiteral("orvek5.tgz"));
    server.files["/mirror/orvek5.tgz"] = "NEW VERSION";

    TUpdateManager m;
    int checked = 0, errors = 0;
    QString downloaded;
    m.OnChecked = [&] { ++checked; };
    m.OnError = [&] { ++errors; };
    m.OnDownloaded = [&](const QString& f) { downloaded = f; };
    m.BaseURL = server.Url(QStringLiteral("/upd/"));
    m.Check();
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(m.LatestVersion, QStringLiteral("5.1.0.103"));
    // After Check the manager's BaseURL is the one from the file, which Download then uses.
    EXPECT_EQ(m.BaseURL, other);
    EXPECT_EQ(m.Priority, QStringLiteral("High"));
    EXPECT_EQ(m.Info, QStringLiteral("Faster and better"));

    // The installer comes from the address the file names.
    const QString folder = testsupport::MakeTempDir(QStringLiteral("dl"));
    m.Download(folder);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(downloaded, folder + QStringLiteral("/orvek5.tgz"));
    QFile f(downloaded);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("NEW VERSION"));
    // The download is saved without execute permission, and the last request shows it came from
    // the mirror.
    EXPECT_FALSE(QFileInfo(downloaded).isExecutable());
    EXPECT_EQ(server.requests.last(), QByteArray("/mirror/orvek5.tgz"));

    // A missing file and a server that is gone are errors.
    m.InstallerName = QStringLiteral("gone.tgz");
    m.Download(folder);
    // gone.tgz gets a 404, counted as one error; port 1 on localhost is taken to have no server,
    // so the connection itself fails.
    EXPECT_EQ(errors, 1);
    m.BaseURL = QStringLiteral("http://127.0.0.1:1/");
    m.Check();
    EXPECT_EQ(errors, 2);
}

TEST(UpdateCheck, AVersionFileWithoutEndFailsAtItsCap)
{
    // Once without Content-Length and once announcing 4 GiB, 4294967296 bytes, more than a 32-bit
    // count holds; both must stop at the 65536-byte cap.
    for (const qint64 announced : {qint64(-1), qint64(4) * 1024 * 1024 * 1024}) {
        SCOPED_TRACE(announced);
        EndlessServer server(0, announced);
        TUpdateManager m;
        int checked = 0, errors = 0;
        m.OnChecked = [&] { ++checked; };
        m.OnError = [&] { ++errors; };
        m.BaseURL = server.Url(QStringLiteral("/"));
        QElapsedTimer t;
        t.start();
        m.Check();
        EXPECT_LT(t.elapsed(), 10000);
        EXPECT_EQ(checked, 0);
        EXPECT_EQ(errors, 1);
        // Nothing of the cut-off file is taken as the version.
        EXPECT_TRUE(m.LatestVersion.isEmpty());
        // "orvek5.exe" is the manager's starting installer name, still in place because the
        // cut-off file was not parsed.
        EXPECT_EQ(m.InstallerName, QStringLiteral("orvek5.exe"));
        EXPECT_TRUE(m.Reason().contains(QStringLiteral("larger than 65536 bytes"))) << m.Reason().toStdString();
    }
}

TEST(UpdateCheck, ATricklingServerMeetsOneDeadlineForTheWholeCheck)
{
    // A byte every 100 ms keeps the transfer alive forever; the check still
    // ends at its deadline.
    EndlessServer server(100, 100000);
    TUpdateManager m;
    int errors = 0;
    m.OnError = [&] { ++errors; };
    m.BaseURL = server.Url(QStringLiteral("/"));
    m.CheckDeadlineMs = 1500;
    QElapsedTimer t;
    t.start();
    m.Check();
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_EQ(errors, 1);
    // The 1500 ms deadline shows in the reason as "1.5 s"; the 1400 ms lower bound shows the check
    // waited for it instead of failing early. The built-in deadline is 30000 ms.
    EXPECT_TRUE(m.Reason().contains(QStringLiteral("within 1.5 s"))) << m.Reason().toStdString();
    EXPECT_EQ(kCheckDeadlineMs, 30000);
}

class UpdatePageTest : public ::testing::Test {
protected:
    UpdatePageTest()
    {
        // form.Settings points at config; members are destroyed in reverse order, so form goes
        // before the config it points at.
        SetDefaultConfig(config);
        config.Update.UpdateURL = server.Url(QStringLiteral("/upd/"));
        config.DownloadDir = testsupport::MakeTempDir(QStringLiteral("downloads"));
        form.Settings = &config;
        form.LoadControls();
        form.show();
        // The hook records each box's text and returns answer, which is No unless a test sets Yes;
        // the destructor removes the hook.
        platform::SetMessageBoxHook([this](const QString& text, const QString&, int, int) {
            boxes << text;
            return answer;
        });
    }
    ~UpdatePageTest() override { platform::SetMessageBoxHook(nullptr); }

    QString Label(const char* name) { return form.findChild<QLabel*>(QString::fromLatin1(name))->text(); }

    LocalServer server;
    TQELConfig config;
    TConfigForm form;
    QStringList boxes;
    int answer = platform::idNo;
};

TEST_F(UpdatePageTest, NoNewerVersion)
{
    server.files["/upd/oculen_info.txt"] = VersionFile(QStringLiteral("5.1.0.102"), server.Url("/upd/"), "x.tgz");
    form.checkUpdateBtnClick();
    EXPECT_EQ(Label("latestVerLabel"), QStringLiteral("5.1.0.102"));
    EXPECT_EQ(Label("statusLabel"), QStringLiteral("No update nedeed"));
    EXPECT_EQ(Label("currentVerLabel"), QStringLiteral("5.1.0.102"));
    // A completed check stores its time in UpdateLast; the second click makes a second request, so
    // the check can be repeated.
    EXPECT_GT(config.Update.UpdateLast, 0.0);
    // The user may ask again later in the run.
    EXPECT_TRUE(form.checkUpdateBtn->isEnabled());
    EXPECT_TRUE(boxes.isEmpty());
    form.checkUpdateBtnClick();
    EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(UpdatePageTest, NewerVersionDeclinedDownloadsNothing)
{
    server.files["/upd/oculen_info.txt"] = VersionFile(QStringLiteral("5.2.0.0"), server.Url("/upd/"), "n.tgz");
    server.files["/upd/n.tgz"] = "NEW";
    form.checkUpdateBtnClick();
    EXPECT_EQ(Label("statusLabel"), QStringLiteral("Update nedeed"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Update available! Update procedure will:\r")));
    // Declining leaves UpdateLast at 0 and the download folder empty.
    EXPECT_EQ(config.Update.UpdateLast, 0.0);
    EXPECT_TRUE(QDir(config.DownloadDir).isEmpty());
    EXPECT_TRUE(form.checkUpdateBtn->isEnabled());
}

TEST_F(UpdatePageTest, NewerVersionAcceptedIsSavedAndNamedNeverRun)
{
    server.files["/upd/oculen_info.txt"] = VersionFile(QStringLiteral("5.1.0.103"), server.Url("/upd/"), "n.sh");
    server.files["/upd/n.sh"] = "#!/bin/sh\ntouch ran\n";
    answer = platform::idYes;
    form.checkUpdateBtnClick();
    const QString saved = config.DownloadDir + QStringLiteral("/n.sh");
    ASSERT_TRUE(QFileInfo::exists(saved));
    // The script arrives without execute permission, and the absence of "ran" shows it was never
    // started; the status label and the second box both name where it was saved.
    EXPECT_FALSE(QFileInfo(saved).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(config.DownloadDir + QStringLiteral("/ran")));
    EXPECT_TRUE(Label("statusLabel").contains(saved)) << Label("statusLabel").toStdString();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].contains(saved));
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("does not install")));
    EXPECT_GT(config.Update.UpdateLast, 0.0);
}

TEST_F(UpdatePageTest, FailuresShowTheConnectionError)
{
    // No version file, then one without a version.
    form.checkUpdateBtnClick();
    EXPECT_EQ(Label("latestVerLabel"), QStringLiteral("Error connecting to the Internet."));
    EXPECT_TRUE(form.checkUpdateBtn->isEnabled());
    server.files["/upd/oculen_info.txt"] = "Last version: soon\nBase URL: x\nInstaller name: y\n";
    form.checkUpdateBtnClick();
    EXPECT_EQ(Label("latestVerLabel"), QStringLiteral("Error connecting to the Internet."));
    EXPECT_EQ(config.Update.UpdateLast, 0.0);
    EXPECT_TRUE(boxes.isEmpty()); // the wizard is not the active window
}
