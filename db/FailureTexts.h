// The sentences the clients' database adds to a failure: what happened and what to do next, after
// the server's own words; each written here once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// In place of the server's explanation when the server never answered the cancel: the statement
// went out, and whether it changed anything cannot be known yet.
inline constexpr char OutcomeUnknown[] = "Сервер не ответил на отмену, и соединение закрыто.\n";

// What to do next, after a save or a delete that met another user's change.
inline constexpr char SaveAgain[] =
    "В полях редактора остались ваши тексты: «Сохранить» ещё раз запишет их поверх изменения "
    "другого пользователя.\n";
inline constexpr char DeleteAgain[] =
    "Клиент оставлен с текстами другого пользователя; чтобы удалить его, нажмите Delete ещё раз.\n";

// The server went away under a statement or refused it while going or coming: a restart.
bool Restarting(std::string_view state);
// A connection that could not be opened because the server is restarting, told by its words.
bool RestartingServer(std::string_view why);
// A line in Russian after the server's own words, saying what happened and what to do, by the
// server's code; none where the program says more itself, or for a cancel the user asked for.
std::string Advice(std::string_view state, bool lost);
// The line of a write the server did not carry out before its deadline of seconds.
std::string TooLate(double seconds);
// The line of a client put back under a new Id, another client holding its own.
std::string Renewed(const std::string& id, const std::string& newId);

// The lines of a failure text about several clients: a line each for the first few, the rest
// counted, so that a box stays readable however many there are.
class ClientLines {
public:
    void Add(const std::string& line);
    bool Empty() const { return named_ == 0; }
    std::string Text() const;

private:
    std::string text_;
    std::size_t named_ = 0;
    std::size_t more_ = 0;
};

} // namespace vx
