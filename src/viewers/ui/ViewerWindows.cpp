/*
 * Registers the variables, registers and terminal windows under their codes in one FormSet and
 * returns that set as a QObject, so whoever holds the returned pointer holds the registration.
 */
#include "viewers/ui/ViewerWindows.h"

#include "core/ui/FormSet.h"
#include "state/Context.h"
#include "viewers/ui/AllRam.h"
#include "viewers/ui/AllRegs.h"
#include "viewers/ui/AllTerm.h"

std::unique_ptr<QObject> RegisterViewerWindows(Context& ctx, QWidget* mainWindow)
{
    auto forms = std::make_unique<FormSet>(ctx);
    // One line per window: RegisterForm<TheWindow>(*forms, ctx, TheWindow's code, mainWindow);
    RegisterForm<ALL_RAM>(*forms, ctx, CodeVariables, mainWindow);
    RegisterForm<ALL_REGS>(*forms, ctx, CodeRegisters, mainWindow);
    RegisterForm<ALL_TERM>(*forms, ctx, CodeTerminal, mainWindow);
    return forms;
}
