// bench_read MODE: one measured run in its own process, printing "wall_ms peak_mib" (and, for the
// program, the delete and scroll times). The database comes from libpq's defaults (PGHOST, PGPORT),
// the table from scripts/bench.sh.
//   floor    libpq alone: the read's SELECT, then the result freed
//   peer     Qt's QSqlQueryModel over the QPSQL driver, fetched to the end, in a QTableView
//   program  the real windows: ReadClients into the main window's grid, up to its first paint
//   startup  the real program up to the login dialog painted (the database not created)
//   bare     a bare Qt window up to its first paint
#include "app/Application.h"
#include "app/Startup.h"
#include "db/uClientsDB.h"
#include "users/uLogin.h"
#include "users/uUsers.h"
#include "window/ClientGrid.h"
#include "window/Layout.h"
#include "window/uMainForm.h"
#include "window/uOptions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <sys/resource.h>

namespace {

const char Select[] = "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY vcName";

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void Report(const QElapsedTimer& timer, const char* extra = "") {
    std::printf("%.1f %.1f%s\n", timer.nsecsElapsed() / 1e6, PeakMiB(), extra);
}

int Floor() {
    QElapsedTimer timer;
    timer.start();
    PGconn* conn = PQsetdbLogin("", "", nullptr, nullptr, "db_company_management", "", "");
    PGresult* result = PQexec(conn, Select);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        return std::fprintf(stderr, "%s", PQerrorMessage(conn)), 1;
    PQclear(result);
    PQfinish(conn);
    Report(timer);
    return 0;
}

int Peer(int argc, char** argv) {
    QElapsedTimer timer;
    timer.start();
    QApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL");
    db.setHostName(qEnvironmentVariable("PGHOST"));
    db.setPort(qEnvironmentVariableIntValue("PGPORT"));
    db.setUserName(qEnvironmentVariable("PGUSER"));
    db.setDatabaseName("db_company_management");
    if (!db.open())
        return std::fprintf(stderr, "peer: cannot open the database\n"), 1;
    QSqlQueryModel model;
    model.setQuery(Select);
    while (model.canFetchMore())
        model.fetchMore();
    QTableView view;
    view.setModel(&model);
    view.resize(877, 388);
    view.show();
    (void)view.grab();
    Report(timer);
    return 0;
}

// A working folder whose files make the program connect straight to the filled database.
void PrepareFolder(const QTemporaryDir& dir, std::int32_t dbState) {
    QDir::setCurrent(dir.path());
    vx::Users.SaveUsers();
    vx::TLayout layout = vx::DesignedLayout;
    layout[9] = dbState;
    vx::SaveLayoutFile(layout);
    vx::Options.HostName = qEnvironmentVariable("PGHOST").toStdString();
    vx::Options.HostPort = qEnvironmentVariable("PGPORT", "5432").toStdString();
    vx::Options.Save();
}

int Program(int argc, char** argv) {
    QTemporaryDir dir; // the program's files are written before the clock starts
    PrepareFolder(dir, vx::DBCreated);
    QElapsedTimer timer;
    timer.start();
    vx::KeepReleasedResultsForReuse(); // as the program's start does
    QApplication app(argc, argv);
    vx::TApplication application;
    vx::CreateForms(application); // the main window connects and reads
    vx::frmPostgreSQL->Show();
    vx::TClientGrid& grid = vx::frmPostgreSQL->Grid();
    (void)grid.grab();
    const double readMs = timer.nsecsElapsed() / 1e6;

    QElapsedTimer step;
    step.start();
    grid.SetRow(grid.RowCount() / 2);
    vx::frmPostgreSQL->btDelRowClick(); // the row goes from the table and from the grid
    (void)grid.grab();
    const double deleteMs = step.nsecsElapsed() / 1e6;

    step.restart();
    QScrollBar* bar = grid.verticalScrollBar();
    for (int value = 0, pages = 0; value < bar->maximum(); value += bar->pageStep(), ++pages) {
        bar->setValue(value);
        if (pages % 1000 == 0)
            (void)grid.grab();
    }
    bar->setValue(bar->maximum());
    (void)grid.grab();
    const double scrollMs = step.nsecsElapsed() / 1e6;
    std::printf("%.1f %.1f %.1f %.1f\n", readMs, PeakMiB(), deleteMs, scrollMs);
    return 0;
}

int Startup(int argc, char** argv) {
    QTemporaryDir dir;
    PrepareFolder(dir, vx::DBNotCreated);
    QElapsedTimer timer;
    timer.start();
    QApplication app(argc, argv);
    vx::TApplication application;
    vx::CreateForms(application);
    vx::frmLogin->Show();
    (void)vx::frmLogin->grab();
    Report(timer);
    return 0;
}

int Bare(int argc, char** argv) {
    QElapsedTimer timer;
    timer.start();
    QApplication app(argc, argv);
    QWidget window;
    window.resize(322, 147);
    window.show();
    (void)window.grab();
    Report(timer);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "floor"))
        return Floor();
    if (!std::strcmp(mode, "peer"))
        return Peer(argc, argv);
    if (!std::strcmp(mode, "program"))
        return Program(argc, argv);
    if (!std::strcmp(mode, "startup"))
        return Startup(argc, argv);
    if (!std::strcmp(mode, "bare"))
        return Bare(argc, argv);
    std::fputs("usage: bench_read floor|peer|program|startup|bare\n", stderr);
    return 2;
}
