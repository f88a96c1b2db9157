#pragma once

#include "state/CoreState.h"
#include "state/Settings.h"
#include "state/UiState.h"
#include "state/LinkState.h"
#include "state/OperationState.h"
#include "state/SupervisionState.h"
#include "state/FileIndexState.h"
#include "state/Views.h"
#include "platform/Clock.h"
#include "platform/SerialControl.h"

#include <QString>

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
    FileIndexState files;
    OperationState op;

    // The windows the logic reaches, by role.
    Views views;

    // Scratch text for composing messages.
    QString MsgText;
};
