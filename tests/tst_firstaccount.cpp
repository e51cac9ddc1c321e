// The first account's dialog: what it refuses and says, and what it hands over.
#include "gui/FirstAccountDialog.h"
#include "tests/support/GuiSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace vx;

// Qt Test runs the private slots in the order declared; a slot whose name ends in _data is not a
// test itself but supplies the rows for the slot it is named after.
class FirstAccountTest : public QObject {
    Q_OBJECT
private slots:
    void refusesAndSaysWhy_data();
    void refusesAndSaysWhy();
    void acceptsANameAndTheSamePasswordTwice();
};

// Each row gives its values in the order of the columns added here, and the test fetches them by
// the same column names.
void FirstAccountTest::refusesAndSaysWhy_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no name") << ""
                             << "pw"
                             << "pw"
                             << "Введите имя.";
    // The two empty passwords are equal, so this refusal comes from the emptiness, not from a
    // mismatch.
    QTest::newRow("no password") << "anna"
                                 << ""
                                 << ""
                                 << "Введите пароль.";
    // The passwords differ only in the case of one letter, so a comparison that ignored case would
    // fail this row.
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
    // Shown with show() rather than exec(), which would block the test in the dialog's own event
    // loop.
    dialog.show();
    QTest::keyClicks(test::Control<QLineEdit>(&dialog, "edUserName"), name);
    QTest::keyClicks(test::Control<QLineEdit>(&dialog, "edPassword"), password);
    QTest::keyClicks(test::Control<QLineEdit>(&dialog, "edPassword2"), again);
    QTest::mouseClick(test::Control<QPushButton>(&dialog, "btCreate"), Qt::LeftButton);
    // A dialog never closed already has the result Rejected, so only its still being visible shows
    // that the click did not close it.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(test::Control<QLabel>(&dialog, "lbProblem")->text(), problem);
    // Typing again takes the words away.
    QTest::keyClicks(test::Control<QLineEdit>(&dialog, "edUserName"), "x");
    QCOMPARE(test::Control<QLabel>(&dialog, "lbProblem")->text(), QString());
}

void FirstAccountTest::acceptsANameAndTheSamePasswordTwice() {
    FirstAccountDialog dialog;
    dialog.show();
    QTest::keyClicks(test::Control<QLineEdit>(&dialog, "edUserName"), "anna");
    // Set directly, as keyClicks sends Latin-1 characters and the Cyrillic letters would not
    // arrive.
    test::Control<QLineEdit>(&dialog, "edPassword")->setText("Пароль 1");
    test::Control<QLineEdit>(&dialog, "edPassword2")->setText("Пароль 1");
    QTest::keyClick(test::Control<QLineEdit>(&dialog, "edPassword2"),
                    Qt::Key_Return); // the default button
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.UserName(), QString("anna"));
    QCOMPARE(dialog.Password(), QString("Пароль 1"));
    QCOMPARE(test::Control<QLineEdit>(&dialog, "edPassword")->echoMode(), QLineEdit::Password);
}

QTEST_MAIN(FirstAccountTest)
#include "tst_firstaccount.moc"
