/*
 * Tests the terminal from its rules up to its window: TerminalLine turns typed characters into
 * writes and echo, PlanTermAppend and ApplyTermAppend fold received bytes into the shown text, and
 * TerminalSession switches the form code and the link's TermOpen flag. The parameter tables pin
 * each rule with a small typed or received case. The window tests then run ALL_TERM against
 * emulated units through LinkFixture, waiting in real time for answers, and check the receive
 * threshold, what the units get, closing and lost ports, simulated ports, and the deadlines after
 * a stay across midnight.
 */
#include "LinkFixture.h"
#include "ScreenPlacement.h"
#include "state/Context.h"
#include "supervision/MainLoop.h"
#include "viewers/Terminal.h"
#include "viewers/ui/AllTerm.h"
#include "Shots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The size is passed so that embedded NULs survive, as the binary receive case needs.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
// Each byte becomes the character of the same code, so "\xe9" compares as U+00E9.
QString Latin1(const std::string& s) { return QString::fromLatin1(Bytes(s)); }

// ---- typing ----------------------------------------------------------------------------------

// A box with the caret at the end, as the typing tests leave it.
void ShowIn(QString& box, const TermKey& key)
{
    // Mirrors onto a plain string what the window does with a key's show; a backspace on an empty
    // box chops nothing.
    switch (key.show) {
    case TermShow::Nothing: break;
    case TermShow::Char: box += key.shown; break;
    case TermShow::LineBreak: box += QLatin1Char('\n'); break;
    case TermShow::Backspace: box.chop(1); break;
    }
}

// simulated and echo are passed to Type as they stand; writes lists each non-empty send in order,
// and leftOver is Buffer() after the last character.
struct TypeCase {
    const char* name;
    std::u16string typed;
    bool simulated;
    bool echo;
    std::vector<std::string> writes;
    std::string box;      // Latin-1
    std::string leftOver; // the line still unsent
};

// A failing case is named by its name, not dumped byte by byte.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class Typing : public ::testing::TestWithParam<TypeCase> {};

TEST_P(Typing, SendsAndShowsAsTheRulesSay)
{
    const TypeCase& c = GetParam();
    TerminalLine line;
    std::vector<std::string> writes;
    QString box;
    // Each character is typed on its own, so a case holding two requests must produce two separate
    // writes.
    for (char16_t ch : c.typed) {
        const TermKey key = line.Type(ch, c.simulated, c.echo);
        if (!key.send.isEmpty())
            writes.push_back(key.send.toStdString());
        ShowIn(box, key);
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(box, Latin1(c.box));
    EXPECT_EQ(line.Buffer().toStdString(), c.leftOver);
}

// A line goes out whole on '?', '@', '<', '=' is no end (the write needs its '\r'), Esc goes alone
// and drops the line while the box gets a line break, backspace and control characters travel
// inside the line, and a character outside Latin-1 such as the euro sign is dropped from both the
// write and the box.
const TypeCase kTyping[] = {
    {"ReadGoesOutWholeOnTheQuestionMark", u"Y03?", false, true, {"Y03?"}, "Y03?", ""},
    {"NothingBeforeTheEnd", u"Y03", false, true, {}, "Y03", "Y03"},
    {"CarriageReturnEndsAWrite", u"nv1=FF9C\r", false, true, {"nv1=FF9C\r"}, "nv1=FF9C\n", ""},
    {"RegisterRead", u"0A@", false, true, {"0A@"}, "0A@", ""},
    {"MemoryRead", u"8000<", false, true, {"8000<"}, "8000<", ""},
    {"UpperZ", u"aZ", false, true, {"aZ"}, "aZ", ""},
    {"LowerZ", u"az", false, true, {"az"}, "az", ""},
    {"Bracket", u"a[", false, true, {"a["}, "a[", ""},
    {"TwoRequestsTwoWrites", u"Y03?Y04?", false, true, {"Y03?", "Y04?"}, "Y03?Y04?", ""},
    {"EscGoesAloneAndDropsTheLine", u"abc\x1b", false, true, {"\x1b"}, "abc\n", ""},
    {"EscThenANewLine", u"abc\x1bY03?", false, true, {"\x1b", "Y03?"}, "abc\nY03?", ""},
    {"BackspaceGoesWithTheLine", u"a\bb\r", false, true, {"a\bb\r"}, "b\n", ""},
    {"EchoOffShowsNothing", u"Y03?ab\x1b", false, false, {"Y03?", "\x1b"}, "", ""},
    {"SimulatedShowsButSendsNothing", u"Y03?\r", true, true, {}, "Y03?\n", ""},
    {"SimulatedShowsWhateverTheEcho", u"Y03?", true, false, {}, "Y03?", ""},
    {"SimulatedEscIsNoLineBreak", u"a\x1b", true, true, {}, "a", ""},
    {"ControlCharactersJoinTheLineUnseen", u"\x01Y\x16?", false, true, {"\x01Y\x16?"}, "Y?", ""},
    {"TabJoinsAndShows", u"a\tb\r", false, true, {"a\tb\r"}, "a\tb\n", ""},
    {"Latin1BothWays", u"\u00e9\u00ff?", false, true, {"\xe9\xff?"}, "\xe9\xff?", ""},
    {"NoLatin1NoCharacter", u"1\u20ac?", false, true, {"1?"}, "1?", ""},
};

INSTANTIATE_TEST_SUITE_P(Terminal, Typing, ::testing::ValuesIn(kTyping),
                         [](const auto& info) { return std::string(info.param.name); });

// 10000 digits give no send at all; the '\r' then sends all 10001 characters at once and empties
// the buffer.
TEST(TerminalLine, ALongLineGoesOutInOneWrite)
{
    TerminalLine line;
    for (int i = 0; i < 10000; ++i)
        EXPECT_TRUE(line.Type(u'1', false, true).send.isEmpty());
    const TermKey key = line.Type(u'\r', false, true);
    EXPECT_EQ(key.send.size(), 10001);
    EXPECT_TRUE(line.Buffer().isEmpty());
}

// ---- receiving -------------------------------------------------------------------------------

struct ReceiveCase {
    const char* name;
    std::string box; // before, line breaks "\n"
    std::string received;
    std::string shown;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class Receiving : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(Receiving, ShowsAsTheRulesSay)
{
    const ReceiveCase& c = GetParam();
    const QString box = Latin1(c.box);
    // The plan is made from the box length alone, then applied to the text; received bytes first
    // pass through TermTextFromLine.
    const TermAppend plan = PlanTermAppend(static_cast<int>(box.size()), TermTextFromLine(Bytes(c.received)));
    EXPECT_EQ(ApplyTermAppend(box, plan), Latin1(c.shown));
}

// Traces: "x\b\b" after "ab" gives "a", the first backspace cancelling x and the second taking b;
// in "a\r\n\bb" the backspace takes the '\n' before the lone '\r' becomes a break, giving "a\nb"
// and not "ab"; several leading backspaces replace only one character.
const ReceiveCase kReceiving[] = {
    {"CrLfIsOneLineBreak", "Y03?", "01F4\r\n", "Y03?01F4\n"},
    {"LoneLineFeedDropped", "ab", "\n", "ab"},
    {"LoneReturnStartsALine", "ab", "\rc", "ab\nc"},
    {"BackspaceTakesTheCharacterBefore", "", "x\by", "y"},
    {"LeadingBackspaceReplacesTheLast", "abc", "\bZ", "abZ"},
    {"TwoLeadingBackspacesReplaceOnlyOne", "abc", "\b\bZ", "abZ"},
    {"LeadingBackspaceOnAnEmptyBox", "", "\bZ", "Z"},
    {"LeadingBackspaceTakesALineBreak", "ab\n", "\bc", "abc"},
    {"BackspaceAfterAPairReachesTheFront", "ab", "x\b\b", "a"},
    {"BackspaceBeforeLineFeedRemoval", "", "a\r\n\bb", "a\nb"},
    {"NulAndBinaryShownAsTheyCome", "", std::string("\0\x01\xff\x1b", 4), std::string("\0\x01\xff\x1b", 4)},
    {"Latin1", "", "\xe9\xb0", "\xe9\xb0"},
};

INSTANTIATE_TEST_SUITE_P(Terminal, Receiving, ::testing::ValuesIn(kReceiving),
                         [](const auto& info) { return std::string(info.param.name); });

// The text is filled exactly to kTermTextLimit, so the two checks sit on either side of the bound.
TEST(TerminalText, AtItsBoundTheFrontGoesFirst)
{
    QString full;
    for (int i = 0; i < kTermTextLimit; ++i)
        full += QChar(u'a' + i % 26);
    // One short of the bound: nothing dropped.
    const QString under = full.left(kTermTextLimit - 1);
    EXPECT_EQ(ApplyTermAppend(under, PlanTermAppend(static_cast<int>(under.size()), QStringLiteral("z"))), under + "z");
    // At the bound: the first 4096 go before the piece is added.
    TermAppend plan = PlanTermAppend(static_cast<int>(full.size()), QStringLiteral("z"));
    // The drop is planned before the piece is applied, so the leading backspace below acts on what
    // is left after the front has gone.
    EXPECT_EQ(plan.dropFront, kTermTextDrop);
    EXPECT_EQ(ApplyTermAppend(full, plan), full.mid(kTermTextDrop) + "z");
    // A leading backspace then replaces the last character of what is left.
    plan = PlanTermAppend(static_cast<int>(full.size()), QStringLiteral("\bZ"));
    EXPECT_EQ(ApplyTermAppend(full, plan), full.mid(kTermTextDrop).chopped(1) + "Z");
}

// ---- the session ----------------------------------------------------------------------------

TEST(TerminalSession, OpensClosesAndForgetsTheLineTypedBeforeAClose)
{
    TestClock clock;
    Context ctx(clock);
    ctx.sup.ActiveFormCode = CodeMain;
    TerminalSession s(ctx);
    // Activate switches the form code and opens the link's terminal flag; a second call while
    // already in front returns false and keeps PrevFormCode at the form seen first.
    ASSERT_TRUE(s.Activate());
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeTerminal);
    EXPECT_TRUE(ctx.link.TermOpen);
    EXPECT_TRUE(s.Echo());
    EXPECT_FALSE(s.Activate()); // already in front: nothing changes
    EXPECT_EQ(s.PrevFormCode, CodeMain);

    s.SetEcho(false);
    // No port was opened, so Type still buffers the characters while no write happens.
    s.KeyPress(u'a'); // no port: the write that never comes is passed over
    s.KeyPress(u'b');
    EXPECT_EQ(s.Line().Buffer(), "ab");
    s.Close();
    EXPECT_FALSE(ctx.link.TermOpen);
    EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain);

    // Reopening resets echo to on and starts with an empty line, so "ab" is never sent and '?'
    // alone goes out.
    ASSERT_TRUE(s.Activate());
    EXPECT_TRUE(s.Echo());
    EXPECT_TRUE(s.Line().Buffer().isEmpty());
    EXPECT_EQ(s.KeyPress(u'?').send, "?");
}

// ---- the window on emulated units ------------------------------------------------------------

// A key pressed and let go on a widget, with the text a keyboard gives it.
void Press(QWidget* w, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Both press and release go to the widget, as a keyboard would send them.
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
}

// The document separates paragraphs with U+2029; replacing it with '\n' lets the box be compared
// with the plain strings of the rule tables.
QString BoxText(const ALL_TERM& w) { return w.Term->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')); }

class TerminalWindow : public LinkFixture {
protected:
    // MainRight and MainTop are the main window's edges that the placement checks of the opening
    // test compare against.
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx->sup.ActiveFormCode = CodeMain;
        ctx->ui.MainRight = 900;
        ctx->ui.MainTop = 40;
    }
    void TearDown() override
    {
        // The window was built on *ctx, so it is destroyed before the fixture's own teardown.
        term.reset();
        LinkFixture::TearDown();
    }

    // The window as the menu opens it, without the modal loop.
    void OpenTerminal()
    {
        // Form_Load, Form_Activate and show run in the menu's order, but without a modal loop, so
        // the test keeps control and drives events itself.
        term = std::make_unique<ALL_TERM>(*ctx, nullptr);
        term->Form_Load();
        term->Form_Activate();
        term->show();
    }

    void Type(const QString& keys)
    {
        for (const QChar ch : keys) {
            const QChar up = ch.toUpper();
            // The key code is the upper-case letter for ASCII and Key_unknown otherwise; the text
            // keeps the character as typed, so lower case and Latin-1 still reach the box.
            const int key = up.unicode() < 128 ? int(up.unicode()) : int(Qt::Key_unknown);
            Press(term->Term, key, QString(ch));
        }
    }
    // Keys as the keyboard sends them: Return "\r", Esc "\x1b", Backspace "\b"; Ctrl with a letter
    // carries no text on some desktops.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QString text;
        if (key == Qt::Key_Return) text = QStringLiteral("\r");
        else if (key == Qt::Key_Escape) text = QStringLiteral("\x1b");
        else if (key == Qt::Key_Backspace) text = QStringLiteral("\b");
        else if (key >= Qt::Key_A && key <= Qt::Key_Z && mods == Qt::NoModifier) text = QChar(key - Qt::Key_A + 'a');
        Press(term->Term, key, text, mods);
    }

    // Lets the port's events run until the box shows `text` (real time: the units answer on their
    // own thread; the bound is generous, since only an answer that never comes may meet it).
    bool WaitForBox(const QString& text)
    {
        // Only the full box text counts, so a partial answer keeps the loop waiting until the
        // deadline.
        const QDeadlineTimer deadline(kAnswerBoundMs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (BoxText(*term) == text)
                return true;
        }
        return false;
    }

    std::unique_ptr<ALL_TERM> term;
};

TEST_F(TerminalWindow, OpensWithEchoTheConnectionAndTheReceivedText)
{
    Open(0);
    OpenTerminal();
    EXPECT_EQ(term->windowTitle(), " Terminal ");
    EXPECT_TRUE(term->Chk_Echo->isChecked());
    EXPECT_EQ(term->Chk_Echo->text(), "Echo");
    EXPECT_EQ(term->Label2->text(), "Status:");
    EXPECT_EQ(term->Label1->text(), ctx->link.CommText);
    EXPECT_FALSE(ctx->link.CommText.isEmpty());
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeTerminal);
    EXPECT_TRUE(ctx->link.TermOpen);
    EXPECT_EQ(ctx->views.terminal, term.get());
    EXPECT_EQ(term->x() + term->width(), PlacedRight(900, *term));
    EXPECT_EQ(term->y(), 40);
    EXPECT_EQ(term->Term->objectName(), "Term");
}

TEST_F(TerminalWindow, ATypedReadReachesTheUnitOnlyOnItsEndAndTheReplyShows)
{
    // Runs once per Open mode; each pass closes the window and the port so that the next Open
    // starts on a fresh link.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Open(mode);
        emu->SetVar(1, 'Y', 3, 500);
        emu->ClearRequests();
        emu->ClearReceived();
        OpenTerminal();
        Type(QStringLiteral("Y03"));
        QCoreApplication::processEvents();
        // Nothing may reach the unit before the '?' ends the line.
        EXPECT_EQ(emu->RequestCount(), 0u);
        Type(QStringLiteral("?"));
        ASSERT_TRUE(emu->WaitForRequests(1));
        EXPECT_EQ(emu->Requests(), std::vector<std::string>{"Y03?"});
        EXPECT_EQ(emu->Received(), "Y03?");
        EXPECT_TRUE(WaitForBox(QStringLiteral("Y03?01F4\n"))) << BoxText(*term).toStdString();
        // A write typed in the board's form, then the value read back.
        Type(QStringLiteral("nv1=FF9C"));
        Key(Qt::Key_Return);
        ASSERT_TRUE(emu->WaitForRequests(2));
        // The unit's answer to the write shows as "." after the echoed line.
        EXPECT_TRUE(WaitForBox(QStringLiteral("Y03?01F4\nnv1=FF9C\n."))) << BoxText(*term).toStdString();
        // FF9C read as a signed 16-bit value is 65436 - 65536 = -100.
        EXPECT_EQ(emu->Var(1, 'G', 1), -100);
        term->CloseForm();
        term.reset();
        ClosePort(*ctx);
    }
}

TEST_F(TerminalWindow, EscCancelsTheLineAndNeverCloses)
{
    Open(0);
    OpenTerminal();
    Type(QStringLiteral("abc"));
    Key(Qt::Key_Escape);
    ASSERT_TRUE(emu->WaitForRequests(1));
    // The unit counts the Esc on its own, and the box gets only a line break in place of the
    // dropped "abc".
    EXPECT_EQ(emu->EscCount(), 1);
    EXPECT_EQ(emu->Received(), "\x1b");
    EXPECT_EQ(BoxText(*term), "abc\n");
    EXPECT_TRUE(term->isVisible());
    // Esc elsewhere in the window closes nothing either.
    term->Chk_Echo->setFocus();
    // Esc sent to the check box and to the window itself must not close the terminal either.
    Press(term->Chk_Echo, Qt::Key_Escape, QStringLiteral("\x1b"));
    Press(term.get(), Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_TRUE(term->isVisible());
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeTerminal);
    // The line after the Esc starts afresh: abc never reaches the unit.
    Type(QStringLiteral("Y03?"));
    ASSERT_TRUE(emu->WaitForRequests(2));
    EXPECT_EQ(emu->Requests(), (std::vector<std::string>{"\x1b", "Y03?"}));
    EXPECT_EQ(emu->Received(), "\x1bY03?");
}

TEST_F(TerminalWindow, KeysOfTheBoxTypeCharactersBackspaceAndControlIncluded)
{
    Open(0);
    OpenTerminal();
    Type(QStringLiteral("Y0"));
    Key(Qt::Key_X);
    Key(Qt::Key_Backspace);
    Key(Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("3?"));
    ASSERT_TRUE(emu->WaitForRequests(1));
    // The unit gets the backspace and the control character as typed; the box shows what a text
    // box would.
    EXPECT_EQ(emu->Requests(), std::vector<std::string>{"Y0x\b\x01" "3?"});
    EXPECT_EQ(emu->Received(), "Y0x\b\x01" "3?");
    EXPECT_TRUE(BoxText(*term).startsWith("Y03?"));
}

TEST_F(TerminalWindow, EchoOffHidesTypingNotReceivedText)
{
    Open(0);
    emu->SetVar(1, 'Y', 3, 500);
    OpenTerminal();
    // A click turns echo off, so only the unit's reply "01F4\n" may appear.
    term->Chk_Echo->click();
    ASSERT_FALSE(term->Chk_Echo->isChecked());
    Type(QStringLiteral("Y03?"));
    EXPECT_TRUE(WaitForBox(QStringLiteral("01F4\n"))) << BoxText(*term).toStdString();
}

TEST_F(TerminalWindow, ReceivedBackspacesLineBreaksAndBinaryShowAsTheyCome)
{
    Open(0);
    OpenTerminal();
    // Ten bytes, traced: "x\by" shows y, "\r\n" one break, NUL and é and z as they come, the lone
    // '\n' dropped, and the final '\r' a break.
    emu->Script(1, std::string("x\by\r\n\0\xe9z\n\r", 10));
    Type(QStringLiteral("Y03?"));
    EXPECT_TRUE(WaitForBox(QStringLiteral("Y03?y\n") + QChar(0) + QChar(0xE9) + QStringLiteral("z\n")))
        << BoxText(*term).toStdString();
    // A piece that starts with backspaces replaces the last character of the box.
    emu->Script(1, "\b\bQ");
    Type(QStringLiteral("Y03?"));
    EXPECT_TRUE(WaitForBox(QStringLiteral("Y03?y\n") + QChar(0) + QChar(0xE9) + QStringLiteral("z\nY03Q")))
        << BoxText(*term).toStdString();
}

TEST_F(TerminalWindow, TextAUnitSendsByItselfShowsOnlyWhileTheTerminalIsOpen)
{
    Open(0);
    // Closed: the receive threshold is 0, so the text raises no event; it waits in the port for
    // the link, which reads it over before its next request.
    ctx->link.LastCommEvent = 0;
    EXPECT_EQ(ctx->Comm1->RThreshold(), 0);
    emu->SendUnprompted("early\r\n");
    const QDeadlineTimer deadline(kAnswerBoundMs);
    // "early\r\n" is seven bytes, all expected to sit unread in the port's input buffer.
    while (!deadline.hasExpired() && ctx->Comm1->InBufferCount() < 7)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ctx->Comm1->InBufferCount(), 7);
    EXPECT_EQ(ctx->link.LastCommEvent, 0);
    // Discarded so that this text cannot turn up in the box once the terminal opens.
    ctx->Comm1->DiscardInput();
    OpenTerminal();
    // Opening the terminal raises the receive threshold to one byte, so unprompted text now
    // reaches the box.
    EXPECT_EQ(ctx->Comm1->RThreshold(), 1);
    emu->SendUnprompted("RESET\r\n");
    EXPECT_TRUE(WaitForBox(QStringLiteral("RESET\n"))) << BoxText(*term).toStdString();
    emu->SendUnprompted(std::string(1, '\0') + "\x80\xff\r");
    EXPECT_TRUE(WaitForBox(QStringLiteral("RESET\n") + QChar(0) + QChar(0x80) + QChar(0xFF) + QStringLiteral("\n")));
}

TEST_F(TerminalWindow, TheBoxDropsItsFrontAtTheBound)
{
    Open(0);
    OpenTerminal();
    QString filled;
    // 256 lines of 63 letters plus a break make 16384 characters, a line break counting one.
    for (int i = 0; i < kTermTextLimit / 64; ++i)
        filled += QString(63, QChar(u'a' + i % 26)) + QLatin1Char('\n');
    // Breaks are sent as '\r' because a lone '\n' received would be dropped.
    term->AppendTermText(QString(filled).replace(QLatin1Char('\n'), QLatin1Char('\r')));
    ASSERT_EQ(BoxText(*term), filled); // 16384 characters, a line break counting one
    emu->Script(1, "OK\r");
    Type(QStringLiteral("Y03?"));
    // The answer pushes the box past its bound, so the first kTermTextDrop characters go before it
    // is added.
    EXPECT_TRUE(WaitForBox(filled.mid(kTermTextDrop) + QStringLiteral("Y03?OK\n")));
}

TEST_F(TerminalWindow, ClosingGivesTheLineBackToTheLinkAndTheLineTypedIsForgotten)
{
    Open(0);
    OpenTerminal();
    emu->SetVar(1, 'Y', 3, 500);
    Type(QStringLiteral("Y03"));
    // Closing lowers the threshold back to zero, resets the form code and the flag, and empties
    // the box.
    term->close(); // the close box
    EXPECT_FALSE(term->isVisible());
    EXPECT_EQ(ctx->Comm1->RThreshold(), 0);
    EXPECT_FALSE(ctx->link.TermOpen);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    EXPECT_TRUE(BoxText(*term).isEmpty());
    term.reset();
    EXPECT_EQ(ctx->views.terminal, nullptr);
    // The link has the line again.
    Read(1, "Y", 3);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(ctx->link.CommValue, 500);
    // The next opening starts with an empty line: "Y03" typed before the close is not sent.
    emu->ClearRequests();
    emu->ClearReceived();
    OpenTerminal();
    Type(QStringLiteral("1@"));
    ASSERT_TRUE(emu->WaitForRequests(1));
    EXPECT_EQ(emu->Requests(), std::vector<std::string>{"1@"});
    EXPECT_EQ(emu->Received(), "1@");
}

TEST_F(TerminalWindow, ALostPortWhileTypingIsPassedOverAndTheLinkFindsItClosed)
{
    Open(0);
    OpenTerminal();
    // The unit hangs up before anything is typed, so every write of the following keys meets a
    // lost port.
    emu->HangUp();
    Type(QStringLiteral("Y03?"));
    Key(Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(term->isVisible());
    // Typing and the Esc's line break still show; the failed writes neither close the window nor
    // raise an error.
    EXPECT_EQ(BoxText(*term), "Y03?\n");
    term->CloseForm();
    // The lost port is closed; the link finds a closed port.
    Read(1, "Y", 3);
    // The link then finds the port closed and reports a timeout.
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_FALSE(ctx->Comm1->PortOpen());
}

TEST_F(TerminalWindow, SimulatedShowsTypingAndSendsNothing)
{
    // The port name "----" makes OpenPort choose a simulated link, as the assertion below
    // confirms.
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    ASSERT_TRUE(ctx->link.CommSimulated);
    OpenTerminal();
    EXPECT_EQ(term->Label1->text(), "(simulated)");
    Type(QStringLiteral("Y03?"));
    Key(Qt::Key_Return);
    EXPECT_EQ(BoxText(*term), "Y03?\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(emu->RequestCount(), 0u);
}

// The main timer is off while the terminal is open; across midnight the first tick after it
// re-bases the deadlines, so the acquisition resumes at once instead of a day later.
TEST_F(TerminalWindow, OpenAcrossMidnightTheLoopResumesAtOnceAfterIt)
{
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    // 86000 s is near the day's end; the first tick sets deadlines beyond it.
    clock.SetTimeOfDay(86000.0);
    RebaseDeadlines(*ctx, 86000.0f);
    Timer_Main_Timer(*ctx);
    const float before = ctx->sup.PollDeadline;
    ASSERT_GT(before, 86000.0f);
    OpenTerminal();
    // The clock jumps to 00:05 of the next day, 300 s, while the main timer is off.
    clock.Set(QDateTime(clock.Now().date().addDays(1), QTime(0, 5), Qt::UTC));
    Type(QStringLiteral("Y03?"));
    term->CloseForm();
    ASSERT_EQ(ctx->sup.ActiveFormCode, CodeMain);
    Timer_Main_Timer(*ctx);
    const float now = clock.Timer();
    // After close the first tick rebases: poll at now + 10, flush at now + 100, and the program
    // deadline at most 60 s away, not a day later.
    EXPECT_LT(now, 400.0f);
    EXPECT_NEAR(ctx->sup.PollDeadline, now + 10, 0.01);
    EXPECT_NEAR(ctx->sup.FlushDeadline, now + 100, 0.01);
    EXPECT_LE(ctx->sup.ProgDeadline, now + 60.01f);
}

// Leaves a box with two answered reads, a line cancelled by Esc and a line half typed, then saves
// the window's picture.
TEST_F(TerminalWindow, Screenshot)
{
    Open(0);
    emu->SetVar(1, 'Y', 3, 500);
    OpenTerminal();
    Type(QStringLiteral("Y03?"));
    ASSERT_TRUE(WaitForBox(QStringLiteral("Y03?01F4\n")));
    Type(QStringLiteral("nv1?"));
    ASSERT_TRUE(WaitForBox(QStringLiteral("Y03?01F4\nnv1?0000\n")));
    Type(QStringLiteral("abc"));
    Key(Qt::Key_Escape);
    Type(QStringLiteral("Y0"));
    EXPECT_TRUE(term->grab().save(ShotPath(QStringLiteral("terminal.png"))));
}

} // namespace
