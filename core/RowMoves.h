// Rows appended last and then moved among the others, to the places given: how a client put back
// returns to the row it held. Every structure kept row by row beside the store (the store's rows,
// the Ids' numbers, the folded texts' segments, the rows shown) moves its items by the same rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vx {

// The last at.size() of count items go to the places at names (strictly ascending, each below
// count), the others keeping their order around them. One pass from the back, which stops at the
// first place.
template <class Item> void MoveLastTo(Item* items, std::size_t count, const std::vector<int>& at) {
    const std::size_t moved = at.size();
    if (moved == 0 || moved > count)
        return;
    const std::vector<Item> last(items + (count - moved), items + count);
    std::size_t from = count - moved; // the others, taken from the back
    std::size_t next = moved;
    for (std::size_t to = count; to-- > 0 && next > 0;) {
        if (static_cast<std::size_t>(at[next - 1]) == to)
            items[to] = last[--next];
        else
            items[to] = items[--from];
    }
}

// Where MoveLastTo puts the item that stood at row (of count).
class MovedRows {
public:
    MovedRows(std::size_t count, const std::vector<int>& at) : at_(at), stay_(count - at.size()) {
        // The j-th moved item lands before every other item from at[j] - j on.
        before_.reserve(at.size());
        for (std::size_t j = 0; j < at.size(); ++j)
            before_.push_back(at[j] - static_cast<int>(j));
    }
    int operator()(int row) const {
        if (row >= static_cast<int>(stay_))
            return at_[static_cast<std::size_t>(row) - stay_];
        return row + static_cast<int>(std::upper_bound(before_.begin(), before_.end(), row) -
                                      before_.begin());
    }

private:
    const std::vector<int>& at_;
    std::size_t stay_;
    std::vector<int> before_;
};

} // namespace vx
