// The program's sentences: every box it shows, phrased in Russian here and nowhere else, from what
// the database code found out (db/Failure.h) and what the windows ask. Every text here is UTF-8;
// the built-in Windows-1251 texts (core/Texts.h) are converted where they are used, so a box never
// guesses a code page. The working folder's lock phrases its own (core/WorkFolderLock.h): the
// tools without windows print them too.
#pragma once

#include "db/Failure.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vx {

// A failure's box: the operation's fixed English line and the server's words as they came, then in
// Russian what happened and what to do next.
std::string Sentence(const Failure& failure);
// A box's text for each failure of report, in order.
std::vector<std::string> Sentences(const Report& report);

// The question before the drop, which cannot be undone.
std::string DropQuestion();
// The question before several clients are deleted at once.
std::string DeleteQuestion(std::size_t clients);
// A change the user cancelled that the server did not carry out.
inline constexpr char CancelledChangeMessage[] =
    "Изменение отменено: сервер его не выполнил, в таблице всё как было.";
// A close given up, its change cancelled.
inline constexpr char CloseGivenUpMessage[] = "Изменение отменено: программа не закрыта.";
// A client another user deleted while its texts were being typed over in the row editor.
std::string ClientDeletedUnderTyping(const std::string& id);

} // namespace vx
