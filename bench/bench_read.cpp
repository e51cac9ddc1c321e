// bench_read MODE: one measured run in its own process, printing "wall_ms peak_mib" (and, for the
// program, more figures: see Program). The database comes from libpq's defaults (PGHOST, PGPORT),
// the table from scripts/bench.sh.
//   server   the server alone: the read's SELECT run as COPY to /dev/null, which no client beats
//   wire     the rows on the socket: the read's SELECT as COPY to the client, taken through libpq
//            into nothing, which no client of the SELECT beats either
//   floor    libpq alone: the read's SELECT, then the result freed
//   peer     Qt's QSqlQueryModel over the QPSQL driver, fetched to the end, in a QTableView
//   program  the real windows: the read at start into the main window's grid, up to its first
//            paint; then a row deleted, a scroll, the read again into an empty and a full grid,
//            keys typed, and a read cancelled half-way
//   startup  the real program up to the login dialog painted, the database not created
//   startup-rows  the same with the database created and its rows read at start
//   bare     a bare Qt window up to its first paint
//   guarded  the program's update, which changes a client only while it holds the texts the user
//            saw, against an update by Id alone, 1,000 of each taking turns: "plain_ms guarded_ms
//            guarded/plain", the medians of one update each
#include "core/LayoutFile.h"
#include "core/OptionsFile.h"
#include "core/UserStore.h"
#include "db/ClientDatabase.h"
#include "gui/Application.h"
#include "gui/ClientGrid.h"
#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"
#include "gui/Program.h"
#include "gui/ProgramState.h"
#include "gui/ProgressWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <libpq-fe.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

const char Select[] = "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY vcName";

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Memory the process holds now.
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) / 1024.0;
    return -1;
}

void Report(const QElapsedTimer& timer, const char* extra = "") {
    std::printf("%.1f %.1f%s\n", timer.nsecsElapsed() / 1e6, PeakMiB(), extra);
}

// libpq alone runs sql on the filled database and frees its result.
int LibpqAlone(const std::string& sql, ExecStatusType expected) {
    QElapsedTimer timer;
    timer.start();
    PGconn* conn = PQsetdbLogin("", "", nullptr, nullptr, "db_company_management", "", "");
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) != expected)
        return std::fprintf(stderr, "%s", PQerrorMessage(conn)), 1;
    PQclear(result);
    PQfinish(conn);
    Report(timer);
    return 0;
}

// The rows on the socket, taken and dropped as they come.
int Wire() {
    QElapsedTimer timer;
    timer.start();
    PGconn* conn = PQsetdbLogin("", "", nullptr, nullptr, "db_company_management", "", "");
    PGresult* result = PQexec(conn, (std::string("COPY (") + Select + ") TO STDOUT").c_str());
    if (PQresultStatus(result) != PGRES_COPY_OUT)
        return std::fprintf(stderr, "%s", PQerrorMessage(conn)), 1;
    PQclear(result);
    char* row = nullptr;
    while (PQgetCopyData(conn, &row, 0) > 0)
        PQfreemem(row);
    while ((result = PQgetResult(conn)))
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
    vx::UserStore().SaveUsers();
    vx::Layout layout = vx::DesignedLayout;
    layout[9] = dbState;
    vx::LayoutFile::Save(layout);
    vx::OptionsFile options;
    options.HostName = qEnvironmentVariable("PGHOST").toStdString();
    options.HostPort = qEnvironmentVariable("PGPORT", "5432").toStdString();
    options.Save();
}

// The longest the window's event loop went without running a 5 ms timer, while measuring.
class StallMeter {
public:
    StallMeter() {
        ticks_.setTimerType(Qt::PreciseTimer);
        ticks_.setInterval(5);
        QObject::connect(&ticks_, &QTimer::timeout, [this] {
            if (measuring_)
                longest_ = std::max(longest_, since_.nsecsElapsed() / 1e6);
            since_.restart();
        });
        since_.start();
    }
    // The timer runs only while measuring, so that it loads no other measurement.
    void Measure(bool on) {
        since_.restart();
        measuring_ = on;
        if (on)
            ticks_.start();
        else
            ticks_.stop();
    }
    double Longest() const { return longest_; }

private:
    QTimer ticks_;
    QElapsedTimer since_;
    bool measuring_ = false;
    double longest_ = 0;
};

// Runs the event loop until the session has ended what it runs.
void WaitFor(vx::DatabaseSession& session) {
    while (session.Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// Prints: the read at start up to the first paint (ms) and the peak memory up to then (MiB); a row
// deleted from the middle (ms); a scroll from top to bottom (ms); the read button into an empty
// grid and then into the full grid, each up to its paint (ms); the memory held with the grid
// emptied, after the first and after the second of those reads (MiB); a key typed in the grid
// that no name begins with, and one found half-way down, each up to the grid's paint (ms); the
// longest the window's event loop stalled during those two reads (ms); and a read cancelled
// half-way:
// the time from "Отмена" until the window takes the next command, and until the connection is
// free for it (ms).
int Program(int argc, char** argv) {
    QTemporaryDir dir; // the program's files are written before the clock starts
    PrepareFolder(dir, vx::DBCreated);
    QElapsedTimer timer;
    timer.start();
    QApplication app(argc, argv);
    StallMeter stall;
    vx::ProgramState state;
    vx::Application application;
    vx::Windows windows;
    vx::CreateForms(application, state, windows); // the main window connects and reads
    vx::MainWindow& main = *windows.Main;
    vx::DatabaseSession& session = state.Session;
    main.Show();
    WaitFor(session);
    vx::ClientGrid& grid = main.Grid();
    (void)grid.grab();
    const double readMs = timer.nsecsElapsed() / 1e6;
    const double peakMiB = PeakMiB();

    QElapsedTimer step;
    step.start();
    grid.SetRow((grid.Rows() - 1) / 2);
    main.btDelRowClick(); // the row goes from the table and from the grid
    WaitFor(session);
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

    state.Table.Load(vx::ClientRows()); // the grid emptied
    const double emptyMiB = ResidentMiB();
    double rereadMs[2];
    double afterMiB[2];
    for (int i = 0; i < 2; ++i) {
        step.restart();
        stall.Measure(true);
        main.btReadClick();
        WaitFor(session);
        (void)grid.grab();
        stall.Measure(false);
        rereadMs[i] = step.nsecsElapsed() / 1e6;
        afterMiB[i] = ResidentMiB();
    }
    double keyMs[2];
    const QString keys[] = {QStringLiteral("ъ"), QStringLiteral("п")};
    for (int i = 0; i < 2; ++i) {
        grid.SetRow(0);
        (void)grid.grab();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, keys[i]);
        step.restart();
        QCoreApplication::sendEvent(&grid, &key);
        (void)grid.grab();
        keyMs[i] = step.nsecsElapsed() / 1e6;
        QThread::msleep(1100); // a new search each time
    }

    // A read cancelled when half the rows have come.
    const std::int64_t half = grid.Rows() / 2;
    main.btReadClick();
    while (session.RowsReceived() < half && session.Busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    step.restart();
    windows.Progress->btCancelClick();
    QWidget& read = *main.findChild<QWidget*>("btRead");
    while (!read.isEnabled())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double readyMs = step.nsecsElapsed() / 1e6;
    while (!session.Idle())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double freeMs = step.nsecsElapsed() / 1e6;

    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", readMs,
                peakMiB, deleteMs, scrollMs, rereadMs[0], rereadMs[1], emptyMiB, afterMiB[0],
                afterMiB[1], keyMs[0], keyMs[1], stall.Longest(), readyMs, freeMs);
    return 0;
}

int Startup(int argc, char** argv, std::int32_t dbState) {
    QTemporaryDir dir;
    PrepareFolder(dir, dbState);
    QElapsedTimer timer;
    timer.start();
    QApplication app(argc, argv);
    vx::ProgramState state;
    vx::Application application;
    vx::Windows windows;
    vx::CreateForms(application, state, windows);
    windows.Login->Show();
    (void)windows.Login->grab();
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Guarded() {
    PGconn* plain = PQsetdbLogin("", "", nullptr, nullptr, "db_company_management", "", "");
    vx::ClientDatabase db;
    db.RestoreState(vx::DBCreated);
    std::string failure;
    if (PQstatus(plain) != CONNECTION_OK || !db.Connect({}, {}, failure))
        return std::fprintf(stderr, "%s%s", PQerrorMessage(plain), failure.c_str()), 1;
    // Two clients of the filled table, each changed back and forth between two texts.
    const std::string plainId = "1000", guardedId = "2000";
    PGresult* result = PQexec(plain, "SELECT vcName, vcPhone, vcAddress FROM tb_clients WHERE Id "
                                     "= 2000");
    vx::ClientFields texts = {PQgetvalue(result, 0, 0), PQgetvalue(result, 0, 1),
                              PQgetvalue(result, 0, 2)};
    PQclear(result);
    std::vector<double> plainMs, guardedMs;
    QElapsedTimer timer;
    for (int i = 0; i < 1000; ++i) {
        const std::string phone = i % 2 ? "+7 900 000 00 01" : "+7 900 000 00 02";
        const char* values[] = {"Иванов Иван", phone.c_str(), "г. Санкт-Петербург",
                                plainId.c_str()};
        timer.start();
        result = PQexecParams(plain,
                              "UPDATE tb_clients SET vcName = $1, vcPhone = $2, vcAddress = $3 "
                              "WHERE Id = $4",
                              4, nullptr, values, nullptr, nullptr, 0);
        plainMs.push_back(timer.nsecsElapsed() / 1e6);
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            return std::fprintf(stderr, "%s", PQerrorMessage(plain)), 1;
        PQclear(result);

        vx::Report report;
        timer.start();
        const vx::Change change =
            db.UpdateClient(texts[0], phone, texts[2], guardedId, texts, report);
        guardedMs.push_back(timer.nsecsElapsed() / 1e6);
        if (change != vx::Change::Done)
            return std::fprintf(stderr, "%s",
                                report.Messages.empty() ? "" : report.Messages[0].c_str()),
                   1;
        texts[1] = phone;
    }
    PQfinish(plain);
    const double p = Median(plainMs), g = Median(guardedMs);
    std::printf("%.3f %.3f %.2f\n", p, g, g / p);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "server")) // the rows as text to nowhere, on the server alone
        return LibpqAlone(std::string("COPY (") + Select + ") TO '/dev/null'", PGRES_COMMAND_OK);
    if (!std::strcmp(mode, "wire"))
        return Wire();
    if (!std::strcmp(mode, "floor"))
        return LibpqAlone(Select, PGRES_TUPLES_OK);
    if (!std::strcmp(mode, "peer"))
        return Peer(argc, argv);
    if (!std::strcmp(mode, "program"))
        return Program(argc, argv);
    if (!std::strcmp(mode, "startup"))
        return Startup(argc, argv, vx::DBNotCreated);
    if (!std::strcmp(mode, "startup-rows"))
        return Startup(argc, argv, vx::DBCreated);
    if (!std::strcmp(mode, "bare"))
        return Bare(argc, argv);
    if (!std::strcmp(mode, "guarded"))
        return Guarded();
    std::fputs(
        "usage: bench_read server|wire|floor|peer|program|startup|startup-rows|bare|guarded\n",
        stderr);
    return 2;
}
