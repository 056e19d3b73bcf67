// TPointList: sorting, row spans, bounds, area and duplicates.
#include "PointListUnit.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace {

// Adds points row by row, with y outer and x inner and both bounds inclusive, so the list comes
// out already ordered by y then x; FilledRect(0, 0, 3, 3) holds 16 points.
TPointList FilledRect(int x1, int y1, int x2, int y2)
{
    TPointList list;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            list.AddPoint(x, y);
    return list;
}

// Copies the points out so EXPECT_EQ can compare the whole list, order included.
std::vector<TPoint> Of(const TPointList& l)
{
    return l.Points();
}

TEST(PointList, AddGetDeleteAndCopy)
{
    TPointList list;
    // AddPoint answers the index of the new point, here 0 and then 1.
    EXPECT_EQ(list.AddPoint(5, 6), 0);
    EXPECT_EQ(list.AddPoint(TPoint{-1, 2}), 1);
    EXPECT_EQ(list.GetPoint(1), (TPoint{-1, 2}));
    // Deleting index 0 moves the later point down to index 0.
    list.DeletePoint(0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetPoint(0), (TPoint{-1, 2}));
    // An index at or past Count(), or below zero, throws std::out_of_range for both reading and
    // deleting.
    EXPECT_THROW(list.GetPoint(1), std::out_of_range);
    EXPECT_THROW(list.DeletePoint(-1), std::out_of_range);

    TPointList other;
    other.AddPoint(1, 1);
    other.AddPoint(0, 1);
    // CopyFrom replaces the target's contents in the source's order rather than appending: the old
    // point (-1, 2) is gone.
    list.CopyFrom(other);
    EXPECT_EQ(Of(list), (std::vector<TPoint>{{1, 1}, {0, 1}}));
    other.Clear();
    list.CopyFrom(other);
    EXPECT_TRUE(list.Empty()) << "copying an empty list empties the target";
}

TEST(PointList, Sorting)
{
    TPointList list;
    for (TPoint p : {TPoint{3, 1}, TPoint{1, 2}, TPoint{2, 1}, TPoint{1, 1}, TPoint{0, 3}})
        list.AddPoint(p);
    // SortPoints orders by y, then by x within a row.
    list.SortPoints();
    EXPECT_EQ(Of(list), (std::vector<TPoint>{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {0, 3}}));
    // SortByColumn orders by x, then by y within a column.
    list.SortByColumn();
    EXPECT_EQ(Of(list), (std::vector<TPoint>{{0, 3}, {1, 1}, {1, 2}, {2, 1}, {3, 1}}));
}

TEST(PointList, RowSpans)
{
    TPointList list;
    // Marker values show whether RowSpan wrote its outputs.
    int32_t first = 42, last = 43;
    list.RowSpan(0, first, last);
    EXPECT_EQ(first, 42) << "an empty list changes nothing";
    EXPECT_EQ(last, 43);

    for (TPoint p : {TPoint{9, 4}, TPoint{2, 4}, TPoint{5, 4}, TPoint{7, 6}, TPoint{-3, 8}, TPoint{4, 8}})
        list.AddPoint(p);
    list.SortPoints();
    struct Row {
        int32_t y, first, last;
    };
    // A row with points gives the x of its first and last point, and row 8 shows that a negative x
    // is kept. A row with no points gives first -1 and last -2, whether it lies between rows (5),
    // before them (0) or past them (99).
    for (Row r : {Row{4, 2, 9}, Row{6, 7, 7}, Row{8, -3, 4}, Row{5, -1, -2}, Row{0, -1, -2}, Row{99, -1, -2}}) {
        SCOPED_TRACE(r.y);
        list.RowSpan(r.y, first, last);
        EXPECT_EQ(first, r.first);
        EXPECT_EQ(last, r.last);
    }

    // Not sorted: the first run of the row in list order.
    TPointList unsorted;
    for (TPoint p : {TPoint{5, 1}, TPoint{3, 1}, TPoint{0, 2}, TPoint{9, 1}})
        unsorted.AddPoint(p);
    // The run of row 1 is (5, 1), (3, 1) until (0, 2) breaks it, so first and last are the x
    // values at the run's ends, not its smallest and largest; (9, 1) is never reached.
    unsorted.RowSpan(1, first, last);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(last, 3);

    // Points added in order keep the list sorted; a point out of order is
    // found by walking.
    TPointList growing = FilledRect(0, 0, 3, 3);
    growing.RowSpan(2, first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);
    // (8, 2) lands after row 3, away from row 2's run; once sorted it ends that run, so last
    // becomes 8.
    growing.AddPoint(8, 2);
    growing.RowSpan(2, first, last);
    EXPECT_EQ(last, 3) << "the first run of row 2 ends at 3";
    growing.SortPoints();
    growing.RowSpan(2, first, last);
    EXPECT_EQ(last, 8);
}

TEST(PointList, BoundsAndArea)
{
    TPointList list;
    // An empty list's bounds start at INT32_MAX for the minimum and 0 for the maximum.
    EXPECT_EQ(list.GetBounds(), (TRect{INT32_MAX, INT32_MAX, 0, 0}));
    EXPECT_EQ(list.Area(), 0);
    list.AddPoint(-5, -5);
    EXPECT_EQ(list.GetBounds(), (TRect{-5, -5, 0, 0})) << "negative coordinates never become a maximum";

    struct AreaCase {
        int x1, y1, x2, y2;
        int64_t area;
    };
    // The expected areas fit the sum of each row's span width (last x minus first x) over every
    // row but the last: 3,7 to 12,11 has rows 7 to 10 of width 9, giving 36, while a single row or
    // a column of width 0 gives 0.
    for (AreaCase c : {AreaCase{3, 7, 12, 11, 36}, AreaCase{0, 7, 9, 11, 36}, AreaCase{0, 0, 9, 0, 0},
                       AreaCase{4, 0, 4, 9, 0}, AreaCase{0, 0, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        TPointList r = FilledRect(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(r.GetBounds(), (TRect{c.x1, c.y1, c.x2, c.y2}));
        EXPECT_EQ(r.Area(), c.area);
    }

    // An outline only: each row's span runs from its first to its last point.
    TPointList outline;
    for (int x = 10; x <= 20; ++x) {
        outline.AddPoint(x, 0);
        outline.AddPoint(x, 4);
    }
    for (int y = 1; y <= 3; ++y) {
        outline.AddPoint(10, y);
        outline.AddPoint(20, y);
    }
    outline.SortPoints();
    // Rows 0 to 3 each span 10 to 20, width 10, so 40; row 4 adds nothing.
    EXPECT_EQ(outline.Area(), 40);

    // Rows far apart are not walked one by one.
    TPointList sparse;
    sparse.AddPoint(0, 0);
    sparse.AddPoint(5, 0);
    sparse.AddPoint(1, 2000000000);
    // Row 0 spans 0 to 5, giving 5; the gap of two billion rows adds nothing.
    EXPECT_EQ(sparse.Area(), 5);
}

TEST(PointList, RemoveDuplicates)
{
    TPointList list;
    for (TPoint p : {TPoint{2, 1}, TPoint{1, 1}, TPoint{2, 1}})
        list.AddPoint(p);
    // Duplicates go and the result comes out sorted: (1, 1) comes before (2, 1) though it was
    // added later.
    list.RemoveDuplicates();
    EXPECT_EQ(Of(list), (std::vector<TPoint>{{1, 1}, {2, 1}}));

    TPointList many;
    for (int i = 0; i < 3; ++i)
        for (TPoint p : {TPoint{0, 5}, TPoint{0, 0}, TPoint{7, 0}})
            many.AddPoint(p);
    many.RemoveDuplicates();
    // Nine points, three copies of each, leave three in y-then-x order.
    EXPECT_EQ(Of(many), (std::vector<TPoint>{{0, 0}, {7, 0}, {0, 5}}));

    TPointList one;
    one.AddPoint(3, 3);
    one.RemoveDuplicates();
    // A single point and an empty list pass through unchanged.
    EXPECT_EQ(one.Count(), 1);
    TPointList none;
    none.RemoveDuplicates();
    EXPECT_TRUE(none.Empty());
}

} // namespace
