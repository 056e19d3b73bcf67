// TPointList: the program's list of integer points. Selection tools keep a
// selection's vertices and its rasterised closed outline in one; a closed
// selection travels as the pixels of its outline sorted by row, then
// column, so the selected part of a row runs from the row's first to its
// last point (RowSpan). The list keeps no order by itself: it sorts when
// asked to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TPoint {
    int32_t X = 0; // column
    int32_t Y = 0; // row
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

class TPointList {
public:
    int Count() const { return int(points_.size()); }
    bool Empty() const { return points_.empty(); }

    // Appends a copy of the point; answers its index.
    int AddPoint(TPoint p);
    int AddPoint(int32_t x, int32_t y) { return AddPoint(TPoint{x, y}); }
    // The point at the index (0 to Count() - 1).
    TPoint GetPoint(int index) const { return points_.at(std::size_t(index)); }
    void DeletePoint(int index);
    void Clear();

    // Sorts by X, then Y.
    void SortByColumn();
    // Sorts by Y, then X (the order of a selection's outline).
    void SortPoints();

    // On a list sorted by row then column: the X of the first and of the
    // last point of row y; -1 and -2 (an empty range) when the row has no
    // point. An empty list leaves first and last as they are.
    void RowSpan(int32_t y, int32_t& first, int32_t& last) const;

    // From the smallest X and Y to the largest X and Y. The maximum starts
    // at 0, so an empty list gives (INT32_MAX, INT32_MAX, 0, 0) and negative
    // coordinates never become a maximum.
    TRect GetBounds() const;

    // Clears the list and appends copies of every point of the other list.
    void CopyFrom(const TPointList& other);

    // The sum over rows top to bottom - 1 of (last - first) of each row's
    // span: a filled rectangle from (x1, y1) to (x2, y2) measures
    // (x2 - x1) * (y2 - y1).
    int64_t Area() const;

    // Sorts by row then column and removes repeated points.
    void RemoveDuplicates();

    // The points in order, laid out as the filter record's point array.
    const TPoint* Data() const { return points_.data(); }
    const std::vector<TPoint>& Points() const { return points_; }

private:
    std::vector<TPoint> points_;
    // True while the points are known to be sorted by row then column; then
    // RowSpan finds the row by binary search rather than by walking.
    bool rowSorted_ = true;
};
