// The layout file "Data.dat" and the options file "Options.ini", read and written by the client
// table window as it is created and closed.
#include "core/Errors.h"
#include "core/Files.h"
#include "core/LayoutFile.h"
#include "core/OptionsFile.h"
#include "db/ClientDatabase.h"
#include "gui/ClientGrid.h"
#include "gui/MainWindow.h"
#include "tests/support/GuiSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

using namespace vx;

// QTest::addColumn and QFETCH pass their values through Qt's meta-type system. Registering
// std::string lets the rows hold raw file bytes, zero bytes included, without a detour through
// QString.
Q_DECLARE_METATYPE(std::string)

namespace {

// Builds a layout file in the order the program stores it: width, height, left, top, four column
// widths, sort index, database state. Ten values make 40 bytes. A negative value goes in as its
// unsigned 32-bit pattern, so -30000 becomes 0xFFFF8AD0.
std::string LayoutBytes(std::initializer_list<std::int32_t> values) {
    std::string bytes;
    for (const std::int32_t value : values)
        AppendLE32(bytes, static_cast<std::uint32_t>(value));
    return bytes;
}

// Truncate makes sure a shorter content leaves no tail of an older file. A failed QVERIFY returns
// from this helper alone; the calling test is marked failed but runs on. The QFile destructor
// flushes and closes, so the bytes are on disk when the helper returns.
void Write(const QString& name, const std::string& bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// A file that cannot be opened yields a text instead of an empty string, so a comparison can tell
// it from an empty file and prints a readable value when it fails.
std::string Read(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

// As a row's content this asks Place to leave the path empty. The text is the same one Read
// returns for a file it cannot open.
const char* const NoFile = "<missing>";
const char* const Folder = "<folder>"; // a folder in the file's place: it cannot be opened
const char* const Pipe = "<FIFO>";
// A std::string rather than a char pointer, because the rows append a path with + and Place needs
// its length to cut that path out again.
const std::string LinkTo = "<link to "; // and a path, and ">"

// Puts content at path in place of what is there: bytes, or nothing, a folder, a FIFO (kept by
// fifo) or a symbolic link.
void Place(const QString& path, const std::string& content, std::unique_ptr<test::Fifo>& fifo) {
    // Clears the path first, since mkdir, the FIFO and the link each need a free name. The result
    // is ignored because having nothing to remove is fine. For NoFile this is all the work.
    QFile::remove(path);
    // The markers are tested before the content is taken as bytes. A link's path is cut out by
    // length: "<link to /dev/zero>" has 19 characters and its prefix 9, so substr leaves
    // "/dev/zero>" and erase(19 - 9 - 1) drops the character at index 9, the closing bracket.
    if (content == Folder)
        QVERIFY(QDir().mkdir(path));
    else if (content == Pipe)
        fifo = std::make_unique<test::Fifo>(path);
    else if (content.starts_with(LinkTo))
        QVERIFY(QFile::link(
            QString::fromStdString(
                content.substr(LinkTo.size()).erase(content.size() - LinkTo.size() - 1)),
            path));
    else if (content != NoFile)
        Write(path, content);
}

// Selects what makes the save fail. The test rows carry it as int, so the enum needs no meta-type
// registration.
enum Fault { OptionsFolder, OptionsReadOnly, DiskFull, LayoutFolder };

// The window's state that the two files restore.
struct Restored {
    // As QWidget::geometry gives it: position and size without the window frame.
    QRect geometry;
    // Grid columns 1 to 4, in that order.
    QList<int> widths;
    int sortIndex;
    // 0 is not created, 1 is created; other stored values are expected to come back as 0.
    int dbState;
    QString host;
    // The value of the spin box, which is held within 0 to 100000 and so can differ from the port
    // text in the options.
    int port;
};

// Takes host and port from the window's controls, not from the program's options, so a value that
// was read but never shown is noticed. The initialisers must keep the member order of Restored.
// findChild looks the controls up by object name and gives null for a name it does not find.
Restored ReadBack(const test::ProgramFixture& program) {
    MainWindow& window = program.mainWindow();
    ClientGrid& grid = window.Grid();
    return {window.geometry(),
            {grid.ColWidth(1), grid.ColWidth(2), grid.ColWidth(3), grid.ColWidth(4)},
            SortIndex(window.Sort()),
            program.state.Table.DBState(),
            window.findChild<QLineEdit*>("edHostName")->text(),
            window.findChild<QSpinBox*>("seHostPort")->value()};
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data" added. The
// first three tests work on functions or a single file; startWithFiles and the tests after it run
// the whole program and need the test server.
class LayoutFilesTest : public QObject {
    Q_OBJECT
private slots:
    void optionLines_data();
    void optionLines();
    void optionLinesEndWithinTheLimit_data();
    void optionLinesEndWithinTheLimit();
    void portNumber_data();
    void portNumber();
    void startWithFiles_data();
    void startWithFiles();
    void closeWritesBothFiles();
    void saveThenLoadRestoresEverything();
    void failedSaveStopsTheCloseAndKeepsTheFile_data();
    void failedSaveStopsTheCloseAndKeepsTheFile();
};

// CR LF, a lone LF and a lone CR each end a line, and so does the end of the text. A line that is
// not there comes out empty.
void LayoutFilesTest::optionLines_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("host");
    QTest::addColumn<std::string>("port");
    QTest::newRow("CR LF") << std::string("db.example\r\n5433\r\n") << std::string("db.example")
                           << std::string("5433");
    QTest::newRow("LF only") << std::string("db.example\n5433\n") << std::string("db.example")
                             << std::string("5433");
    QTest::newRow("lone CR") << std::string("db.example\r5433\r") << std::string("db.example")
                             << std::string("5433");
    QTest::newRow("no final line end")
        << std::string("h\n5433") << std::string("h") << std::string("5433");
    QTest::newRow("one line") << std::string("h\r\n") << std::string("h") << std::string();
    QTest::newRow("empty file") << std::string() << std::string() << std::string();
    QTest::newRow("empty first line")
        << std::string("\r\n5432\r\n") << std::string() << std::string("5432");
    QTest::newRow("lines after the second ignored")
        << std::string("h\n1\nmore\n") << std::string("h") << std::string("1");
    // The LF ends "h", and the CR right after it ends a second line that is empty. That makes 5432
    // the third line, which is ignored.
    QTest::newRow("CR then LF is one line end, LF CR two")
        << std::string("h\n\r5432") << std::string("h") << std::string();
}

void LayoutFilesTest::optionLines() {
    QFETCH(std::string, text);
    QFETCH(std::string, host);
    QFETCH(std::string, port);
    // Both start with a value that no row expects, so a part that SplitOptionLines left untouched,
    // for instance on empty text, would fail the comparison.
    std::string first = "old", second = "old";
    SplitOptionLines(text, first, second);
    QCOMPARE(first, host);
    QCOMPARE(second, port);
}

void LayoutFilesTest::optionLinesEndWithinTheLimit_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<std::string>("port");
    // Takes the files that carry it far beyond 4096 bytes, which shows that the position of the
    // line ends decides and not the size of the file.
    const std::string tail(10'000, '#');
    QTest::newRow("a long tail after the lines")
        << "h\r\n5432\r\n" + tail << false << std::string("5432");
    // 2 bytes for "h" and its LF, 4093 digits and the final LF add up to 4096, so the second line
    // end is the last byte within the limit.
    QTest::newRow("second line ending on the last byte read")
        << "h\n" + std::string(4093, '5') + "\n" + tail << false << std::string(4093, '5');
    // One more digit moves the second LF to byte 4097, outside the limit.
    QTest::newRow("second line ending one byte later")
        << "h\n" + std::string(4094, '5') + "\n" + tail << true << std::string();
    // The CR is byte 4096 and its LF byte 4097. The port line lies wholly beyond, so no second
    // line end is found in time.
    QTest::newRow("CR LF across the limit") << std::string(4095, 'h') + "\r\n5432\r\n"
                                            << true << std::string();
    // The end of the file ends the line here, so exactly 4096 bytes are accepted: the host is the
    // whole text and the port is empty.
    QTest::newRow("a file of the limit without line ends")
        << std::string(4096, 'h') << false << std::string();
    // Byte 4097 shows that the file goes on past the limit while its first line is still open.
    QTest::newRow("a byte more") << std::string(4097, 'h') << true << std::string();
}

// The options file is read no further than its two lines, and they must end within 4 KiB.
void LayoutFilesTest::optionLinesEndWithinTheLimit() {
    QFETCH(std::string, text);
    QFETCH(bool, tooLarge);
    QFETCH(std::string, port);
    // Load is given no path, so the test relies on this folder being the one where the program
    // looks for its files. It has to exist before Load and outlive it.
    test::WorkDir dir;
    Write(dir.file("Options.ini"), text);
    OptionsFile options;
    // Both outcomes are checked: a Load that succeeds where the row expects a refusal fails at the
    // first QVERIFY, and an unexpected FileError fails in the handler.
    try {
        options.Load();
        QVERIFY(!tooLarge);
        QCOMPARE(options.HostPort, port);
    } catch (const FileError& error) {
        QVERIFY(tooLarge);
        QCOMPARE(std::string(error.what()), std::string("File too large (Options.ini)"));
    }
}

// The conversion knows no port range: 70000 and 200000 come through unchanged, and limiting them
// is left to the window. What it refuses is text that is not wholly one 32-bit integer.
void LayoutFilesTest::portNumber_data() {
    QTest::addColumn<std::string>("line");
    QTest::addColumn<int>("number");         // -1: the conversion error
    QTest::addColumn<std::string>("quoted"); // what the error quotes of the line, when not all
    // Empty stands for "the line is quoted in full".
    const std::string all;
    QTest::newRow("5433") << std::string("5433") << 5433 << all;
    QTest::newRow("70000") << std::string("70000") << 70000 << all;
    QTest::newRow("200000") << std::string("200000") << 200000 << all;
    QTest::newRow("signs") << std::string("+12") << 12 << all;
    QTest::newRow("empty") << std::string() << -1 << all;
    QTest::newRow("letters") << std::string("54a") << -1 << all;
    QTest::newRow("spaces") << std::string(" 5432") << -1 << all;
    // 99999999999 is above 2147483647, the largest signed 32-bit value, so it must be reported and
    // not wrap round to some other port.
    QTest::newRow("beyond 32 bits") << std::string("99999999999") << -1 << all;
    QTest::newRow("two signs") << std::string("+-1") << -1 << all;
    // A long line is quoted up to its 300th character; a character is not cut in two.
    QTest::newRow("300 characters, quoted whole") << std::string(300, 'x') << -1 << all;
    QTest::newRow("10 MB") << std::string(10'000'000, '9') << -1 << std::string(300, '9') + "…";
    // The first letter takes two bytes in UTF-8, so the 300 quoted characters are 301 bytes. A cut
    // that counted bytes would stop one character early.
    QTest::newRow("Cyrillic past 300")
        << "п" + std::string(299, 'x') + "ортов" << -1 << "п" + std::string(299, 'x') + "…";
}

void LayoutFilesTest::portNumber() {
    QFETCH(std::string, line);
    QFETCH(int, number);
    // -1 marks the rows that expect an error, so a negative result cannot be expected here;
    // startWithFiles covers a negative port.
    if (number >= 0) {
        QCOMPARE(PortNumber(line), number);
        return;
    }
    try {
        PortNumber(line);
        // Reached only when PortNumber returned instead of throwing. QFAIL then leaves the test.
        QFAIL("converted");
    } catch (const ConvertError& error) {
        QFETCH(std::string, quoted);
        // An empty quoted column falls back to the line itself. For the empty line this gives a
        // pair of quotes with nothing between them.
        QCOMPARE(std::string(error.what()),
                 "\"" + (quoted.empty() ? line : quoted) + "\" is not a valid integer value");
    }
}

void LayoutFilesTest::startWithFiles_data() {
    QTest::addColumn<std::string>("layout");
    QTest::addColumn<std::string>("options");
    QTest::addColumn<QString>("error");   // the error box's first line, or empty
    QTest::addColumn<QString>("message"); // what the message box says, or empty
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<int>("sortIndex");
    QTest::addColumn<int>("dbState");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // What the window shows when the layout gives no value: the rows whose layout cannot be opened
    // expect exactly this geometry and these widths.
    const QRect designed(86, 123, 909, 512);
    const QList<int> designedWidths{149, 140, 169, 64};
    const std::string full = LayoutBytes({700, 400, 30, 40, 100, 110, 120, 50, 2, 0});
    // Differs from full in the last value alone, database state 1. It serves rows in which a file
    // fails to load and no connection follows. The rows that do connect use a state that counts as
    // 0, so they do not depend on the program's own database being there.
    const std::string created = LayoutBytes({700, 400, 30, 40, 100, 110, 120, 50, 2, 1});
    const QRect stored(30, 40, 700, 400);
    const QList<int> storedWidths{100, 110, 120, 50};
    // The options that reach the test server; the connection is opened when both files load.
    const std::string server = test::TestServerOptions();
    const QString host = qEnvironmentVariable("PGHOST");
    const int port = qEnvironmentVariableIntValue("PGPORT");
    const QString failed = "Connection to database failed.";

    QTest::newRow("both files") << full << server << ""
                                << "" << stored << storedWidths << 2 << 0 << host << port;
    // The layout is read before the options, and its failure skips them. A good options file is in
    // place here, yet the host stays empty and the port keeps its default of 5432.
    QTest::newRow("layout missing") << std::string(NoFile) << server << "File not found (Data.dat)"
                                    << "" << designed << designedWidths << 0 << 0 << "" << 5432;
    QTest::newRow("a folder in the layout's place")
        << std::string(Folder) << server << "Is a folder (Data.dat)"
        << "" << designed << designedWidths << 0 << 0 << "" << 5432;
    // Nothing waits on a pipe or reads from a device: refused, and start-up goes on.
    QTest::newRow("layout a FIFO") << std::string(Pipe) << server << "Not a regular file (Data.dat)"
                                   << "" << designed << designedWidths << 0 << 0 << "" << 5432;
    QTest::newRow("layout a link to a device")
        << LinkTo + "/dev/zero>" << server << "Not a regular file (Data.dat)"
        << "" << designed << designedWidths << 0 << 0 << "" << 5432;
    // 36 bytes are nine of the ten values. Values take effect as they are read, so geometry,
    // widths and sort index 2 are restored, while the missing state stays 0 although the uncut
    // layout holds 1.
    QTest::newRow("layout of 36 bytes")
        << created.substr(0, 36) << server << "Read past end of file (Data.dat)"
        << "" << stored << storedWidths << 2 << 0 << "" << 5432;
    // The first four bytes give the width 700. The other two are half of the height, which
    // therefore stays 512, as do the position and everything after it.
    QTest::newRow("layout of 6 bytes: the width only")
        << full.substr(0, 6) << server << "Read past end of file (Data.dat)"
        << "" << QRect(86, 123, 700, 512) << designedWidths << 0 << 0 << "" << 5432;
    // Reading stops after the tenth value, so further bytes are no error.
    QTest::newRow("layout longer than 40 bytes")
        << full + "extra" << server << ""
        << "" << stored << storedWidths << 2 << 0 << host << port;
    QTest::newRow("sort index 5 leaves the first item")
        << LayoutBytes({700, 400, 30, 40, 100, 110, 120, 50, 5, 0}) << server << ""
        << "" << stored << storedWidths << 0 << 0 << host << port;
    QTest::newRow("unknown database state counts as not created")
        << LayoutBytes({700, 400, 30, 40, 100, 110, 120, 50, 1, 7}) << server << ""
        << "" << stored << storedWidths << 1 << 0 << host << port;
    // The position (-1, -1) is a marker for startWithFiles, not an expected place: it then checks
    // the size and that the window touches the screen.
    QTest::newRow("window off every screen comes back")
        << LayoutBytes({700, 400, -30000, 90000, 100, 110, 120, 50, 0, 0}) << server << ""
        << "" << QRect(-1, -1, 700, 400) << storedWidths << 0 << 0 << host << port;
    QTest::newRow("options missing")
        << created << std::string(NoFile) << "File not found (Options.ini)"
        << "" << stored << storedWidths << 2 << 1 << "" << 5432;
    QTest::newRow("options a FIFO")
        << created << std::string(Pipe) << "Not a regular file (Options.ini)"
        << "" << stored << storedWidths << 2 << 1 << "" << 5432;
    QTest::newRow("options a link to a device")
        << created << LinkTo + "/dev/null>"
        << "Not a regular file (Options.ini)"
        << "" << stored << storedWidths << 2 << 1 << "" << 5432;
    QTest::newRow("a folder in the options' place")
        << created << std::string(Folder) << "Is a folder (Options.ini)"
        << "" << stored << storedWidths << 2 << 1 << "" << 5432;
    // The first line alone runs past 4 KiB, so the file is refused before any of it is used and
    // the host stays empty. The layout, read earlier, remains in effect.
    QTest::newRow("options with a host line of 10 MB")
        << created << std::string(10'000'000, 'h') + "\r\n5432\r\n"
        << "File too large (Options.ini)"
        << "" << stored << storedWidths << 2 << 1 << "" << 5432;
    QTest::newRow("options with 10 MB after the two lines")
        << full << server + std::string(10'000'000, '#') << ""
        << "" << stored << storedWidths << 2 << 0 << host << port;
    // The port line is empty, and converting it fails. The host was taken over before that, so the
    // window shows it beside the default port.
    QTest::newRow("options with one line")
        << created << std::string("db.example\n") << "\"\" is not a valid integer value"
        << "" << stored << storedWidths << 2 << 1 << "db.example" << 5432;
    QTest::newRow("options with a port that is no number")
        << created << std::string("h\r\nport\r\n") << "\"port\" is not a valid integer value"
        << "" << stored << storedWidths << 2 << 1 << "h" << 5432;
    // The window shows the port within 0 to 100000, the connection uses the text as read.
    QTest::newRow("port 70000") << full << host.toStdString() + "\n70000\n"
                                << "" << failed << stored << storedWidths << 2 << 0 << host
                                << 70000;
    QTest::newRow("port 200000 shows 100000")
        << full << host.toStdString() + "\n200000\n"
        << "" << failed << stored << storedWidths << 2 << 0 << host << 100000;
    // PortNumber accepts a sign, so -5 is no conversion error. The spin box raises it to 0, while
    // the connection is tried with "-5" and fails.
    QTest::newRow("negative port shows 0")
        << full << host.toStdString() + "\n-5\n"
        << "" << failed << stored << storedWidths << 2 << 0 << host << 0;
}

void LayoutFilesTest::startWithFiles() {
    QFETCH(std::string, layout);
    QFETCH(std::string, options);
    QFETCH(QString, error);
    QFETCH(QString, message);
    QFETCH(QRect, geometry);
    QFETCH(QList<int>, widths);
    QFETCH(int, sortIndex);
    QFETCH(int, dbState);
    QFETCH(QString, host);
    QFETCH(int, port);
    // Comes before the fixture, so that without a server no program is started.
    VX_REQUIRE_TEST_SERVER();

    test::ProgramFixture program;
    test::WriteMissingFiles();
    // Keeps the FIFO in existence until the test ends. Both Place calls share this one owner, and
    // a second FIFO would destroy the first, so a row may use a FIFO for one of the two files but
    // not for both.
    std::unique_ptr<test::Fifo> fifo;
    // Place must follow WriteMissingFiles, so that a file a row wants absent stays absent, and
    // must precede start, which reads both files.
    Place(program.dir.file("Data.dat"), layout, fifo);
    Place(program.dir.file("Options.ini"), options, fifo);
    program.start(false);

    // The exact count matters as well as the text: one bad file must give one box, not a series.
    QCOMPARE(program.boxes.errors.size(), std::size_t{error.isEmpty() ? 0u : 1u});
    if (!error.isEmpty())
        QCOMPARE(QString::fromStdString(program.boxes.errors[0].text).section('\n', 0, 0), error);
    QCOMPARE(program.boxes.messages.size(), std::size_t{message.isEmpty() ? 0u : 1u});
    if (!message.isEmpty()) { // a failed connection at start ends the program at once
        QCOMPARE(QString::fromStdString(program.boxes.messages[0].text).section('\r', 0, 0),
                 message);
        QVERIFY(program.app().Halted());
    } else {
        QCOMPARE(program.app().FormCount(), std::size_t{4}); // start-up went on
    }
    const Restored restored = ReadBack(program);
    // No screen position is fixed in advance for a window that was brought back, so its size is
    // compared and its rectangle must overlap the available area of the primary screen.
    if (geometry.topLeft() == QPoint(-1, -1)) { // somewhere a person can reach it
        QCOMPARE(restored.geometry.size(), geometry.size());
        QVERIFY(
            QGuiApplication::primaryScreen()->availableGeometry().intersects(restored.geometry));
    } else {
        QCOMPARE(restored.geometry, geometry);
    }
    QCOMPARE(restored.widths, widths);
    QCOMPARE(restored.sortIndex, sortIndex);
    QCOMPARE(restored.dbState, dbState);
    QCOMPARE(restored.host, host);
    QCOMPARE(restored.port, port);
    // The host must also have reached the program's options, not just the edit field.
    QCOMPARE(QString::fromStdString(program.state.Options.HostName), host);
}

void LayoutFilesTest::closeWritesBothFiles() {
    VX_REQUIRE_TEST_SERVER();
    test::ProgramFixture program;
    program.start();
    MainWindow& window = program.mainWindow();
    window.findChild<QLineEdit*>("edHostName")->setText("db.example");
    // The spin box cuts 200000 to its maximum of 100000, and that shown value is what the close
    // writes.
    window.findChild<QSpinBox*>("seHostPort")->setValue(200000);
    window.Close();
    QVERIFY(program.app().Terminated());
    QCOMPARE(Read(program.dir.file("Options.ini")), std::string("db.example\r\n100000\r\n"));
    // Nothing in the window was moved or resized, so the saved layout must equal the designed one
    // byte for byte.
    QCOMPARE(Read(program.dir.file("Data.dat")), LayoutFile::Bytes(DesignedLayout));
}

void LayoutFilesTest::saveThenLoadRestoresEverything() {
    VX_REQUIRE_TEST_SERVER();
    test::DropClientsDatabase(); // the restart connects to the program's database
    // CREATE DATABASE has to be sent over a connection to some other database, hence template1;
    // the table is then made inside the new one.
    test::Sql("template1", "CREATE DATABASE db_company_management");
    test::Sql("db_company_management", "CREATE TABLE tb_clients ( vcName VARCHAR ( 128 ), "
                                       "vcPhone VARCHAR ( 16 ), vcAddress VARCHAR ( 256 ), Id "
                                       "SERIAL PRIMARY KEY )");
    // Carries the saved files from the first program to the second. The inner block ends the first
    // program before the second is created.
    test::WorkDir dir;
    const std::string options = test::TestServerOptions();
    {
        test::ProgramFixture program;
        Write(program.dir.file("Options.ini"), options);
        program.start();
        MainWindow& window = program.mainWindow();
        window.setGeometry(50, 60, 1000, 600);
        window.Grid().SetColWidth(3, 333);
        window.findChild<QComboBox*>("combSortBy")->setCurrentIndex(1);
        // Sets the state to created without running any SQL, as the database and table were made
        // above.
        program.state.Table.RestoreState(1);
        window.Close();
        QCOMPARE(Read(program.dir.file("Options.ini")), options); // byte for byte
        // The file order differs from setGeometry: (50, 60, 1000, 600) is stored as 1000, 600, 50,
        // 60. Of the column widths only the third has changed, from 169 to 333; then come sort
        // index 1 and state 1.
        QCOMPARE(Read(program.dir.file("Data.dat")),
                 LayoutBytes({1000, 600, 50, 60, 149, 140, 333, 64, 1, 1}));
        QFile::copy(program.dir.file("Data.dat"), dir.file("Data.dat"));
        QFile::copy(program.dir.file("Options.ini"), dir.file("Options.ini"));
    }
    test::ProgramFixture again;
    QFile::copy(dir.file("Data.dat"), again.dir.file("Data.dat"));
    QFile::copy(dir.file("Options.ini"), again.dir.file("Options.ini"));
    // The copies must be in place before this call, because start-up is when the files are read.
    again.start();
    QVERIFY(again.boxes.errors.empty());
    const Restored restored = ReadBack(again);
    QCOMPARE(restored.geometry, QRect(50, 60, 1000, 600));
    QCOMPARE(restored.widths, QList<int>({149, 140, 333, 64}));
    QCOMPARE(restored.sortIndex, 1);
    QCOMPARE(restored.dbState, 1);
    QCOMPARE(restored.host, qEnvironmentVariable("PGHOST"));
    QCOMPARE(restored.port, qEnvironmentVariableIntValue("PGPORT"));
    QVERIFY(again.boxes.messages.empty()); // connected to the database the layout named
    test::DropClientsDatabase();
}

void LayoutFilesTest::failedSaveStopsTheCloseAndKeepsTheFile_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("a folder in the options file's place")
        << int(OptionsFolder) << "Is a folder (Options.ini)";
    QTest::newRow("options file write-protected")
        << int(OptionsReadOnly) << "Access denied (Options.ini)";
    QTest::newRow("disk full while writing") << int(DiskFull) << "Disk full (Options.ini)";
    QTest::newRow("a folder in the layout file's place")
        << int(LayoutFolder) << "Is a folder (Data.dat)";
}

void LayoutFilesTest::failedSaveStopsTheCloseAndKeepsTheFile() {
    QFETCH(int, fault);
    QFETCH(QString, error);
    const bool optionsFolder = fault == OptionsFolder;
    // File permissions do not hold root back, so the save would succeed and the expected error
    // would never come.
    if (fault == OptionsReadOnly && ::geteuid() == 0)
        QSKIP("root may write any file: write protection is tested as an ordinary user");
    VX_REQUIRE_TEST_SERVER();
    test::DropClientsDatabase();
    test::Sql("template1", "CREATE DATABASE db_company_management");
    test::Sql("db_company_management",
              "CREATE TABLE tb_clients ( vcName VARCHAR ( 128 ), vcPhone VARCHAR ( 16 ), "
              "vcAddress VARCHAR ( 256 ), Id SERIAL PRIMARY KEY );"
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( 'a', '1', 'b' )");
    test::ProgramFixture program;
    // State 1 makes the program connect to the database just created, which the read at the end of
    // the test needs.
    const std::string layoutBefore = LayoutBytes({700, 400, 30, 40, 100, 110, 120, 50, 2, 1});
    Write(program.dir.file("Data.dat"), layoutBefore);
    program.start();
    program.Wait();
    MainWindow& window = program.mainWindow();
    // Taken after start because this test writes no options file itself; it compares against the
    // one present once the program runs.
    const std::string optionsBefore = Read(program.dir.file("Options.ini"));
    if (optionsFolder) {
        QFile::remove(program.dir.file("Options.ini"));
        // The folder gets a subfolder so that it is not empty, and a plain rmdir or rename cannot
        // clear it out of the way.
        QDir(program.dir.path()).mkpath("Options.ini/inside");
    }
    if (fault == OptionsReadOnly)
        QFile::setPermissions(program.dir.file("Options.ini"), QFile::ReadOwner);
    if (fault == LayoutFolder) {
        QFile::remove(program.dir.file("Data.dat"));
        QDir(program.dir.path()).mkpath("Data.dat/inside");
    }
    // The window has to be visible before the close, or the later check that it stayed open would
    // prove nothing.
    window.Show();
    // At 23 characters the name alone exceeds the 10-byte file limit of the DiskFull case, and it
    // differs from the old host, so a changed file would be noticed.
    window.findChild<QLineEdit*>("edHostName")->setText("a-much-longer-host-name");

    // A write beyond RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with an error that the program can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Just the soft limit is lowered. The hard limit stays as it was, so an ordinary user may
    // raise the soft one again. In the other cases the same value is set once more, which changes
    // nothing.
    small.rlim_cur = fault == DiskFull ? 10 : saved.rlim_cur;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for the whole process, so it surrounds this one call and is restored before
    // anything else writes a file.
    window.close(); // the title-bar close button
    ::setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(program.boxes.errors.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(program.boxes.errors[0].text).section('\n', 0, 0), error);
    QVERIFY(window.isVisible()); // the close stopped: window open, program running
    QVERIFY(!program.app().Terminated());
    // The close saves the options first and the layout second. A layout fault therefore leaves new
    // options on disk, while an options fault leaves the layout as it was.
    if (fault == LayoutFolder) { // the options file was saved before the layout failed
        QCOMPARE(Read(program.dir.file("Options.ini")).substr(0, 23),
                 std::string("a-much-longer-host-name"));
    } else {
        QCOMPARE(Read(program.dir.file("Data.dat")), layoutBefore); // never reached
        if (!optionsFolder)
            QCOMPARE(Read(program.dir.file("Options.ini")), optionsBefore);
    }
    // entryList leaves out names that begin with a dot unless QDir::Hidden is given, and a failed
    // save must leave none of those behind.
    const QStringList left = QDir(program.dir.path()).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(left.filter(QRegularExpression("^\\.")).isEmpty(), qPrintable(left.join(' ')));

    // The window goes on with its connection: a read after the refused close works.
    test::Sql("db_company_management",
              "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( 'c', '2', 'd' )");
    QTest::mouseClick(window.findChild<QPushButton*>("btRead"), Qt::LeftButton);
    program.Wait();
    QCOMPARE(program.boxes.messages.size(), std::size_t{0});
    // One row was inserted before the start and one after the refused close. Seeing both shows
    // that the table was read anew.
    QCOMPARE(window.Grid().Rows(), 2);
    test::DropClientsDatabase();
}

// Supplies main. The moc output is included below because the class with Q_OBJECT is defined in a
// .cpp file and its meta-object code needs to see that definition.
QTEST_MAIN(LayoutFilesTest)
#include "tst_layoutfiles.moc"
