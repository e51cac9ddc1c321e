// One writer per working folder: the folder's lock between real processes, the account tool and
// the setup tool waiting for it, and the lock of a killed process taken over. The program's side,
// a second copy and the tool against a running program, is tests/realwindow/onecopy.sh.
#include "core/ChangeTrigger.h"
#include "core/Interaction.h"
#include "core/LayoutFile.h"
#include "core/MessageBox.h"
#include "core/OptionsFile.h"
#include "core/UserStore.h"
#include "core/WorkFolderLock.h"
#include "tests/support/CoreSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx;

namespace {

std::string UsersFile() {
    QFile file(UsersFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

QStringList Names() {
    UserStore users;
    users.LoadUsers();
    QStringList names;
    for (const UserRecord& record : users.Records())
        names << QString::fromStdString(record.Name);
    names.sort();
    return names;
}

// The account tool adding name, its password given on standard input.
std::unique_ptr<QProcess> StartAccountTool(const QString& name) {
    auto tool = std::make_unique<QProcess>();
    tool->start(VX_ACCOUNT_TOOL, {name});
    if (!tool->waitForStarted())
        qFatal("the account tool did not start");
    return tool;
}

// Waits until the account tool holds the folder: it takes it before it asks for the password.
bool HeldBy(const QProcess& process) {
    for (int i = 0; i < 500; ++i) {
        if (WorkFolderLock(".").Holder() == process.processId())
            return true;
        QTest::qWait(10);
    }
    return false;
}

} // namespace

class WorkFolderTest : public QObject {
    Q_OBJECT
private slots:
    void toolWaitsForAHolderThenFails();
    void toolHoldsTheFolderUntilItHasSaved();
    void lockOfAKilledProcessIsTakenOver();
    void toolsAtOnceKeepEveryAccount();
    void setupToolLocksOnlyToCreate();
    void setupToolForcesTheServerIntoOptions();
    void setupToolPrintsTheTriggerOnly();
    void endingAtOnceLetsTheFolderGo();
    void oddLockFileIsRefused_data();
    void oddLockFileIsRefused();
    void deepFolderKeepsTheSentenceWhole();
};

// As against a running program: the tool writes nothing and says who holds the folder.
void WorkFolderTest::toolWaitsForAHolderThenFails() {
    test::WorkDir dir;
    test::SaveAccounts({{"anna", "pw"}});
    const std::string before = UsersFile();
    auto lock = std::make_unique<WorkFolderLock>(".");
    QVERIFY(lock->Held());

    QProcess tool;
    tool.start(VX_ACCOUNT_TOOL, {"--generate-password", "boris"});
    QVERIFY(tool.waitForFinished(30'000));
    QCOMPARE(tool.exitCode(), 1);
    const QByteArray said = tool.readAllStandardError();
    QVERIFY2(said.contains(QByteArray("another copy of Velkanorimex (process ") +
                           QByteArray::number(::getpid()) + ") works in this folder"),
             said.constData());
    QVERIFY(tool.readAllStandardOutput().isEmpty()); // no password made up for nothing
    QCOMPARE(UsersFile(), before);

    lock.reset();
    tool.start(VX_ACCOUNT_TOOL, {"--generate-password", "boris"});
    QVERIFY(tool.waitForFinished(30'000));
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(Names(), QStringList({"anna", "boris"}));
}

// The tool holds the folder from before it asks for the password until it has saved: a program
// started meanwhile is told which process holds it, and afterwards finds the account.
void WorkFolderTest::toolHoldsTheFolderUntilItHasSaved() {
    test::WorkDir dir;
    test::SaveAccounts({{"anna", "pw"}});
    const auto tool = StartAccountTool("boris");
    QVERIFY(HeldBy(*tool));
    {
        const WorkFolderLock program(".");
        QVERIFY(program.Busy() && !program.Held());
        QCOMPARE(program.Holder(), tool->processId());
        const std::string message = AnotherCopyMessage(program.Holder());
        QVERIFY2(message.starts_with("Другая копия Velkanorimex (процесс " +
                                     std::to_string(tool->processId()) + ")"),
                 message.c_str());
    }
    tool->write("pw\n");
    tool->closeWriteChannel();
    QVERIFY(tool->waitForFinished());
    QCOMPARE(tool->exitCode(), 0);
    QCOMPARE(Names(), QStringList({"anna", "boris"}));
    QVERIFY(!QFile::exists(LockFileName)); // let go and removed
    QVERIFY(WorkFolderLock(".").Held());
}

// A holder killed outright leaves its lock file behind, naming a process that is gone; the next
// one takes the lock over.
void WorkFolderTest::lockOfAKilledProcessIsTakenOver() {
    test::WorkDir dir;
    const auto tool = StartAccountTool("boris");
    QVERIFY(HeldBy(*tool));
    const qint64 killed = tool->processId();
    ::kill(static_cast<pid_t>(killed), SIGKILL);
    QVERIFY(tool->waitForFinished());
    QFile left(LockFileName);
    QVERIFY(left.open(QIODevice::ReadOnly));
    QCOMPARE(left.readAll(), QByteArray::number(killed) + "\n");

    const WorkFolderLock taken(".");
    QVERIFY(taken.Held() && !taken.Busy());
    QVERIFY(!QFile::exists(UsersFileName)); // the killed tool had written nothing
}

// Tools started together each take their turn: every account is kept.
void WorkFolderTest::toolsAtOnceKeepEveryAccount() {
    test::WorkDir dir;
    std::vector<std::unique_ptr<QProcess>> tools;
    QStringList names;
    for (int i = 0; i < 8; ++i) {
        names << QStringLiteral("user%1").arg(i);
        tools.push_back(std::make_unique<QProcess>());
        tools.back()->start(VX_ACCOUNT_TOOL, {"--generate-password", names.back()});
    }
    for (const auto& tool : tools) {
        QVERIFY(tool->waitForFinished(60'000));
        QCOMPARE(tool->exitCode(), 0);
    }
    QCOMPARE(Names(), names);
}

// The setup tool, run before every start of the program, leaves a complete folder alone without
// the lock; a file to create waits for the holder, and fails creating nothing.
void WorkFolderTest::setupToolLocksOnlyToCreate() {
    test::WorkDir dir;
    test::WriteMissingFiles();
    auto lock = std::make_unique<WorkFolderLock>(".");
    QProcess setup;
    setup.start(VX_SETUP_TOOL, {"."});
    QVERIFY(setup.waitForFinished());
    QCOMPARE(setup.exitCode(), 0);

    QVERIFY(QFile::remove("Options.ini"));
    setup.start(VX_SETUP_TOOL, {"."});
    QVERIFY(setup.waitForFinished(30'000));
    QCOMPARE(setup.exitCode(), 1);
    QVERIFY2(setup.readAllStandardError().contains("another copy of Velkanorimex (process "),
             "no word of the holder");
    QVERIFY(!QFile::exists("Options.ini"));

    lock.reset();
    setup.start(VX_SETUP_TOOL, {"."});
    QVERIFY(setup.waitForFinished());
    QCOMPARE(setup.exitCode(), 0);
    QVERIFY(QFile::exists("Options.ini"));
}

// --force writes the host and port into an existing options file, safely and as the folder's one
// writer: never beside a holder, and leaving the layout file as it is.
void WorkFolderTest::setupToolForcesTheServerIntoOptions() {
    test::WorkDir dir;
    test::WriteMissingFiles();
    const auto read = [](const char* name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const QByteArray options = read(OptionsFileName);
    const QByteArray layout = read(LayoutFileName);
    const QStringList args{"--host", "db.example", "--port", "5433", "."};
    QProcess setup;
    setup.start(VX_SETUP_TOOL, args);
    QVERIFY(setup.waitForFinished());
    QCOMPARE(setup.exitCode(), 0);
    QCOMPARE(read(OptionsFileName), options); // kept without --force

    auto lock = std::make_unique<WorkFolderLock>(".");
    setup.start(VX_SETUP_TOOL, QStringList{"--force"} + args);
    QVERIFY(setup.waitForFinished(30'000));
    QCOMPARE(setup.exitCode(), 1);
    QVERIFY2(setup.readAllStandardError().contains("another copy of Velkanorimex (process "),
             "no word of the holder");
    QCOMPARE(read(OptionsFileName), options);

    lock.reset();
    setup.start(VX_SETUP_TOOL, QStringList{"--force"} + args);
    QVERIFY(setup.waitForFinished());
    QCOMPARE(setup.exitCode(), 0);
    QVERIFY2(
        setup.readAllStandardOutput().contains("wrote Options.ini: host \"db.example\", port 5433"),
        "no word of the write");
    QCOMPARE(read(OptionsFileName), QByteArray("db.example\r\n5433\r\n"));
    QCOMPARE(read(LayoutFileName), layout);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file left
}

// --trigger-sql is for psql's standard input: the SQL alone, and no file made or locked, even with
// the folder's options beside it.
void WorkFolderTest::setupToolPrintsTheTriggerOnly() {
    test::WorkDir dir;
    QProcess setup;
    setup.start(VX_SETUP_TOOL, {"--force", "--trigger-sql", "--host", "db.example", "."});
    QVERIFY(setup.waitForFinished());
    QCOMPARE(setup.exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup.exitCode(), 0);
    QCOMPARE(setup.readAllStandardOutput(), QByteArray(InstallChangeTrigger));
    QCOMPARE(setup.readAllStandardError(), QByteArray());
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Ending at once (Cancel in the error box, a failed connection at start) runs no destructor, yet
// lets the folder go and removes the lock file, as every other end the program takes does.
void WorkFolderTest::endingAtOnceLetsTheFolderGo() {
    test::WorkDir dir;
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const WorkFolderLock lock(".");
        if (!lock.Held())
            ::_exit(3);
        CurrentInteraction().EndNow(0); // as the program ends at once: no destructor runs
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY2(!QFileInfo::exists(LockFileName), "the lock file is left after ending at once");
    QVERIFY(WorkFolderLock(".").Held());
}

void WorkFolderTest::oddLockFileIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // what the refusal calls it
    QTest::newRow("symbolic link to a file") << "link"
                                             << "символическая ссылка";
    QTest::newRow("dangling symbolic link") << "dangling"
                                            << "символическая ссылка";
    QTest::newRow("folder") << "folder"
                            << "папка";
    QTest::newRow("pipe") << "fifo"
                          << "не обычный файл";
    QTest::newRow("unreadable file") << "unreadable"
                                     << "не может прочитать";
}

// Something that is not a lock file in its place is neither followed nor replaced, and nothing
// is written beside it: the program and the tools refuse, naming the file and what to do. Only a
// folder that can hold no lock file at all is worked in without one.
void WorkFolderTest::oddLockFileIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    test::WorkDir dir;
    test::SaveAccounts({{"anna", "pw"}});
    const std::string users = UsersFile();
    QFile target("target");
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("keep\n");
    target.close();
    if (kind == "link")
        QVERIFY(QFile::link("target", LockFileName));
    else if (kind == "dangling")
        QVERIFY(QFile::link("nowhere", LockFileName));
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(LockFileName));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(LockFileName, 0644), 0);
    else
        QVERIFY(QFile::copy("target", LockFileName) && ::chmod(LockFileName, 0) == 0);
    const auto unchanged = [&] {
        QFile kept("target");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep\n"));
        QVERIFY(!QFileInfo::exists("nowhere"));
        QVERIFY(QFileInfo(LockFileName).isSymLink() == (kind == "link" || kind == "dangling"));
        QCOMPARE(UsersFile(), users);
    };

    // Root reads any file: the unreadable one is then an ordinary lock file, and the tools are
    // run as nobody to meet it as a user does.
    const bool asNobody = kind == "unreadable" && ::geteuid() == 0;
    if (asNobody)
        QVERIFY(::chmod(".", 0777) == 0 && ::chmod(UsersFileName, 0666) == 0);
    else
        QVERIFY(!WorkFolderLock(".").Held());
    unchanged();

    const auto run = [asNobody](const QString& tool, const QStringList& args) {
        auto process = std::make_unique<QProcess>();
        if (asNobody)
            process->start(
                "setpriv",
                QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", tool} + args);
        else
            process->start(tool, args);
        if (!process->waitForFinished(30'000))
            qFatal("a tool did not end");
        return process;
    };
    const auto account = run(VX_ACCOUNT_TOOL, {"--generate-password", "boris"});
    const QString accountSaid = QString::fromUtf8(account->readAllStandardError());
    QCOMPARE(account->exitCode(), 1);
    const QString path = QDir::current().absoluteFilePath(LockFileName);
    QVERIFY2(accountSaid.contains(said) && accountSaid.contains(path) &&
                 accountSaid.contains("удалите или переименуйте"),
             qPrintable(accountSaid));
    unchanged();

    const auto setup = run(VX_SETUP_TOOL, {"."}); // Options.ini and Data.dat are missing
    const QString setupSaid = QString::fromUtf8(setup->readAllStandardError());
    QCOMPARE(setup->exitCode(), 1);
    QVERIFY2(setupSaid.contains(said), qPrintable(setupSaid));
    QVERIFY(!QFileInfo::exists(OptionsFileName) && !QFileInfo::exists(LayoutFileName));
    unchanged();
}

// A lock file blocked in a folder whose path runs over a box's line: the path is cut where it is
// quoted, keeping the file's name, and the sentence around it shows whole.
void WorkFolderTest::deepFolderKeepsTheSentenceWhole() {
    test::WorkDir dir;
    QString deep = QDir::currentPath();
    for (const char letter : {'a', 'b', 'c', 'd', 'e'})
        deep += '/' + QString(200, QChar(letter));
    QVERIFY(QDir().mkpath(deep + '/' + LockFileName)); // a folder where the lock file belongs
    const WorkFolderLock lock(deep.toStdString());
    QVERIFY(lock.Blocked());
    QVERIFY(lock.Path().size() > MostBoxLineCharacters);
    const std::string shown = BoxText(LockFileBlockedText(lock));
    QVERIFY2(shown.find("удалите или переименуйте «") != std::string::npos &&
                 shown.ends_with(std::string(LockFileName) + "» и запустите снова.") &&
                 shown.starts_with("Вместо файла блокировки «"),
             shown.c_str());
}

QTEST_GUILESS_MAIN(WorkFolderTest)
#include "tst_workfolder.moc"
