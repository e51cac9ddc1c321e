// bench_grid [ROWS]: fills the client grid with ROWS generated clients (default 1,000,000) of
// realistic Russian text and prints what it costs: time and memory of the fill, of the first
// paint, of removing a row near the top and in the middle (each up to the grid painted) and of a
// scroll from top to bottom; and the filter, from the text typed to the grid painted: the filter
// opened (the texts folded), a first letter, a second, a longer Cyrillic text, a Latin one found
// nowhere and the text cleared. Figures are printed, never judged.
#include "gui/ClientGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

long ResidentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// About 120 bytes a row, as the client table holds them.
std::vector<std::string> Cells(int rows) {
    const char* const surnames[] = {"Иванов", "Петрова", "Сидоров", "Кузнецова", "Смирнов"};
    const char* const streets[] = {"ул. Ленина", "пр. Мира", "ул. Гагарина", "наб. Невы"};
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(rows) * 4);
    for (int r = 0; r < rows; ++r) {
        cells.push_back(std::string(surnames[r % 5]) + " Иван Петрович " + std::to_string(r));
        cells.push_back("+7 9" + std::to_string(10 + r % 89) + " " + std::to_string(100 + r % 899) +
                        " " + std::to_string(10 + r % 89) + " " + std::to_string(10 + r % 77));
        cells.push_back("г. Санкт-Петербург, " + std::string(streets[r % 4]) + ", д. " +
                        std::to_string(1 + r % 150) + ", кв. " + std::to_string(1 + r % 300));
        cells.push_back(std::to_string(r + 1));
    }
    return cells;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    const std::vector<std::string> cells = Cells(rows);
    std::size_t textBytes = 0;
    for (const std::string& cell : cells)
        textBytes += cell.size();
    vx::ClientTable table(nullptr); // rows handed in, no server
    vx::ClientTableModel model(table);
    vx::ClientGrid grid;
    grid.UseModel(model);
    grid.resize(877, 388);
    grid.show();
    const long before = ResidentKiB("VmRSS:");

    QElapsedTimer timer;
    timer.start();
    vx::ClientRows read;
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
        read.Append({cells[r * 4], cells[r * 4 + 1], cells[r * 4 + 2], cells[r * 4 + 3]});
    table.Load(std::move(read));
    const qint64 fillNs = timer.nsecsElapsed();
    timer.restart();
    (void)grid.grab(); // paints the grid as it would appear
    const qint64 paintNs = timer.nsecsElapsed();
    const long after = ResidentKiB("VmRSS:");

    // A row removed as another desk's delete removes it, up to the grid painted: near the top
    // and in the middle.
    const auto removeAt = [&](auto place) {
        const int removals = 20;
        qint64 longest = 0;
        for (int i = 0; i < removals && grid.Rows() > 2; ++i) {
            grid.SetRow(place());
            QElapsedTimer one;
            one.start();
            table.Delete(grid.Row());
            vx::ClientTable::Result deleted; // as the server answers it
            table.Finish(deleted);
            (void)grid.grab();
            longest = std::max(longest, one.nsecsElapsed());
        }
        return longest;
    };
    const qint64 removeTopNs = removeAt([] { return 1; });
    const qint64 removeNs = removeAt([&] { return (grid.Rows() - 1) / 2; });
    timer.restart();
    QScrollBar* bar = grid.verticalScrollBar();
    int pages = 0;
    for (int value = 0; value < bar->maximum(); value += bar->pageStep(), ++pages) {
        bar->setValue(value);
        if (pages % 1000 == 0)
            (void)grid.grab(); // painting every page would measure the raster engine, not the grid
    }
    bar->setValue(bar->maximum());
    (void)grid.grab();
    const qint64 scrollNs = timer.nsecsElapsed();

    // The filter line's steps, each up to the grid painted. The text is set as the line sets it at
    // each key: the whole text typed so far.
    bar->setValue(0);
    struct Step {
        const char* what;
        const char* text;
        double ms = 0;
        int shown = 0;
    };
    Step steps[] = {{"open", nullptr},
                    {"folded", nullptr},
                    {"letter", "и"},
                    {"second", "ив"},
                    {"cyrillic", "иванов иван петрович 12"},
                    {"clear", ""},
                    {"digits", "910 1"},
                    {"nowhere", "qwerty"},
                    {"cleared", ""}};
    const long beforeFilter = ResidentKiB("VmRSS:");
    for (Step& step : steps) {
        timer.restart();
        if (step.text)
            table.SetFilter(QString::fromUtf8(step.text));
        else if (step.what == std::string("open"))
            table.OpenFilter(); // the folding starts beside the window
        else
            table.WaitForFolding(); // until the texts are folded
        (void)grid.grab();
        step.ms = timer.nsecsElapsed() / 1e6;
        step.shown = model.rowCount();
    }
    const long afterFilter = ResidentKiB("VmRSS:");

    std::printf("rows %d, text %.1f MiB\n", rows, textBytes / 1048576.0);
    std::printf("fill     %8.1f ms  grid memory %.1f MiB (resident growth)\n", fillNs / 1e6,
                (after - before) / 1024.0);
    std::printf("paint    %8.1f ms  first paint after the fill\n", paintNs / 1e6);
    std::printf("remove   %8.3f ms  one row near the top, painted, longest of 20\n",
                removeTopNs / 1e6);
    std::printf("remove   %8.3f ms  one row from the middle, painted, longest of 20\n",
                removeNs / 1e6);
    std::printf("scroll   %8.1f ms  top to bottom, %d pages\n", scrollNs / 1e6, pages);
    for (const Step& step : steps)
        std::printf("filter %-8s %8.1f ms  %d shown%s%s%s\n", step.what, step.ms, step.shown,
                    step.text ? " for \"" : "",
                    step.text                          ? step.text
                    : step.what == std::string("open") ? " (the window's own time)"
                                                       : " (from the open, beside the window)",
                    step.text ? "\"" : "");
    std::printf("filter memory %.1f MiB (resident growth, folded texts)\n",
                (afterFilter - beforeFilter) / 1024.0);
    std::printf("peak resident %.1f MiB\n", ResidentKiB("VmHWM:") / 1024.0);
    return 0;
}
