// What the program knows while it runs, owned in one place: built at start-up, handed to each
// window as it is built, gone when the program ends.
#pragma once

#include "core/OptionsFile.h"
#include "core/UserStore.h"
#include "db/ClientDatabase.h"

#include <cstdint>

namespace vx {

class LoginDialog;
class MainWindow;
class UserManagementDialog;
class RowEditor;

struct ProgramState {
    UserStore Users;
    // 1 while a user is logged in, 0 otherwise.
    std::int32_t LoggedIn = 0;
    // The account of the most recent successful login; read only while LoggedIn is 1.
    UserRecord* CurrentUser = nullptr;
    // The server's host and port as loaded at start; written back when the main window closes.
    OptionsFile Options;
    ClientDatabase DBConnection;
};

// The four windows, each set as it is created and kept until the program ends: how a window
// reaches the others.
struct Windows {
    LoginDialog* Login = nullptr;
    MainWindow* Main = nullptr;
    UserManagementDialog* UserManagement = nullptr;
    RowEditor* RowEdit = nullptr;
};

} // namespace vx
