// The user store, its file and the credential hash.
#include "core/Errors.h"
#include "core/Files.h"
#include "core/UserStore.h"
#include "tests/support/CoreSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vx;

// Checks the store of accounts in memory, its file Data2.dat, the checksum behind the credentials
// and the command-line tool that adds accounts. Most file tests build the expected bytes by hand
// with Count and Record, so the layout is pinned apart from the code that writes it: a four-byte
// count, then 28 bytes a record. LoadUsers and SaveUsers take no path and work in the current
// folder, which is why a test::WorkDir is set up before they are called. The store is compared
// through Contents, which turns it into lines and also checks that its ways of reaching a record
// agree.
Q_DECLARE_METATYPE(std::string)

namespace {

// 28 bytes of one record; name is cut or zero-padded to its 16-byte field as given.
std::string Record(std::string name, std::uint32_t nameCrc, std::uint32_t passwordCrc,
                   std::uint32_t rights) {
    // The resize does both jobs: "Anna" gets twelve zero bytes, while a longer name is cut to 16.
    // Three little-endian numbers of four bytes follow, 16 + 12 = 28.
    name.resize(16, '\0');
    AppendLE32(name, nameCrc);
    AppendLE32(name, passwordCrc);
    AppendLE32(name, rights);
    return name;
}

std::string Count(std::uint32_t count) {
    std::string bytes;
    AppendLE32(bytes, count);
    return bytes;
}

// A failed check in here returns from this helper only, not from the slot that called it, though
// the test still counts as failed.
void WriteFile(const QString& name, const std::string& bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
             static_cast<qint64>(bytes.size()));
}

// A file that cannot be opened gives a text no expected file content equals, so the caller's
// comparison fails and shows why.
std::string ReadFile(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

// What a store holds, one "name|nameCrc|passwordCrc|rights" line a record; the back links must
// give the same list in reverse.
QString Line(const UserRecord& record) {
    // Rights are printed as a signed number, so 0xFFFFFFF8 in a file shows as -8.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(QString::fromStdString(record.Name))
        .arg(record.NameCrc)
        .arg(record.PasswordCrc)
        .arg(record.Rights);
}

QStringList Contents(const UserStore& users) {
    // Walked in order and reached by position, the store must agree with itself.
    QStringList walked, reached;
    for (const UserRecord& record : users.Records())
        walked << Line(record);
    for (std::uint32_t i = 0; i < users.Count(); ++i)
        reached << Line(*users.UserAt(i));
    // One past the end must give null, and the last record must be the one at Count() - 1. A
    // disagreement is returned as a single line that matches no expected list, so callers need
    // only one comparison.
    if (walked != reached || users.UserAt(users.Count()) ||
        (users.Count() > 0 && users.Last() != users.UserAt(users.Count() - 1)))
        return {"store disagrees with itself"};
    return walked;
}

} // namespace

// The slots share no members; each makes the store or folder it needs, so the order in which they
// run does not matter.
class UsersTest : public QObject {
    Q_OBJECT
private slots:
    void crc32_data();
    void crc32();
    void credentialHashUsesTheBuildSeed();
    void load_data();
    void load();
    void missingOrUnopenableFile_data();
    void missingOrUnopenableFile();
    void longNameIsCutInsideALetter();
    void loadSaveLoadReproducesTheFile();
    void savedFileIsOwnerOnly();
    void failedSaveLeavesThePreviousFileWhole();
    void accountToolKeepsSecrets();
    void accountToolMakesItsFolder();
    void removeKeepsTheLinks_data();
    void removeKeepsTheLinks();
    void recordsKeepTheirIdentity();
};

void UsersTest::crc32_data() {
    QTest::addColumn<uint>("seed");
    QTest::addColumn<std::string>("data");
    QTest::addColumn<uint>("expected");
    // The published check value of the common CRC-32, which ties the function to that variant and
    // not just to itself.
    QTest::newRow("check value") << 0u << std::string("123456789") << 0xCBF43926u;
    QTest::newRow("one byte") << 0u << std::string("a") << 0xE8B7BE43u;
    // A checksum can be continued: the value for "1234" as seed, followed by "56789", equals the
    // value for "123456789" in one go.
    QTest::newRow("seed as the previous value") << 0x9BE3E0A3u /* crc of "1234" */
                                                << std::string("56789") << 0xCBF43926u;
    // 43 bytes make five passes of 8 and a tail of 3, so both paths run.
    QTest::newRow("long text, 8 bytes a pass and a tail")
        << 0u << std::string("The quick brown fox jumps over the lazy dog") << 0x414FA339u;
    QTest::newRow("empty with seed 0") << 0u << std::string() << 0u;
    // Empty data gives 0 and not the seed, so a continued checksum would be lost on an empty
    // piece.
    QTest::newRow("empty with any seed") << 0xDEADBEEFu << std::string() << 0u;
}

void UsersTest::crc32() {
    QFETCH(uint, seed);
    QFETCH(std::string, data);
    QFETCH(uint, expected);
    QCOMPARE(Crc32(seed, data.data(), static_cast<std::uint32_t>(data.size())), expected);
}

void UsersTest::credentialHashUsesTheBuildSeed() {
    QCOMPARE(CredentialHash("Anna"), Crc32(CredentialSeed, "Anna", 4));
    QCOMPARE(CredentialHash(""), 0u);
    // With a seed of 0 both sides would be equal, so the second condition lets such a build pass.
    QVERIFY(CredentialHash("Anna") != Crc32(0, "Anna", 4) || CredentialSeed == 0);
    QVERIFY(CredentialHash("anna") != CredentialHash("Anna"));  // no case folding
    QVERIFY(CredentialHash("Anna ") != CredentialHash("Anna")); // no trimming
}

void UsersTest::load_data() {
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QStringList>("records");
    // Tells whether loading must end in an error; the records column then lists what the store
    // holds in spite of it.
    QTest::addColumn<bool>("readsPastEnd");

    const std::string anna = Record("Anna", 11, 12, 7);
    QTest::newRow("count 0") << Count(0) << QStringList() << false;
    QTest::newRow("two records in file order")
        << Count(2) + anna + Record("Boris", 21, 22, 0)
        << QStringList({"Anna|11|12|7", "Boris|21|22|0"}) << false;
    // The name fills its field, so reading must stop at 16 bytes and not run on into the hash
    // after it.
    QTest::newRow("16-byte name without terminator")
        << Count(1) + Record("ABCDEFGHIJKLMNOP", 1, 2, 3) << QStringList({"ABCDEFGHIJKLMNOP|1|2|3"})
        << false;
    // The length 11 is given explicitly because the literal contains a zero byte, at which the
    // string would otherwise end.
    QTest::newRow("bytes after the terminator ignored")
        << Count(1) + Record(std::string("Ann\0garbage", 11), 1, 2, 3) << QStringList({"Ann|1|2|3"})
        << false;
    QTest::newRow("rights above 7 kept")
        << Count(1) + Record("X", 1, 2, 0xFFFFFFF8u) << QStringList({"X|1|2|-8"}) << false;
    QTest::newRow("duplicate names both held")
        << Count(2) + anna + Record("Anna", 11, 99, 2)
        << QStringList({"Anna|11|12|7", "Anna|11|99|2"}) << false;
    QTest::newRow("bytes after the last record ignored")
        << Count(1) + anna + "trailing" << QStringList({"Anna|11|12|7"}) << false;
    QTest::newRow("count beyond the data")
        << Count(3) + anna << QStringList({"Anna|11|12|7"}) << true;
    // The count is a claim, not a size to rely on: storage set aside for 4,294,967,295 records of
    // 28 bytes would exceed 100 GB. The one real record must load before the error comes.
    QTest::newRow("largest count, one record")
        << Count(0xFFFFFFFFu) + anna << QStringList({"Anna|11|12|7"}) << true;
    QTest::newRow("file ends inside a name")
        << Count(2) + anna + "Bor" << QStringList({"Anna|11|12|7"}) << true;
    // 20 bytes are the name and the first hash; the second hash and the rights are missing, so
    // Boris is not added even though his name was read in full.
    QTest::newRow("file ends inside the numbers: record not kept")
        << Count(2) + anna + Record("Boris", 0, 0, 0).substr(0, 20) << QStringList({"Anna|11|12|7"})
        << true;
    QTest::newRow("shorter than a count") << std::string("\x01\x00", 2) << QStringList() << true;
    QTest::newRow("empty file") << std::string() << QStringList() << true;
}

void UsersTest::load() {
    UserStore users;
    QFETCH(std::string, bytes);
    QFETCH(QStringList, records);
    QFETCH(bool, readsPastEnd);
    test::WorkDir dir;
    WriteFile(dir.file("Data2.dat"), bytes);
    // The flag is compared after the try block, so an expected error that does not come fails the
    // test as well as an unexpected one.
    bool raised = false;
    try {
        users.LoadUsers();
    } catch (const FileError& error) {
        raised = true;
        QCOMPARE(error.cause(), IOCause::ReadPastEnd);
        QCOMPARE(std::string(error.what()), std::string("Read past end of file (Data2.dat)"));
    }
    QCOMPARE(raised, readsPastEnd);
    // Checked after an error too: complete records read before the end of the data stay in the
    // store.
    QCOMPARE(Contents(users), records);
}

void UsersTest::missingOrUnopenableFile_data() {
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<std::string>("text");
    QTest::newRow("missing") << "nothing" << std::string("File not found (Data2.dat)");
    QTest::newRow("a folder in its place") << "folder" << std::string("Is a folder (Data2.dat)");
    // Neither waits for a writer nor reads what never ends.
    QTest::newRow("a FIFO in its place") << "FIFO" << std::string("Not a regular file (Data2.dat)");
    // A value starting with a slash is taken as the target of a symbolic link named Data2.dat.
    QTest::newRow("a link to a device")
        << "/dev/zero" << std::string("Not a regular file (Data2.dat)");
}

void UsersTest::missingOrUnopenableFile() {
    UserStore users;
    QFETCH(QString, inPlace);
    QFETCH(std::string, text);
    test::WorkDir dir;
    // Declared outside the branches so that the FIFO still exists when the store tries to open it,
    // and after dir so that it is destroyed before the folder is.
    std::unique_ptr<test::Fifo> fifo;
    if (inPlace == "folder")
        QVERIFY(QDir(dir.path()).mkdir("Data2.dat"));
    else if (inPlace == "FIFO")
        fifo = std::make_unique<test::Fifo>(dir.file("Data2.dat"));
    else if (inPlace.startsWith('/'))
        QVERIFY(QFile::link(inPlace, dir.file("Data2.dat")));
    try {
        users.LoadUsers();
        QFAIL("loaded");
    } catch (const FileError& error) {
        QCOMPARE(std::string(error.what()), text);
    }
    // A failed open must leave the store empty, with null for both the first and the last record.
    QCOMPARE(users.Count(), 0u);
    QVERIFY(!users.UserAt(0) && !users.Last());
}

void UsersTest::longNameIsCutInsideALetter() {
    UserStore users;
    test::WorkDir dir;
    // The Latin A takes one byte and the eight Cyrillic letters two each. Cutting at 16 keeps only
    // the first half of the last letter, so the stored name is not valid UTF-8.
    const std::string name = "Aбвгдежзи"; // 17 bytes: the cut falls inside the last letter
    QCOMPARE(name.size(), std::size_t{17});
    users.AddUser(name, CredentialHash(name), CredentialHash("pw"), 7);
    users.SaveUsers();
    const std::string file = ReadFile(dir.file("Data2.dat"));
    // One record: 4 bytes of count and 28 of data. The name starts at offset 4.
    QCOMPARE(file.size(), std::size_t{32});
    QCOMPARE(file.substr(4, 16), name.substr(0, 16));

    users.Clear();
    users.LoadUsers();
    QCOMPARE(users.UserAt(0)->Name, name.substr(0, 16));      // shown cut
    // The hash was taken from all 17 bytes before the cut, so hashing the name as loaded would not
    // give this value.
    QCOMPARE(users.UserAt(0)->NameCrc, CredentialHash(name)); // still the full name's hash
}

void UsersTest::loadSaveLoadReproducesTheFile() {
    UserStore users;
    test::WorkDir dir;
    // Picked for what a rewrite could spoil: a name without terminator, rights with high bits set
    // and a repeated name.
    const std::string original = Count(3) + Record("Anna", 1, 2, 7) +
                                 Record("ABCDEFGHIJKLMNOP", 3, 4, 0x12345678) +
                                 Record("Anna", 5, 6, 0);
    WriteFile(dir.file("Data2.dat"), original);
    users.LoadUsers();
    users.SaveUsers();
    QCOMPARE(ReadFile(dir.file("Data2.dat")), original);
    // Bytes after a name's terminator come back as zeros; nothing else changes.
    WriteFile(dir.file("Data2.dat"), Count(1) + Record(std::string("Ann\0xyz", 7), 1, 2, 3));
    users.Clear();
    users.LoadUsers();
    users.SaveUsers();
    QCOMPARE(ReadFile(dir.file("Data2.dat")), Count(1) + Record("Ann", 1, 2, 3));
}

void UsersTest::savedFileIsOwnerOnly() {
    UserStore users;
    test::WorkDir dir;
    WriteFile(dir.file("Data2.dat"), Count(0));
    // The old file is opened up to everyone first, so the test shows that saving does not carry
    // its mode over.
    QVERIFY(::chmod("Data2.dat", 0644) == 0);
    users.AddUser("Anna", 1, 2, 7);
    users.SaveUsers();
    struct stat info {};
    QCOMPARE(::stat("Data2.dat", &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    // Hidden entries are listed as well, so a temporary file left behind by the save would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"Data2.dat"}));
}

// SIGXFSZ is ignored because by default it would end the test process; ignored, it lets the write
// return an error that SaveUsers can report. Nothing between setting and restoring the limit may
// return early, or later tests would run under it. So the error text is only kept there and
// compared afterwards.
void UsersTest::failedSaveLeavesThePreviousFileWhole() {
    UserStore users;
    test::WorkDir dir;
    const std::string previous = Count(1) + Record("Anna", 1, 2, 7);
    WriteFile(dir.file("Data2.dat"), previous);
    users.LoadUsers();
    // With Anna this makes 11 records, 4 + 11 × 28 = 312 bytes, well above the limit of 100 set
    // below.
    for (int i = 0; i < 10; ++i)
        users.AddUser("User" + std::to_string(i), 10u + i, 20u + i, 1);

    // A file size limit makes the write fail part way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit unchanged, the old value can be set
    // again without privileges.
    small.rlim_cur = 100;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string text;
    try {
        users.SaveUsers();
    } catch (const FileError& error) {
        text = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(text, std::string("Disk full (Data2.dat)"));
    // The old bytes must still be there in full, so the new content cannot have been written over
    // them in place.
    QCOMPARE(ReadFile(dir.file("Data2.dat")), previous);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"Data2.dat"}));
    QCOMPARE(users.Count(), 11u); // the store in memory is unchanged
}

void UsersTest::accountToolKeepsSecrets() {
    UserStore users;
    test::WorkDir dir;
    const QByteArray password = "Tr0ub4dor&3";
    QProcess tool;
    tool.setWorkingDirectory(dir.path());
    tool.start(VX_ACCOUNT_TOOL, {"--rights", "users,db", "Gleb"});
    QVERIFY(tool.waitForStarted());
    tool.write(password + "\n");
    // Ends the tool's input, so it does not wait for more after the password line.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    const QByteArray output = tool.readAllStandardOutput() + tool.readAllStandardError();
    QVERIFY2(output.contains("(1 account in all)"), output.constData());
    QFile file(dir.file("Data2.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    std::string seedBytes;
    AppendLE32(seedBytes, CredentialSeed);
    // The seed must not show up in the output as decimal or as hex in either case; its four raw
    // bytes are looked for in the file further down.
    const QByteArray seedForms[] = {QByteArray::number(CredentialSeed),
                                    QByteArray::number(CredentialSeed, 16).toLower(),
                                    QByteArray::number(CredentialSeed, 16).toUpper()};
    QVERIFY(!output.contains(password) && !stored.contains(password));
    for (const QByteArray& form : seedForms)
        QVERIFY(!output.contains(form));
    QVERIFY(!stored.contains(QByteArray(seedBytes.data(), 4)));
    // The file holds the name and the two hashes, nothing else.
    users.LoadUsers();
    QCOMPARE(users.Count(), 1u);
    QCOMPARE(users.UserAt(0)->NameCrc, CredentialHash("Gleb"));
    QCOMPARE(users.UserAt(0)->PasswordCrc, CredentialHash(password.toStdString()));
    // The words users and db given to --rights must come back as exactly these two bits.
    QCOMPARE(users.UserAt(0)->Rights, EditUsers | EditDBAndT);
    QCOMPARE(stored.size(), 32);
}

void UsersTest::accountToolMakesItsFolder() {
    test::WorkDir dir;
    QProcess tool;
    // No working folder is set, so the tool starts in the test's own current folder. Neither home
    // nor work exists there yet, so both levels have to be created.
    tool.start(VX_ACCOUNT_TOOL, {"--rights", "none", "--folder", "home/work", "Gleb"});
    QVERIFY(tool.waitForStarted());
    tool.write("pw\n");
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished());
    QCOMPARE(tool.exitCode(), 0);
    // LoadUsers looks in the current folder, so the test moves into the new one and returns before
    // checking that nothing was written at the top.
    QVERIFY(QDir::setCurrent(dir.file("home/work")));
    UserStore users;
    users.LoadUsers();
    QCOMPARE(users.Count(), 1u);
    QCOMPARE(users.UserAt(0)->Rights, 0);
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(!QFile::exists("Data2.dat")); // not in the folder it was started in
}

void UsersTest::removeKeepsTheLinks_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QStringList>("left");
    // Removed is a position, so with three records 0, 1 and 2 are the head, the middle and the
    // tail. Each has different neighbours to join up again.
    QTest::newRow("only record") << 1 << 0 << QStringList();
    QTest::newRow("head") << 3 << 0 << QStringList({"b|0|0|0", "c|0|0|0"});
    QTest::newRow("middle") << 3 << 1 << QStringList({"a|0|0|0", "c|0|0|0"});
    QTest::newRow("tail") << 3 << 2 << QStringList({"a|0|0|0", "b|0|0|0"});
}

void UsersTest::removeKeepsTheLinks() {
    UserStore users;
    QFETCH(int, count);
    QFETCH(int, removed);
    QFETCH(QStringList, left);
    for (int i = 0; i < count; ++i)
        users.AddUser(std::string(1, static_cast<char>('a' + i)), 0, 0, 0);
    // Addresses are collected before the removal, and the removed one is then taken out. Removing
    // 1 of a, b, c leaves the addresses of a and c, which must then be found at positions 0 and 1.
    std::vector<const UserRecord*> others;
    for (const UserRecord& kept : users.Records())
        others.push_back(&kept);
    UserRecord* record = users.UserAt(static_cast<std::uint32_t>(removed));
    others.erase(others.begin() + removed);
    users.RemoveUser(record);
    // RemoveUser also clears the caller's pointer, so it must be given a variable and not a
    // temporary.
    QVERIFY(record == nullptr);
    QCOMPARE(users.Count(), static_cast<std::uint32_t>(count - 1));
    QCOMPARE(Contents(users), left);
    // The others are the very records they were: the login state may point at one of them.
    for (std::uint32_t i = 0; i < users.Count(); ++i)
        QCOMPARE(users.UserAt(i), others[i]);
    if (left.isEmpty())
        QVERIFY(!users.UserAt(0) && !users.Last());
}

void UsersTest::recordsKeepTheirIdentity() {
    // The logged-in account, then many added after it: the store grows, the record stays put.
    UserStore users;
    users.AddUser("Anna", 1, 2, AllRights);
    const UserRecord* anna = users.Last();
    // Enough additions that a store keeping its records in one growing block would have moved
    // them, leaving the pointer to Anna dangling.
    for (int i = 0; i < 5000; ++i)
        users.AddUser("user" + std::to_string(i), 3, 4, 0);
    QCOMPARE(users.UserAt(0), anna);
    QCOMPARE(anna->Name, std::string("Anna"));
    UserRecord* last = users.Last();
    QCOMPARE(last->Name, std::string("user4999"));
    // Removing the newest of 5,001 records must make user4998 the last one, leave 5,000 and not
    // move Anna.
    users.RemoveUser(last);
    QCOMPARE(users.UserAt(0), anna);
    QCOMPARE(users.Last()->Name, std::string("user4998"));
    QCOMPARE(users.Count(), 5000u);
}

QTEST_GUILESS_MAIN(UsersTest)
#include "tst_users.moc"
