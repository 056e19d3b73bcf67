// The parameter editor: rows by value type, heights, changes written into
// the entries, and a list's own configuration panel.
#include "QELFilterUtils.h"
#include "processing/FilterConfigUnit.h"

#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The editors of one kind in a box, top row first, as the user meets them.
template <class T>
std::vector<T*> Editors(const QWidget& box)
{
    // findChildren is limited to direct children, so only editors placed straight in the box are
    // collected, not widgets nested inside them.
    std::vector<T*> found;
    for (T* w : box.findChildren<T*>(Qt::FindDirectChildrenOnly))
        found.push_back(w);
    // Sorting by y puts the top row first; the stable sort keeps widgets with equal y in the order
    // findChildren returned them.
    std::stable_sort(found.begin(), found.end(), [](T* a, T* b) { return a->y() < b->y(); });
    return found;
}

// Holds the entries in a vector and a FilterParamList that points into it; get() must come after
// the last Add, because push_back may reallocate and move the entries away from list.entries.
struct List {
    std::vector<FilterParam> entries;
    FilterParamList list{};
    void Add(uint32_t type, int32_t value, int32_t minimum, int32_t maximum)
    {
        FilterParam p{};
        // Ids count up from 1000 in insertion order, so the first entry gets 1000 and the third
        // 1002.
        p.id = uint32_t(1000 + entries.size());
        p.type = type;
        p.count = 1;
        p.label = "Value:";
        p.value.i = value;
        p.minimum = minimum;
        p.maximum = maximum;
        entries.push_back(p);
    }
    FilterParamList* get()
    {
        list.ParamFlags = 1;
        list.count = uint32_t(entries.size());
        list.entries = entries.data();
        return &list;
    }
};

TEST(FilterConfig, HeightsGrowByRowsUntil200)
{
    QWidget box;
    List one;
    one.Add(META_TYPE_LONG, 5, 0, 10);
    TFilterConfigManager m1(&box, one.get());
    const int h1 = m1.BuildEditors();
    ASSERT_EQ(Editors<QSpinBox>(box).size(), 1u);
    // Row is the bottom edge of the only spin box, which is the height that one row adds to the
    // base of 50.
    const int row = Editors<QSpinBox>(box)[0]->y() + Editors<QSpinBox>(box)[0]->height() + 2 - 2; // y starts at 2
    EXPECT_EQ(h1, 50 + row);

    QWidget box10;
    List ten;
    for (int i = 0; i < 10; ++i)
        ten.Add(META_TYPE_LONG, i, 0, 10);
    TFilterConfigManager m10(&box10, ten.get());
    const int h10 = m10.BuildEditors();
    // Ten rows would pass 200, so the checks only pin that the height reaches 200 and stays less
    // than one row above it, while all ten rows are still built.
    EXPECT_GE(h10, 200);
    EXPECT_LT(h10, 200 + row);
    EXPECT_EQ(Editors<QSpinBox>(box10).size(), 10u);

    QWidget boxText;
    List text;
    text.Add(META_TYPE_ASCII, 0, 0, 0);
    TFilterConfigManager mt(&boxText, text.get());
    // A text entry gets no editor row, so the height is the base 50 alone.
    EXPECT_EQ(mt.BuildEditors(), 50);
    EXPECT_TRUE(Editors<QSpinBox>(boxText).empty());

    // With no list there is nothing to build and the height is 0.
    TFilterConfigManager none(&box, nullptr);
    EXPECT_EQ(none.BuildEditors(), 0);
}

TEST(FilterConfig, ChangesWriteIntoEntries)
{
    QWidget box;
    List l;
    l.Add(META_TYPE_ASCII, 0, 0, 0); // no row; the pairs after it still match
    l.Add(META_TYPE_BYTE, 0, 0, 400);
    l.Add(META_TYPE_LONG, 3, -10, 10);
    TFilterConfigManager m(&box, l.get());
    m.BuildEditors();
    ASSERT_EQ(Editors<QSlider>(box).size(), 2u);
    // Moving the slider is mirrored into the paired spin box and written into the byte entry,
    // which keeps the value modulo 256.
    Editors<QSlider>(box)[0]->setValue(300);
    EXPECT_EQ(Editors<QSpinBox>(box)[0]->value(), 300);
    EXPECT_EQ(l.entries[1].value.i, 44); // 300 modulo 256
    Editors<QSpinBox>(box)[1]->setValue(-7);
    EXPECT_EQ(Editors<QSlider>(box)[1]->value(), -7);
    EXPECT_EQ(l.entries[2].value.i, -7);
    // The text entry before the pairs is never written.
    EXPECT_EQ(l.entries[0].value.i, 0);
}

TEST(FilterConfig, FloatEditorUsesTheUserLocale)
{
    // The German locale uses a comma as decimal separator, so the editor must show and parse
    // "1,25" rather than "1.25".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QWidget box;
    List l;
    l.Add(META_TYPE_FLOAT, 0, -360, 360);
    l.entries[0].value.f = 1.25f;
    TFilterConfigManager m(&box, l.get());
    m.BuildEditors();
    ASSERT_EQ(Editors<QLineEdit>(box).size(), 1u);
    EXPECT_EQ(Editors<QLineEdit>(box)[0]->text(), QStringLiteral("1,25"));
    Editors<QLineEdit>(box)[0]->setText(QStringLiteral("2,5"));
    EXPECT_FLOAT_EQ(l.entries[0].value.f, 2.5f);
    Editors<QLineEdit>(box)[0]->setText(QStringLiteral("-")); // half typed: kept
    EXPECT_FLOAT_EQ(l.entries[0].value.f, 2.5f);
    // Restores the C locale so later tests parse and print with a dot again.
    QLocale::setDefault(QLocale::c());
}

// File-scope counters, not reset between tests, so the exact counts below assume the panel test is
// the only one that uses these callbacks.
int gOpened = 0, gClosed = 0;
FilterParamList* gSeenList = nullptr;
void OpenPanel(QelWindow, FilterRecord* r)
{
    ++gOpened;
    gSeenList = r->params;
}
void ClosePanel(QelWindow, FilterRecord*)
{
    ++gClosed;
}

TEST(FilterConfig, OwnPanelInsteadOfRows)
{
    QWidget box;
    List l;
    l.Add(META_TYPE_LONG, 1, 0, 5);
    FilterParamList* list = l.get();
    list->configPanel = OpenPanel;
    list->closePanel = ClosePanel;
    {
        TFilterConfigManager m(&box, list);
        // A list with its own panel gets the fixed height 200, no editor rows, and one call of the
        // open callback with the same list.
        EXPECT_EQ(m.BuildEditors(), 200);
        EXPECT_TRUE(Editors<QSpinBox>(box).empty());
        EXPECT_EQ(gOpened, 1);
        EXPECT_EQ(gSeenList, list);
        EXPECT_EQ(gClosed, 0);
    }
    EXPECT_EQ(gClosed, 1);
}

} // namespace
