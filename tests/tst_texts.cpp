// The built-in texts, the code-page conversions, the UTF-8 decoder and the message box.
#include "core/CodePages.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/MessageBox.h"
#include "core/OptionsFile.h"
#include "core/Texts.h"
#include "core/Utf8.h"
#include "tests/support/CoreSupport.h"

#include <QtTest>

using namespace vx;

// Checks the text layer through tables: a slot whose name ends in _data fills rows, and the slot
// it is named after runs once for each row and fetches the columns. The two conversions write into
// a string the caller hands in, so the tests compare that string and not a return value. The
// decoder is checked one step at a time and on the whole text. Box texts are checked both as
// recorded when a box is raised and as shortened for display. The declaration here lets
// std::string serve as a column type.
Q_DECLARE_METATYPE(std::string)

namespace {

// Spells out raw bytes where a literal would mislead: in "\xC3b" the escape would swallow the b as
// a further hex digit. The length comes from the list, so a zero byte would be kept too.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// Qt Test pairs slots by name, so a slot and its _data partner must be renamed together, or QFETCH
// finds no columns. The class holds no state, so a slot or a single row can be run alone.
class TextsTest : public QObject {
    Q_OBJECT
private slots:
    void codePageToUtf8_data();
    void codePageToUtf8();
    void utf8ToCodePage_data();
    void utf8ToCodePage();
    void unknownCodePageLeavesResultAsHandedIn_data();
    void unknownCodePageLeavesResultAsHandedIn();
    void everyAssigned1251ByteRoundTrips();
    void messageBox_data();
    void messageBox();
    void decodesUtf8_data();
    void decodesUtf8();
    void boxShowsTheProgramsWordsWhole_data();
    void boxShowsTheProgramsWordsWhole();
};

// Each value must have exactly the type of its column. That is why the code pages carry the u
// suffix and the literals are wrapped: Qt Test would store a bare literal as a QString, which does
// not fit a std::string column.
void TextsTest::codePageToUtf8_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<std::string>("expected");

    // The captions must hold Windows-1251 bytes, while the expected literals are UTF-8. Saving the
    // constants in another encoding makes these rows fail.
    QTest::newRow("EditRowCaption")
        << std::string(EditRowCaption) << 1251u << std::string("Редактирование строки");
    QTest::newRow("SaveButtonCaption")
        << std::string(SaveButtonCaption) << 1251u << std::string("Сохранить");
    QTest::newRow("AddRowCaption")
        << std::string(AddRowCaption) << 1251u << std::string("Добавление строки");
    QTest::newRow("AddButtonCaption")
        << std::string(AddButtonCaption) << 1251u << std::string("Добавить");
    QTest::newRow("state 0") << std::string(DBStateTexts[0]) << 1251u
                             << std::string("База данных и таблица не созданы");
    QTest::newRow("state 1") << std::string(DBStateTexts[1]) << 1251u
                             << std::string("База данных и таблица созданы");
    QTest::newRow("AlreadyCreatedMessage") << std::string(AlreadyCreatedMessage) << 1251u
                                           << std::string("База данных и таблица уже созданы.");
    // A byte with no character in the code page vanishes without a replacement mark. The next row
    // reads the same byte as a letter, so the dropping depends on the code page and not on the
    // byte.
    QTest::newRow("0x98 unassigned in 1251") << Bytes({0x98}) << 1251u << std::string();
    QTest::newRow("0x98 in 866") << Bytes({0x98}) << 866u << std::string("Ш");
    QTest::newRow("850 assigns every byte")
        << Bytes({0x81, 0xFF}) << 850u << std::string("ü\u00a0");
    // Eight bytes go in; 0x81, 0x83, 0x88, 0x90 and 0x98 have no character in 1250, so a, Š (0x8A)
    // and b remain, which is four bytes of UTF-8.
    QTest::newRow("1250 drops its five holes")
        << Bytes({'a', 0x81, 0x83, 0x88, 0x90, 0x98, 0x8A, 'b'}) << 1250u << std::string("aŠb");
    QTest::newRow("1252 drops its five holes")
        << Bytes({0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x9F}) << 1252u << std::string("€Ÿ");
    QTest::newRow("ASCII unchanged")
        << std::string("Data.dat\r\n") << 1251u << std::string("Data.dat\r\n");
    QTest::newRow("empty") << std::string() << 1251u << std::string();
    // Code page 8 passes bytes through without checking them: 0xC0 and 0xFF cannot occur in valid
    // UTF-8, yet they come out as they went in.
    QTest::newRow("code page 8 keeps invalid UTF-8")
        << Bytes({0xC0, 0xFF, 0x80, 'x'}) << 8u << Bytes({0xC0, 0xFF, 0x80, 'x'});
}

// QFETCH finds a column by the name of the variable, so these locals must be spelled and typed as
// in the addColumn calls.
void TextsTest::codePageToUtf8() {
    QFETCH(std::string, text);
    QFETCH(uint, codePage);
    QFETCH(std::string, expected);
    std::string result;
    CodePageToUTF8(text, codePage, result);
    QCOMPARE(result, expected);
}

void TextsTest::utf8ToCodePage_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<std::string>("expected");

    QTest::newRow("layout file name")
        << std::string("Data.dat") << 1251u << std::string("Data.dat");
    // One character, three outcomes: 0x88 in 1251, 0x80 in 1252, and nothing in 866, which has no
    // euro sign.
    QTest::newRow("euro to 1251") << std::string("€") << 1251u << Bytes({0x88});
    QTest::newRow("euro to 1252") << std::string("€") << 1252u << Bytes({0x80});
    QTest::newRow("euro to 866") << std::string("€") << 866u << std::string();
    QTest::newRow("Cyrillic to 1251")
        << std::string("Сохранить") << 1251u << std::string(SaveButtonCaption);
    // Of five characters, € and ß have no place in 866 and drop out, while Ж becomes 0x86; the
    // letters around them keep their order.
    QTest::newRow("missing letters dropped, rest kept")
        << std::string("aЖ€ßb") << 866u << Bytes({'a', 0x86, 'b'});
    // 0xC3 announces a second byte, but b is not a continuation, so only 0xC3 is dropped and b
    // survives. 0xFF goes as well, and the intact pair 0xD0 0x96 is Ж, 0xC6 in 1251.
    QTest::newRow("malformed bytes dropped")
        << Bytes({'a', 0xC3, 'b', 0xFF, 0xD0, 0x96}) << 1251u << Bytes({'a', 'b', 0xC6});
    QTest::newRow("cut sequence at the end dropped")
        << Bytes({'a', 0xD0}) << 1251u << std::string("a");
    QTest::newRow("code page 8 unchanged") << Bytes({0xC0, 'x'}) << 8u << Bytes({0xC0, 'x'});
    QTest::newRow("empty") << std::string() << 1252u << std::string();
}

void TextsTest::utf8ToCodePage() {
    QFETCH(std::string, text);
    QFETCH(uint, codePage);
    QFETCH(std::string, expected);
    std::string result;
    UTF8ToCodePage(text, codePage, result);
    QCOMPARE(result, expected);
}

void TextsTest::unknownCodePageLeavesResultAsHandedIn_data() {
    QTest::addColumn<uint>("codePage");
    QTest::addColumn<std::string>("handedIn");
    // The empty rows alone could not tell a result left untouched from one that was cleared; the
    // filled rows below can.
    QTest::newRow("0, empty") << 0u << std::string();
    QTest::newRow("1200, empty") << 1200u << std::string();
    QTest::newRow("7, filled") << 7u << std::string("kept");
    QTest::newRow("65001, filled") << 65001u << std::string("kept");
}

void TextsTest::unknownCodePageLeavesResultAsHandedIn() {
    QFETCH(uint, codePage);
    QFETCH(std::string, handedIn);
    // Both calls work on the same string without a reset, since the first must have left it as it
    // was; if not, the first QCOMPARE ends the row.
    std::string result = handedIn;
    CodePageToUTF8("Сохранить", codePage, result);
    QCOMPARE(result, handedIn);
    UTF8ToCodePage("Сохранить", codePage, result);
    QCOMPARE(result, handedIn);
}

void TextsTest::everyAssigned1251ByteRoundTrips() {
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and the loop would
    // not end. Byte 0 is left out.
    for (int byte = 0x01; byte <= 0xFF; ++byte) {
        const std::string original(1, static_cast<char>(byte));
        std::string utf8, back;
        CodePageToUTF8(original, 1251, utf8);
        UTF8ToCodePage(utf8, 1251, back);
        // 0x98 is the one byte with no character here, so its trip stops at an empty UTF-8 string.
        // Any other byte must return: 0xC0 becomes А, two bytes of UTF-8, and then 0xC0 again.
        if (byte == 0x98)
            QVERIFY(utf8.empty());
        else
            QCOMPARE(back, original);
    }
}

void TextsTest::messageBox_data() {
    QTest::addColumn<std::string>("text");
    // A std::string cannot stand for a null pointer, so this flag tells the test to pass one
    // instead of the text.
    QTest::addColumn<bool>("absent");
    QTest::addColumn<std::string>("shown");
    QTest::newRow("absent") << std::string() << true << std::string();
    QTest::newRow("empty") << std::string() << false << std::string();
    // Read as 1251 these four bytes would be a Russian word. Each one must become its own U+FFFD
    // instead, and the \r\n before them stays.
    QTest::newRow("bytes not UTF-8 are marked, never read as another code page")
        << std::string("Error.\r\n\xc1\xe0\xe7\xe0") << false
        << std::string("Error.\r\n\uFFFD\uFFFD\uFFFD\uFFFD");
    QTest::newRow("failure text with libpq's UTF-8")
        << std::string("Error in row insertion.\r\nОШИБКА: значение не умещается") << false
        << std::string("Error in row insertion.\r\nОШИБКА: значение не умещается");
}

void TextsTest::messageBox() {
    QFETCH(std::string, text);
    QFETCH(bool, absent);
    QFETCH(std::string, shown);
    // Must exist before the box is raised, so that the box is collected here.
    test::Recorder boxes;
    if (absent)
        ShowMessageBox(static_cast<const char*>(nullptr));
    else
        ShowMessageBox(text);
    // The count is compared first because a failing QCOMPARE returns, which keeps messages[0] from
    // being read when no box was recorded.
    QCOMPARE(boxes.messages.size(), std::size_t{1});
    QCOMPARE(boxes.messages[0].caption, std::string("Velkanorimex"));
    QCOMPARE(boxes.messages[0].text, shown);
    QVERIFY(boxes.errors.empty());
}

void TextsTest::decodesUtf8_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<uint>("character"); // of the first step
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("valid"); // the whole text
    // A malformed byte decodes to 0xDC00 plus its value, so 0x80 gives 0xDC80. That lies among the
    // surrogates, which valid UTF-8 cannot produce, so the two cases cannot be confused.
    const auto lone = [](unsigned char byte) { return 0xDC00u + byte; };
    QTest::newRow("ASCII") << std::string("A") << 0x41u << 1 << true;
    QTest::newRow("two bytes") << std::string("Ж") << 0x416u << 2 << true;
    QTest::newRow("three bytes") << std::string("€") << 0x20ACu << 3 << true;
    QTest::newRow("four bytes") << std::string("\U0001F600") << 0x1F600u << 4 << true;
    QTest::newRow("last character") << Bytes({0xF4, 0x8F, 0xBF, 0xBF}) << 0x10FFFFu << 4 << true;
    QTest::newRow("stray continuation") << Bytes({0x80, 'a'}) << lone(0x80) << 1 << false;
    // These two bytes would spell U+0000, which fits in one. The next row does the same with
    // U+07FF, which fits in two.
    QTest::newRow("overlong two") << Bytes({0xC0, 0x80}) << lone(0xC0) << 1 << false;
    QTest::newRow("overlong three") << Bytes({0xE0, 0x9F, 0xBF}) << lone(0xE0) << 1 << false;
    QTest::newRow("surrogate") << Bytes({0xED, 0xA0, 0x80}) << lone(0xED) << 1 << false;
    QTest::newRow("beyond U+10FFFF") << Bytes({0xF4, 0x90, 0x80, 0x80}) << lone(0xF4) << 1 << false;
    QTest::newRow("cut short") << Bytes({0xD0}) << lone(0xD0) << 1 << false;
    // 0xE2 0x82 starts a euro sign, but x breaks it. The step covers one byte and not two, so
    // decoding resumes at 0x82.
    QTest::newRow("broken continuation") << Bytes({0xE2, 0x82, 'x'}) << lone(0xE2) << 1 << false;
    QTest::newRow("bad byte later") << std::string("ok\xff") << 0x6Fu << 1 << false;
}

void TextsTest::decodesUtf8() {
    QFETCH(std::string, text);
    QFETCH(uint, character);
    QFETCH(int, length);
    QFETCH(bool, valid);
    const Utf8Character step = DecodeUtf8(text);
    QCOMPARE(uint(step.character), character);
    QCOMPARE(step.length, static_cast<std::size_t>(length));
    // The two functions differ on malformed input: decoding advances by 1, while the sequence
    // length is 0. The expected value follows from the character: 0xDC80 gives 0, 0x20AC gives 3.
    QCOMPARE(Utf8SequenceLength(text), character >= 0xDC00 && character < 0xDD00
                                           ? std::size_t{0}
                                           : static_cast<std::size_t>(length));
    QCOMPARE(IsValidUtf8(text), valid);
}

namespace {

// The text of the error that action raises.
template <class F> std::string ErrorOf(F&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    // Reached only when nothing was thrown. The marker then ends up in the row's text, where the
    // expected words are missing, so the test fails.
    return "<no error>";
}

} // namespace

void TextsTest::boxShowsTheProgramsWordsWhole_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QStringList>("words"); // each shown whole
    QTest::addColumn<int>("cuts");          // "…" in the box: one where a quote was cut
    const QString pressOk =
        "Press OK to ignore the error and go on; data may be left inconsistent.";
    const QString pressCancel = "Press Cancel to end the program.";
    const std::string port = ErrorOf([] { PortNumber(std::string(1000, '9')); });
    QTest::newRow("error box, a port line of 1,000 digits")
        << ErrorBoxText(port)
        << QStringList{QString::fromStdString("\"" + std::string(300, '9') + "…\""),
                       "is not a valid integer value", pressOk, pressCancel}
        << 1;
    // The folder lasts only as long as the lambda; the row needs just the error's text. Loading
    // has to refuse the file by its size without quoting the host, hence no cut.
    const std::string hostFile = ErrorOf([] {
        test::WorkDir dir;
        SaveFileAtomically(OptionsFileName, std::string(10'000'000, 'h') + "\r\n5432\r\n", 0644);
        OptionsFile options;
        options.Load();
    });
    QTest::newRow("error box, an options file with a host line of 10 MB")
        << ErrorBoxText(hostFile)
        << QStringList{"File too large (Options.ini)", pressOk, pressCancel} << 0;
    const std::string hint = "Что делать: такого имени хоста сеть не знает; проверьте имя хоста.";
    // The h's are expected on both sides of the cut: the quote loses its middle, while the words
    // before and after it and the closing hint remain.
    QTest::newRow("message box, libpq quoting a host of 10 MB")
        << "Connection to database failed.\r\ncould not translate host name \"" +
               std::string(10'000'000, 'h') + "\" to address: Name or service not known\n" + hint
        << QStringList{"Connection to database failed.\ncould not translate host name \"hhh",
                       "hhh\" to address: Name or service not known\n",
                       QString::fromStdString(hint)}
        << 1;
    QTest::newRow("error box, 10 MB of lines before the buttons")
        << ErrorBoxText(std::string(10'000'000, '\n'))
        << QStringList{"\n…\n", "\n" + pressOk + "\n" + pressCancel} << 1;
}

// The program's own words and the last lines of a box always show whole; only what came from
// outside is cut, once, and the box's text stays small enough to lay out at once.
void TextsTest::boxShowsTheProgramsWordsWhole() {
    QFETCH(std::string, text);
    QFETCH(QStringList, words);
    QFETCH(int, cuts);
    const QString shown = QString::fromStdString(BoxText(text));
    // A missing word reports only the first 2,000 characters, as the text may be huge if the
    // shortening fails.
    for (const QString& word : words)
        QVERIFY2(shown.contains(word), qPrintable(word + " is not in: " + shown.left(2000)));
    QVERIFY2(shown.size() < 50'000, qPrintable(QString::number(shown.size())));
    QCOMPARE(shown.count(QChar(u'…')), cuts);
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TextsTest)
#include "tst_texts.moc"
