#pragma once

#include <QObject>

#include <functional>
#include <vector>

struct Context;
class QWidget;

// The windows one layer makes known to the main window: every opener it puts into
// ctx.ui.FormsByCode (which brings the window's menu entry alive) is taken out again when the set
// goes with the main window. A layer whose windows live between openings derives from it and keeps
// them as members.
class FormSet : public QObject {
public:
    explicit FormSet(Context& ctx) : ctx_(ctx) {}
    ~FormSet() override;
    // FormsByCode[code] := show.
    void Add(int code, std::function<void()> show);

protected:
    Context& ctx_;

private:
    std::vector<int> codes_;
};

// A window made afresh for every opening and gone when it closes: W(ctx, parent).Open().
template <class W>
void RegisterForm(FormSet& forms, Context& ctx, int code, QWidget* parent)
{
    forms.Add(code, [&ctx, parent] {
        W window(ctx, parent);
        window.Open();
    });
}
