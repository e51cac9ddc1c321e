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

} // namespace

Mapping::Mapping(std::size_t size) : size_(PageRounded(size)) {
    // Pages come only as they are prepared or written, so room mapped ahead costs nothing yet.
    void* room = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(room);
}

Mapping::~Mapping() {
    if (data_)
        ::munmap(data_, size_);
}

Mapping::Mapping(Mapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      prepared_(std::exchange(other.prepared_, 0)) {}

Mapping& Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        if (data_)
            ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        prepared_ = std::exchange(other.prepared_, 0);
    }
    return *this;
}

void Mapping::Grow(std::size_t size) {
    if (size <= size_)
        return;
    if (!data_) {
        *this = Mapping(size);
        return;
    }
    const std::size_t rounded = PageRounded(size);
    void* moved = ::mremap(data_, size_, rounded, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(moved);
    size_ = rounded;
}

void Mapping::PrepareUpTo(std::size_t size) {
    const std::size_t end =
        std::min(size_, (size + PreparedStep - 1) / PreparedStep * PreparedStep);
    // A kernel without this call leaves the pages to come one fault at a time, as they would.
    if (end > prepared_)
        ::madvise(data_ + prepared_, end - prepared_, MADV_POPULATE_WRITE);
    prepared_ = std::max(end, size);
}

} // namespace vx
