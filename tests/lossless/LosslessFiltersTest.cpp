// The five lossless filters of qel5_format_plugin through the library's own
// exports, and once through the main form's filter path: the warning and
// its settings key, the rewrite in place, and failures that keep the file.
#include "LosslessSupport.h"

#include "Registry.h"
#include "qel_contract.h"

#include "HostServices.h"
#include "processing/TavixFilterManager.h"
#include "shell/MainFilterPath.h"
#include "QELConfig.h"
#include "windows/ViewImageUnit.h"
#include "ViewSeen.h"
#include "Bitmap.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <dirent.h>
#include <dlfcn.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace losslesstest;

namespace {

const char kWarningKey[] = "SOFTWARE\\TAVIX\\Oculen5\\Formats\\JPEGLossLessWarningA";
const char kError[] = "Error during JPEG LossLess Operation";

enum Slot { kAuto = 0, kLeft = 2, kRight = 3, kFlipV = 4, kFlipH = 5 };

QelGetFilterProc filterExport()
{
    static QelGetFilterProc get = [] {
        void* h = dlopen(QEL_FORMAT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr) << dlerror();
        return h ? reinterpret_cast<QelGetFilterProc>(dlsym(h, "qelGetFilter")) : nullptr;
    }();
    return get;
}

std::vector<std::string> gMessages;
void onMessage(int32_t kind, const char* text)
{
    gMessages.push_back(std::to_string(kind) + ":" + (text ? text : ""));
}

std::vector<int32_t> gProgress;
void onProgress(int32_t position, int32_t total, const char*)
{
    gProgress.push_back(total == 100 ? position : -1);
}

int32_t runSlot(int slot, const std::string& file, uint32_t size = sizeof(FilterRecord))
{
    FilterRecord r{};
    r.size = size;
    r.fileName = file.c_str();
    r.message = onMessage;
    r.progress = onProgress;
    FilterProc fn = filterExport() ? filterExport()(uint32_t(slot)) : nullptr;
    return fn ? fn(&r) : -1;
}

// Answers the next question box with the button, and notes its texts.
struct Answer {
    QString title, text;
    bool shown = false;
};
void answerNextQuestion(QMessageBox::StandardButton button, Answer* seen)
{
    auto attempt = std::make_shared<std::function<void(int)>>();
    // The timers hold the function; it holds itself only weakly.
    std::weak_ptr<std::function<void(int)>> weak = attempt;
    *attempt = [button, seen, weak](int left) {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen->shown = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            box->button(button)->click();
            return;
        }
        if (left > 0)
            if (auto self = weak.lock())
                QTimer::singleShot(10, [self, left] { (*self)(left - 1); });
    };
    QTimer::singleShot(0, [attempt] { (*attempt)(500); });
}

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct LosslessFilters : ::testing::Test {
    void SetUp() override
    {
        gMessages.clear();
        registry::Reload();
        registry::CreateKey(kWarningKey);
        dir = tempDir("lossless-filters");
        file = makeJpeg(dir, "photo", 48, 32, "2x2", 92);
        // Only the picture remains in the folder.
        unlink((dir + "/photo.ppm").c_str());
        original = readFile(file);
    }
    void TearDown() override
    {
        registry::Reload();
        registry::DeleteKey(kWarningKey);
    }
    std::string dir, file;
    Bytes original;
};

} // namespace

// Each filter rewrites the file in place like jpegtran would, leaves no
// other file in the folder and keeps the file's mode.
TEST_F(LosslessFilters, EachFilterRewritesTheFileInPlace)
{
    struct Case {
        Slot slot;
        std::vector<std::string> jpegtranArgs;
        bool turns;
    };
    const Case cases[] = {
        {kLeft, {"-rotate", "270"}, true},
        {kRight, {"-rotate", "90"}, true},
        {kFlipV, {"-flip", "vertical"}, false},
        {kFlipH, {"-flip", "horizontal"}, false},
    };
    chmod(file.c_str(), 0640);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        writeFile(file, original);
        const std::string ref = dir + "/../ref.jpg";
        std::vector<std::string> args = c.jpegtranArgs;
        args.insert(args.end(), {"-outfile", ref, file});
        ASSERT_TRUE(run("jpegtran", args));
        gProgress.clear();
        EXPECT_EQ(runSlot(c.slot, file), 0);
        // Progress rises to 100 out of 100.
        ASSERT_GE(gProgress.size(), 2u);
        EXPECT_TRUE(std::is_sorted(gProgress.begin(), gProgress.end()));
        EXPECT_GE(gProgress.front(), 0);
        EXPECT_EQ(gProgress.back(), 100);
        EXPECT_TRUE(std::any_of(gProgress.begin(), gProgress.end(), [](int32_t p) { return p > 0 && p < 100; }));
        const Picture got = decode(file);
        EXPECT_EQ(got.width, c.turns ? 32 : 48);
        EXPECT_EQ(maxDifference(got, decode(ref)), 0);
        EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"photo.jpg"});
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    EXPECT_TRUE(gMessages.empty());
}

// Records below the size the contract names are refused untouched.
TEST_F(LosslessFilters, RecordSizeAndMissingFile)
{
    const uint32_t min = uint32_t(QEL_FILTER_RECORD_MIN_SIZE);
    EXPECT_EQ(runSlot(kRight, file, min - 1), 1);
    EXPECT_EQ(readFile(file), original);
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(runSlot(kRight, file, min), 0);
    EXPECT_NE(readFile(file), original);
    FilterProc fn = filterExport()(kRight);
    EXPECT_EQ(fn(nullptr), 1);
    EXPECT_EQ(runSlot(kRight, dir + "/gone.jpg"), 1);
    EXPECT_EQ(gMessages, std::vector<std::string>{std::string("0:") + kError});
}

// The warning: its texts, Cancel stops with the file untouched, Yes goes on
// and asks again next time, No goes on and creates the key that silences it.
TEST_F(LosslessFilters, WarningAnswers)
{
    registry::DeleteKey(kWarningKey);
    Answer seen;
    answerNextQuestion(QMessageBox::Cancel, &seen);
    EXPECT_EQ(runSlot(kRight, file), 1);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, QStringLiteral("JPEG LossLess Operation"));
    EXPECT_EQ(seen.text,
              QStringLiteral("Attention: This operation will be performed directly on the file!\nShow this message again later?"));
    EXPECT_EQ(readFile(file), original);
    // One message says the file was left as it was.
    EXPECT_EQ(gMessages, std::vector<std::string>{"0:JPEG LossLess Operation cancelled, the file is unchanged"});
    gMessages.clear();

    seen = Answer{};
    answerNextQuestion(QMessageBox::Yes, &seen);
    EXPECT_EQ(runSlot(kFlipH, file), 0);
    EXPECT_TRUE(seen.shown);
    registry::Reload();
    EXPECT_FALSE(registry::KeyExists(kWarningKey));

    seen = Answer{};
    answerNextQuestion(QMessageBox::No, &seen);
    EXPECT_EQ(runSlot(kFlipH, file), 0);
    EXPECT_TRUE(seen.shown);
    registry::Reload();
    EXPECT_TRUE(registry::KeyExists(kWarningKey));
    // Two horizontal flips: the picture is back as it was.
    const std::string copy = dir + "/../original.jpg";
    writeFile(copy, original);
    EXPECT_EQ(maxDifference(decode(file), decode(copy)), 0);

    // Silenced: no question is shown any more.
    seen = Answer{};
    answerNextQuestion(QMessageBox::Cancel, &seen);
    EXPECT_EQ(runSlot(kFlipV, file), 0);
    QApplication::processEvents();
    EXPECT_FALSE(seen.shown);
}

// A file the engine refuses keeps its bytes, the folder gets no temporary
// file, and the message procedure hears the error.
TEST_F(LosslessFilters, FailureKeepsTheFile)
{
    Bytes broken(original.begin(), original.begin() + long(original.size() * 2 / 3));
    writeFile(file, broken);
    EXPECT_EQ(runSlot(kRight, file), 1);
    EXPECT_EQ(readFile(file), broken);
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(gMessages, std::vector<std::string>{std::string("0:") + kError});
    // Not a JPEG at all.
    gMessages.clear();
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    writeFile(file, text);
    EXPECT_EQ(runSlot(kAuto, file), 1);
    EXPECT_EQ(readFile(file), text);
    EXPECT_EQ(gMessages.size(), 1u);
}

namespace {

// Runs a filter slot on a file as a user without rights over other users'
// files: in a child process that gives up root when the tests run as root.
// The result and the messages come back.
int32_t runSlotAsUser(int slot, const std::string& file, std::vector<std::string>& messages)
{
    filterExport(); // loaded before the child starts
    if (geteuid() != 0) {
        gMessages.clear();
        const int32_t r = runSlot(slot, file);
        messages = gMessages;
        return r;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        alarm(20); // a question nobody answers must not hold the test
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(99);
        gMessages.clear();
        const int32_t r = runSlot(slot, file);
        for (const std::string& m : gMessages) {
            const std::string line = m + "\n";
            if (write(pipeFds[1], line.data(), line.size()) < 0)
                break;
        }
        _exit(int(r));
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    messages.clear();
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        messages.push_back(text.substr(start, nl - start));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A write-protected file in a folder the user may write is refused with a
// message that says so and keeps its bytes; nothing is left beside it.
TEST_F(LosslessFilters, AFileTheUserCannotWriteIsRefused)
{
    // A folder the user (root's stand-in too) owns and may write.
    char pattern[] = "/tmp/lossless-ro-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string locked = folder + "/locked.jpg";
    writeFile(locked, original);
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(locked.c_str(), 65534, 65534), 0);
    }
    std::vector<std::string> messages;
    EXPECT_EQ(runSlotAsUser(kRight, locked, messages), 1);
    EXPECT_EQ(readFile(locked), original);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("0:") + kError + ": \"locked.jpg\" cannot be written: Permission denied");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"locked.jpg"});
    struct stat st;
    ASSERT_EQ(stat(locked.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    unlink(locked.c_str());
    rmdir(folder.c_str());
}

// The rewritten file keeps its owner, its group and its mode.
TEST_F(LosslessFilters, OwnerGroupAndModeAreKept)
{
    uid_t owner = geteuid();
    gid_t group = getegid();
    if (geteuid() == 0) {
        owner = 65534;
        group = 65534;
    } else {
        gid_t groups[64];
        const int n = getgroups(64, groups);
        for (int i = 0; i < n; ++i)
            if (groups[i] != getegid())
                group = groups[i];
        if (group == getegid())
            GTEST_SKIP() << "needs root or a second group";
    }
    ASSERT_EQ(chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    EXPECT_EQ(runSlot(kLeft, file), 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(decode(file).width, 32);
    EXPECT_TRUE(gMessages.empty());
}

// Links planted beside the file under names of the temporary pattern are
// never written through and stay as they were; the new file went elsewhere
// and is gone after the rename.
TEST_F(LosslessFilters, PlantedLinksAreLeftAlone)
{
    const std::string victim = dir + "/../victim.txt";
    writeFile(victim, {'v'});
    for (int n = 0; n < 50; ++n)
        symlink(victim.c_str(), (file + "_" + std::to_string(n) + "_qelTemp.jpg").c_str());
    EXPECT_EQ(runSlot(kRight, file), 0);
    EXPECT_EQ(readFile(victim), Bytes{'v'});
    EXPECT_EQ(folderEntries(dir).size(), 51u);
    EXPECT_EQ(decode(file).width, 32);
}

// Through a link, the file it names is rewritten and the link stays.
TEST_F(LosslessFilters, LinkedFileIsRewritten)
{
    const std::string link = dir + "/../link.jpg";
    unlink(link.c_str());
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(runSlot(kLeft, link), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(decode(file).width, 32);
}

// Automatic rotation: an orientation-6 file with JFIF first is turned and
// gets Orientation 1; a file without EXIF is rewritten with its picture
// unchanged.
TEST_F(LosslessFilters, AutoRotate)
{
    ExifFields fields;
    fields.orientation = 6;
    fields.pixelX = 48;
    fields.pixelY = 32;
    writeFile(file, withSegments(original, {jfifSegment(), {0xE1, exifPayload(fields)}}));
    const Picture upright = autoOriented(file);
    EXPECT_EQ(runSlot(kAuto, file), 0);
    EXPECT_LE(maxDifference(decode(file), upright), 4);  // rounding of the inverse DCT
    const auto v = exiftoolValues(file, {"Orientation", "ExifImageWidth", "ExifImageHeight"});
    EXPECT_EQ(v, (std::vector<std::string>{"1", "32", "48"}));

    writeFile(file, original);
    const Picture before = decode(file);
    EXPECT_EQ(runSlot(kAuto, file), 0);
    EXPECT_EQ(maxDifference(decode(file), before), 0);
}

namespace {

class FileView : public IFilterPathView {
public:
    explicit FileView(QString name) : name_(std::move(name)), image(4, 4, pf24bit) {}
    TBitmap* Graphic() override { return &image; }
    QString FileName() const override { return name_; }
    void ImageChanged() override {}
    bool Modified() const override { return modified; }
    void SetModified(bool m) override { modified = m; }
    void ReopenImage() override { ++reopens; }

    QString name_;
    TBitmap image;
    bool modified = false;
    int reopens = 0;
};

} // namespace

// The program's road: the filter found in the plug-in's menu entries runs
// through the main form's filter path, the file is rewritten and reopened,
// and the key the plug-in wrote survives the program's next settings write.
TEST_F(LosslessFilters, ThroughTheProgramFilterPath)
{
    registry::DeleteKey(kWarningKey);
    FakeHostServices host;
    SetHostServices(&host);
    {
        TFilterManager manager;
        ASSERT_TRUE(manager.LoadPlugin(QStringLiteral(QEL_FORMAT_PLUGIN_PATH)));
        FileView view(QString::fromStdString(file));
        TMainFilterPath path(view, manager);
        manager.SetRunner(&path);
        const FilterHeader* h = manager.FindFilter(QStringLiteral("JPEG_LOSSLESS_ROTATE_90_RIGHT"));
        ASSERT_NE(h, nullptr);
        registry::WriteString(registry::kProgramKey, "Before", "1");  // the program's cache is loaded
        Answer seen;
        answerNextQuestion(QMessageBox::No, &seen);
        EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("JPEG_LOSSLESS_ROTATE_90_RIGHT")), 0);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(view.reopens, 1);
        EXPECT_FALSE(view.modified);
        EXPECT_EQ(decode(file).width, 32);
        EXPECT_TRUE(host.warnings.isEmpty());
        registry::WriteString(registry::kProgramKey, "After", "1");
        manager.UnloadPlugins();
    }
    SetHostServices(nullptr);
    registry::Reload();
    EXPECT_TRUE(registry::KeyExists(kWarningKey));
}

// A run that fails or is cancelled through the program's filter path says
// so once: in the operation's own words, without the path's general line.
TEST_F(LosslessFilters, OneMessageForAFailedOrCancelledRun)
{
    FakeHostServices host;
    SetHostServices(&host);
    {
        TFilterManager manager;
        ASSERT_TRUE(manager.LoadPlugin(QStringLiteral(QEL_FORMAT_PLUGIN_PATH)));
        FileView view(QString::fromStdString(file));
        TMainFilterPath path(view, manager);
        manager.SetRunner(&path);

        const Bytes broken(original.begin(), original.begin() + long(original.size() / 2));
        writeFile(file, broken);
        EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("JPEG_LOSSLESS_FLIP_VERTICAL")), 1);
        EXPECT_EQ(host.warnings, QStringList{QString::fromUtf8(kError)});
        EXPECT_EQ(readFile(file), broken);

        writeFile(file, original);
        host.warnings.clear();
        registry::DeleteKey(kWarningKey);
        Answer seen;
        answerNextQuestion(QMessageBox::Cancel, &seen);
        EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("JPEG_LOSSLESS_FLIP_VERTICAL")), 1);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(host.warnings, QStringList{QStringLiteral("JPEG LossLess Operation cancelled, the file is unchanged")});
        EXPECT_EQ(readFile(file), original);
        EXPECT_EQ(view.reopens, 0);
        manager.UnloadPlugins();
    }
    SetHostServices(nullptr);
}

// A picture changed in memory (a rotation from the tool bar, say) is not
// lost without a word when a lossless operation rewrites its file: the
// image window asks "Save changes?" first. Cancel keeps the file and the
// change; No lets the operation run, and the file's new picture is shown.
TEST_F(LosslessFilters, AChangedPictureIsOfferedForSavingFirst)
{
    FakeHostServices host;
    SetHostServices(&host);
    {
        TQELConfig config;
        SetDefaultConfig(config);
        config.WarnModified = true;
        TViewImageForm form;
        form.FConfig = &config;
        int asked = 0;
        int answer = QMessageBox::Cancel;
        form.AskSaveQuestion = [&] {
            ++asked;
            return answer;
        };
        ASSERT_TRUE(form.OpenImageFile(QString::fromStdString(file)));
        ASSERT_EQ(form.GetGraphic()->Width(), 48);

        TFilterManager manager;
        ASSERT_TRUE(manager.LoadPlugin(QStringLiteral(QEL_FORMAT_PLUGIN_PATH)));
        auto view = MakeImageWindowFilterView([&form] { return &form; });
        TMainFilterPath path(*view, manager);
        manager.SetRunner(&path);

        // The change in memory.
        form.GetGraphic()->SetSize(20, 20);
        view->SetModified(true);
        EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("JPEG_LOSSLESS_ROTATE_90_RIGHT")), 1);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(readFile(file), original);
        EXPECT_TRUE(testsupport::AsksToSaveChanges(form));
        EXPECT_EQ(form.GetGraphic()->Width(), 20);
        EXPECT_TRUE(host.warnings.isEmpty()) << host.warnings.join(QLatin1Char('\n')).toStdString();

        answer = QMessageBox::No;
        EXPECT_EQ(manager.ExecuteFilter(QStringLiteral("JPEG_LOSSLESS_ROTATE_90_RIGHT")), 0);
        EXPECT_EQ(asked, 2); // once, before the file was rewritten
        EXPECT_EQ(decode(file).width, 32);
        EXPECT_EQ(form.GetGraphic()->Width(), 32);
        EXPECT_FALSE(testsupport::AsksToSaveChanges(form));
        manager.UnloadPlugins();
    }
    SetHostServices(nullptr);
}
