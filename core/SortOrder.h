// The column a read orders the clients by: the sort list's three items, in their order.
#pragma once

namespace vx {

enum class SortOrder { Name, Phone, Address };

// The order for an item of the sort list; any other index orders by name, as the list's first
// item does.
constexpr SortOrder SortOrderAt(int index) {
    return index == 1 ? SortOrder::Phone : index == 2 ? SortOrder::Address : SortOrder::Name;
}

constexpr int SortIndex(SortOrder order) {
    return static_cast<int>(order);
}

} // namespace vx
