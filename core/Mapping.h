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

    // No room yet, but addresses held for most bytes, so that growing up to them never moves the
    // bytes: another thread may read them meanwhile. Holding addresses costs no memory. Where
    // the system refuses them (a limit on the address space), an ordinary empty mapping.
    static Mapping Reserved(std::size_t most);
    // The same bytes, not owned: they stay as long as their owner keeps them.
    Mapping Borrowed() const;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Grows to size, keeping the bytes. Within the addresses held the bytes stay where they are;
    // beyond them the pages move rather than being copied, so the mapping may move.
    void Grow(std::size_t size);
    // Growing to size keeps the bytes where they are.
    bool GrowsInPlace(std::size_t size) const;
    // Puts in place the pages of the first size bytes, and a step beyond, before they are
    // written: one call a step costs far less than a fault a page.
    void Prepare(std::size_t size) {
        if (size > prepared_)
            PrepareUpTo(size);
    }

    // Puts in place the pages of size bytes from data on: what Prepare does, for another thread
    // (it changes no byte).
    static void PutInPlace(char* data, std::size_t size);

private:
    void PrepareUpTo(std::size_t size);
    void Release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t held_ = 0;     // addresses mapped: size_, or more for a reserved mapping
    std::size_t prepared_ = 0; // bytes from the start whose pages are in place
    bool owned_ = true;
};

} // namespace vx
