// The PNG options panel: one drop-down list on the parent the host gives.
#include "png/png_codec.h"

#include <QComboBox>
#include <QFont>
#include <QPointer>
#include <QWidget>

namespace qelfmt {

namespace {

// One panel at a time, as the host shows one format's options at a time.
QPointer<QComboBox> g_list;
int g_selection = 0;
// A panel was made and not yet applied (its list may already have gone
// with its parent).
bool g_active = false;

} // namespace

void createPngOptions(FormatSession* session, QelWindow parent)
{
    auto* owner = static_cast<QWidget*>(parent);
    if (!session || !owner)
        return;
    delete g_list.data();
    auto* list = new QComboBox(owner);
    list->setObjectName(QStringLiteral("combobox1"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    list->setFont(font);
    list->setGeometry(10, 10, 160, 30);
    list->setFocusPolicy(Qt::StrongFocus);
    list->addItem(QStringLiteral("Not Interlaced"));
    list->addItem(QStringLiteral("Interlaced"));
    g_selection = session->options[kPngInterlaceOption] != 0 ? 1 : 0;
    list->setCurrentIndex(g_selection);
    QObject::connect(list, &QComboBox::currentIndexChanged, list, [](int index) {
        if (index >= 0)
            g_selection = index;
    });
    list->show();
    g_list = list;
    g_active = true;
}

void applyPngOptions(FormatSession* session, QelWindow /*parent*/)
{
    if (!session || !g_active)
        return;
    g_active = false;
    if (g_list && g_list->currentIndex() >= 0)
        g_selection = g_list->currentIndex();
    session->options[kPngInterlaceOption] = g_selection;
    delete g_list.data();
    g_list = nullptr;
}

} // namespace qelfmt
