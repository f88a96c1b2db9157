#pragma once

#include "service/OutputSteps.h"
#include "service/ui/ServiceDialog.h"

#include <array>

class QGroupBox;
class QLabel;
class QRadioButton;

// The output test of SelectedUnit: per controller the heater output, the safety output or
// neither, switched by hand. A thin view over OutputSteps; Esc and the close box only start the
// restore of the outputs, after which the window unloads itself.
class SP_TovHS : public ServiceDialog {
    Q_OBJECT
public:
    SP_TovHS(Context& ctx, QWidget* parent = nullptr);
    SP_TovHS(Context& ctx, ServiceLink& link, QWidget* parent);

    OutputSteps& steps() { return steps_; }

    // Esc and the close box: the restore sequence under "Please wait ...".
    void BeginClose();
    void CancelOrClose() override { BeginClose(); }
    void Form_QueryUnload() override { BeginClose(); }

    // Frame c (1..4) with its options Opt<c>(0 off, 1 Heater, 2 Safety) and lamps 1 and 2.
    std::array<QGroupBox*, 6> Frame{};
    std::array<std::array<QRadioButton*, 3>, 5> Opt{};
    std::array<std::array<QLabel*, 3>, 5> LedOn{};
    std::array<std::array<QLabel*, 3>, 5> LedOff{};
    QLabel* LedOnW = nullptr;
    QLabel* lbWait = nullptr;
    std::array<QLabel*, 7> Lb_Note{};

protected:
    void Activated() override;
    void ShowState() override;

private:
    void Build();
    OutputSteps steps_;
};
