/*
 * Implements TPointList as a vector of points plus a flag saying whether the points are known to
 * be in row order. AddPoint clears the flag when a point arrives out of order, and the sorts set
 * it again. RowSpan relies on the flag to choose a binary search or a linear scan. Area and
 * RemoveDuplicates build on RowSpan and SortPoints.
 */
#include "PointListUnit.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

bool RowLess(const TPoint& a, const TPoint& b)
{
    return a.Y != b.Y ? a.Y < b.Y : a.X < b.X;
}

bool ColumnLess(const TPoint& a, const TPoint& b)
{
    return a.X != b.X ? a.X < b.X : a.Y < b.Y;
}

} // namespace

int TPointList::AddPoint(TPoint p)
{
    // RowLess is strict, so a point equal to the last one keeps the list marked sorted.
    if (rowSorted_ && !points_.empty() && RowLess(p, points_.back()))
        rowSorted_ = false;
    points_.push_back(p);
    return int(points_.size()) - 1;
}

void TPointList::DeletePoint(int index)
{
    if (index < 0 || size_t(index) >= points_.size())
        throw std::out_of_range("TPointList index out of bounds");
    // Removing a point keeps a sorted list sorted.
    points_.erase(points_.begin() + index);
}

void TPointList::Clear()
{
    points_.clear();
    rowSorted_ = true;
}

void TPointList::SortByColumn()
{
    std::sort(points_.begin(), points_.end(), ColumnLess);
    // Column order can also be row order, as with (0,0) and (1,1), so the flag is recomputed
    // rather than cleared.
    rowSorted_ = std::is_sorted(points_.begin(), points_.end(), RowLess);
}

void TPointList::SortPoints()
{
    std::sort(points_.begin(), points_.end(), RowLess);
    rowSorted_ = true;
}

void TPointList::RowSpan(int32_t y, int32_t& first, int32_t& last) const
{
    if (points_.empty())
        return;
    first = -1;
    last = -2;
    auto it = points_.begin();
    if (rowSorted_)
        it = std::lower_bound(points_.begin(), points_.end(), TPoint{INT32_MIN, y}, RowLess);
    else
        it = std::find_if(points_.begin(), points_.end(), [y](const TPoint& p) { return p.Y == y; });
    if (it == points_.end() || it->Y != y)
        return;
    first = it->X;
    for (; it != points_.end() && it->Y == y; ++it)
        last = it->X;
}

TRect TPointList::GetBounds() const
{
    TRect r{INT32_MAX, INT32_MAX, 0, 0};
    for (const TPoint& p : points_) {
        r.Left = std::min(r.Left, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Right = std::max(r.Right, p.X);
        r.Bottom = std::max(r.Bottom, p.Y);
    }
    return r;
}

void TPointList::CopyFrom(const TPointList& other)
{
    if (&other == this)
        return;
    points_ = other.points_;
    rowSorted_ = other.rowSorted_;
}

int64_t TPointList::Area() const
{
    TRect b = GetBounds();
    // Only rows that hold points can add to the sum, so visit those rather
    // than every row between the bounds.
    std::vector<int32_t> rows;
    rows.reserve(points_.size());
    for (const TPoint& p : points_)
        if (p.Y >= b.Top && p.Y < b.Bottom)
            rows.push_back(p.Y);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    int64_t area = 0;
    for (int32_t y : rows) {
        int32_t first = -1, last = -2;
        RowSpan(y, first, last);
        // A row holding a single point adds nothing.
        if (first >= 0 && last - first > 0)
            area += int64_t(last) - first;
    }
    return area;
}

void TPointList::RemoveDuplicates()
{
    if (points_.size() == 1)
        return;
    SortPoints();
    // After sorting, equal points sit next to each other, so unique drops every repeat.
    points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
}
