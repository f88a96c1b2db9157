#pragma once

#include "core/CoreState.h"
#include "core/Settings.h"
#include "core/UiState.h"
#include "link/LinkState.h"
#include "operation/OperationState.h"
#include "supervision/SupervisionState.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"

#include <QString>

#include <functional>
#include <memory>

// Control characters, set once at start.
inline const QString EscChar = QString(QChar(27));
inline const QString CrChar = QString(QChar(13));
inline const QString TabChar = QString(QChar(9));
inline const QString CrLf = QStringLiteral("\r\n");

// The whole shared state of one running program. main() makes one; every test makes its own, so no
// state leaks between tests. Windows and procedures reach it through the reference they are given.
struct Context {
    explicit Context(Clock& clock);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Clock& clock;
    // The serial control that the main window carries; the link reaches the port only through it.
    std::unique_ptr<SerialControl> Comm1;

    LinkState link;
    Settings settings;
    CoreState core;
    UiState ui;
    SupervisionState sup;
    OperationState op;

    // Scratch text for composing messages.
    QString MsgText;

    // The open terminal window's reader of received text; empty while no terminal exists.
    std::function<void()> TerminalReceive;
};
