#include "platform/MessageBox.h"
#include "TestFonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

// One QApplication for every test program; windows need no display, and the fonts are the
// tests' own, whatever the machine has installed. Nobody is there to answer a message box: one
// that a test left unanswered fails that test with its text, instead of waiting.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    UseTestFonts();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    if (!TestFontsPresent())
        return 1;
    SetUnansweredBoxHandler([](const MessageRequest& r) {
        ADD_FAILURE() << "a message box nobody answers: \"" << r.title.toStdString() << "\" \"" << r.text.toStdString()
                      << "\"";
        switch (r.buttons) {
        case MsgButtons::OkCancel:
        case MsgButtons::RetryCancel: return MsgAnswer::Cancel;
        case MsgButtons::YesNo: return MsgAnswer::No;
        case MsgButtons::Ok: break;
        }
        return MsgAnswer::Ok;
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
