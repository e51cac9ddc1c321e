// The dialog in which the first account of a working folder is named and given its password,
// when the program is started from the desktop menu and there is no account yet. It only asks and
// checks what was typed; the caller makes the account.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class FirstAccountDialog;
}

namespace vx {

class FirstAccountDialog : public QDialog {
    Q_OBJECT
public:
    explicit FirstAccountDialog(QWidget* parent = nullptr);
    ~FirstAccountDialog() override;

    QString UserName() const;
    QString Password() const;

    // Says what went wrong, below the fields (a users file that could not be written).
    void ShowProblem(const QString& text);

public slots:
    // Closes the dialog only with a name and the same password typed twice; otherwise it says
    // what is missing and waits.
    void accept() override;

private:
    std::unique_ptr<Ui::FirstAccountDialog> ui;
};

} // namespace vx
