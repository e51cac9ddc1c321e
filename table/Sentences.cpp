/*
 * Turns the findings of the database code into box texts by appending to one string, and keeps no
 * state between calls. Sentence lays a box out from top to bottom: the operation's line, the
 * server's words with Advice on their code, OpenAdvice, then the findings. Line phrases one
 * finding and hands the outcome of a given-up write on to Fate. Nothing is put between the pieces,
 * so a piece has to bring its own line end. The questions at the end of the file stand apart from
 * this path and are returned whole.
 */
#include "table/Sentences.h"

#include "core/CodePages.h"
#include "core/OptionsFile.h"
#include "core/Texts.h"
#include "db/ClientData.h"
#include "db/Connection.h"
#include "db/GivenUpWrites.h"

#include <string_view>

namespace vx {
namespace {

// The clients a box names one by one; the rest are counted.
constexpr std::size_t NamedClients = 10;

// The server's codes a box explains beyond those the program tells apart itself.
constexpr char TextTooLong[] = "22001";
constexpr char BadText[] = "22P02";
constexpr char OutOfRange[] = "22003";
constexpr char NoDatabase[] = "3D000";
constexpr char NoRight[] = "42501";
constexpr char SerializationFailure[] = "40001";
constexpr char Deadlock[] = "40P01";
constexpr char ReadOnly[] = "25006";

// In place of the server's explanation when the server never answered the cancel.
constexpr char OutcomeUnknown[] = "Сервер не ответил на отмену, и соединение закрыто.\n";
// Follows the news that another user changed the client; Line picks it when the user's own command
// was a change, and DeleteAgain when it was a deletion.
constexpr char SaveAgain[] = "В полях редактора остались ваши тексты: «Сохранить» ещё раз "
                             "запишет их поверх изменения другого пользователя.\n";
constexpr char DeleteAgain[] = "Клиент оставлен с текстами другого пользователя; чтобы удалить "
                               "его, нажмите Delete ещё раз.\n";
constexpr char ShowsTable[] = "«Прочитать» покажет таблицу такой, какая она есть.\n";

// The three texts in index order, each in double quotes, so an empty one still shows its place: a,
// b and an empty text give "a", "b", "".
std::string Quoted(const ClientFields& texts) {
    return "\"" + texts[0] + "\", \"" + texts[1] + "\", \"" + texts[2] + "\"";
}

// Shared by Fate and Line, so a missing client reads the same whether a given-up write or an
// ordinary command found it out.
std::string Gone(const std::string& id) {
    return "Клиента с Id " + id + " больше нет в таблице.\n";
}

// What a failure the server explained means, by its code, and what to do; nothing where the
// program says more itself.
std::string Advice(std::string_view state, bool lost) {
    using namespace sql;
    // The server's words came without a code, so only a lost connection gives something to advise.
    // This test comes first because an empty state would otherwise fall through to the last line,
    // which claims that nothing was changed.
    if (state.empty())
        return lost ? "Соединение с сервером потеряно; следующая команда откроет новое.\n" : "";
    // Returning nothing here also keeps these codes from reaching the general sentence at the end.
    if (state == UniqueViolation || state == DuplicateDatabase || state == DuplicateTable)
        return {};
    // The lengths are written out in the text, unlike the lock wait below, which is taken from its
    // constant: if the columns' widths change, this sentence has to be changed by hand.
    if (state == TextTooLong)
        return "Текст длиннее, чем помещается в таблице (ФИО — 128 знаков, телефон — 16, адрес — "
               "256): ничего не изменено; сократите его.\n";
    if (state == BadText || state == OutOfRange)
        return "Id клиента не годится: ничего не изменено; «Прочитать» покажет таблицу.\n";
    if (state == UndefinedTable)
        return std::string("В базе данных нет таблицы ") + ClientsTableName +
               " (её удалили): «Удалить БД и Т», а затем «Создать БД и Т» создадут их заново.\n";
    if (state == NoDatabase)
        return "Базы данных нет на сервере (её удалили): «Удалить БД и Т», а затем «Создать БД и "
               "Т» создадут её заново.\n";
    if (state == LockNotAvailable)
        return "Таблицу держит другой пользователь дольше " + std::to_string(LockWaitSeconds) +
               " с: команда не выполнена; повторите её позже.\n";
    if (state == NoRight)
        return "У вашей роли PostgreSQL нет на это прав: их может дать администратор сервера.\n";
    if (state == QueryCanceled)
        return "Сервер прервал команду (её время вышло): ничего не изменено; повторите её.\n";
    // PostgreSQL rolls the transaction back in both cases, so the same command can simply be given
    // again.
    if (state == SerializationFailure || state == Deadlock)
        return "Команда столкнулась с командой другого пользователя: ничего не изменено; "
               "повторите её.\n";
    if (state == ReadOnly)
        return "Сервер сейчас только читает (резервный сервер или режим только для чтения): "
               "ничего не изменено.\n";
    if (state == ObjectInUse)
        return "Базой данных пользуются другие подключения: закройте их и повторите.\n";
    // Matches the whole class of codes for insufficient resources by its first two characters,
    // such as 53100 for a full disk and 53200 for memory run out. The tests above compare all five
    // characters.
    if (state.starts_with("53"))
        return "Серверу не хватает места или памяти: ничего не изменено; повторите, когда "
               "администратор их освободит.\n";
    // Unlike most of its neighbours, this sentence does not say whether anything was changed; it
    // speaks only of the next connection.
    if (state == AdminShutdown || state == CrashShutdown || state == CannotConnectNow)
        return "Сервер перезапускается; следующая команда откроет новое соединение.\n";
    // Any code without a branch of its own ends here, so a code for which "nothing was changed"
    // would be untrue needs a branch above.
    return "Сервер не выполнил команду: ничего не изменено.\n";
}

// What to do about a connection that could not be opened, where the cause is a well-known one.
std::string OpenAdvice(OpenTrouble trouble, const std::string& user) {
    switch (trouble) {
    case OpenTrouble::Password:
        return "Что делать: укажите верный пароль роли PostgreSQL в переменной PGPASSWORD или в "
               "файле ~/.pgpass.\n";
    case OpenTrouble::NoRole:
        // With the user "anna" the command ends in "createuser --createdb anna"; with no name
        // known, a placeholder stands for the reader to replace. The role needs --createdb because
        // the program creates its database itself.
        return "Что делать: создайте эту роль на сервере командой createuser, например: sudo -u "
               "postgres createuser --createdb " +
               (user.empty() ? std::string("ИМЯ") : user) + ".\n";
    case OpenTrouble::NoDatabase:
        return "Что делать: создайте базу кнопкой «Создать БД и Т»; если программа считает её "
               "созданной и не запускается, удалите файл Data.dat в её рабочей папке.\n";
    case OpenTrouble::UnknownHost:
        return "Что делать: такого имени хоста сеть не знает; проверьте имя хоста (первая строка " +
               OptionsFilePath() + ").\n";
    case OpenTrouble::NoServer:
        return "Что делать: запустите сервер PostgreSQL или укажите хост и порт, на которых он "
               "принимает подключения (" +
               OptionsFilePath() + ").\n";
    // Sentence calls this for each failure, whether or not it concerns connecting, so Other has to
    // add nothing.
    case OpenTrouble::Other:
        break;
    }
    return {};
}

// The fraction of a second is cut off, not rounded: 5.9 is shown as 5.
std::string TooLate(double seconds) {
    return "Сервер не выполнил команду за " + std::to_string(static_cast<int>(seconds)) +
           " с (её задержали блокировка другого пользователя или сеть): ничего не изменено. "
           "Повторите команду.\n";
}

// What became of a write given up.
std::string Fate(const WriteFate& fate) {
    using Kind = WriteFate::Kind;
    // The ending shared by the sentences about a write that was not done. It gives the reason the
    // write cannot still happen later: either its server process has ended, or its deadline has
    // passed by the server's clock. It begins with a colon because it continues a sentence and
    // closes the line itself.
    const std::string never =
        fate.ended
            ? ": процесс сервера, выполнявший команду, завершён, и выполнить её уже некому.\n"
            : ": её срок истёк в " + fate.deadline +
                  " по часам сервера, и позже она выполнена быть не может.\n";
    const std::string client = "клиента с Id " + fate.id;
    const std::string count = std::to_string(fate.count);
    const bool deleted = fate.what == UnknownWrite::SeveralDeleted;
    switch (fate.kind) {
    case Kind::Unknown:
        // The first operand has to be a std::string: ShowsTable is a character array, and two of
        // those cannot be added.
        return std::string("Что стало с командой, узнать не удалось; ") + ShowsTable;
    case Kind::Unreachable:
        return "Сервер недоступен, и неизвестно, выполнена ли команда: если он получил её до " +
               fate.deadline +
               " по своим часам, она могла быть выполнена; позже она выполнена быть не может. Что "
               "с ней стало, программа скажет при следующем подключении; " +
               ShowsTable;
    case Kind::Gone:
        return Gone(fate.id);
    // Equal texts do not prove that this is the same client, since one with the same texts may
    // have been there before. Hence the "probably" and the closing reservation.
    case Kind::FoundByTexts:
        return "Клиент " + Quoted(fate.texts) + " есть в таблице с Id " + fate.foundId +
               ": вероятно, он " +
               (fate.what == Announcement::Added ? "добавлен" : "возвращён под новым Id") +
               ", если только не был в ней раньше.\n";
    case Kind::NotDone:
        switch (fate.what) {
        case Announcement::Added:
            return "Клиент " + Quoted(fate.texts) + " не добавлен" + never;
        case Announcement::Changed:
            return "Изменение " + client + " не сохранено" + never;
        case Announcement::Deleted:
            return "Клиент с Id " + fate.id + " не удалён" + never;
        // Every other operation is phrased as a client not put back, so a new kind of write about
        // one client needs its own case above.
        default:
            return "Клиент с Id " + fate.id + " не возвращён" + never;
        }
    case Kind::Saved:
        return "Изменение " + client + " сохранено.\n";
    case Kind::ChangedByOther:
        return "Изменение " + client + " не сохранено: другой пользователь изменил его на " +
               Quoted(fate.texts) + ".\n";
    case Kind::Back:
        return "Клиент с Id " + fate.id + " снова в таблице.\n";
    case Kind::SeveralGone:
        return "Клиентов (" + count + ") больше нет в таблице.\n";
    case Kind::SeveralBack:
        return "Клиенты (" + count + ") снова в таблице.\n";
    case Kind::SeveralNotDone:
        // For 12 clients to delete, of which 3 were missed, this gives "Из 12 клиентов не удалены
        // 3" and then the reason from never.
        return "Из " + count + (deleted ? " клиентов не удалены " : " клиентов не возвращены ") +
               std::to_string(fate.missed) + never;
    }
    return {};
}

// A line about one client, of which a box names the first few.
bool AboutOneClient(const Finding& finding) {
    using Kind = Finding::Kind;
    // A late command counts as a line about one client only when it carries an Id. Without one it
    // concerns the command as a whole, so it is written out in full and never merely counted.
    return finding.kind == Kind::Gone || finding.kind == Kind::ChangedByOther ||
           finding.kind == Kind::Renewed || (finding.kind == Kind::Late && !finding.id.empty());
}

std::string Line(const Finding& finding) {
    using Kind = Finding::Kind;
    switch (finding.kind) {
    case Kind::Gone:
        return Gone(finding.id);
    case Kind::ChangedByOther:
        // The texts shown are the other user's. The parentheses around the choice are needed
        // because + binds tighter than ?:. An operation other than a change or a deletion gets no
        // hint about repeating it.
        return "Клиента с Id " + finding.id +
               " изменил другой пользователь: " + Quoted(finding.texts) + ".\n" +
               (finding.again == Announcement::Changed   ? SaveAgain
                : finding.again == Announcement::Deleted ? DeleteAgain
                                                         : "");
    case Kind::Late:
        // With an Id the line says that this client was not deleted, so an Id belongs in a late
        // finding only when the command was a deletion.
        return (finding.id.empty() ? "" : "Клиент с Id " + finding.id + " не удалён: ") +
               TooLate(finding.seconds);
    case Kind::Renewed:
        return "Id " + finding.id +
               " занят другим клиентом: удалённый клиент возвращён в таблицу под новым Id " +
               finding.newId + ".\n";
    case Kind::DeletedOf:
        return "Удалено клиентов: " + std::to_string(finding.count) + " из " +
               std::to_string(finding.total) + "; остальные остались в таблице.\n";
    case Kind::CannotRestore:
        // An empty Id means that several clients were to be put back, and their total is given
        // instead.
        return (finding.id.empty() ? "Клиентов (" + std::to_string(finding.total) + ")"
                                   : "Клиента с Id " + finding.id) +
               " нельзя вернуть: " +
               (finding.lost ? "соединение с сервером потеряно" : "нет соединения с сервером") +
               ". Ctrl+Z можно повторить.\n";
    case Kind::FoundDatabase:
        return "Такая база данных уже есть на сервере: программа работает с ней и читает её "
               "таблицу.\n";
    case Kind::AlreadyCreated:
        return Utf8From1251(AlreadyCreatedMessage);
    case Kind::Fate:
        return Fate(finding.fate);
    }
    return {};
}

} // namespace

std::string Sentence(const Failure& failure) {
    std::string text = failure.what;
    if (failure.earlier)
        text += "Команда, прерванная ранее: ";
    if (failure.unanswered) {
        // With no answer there is no explanation or code to rely on, so neither the server's words
        // nor Advice is added.
        text += OutcomeUnknown;
    } else {
        text += failure.explanation;
        // Advice may claim that nothing was changed, which only an answer from the server can
        // support.
        if (failure.answered)
            text += Advice(failure.state, failure.lost);
    }
    text += OpenAdvice(failure.trouble, failure.user);
    // The lines about single clients: the first few named, the rest counted, so that a box stays
    // readable however many there are.
    std::size_t named = 0;
    std::size_t more = 0;
    const auto countRest = [&] {
        if (more > 0)
            text += "И ещё клиентов: " + std::to_string(more) + ".\n";
        // Both counts start again, so each unbroken run of lines about single clients names up to
        // ten of its own. With 13 such findings followed by a total, ten are named, "И ещё
        // клиентов: 3." follows, and then comes the total.
        named = more = 0;
    };
    for (const Finding& finding : failure.findings) {
        if (!AboutOneClient(finding)) {
            // The count has to be written before this line, or the clients left out would seem to
            // belong after it.
            countRest();
            text += Line(finding);
        } else if (named < NamedClients) {
            text += Line(finding);
            ++named;
        } else {
            ++more;
        }
    }
    // A list that ends in single clients has no later line to bring out their count.
    countRest();
    return text;
}

std::vector<std::string> Sentences(const Report& report) {
    std::vector<std::string> texts;
    texts.reserve(report.failures.size());
    for (const Failure& failure : report.failures)
        texts.push_back(Sentence(failure));
    return texts;
}

// This and the two texts below fill a box alone, so they end without a line break, unlike the
// pieces that Sentence joins.
std::string DropQuestion() {
    return std::string("Удалить базу данных «") + ClientsDBName + "» вместе с таблицей клиентов " +
           ClientsTableName + "? Все клиенты будут потеряны, и это нельзя отменить.";
}

std::string DeleteQuestion(std::size_t clients) {
    // The number stands after a colon, so the Russian words keep one form whatever it is: 2 and 5
    // read alike.
    return "Удалить выбранных клиентов: " + std::to_string(clients) + "?";
}

std::string ClientDeletedUnderTyping(const std::string& id) {
    return "Клиента с Id " + id +
           " удалил другой пользователь. Введённые тексты остались в редакторе: «Добавить» "
           "добавит их как нового клиента, «Выход» закроет редактор, не сохранив их.";
}

} // namespace vx
