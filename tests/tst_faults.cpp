// Faults that must lose nothing: the program killed in the middle of its saves, again and again.
#include "tests/fault_versions.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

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
};

void FaultsTest::killedDuringSavesLeavesOldOrNew() {
    test::WorkDir dir;
    // What each file may hold afterwards: one whole version or the other.
    QList<QByteArray> users, layouts, options;
    for (int version = 0; version < 2; ++version) {
        TUsersObject store;
        test::FillUsers(store, version);
        users << Bytes(UsersFileBytes(store));
        layouts << Bytes(LayoutFileBytes(test::LayoutVersion(version)));
        const TOptionsObject values = test::OptionsVersion(version);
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

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
