#include "db/FirstScreen.h"

namespace vx {
namespace {

// A screen of rows and then some.
constexpr int FirstScreenRows = 128;

} // namespace

void FirstScreen::Added() {
    if (handedOn_ || !sink_ || rows_.Count() < FirstScreenRows)
        return;
    handedOn_ = true;
    ClientRows first;
    first.AppendAll(rows_);
    sink_(std::move(first));
}

} // namespace vx
