/*
 * Puts openers into ctx.ui.FormsByCode and erases each recorded code again on destruction.
 */
#include "core/ui/FormSet.h"

#include "state/Context.h"

#include <utility>

FormSet::~FormSet()
{
    for (int code : codes_)
        ctx_.ui.FormsByCode.erase(code);
}

void FormSet::Add(int code, std::function<void()> show)
{
    ctx_.ui.FormsByCode[code] = std::move(show);
    codes_.push_back(code);
}
