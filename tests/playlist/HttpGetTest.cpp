/*
 * Tests a downloader class and its address helpers against a small HTTP server on the loopback
 * address. The fixture routes every callback of the downloader (done, error, progress, warning and
 * the credentials prompt) into lists, so each test runs one download and then compares what was
 * recorded with what it expects. The server answers from a table of routes keyed by path, records
 * each request head, and can demand basic authentication. The tests cover progress stages, how
 * saved files are named and kept apart, prompt answers, cancels and timeouts, downloads into
 * memory, and a port with no server.
 */
#include "HttpGetURL.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QEventLoop>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <map>
#include <memory>

namespace {

// A small HTTP server on 127.0.0.1, served by the event loop that the
// download runs while it waits.
class LocalServer {
public:
    // One canned reply per request path; with sendLength false no Content-Length is sent, so the
    // client learns the size only when the connection closes.
    struct Route {
        int status = 200;
        QByteArray body;
        bool sendLength = true;
        // When non-empty, a request whose Authorization value differs from "Basic " plus this text
        // in base64 gets a 401 with a WWW-Authenticate header instead of the body.
        QByteArray credentials; // "user:password" for basic authentication
    };

    LocalServer()
    {
        // Port 0 lets the system pick a free port, which Url reads back through serverPort.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // The buffer is kept per socket across readyRead calls because a request head can
                // arrive in several pieces; the head is answered once its closing blank line is
                // in, and any request body is ignored.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    if (buffer->contains("\r\n\r\n")) {
                        Answer(s, *buffer);
                        // Cleared after answering so that data arriving before the close does not
                        // answer the same head twice.
                        buffer->clear();
                    }
                });
                // The socket is also the context of its handlers, so they go when it deletes
                // itself on disconnect.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

    QString Url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

    std::map<QByteArray, Route> routes;
    // Filled in arrival order; tests search it for Authorization headers.
    QList<QByteArray> requests; // each request's head

private:
    // The request line "GET /path HTTP/1.1" splits on spaces and its second piece is the path,
    // still percent-encoded, so a route keyed "/..%2Fevil.jpg" matches it exactly.
    void Answer(QTcpSocket* s, const QByteArray& head)
    {
        requests << head;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QByteArray path = first.value(1);
        QByteArray authorization;
        for (const QByteArray& l : lines) {
            // The header name is matched in any case; 14 is the length of "authorization:", so
            // mid(14) leaves the header's value.
            if (l.toLower().startsWith("authorization:"))
                authorization = l.mid(14).trimmed();
        }
        auto it = routes.find(path);
        // An unknown path gets 404 with body "not here" and a length; the route is copied so the
        // table stays unchanged when the credential check rewrites it.
        Route r = it == routes.end() ? Route{404, "not here", true, {}} : it->second;
        QByteArray extra;
        if (!r.credentials.isEmpty() && authorization != "Basic " + r.credentials.toBase64()) {
            r.status = 401;
            r.body = "who are you";
            extra = "WWW-Authenticate: Basic realm=\"test\"\r\n";
        }
        // Only 200, 401 and 404 have their own reason phrase; any other status would be sent as
        // "Not Found".
        const char* reason = r.status == 200 ? "OK" : r.status == 401 ? "Unauthorized" : "Not Found";
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason + "\r\n" + extra +
                           "Connection: close\r\n";
        if (r.sendLength)
            reply += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        reply += "\r\n" + r.body;
        s->write(reply);
        s->disconnectFromHost();
    }

    QTcpServer server_;
};

// Deterministic bytes whose pattern shifts every 251 bytes, so a dropped, repeated or reordered
// chunk shows in the comparison: i = 251 gives (1757 + 1) & 0xff = 222.
QByteArray Pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty array, which differs from every non-empty body.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class HttpGetTest : public ::testing::Test {
protected:
    HttpGetTest() : folder(testsupport::MakeTempDir(QStringLiteral("download")))
    {
        http.SetTargetFolder(folder);
        http.OnDone = [this](const QString& f) { done << f; };
        http.OnError = [this](const QString& e) { errors << e; };
        // Stage 0 marks the start, 1 each running step and 2 the end, as the progress test checks.
        http.OnProgress = [this](THttpGet*, int stage, uint8_t percent, const QString& text) {
            stages << stage;
            percents << percent;
            texts << text;
        };
        http.OnWarning = [this](const QString& w) { warnings << w; };
        // Records the caption, prompt and offered value, then takes answers in order; an exhausted
        // list or a null entry returns false, which the downloader sees as a cancel.
        http.SetPrompt([this](const QString& caption, const QString& prompt, QString& value, bool password) {
            prompts << caption + QStringLiteral(" / ") + prompt + (password ? QStringLiteral(" (hidden)") : QString());
            offered << value;
            if (answers.isEmpty())
                return false;
            const QString a = answers.takeFirst();
            if (a.isNull())
                return false;
            value = a;
            return true;
        });
    }

    QStringList Files() const
    {
        // Hidden files are listed too, so a dot-file left behind would show; name order keeps
        // comparisons stable.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    LocalServer server;
    QString folder;
    THttpGet http;
    QStringList done, errors, texts, warnings, prompts, offered;
    QStringList answers; // a null entry cancels that prompt
    QList<int> stages;
    QList<int> percents;
};

TEST(InternetLocationTest, RecognisesAndCompletesAddresses)
{
    struct Case {
        const char* text;
        bool location;
        const char* completed;
    };
    const Case cases[] = {
        {"http://host/a.jpg", true, "http://host/a.jpg"},
        {"see ftp://host/a.jpg", true, "see ftp://host/a.jpg"},
        {"https://host/a.jpg", true, "https://host/a.jpg"},
        {"HTTP://HOST/A.JPG", true, "HTTP://HOST/A.JPG"},
        {"host/pics/a.jpg", false, "http://host/pics/a.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsInternetLocation(QString::fromLatin1(c.text)), c.location);
        EXPECT_EQ(CompletedURL(QString::fromLatin1(c.text)), QString::fromLatin1(c.completed));
    }
    // The trailing separator lets a file name be appended directly.
    EXPECT_TRUE(GetDefaultDownloadFolder().endsWith(QLatin1Char('/')));
}

TEST(InternetLocationTest, DownloadNamesStayInsideTheFolder)
{
    struct Case {
        const char* address;
        const char* name;
    };
    // The name is the last path segment after percent-decoding, without query or fragment; encoded
    // slashes or backslashes cut off what precedes them, leading dots and control characters go,
    // and a name of only dots or a trailing slash gives empty.
    const Case cases[] = {
        {"http://h/pics/cat.jpg", "cat.jpg"},
        {"http://h/pics/cat.jpg?size=2#top", "cat.jpg"},
        {"http://h/a%20b.png", "a b.png"},
        {"http://h/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"http://h/x/..%5C..%5Cevil.jpg", "evil.jpg"},
        {"http://h/.bashrc", "bashrc"},
        {"http://h/...", ""},
        {"http://h/folder/", ""},
        {"http://h/%0Aline.jpg", "line.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SafeDownloadName(QString::fromLatin1(c.address)), QString::fromLatin1(c.name));
    }
    // 400 letters plus ".jpg" make 404 bytes, which must come back cut to at most 255 UTF-8 bytes.
    EXPECT_LE(SafeDownloadName(QStringLiteral("http://h/") + QString(400, QLatin1Char('n')) + QStringLiteral(".jpg"))
                  .toUtf8()
                  .size(),
              255);
}

TEST_F(HttpGetTest, DownloadsIntoTheFolderWithProgress)
{
    // 300000 bytes is enough to arrive in several reads, so running-stage reports appear between
    // start and end.
    const QByteArray body = Pattern(300000);
    server.routes["/pics/cat.jpg"] = {200, body, true, {}};
    ASSERT_TRUE(http.GetToFile(server.Url(QStringLiteral("/pics/cat.jpg")))) << http.Reason().toStdString();
    const QString target = folder + QStringLiteral("/cat.jpg");
    EXPECT_EQ(done, QStringList{target});
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(ReadAll(target), body);
    ASSERT_GE(stages.size(), 3);
    EXPECT_EQ(stages.first(), 0);
    EXPECT_EQ(stages.last(), 2);
    EXPECT_EQ(percents.last(), 100);
    EXPECT_EQ(texts.first(), QStringLiteral("Downloading"));
    EXPECT_EQ(texts.last(), QStringLiteral("Done"));
    for (int i = 1; i + 1 < stages.size(); ++i)
        EXPECT_EQ(stages[i], 1);
    // percents.size() - 2 is the last stage-1 report, just before the closing stage 2.
    EXPECT_EQ(percents[percents.size() - 2], 100); // the last running step saw every byte
    EXPECT_EQ(http.WorkMax, 0);

    // A second download of the same address keeps the first file.
    ASSERT_TRUE(http.GetToFile(server.Url(QStringLiteral("/pics/cat.jpg"))));
    // A taken name gets " (1)" before its extension.
    EXPECT_EQ(done.last(), folder + QStringLiteral("/cat (1).jpg"));
    EXPECT_EQ(Files(), (QStringList{"cat (1).jpg", "cat.jpg"}));
}

TEST_F(HttpGetTest, WithoutALengthThePercentStaysZeroUntilTheEnd)
{
    // Without a length the total is unknown, so the percent cannot be computed until the end.
    server.routes["/stream.gif"] = {200, Pattern(50000), false, {}};
    ASSERT_TRUE(http.GetToFile(server.Url(QStringLiteral("/stream.gif"))));
    ASSERT_GE(percents.size(), 2);
    for (int i = 0; i + 1 < percents.size(); ++i)
        EXPECT_EQ(percents[i], 0);
    EXPECT_EQ(percents.last(), 100);
    EXPECT_EQ(ReadAll(folder + QStringLiteral("/stream.gif")).size(), 50000);
}

TEST_F(HttpGetTest, MissingFileGivesAClearErrorAndLeavesNothing)
{
    EXPECT_FALSE(http.GetToFile(server.Url(QStringLiteral("/missing.jpg"))));
    // The error event carries one fixed text; the status and file name appear only in Reason.
    EXPECT_EQ(errors, QStringList{QString::fromLatin1(THttpGet::kErrorText)});
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(http.Reason().contains(QStringLiteral("404"))) << http.Reason().toStdString();
    EXPECT_TRUE(http.Reason().contains(QStringLiteral("missing.jpg")));
    EXPECT_TRUE(Files().isEmpty()) << Files().join(',').toStdString();
    // A bracket that began also ended.
    if (!stages.isEmpty()) {
        EXPECT_EQ(stages.last(), 2);
    }
}

TEST_F(HttpGetTest, AuthenticationAnsweredWithCredentials)
{
    server.routes["/secret/s.png"] = {200, "PNGDATA", true, "user:pw"};
    // One answer per prompt: the user ID first, then the password.
    answers = {QStringLiteral("user"), QStringLiteral("pw")};
    ASSERT_TRUE(http.GetToFile(server.Url(QStringLiteral("/secret/s.png")))) << http.Reason().toStdString();
    EXPECT_EQ(ReadAll(folder + QStringLiteral("/s.png")), QByteArray("PNGDATA"));
    EXPECT_EQ(prompts, (QStringList{"Authentication required / Enter a user ID",
                                    "Authentication required / Enter a password (hidden)"}));
    // The prompts offer the anonymous user ID and the password setting.
    EXPECT_EQ(offered, (QStringList{AnonymousUserId(), AnonymousPassword()}));
    EXPECT_EQ(AnonymousUserId(), QStringLiteral("anonimous"));
    // Answered credentials produce exactly one warning, the stored-credentials notice.
    EXPECT_EQ(warnings, QStringList{QString::fromLatin1(THttpGet::kCredentialsStored)});
}

TEST_F(HttpGetTest, CancelledPromptSendsNoCredentials)
{
    // The route accepts exactly the default user ID and this stored password, so sending the
    // offered values would succeed; the 401 in each run shows none were sent.
    SetAnonymousPassword(QStringLiteral("stored@example"));
    server.routes["/secret/s.png"] = {200, "PNGDATA", true, "anonimous:stored@example"};
    // First run cancels at the user ID prompt; the second answers it and cancels at the password
    // prompt.
    for (const QStringList& a : {QStringList{QString()}, QStringList{QStringLiteral("anonimous"), QString()}}) {
        SCOPED_TRACE(a.size());
        answers = a;
        server.requests.clear();
        errors.clear();
        EXPECT_FALSE(http.GetToFile(server.Url(QStringLiteral("/secret/s.png"))));
        EXPECT_EQ(errors, QStringList{QString::fromLatin1(THttpGet::kErrorText)});
        EXPECT_TRUE(http.Reason().contains(QStringLiteral("401")));
        for (const QByteArray& r : server.requests)
            EXPECT_FALSE(r.toLower().contains("authorization:")) << r.toStdString();
    }
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(Files().isEmpty());
    // A cancelled prompt leaves the stored password setting as it was.
    EXPECT_EQ(AnonymousPassword(), QStringLiteral("stored@example"));
}

// The credentials prompt stays open past the transfer timeout and is then
// cancelled or answered: the request ends as a failure and nothing of it
// runs once the call has returned.
TEST_F(HttpGetTest, PromptOutlivingTheTimeout)
{
    server.routes["/secret/s.png"] = {200, "PNGDATA", true, "user:pw"};
    // The prompt below holds for 700 ms while running events, so this 200 ms transfer timeout
    // expires while it is open.
    http.SetTransferTimeout(200);
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "answered" : "cancelled");
        int asked = 0;
        http.SetPrompt([&](const QString&, const QString&, QString& value, bool password) {
            ++asked;
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 700)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            value = password ? QStringLiteral("pw") : QStringLiteral("user");
            return answer;
        });
        errors.clear();
        done.clear();
        const bool ok = http.GetToFile(server.Url(QStringLiteral("/secret/s.png")));
        // Whatever the request still had queued comes now.
        QElapsedTimer t;
        t.start();
        // Running events for 400 ms after the call returns lets any queued timer or reply fire
        // now, where a late done or error event would fail the checks.
        while (t.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_GE(asked, 1);
        // An answered prompt may end either way once the timeout has passed; a failure must still
        // give the one error event and a reason.
        if (!ok) {
            EXPECT_EQ(errors, QStringList{QString::fromLatin1(THttpGet::kErrorText)});
            EXPECT_FALSE(http.Reason().isEmpty());
        }
        if (!answer) {
            EXPECT_FALSE(ok);
        }
        EXPECT_FALSE(http.Running());
    }
    // The object is still usable afterwards.
    http.SetTransferTimeout(30000);
    server.routes["/open.png"] = {200, "OPEN", true, {}};
    EXPECT_TRUE(http.GetToFile(server.Url(QStringLiteral("/open.png")))) << http.Reason().toStdString();
}

TEST_F(HttpGetTest, HostileNamesAreSavedSafely)
{
    // The folder's parent, where a decoded "../" in the name would have written the file.
    const QString outside = QFileInfo(folder).path() + QStringLiteral("/evil.jpg");
    QFile::remove(outside);
    server.routes["/..%2Fevil.jpg"] = {200, "EVIL", true, {}};
    ASSERT_TRUE(http.GetToFile(server.Url(QStringLiteral("/..%2Fevil.jpg")))) << http.Reason().toStdString();
    EXPECT_EQ(done.last(), folder + QStringLiteral("/evil.jpg"));
    EXPECT_FALSE(QFileInfo::exists(outside));
    // An address without a file name makes no file and fires no event.
    done.clear();
    // "/folder/" yields no file name, so the call fails with a reason but fires neither done nor
    // error.
    EXPECT_FALSE(http.GetToFile(server.Url(QStringLiteral("/folder/"))));
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(http.Reason().isEmpty());
}

TEST_F(HttpGetTest, ExistingFileIsNeverOverwritten)
{
    const QString existing = folder + QStringLiteral("/photo.jpg");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MINE");
    }
    server.routes["/photo.jpg"] = {200, "THEIRS", true, {}};
    ASSERT_TRUE(http.GetToFile(server.Url(QStringLiteral("/photo.jpg"))));
    EXPECT_EQ(ReadAll(existing), QByteArray("MINE"));
    // The name the download event hands on is the copy actually saved.
    ASSERT_FALSE(done.isEmpty());
    EXPECT_EQ(ReadAll(done.last()), QByteArray("THEIRS"));
    EXPECT_NE(done.last(), existing);
}

TEST_F(HttpGetTest, DownloadIntoMemoryAndFailingHandlers)
{
    server.routes["/v.txt"] = {200, "5.1.0.102", true, {}};
    ASSERT_TRUE(http.GetToMemory(server.Url(QStringLiteral("/v.txt"))));
    EXPECT_EQ(http.Memory(), QByteArray("5.1.0.102"));
    // A download into memory still fires OnDone, with an empty name.
    EXPECT_EQ(done, QStringList{QString()});
    // A done handler that throws turns the download into a failure.
    http.OnDone = [](const QString&) { throw std::runtime_error("no"); };
    EXPECT_FALSE(http.GetToFile(server.Url(QStringLiteral("/v.txt"))));
    EXPECT_EQ(errors, QStringList{QString::fromLatin1(THttpGet::kErrorText)});
}

TEST_F(HttpGetTest, NoServerIsAnError)
{
    // A port taken from a listener and closed at once, so no server is listening on it when the
    // download connects.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    EXPECT_FALSE(http.GetToFile(QStringLiteral("http://127.0.0.1:%1/a.jpg").arg(port)));
    EXPECT_EQ(errors, QStringList{QString::fromLatin1(THttpGet::kErrorText)});
    EXPECT_TRUE(Files().isEmpty());
}

} // namespace
