// Faults that must lose nothing: the program killed in the middle of its saves, again and again.
#include "core/Errors.h"
#include "tests/faults/fault_versions.h"
#include "tests/support/CoreSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/mount.h>
#include <unistd.h>

using namespace vx;

namespace {

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void killedDuringSavesLeavesOldOrNew();
    void fullAndReadOnlyFilesystem();
};

void FaultsTest::killedDuringSavesLeavesOldOrNew() {
    test::WorkDir dir;
    // What each file may hold afterwards: one whole version or the other.
    QList<QByteArray> users, layouts, options;
    for (int version = 0; version < 2; ++version) {
        UserStore store;
        test::FillUsers(store, version);
        users << Bytes(UsersFileBytes(store));
        layouts << Bytes(LayoutFile::Bytes(test::LayoutVersion(version)));
        const OptionsFile values = test::OptionsVersion(version);
        options << Bytes(values.HostName + "\r\n" + values.HostPort + "\r\n");
    }
    test::SaveVersion(0);

    const int kills = 100;
    for (int round = 0; round < kills; ++round) {
        QProcess saver;
        saver.start(VX_FAULT_SAVER, {dir.path()});
        QVERIFY(saver.waitForStarted());
        QThread::usleep(QRandomGenerator::global()->bounded(500u, 20000u));
        saver.kill(); // SIGKILL: no handler, no cleanup, wherever the save stands
        QVERIFY(saver.waitForFinished());
        QVERIFY2(users.contains(Read(dir.file("Data2.dat"))), qPrintable(QString::number(round)));
        QVERIFY2(layouts.contains(Read(dir.file("Data.dat"))), qPrintable(QString::number(round)));
        QVERIFY2(options.contains(Read(dir.file("Options.ini"))),
                 qPrintable(QString::number(round)));
    }
    // A kill between writing and renaming leaves its unfinished copy behind, hidden, never in
    // place of a file.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    qInfo("%d kills; every file whole each time; %lld unfinished hidden copies left", kills,
          static_cast<long long>(left.size() - 3));
}

namespace {

// A tmpfs of its own, mounted for the test's lifetime (root only).
class TinyFilesystem {
public:
    TinyFilesystem()
        : mounted_(::mount("tmpfs", qPrintable(dir_.path()), "tmpfs", 0, "size=64k") == 0) {}
    ~TinyFilesystem() {
        QDir::setCurrent(QDir::tempPath());
        if (mounted_)
            ::umount2(qPrintable(dir_.path()), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    bool MakeReadOnly() {
        return ::mount(nullptr, qPrintable(dir_.path()), nullptr, MS_REMOUNT | MS_RDONLY,
                       nullptr) == 0;
    }

private:
    QTemporaryDir dir_;
    bool mounted_;
};

// Each of the three saves of version 1, and the error it raised ("" when it succeeded).
QStringList SaveVersionOne() {
    QStringList errors;
    const auto attempt = [&](auto save) {
        try {
            save();
            errors << QString();
        } catch (const FileError& error) {
            errors << QString::fromStdString(error.what());
        }
    };
    attempt([] {
        UserStore store;
        test::FillUsers(store, 1);
        store.SaveUsers();
    });
    attempt([] { LayoutFile::Save(test::LayoutVersion(1)); });
    attempt([] { test::OptionsVersion(1).Save(); });
    return errors;
}

} // namespace

void FaultsTest::fullAndReadOnlyFilesystem() {
    if (::geteuid() != 0)
        QSKIP("mounting a filesystem needs root; as an ordinary user a file size limit stands in");
    TinyFilesystem filesystem;
    QVERIFY(filesystem.mounted());
    QVERIFY(QDir::setCurrent(filesystem.path()));
    test::SaveVersion(0);
    const QByteArray users = Read("Data2.dat"), layout = Read("Data.dat"),
                     options = Read("Options.ini");

    // No space left: every save fails as a full disk, and the files are as they were.
    {
        QFile filler("filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QCOMPARE(SaveVersionOne(), QStringList({"Disk full (Data2.dat)", "Disk full (Data.dat)",
                                            "Disk full (Options.ini)"}));
    QCOMPARE(Read("Data2.dat"), users);
    QCOMPARE(Read("Data.dat"), layout);
    QCOMPARE(Read("Options.ini"), options);
    QFile::remove("filler");

    // The folder read-only: access is denied, the files are as they were.
    QVERIFY(filesystem.MakeReadOnly());
    QCOMPARE(SaveVersionOne(), QStringList({"Access denied (Data2.dat)", "Access denied (Data.dat)",
                                            "Access denied (Options.ini)"}));
    QCOMPARE(Read("Data2.dat"), users);
    QCOMPARE(Read("Data.dat"), layout);
    QCOMPARE(Read("Options.ini"), options);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(), 3); // nothing left behind
}

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
