#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

struct Context;
class QWidget;

// Makes the service windows of the units known to the main window: each one that can be opened by its
// active-window code is put into ctx.ui.FormsByCode (its menu entry comes alive). The returned
// object keeps the windows that live between openings and takes the entries out again when it goes.
std::unique_ptr<QObject> RegisterServiceWindows(Context& ctx, QWidget* mainWindow);

// The registration object: the codes it put into FormsByCode, erased when it goes.
class ServiceForms : public QObject {
public:
    explicit ServiceForms(Context& ctx) : ctx_(ctx) {}
    ~ServiceForms() override;
    // FormsByCode[code] := show.
    void Add(int code, std::function<void()> show);

private:
    Context& ctx_;
    std::vector<int> codes_;
};

// A window made afresh for every opening and gone when it closes (the service windows unload):
// W(ctx, parent).Open().
template <class W>
void RegisterForm(ServiceForms& forms, Context& ctx, int code, QWidget* parent)
{
    forms.Add(code, [&ctx, parent] {
        W window(ctx, parent);
        window.Open();
    });
}
