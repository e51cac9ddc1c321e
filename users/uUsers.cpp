/*
 * Defines the shared login state, which starts logged out with no account.
 */
#include "users/uUsers.h"

namespace vx {

std::int32_t LoggedIn = 0;
TUserRecord* CurrentUser = nullptr;

} // namespace vx
