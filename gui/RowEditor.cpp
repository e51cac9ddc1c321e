#include "gui/RowEditor.h"

#include "ui_RowEditor.h"

#include "core/CodePages.h"
#include "core/Texts.h"
#include "gui/ProgramState.h"

#include <QValidator>
#include <algorithm>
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
class OneLineText final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& text, int& pos) const override {
        if (std::none_of(text.cbegin(), text.cend(), IsControl))
            return Acceptable;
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
        return Acceptable;
    }
};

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
    // Nothing is written while the program waits on the server; the button is back as soon as
    // the answer comes, before its boxes.
    const auto follow = [this] { ui->btProcess->setEnabled(!table_.Waiting()); };
    connect(&table_, &ClientTable::Started, this, follow);
    connect(&table_, &ClientTable::Stopped, this, follow);
}

RowEditor::~RowEditor() = default;

void RowEditor::Open(int mode, const ClientTexts& texts) {
    const bool editing = mode != AddMode;
    Close(); // hidden if it was shown
    Mode = mode;
    setWindowTitle(QString::fromStdString(Utf8From1251(editing ? EditRowCaption : AddRowCaption)));
    ui->btProcess->setText(
        QString::fromStdString(Utf8From1251(editing ? SaveButtonCaption : AddButtonCaption)));
    ui->btUp->setEnabled(editing);
    ui->btDown->setEnabled(editing);
    SetFields(texts);
    Show();
    ui->edName->setFocus(); // typing goes to the first field at once, in either mode
}

void RowEditor::SetFields(const ClientTexts& texts, RowShown how) {
    if (how != RowShown::Chosen && Mode == AddMode)
        return; // a read must not turn the new client into a copy of an existing one
    const std::pair<QLineEdit*, QString ClientTexts::*> fields[] = {
        {ui->edName, &ClientTexts::Name},
        {ui->edPhone, &ClientTexts::Phone},
        {ui->edAddress, &ClientTexts::Address}};
    bool typed = false;
    for (const auto& [edit, text] : fields)
        typed = typed || edit->text() != given_.*text;
    if (how != RowShown::Answered)
        for (const auto& [edit, text] : fields)
            if (how != RowShown::Refreshed || edit->text() == given_.*text)
                edit->setText(texts.*text);
    // Another user's change arriving under the typing does not move the starting point: the
    // save then meets the other user's texts and says so, rather than overwriting them.
    if (how != RowShown::Refreshed || !typed)
        start_ = texts;
    given_ = texts;
}

void RowEditor::btProcessClick() {
    ProcessRow();
}

void RowEditor::ProcessRow() {
    const ClientTexts texts{ui->edName->text(), ui->edPhone->text(), ui->edAddress->text()};
    if (texts.Name.isEmpty() || texts.Phone.isEmpty() || texts.Address.isEmpty())
        return; // a field of spaces is not empty
    if (table_.Busy())
        return;
    emit rowSubmitted(Mode, texts, start_);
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
