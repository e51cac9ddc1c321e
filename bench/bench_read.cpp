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
//            saw, against an update by Id alone announced the same way, 1,000 of each taking turns:
//            "plain_ms guarded_ms guarded/plain", the medians of one update each
//   live     another copy's changes reaching the program's grid, the table read at start: one
//            client at a time (an edit, an add and a delete taking turns, 30 of each), from the
//            other connection's commit to the grid painted with it; then 10,000 clients changed
//            in one transaction, from its commit to all of them merged and the grid painted; then
//            a storm of a million announcements from another connection in one transaction
//            (valid, past the key's range and not the program's words, a third each), up to the
//            reads it ends in painted and two quiet seconds after them: "share_ms share_stall_ms
//            burst_ms burst_stall_ms storm_stall_ms storm_before_MiB storm_after_MiB", share_ms the
//            median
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
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <libpq-fe.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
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
    // Counts the time since the last tick as a stall now, for work that ends the measuring.
    void Take() {
        if (measuring_)
            longest_ = std::max(longest_, since_.nsecsElapsed() / 1e6);
    }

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
    double firstScreenMs = -1;
    for (int i = 0; i < 2; ++i) {
        step.restart();
        stall.Measure(true);
        // Into the empty grid: from the first row on the program's connection to the first rows
        // painted, the first row seen by a thread of its own.
        std::atomic<qint64> firstRowNs = -1;
        std::atomic<bool> reading = true;
        std::thread watch([&] {
            while (reading && firstRowNs < 0) {
                if (session.RowsReceived() > 0)
                    firstRowNs = step.nsecsElapsed();
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        });
        main.btReadClick();
        while (session.Busy()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (i == 0 && firstScreenMs < 0 && grid.Rows() > 0 && firstRowNs >= 0) {
                (void)grid.grab();
                firstScreenMs = (step.nsecsElapsed() - firstRowNs) / 1e6;
            }
        }
        QCoreApplication::processEvents();
        reading = false;
        watch.join();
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

    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n",
                readMs, peakMiB, deleteMs, scrollMs, rereadMs[0], rereadMs[1], emptyMiB,
                afterMiB[0], afterMiB[1], keyMs[0], keyMs[1], stall.Longest(), readyMs, freeMs,
                firstScreenMs);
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
    vx::Failure failure;
    if (PQstatus(plain) != CONNECTION_OK || !db.Connect({}, {}, failure))
        return std::fprintf(stderr, "%s%s", PQerrorMessage(plain), failure.explanation.c_str()), 1;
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
        // Announced as the program announces its own, so that only the guard differs.
        result = PQexecParams(plain,
                              "WITH changed AS ( UPDATE tb_clients SET vcName = $1, vcPhone = $2, "
                              "vcAddress = $3 WHERE Id = $4 RETURNING Id ) SELECT Id, pg_notify ( "
                              "'tb_clients', 'U ' || Id ) FROM changed",
                              4, nullptr, values, nullptr, nullptr, 0);
        plainMs.push_back(timer.nsecsElapsed() / 1e6);
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            return std::fprintf(stderr, "%s", PQerrorMessage(plain)), 1;
        PQclear(result);

        vx::Report report;
        timer.start();
        const vx::Change change =
            db.UpdateClient(texts[0], phone, texts[2], guardedId, texts, report);
        guardedMs.push_back(timer.nsecsElapsed() / 1e6);
        if (change != vx::Change::Done)
            return std::fprintf(stderr, "%s",
                                report.failures.empty() ? ""
                                                        : report.failures[0].explanation.c_str()),
                   1;
        texts[1] = phone;
    }
    PQfinish(plain);
    const double p = Median(plainMs), g = Median(guardedMs);
    std::printf("%.3f %.3f %.2f\n", p, g, g / p);
    return 0;
}

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Another copy of the program on the same database: its own connection record, which announces
// each change as the program does, used on a thread of its own so that the window's thread only
// waits for what it hears. Each change hands back the moment its commit was answered.
class OtherCopy {
public:
    OtherCopy() {
        pool_.setMaxThreadCount(1);
        pool_.setExpiryTimeout(-1);
    }
    bool Connect() {
        return QtConcurrent::run(
                   &pool_,
                   [this] {
                       vx::Failure failure;
                       db_.RestoreState(vx::DBCreated);
                       if (!db_.Connect({}, {}, failure))
                           return std::fprintf(stderr, "%s\n", failure.explanation.c_str()), false;
                       return true;
                   })
            .result();
    }
    // Each of the three changes the program makes to one client.
    QFuture<Clock::time_point> Edit(const std::string& id, const vx::ClientFields& before,
                                    const std::string& phone) {
        return Run([=, this] {
            vx::Report report;
            Check(db_.UpdateClient(before[0], phone, before[2], id, before, report));
        });
    }
    QFuture<Clock::time_point> Add(const vx::ClientFields& texts) {
        return Run([=, this] {
            vx::Report report;
            std::string id;
            Check(db_.InsertClient(texts[0], texts[1], texts[2], id, report));
        });
    }
    QFuture<Clock::time_point> Delete(const std::string& id, const vx::ClientFields& before) {
        return Run([=, this] {
            vx::Report report;
            Check(db_.DeleteClient(id, before, report));
        });
    }
    // The addresses of count clients changed in one statement, each announced as the program
    // announces a change.
    QFuture<Clock::time_point> ChangeMany(int count, int turn) {
        return Run([=, this] {
            const std::string sql =
                "WITH changed AS ( UPDATE tb_clients SET vcAddress = vcAddress || '" +
                std::string(turn % 2 ? " (б)" : " (в)") +
                "' WHERE Id IN ( SELECT Id FROM tb_clients ORDER BY Id LIMIT " +
                std::to_string(count) +
                " ) RETURNING Id ) SELECT pg_notify ( 'tb_clients', 'U ' || Id ) FROM changed";
            PGresult* result = PQexec(db_.Connection(), sql.c_str());
            if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != count)
                std::fprintf(stderr, "%s", PQerrorMessage(db_.Connection())), std::exit(1);
            PQclear(result);
        });
    }

    // count announcements in one transaction, as anyone who can connect can send them.
    QFuture<Clock::time_point> Storm(int count) {
        return Run([=, this] {
            const std::string sql =
                "SELECT count ( pg_notify ( 'tb_clients', CASE g % 3 WHEN 0 THEN 'U ' || g WHEN 1 "
                "THEN 'U 9' || g || '000000000' ELSE 'storm ' || g END ) ) FROM generate_series ( "
                "1, " +
                std::to_string(count) + " ) AS g";
            PGresult* result = PQexec(db_.Connection(), sql.c_str());
            if (PQresultStatus(result) != PGRES_TUPLES_OK)
                std::fprintf(stderr, "%s", PQerrorMessage(db_.Connection())), std::exit(1);
            PQclear(result);
        });
    }

private:
    template <typename F> QFuture<Clock::time_point> Run(F work) {
        return QtConcurrent::run(&pool_, [work] {
            work();
            return Clock::now();
        });
    }
    static void Check(vx::Change change) {
        if (change != vx::Change::Done)
            std::fputs("the other copy's change failed\n", stderr), std::exit(1);
    }

    vx::ClientDatabase db_;
    QThreadPool pool_;
};

// Prints the figures of the live mode (see the top of the file).
int Live(int argc, char** argv) {
    QTemporaryDir dir;
    PrepareFolder(dir, vx::DBCreated);
    QApplication app(argc, argv);
    StallMeter stall, burstStall;
    vx::ProgramState state;
    vx::Application application;
    vx::Windows windows;
    vx::CreateForms(application, state, windows); // the main window connects and reads
    vx::MainWindow& main = *windows.Main;
    vx::ClientTable& table = state.Table;
    main.Show();
    WaitFor(state.Session);
    vx::ClientGrid& grid = main.Grid();
    (void)grid.grab();
    OtherCopy other;
    if (!other.Connect())
        return 1;

    // The rows the other copy's changes have reached so far.
    long heard = 0;
    const auto hear = [&] {
        if (table.Merging())
            ++heard;
    };
    // Rows other users changed come as ranges; one client a time, a range of one.
    QObject::connect(&table.Rows(), &vx::RowSet::rowsChanged, [&](int first, int last) {
        if (table.Merging())
            heard += last - first + 1;
    });
    QObject::connect(&table.Rows(), &vx::RowSet::inserted, hear);
    QObject::connect(&table.Rows(), &vx::RowSet::removed, hear);
    QObject::connect(&table.Rows(), &vx::RowSet::replaced, hear);
    // Runs the window until rows more rows have been reached, paints the grid, and gives the time
    // from the commit.
    const auto seenWhen = [&](QFuture<Clock::time_point> commit, const auto& done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        (void)grid.grab();
        const Clock::time_point painted = Clock::now();
        stall.Take();
        burstStall.Take();
        return std::max(0.0, MsBetween(commit.result(), painted));
    };
    const auto seen = [&](QFuture<Clock::time_point> commit, long rows) {
        const long until = heard + rows;
        return seenWhen(commit, [&] { return heard >= until; });
    };

    // One client at a time: the first row shown edited (its phone back and forth), a client
    // added (appended at the end), the second row shown deleted.
    std::vector<double> shareMs;
    stall.Measure(true);
    for (int turn = 0; turn < 30; ++turn) {
        const std::string id(table.Cell(vx::ClientField::Id, 0));
        const vx::ClientFields before = table.FieldsOf(0);
        const std::string phone =
            before[1] == "+7 900 000 00 01" ? "+7 900 000 00 02" : "+7 900 000 00 01";
        shareMs.push_back(seen(other.Edit(id, before, phone), 1));
        const vx::ClientFields added = {"Яковлев Яков " + std::to_string(turn), "+7 900 555 00 00",
                                        "г. Санкт-Петербург, ул. Садовая, д. 1"};
        shareMs.push_back(seen(other.Add(added), 1));
        const std::string gone(table.Cell(vx::ClientField::Id, 1));
        shareMs.push_back(seen(other.Delete(gone, table.FieldsOf(1)), 1));
    }
    stall.Measure(false);
    const double shareStall = stall.Longest();

    // Many clients in one transaction: those with the lowest Ids.
    const int many = std::min(10'000, table.Count());
    // Their rows lie anywhere in the grid's order, found before the measuring (and again should
    // the rows be replaced): the check looks at them alone, so that the window's stall is the
    // program's, not the check's.
    std::vector<int> burstRows;
    const auto findBurstRows = [&] {
        std::vector<std::pair<std::uint32_t, int>> ids;
        const vx::ClientRows& store = table.Rows().Store();
        for (int row = 0; row < store.Count(); ++row)
            ids.emplace_back(store.IdNumber(row), row);
        std::nth_element(ids.begin(), ids.begin() + many - 1, ids.end());
        burstRows.clear();
        for (int i = 0; i < many; ++i)
            burstRows.push_back(ids[static_cast<std::size_t>(i)].second);
    };
    findBurstRows();
    bool replacedMeanwhile = false;
    QObject::connect(&table.Rows(), &vx::RowSet::replaced, [&] { replacedMeanwhile = true; });
    burstStall.Measure(true);
    // Done once every one of them shows the change, looked at each time a merge changed rows.
    long looked = heard;
    const auto allChanged = [&] {
        if (heard == looked)
            return false;
        looked = heard;
        if (std::exchange(replacedMeanwhile, false))
            findBurstRows();
        int changed = 0;
        for (const int row : burstRows)
            changed += table.Rows().Store().Cell(vx::ClientField::Address, row).ends_with(" (в)");
        return changed >= many;
    };
    const double burstMs = seenWhen(other.ChangeMany(many, 0), allChanged);
    burstStall.Measure(false);

    // Each kind of change on its own, for a look at where the time goes.
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<double> ms;
        for (std::size_t i = kind; i < shareMs.size(); i += 3)
            ms.push_back(shareMs[i]);
        std::fprintf(stderr, "%s median %.1f ms, longest %.1f ms\n",
                     kind == 0   ? "edit"
                     : kind == 1 ? "add"
                                 : "delete",
                     Median(ms), *std::max_element(ms.begin(), ms.end()));
    }
    // A storm: the read it ends in, as the window asks for it, and the memory once it is over.
    for (int settle = 0; settle < 20; ++settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double stormBefore = ResidentMiB();
    StallMeter stormStall;
    bool read = false;
    QObject::connect(&table, &vx::ClientTable::finished,
                     [&](const vx::Outcome& outcome) { read = read || outcome.rowsRead; });
    stormStall.Measure(true);
    QFuture<Clock::time_point> storm = other.Storm(1'000'000);
    while (!read)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    (void)grid.grab();
    storm.waitForFinished();
    // Announcements that came while the table was read wait in the connection until the listening
    // takes them, and may ask for another read: the memory is measured once two seconds pass
    // with no operation running.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (table.Waiting())
            quiet.restart();
    }
    stormStall.Take();
    stormStall.Measure(false);
    std::printf("%.1f %.1f %.1f %.1f %.1f %.0f %.0f\n", Median(shareMs), shareStall, burstMs,
                burstStall.Longest(), stormStall.Longest(), stormBefore, ResidentMiB());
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
    if (!std::strcmp(mode, "live"))
        return Live(argc, argv);
    std::fputs("usage: bench_read server|wire|floor|peer|program|startup|startup-rows|bare|guarded|"
               "live\n",
               stderr);
    return 2;
}
