/*
 * Registers each service window under its active-window code in one FormSet and hands the set to
 * the caller.
 */
#include "service/ui/ServiceWindows.h"

#include "service/ui/ALL_COM.h"
#include "service/ui/ALL_MEM.h"
#include "service/ui/ALL_QS.h"
#include "service/ui/All_Wdog.h"
#include "service/ui/SP_TovHS.h"
#include "service/ui/TovChann.h"
#include "service/ui/TovNum.h"
#include "state/Context.h"

// The FormSet is returned as a QObject; whoever holds it keeps the registrations alive.
std::unique_ptr<QObject> RegisterServiceWindows(Context& ctx, QWidget* mainWindow)
{
    auto forms = std::make_unique<FormSet>(ctx);
    // One line per window: RegisterForm<TheWindow>(*forms, ctx, TheWindow's code, mainWindow);
    RegisterForm<TovChann>(*forms, ctx, CodeChannels, mainWindow);
    RegisterForm<TovNum>(*forms, ctx, CodeUnitNumbers, mainWindow);
    RegisterForm<ALL_COM>(*forms, ctx, CodeLinkTest, mainWindow);
    RegisterForm<ALL_MEM>(*forms, ctx, CodeMemTest, mainWindow);
    RegisterForm<All_Wdog>(*forms, ctx, CodeWatchdog, mainWindow);
    RegisterForm<SP_TovHS>(*forms, ctx, CodeOutputs, mainWindow);
    RegisterForm<ALL_QS>(*forms, ctx, CodeQuality, mainWindow);
    return forms;
}
