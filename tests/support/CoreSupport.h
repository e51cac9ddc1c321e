// What every test may share without a window or a server: a recorder in place of the boxes, a
// fresh working folder, the program's files written as a test needs them, and a FIFO where a file
// belongs.
#pragma once

#include "core/Interaction.h"
#include "core/UserStore.h"

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {

struct RecordedBox {
    std::string caption;
    std::string text;
    bool waitCursor = false; // the program showed the wait cursor when the box came
};

// Keeps every box's caption and text, answers the error box as queued (OK when nothing is
// queued) and turns "end at once" into a Halt exception, which the application's error handler
// records instead of ending the test process. Installed for its lifetime.
class Recorder final : public Interaction {
public:
    Recorder();
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void MessageBox(const std::string& caption, const std::string& textUtf8) override;
    ErrorChoice ErrorBox(const std::string& caption, const std::string& textUtf8) override;
    // Answers as queued, "Да" when nothing is queued: the tests mean what they click.
    bool Question(const std::string& caption, const std::string& textUtf8) override;
    [[noreturn]] void EndNow(int exitCode) override;

    void AnswerNextError(ErrorChoice choice) { answers.push_back(choice); }
    void AnswerNextQuestion(bool yes) { questionAnswers.push_back(yes); }

    // Runs while a message box shows, as the user would look at the windows behind it.
    std::function<void(const RecordedBox&)> whileShown;
    // Runs while a question is asked, before it is answered: what others do meanwhile.
    std::function<void(const RecordedBox&)> whileAsked;

    std::vector<RecordedBox> messages;
    std::vector<RecordedBox> errors;
    std::vector<RecordedBox> questions;
    std::deque<ErrorChoice> answers;
    std::deque<bool> questionAnswers;
    int endNowCalls = 0;
    int lastExitCode = -1;

private:
    Interaction* previous_;
};

// A fresh temporary folder made the current working directory for the object's lifetime.
class WorkDir {
public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// An account for a users file: its name, its password and its rights.
struct Account {
    std::string name;
    std::string password;
    std::int32_t rights = AllRights;
};

// Writes the users file of the current folder with these accounts, in this order.
void SaveAccounts(std::initializer_list<Account> accounts);

// Writes into the current folder what it lacks of the program's three files: an empty users file,
// the designed layout, options naming no host (libpq's defaults apply) and port 5432.
void WriteMissingFiles();

// A FIFO made at path, where one of the program's files belongs. Someone writes a few zero bytes
// into it every half second, so that a reader that waits on it, as the program once did, goes on
// and fails its test rather than holding it until its time-out.
class Fifo {
public:
    explicit Fifo(const QString& path);
    ~Fifo();
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

private:
    std::string path_;
    std::jthread feeder_;
};

} // namespace vx::test
