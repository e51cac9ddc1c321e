#include "tests/support/GuiSupport.h"

#include "gui/LoginDialog.h"
#include "gui/MainWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vx::test {

ProgramFixture::ProgramFixture(bool withServer) : state(withServer) {}

ProgramFixture::~ProgramFixture() = default;

void ProgramFixture::start(bool completeFiles) {
    if (completeFiles)
        WriteMissingFiles();
    app_ = std::make_unique<Application>();
    CreateForms(*app_, state, windows);
}

void ProgramFixture::Wait() {
    if (!WaitForSession(state.Session))
        qFatal("the session's operation did not end within a minute");
}

namespace {

template <class T> T& Created(T* window) {
    if (!window)
        qFatal("the window was not created");
    return *window;
}

} // namespace

LoginDialog& ProgramFixture::login() const {
    return Created(windows.Login.get());
}

MainWindow& ProgramFixture::mainWindow() const {
    return Created(windows.Main.get());
}

UserManagementDialog& ProgramFixture::userManagement() const {
    return Created(windows.UserManagement.get());
}

RowEditor& ProgramFixture::rowEditor() const {
    return Created(windows.RowEdit.get());
}

void Click(QWidget* window, const char* name) {
    QTest::mouseClick(Control<QPushButton>(window, name), Qt::LeftButton);
}

ClientRows EmptyRows(int count) {
    ClientRows rows;
    for (int row = 0; row < count; ++row)
        rows.Append({});
    return rows;
}

ClientRows RowsOf(const ClientTable& table) {
    ClientRows rows;
    const ClientRows& all = table.Rows();
    for (int row = 0; row < all.Count(); ++row)
        rows.Append({std::string(all.Cell(ClientField::Name, row)),
                     std::string(all.Cell(ClientField::Phone, row)),
                     std::string(all.Cell(ClientField::Address, row)),
                     std::string(all.Cell(ClientField::Id, row))});
    return rows;
}

void HandIn(ClientTable& table, ClientRows&& rows, SortOrder order) {
    if (table.Busy())
        qFatal("rows handed in while an operation runs");
    table.Load(std::move(rows), order);
}

void ProgramFixture::LogIn(const QString& name, const QString& password) {
    Control<QLineEdit>(&login(), "edUserName")->setText(name);
    Control<QLineEdit>(&login(), "edPassword")->setText(password);
    Click(&login(), "btEnter");
}

void ProgramFixture::CreateDatabase() {
    Click(&mainWindow(), "btCDBAndT");
    Wait();
}

} // namespace vx::test
