/*
 * Holds a client table in growing mappings: fixed-size rows, a byte of first-letter mark per row
 * for the searched fields, and one text area where the cells of a row lie end to end. New text
 * passes through Store and AllocateText to the end of that area, while replaced or removed text is
 * only counted as dead until Compact copies the live text together. Cell reads through a row's
 * offset and lengths, so its views hold only until the next change of the store. Rows and marks
 * share one numbering and must move together. A store made by Lend reads its lender's memory; an
 * edit first turns it into a copy through Own, and the lender keeps mappings it leaves while loans
 * last.
 */
#include "core/ClientRows.h"

#include "core/ClientId.h"
#include "core/RowMoves.h"
#include "core/Utf8.h"

#include <QChar>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vx {
namespace {

// Also the least waste worth a compaction and the smallest room Compact makes.
constexpr std::size_t FirstTextSize = 64 * 1024;
// The least capacity Reserve grows to; a full store of 4096 rows then goes to 8192.
constexpr std::size_t FirstRowCapacity = 4096;

// Letters compared without their case: the case-folded form, ASCII the quick way.
char32_t Folded(char32_t character) {
    if (character < 0x80)
        return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character;
    return QChar::toCaseFolded(character);
}

// The mark of a text's first letter, the same for its capital and its small form: the letter
// itself for ASCII and the Cyrillic of Russian and its neighbours, folded; OtherMark for every
// other first character (whose folding the search does in full); 0 for an empty text.
constexpr std::uint8_t OtherMark = 0xFF;

// Expects a letter already folded. Cyrillic takes 0x80 to 0xAF (ё, 0x451, gives 0xA1), so it meets
// neither ASCII nor OtherMark.
std::uint8_t MarkOfFolded(char32_t folded) {
    if (folded < 0x80)
        return static_cast<std::uint8_t>(folded);
    if (folded >= 0x430 && folded <= 0x45F)
        return static_cast<std::uint8_t>(0x80 + (folded - 0x430));
    return OtherMark;
}

// Must give the mark that folding the first letter and calling MarkOfFolded would give, or
// OtherMark: with any other answer FindStartingWith would pass over a row that matches.
std::uint8_t FirstMark(std::string_view text) {
    if (text.empty())
        return 0;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80)
        return first >= 'A' && first <= 'Z' ? static_cast<std::uint8_t>(first + ('a' - 'A'))
                                            : first;
    // These two lead bytes cover U+0400 to U+047F in UTF-8. Ё is D0 81, which decodes to 0x401,
    // becomes 0x451 and is marked 0xA1; a letter past 0x45F gets OtherMark.
    if ((first == 0xD0 || first == 0xD1) && text.size() > 1) {
        char32_t letter =
            (char32_t{first} & 0x1F) << 6 | (static_cast<unsigned char>(text[1]) & 0x3F);
        if (letter >= 0x400 && letter <= 0x40F)
            letter += 0x50; // Ѐ to Џ, small
        else if (letter >= 0x410 && letter <= 0x42F)
            letter += 0x20; // А to Я, small
        return MarkOfFolded(letter);
    }
    return OtherMark;
}

// The prefix comes folded, the text is folded here a character at a time, so reading stops at the
// first difference. Bytes are not compared because a letter and its folded form can differ in
// length: the Kelvin sign takes three bytes, its folded k one. An empty prefix matches every text.
bool StartsWith(std::string_view text, const std::u32string& folded) {
    for (const char32_t wanted : folded) {
        if (text.empty())
            return false;
        const Utf8Character next = DecodeUtf8(text);
        if (Folded(next.character) != wanted)
            return false;
        text.remove_prefix(next.length);
    }
    return true;
}

} // namespace

// A caller can lower the limits but not raise them: text offsets are kept in 32 bits and rows are
// numbered by int.
ClientRows::ClientRows(Limits limits)
    : limits_{std::min(limits.rows, Limits{}.rows),
              std::min(limits.textBytes, Limits{}.textBytes)} {}

// Runs while the mappings are still members, so that those which lent stores read pass to the
// shared record instead of going with this store.
ClientRows::~ClientRows() {
    LetGo();
}

// The counters of the store moved from go to zero along with its mappings, leaving it empty and no
// longer borrowing, with its limits kept.
ClientRows::ClientRows(ClientRows&& other) noexcept
    : limits_(other.limits_), rows_(std::move(other.rows_)), marks_(std::move(other.marks_)),
      count_(std::exchange(other.count_, 0)), first_(std::exchange(other.first_, 0)),
      text_(std::move(other.text_)), textEnd_(std::exchange(other.textEnd_, 0)),
      idBound_(std::exchange(other.idBound_, NoId)), liveBytes_(std::exchange(other.liveBytes_, 0)),
      deadBytes_(std::exchange(other.deadBytes_, 0)), lent_(std::move(other.lent_)),
      borrowed_(std::exchange(other.borrowed_, false)) {}

ClientRows& ClientRows::operator=(ClientRows&& other) noexcept {
    if (this != &other) {
        // Comes before lent_ and borrowed_ are overwritten: LetGo needs the old values to tell
        // whether this store's own mappings are still read by others.
        LetGo();
        lent_ = std::move(other.lent_);
        borrowed_ = std::exchange(other.borrowed_, false);
        limits_ = other.limits_;
        rows_ = std::move(other.rows_);
        marks_ = std::move(other.marks_);
        count_ = std::exchange(other.count_, 0);
        first_ = std::exchange(other.first_, 0);
        text_ = std::move(other.text_);
        textEnd_ = std::exchange(other.textEnd_, 0);
        idBound_ = std::exchange(other.idBound_, NoId);
        liveBytes_ = std::exchange(other.liveBytes_, 0);
        deadBytes_ = std::exchange(other.deadBytes_, 0);
    }
    return *this;
}

// Acts only on a store that has no rows, text or room yet and does not borrow, since it replaces
// the mappings outright.
void ClientRows::ReserveRoom() {
    if (borrowed_ || count_ > 0 || textEnd_ > 0 || rows_.size() > 0 || text_.size() > 0)
        return;
    rows_ = Mapping::Reserved(limits_.rows * sizeof(Row));
    for (Mapping& marks : marks_)
        marks = Mapping::Reserved(limits_.rows);
    text_ = Mapping::Reserved(limits_.textBytes);
}

// Both numbers are additions to what is held, cut to what the limits still allow. Only room is
// made: no row or text is counted.
void ClientRows::MakeRoom(std::size_t rows, std::size_t textBytes) {
    const auto lent = Own();
    GrowRowRoom(first_ + count_ + std::min(rows, limits_.rows - count_));
    const std::size_t text = textEnd_ + std::min(textBytes, limits_.textBytes - textEnd_);
    if (text > text_.size())
        GrowMapping(text_, text, textEnd_);
}

// The addresses and sizes as they are now: rows first, then the marks, the text last. A later
// growth or compaction may put the mappings elsewhere.
ClientRows::Room ClientRows::RoomMade() const {
    Room room;
    room.parts[0] = {rows_.data(), rows_.size()};
    for (std::size_t field = 0; field < marks_.size(); ++field)
        room.parts[field + 1] = {marks_[field].data(), marks_[field].size()};
    room.parts[4] = {text_.data(), text_.size()};
    return room;
}

// Works from the addresses in room alone and reads no member, so the mappings described must still
// be in place.
void ClientRows::PrepareRoom(const Room& room) {
    for (const auto& [data, size] : room.parts)
        Mapping::PutInPlace(data, size);
}

// Copies no rows or text, only counters and borrowed mappings. A borrowing store can lend in turn:
// it already has lent_, so the new loan joins the same record and keeps the same memory.
ClientRows ClientRows::Lend() {
    if (!lent_)
        lent_ = std::make_shared<Lent>();
    ClientRows lent(limits_);
    lent.rows_ = rows_.Borrowed();
    for (int field = 0; field < Marked; ++field)
        lent.marks_[static_cast<std::size_t>(field)] =
            marks_[static_cast<std::size_t>(field)].Borrowed();
    lent.text_ = text_.Borrowed();
    lent.count_ = count_;
    lent.first_ = first_;
    lent.textEnd_ = textEnd_;
    lent.idBound_ = idBound_;
    lent.liveBytes_ = liveBytes_;
    lent.deadBytes_ = deadBytes_;
    lent.lent_ = lent_;
    lent.borrowed_ = true;
    return lent;
}

// The record is shared by the lender and its loans: with two stores lent the count is 3, and 1
// means that only the lender is left.
bool ClientRows::LentOut() {
    if (lent_ && lent_.use_count() == 1)
        lent_.reset(); // every store lent is gone, and with them what they kept
    return lent_ != nullptr;
}

// A mapping nobody else reads ends with the parameter; otherwise it waits in the record until the
// last loan is gone.
void ClientRows::Retire(Mapping old) {
    if (!borrowed_ && LentOut())
        lent_->retired.push_back(std::move(old));
}

// Leaves the counters as they were, so it suits only a store about to be destroyed or assigned. A
// borrowing store has no mapping to hand over and just drops its share of the record.
void ClientRows::LetGo() {
    if (!borrowed_ && LentOut()) {
        Retire(std::move(rows_));
        for (Mapping& marks : marks_)
            Retire(std::move(marks));
        Retire(std::move(text_));
    }
    lent_.reset();
}

// Turns a borrowing store into one with its own copy. The caller must hold the returned record
// until it is done: the texts it was given may be views of the lender's memory, which could go
// with the last share. A store that does not borrow returns null and stays as it is.
std::shared_ptr<ClientRows::Lent> ClientRows::Own() {
    if (!borrowed_)
        return nullptr;
    std::shared_ptr<Lent> kept = lent_;
    ClientRows own(limits_);
    // The new store does not borrow, so the Own inside AppendAll returns at once. Dead text is not
    // carried over.
    own.AppendAll(*this);
    *this = std::move(own);
    return kept;
}

void ClientRows::GrowMapping(Mapping& mapping, std::size_t size, std::size_t used) {
    // Growth in place leaves every address valid for lent stores, and with no loans a move by Grow
    // disturbs no other reader. Otherwise the first used bytes are copied and the old mapping is
    // retired.
    if (mapping.GrowsInPlace(size) || !LentOut()) {
        mapping.Grow(size);
        return;
    }
    // Stores lent read these bytes where they are: the store moves to a copy.
    Mapping moved(size);
    if (used > 0)
        std::memcpy(moved.data(), mapping.data(), used);
    Retire(std::exchange(mapping, std::move(moved)));
}

// A cell too long for the row's 16-bit lengths, say 70000 bytes, makes Store put all the lengths
// before the texts and set length[0] to LongRow. They are copied out with memcpy because the
// offset need not be aligned.
ClientRows::Lengths ClientRows::LengthsOf(const Row& row) const {
    Lengths lengths;
    if (row.length[0] == LongRow)
        std::memcpy(lengths.data(), text_.data() + row.offset, sizeof lengths);
    else
        std::copy(row.length.begin(), row.length.end(), lengths.begin());
    return lengths;
}

const char* ClientRows::TextsOf(const Row& row) const {
    return text_.data() + row.offset + (row.length[0] == LongRow ? sizeof(Lengths) : 0);
}

// Counts the lengths stored before a long row's texts too, so the result is exactly what Store
// allocated; Forget and Compact rely on that.
std::size_t ClientRows::RowBytes(const Row& row) const {
    const Lengths lengths = LengthsOf(row);
    const std::size_t texts = std::accumulate(lengths.begin(), lengths.end(), std::size_t{0});
    return row.length[0] == LongRow ? sizeof(Lengths) + texts : texts;
}

std::string_view ClientRows::Cell(ClientField field, int row) const {
    const auto c = static_cast<std::size_t>(field);
    if (row < 0 || static_cast<std::size_t>(row) >= count_ || c >= Fields)
        return {};
    const Row& r = Rows()[row];
    const Lengths lengths = LengthsOf(r);
    if (lengths[c] == 0)
        return {};
    // The cells have no separators, so a cell starts after the sum of the lengths before it: with
    // lengths 3, 4, 5 and 1 the third starts at 7.
    const std::size_t offset =
        std::accumulate(lengths.begin(), lengths.begin() + static_cast<long>(c), std::size_t{0});
    return {TextsOf(r) + offset, lengths[c]};
}

// A text such as "007" is no Id and gives NoId: the cell keeps its text, but FindId will not find
// the row.
std::uint32_t ClientRows::IdNumberOf(std::string_view id) {
    const std::optional<std::int32_t> number = ClientIdNumber(id);
    return number ? static_cast<std::uint32_t>(*number) : NoId;
}

// With among, the answer is a place in that list and not a row: for {5, 2} with the Id in row 2 it
// is 1.
int ClientRows::FindId(std::uint32_t number, const std::vector<int>* among) const {
    // idBound_ is at least the highest Id held, as it rises with each stored row and is not
    // lowered by removals. A newly issued Id above it is refused without a scan.
    if (number == NoId || number > idBound_)
        return -1;
    const Row* const all = Rows();
    if (among) {
        for (std::size_t place = 0; place < among->size(); ++place) {
            const int row = (*among)[place];
            if (row >= 0 && static_cast<std::size_t>(row) < count_ && all[row].id == number)
                return static_cast<int>(place);
        }
        return -1;
    }
    const Row* const found =
        std::find_if(all, all + count_, [number](const Row& row) { return row.id == number; });
    return found == all + count_ ? -1 : static_cast<int>(found - all);
}

void ClientRows::SetCell(ClientField field, int row, std::string_view text) {
    const auto lent = Own();
    if (row < 0 || static_cast<std::size_t>(row) >= count_ ||
        static_cast<std::size_t>(field) >= Fields)
        return;
    // The other cells are views into this store's own text; Store copies them first when making
    // room would move them.
    Texts texts;
    for (std::size_t c = 0; c < texts.size(); ++c) {
        const auto f = static_cast<ClientField>(c);
        texts[c] = f == field ? text : Cell(f, row);
    }
    // The row moves as a whole to new room; its old bytes become waste until the next compaction.
    // They are measured first: finding room may compact, which moves the old row's lengths too.
    // The rows may move too (the compaction takes back the room before the first row).
    const std::size_t oldBytes = RowBytes(Rows()[row]);
    const MarksOfRow marks = MarksOf(texts); // before the texts may move
    const Row stored = Store(texts);
    Rows()[row] = stored;
    Mark(static_cast<std::size_t>(row), marks);
    // Only now, after the row is replaced: a compaction inside Store still copies the old row and
    // sizes its new room by liveBytes_, which must therefore still count it.
    Forget(oldBytes);
    CompactIfWasteful();
}

// Searches from the given place to the end, then from the start up to it: with 10 rows and from 7,
// rows 7 to 9, then 0 to 6. The result is a place in among when that is given, otherwise a row, or
// -1. An empty prefix matches at once.
int ClientRows::FindStartingWith(ClientField field, std::string_view prefix, int from,
                                 const std::vector<int>* among) const {
    std::u32string folded;
    while (!prefix.empty()) {
        const Utf8Character next = DecodeUtf8(prefix);
        folded += Folded(next.character);
        prefix.remove_prefix(next.length);
    }
    const int count = among ? static_cast<int>(among->size()) : Count();
    if (count == 0)
        return -1;
    // The clamp needs count to be at least 1, hence the return above.
    from = std::clamp(from, 0, count - 1);
    // Only a row whose first letter's mark is the one typed, or one of another script, is read.
    const std::uint8_t* const marks = static_cast<int>(field) < Marked && !folded.empty()
                                          ? Marks(static_cast<int>(field))
                                          : nullptr;
    // Rows marked OtherMark are read whatever was typed, because a letter outside the marked
    // ranges can fold into one: the Kelvin sign folds to k.
    const std::uint8_t wanted = marks ? MarkOfFolded(folded.front()) : 0;
    const auto look = [&](int begin, int end) {
        if (marks && !among) {
            // Every row: the marks searched as bytes, the next of either kind at a time.
            const auto next = [&](const std::uint8_t* at, std::uint8_t mark) {
                const void* found =
                    std::memchr(at, mark, static_cast<std::size_t>(marks + end - at));
                return found ? static_cast<const std::uint8_t*>(found) : marks + end;
            };
            // Two cursors, one for each mark, and the nearer is tried first, so rows are met in
            // order: with the wanted mark at rows 8 and 20 and OtherMark at 12, the texts read are
            // 8, 12, 20.
            const std::uint8_t* mine = next(marks + begin, wanted);
            // When the wanted mark is OtherMark itself, one cursor finds all the candidates and
            // the second stays at the end.
            const std::uint8_t* other =
                wanted == OtherMark ? marks + end : next(marks + begin, OtherMark);
            for (;;) {
                const std::uint8_t* at = std::min(mine, other);
                if (at == marks + end)
                    return -1;
                const auto row = static_cast<int>(at - marks);
                if (StartsWith(Cell(field, row), folded))
                    return row;
                (at == mine ? mine : other) = next(at + 1, at == mine ? wanted : OtherMark);
            }
        }
        for (int place = begin; place < end; ++place) {
            const int row = among ? (*among)[static_cast<std::size_t>(place)] : place;
            if (marks && marks[row] != wanted && marks[row] != OtherMark)
                continue;
            if (StartsWith(Cell(field, row), folded))
                return place;
        }
        return -1;
    };
    const int found = look(from, count);
    return found >= 0 ? found : look(0, from);
}

// Capacity is counted from the start of the mapping, including the room left before the first row.
// It is read from rows_ alone, so the marks have to grow in the same call.
void ClientRows::GrowRowRoom(std::size_t capacity) {
    if (capacity <= rows_.size() / sizeof(Row))
        return;
    const std::size_t used = first_ + count_;
    GrowMapping(rows_, capacity * sizeof(Row), used * sizeof(Row));
    for (Mapping& marks : marks_)
        GrowMapping(marks, capacity, used);
}

// Positions count from the start of the mappings, not from first_. The ranges may overlap, hence
// memmove.
void ClientRows::MoveRows(std::size_t to, std::size_t from, std::size_t count) {
    std::memmove(rows_.data() + to * sizeof(Row), rows_.data() + from * sizeof(Row),
                 count * sizeof(Row));
    for (Mapping& marks : marks_)
        std::memmove(marks.data() + to, marks.data() + from, count);
}

// count is the total number of rows wanted, not the number to add. Doubling spreads the cost of
// moving over many appends.
void ClientRows::Reserve(std::size_t count) {
    const std::size_t capacity = rows_.size() / sizeof(Row);
    const std::size_t needed = first_ + count;
    if (needed > capacity)
        GrowRowRoom(std::max({needed, capacity * 2, FirstRowCapacity}));
    rows_.Prepare(needed * sizeof(Row));
    for (Mapping& marks : marks_)
        marks.Prepare(needed);
}

ClientRows::MarksOfRow ClientRows::MarksOf(const Texts& texts) {
    MarksOfRow marks;
    for (std::size_t field = 0; field < marks.size(); ++field)
        marks[field] = FirstMark(texts[field]);
    return marks;
}

// Has to follow every change of a row's text: a mark left from the old text would hide the row
// from FindStartingWith.
void ClientRows::Mark(std::size_t row, const MarksOfRow& marks) {
    for (int field = 0; field < Marked; ++field)
        Marks(field)[row] = marks[static_cast<std::size_t>(field)];
}

namespace {

// The appending methods check for this before they reserve or write, so the rows held stay as they
// were.
[[noreturn]] void RefuseRows() {
    throw std::length_error("The client table cannot hold more than " +
                            std::to_string(std::numeric_limits<int>::max()) + " rows");
}

} // namespace

void ClientRows::Append(const Texts& texts) {
    const auto lent = Own();
    if (count_ >= limits_.rows)
        RefuseRows();
    // Room comes before the text. If Store compacts, first_ drops to 0 and the new row's place
    // only moves nearer the start, still within this room.
    Reserve(count_ + 1);
    const MarksOfRow marks = MarksOf(texts); // before texts of this store may move
    const Row row = Store(texts);
    ::new (static_cast<void*>(Rows() + count_)) Row(row);
    Mark(count_, marks);
    // The row counts only once its text and marks are written: if Store throws, the table is still
    // the one before.
    ++count_;
}

void ClientRows::AppendAll(const ClientRows& other) {
    if (other.count_ == 0)
        return;
    const auto lent = Own();
    // Written as a subtraction, which cannot overflow as the sum could.
    if (other.count_ > limits_.rows - count_)
        RefuseRows();
    if (other.deadBytes_ > 0) { // text left behind there is not copied
        for (int row = 0; row < other.Count(); ++row)
            Append({other.Cell(ClientField::Name, row), other.Cell(ClientField::Phone, row),
                    other.Cell(ClientField::Address, row), other.Cell(ClientField::Id, row)});
        return;
    }
    Reserve(count_ + other.count_);
    // The other store's text is copied as one block and its offsets shifted: with base 1000, a row
    // at 40 lands at 1040. This call may compact and move the rows, so Rows() is read after it.
    const std::uint32_t base = AllocateText(other.textEnd_);
    if (other.textEnd_ > 0)
        std::memcpy(text_.data() + base, other.text_.data(), other.textEnd_);
    Row* to = Rows() + count_;
    for (const Row* row = other.Rows(); row != other.Rows() + other.count_; ++row, ++to) {
        Row moved = *row;
        // A row without text keeps offset 0, as Store and Compact leave it.
        if (other.RowBytes(*row) > 0)
            moved.offset += base;
        ::new (static_cast<void*>(to)) Row(moved);
    }
    for (int field = 0; field < Marked; ++field)
        std::memcpy(Marks(field) + count_, other.Marks(field), other.count_);
    count_ += other.count_;
    liveBytes_ += other.liveBytes_;
    idBound_ = std::max(idBound_, other.idBound_);
}

// Empty rows take no text, so the byte counters stay; their marks are 0, the mark of an empty
// text.
void ClientRows::AppendEmpty(int count) {
    const auto lent = Own();
    if (count <= 0)
        return;
    if (static_cast<std::size_t>(count) > limits_.rows - count_)
        RefuseRows();
    Reserve(count_ + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ::new (static_cast<void*>(Rows() + count_ + static_cast<std::size_t>(i))) Row{};
    for (int field = 0; field < Marked; ++field)
        std::memset(Marks(field) + count_, 0, static_cast<std::size_t>(count));
    count_ += static_cast<std::size_t>(count);
}

// A range not wholly within the table is ignored as a whole.
void ClientRows::Erase(int row, int count) {
    const auto lent = Own();
    if (row < 0 || count <= 0 || static_cast<std::size_t>(row) + count > count_)
        return;
    const Row* first = Rows() + row;
    // Measured before the move, which overwrites the rows.
    std::for_each(first, first + count, [this](const Row& r) { Forget(RowBytes(r)); });
    const auto before = static_cast<std::size_t>(row);
    const auto gone = static_cast<std::size_t>(count);
    const std::size_t after = count_ - before - gone;
    // The shorter side moves: on millions of rows a removal near the top moves none of the rest.
    if (before < after) {
        MoveRows(first_ + gone, first_, before);
        // Removing row 10 of 1000000 shifts the 10 rows before it down by one place and starts the
        // table one place later. Compact takes that room back.
        first_ += gone;
    } else {
        MoveRows(first_ + before, first_ + before + gone, after);
    }
    count_ -= gone;
    CompactIfWasteful();
}

// rows must ascend. Duplicates, negative numbers and numbers past the end do no harm, but a number
// that comes after a larger one is passed over. One pass closes the gaps: of five rows without {1,
// 3}, rows 0, 2 and 4 become 0, 1 and 2.
void ClientRows::EraseRows(const std::vector<int>& rows) {
    const auto lent = Own();
    Row* const all = Rows();
    std::size_t kept = 0;
    auto next = rows.begin();
    for (std::size_t row = 0; row < count_; ++row) {
        while (next != rows.end() && *next < static_cast<int>(row))
            ++next;
        if (next != rows.end() && *next == static_cast<int>(row)) {
            Forget(RowBytes(all[row]));
            continue;
        }
        for (int field = 0; field < Marked; ++field)
            Marks(field)[kept] = Marks(field)[row];
        all[kept++] = all[row];
    }
    count_ = kept;
    CompactIfWasteful();
}

// Rows and marks go through the same moves to stay matched; the text stays, since each row carries
// its offset.
void ClientRows::MoveLastTo(const std::vector<int>& at) {
    const auto lent = Own();
    vx::MoveLastTo(Rows(), count_, at);
    for (int field = 0; field < Marked; ++field)
        vx::MoveLastTo(Marks(field), count_, at);
}

// Keeps the limits but gives up the room; mappings still read by lent stores are retired by the
// assignment.
void ClientRows::Clear() {
    *this = ClientRows(limits_);
}

// Hands out the next size bytes and returns their offset. Pointers and views into the text taken
// before the call may be stale after it. The caller counts the bytes as live once they are
// written.
std::uint32_t ClientRows::AllocateText(std::size_t size) {
    if (size > limits_.textBytes - textEnd_ && deadBytes_ > 0)
        Compact(); // what edits and removals left behind may make the room
    if (size > limits_.textBytes - textEnd_)
        throw std::length_error("The client table cannot hold more than 4 GiB of text");
    // Checked after the compaction, which may have put a smaller mapping in place. A full 64 KiB
    // grows to 128 KiB for one more byte.
    if (textEnd_ + size > text_.size())
        GrowMapping(text_, std::max({textEnd_ + size, text_.size() * 2, FirstTextSize}), textEnd_);
    const auto offset = static_cast<std::uint32_t>(textEnd_);
    textEnd_ += size;
    text_.Prepare(textEnd_);
    return offset;
}

// Writes the cells and returns a row for the caller to put in place. Cells of 5, 11, 20 and 2
// bytes take 38 bytes, and a long row takes its stored lengths besides.
ClientRows::Row ClientRows::Store(const Texts& given) {
    std::size_t total = 0;
    bool longRow = false;
    for (const std::string_view text : given) {
        total += text.size();
        longRow = longRow || text.size() >= LongRow;
    }
    const std::size_t bytes = longRow ? sizeof(Lengths) + total : total;
    Texts texts = given;
    // Texts of this store (an edited row's other cells) move when the text grows or is compacted
    // to make room: copy them first.
    std::string copies;
    const char* begin = text_.data();
    // Covers both ways AllocateText can move the text, growth and compaction at the limit, and
    // must stay in step with its conditions.
    const bool moves = textEnd_ + bytes > text_.size() || bytes > limits_.textBytes - textEnd_;
    if (moves && std::any_of(given.begin(), given.end(), [&](std::string_view text) {
            return !text.empty() && text.data() >= begin && text.data() < begin + text_.size();
        })) {
        // Reserved in full so that no append reallocates and breaks the views already pointed into
        // copies.
        copies.reserve(total);
        for (std::string_view& text : texts) {
            const std::size_t at = copies.size();
            copies.append(text);
            text = std::string_view(copies).substr(at, text.size());
        }
    }
    Row row{};
    row.id = IdNumberOf(texts[static_cast<std::size_t>(ClientField::Id)]);
    idBound_ = std::max(idBound_, row.id);
    if (bytes == 0)
        return row;
    row.offset = AllocateText(bytes);
    // Read after AllocateText, which may have moved the text.
    char* out = text_.data() + row.offset;
    if (longRow) {
        Lengths lengths;
        for (std::size_t c = 0; c < texts.size(); ++c)
            lengths[c] = static_cast<std::uint32_t>(texts[c].size());
        std::memcpy(out, lengths.data(), sizeof lengths);
        out += sizeof lengths;
        row.length = {LongRow, 0, 0, 0};
    } else {
        for (std::size_t c = 0; c < texts.size(); ++c)
            row.length[c] = static_cast<std::uint16_t>(texts[c].size());
    }
    for (const std::string_view text : texts)
        if (!text.empty())
            out = std::copy(text.begin(), text.end(), out);
    liveBytes_ += bytes;
    return row;
}

// Touches only the counters: live and dead bytes together still make up textEnd_, and the text
// stays until Compact.
void ClientRows::Forget(std::size_t bytes) {
    liveBytes_ -= bytes;
    deadBytes_ += bytes;
}

// With 300 KiB live and 100 KiB dead nothing happens; with 50 KiB live and 64 KiB dead it
// compacts.
void ClientRows::CompactIfWasteful() {
    // Edits and removals leave text behind; once it outweighs the live text, copy the live text
    // into fresh room. Amortised over the edits that made the waste, this costs little.
    if (deadBytes_ >= FirstTextSize && deadBytes_ >= liveBytes_)
        Compact();
}

// Lays the live text out in row order and rewrites the offsets. Row pointers, offsets and text
// views held by a caller are stale afterwards.
void ClientRows::Compact() {
    // liveBytes_ must equal the sum of RowBytes over all rows, or the copies below would not fit.
    Mapping compacted(std::max(liveBytes_, FirstTextSize));
    compacted.Prepare(liveBytes_);
    std::size_t end = 0;
    for (Row* row = Rows(); row != Rows() + count_; ++row) {
        // Taken before the offset changes, because a long row's lengths are read through it from
        // the old text.
        const std::size_t bytes = RowBytes(*row);
        if (bytes)
            std::memcpy(compacted.data() + end, text_.data() + row->offset, bytes);
        row->offset = bytes ? static_cast<std::uint32_t>(end) : 0;
        end += bytes;
    }
    // Retired rather than dropped, since lent stores may still read the old text.
    Retire(std::exchange(text_, std::move(compacted)));
    textEnd_ = end;
    deadBytes_ = 0;
    // The room removals left before the first row goes back to the end too.
    if (first_ > 0) {
        MoveRows(0, first_, count_);
        first_ = 0;
    }
}

} // namespace vx
