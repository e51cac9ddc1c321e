// The atomic save: what an existing file keeps, and symbolic links.
#include "core/Errors.h"
#include "core/Files.h"
#include "tests/support/CoreSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;

// The std::string columns of the data tables below travel through QVariant, which needs the type
// known to Qt's metatype system.
Q_DECLARE_METATYPE(std::string)

namespace {

// stat follows symbolic links, so a link yields the mode of its target. The mask drops the file
// type and keeps the permission, setuid, setgid and sticky bits. A failed stat gives 0, which no
// row expects.
mode_t ModeOf(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 ? info.st_mode & 07777 : 0;
}

// The marker keeps a file that can't be opened apart from an empty one.
std::string Read(const char* path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

// A failed QVERIFY or QCOMPARE in here returns from this helper only: the test is marked as
// failed, but the caller runs on.
void Write(const char* path, const char* bytes, mode_t mode) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // The mode is set after creation because the umask would narrow it: under 022, a file asked
    // for with 0666 would start as 0644.
    QCOMPARE(::chmod(path, mode), 0);
}

// Everything in the folder, hidden files too: a save leaves nothing of its own behind.
QStringList Entries(const QString& folder) {
    // QDir::System is needed for FIFOs and for links that lead nowhere, which QDir leaves out
    // otherwise.
    QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // The order is case-sensitive, so "Options.ini" comes before "middle.ini" in the expected
    // lists.
    entries.sort();
    return entries;
}

} // namespace

class FilesTest : public QObject {
    Q_OBJECT
private slots:
    // Fixes the umask for the whole run, since the first permission row depends on it: 0666
    // without 022 is 0644.
    void initTestCase() { ::umask(022); }
    void permissionBits_data();
    void permissionBits();
    void throughSymbolicLinks_data();
    void throughSymbolicLinks();
    void loopOfLinks();
    void refusesToReplaceWhatIsNoFile_data();
    void refusesToReplaceWhatIsNoFile();
};

void FilesTest::permissionBits_data() {
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<int>("newFileMode");
    QTest::addColumn<int>("widest");
    // For a file already there, the expected mode is its old bits limited by widest, whatever
    // newFileMode says: 0644 & 0600 gives 0600, while 0666 & 07777 stays 0666.
    QTest::addColumn<int>("after");
    QTest::newRow("new file, as the umask allows") << -1 << 0666 << 07777 << 0644;
    QTest::newRow("new owner-only file") << -1 << 0600 << 0600 << 0600;
    QTest::newRow("narrower bits kept") << 0640 << 0644 << 07777 << 0640;
    QTest::newRow("wider bits kept") << 0666 << 0644 << 07777 << 0666;
    QTest::newRow("owner-only file never wider") << 0644 << 0600 << 0600 << 0600;
    QTest::newRow("owner-only file narrower kept") << 0400 << 0600 << 0600 << 0400;
}

void FilesTest::permissionBits() {
    QFETCH(int, before);
    QFETCH(int, newFileMode);
    QFETCH(int, widest);
    QFETCH(int, after);
    // The skip ends this row only; the other rows still run.
    if (before == 0400 && ::geteuid() != 0)
        QSKIP("a read-only file is refused to anyone but root, and kept as it is");
    test::WorkDir dir;
    if (before >= 0)
        Write("Data.dat", "old", static_cast<mode_t>(before));
    SaveFileAtomically("Data.dat", "new", static_cast<mode_t>(newFileMode),
                       static_cast<mode_t>(widest));
    QCOMPARE(Read("Data.dat"), std::string("new"));
    QCOMPARE(int(ModeOf("Data.dat")), after);
    QCOMPARE(Entries(dir.path()), QStringList({"Data.dat"}));
}

void FilesTest::throughSymbolicLinks_data() {
    QTest::addColumn<std::string>("link");   // what Options.ini holds
    QTest::addColumn<std::string>("target"); // the file replaced, from the working folder
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("relative link")
        << std::string("real/Options.ini") << std::string("real/Options.ini") << true;
    QTest::newRow("link to a link")
        << std::string("middle.ini") << std::string("real/Options.ini") << true;
    QTest::newRow("link to a file not there yet")
        << std::string("real/Options.ini") << std::string("real/Options.ini") << false;
}

void FilesTest::throughSymbolicLinks() {
    QFETCH(std::string, link);
    QFETCH(std::string, target);
    QFETCH(bool, targetExists);
    test::WorkDir dir;
    QVERIFY(QDir(dir.path()).mkdir("real"));
    if (targetExists)
        Write(target.c_str(), "old", 0640);
    // Made in every row, even where Options.ini doesn't pass through it, so that one expected
    // folder listing fits all rows.
    QCOMPARE(::symlink("real/Options.ini", "middle.ini"), 0);
    QCOMPARE(::symlink(link.c_str(), "Options.ini"), 0);

    SaveFileAtomically("Options.ini", "new", 0644);

    // symLinkTarget resolves one step only, so for a link to a link this expects middle.ini, not
    // the final file. It would be empty had the save put a plain file in place of the link.
    QCOMPARE(QFileInfo("Options.ini").symLinkTarget(), QFileInfo(link.c_str()).absoluteFilePath());
    QCOMPARE(Read(target.c_str()), std::string("new"));
    QCOMPARE(int(ModeOf(target.c_str())), targetExists ? 0640 : 0644);
    // Both folders are listed, as a leftover copy could lie beside the link or beside its target.
    QCOMPARE(Entries(dir.path() + "/real"), QStringList({"Options.ini"}));
    QCOMPARE(Entries(dir.path()), QStringList({"Options.ini", "middle.ini", "real"}));
}

void FilesTest::loopOfLinks() {
    test::WorkDir dir;
    // symlink doesn't need its target to exist, so the first link can point to a name that the
    // next line creates.
    QCOMPARE(::symlink("Options.ini", "other.ini"), 0);
    QCOMPARE(::symlink("other.ini", "Options.ini"), 0);
    try {
        SaveFileAtomically("Options.ini", "new", 0644);
        QFAIL("saved");
    } catch (const FileError& error) {
        // The message carries the name given to the save, not the link at which resolving stopped.
        QCOMPARE(std::string(error.what()), std::string("Path not found (Options.ini)"));
    }
    QCOMPARE(Entries(dir.path()), QStringList({"Options.ini", "other.ini"}));
}

void FilesTest::refusesToReplaceWhatIsNoFile_data() {
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<std::string>("text");
    QTest::newRow("a folder") << "folder" << std::string("Is a folder (Options.ini)");
    QTest::newRow("a FIFO") << "FIFO" << std::string("Not a regular file (Options.ini)");
    QTest::newRow("a link to a FIFO")
        << "link to FIFO" << std::string("Not a regular file (Options.ini)");
}

// A folder, a pipe or a device where the file belongs stays there: the save is refused, and what
// stands there says why.
void FilesTest::refusesToReplaceWhatIsNoFile() {
    QFETCH(QString, inPlace);
    QFETCH(std::string, text);
    test::WorkDir dir;
    // Declared after dir and outside the branches, so the Fifo object lives through the checks and
    // is destroyed before the working folder object.
    std::unique_ptr<test::Fifo> fifo;
    if (inPlace == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("Options.ini"));
    } else if (inPlace == "FIFO") {
        fifo = std::make_unique<test::Fifo>(dir.file("Options.ini"));
    } else {
        fifo = std::make_unique<test::Fifo>(dir.file("pipe"));
        QCOMPARE(::symlink("pipe", "Options.ini"), 0);
    }
    // Taken once the setup is complete, so the later comparison shows both that nothing vanished
    // and that no temporary copy stayed.
    const QStringList before = Entries(dir.path());
    try {
        SaveFileAtomically("Options.ini", "new", 0644);
        QFAIL("saved");
    } catch (const FileError& error) {
        QCOMPARE(std::string(error.what()), text);
    }
    QCOMPARE(Entries(dir.path()), before);
    struct stat info {};
    QCOMPARE(::stat("Options.ini", &info), 0);
    // As stat follows links, the linked row is checked at the pipe itself; a regular file put in
    // place of the link would fail here.
    QVERIFY(inPlace == "folder" ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode));
}

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
