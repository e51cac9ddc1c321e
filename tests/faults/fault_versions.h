// Two versions of each of the program's three files, for the test that kills saves part way.
#pragma once

#include "core/LayoutFile.h"
#include "core/OptionsFile.h"
#include "core/UserStore.h"

#include <string>

namespace vx::test {

// The users store of a version: one account, or forty, so the two differ in length too.
inline void FillUsers(UserStore& users, int version) {
    const int count = version == 0 ? 1 : 40;
    for (int i = 0; i < count; ++i)
        users.AddUser("user" + std::to_string(i), 1000u * version + i, 7, version);
}

inline Layout LayoutVersion(int version) {
    Layout layout = DesignedLayout;
    layout[0] += version;
    layout[9] = version;
    return layout;
}

inline OptionsFile OptionsVersion(int version) {
    OptionsFile options;
    options.HostName = version == 0 ? "" : std::string(300, 'h');
    options.HostPort = version == 0 ? "5432" : "5433";
    return options;
}

inline void SaveVersion(int version) {
    UserStore users;
    FillUsers(users, version);
    users.SaveUsers();
    LayoutFile::Save(LayoutVersion(version));
    OptionsVersion(version).Save();
}

} // namespace vx::test
