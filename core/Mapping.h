// Memory of a store's own, mapped from the system and given back the moment it is released: a
// client table read anew must not leave the old one's pages behind in the heap.
#pragma once

#include <cstddef>

namespace vx {

class Mapping {
public:
    Mapping() = default;
    explicit Mapping(std::size_t size);
    ~Mapping();
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Grows to size, keeping the bytes; the pages move rather than being copied, so the mapping
    // may move too.
    void Grow(std::size_t size);
    // Puts in place the pages of the first size bytes, and a step beyond, before they are
    // written: one call a step costs far less than a fault a page.
    void Prepare(std::size_t size) {
        if (size > prepared_)
            PrepareUpTo(size);
    }

private:
    void PrepareUpTo(std::size_t size);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t prepared_ = 0; // bytes from the start whose pages are in place
};

} // namespace vx
