// Local accounts and the login state shared by the windows.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

struct TUserRecord {
    std::string Name; // UTF-8, as typed or as read from the users file
    std::uint32_t NameCrc = 0;
    std::uint32_t PasswordCrc = 0;
    std::int32_t Rights = 0;
    TUserRecord* Next = nullptr;
    TUserRecord* Prev = nullptr;
};

// 1 while a user is logged in, 0 otherwise.
extern std::int32_t LoggedIn;
// The account of the most recent successful login; read only while LoggedIn is 1.
extern TUserRecord* CurrentUser;

} // namespace vx
