/*
 * Sends the create button through the accept override, which closes the dialog only when the typed
 * texts pass its checks, while cancelling goes straight to reject. The texts stay in the fields,
 * so the caller reads them while the dialog object still exists.
 */
#include "gui/FirstAccountDialog.h"

#include "ui_FirstAccountDialog.h"

#include "gui/Form.h"

namespace vx {

FirstAccountDialog::FirstAccountDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::FirstAccountDialog>()) {
    ui->setupUi(this);
    ApplyLook(*this);
    setFixedSize(size());
    // The close box cancels, as "Отмена" does.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    connect(ui->btCreate, &QPushButton::clicked, this, &FirstAccountDialog::accept);
    connect(ui->btCancel, &QPushButton::clicked, this, &FirstAccountDialog::reject);
    // What went wrong is said until the user types again.
    for (QLineEdit* edit : {ui->edUserName, ui->edPassword, ui->edPassword2})
        connect(edit, &QLineEdit::textEdited, this, [this] { ShowProblem({}); });
}

// Defined here, where the Ui class is complete: unique_ptr could not delete the type that the
// header only declares.
FirstAccountDialog::~FirstAccountDialog() = default;

QString FirstAccountDialog::UserName() const {
    return ui->edUserName->text();
}

QString FirstAccountDialog::Password() const {
    return ui->edPassword->text();
}

void FirstAccountDialog::ShowProblem(const QString& text) {
    ui->lbProblem->setText(text);
}

// The first failed check gives the message, from the top field down. Two empty passwords are
// equal, so emptiness is tested before the comparison.
void FirstAccountDialog::accept() {
    if (UserName().isEmpty())
        ShowProblem(QStringLiteral("Введите имя."));
    else if (Password().isEmpty())
        ShowProblem(QStringLiteral("Введите пароль."));
    else if (Password() != ui->edPassword2->text())
        ShowProblem(QStringLiteral("Пароли не совпадают."));
    else
        QDialog::accept();
}

} // namespace vx
