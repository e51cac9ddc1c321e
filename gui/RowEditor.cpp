#include "gui/RowEditor.h"

#include "ui_RowEditor.h"

#include "core/CodePages.h"
#include "core/MessageBox.h"
#include "core/Texts.h"
#include "gui/ProgramState.h"
#include "table/Sentences.h"

#include <QTimer>
#include <QToolTip>
#include <QValidator>
#include <algorithm>
#include <functional>
#include <utility>

namespace vx {
namespace {

bool IsControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

bool IsSpacing(QChar c) {
    return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Keeps out of a field the control characters, which a one-line field cannot show and the table
// cannot hold: a NUL would end the text the server gets, and the field shows it as a space. A
// run of tabs and line breaks, as a pasted address or spreadsheet cells bring, becomes one space
// between the words it parted; the others go. The field then shows what is written.
void KeepOneLine(QString& text, int& pos) {
    if (std::none_of(text.cbegin(), text.cend(), IsControl))
        return;
    QString kept;
    kept.reserve(text.size());
    int keptPos = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!IsControl(c))
            kept += c;
        else if (IsSpacing(c) && (i == 0 || !IsSpacing(text[i - 1])))
            kept += u' ';
        if (i + 1 == pos)
            keptPos = static_cast<int>(kept.size());
    }
    text = kept;
    pos = keptPos;
}

class OneLineText final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& text, int& pos) const override {
        KeepOneLine(text, pos);
        return Acceptable;
    }
};

// The characters the table's phone column holds.
constexpr qsizetype MostPhoneCharacters = 16;

bool IsPhoneSeparator(QChar c) {
    return c == u' ' || c == u'(' || c == u')' || c == u'-' || c == u'.' || c == u'\u00A0' ||
           c == u'\u2010' || c == u'\u2011' || c == u'\u2012' || c == u'\u2013' || c == u'\u2014' ||
           c == u'\u2212';
}

// Characters as the table's column counts them: a character outside the basic plane is one,
// though a QString holds it in two units.
qsizetype Characters(const QString& text) {
    return text.size() -
           std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
}

// A phone is never cut: one written with brackets, spaces, dashes or dots that would not fit keeps
// "+" and its digits alone when those fit ("+7 (912) 345-67-89" becomes "+79123456789", which
// says the same); anything else longer than the column is refused, the field keeping what it
// had, and refused() says so.
class PhoneText final : public QValidator {
public:
    PhoneText(QObject* parent, std::function<void()> refused)
        : QValidator(parent), refused_(std::move(refused)) {}

    State validate(QString& text, int& pos) const override {
        KeepOneLine(text, pos);
        if (Characters(text) <= MostPhoneCharacters)
            return Acceptable;
        QString compact;
        for (const QChar c : text) {
            if ((c >= u'0' && c <= u'9') || (c == u'+' && compact.isEmpty()))
                compact += c;
            else if (!IsPhoneSeparator(c))
                return Refuse();
        }
        if (compact.size() > MostPhoneCharacters)
            return Refuse();
        text = compact;
        pos = static_cast<int>(compact.size());
        return Acceptable;
    }

private:
    State Refuse() const {
        refused_();
        return Invalid;
    }
    std::function<void()> refused_;
};

// What the phone field says when it refuses a text that does not fit.
const QString PhoneTooLongWord =
    QStringLiteral("В поле телефона помещается 16 знаков: номер без скобок, пробелов и дефисов "
                   "длиннее.");

// What an empty field shows when the process button found it empty.
const QString EmptyFieldWords[] = {QStringLiteral("Введите ФИО"), QStringLiteral("Введите телефон"),
                                   QStringLiteral("Введите адрес")};

} // namespace

RowEditor::RowEditor(ProgramState& state)
    : ui(std::make_unique<Ui::RowEditor>()), table_(state.Table) {
    ui->setupUi(this);
    ApplyDesign(34, 133, Frame::FixedCloseMinimize);
    BindClick(ui->btProcess, &RowEditor::btProcessClick);
    BindClick(ui->btUp, &RowEditor::btUpClick);
    BindClick(ui->btDown, &RowEditor::btDownClick);
    BindClick(ui->btExit, &RowEditor::btExitClick);
    BindKeys({Qt::Key_Escape}, ui->btExit);
    // Enter in any field, with any modifiers, processes the row as the process button does; no
    // field takes a control character, typed, pasted or set.
    auto* oneLine = new OneLineText(this);
    for (QLineEdit* edit : {ui->edName, ui->edPhone, ui->edAddress}) {
        BindEnter(edit, &RowEditor::ProcessRow);
        edit->setValidator(oneLine);
    }
    // The phone's 16 characters are kept by its validator, which sees a pasted phone whole: the
    // line edit's own limit would cut it first, silently.
    ui->edPhone->setMaxLength(4 * MostPhoneCharacters);
    ui->edPhone->setValidator(new PhoneText(this, [this] {
        QToolTip::showText(ui->edPhone->mapToGlobal(QPoint(0, ui->edPhone->height())),
                           PhoneTooLongWord, ui->edPhone);
    }));
    // Nothing is written while the program waits on the server; the button is back as soon as
    // the answer comes, before its boxes.
    const auto follow = [this] { ui->btProcess->setEnabled(!table_.Waiting()); };
    connect(&table_, &ClientTable::started, this, follow);
    connect(&table_, &ClientTable::stopped, this, follow);
}

RowEditor::~RowEditor() = default;

void RowEditor::Open(EditorMode mode, const ClientTexts& texts) {
    const bool editing = mode != EditorMode::Add;
    Close(); // hidden if it was shown
    Mode = mode;
    setWindowTitle(QString::fromStdString(Utf8From1251(editing ? EditRowCaption : AddRowCaption)));
    ui->btProcess->setText(
        QString::fromStdString(Utf8From1251(editing ? SaveButtonCaption : AddButtonCaption)));
    ui->btUp->setEnabled(editing);
    ui->btDown->setEnabled(editing);
    SetFields(texts);
    for (const auto& [edit, text] : Fields())
        edit->setPlaceholderText({}); // as designed, until a field is found empty
    Show();
    ui->edName->setFocus(); // typing goes to the first field at once, in either mode
}

// Each field on its own, three ways: the text the edit started from, the user's, and the one the
// client holds now. A field the user left as it was shows the client's text now; a field typed
// over keeps the typing, and its starting point moves only with the server's answer to a save,
// so that a save after another user's change to the same field meets it rather than overwriting
// it.
void RowEditor::SetFields(const ClientTexts& texts, RowShown how) {
    if (how != RowShown::Chosen && Mode == EditorMode::Add)
        return; // a read must not turn the new client into a copy of an existing one
    const bool follow = how == RowShown::Refreshed || how == RowShown::Answered;
    for (const auto& [edit, text] : Fields()) {
        const bool typed = edit->text() != shown_.*text;
        if (!follow || !typed) {
            edit->setText(texts.*text);
            shown_.*text = edit->text(); // a control character shows as a space
        }
        if (!follow || !typed || how == RowShown::Answered)
            start_.*text = texts.*text;
        // A typed text the server now holds (it was saved) is typed no more.
        if (how == RowShown::Answered && typed && edit->text() == texts.*text)
            shown_.*text = edit->text();
    }
}

std::array<std::pair<QLineEdit*, QString ClientTexts::*>, 3> RowEditor::Fields() const {
    return {{{ui->edName, &ClientTexts::Name},
             {ui->edPhone, &ClientTexts::Phone},
             {ui->edAddress, &ClientTexts::Address}}};
}

bool RowEditor::Typed() const {
    for (const auto& [edit, text] : Fields())
        if (edit->text() != shown_.*text)
            return true;
    return false;
}

void RowEditor::ClientDeleted(const QString& id) {
    if (!isVisible() || Mode == EditorMode::Add || !Typed())
        return; // nothing typed: the editor follows the grid
    // The typing stays, as a client to add: the user adds it, or leaves it with "Выход".
    Mode = EditorMode::Add;
    setWindowTitle(QString::fromStdString(Utf8From1251(AddRowCaption)));
    ui->btProcess->setText(QString::fromStdString(Utf8From1251(AddButtonCaption)));
    ui->btUp->setEnabled(false);
    ui->btDown->setEnabled(false);
    // Said once the change that removed the client is over: a box waits for the user, and the
    // rows must not wait with it half merged.
    QTimer::singleShot(0, this,
                       [id] { ShowMessageBox(ClientDeletedUnderTyping(id.toStdString())); });
}

void RowEditor::btProcessClick() {
    ProcessRow();
}

void RowEditor::ProcessRow() {
    // A field not typed over hands on the client's text as it came, byte for byte, whatever the
    // field shows of it: the save then leaves that field as it is.
    ClientTexts texts;
    for (const auto& [edit, text] : Fields())
        texts.*text = edit->text() == shown_.*text ? start_.*text : edit->text();
    if (texts.Name.isEmpty() || texts.Phone.isEmpty() || texts.Address.isEmpty()) {
        ShowEmptyFields(); // a field of spaces is not empty
        return;
    }
    if (table_.Busy())
        return;
    emit rowSubmitted(Mode, texts, start_);
}

// Nothing is written while a field is empty: no box, but each empty field says what it wants,
// and the first of them takes the typing.
void RowEditor::ShowEmptyFields() {
    QLineEdit* first = nullptr;
    for (std::size_t field = 0; field < Fields().size(); ++field) {
        QLineEdit* edit = Fields()[field].first;
        if (!edit->text().isEmpty())
            continue;
        edit->setPlaceholderText(EmptyFieldWords[field]);
        if (!first)
            first = edit;
    }
    if (first)
        first->setFocus();
}

void RowEditor::btUpClick() {
    emit moveRequested(-1);
}

void RowEditor::btDownClick() {
    emit moveRequested(+1);
}

void RowEditor::btExitClick() {
    Close();
}

} // namespace vx
