// The compact row store behind the grid, at the size the program must handle; a row as a line of
// the clipboard.
#include "core/ClientRows.h"
#include "core/ClipboardLine.h"

#include <QtTest>
#include <array>
#include <mutex>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vx;

namespace {

constexpr std::array AllFields = {ClientField::Name, ClientField::Phone, ClientField::Address,
                                  ClientField::Id};

std::string Text(int row, ClientField field) {
    return "row " + std::to_string(row) +
           (field == ClientField::Name ? " Иванов Иван Иванович" : "") +
           (field == ClientField::Phone ? " +7 900 000 00 00" : "") +
           (field == ClientField::Address ? " ул. Ленина, д. 1" : "");
}

void AppendRow(ClientRows& rows, int r) {
    const std::string name = Text(r, ClientField::Name), phone = Text(r, ClientField::Phone),
                      address = Text(r, ClientField::Address), id = Text(r, ClientField::Id);
    rows.Append({name, phone, address, id});
}

ClientRows Filled(int count) {
    ClientRows rows;
    for (int r = 0; r < count; ++r)
        AppendRow(rows, r);
    return rows;
}

bool HoldsRow(const ClientRows& rows, int r) {
    for (const ClientField field : AllFields)
        if (rows.Cell(field, r) != Text(r, field))
            return false;
    return true;
}

} // namespace

class ClientRowsTest : public QObject {
    Q_OBJECT
private slots:
    void everyCellAfterFill_data();
    void everyCellAfterFill();
    void millionRowsRemoveFromTheMiddle();
    void everyChangeFromEitherEnd_data();
    void everyChangeFromEitherEnd();
    void cellsOutsideTheTable();
    void editsSurviveCompaction();
    void movedStoreKeepsItsTexts();
    void lentRowsStayWhileMoreCome_data();
    void lentRowsStayWhileMoreCome();
    void longTexts_data();
    void longTexts();
    void findStartingWith_data();
    void findStartingWith();
    void findFollowsEveryChange();
    void refusesRowsPastItsLimit();
    void refusesTextOnlyWhenTheLiveTextFills_data();
    void refusesTextOnlyWhenTheLiveTextFills();
    void clipboardLine_data();
    void clipboardLine();
};

void ClientRowsTest::everyCellAfterFill_data() {
    QTest::addColumn<int>("count");
    // One row; past the first room for rows (4,096) and the first text block (64 KiB); many
    // blocks.
    QTest::newRow("one") << 1;
    QTest::newRow("past the first rooms") << 4097;
    QTest::newRow("many blocks") << 300'001;
}

void ClientRowsTest::everyCellAfterFill() {
    QFETCH(int, count);
    ClientRows rows = Filled(count);
    QCOMPARE(rows.Count(), count);
    for (int r = 0; r < count; ++r)
        for (const ClientField f : AllFields)
            if (rows.Cell(f, r) != Text(r, f))
                QFAIL(qPrintable(QString("row %1 field %2").arg(r).arg(int(f))));
    // Edits after the fill take room of their own and leave the neighbours alone.
    const int middle = count / 2;
    rows.SetCell(ClientField::Phone, middle, "edited");
    rows.AppendEmpty(1);
    rows.SetCell(ClientField::Name, count, "appended");
    QCOMPARE(rows.Cell(ClientField::Phone, middle), std::string_view("edited"));
    QCOMPARE(rows.Cell(ClientField::Name, middle),
             std::string_view(Text(middle, ClientField::Name)));
    QCOMPARE(rows.Cell(ClientField::Name, count), std::string_view("appended"));
    QCOMPARE(rows.Cell(ClientField::Phone, count), std::string_view());
    if (middle > 0)
        QCOMPARE(rows.Cell(ClientField::Address, middle - 1),
                 std::string_view(Text(middle - 1, ClientField::Address)));
}

void ClientRowsTest::millionRowsRemoveFromTheMiddle() {
    ClientRows rows = Filled(1'000'000);
    QCOMPARE(rows.Cell(ClientField::Id, 999'999), std::string_view(Text(999'999, ClientField::Id)));
    rows.Erase(500'000, 1);
    rows.Erase(250'000, 3);
    rows.Erase(999'990, 7); // not all in the table: nothing goes
    QCOMPARE(rows.Count(), 999'996);
    QCOMPARE(rows.Cell(ClientField::Name, 249'999),
             std::string_view(Text(249'999, ClientField::Name)));
    QCOMPARE(rows.Cell(ClientField::Name, 250'000),
             std::string_view(Text(250'003, ClientField::Name)));
    QCOMPARE(rows.Cell(ClientField::Phone, 499'996),
             std::string_view(Text(499'999, ClientField::Phone)));
    QCOMPARE(rows.Cell(ClientField::Phone, 499'997),
             std::string_view(Text(500'001, ClientField::Phone)));
    QCOMPARE(rows.Cell(ClientField::Id, 999'995), std::string_view(Text(999'999, ClientField::Id)));
}

void ClientRowsTest::everyChangeFromEitherEnd_data() {
    QTest::addColumn<bool>("reserved");
    QTest::newRow("growing room") << false;
    QTest::newRow("room reserved") << true;
}

// Removals near the top move the rows before them, those near the bottom the rows after them;
// every other change, the first letters, the Ids' numbers, lending and the compaction of text
// (which also takes back the room left before the first row) must not tell the difference. Each
// change is made to a plain list of rows too, and the two compared.
void ClientRowsTest::everyChangeFromEitherEnd() {
    QFETCH(bool, reserved);
    using Row = std::array<std::string, ClientRows::Fields>;
    std::vector<Row> expected;
    ClientRows rows;
    if (reserved)
        rows.ReserveRoom();
    std::mt19937 random(36);
    const auto below = [&](std::size_t n) {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
    };
    int made = 0;
    // Every row made is stored: the highest Id stored is the last made.
    std::uint32_t highest = 0;
    const auto make = [&] {
        highest = static_cast<std::uint32_t>(++made);
        const std::string n = std::to_string(made);
        return Row{(made % 2 ? "Яков " : "anna ") + n, "+7 " + n, "ул. " + n, n};
    };
    const auto append = [&](const Row& row) {
        rows.Append({row[0], row[1], row[2], row[3]});
        expected.push_back(row);
    };
    const auto compare = [&](const ClientRows& store) {
        QCOMPARE(store.Count(), static_cast<int>(expected.size()));
        for (std::size_t r = 0; r < expected.size(); ++r) {
            const int row = static_cast<int>(r);
            for (const ClientField f : AllFields)
                if (store.Cell(f, row) != expected[r][static_cast<std::size_t>(f)])
                    QFAIL(qPrintable(QString("row %1 field %2").arg(row).arg(int(f))));
            QCOMPARE(store.IdNumber(row), ClientRows::IdNumberOf(expected[r][3]));
            QVERIFY(store.IdNumber(row) <= store.IdBound());
        }
    };
    for (int i = 0; i < 3000; ++i)
        append(make());
    std::size_t mostText = 0;
    for (int step = 0; step < 40'000; ++step) {
        const std::size_t count = expected.size();
        const int kind = below(10);
        if (count < 100 || kind < 2) {
            append(make());
        } else if (kind == 2) {
            // Rows of another store, copied in one piece.
            ClientRows other;
            for (int i = 0; i < 2; ++i) {
                const Row row = make();
                other.Append({row[0], row[1], row[2], row[3]});
                expected.push_back(row);
            }
            rows.AppendAll(other);
        } else if (kind < 6) {
            // A few rows from near either end, or anywhere.
            const int n = 1 + below(3);
            const int at = kind == 3   ? below(20)
                           : kind == 4 ? static_cast<int>(count) - n - below(20)
                                       : below(count - 3);
            rows.Erase(at, n);
            expected.erase(expected.begin() + at, expected.begin() + at + n);
        } else if (kind == 6) {
            const int at = below(count);
            const auto field = static_cast<std::size_t>(below(ClientRows::Fields));
            // An Id edited in may be the highest stored.
            const bool newId = field == 3 && step % 2;
            if (newId)
                highest = static_cast<std::uint32_t>(++made);
            const std::string text =
                newId ? std::to_string(made) : "правка " + std::to_string(step);
            rows.SetCell(AllFields[field], at, text);
            expected[static_cast<std::size_t>(at)][field] = text;
        } else if (kind == 7) {
            const Row row = make();
            append(row);
            const int at = below(count + 1);
            rows.MoveLastTo({at});
            expected.pop_back();
            expected.insert(expected.begin() + at, row);
        } else if (kind == 8) {
            const int first = below(count / 2);
            const std::vector<int> gone = {first, first + 1 + below(count / 2 - 1)};
            rows.EraseRows(gone);
            expected.erase(expected.begin() + gone[1]);
            expected.erase(expected.begin() + gone[0]);
        } else {
            // The first letters: the next row from a random place whose name starts so.
            const int from = below(count);
            const char* prefix = step % 2 ? "я" : "ANNA";
            int found = -1;
            for (std::size_t k = 0; k < count && found < 0; ++k) {
                const std::size_t r = (static_cast<std::size_t>(from) + k) % count;
                if (expected[r][0].starts_with(step % 2 ? "Я" : "anna"))
                    found = static_cast<int>(r);
            }
            QCOMPARE(rows.FindStartingWith(ClientField::Name, prefix, from), found);
            const auto at = static_cast<std::size_t>(below(count));
            const std::uint32_t id = ClientRows::IdNumberOf(expected[at][3]);
            const auto first = std::find_if(expected.begin(), expected.end(), [&](const Row& row) {
                return ClientRows::IdNumberOf(row[3]) == id;
            });
            QCOMPARE(rows.FindId(id), id == ClientRows::NoId ? -1 : int(first - expected.begin()));
        }
        mostText = std::max(mostText, rows.TextBytes());
        // No Id ever stored is above the bound the store gives.
        QVERIFY(rows.IdBound() >= highest);
        if (step % 1000 == 0) { // a store moved keeps all it knows
            ClientRows moved(std::move(rows));
            rows = std::move(moved);
        }
        if (step % 5000 == 0) {
            compare(rows);
            const ClientRows lent = rows.Lend();
            compare(lent);
        }
        if (QTest::currentTestFailed())
            return;
    }
    compare(rows);
    // The text was compacted on the way (edits and removals leave text behind).
    QVERIFY(rows.TextBytes() < mostText);
}

void ClientRowsTest::cellsOutsideTheTable() {
    ClientRows rows;
    QCOMPARE(rows.Cell(ClientField::Name, 0), std::string_view());
    rows.AppendEmpty(2);
    rows.SetCell(ClientField::Name, 1, "Пётр");
    rows.SetCell(ClientField::Id, 1, "17");
    QCOMPARE(rows.Cell(ClientField::Name, 1), std::string_view("Пётр"));
    QCOMPARE(rows.Cell(ClientField::Id, 1), std::string_view("17"));
    QCOMPARE(rows.Cell(ClientField::Phone, 1), std::string_view());
    QCOMPARE(rows.Cell(ClientField::Name, 0), std::string_view());
    // Outside the table nothing is read or written.
    const auto beyond = static_cast<ClientField>(ClientRows::Fields);
    rows.SetCell(ClientField::Name, 2, "x");
    rows.SetCell(ClientField::Name, -1, "x");
    rows.SetCell(beyond, 0, "x");
    QCOMPARE(rows.Cell(ClientField::Name, 2), std::string_view());
    QCOMPARE(rows.Cell(ClientField::Name, -1), std::string_view());
    QCOMPARE(rows.Cell(beyond, 0), std::string_view());
    for (const ClientField f : AllFields)
        QCOMPARE(rows.Cell(f, 0), std::string_view());
    QCOMPARE(rows.Count(), 2);
}

void ClientRowsTest::editsSurviveCompaction() {
    ClientRows rows = Filled(2000);
    // Enough edits to outweigh the live text several times over, so compaction runs.
    for (int round = 0; round < 20; ++round)
        for (int row = 0; row < 2000; row += 7)
            rows.SetCell(AllFields[static_cast<std::size_t>(round % 4)], row,
                         "edit " + std::to_string(round));
    rows.Erase(0, 1000);
    QCOMPARE(rows.Count(), 1000);
    for (int row = 0; row < 1000; ++row) {
        const int original = row + 1000;
        const bool edited = original % 7 == 0;
        QCOMPARE(rows.Cell(ClientField::Name, row),
                 std::string_view(edited ? "edit 16" : Text(original, ClientField::Name)));
        QCOMPARE(rows.Cell(ClientField::Id, row),
                 std::string_view(edited ? "edit 19" : Text(original, ClientField::Id)));
    }
    QVERIFY(rows.TextBytes() < 4 * 1000 * 60);
}

void ClientRowsTest::movedStoreKeepsItsTexts() {
    ClientRows first = Filled(5000);
    ClientRows second = std::move(first);
    QCOMPARE(first.Count(), 0);
    QCOMPARE(first.TextBytes(), std::size_t{0});
    QCOMPARE(second.Cell(ClientField::Address, 4999),
             std::string_view(Text(4999, ClientField::Address)));
    first = Filled(3);
    second = std::move(first); // the 5,000 rows are released here
    QCOMPARE(second.Count(), 3);
    QCOMPARE(second.Cell(ClientField::Name, 2), std::string_view(Text(2, ClientField::Name)));
    second.Clear();
    QCOMPARE(second.Count(), 0);
    second.Append({"a", "b", "c", "d"});
    QCOMPARE(second.Cell(ClientField::Id, 0), std::string_view("d"));
}

void ClientRowsTest::lentRowsStayWhileMoreCome_data() {
    QTest::addColumn<bool>("reserved");
    QTest::addColumn<QString>("then");
    for (const bool reserved : {true, false}) {
        const char* const how = reserved ? "room reserved" : "no room reserved (copies)";
        QTest::addRow("%s, the store kept", how) << reserved << "kept";
        QTest::addRow("%s, the store cleared", how) << reserved << "cleared";
        QTest::addRow("%s, the store gone", how) << reserved << "gone";
        QTest::addRow("%s, the lent rows changed", how) << reserved << "changed";
    }
    QTest::addRow("room made for half, put in place beside") << true << "room";
}

// Rows lent while another thread appends more (a read shown as it comes) keep their texts however
// the store grows, and after the store is cleared or gone; a change of lent rows is their own.
void ClientRowsTest::lentRowsStayWhileMoreCome() {
    QFETCH(bool, reserved);
    QFETCH(QString, then);
    constexpr int Count = 300'000; // the text's and the rows' room each grow several times
    auto store = std::make_unique<ClientRows>();
    if (reserved)
        store->ReserveRoom();
    std::thread preparing;
    if (then == "room") { // as a read makes room for what the server expects
        store->MakeRoom(Count / 2, std::size_t{Count} * 30);
        preparing = std::thread([room = store->RoomMade()] { ClientRows::PrepareRoom(room); });
    }
    std::mutex lock;
    std::vector<ClientRows> lent;
    bool done = false;
    std::thread appender([&] {
        for (int r = 0; r < Count; ++r) {
            AppendRow(*store, r);
            if (r % 997 == 0 || r == Count - 1) {
                const std::lock_guard locked(lock);
                lent.push_back(store->Lend());
            }
        }
        const std::lock_guard locked(lock);
        done = true;
    });
    ClientRows shown; // as the window takes them: each continuing the last
    int checked = 0;
    for (bool last = false; !last;) {
        std::vector<ClientRows> taken;
        {
            const std::lock_guard locked(lock);
            taken.swap(lent);
            last = done;
        }
        for (ClientRows& rows : taken) {
            if (shown.Count() > 0 && !rows.Continues(shown))
                QFAIL("lent rows that do not continue the earlier ones");
            shown = std::move(rows);
            for (const int r : {0, shown.Count() / 2, shown.Count() - 1})
                if (!HoldsRow(shown, r))
                    QFAIL(qPrintable(QString("row %1 of %2 lent").arg(r).arg(shown.Count())));
            ++checked;
        }
        std::this_thread::yield();
    }
    appender.join();
    if (preparing.joinable())
        preparing.join();
    QVERIFY(checked > 1);
    QCOMPARE(shown.Count(), Count);
    QVERIFY(store->Continues(shown));
    if (then == "cleared")
        store->Clear();
    else if (then == "gone")
        store.reset();
    else if (then == "changed")
        shown.SetCell(ClientField::Name, 0, "changed");
    if (then == "changed") {
        QCOMPARE(shown.Cell(ClientField::Name, 0), std::string_view("changed"));
        QVERIFY(HoldsRow(*store, 0)); // the store's own rows stay as they were
        QVERIFY(!store->Continues(shown));
        shown.SetCell(ClientField::Name, 0, Text(0, ClientField::Name));
    }
    for (int r = 0; r < Count; ++r)
        if (!HoldsRow(shown, r))
            QFAIL(qPrintable(QString("row %1").arg(r)));
}

void ClientRowsTest::longTexts_data() {
    QTest::addColumn<ClientField>("field");
    QTest::addColumn<int>("length");
    // A text of up to 65,534 bytes keeps the short form; from 65,535 on the row takes the long.
    QTest::newRow("short form, longest") << ClientField::Name << 65'534;
    QTest::newRow("long form, shortest") << ClientField::Phone << 65'535;
    QTest::newRow("long form, in the Id") << ClientField::Id << 300'000;
}

void ClientRowsTest::longTexts() {
    QFETCH(ClientField, field);
    QFETCH(int, length);
    const std::string text(static_cast<std::size_t>(length), 'x');
    ClientRows rows = Filled(3);
    rows.SetCell(field, 1, text);
    QCOMPARE(rows.Cell(field, 1).size(), text.size());
    QVERIFY(rows.Cell(field, 1) == text);
    for (const ClientField f : AllFields)
        if (f != field)
            QCOMPARE(rows.Cell(f, 1), std::string_view(Text(1, f)));
    // Appended whole, and kept through the compaction that edits bring.
    ClientRows::Texts texts{"a", "b", "c", "d"};
    texts[static_cast<std::size_t>(field)] = text;
    rows.Append(texts);
    for (int round = 0; round < 40; ++round)
        rows.SetCell(ClientField::Address == field ? ClientField::Name : ClientField::Address, 0,
                     std::string(10'000, static_cast<char>('a' + round % 26)));
    rows.Erase(0, 1);
    QVERIFY(rows.Cell(field, 0) == text);
    QVERIFY(rows.Cell(field, 2) == text);
    QCOMPARE(rows.Cell(ClientField::Name, 1), std::string_view(Text(2, ClientField::Name)));
    QVERIFY(rows.TextBytes() < 2 * (2 * text.size() + 20'000) + 64 * 1024); // waste bounded
}

void ClientRowsTest::findStartingWith_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("found");
    // Rows: "Anna", "anton", "Ёлкин", "ёж", a text with a byte that starts no character, "",
    // "Ωmega", and the Kelvin sign, which folds to "k", before "elvin".
    QTest::newRow("from the first") << "an" << 0 << 0;
    QTest::newRow("from a later row") << "AN" << 1 << 1;
    QTest::newRow("round past the last") << "anna" << 2 << 0;
    QTest::newRow("Cyrillic without regard to case") << "ЁЖ" << 0 << 3;
    QTest::newRow("longer than the text") << "annabel" << 0 << -1;
    QTest::newRow("found nowhere") << "я" << 4 << -1;
    QTest::newRow("after a malformed byte") << "x\xff" << 0 << -1;
    QTest::newRow("a from past the end") << "ё" << 99 << 2;
    QTest::newRow("Greek by its small letter") << "ωme" << 0 << 6;
    QTest::newRow("a sign that folds to a Latin letter") << "KEL" << 0 << 7;
}

void ClientRowsTest::findStartingWith() {
    QFETCH(QString, prefix);
    QFETCH(int, from);
    QFETCH(int, found);
    ClientRows rows;
    for (const char* name : {"Anna", "anton", "Ёлкин", "ёж", "x\xff\xfe", "", "Ωmega",
                             "\xe2\x84\xaa"
                             "elvin"})
        rows.Append({name, "1", "a", "1"});
    QCOMPARE(rows.FindStartingWith(ClientField::Name, prefix.toStdString(), from), found);
    QCOMPARE(rows.FindStartingWith(ClientField::Phone, "1", from), std::clamp(from, 0, 7));
    // Among some rows only, as under a filter: places in among.
    const std::vector<int> among = {1, 3, 6};
    QCOMPARE(rows.FindStartingWith(ClientField::Name, "ЁЖ", 0, &among), 1);
    QCOMPARE(rows.FindStartingWith(ClientField::Name, "anna", 0, &among), -1);
}

// What the search reads of each row's first letter follows every change of the rows.
void ClientRowsTest::findFollowsEveryChange() {
    ClientRows rows;
    for (const char* name : {"Борис", "anna", "Вера"})
        rows.Append({name, "", "", ""});
    const auto find = [&](const char* prefix) {
        return rows.FindStartingWith(ClientField::Name, prefix, 0);
    };
    rows.SetCell(ClientField::Name, 0, "Яков");
    QCOMPARE(find("я"), 0);
    QCOMPARE(find("б"), -1);
    rows.Erase(0, 1);
    QCOMPARE(find("я"), -1);
    QCOMPARE(find("В"), 1);
    ClientRows more;
    more.Append({"Юрий", "", "", ""});
    rows.AppendAll(more);
    QCOMPARE(find("ю"), 2);
    rows.MoveLastTo({0});
    QCOMPARE(find("ю"), 0);
    QCOMPARE(find("A"), 1);
    rows.EraseRows({0});
    QCOMPARE(find("ю"), -1);
    rows.AppendEmpty(2);
    QCOMPARE(find("в"), 1);
    QCOMPARE(rows.FindStartingWith(ClientField::Phone, "1", 0), -1);
}

void ClientRowsTest::refusesRowsPastItsLimit() {
    ClientRows rows(ClientRows::Limits{.rows = 3});
    rows.Append({"a", "b", "c", "d"});
    rows.AppendEmpty(2);
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.Append({"e"}));
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.AppendEmpty(1));
    QCOMPARE(rows.Count(), 3);
    QCOMPARE(rows.Cell(ClientField::Id, 0), std::string_view("d"));
    rows.Erase(1, 1);
    rows.Append({"f"});
    QCOMPARE(rows.Cell(ClientField::Name, 2), std::string_view("f"));
    // The limit stays with the store when it is emptied or moved.
    rows.Clear();
    rows.AppendEmpty(3);
    ClientRows moved = std::move(rows);
    QVERIFY_THROWS_EXCEPTION(std::length_error, moved.AppendEmpty(1));
    QCOMPARE(moved.Count(), 3);
}

void ClientRowsTest::refusesTextOnlyWhenTheLiveTextFills_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("short rows") << 1000;
    QTest::newRow("long rows") << 70'000; // their lengths lie in the text, and move with it
}

// A store that holds the text of ten rows, each of another length, refuses an eleventh; once
// rows are erased or edited it makes room from what they left behind, and refuses again only when
// the live text fills it.
void ClientRowsTest::refusesTextOnlyWhenTheLiveTextFills() {
    QFETCH(int, size);
    const auto name = [size](int i) {
        return std::string(static_cast<std::size_t>(size + i), static_cast<char>('a' + i));
    };
    const auto phone = [](int i) { return "+7 900 " + std::to_string(i); };
    const auto bytes = [&](int i) {
        return name(i).size() + phone(i).size() + (size > 65'534 ? 16 : 0);
    };
    std::size_t ten = 0;
    for (int i = 0; i < 10; ++i)
        ten += bytes(i);
    ClientRows rows(ClientRows::Limits{.textBytes = ten});
    for (int i = 0; i < 10; ++i)
        rows.Append({name(i), phone(i)});
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.Append({"x"}));
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.SetCell(ClientField::Address, 9, "x"));
    QCOMPARE(rows.Count(), 10);
    QVERIFY(rows.Cell(ClientField::Name, 9) == name(9));
    QVERIFY(rows.Cell(ClientField::Address, 9).empty());

    rows.Erase(0, 1);
    // Room only once the erased row's text is gone; the row's phone moves with the compaction.
    rows.SetCell(ClientField::Name, 0, name(0));
    rows.SetCell(ClientField::Phone, 0, phone(0));
    rows.Erase(1, 3); // rows 2 to 4
    for (const int i : {1, 2, 3, 4})
        rows.Append({name(i), phone(i)});
    QCOMPARE(rows.TextBytes(), ten); // the live text fills the store, nothing else is held
    QVERIFY_THROWS_EXCEPTION(std::length_error, rows.Append({"x"}));
    const std::vector<int> held = {0, 5, 6, 7, 8, 9, 1, 2, 3, 4};
    QCOMPARE(rows.Count(), 10);
    for (int row = 0; row < 10; ++row) {
        const int i = held[static_cast<std::size_t>(row)];
        QVERIFY(rows.Cell(ClientField::Name, row) == name(i));
        QCOMPARE(rows.Cell(ClientField::Phone, row), std::string_view(phone(i)));
    }
}

void ClientRowsTest::clipboardLine_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringList{"Анна", "+7 1", "ул. Первая", "2"}
                           << QString("Анна\t+7 1\tул. Первая\t2");
    QTest::newRow("a tab") << QStringList{"Anna\tMaria", "1"} << QString("\"Anna\tMaria\"\t1");
    QTest::newRow("a line break and quotes") << QStringList{"Main street \"5\"\nflat 2", "x"}
                                             << QString("\"Main street \"\"5\"\"\nflat 2\"\tx");
    QTest::newRow("a carriage return") << QStringList{"a\rb"} << QString("\"a\rb\"");
    QTest::newRow("empty texts") << QStringList{"", "", ""} << QString("\t\t");
}

void ClientRowsTest::clipboardLine() {
    QFETCH(QStringList, texts);
    QFETCH(QString, line);
    QCOMPARE(ClipboardLine(texts), line);
}

QTEST_GUILESS_MAIN(ClientRowsTest)
#include "tst_clientrows.moc"
