// The first account's dialog: what it refuses and says, and what it hands over.
#include "gui/FirstAccountDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace vx;

namespace {

template <class T> T* Child(QWidget& window, const char* name) {
    auto* child = window.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qFatal("no control %s", name);
    return child;
}

} // namespace

class FirstAccountTest : public QObject {
    Q_OBJECT
private slots:
    void refusesAndSaysWhy_data();
    void refusesAndSaysWhy();
    void acceptsANameAndTheSamePasswordTwice();
};

void FirstAccountTest::refusesAndSaysWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no name") << ""
                             << "pw"
                             << "pw"
                             << "Введите имя.";
    QTest::newRow("no password") << "anna"
                                 << ""
                                 << ""
                                 << "Введите пароль.";
    QTest::newRow("two passwords") << "anna"
                                   << "pw"
                                   << "pW"
                                   << "Пароли не совпадают.";
}

void FirstAccountTest::refusesAndSaysWhy() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, again);
    QFETCH(QString, problem);
    FirstAccountDialog dialog;
    dialog.show();
    QTest::keyClicks(Child<QLineEdit>(dialog, "edUserName"), name);
    QTest::keyClicks(Child<QLineEdit>(dialog, "edPassword"), password);
    QTest::keyClicks(Child<QLineEdit>(dialog, "edPassword2"), again);
    QTest::mouseClick(Child<QPushButton>(dialog, "btCreate"), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(Child<QLabel>(dialog, "lbProblem")->text(), problem);
    // Typing again takes the words away.
    QTest::keyClicks(Child<QLineEdit>(dialog, "edUserName"), "x");
    QCOMPARE(Child<QLabel>(dialog, "lbProblem")->text(), QString());
}

void FirstAccountTest::acceptsANameAndTheSamePasswordTwice() {
    FirstAccountDialog dialog;
    dialog.show();
    QTest::keyClicks(Child<QLineEdit>(dialog, "edUserName"), "anna");
    Child<QLineEdit>(dialog, "edPassword")->setText("Пароль 1");
    Child<QLineEdit>(dialog, "edPassword2")->setText("Пароль 1");
    QTest::keyClick(Child<QLineEdit>(dialog, "edPassword2"), Qt::Key_Return); // the default button
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.UserName(), QString("anna"));
    QCOMPARE(dialog.Password(), QString("Пароль 1"));
    QCOMPARE(Child<QLineEdit>(dialog, "edPassword")->echoMode(), QLineEdit::Password);
}

QTEST_MAIN(FirstAccountTest)
#include "tst_firstaccount.moc"
