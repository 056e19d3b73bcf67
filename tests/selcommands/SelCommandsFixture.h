// The main form over small fixture images, for the selection, palette and
// arithmetic commands: its actions by caption, a host that records what the
// commands report (pop-ups with their kind), and answers to the next modal
// dialog.
#pragma once

#include "Bitmap.h"
#include "HostServices.h"
#include "Registry.h"
#include "TestSupport.h"
#include "ViewSeen.h"
#include "shell/MainOpening.h"
#include "shell/MainUnit.h"
#include "windows/ListUnit.h"
#include "windows/ViewImageUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace selcommands {

// Pop-ups with their kind, in order.
class RecordingHost : public FakeHostServices {
public:
    void ShowPopupMessage(int kind, const QString& text) override
    {
        FakeHostServices::ShowPopupMessage(kind, text);
        kinds.push_back(kind);
    }
    std::vector<int> kinds;
};

// A bitmap of one colour; paletted depths get the table given.
inline void Fill(TBitmap& b, int w, int h, TPixelFormat pf, TColor colour, const std::vector<QelRGBQuad>& table = {})
{
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    if (!table.empty())
        b.SetColors(table.data(), int(table.size()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, colour);
}

class MainFormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHostServices(&host);
        dir = testsupport::MakeTempDir(QStringLiteral("selcommands"));
        // One image argument lists nothing more, and no start-up wizard.
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "EqueueDirIfOne", false);
        registry::WriteBool(std::string(registry::kTavixKey) + "\\Oculen5", "Runned", true);
    }
    void TearDown() override
    {
        form.reset();
        SetHostServices(nullptr);
    }
    void Create(const QStringList& args = {})
    {
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("orvek5")} + args, false);
        QApplication::processEvents();
        // What the commands report comes here from now on.
        SetHostServices(&host);
    }
    QAction* Act(const char* caption) const
    {
        auto it = form->FActions.find(QString::fromUtf8(caption));
        return it == form->FActions.end() ? nullptr : it->second;
    }
    void Trigger(const char* caption)
    {
        QAction* a = Act(caption);
        ASSERT_NE(a, nullptr) << caption;
        ASSERT_TRUE(a->isEnabled()) << caption;
        a->trigger();
        QApplication::processEvents();
        StopAnswering();
    }
    TViewImageForm* View() const { return form->ViewImageForm(); }
    TBitmap& Image() const { return *View()->GetGraphic(); }
    // Leaving the picture would first put the save question.
    bool AsksToSave() const { return testsupport::AsksToSaveChanges(*View()); }
    TPlayListModel& List() const { return form->FOpening->List()->Model(); }
    QString Path(const QString& name) const { return QDir(dir).filePath(name); }

    // An image made by ImageMagick's convert from its arguments, written as
    // a plain 24-bit or paletted BMP.
    QString Convert(const QString& name, const QStringList& args)
    {
        EXPECT_TRUE(testsupport::HaveTool(QStringLiteral("convert"))) << "ImageMagick's convert is needed";
        const QString path = Path(name);
        EXPECT_TRUE(testsupport::Run(QStringLiteral("convert"), args + QStringList{QStringLiteral("BMP3:") + path}));
        return path;
    }

    // Answers the modal dialogs that come next, one answer each, in order;
    // seen counts those answered.
    void AnswerModals(std::vector<std::function<void(QWidget*)>> answers, int* seen)
    {
        *seen = 0;
        auto* timer = new QTimer(form.get());
        auto last = std::make_shared<QWidget*>(nullptr);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, answers, seen, last] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == *last || !w->isVisible())
                return;
            *last = w;
            answers[size_t(*seen)](w);
            if (size_t(++*seen) == answers.size())
                timer->deleteLater();
        });
        timer->start(10);
        timers_.push_back(timer);
    }
    // Dialogs still unanswered get no answer from here on.
    void StopAnswering()
    {
        for (QPointer<QTimer>& t : timers_)
            delete t.data();
        timers_.clear();
    }
    void AnswerModal(std::function<void(QWidget*)> answer, bool* seen)
    {
        auto count = std::make_shared<int>(0);
        *seen = false;
        AnswerModals({[answer, seen](QWidget* w) {
                          *seen = true;
                          answer(w);
                      }},
                     count.get());
        keep_.push_back(count);
    }

    RecordingHost host;
    QString dir;
    std::unique_ptr<TMainForm> form;

private:
    std::vector<std::shared_ptr<int>> keep_;
    std::vector<QPointer<QTimer>> timers_;
};

} // namespace selcommands
