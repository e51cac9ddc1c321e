#include "core/Mapping.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace vx {
namespace {

constexpr std::size_t PreparedStep = 1024 * 1024; // pages put in place at a time

std::size_t PageRounded(std::size_t size) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (std::max(size, std::size_t{1}) + page - 1) / page * page;
}

// Large room comes in large pages where the system has them: the first write into each small page
// costs far more than the write itself (on a virtual machine here, 128 MB written into small
// pages already put in place took 240 ms, into large ones 6 ms, and putting them in place 30 and
// 8 ms). A hint: without it the pages come small.
constexpr std::size_t LargePage = 2 * 1024 * 1024;

void AskForLargePages(char* data, std::size_t size) {
    if (size >= LargePage)
        ::madvise(data, size, MADV_HUGEPAGE);
}

} // namespace

Mapping::Mapping(std::size_t size) : size_(PageRounded(size)), held_(size_) {
    // Pages come only as they are prepared or written, so room mapped ahead costs nothing yet.
    void* room = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(room);
    AskForLargePages(data_, size_);
}

Mapping Mapping::Reserved(std::size_t most) {
    Mapping reserved;
    const std::size_t held = PageRounded(most);
    // Addresses without access are neither memory nor counted against the system's commit limit.
    void* room =
        ::mmap(nullptr, held, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room != MAP_FAILED) {
        reserved.data_ = static_cast<char*>(room);
        reserved.held_ = held;
        AskForLargePages(reserved.data_, held);
    }
    return reserved;
}

Mapping Mapping::Borrowed() const {
    Mapping borrowed;
    borrowed.data_ = data_;
    borrowed.size_ = size_;
    borrowed.held_ = size_;
    borrowed.prepared_ = std::min(prepared_, size_);
    borrowed.owned_ = false;
    return borrowed;
}

Mapping::~Mapping() {
    Release();
}

void Mapping::Release() {
    if (data_ && owned_)
        ::munmap(data_, held_);
}

Mapping::Mapping(Mapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      held_(std::exchange(other.held_, 0)), prepared_(std::exchange(other.prepared_, 0)),
      owned_(std::exchange(other.owned_, true)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        held_ = std::exchange(other.held_, 0);
        prepared_ = std::exchange(other.prepared_, 0);
        owned_ = std::exchange(other.owned_, true);
    }
    return *this;
}

bool Mapping::GrowsInPlace(std::size_t size) const {
    return size <= size_ || (data_ && owned_ && PageRounded(size) <= held_);
}

void Mapping::Grow(std::size_t size) {
    if (size <= size_)
        return;
    if (!data_) {
        *this = Mapping(size);
        return;
    }
    if (!owned_)
        throw std::bad_alloc(); // a borrowed mapping is read only
    const std::size_t rounded = PageRounded(size);
    if (rounded <= held_) {
        if (::mprotect(data_ + size_, rounded - size_, PROT_READ | PROT_WRITE) != 0)
            throw std::bad_alloc();
        size_ = rounded;
        return;
    }
    if (held_ > size_) { // past the addresses held: what is held beyond the room goes first
        ::munmap(data_ + size_, held_ - size_);
        held_ = size_;
        if (size_ == 0) {
            data_ = nullptr;
            *this = Mapping(size);
            return;
        }
    }
    void* moved = ::mremap(data_, size_, rounded, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(moved);
    size_ = rounded;
    held_ = rounded;
    AskForLargePages(data_, size_);
}

void Mapping::PutInPlace(char* data, std::size_t size) {
    // A kernel without this call leaves the pages to come one fault at a time, as they would.
    // The call holds the process's address space for as long as it runs, and every other thread
    // that maps memory (a malloc growing the heap, the next step of a store) waits for it, and
    // behind that waiter every page fault: on a gigabyte that was the window stopped for 665 ms.
    // A slice at a time keeps each wait short. Memory the machine has to back afresh can cost
    // 2 ms a MB (a virtual machine whose host hands out pages on first use): a 16 MB slice held
    // the window 30 ms behind it, a large page at a time holds it no more than a few.
    constexpr std::size_t Slice = LargePage;
    if (!data || size == 0)
        return;
    const std::size_t rounded = PageRounded(size);
    for (std::size_t done = 0; done < rounded; done += Slice)
        ::madvise(data + done, std::min(Slice, rounded - done), MADV_POPULATE_WRITE);
}

void Mapping::PrepareUpTo(std::size_t size) {
    const std::size_t end =
        std::min(size_, (size + PreparedStep - 1) / PreparedStep * PreparedStep);
    if (end > prepared_ && owned_)
        PutInPlace(data_ + prepared_, end - prepared_);
    prepared_ = std::max(end, size);
}

} // namespace vx
