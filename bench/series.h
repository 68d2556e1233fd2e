// The runs of one figure: its median, minimum and maximum.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

namespace qlkp::bench {

// Keeps the figures of repeated runs as they come and works out the median and the extremes afresh
// at each call, so values may be added between reads.
class Series {
public:
    void add(double value) { values_.push_back(value); }
    void add(const std::optional<double>& value)
    {
        if (value) add(*value);
    }
    bool empty() const { return values_.empty(); }
    std::size_t count() const { return values_.size(); }

    double median() const
    {
        std::vector<double> sorted = values_;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        // Needs at least one value, so callers ask empty() first. 1, 2, 3, 10 give 2.5.
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    double min() const { return *std::min_element(values_.begin(), values_.end()); }
    double max() const { return *std::max_element(values_.begin(), values_.end()); }

private:
    std::vector<double> values_;
};

}  // namespace qlkp::bench
